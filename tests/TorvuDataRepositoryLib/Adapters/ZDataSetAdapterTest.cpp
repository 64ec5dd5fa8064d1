/*
 * Checks an adapter that sits on a data set and passes reads, edits and events between the set and
 * the adapters linked below it. Reads go through a strategy object picked by the access mode, so
 * one adapter can show the ordinary view, the last completed frame or the whole replay. Two
 * helpers run a fixed list of reads or edits and return the codes, which lets a test compare the
 * adapter with the bare set in a single line. The remaining tests cover the ends of that life: a
 * set that is deleted, a set that was null from the start, and linking and unlinking in the chain.
 */
#include "Adapters/AdapterTestSupport.h"
#include "DataSets/DataSetFixture.h"

#include "Adapters/ZDataSetAdapter.h"

#include <memory>

using ZData::DataAdapterType;
using ZData::DataError;
using Mode = ZDataSetAdapterAccessMode;

namespace {

// The largest unsigned value, which the index lookups return when they have no index to give. Zero
// could not serve, as it is a valid index.
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;

// Unwraps the values into plain doubles, so that a whole block can be compared with a braced list
// in one check.
std::vector<double> NumbersOf(const QVector<ZDataValue>& values)
{
    std::vector<double> out;
    for (const ZDataValue& v : values)
        out.push_back(v.GetNumber());
    return out;
}

// Every value read of a reader: the codes, in a fixed order.
std::vector<DataError::Enum> ReadCodes(ZData::IDataRead& reader)
{
    ZDataValue v;
    ZStringValue t;
    // A range read takes the wanted count through this variable and writes the delivered count
    // back. It is therefore set to 2 again inside the list before each later range read.
    unsigned int n = 2;
    unsigned int index = 0;
    QVector<ZDataValue> values;
    QVector<ZStringValue> texts;
    const ZDataValue x(1.0);
    // A braced list is evaluated from left to right, so the resets of n take effect before the
    // reads that use them. Callers rely on the positions too: GetDefaultDataValue is at position
    // 10, and one test replaces that entry. Put new reads at the end or adjust that test.
    return {reader.GetDataAtIndex(1, v),
            reader.GetDataAtIndex(1, t),
            reader.GetDataRangeAtIndex(1, n, values),
            reader.GetDataRangeAtIndex(1, n = 2, texts),
            reader.GetDataByIndependentVar(x, index, v),
            reader.GetDataByIndependentVar(x, index, t),
            reader.GetCurrentDataValue(v),
            reader.GetCurrentDataValue(t),
            reader.GetCurrentPreviewDataValue(v),
            reader.GetCurrentPreviewDataValue(t),
            reader.GetDefaultDataValue(v),
            reader.EvaluateAt(x, v),
            reader.GetIndependentValueAtIndex(1, v),
            reader.GetIndependentDataRangeAtIndex(1, n = 2, values),
            reader.GetAbsoluteDataTime(1, v)};
}

// Every edit of an editor, in a fixed order; each leaves a set of 3 points as it found it or close.
std::vector<DataError::Enum> EditCodes(ZData::IDataEdit& editor)
{
    // The points to append lie at 10, 10.5 and 11, past a ramp of 3 points that ends at 2. The
    // independent values thus stay ascending through the appends.
    const ZDataValue x(10.0);
    const ZDataValue y(5.0);
    const ZStringValue t(QStringLiteral("5"));
    // Not constant, because the list below assigns -4.0 to it halfway through. The later
    // modification of a range with both sides then writes -4.0 at index 0, the position just
    // inserted there.
    QVector<ZDataValue> xs{ZDataValue(11.0)};
    QVector<ZDataValue> ys{ZDataValue(6.0)};
    // Shared by the delete, recover, exclude, include and reverse calls. The recovery is handed
    // the id that was passed to the delete before it, so these calls must keep their order.
    ExperimentUID id;
    // Each edit works on what the one before it left, and the braces fix the order from left to
    // right. The inserts at index 0 use -2, -3 and -4, each smaller than the last, so the front
    // stays sorted as well. Position 3 is the first append, which the read-only test looks up by
    // number.
    return {editor.SetDataAtIndex(0, ZDataValue(0.0), y),
            editor.SetDataAtIndex(0, ZDataValue(0.0), t),
            editor.SetDataByOrderedIndependentValue(ZDataValue(0.0), y),
            editor.AppendDataValue(x, y),
            editor.AppendDataValue(ZDataValue(10.5), t),
            editor.AppendDataRange(xs, ys),
            editor.InsertDataAtIndex(0, ZDataValue(-2.0), y),
            editor.InsertDataAtIndex(0, ZDataValue(-3.0), t),
            editor.InsertDataRangeAtIndex(0, xs = {ZDataValue(-4.0)}, ys),
            editor.ModifyDataAtIndex(0, ZDataValue(-4.0), y),
            editor.ModifyDataAtIndex(0, ZDataValue(-4.0), t),
            editor.ModifyDataRangeAtIndex(0, ys),
            editor.ModifyDataRangeAtIndex(0, xs, ys),
            editor.ClearDataAtIndex(1),
            editor.ClearDataRangeAtIndex(1, 2),
            editor.DeleteDataAtIndex(0),
            editor.DeleteDataRange(id, 0, 0, true),
            editor.RecoverDeletedDataBlock(id),
            editor.ExcludeDataRange(id, 0, 1),
            editor.IncludeDataRange(id, 0, 1),
            editor.ReverseIncludeExcludeTransaction(id),
            editor.ClearAllData()};
}

// Adds nothing to the shared fixture and only gives these tests their suite name. The sets, the
// container and the Make helpers come from the base.
class ZDataSetAdapterTest : public DataSetTest
{
};

TEST_F(ZDataSetAdapterTest, ReadsAnswerAsTheSetDoes)
{
    // Point i of this ramp has the independent value i and the value 2 * i, so index 7 holds 14 at
    // 7.
    ProbeDataSet* set = MakeRamp(200, 2.0);
    ZDataSetAdapter adapter(set);
    // The read and the edit interface each offer GetDataInfo. Both must lead to the set itself,
    // not to a copy or to the adapter.
    EXPECT_EQ(adapter.GetDataInfo(), static_cast<ZData::IDataInfo*>(set));
    EXPECT_EQ(static_cast<ZData::IDataEdit&>(adapter).GetDataInfo(), static_cast<ZData::IDataInfo*>(set));
    EXPECT_EQ(adapter.GetDataSize(), 200u);
    ZDataValue v;
    EXPECT_EQ(adapter.GetDataAtIndex(7, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 14.0);
    EXPECT_EQ(adapter.GetIndependentValueAtIndex(7, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 7.0);
    // 7.5 lies halfway between two samples, and the first flag settles the side: true gives the
    // sample above, 8, and false the one below, 7.
    EXPECT_EQ(adapter.GetIndexOfNearestIndependentValue(ZDataValue(7.5), true, false), 8u);
    EXPECT_EQ(adapter.GetIndexOfNearestIndependentValue(ZDataValue(7.5), false, false), 7u);
    EXPECT_EQ(adapter.GetIndexOfIndependentData(ZDataValue(9.0)), 9u);

    // A block read from 50 starts at 50 and ends with the data.
    QVector<ZDataValue> block;
    // Asking for far more than there is must not fail. The count comes back as 200 - 50 = 150, and
    // the last value is that of index 199, which is 398.
    unsigned int count = 10000;
    EXPECT_EQ(adapter.GetDataRangeAtIndex(50, count, block), DataError::NoError);
    EXPECT_EQ(count, 150u);
    ASSERT_EQ(block.size(), 150);
    EXPECT_EQ(block.first().GetNumber(), 100.0);
    EXPECT_EQ(block.last().GetNumber(), 398.0);
    // A block from 20 starts at 20.
    count = 10000;
    EXPECT_EQ(adapter.GetDataRangeAtIndex(20, count, block), DataError::NoError);
    EXPECT_EQ(block.first().GetNumber(), 40.0);
    EXPECT_EQ(count, 180u);

    // On 30 values a block from 30 lies past the data.
    ProbeDataSet* thirty = MakeRamp(30);
    ZDataSetAdapter short30(thirty);
    QVector<ZDataValue> kept{ZDataValue(1.0)};
    count = 10000;
    // The valid indexes are 0 to 29, so a start at 30 is an error and not an empty block. A start
    // at 10 gives 30 - 10 = 20 values.
    EXPECT_EQ(short30.GetDataRangeAtIndex(30, count, kept), DataError::InvalidIndex);
    count = 10000;
    EXPECT_EQ(short30.GetDataRangeAtIndex(10, count, kept), DataError::NoError);
    EXPECT_EQ(count, 20u);
}

TEST_F(ZDataSetAdapterTest, AdaptersBelowReadTheSetThroughTheSource)
{
    ProbeDataSet* set = MakeRamp(10, 3.0);
    ZDataSetAdapter source(set);
    // Stands in for an adapter further down the chain; it has to ask upstream for whatever it
    // answers here.
    ProbeAdapter passing(DataAdapterType::Offset, 300);
    passing.AddUpstreamAdapter(&source);
    // The source answers the set's codes, except that it has no default value of its own.
    std::vector<DataError::Enum> expected = ReadCodes(*set);
    // Position 10 is the GetDefaultDataValue call in the order that ReadCodes uses.
    expected[10] = DataError::NoDataConnection;
    EXPECT_EQ(ReadCodes(source), expected);
    EXPECT_EQ(ReadCodes(passing), expected);
    EXPECT_EQ(passing.GetDataSize(), 10u);
    EXPECT_EQ(passing.GetDataInfo(), static_cast<ZData::IDataInfo*>(set));
    QVector<ZDataValue> values;
    unsigned int count = 3;
    // Starts at index 2 of a ramp with step 3, hence 6, 9 and 12.
    EXPECT_EQ(passing.GetDataRangeAtIndex(2, count, values), DataError::NoError);
    EXPECT_EQ(NumbersOf(values), (std::vector<double>{6.0, 9.0, 12.0}));
    // With the flag set the search goes up and not to the closer sample: 4.2 is nearer to 4, yet
    // the answer is 5.
    EXPECT_EQ(passing.GetIndexOfNearestIndependentValue(ZDataValue(4.2), true, false), 5u);

    // Edits reach the set and its answer comes back unchanged.
    EXPECT_EQ(passing.AppendDataValue(ZDataValue(10.0), ZDataValue(30.0)), DataError::NoError);
    EXPECT_EQ(set->GetDataSize(), 11u);
    // An empty set whose last argument makes it read-only. Its refusal has to travel back through
    // two adapters without being turned into another code.
    ProbeDataSet* readOnly = MakeSet(Numbers(), Numbers(), nullptr, true);
    ZDataSetAdapter lockedSource(readOnly);
    ProbeAdapter lockedPassing(DataAdapterType::Offset, 300);
    lockedPassing.AddUpstreamAdapter(&lockedSource);
    EXPECT_EQ(lockedPassing.AppendDataValue(ZDataValue(0.0), ZDataValue(1.0)), DataError::DataIsReadOnly);
    // Both chains are taken apart while each adapter in them still exists.
    lockedPassing.RemoveAdapter();
    passing.RemoveAdapter();
}

TEST_F(ZDataSetAdapterTest, EditsAreTheSetsOwnAnswers)
{
    // The same edits applied to a set directly and through an adapter over its twin.
    ProbeDataSet* direct = MakeRamp(3);
    ProbeDataSet* twin = MakeRamp(3);
    ZDataSetAdapter adapter(twin);
    EXPECT_EQ(EditCodes(adapter), EditCodes(*direct));
    EXPECT_EQ(Dependent(*twin), Dependent(*direct));
    EXPECT_EQ(Independent(*twin), Independent(*direct));

    // Edits are not forced: a read-only set refuses what it refuses directly.
    ProbeDataSet* readOnly = MakeSet(Numbers(), Numbers(), nullptr, true);
    ProbeDataSet* readOnlyTwin = MakeSet(Numbers(), Numbers(), nullptr, true);
    ZDataSetAdapter locked(readOnlyTwin);
    const std::vector<DataError::Enum> refused = EditCodes(locked);
    EXPECT_EQ(refused, EditCodes(*readOnly));
    // Equal answers alone could also mean that both sides accepted the edits. Position 3, the
    // first append, proves that a refusal really happened, and the size of 0 below that nothing
    // got in.
    EXPECT_EQ(refused[3], DataError::DataIsReadOnly);
    EXPECT_EQ(readOnlyTwin->GetDataSize(), 0u);
}

TEST_F(ZDataSetAdapterTest, ARangeModificationChangesBothSides)
{
    ProbeDataSet* set = MakeRamp(5);
    ZDataSetAdapter adapter(set);
    QVector<ZDataValue> xs{ZDataValue(1.5), ZDataValue(2.5)};
    QVector<ZDataValue> ys{ZDataValue(-1.0), ZDataValue(-2.0)};
    // From index 1 the points (1, 1) and (2, 2) become (1.5, -1) and (2.5, -2). Their neighbours
    // at 0 and 3 stay as they are, and the independent values remain ascending.
    EXPECT_EQ(adapter.ModifyDataRangeAtIndex(1, xs, ys), DataError::NoError);
    EXPECT_EQ(Independent(*set), (std::vector<double>{0.0, 1.5, 2.5, 3.0, 4.0}));
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0.0, -1.0, -2.0, 3.0, 4.0}));
    QVector<ZDataValue> dependent{ZDataValue(9.0)};
    // The overload without independent values touches one side only: index 4 gets the value 9 and
    // stays at 4.
    EXPECT_EQ(adapter.ModifyDataRangeAtIndex(4, dependent), DataError::NoError);
    EXPECT_EQ(Dependent(*set).back(), 9.0);
    EXPECT_EQ(Independent(*set).back(), 4.0);
}

TEST_F(ZDataSetAdapterTest, StrategiesAreMadeOnceAndReused)
{
    ProbeDataSet* set = MakeRamp(10);
    ZDataSetAdapter adapter(set);
    // The pointer is kept to show identity later: coming back to a mode must give this same
    // object, so a caller's pointer outlasts a change of mode.
    ZDataSetReadAccess* ordinary = adapter.GetDataAccess();
    ASSERT_NE(ordinary, nullptr);
    EXPECT_EQ(ordinary->GetAccessMode(), Mode::ReadAccess);
    adapter.SetDataAccessMode(Mode::CompletedBuffer);
    ZDataSetReadAccess* completed = adapter.GetDataAccess();
    EXPECT_EQ(completed->GetAccessMode(), Mode::CompletedBuffer);
    adapter.SetDataAccessMode(Mode::ReadAccess);
    EXPECT_EQ(adapter.GetDataAccess(), ordinary);
    adapter.SetDataAccessMode(Mode::CompletedBuffer);
    EXPECT_EQ(adapter.GetDataAccess(), completed);
    adapter.SetDataAccessMode(Mode::FullReplay);
    EXPECT_EQ(adapter.GetDataAccess()->GetAccessMode(), Mode::FullReplay);

    // A number for which the adapter has no strategy. The access is then null, and each call below
    // has to answer with its default instead of reaching through that pointer.
    adapter.SetDataAccessMode(Mode::Enum(5));
    EXPECT_EQ(adapter.GetDataAccess(), nullptr);
    EXPECT_EQ(adapter.GetDataSize(), 0u);
    EXPECT_EQ(adapter.GetDataInfo(), nullptr);
    unsigned int size = 7;
    unsigned int kept = 7;
    // With no strategy the two arguments are left alone, so they keep their 7. This differs from a
    // deleted set, where a strategy exists and writes zeros.
    adapter.GetPreviewDataInfo(size, kept);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(kept, 7u);
    EXPECT_EQ(adapter.GetIndexOfNearestIndependentValue(ZDataValue(1.0), true, false), kNoIndex);
    for (DataError::Enum code : ReadCodes(adapter))
        EXPECT_EQ(code, DataError::NoDataConnection);
    // The detour through an unknown mode loses nothing: the first strategy object is back, and so
    // are the 10 values.
    adapter.SetDataAccessMode(Mode::ReadAccess);
    EXPECT_EQ(adapter.GetDataAccess(), ordinary);
    EXPECT_EQ(adapter.GetDataSize(), 10u);
}

TEST_F(ZDataSetAdapterTest, EachStrategyShowsItsPartOfTheSet)
{
    // A replay showing 4 of 10 values.
    ProbeDataSet* set = MakeRamp(10);
    // The set still holds 10 values but presents 4. The ordinary mode follows that limit, so its
    // current value is the one at index 3.
    set->ShowOnly(4);
    ZDataSetAdapter adapter(set);
    ZDataValue v;
    EXPECT_EQ(adapter.GetDataSize(), 4u);
    EXPECT_EQ(adapter.GetCurrentDataValue(v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 3.0);
    // The full replay ignores the limit: the size is 10, index 8 can be read and the current value
    // is the last one, 9.
    adapter.SetDataAccessMode(Mode::FullReplay);
    EXPECT_EQ(adapter.GetDataSize(), 10u);
    EXPECT_EQ(adapter.GetDataAtIndex(8, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 8.0);
    EXPECT_EQ(adapter.GetCurrentDataValue(v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 9.0);
    QVector<ZDataValue> values;
    unsigned int count = 3;
    EXPECT_EQ(adapter.GetIndependentDataRangeAtIndex(7, count, values), DataError::NoError);
    EXPECT_EQ(NumbersOf(values), (std::vector<double>{7.0, 8.0, 9.0}));
    EXPECT_EQ(adapter.GetIndexOfIndependentData(ZDataValue(8.0)), 8u);

    // Frames: the completed frame stays readable while the next one fills.
    ProbeDataSet* framed = MakeSet(Numbers(), Numbers(), &mContainer);
    // The first frame gets the values 10 to 13 at 0 to 3. The second is left open with 2 points,
    // so the two modes must disagree: 2 values in the filling frame and 4 in the completed one.
    framed->StartDataFrame();
    AppendPoints(*framed, 0.0, 4, 10.0);
    framed->EndDataFrame();
    framed->StartDataFrame();
    AppendPoints(*framed, 0.0, 2, 50.0);
    ZDataSetAdapter frames(framed);
    EXPECT_EQ(frames.GetDataSize(), 2u);
    frames.SetDataAccessMode(Mode::CompletedBuffer);
    EXPECT_EQ(frames.GetDataSize(), 4u);
    EXPECT_EQ(frames.GetDataAtIndex(3, v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 13.0);
    EXPECT_EQ(frames.GetCurrentDataValue(v), DataError::NoError);
    EXPECT_EQ(v.GetNumber(), 13.0);
    // Three values remain from index 1 of the 4 in the completed frame. The count is raised to 10
    // before each block, as the read before it wrote its own result there.
    count = 10;
    EXPECT_EQ(frames.GetDataRangeAtIndex(1, count, values), DataError::NoError);
    EXPECT_EQ(NumbersOf(values), (std::vector<double>{11.0, 12.0, 13.0}));
    count = 10;
    EXPECT_EQ(frames.GetIndependentDataRangeAtIndex(2, count, values), DataError::NoError);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(NumbersOf(values), (std::vector<double>{2.0, 3.0}));
    // Index 4 is one past the completed frame, whose last index is 3.
    EXPECT_EQ(frames.GetIndependentValueAtIndex(4, v), DataError::InvalidIndex);
    unsigned int index = 0;
    EXPECT_EQ(frames.GetDataByIndependentVar(ZDataValue(1.0), index, v), DataError::NoError);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(v.GetNumber(), 11.0);
}

TEST_F(ZDataSetAdapterTest, TheSetsEventsLeaveAsTheAdapters)
{
    ProbeDataSet* set = MakeSet(Numbers(), Numbers(), &mContainer);
    ZDataSetAdapter adapter(set);
    // The log listens to the adapter and not to the set, and it must be attached before the points
    // are added to catch them.
    ReaderEventLog log(adapter);
    AppendPoints(*set, 0.0, 2, 1.0);
    set->StartDataFrame();
    set->EndDataFrame();
    // Two appended points give two separate changes, each with a range of one index, and the frame
    // marks follow in the order of the calls.
    EXPECT_EQ(log.lines, (QStringList{"changed 0..0 action 1", "changed 1..1 action 1", "frame begin", "frame end"}));
    // A listener sees the adapter as the sender, so it can read back from the object it subscribed
    // to and get the view of that adapter.
    for (ZData::IDataRead* sender : log.senders)
        EXPECT_EQ(sender, static_cast<ZData::IDataRead*>(&adapter));

    ProbeDataSet* cleared = MakeRamp(3);
    ZDataSetAdapter clearing(cleared);
    ReaderEventLog clearLog(clearing);
    DataChangeLog setLog;
    setLog.Attach(*cleared);
    // The clear is called on the adapter and heard on both sides: once as the set's own event and
    // once as the adapter's. Both give the range before the clear, 0 to 2, although the set is
    // empty by then.
    EXPECT_EQ(clearing.ClearAllData(), DataError::NoError);
    ASSERT_EQ(setLog.Lines().size(), 1);
    EXPECT_EQ(setLog.Lines().first(), "cleared 0..2 Deleted");
    EXPECT_EQ(clearLog.lines, QStringList{"changed 0..2 action 4"});
}

TEST_F(ZDataSetAdapterTest, ADeletedSetLeavesTheAdapterWithoutData)
{
    ProbeDataSet* set = MakeRamp(5);
    ZDataSetAdapter adapter(set);
    ReaderEventLog log(adapter);
    adapter.SetDataAccessMode(Mode::FullReplay);
    // Destroys the sets, as the fixture owns them. The local pointer dangles from here on and must
    // not be used, while the adapter has to report a null set.
    mSets.clear();
    EXPECT_EQ(adapter.GetDataSet(), nullptr);
    EXPECT_EQ(adapter.AppendDataValue(ZDataValue(1.0), ZDataValue(1.0)), DataError::NoDataConnection);
    EXPECT_EQ(adapter.GetDataSize(), 0u);
    EXPECT_EQ(adapter.GetDataInfo(), nullptr);
    unsigned int size = 7;
    unsigned int kept = 7;
    // A strategy is still there but has no set to ask, so it writes 0 over both sevens.
    adapter.GetPreviewDataInfo(size, kept);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(kept, 0u);
    EXPECT_EQ(adapter.GetIndexOfIndependentData(ZDataValue(1.0)), kNoIndex);
    // The mode is changed after the set is gone, so each strategy has to cope with a missing set,
    // not just the one that was in use.
    for (Mode::Enum mode : {Mode::ReadAccess, Mode::CompletedBuffer, Mode::FullReplay}) {
        adapter.SetDataAccessMode(mode);
        for (DataError::Enum code : ReadCodes(adapter))
            EXPECT_EQ(code, DataError::NoDataConnection) << "mode " << mode;
    }
    for (DataError::Enum code : EditCodes(adapter))
        EXPECT_EQ(code, DataError::NoDataConnection);
    // Neither the deletion nor the refused edits raise an event. A listener learns of the loss
    // only from the codes it gets when it reads.
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(ZDataSetAdapterTest, ASourceTakesNoAdapterAboveAndOnlyLetsGoBelow)
{
    ProbeDataSet* set = MakeRamp(3);
    ZDataSetAdapter source(set);
    ProbeAdapter input(DataAdapterType::DataInput, ZDataAdapter::kDataInputRank);
    input.AddUpstreamAdapter(&source);
    ProbeAdapter top(DataAdapterType::Selection, 10);
    // The source is the top of a chain. The call is ignored as a whole, so neither adapter may end
    // up with a link to the other.
    source.AddUpstreamAdapter(&top);
    EXPECT_EQ(source.GetUpstreamAdapter(), nullptr);
    EXPECT_EQ(top.GetDownstreamAdapter(), nullptr);
    // Ranks below the source's are impossible; an equal rank goes below it.
    ProbeAdapter converter(DataAdapterType::UnitConverter, 50);
    // The call is made on the input, yet the converter lands between the input and the source: its
    // upstream is the source.
    input.AddUpstreamAdapter(&converter);
    EXPECT_EQ(converter.GetUpstreamAdapter(), &source);
    converter.RemoveAdapter();

    // Removing the source clears the link on both sides. The input is then without data and
    // reports a size of 0 instead of failing.
    source.RemoveAdapter();
    EXPECT_EQ(source.GetDownstreamAdapter(), nullptr);
    EXPECT_EQ(input.GetUpstreamAdapter(), nullptr);
    EXPECT_EQ(input.GetDataSize(), 0u);

    const ZAdapterToken token = source.GetAdapterToken();
    EXPECT_EQ(token.mAction, 0);
    EXPECT_EQ(token.mAdapterType, 1000);
    EXPECT_EQ(token.mRank, 0);
    EXPECT_EQ(token.mParameter1, QVariant(0.0));
    // An invalid QVariant, unlike the first parameter, which holds a real 0.0.
    EXPECT_EQ(token.mParameter3, QVariant());
    // A source is not copied: the result is null, and code that duplicates a chain has to allow
    // for that.
    EXPECT_EQ(source.CopyAdapter(), nullptr);
    EXPECT_TRUE(source.IsRemovable());
    EXPECT_EQ(source.GetNumberOfAdapterParameters(), 0);
    EXPECT_TRUE(source.PreservesRegularInterval());
}

TEST_F(ZDataSetAdapterTest, WithoutASetEveryReadIsTheDefault)
{
    // A null set is a legal argument. The adapter then gives the same codes as one whose set was
    // deleted, so callers need a single way of handling both.
    ZDataSetAdapter adapter(nullptr);
    EXPECT_EQ(adapter.GetDataSize(), 0u);
    EXPECT_EQ(adapter.GetNonPreviewDataSize(), 0u);
    EXPECT_EQ(adapter.GetIndexOfNearestIndependentValue(ZDataValue(1.0), true, false), kNoIndex);
    for (DataError::Enum code : ReadCodes(adapter))
        EXPECT_EQ(code, DataError::NoDataConnection);
    for (DataError::Enum code : EditCodes(adapter))
        EXPECT_EQ(code, DataError::NoDataConnection);
}

} // namespace

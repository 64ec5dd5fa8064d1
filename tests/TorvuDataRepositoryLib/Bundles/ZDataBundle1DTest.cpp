/*
 * Tests the bundle with one fixed input: reads with and without data, the offset adapter, the
 * nearest-point finder, error settings, its own time axis, event suppression and its lifetime in
 * the repository. Most tests build the bundle directly and connect input 0 to a source whose
 * values equal their indices, so an expected number can be read off the index. Tests that read by
 * index complete the alignment first. Event tests subscribe a counting listener before the raise
 * and then compare count and sender.
 */
#include "Bundles/BundleFixture.h"

#include "Adapters/ZAdapterOffset.h"
#include "Bundles/ZDataBundle1D.h"
#include "Bundles/ZNearestDataPoint.h"
#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"

using ZData::DataError;

namespace {

// Used in three roles: the answer of AddDataInput when it adds nothing, the first argument of
// CompleteAlignment, and the mark for "no source" in the table of the last test.
constexpr unsigned int kNone = 0xFFFFFFFFu;

// Opens the base's event suppression as opening a saved bundle does.
class Probe1D : public ZDataBundle1D
{
public:
    Probe1D() : ZDataBundle1D(nullptr) {}
    void Suppress(bool on) { mConnecting = on; }
    // Raises through the bundle's own method, so the suppression flag set by Suppress is what
    // decides whether a listener hears it.
    void DataChanged()
    {
        ZData::ZBundleDataChangedEventArgs args(0, 0, 0, ZData::DataValueChangeAction::Appended,
                                                ZData::BundleDataChangeAction::MeasurementDataChanged,
                                                ZData::DataValueChangeAction::Appended, false);
        RaiseBundleDataChangedEvent(args);
    }
    void SourceRecovered()
    {
        ZData::ZInputDataSourceChangedEventArgs args(0, nullptr, nullptr);
        RaiseInputDataSourceRecoveredEvent(args);
    }
};

// Counts whatever it is subscribed to in a single counter. A test that must tell two events apart
// uses two listeners.
class Heard : public ZEventHandlerHost
{
public:
    template <typename Args>
    void Listen(ZEvent<ZData::IDataBundle&, Args&>& event)
    {
        event.Subscribe(
            ZTwoArgDelegate<Heard, Heard, ZData::IDataBundle&, Args&>(this, &Heard::Count<Args>));
    }
    template <typename Args>
    void Count(ZData::IDataBundle& sender, Args&)
    {
        ++count;
        sender_ = &sender;
    }
    void Deleted(ZData::IDataBundle& sender, ZData::ZDataBundleDeletedEventArgs& args)
    {
        ++count;
        sender_ = &sender;
        // Kept only to compare addresses after the deletion; the object behind it must not be used
        // any more.
        deleted = args.mBundle;
    }
    int count = 0;
    ZData::IDataBundle* sender_ = nullptr;
    ZData::IDataBundle* deleted = nullptr;
};

class Bundle1DTest : public BundleTest
{
protected:
    // A measurement whose run holds n values 0, 1, 2, ... at the times 0, 1, 2, ...
    SourceMeasurement* Counting(unsigned int n)
    {
        // Value, time and index are the same number, and n = 0 gives a run without values, which
        // the last test uses for its empty source.
        SourceMeasurement* source = AddSource();
        ZDataSet* set = source->AddRun(1);
        for (unsigned int i = 0; i < n; ++i)
            EXPECT_EQ(set->AppendDataValue(ZDataValue(double(i)), ZDataValue(double(i))), DataError::NoError);
        return source;
    }
    // Walks the whole chain and counts, so a second offset adapter would show. Looking one up by
    // type would return a single adapter and hide the duplicate.
    static int OffsetAdapters(ZDataInput& input)
    {
        int n = 0;
        for (ZDataAdapter* a = input.GetUpstreamAdapter(); a; a = a->GetUpstreamAdapter())
            n += a->GetAdapterType() == ZData::DataAdapterType::Offset ? 1 : 0;
        return n;
    }
};

TEST_F(Bundle1DTest, ANewBundleHasOneInputForStatisticsAndAddsNoOther)
{
    ZDataBundle1D bundle(nullptr);
    ZData::IDataBundle1D& face = bundle;
    EXPECT_EQ(face.GetBundleType(), 0);
    EXPECT_EQ(face.GetNumberOfInputs(), 1u);
    ASSERT_NE(bundle.GetInput(0), nullptr);
    EXPECT_EQ(bundle.GetInput(1), nullptr);
    EXPECT_FALSE(face.IsEmpty());

    // The only input exists from construction on. Adding is refused with kNone, and neither
    // removing input 0 nor a batch changes the count of 1.
    EXPECT_EQ(face.AddDataInput(ZDataToken()), kNone);
    face.RemoveDataInput(0);
    face.BeginBatchAdd();
    face.EndBatchAdd(false);
    EXPECT_EQ(face.GetNumberOfInputs(), 1u);

    // Both forms of AddSelection give back the empty selection, and the queries that follow show
    // that nothing was stored.
    EXPECT_TRUE(face.AddSelection(0, 1u, 2u) == ZSelection::EMPTY_SELECTION);
    EXPECT_TRUE(face.AddSelection(0) == ZSelection::EMPTY_SELECTION);
    EXPECT_FALSE(face.AnyInputHasSelections());
    EXPECT_FALSE(face.IsInputUsingSelections(0));
    EXPECT_EQ(face.GetNumberOfSelections(0), 0u);
    EXPECT_TRUE(face.GetSelectionList(0).isEmpty());
}

TEST_F(Bundle1DTest, ReadsWithoutDataAnswerNoConnection)
{
    ZDataBundle1D bundle(nullptr);
    ZDataValue value;
    // Starts above zero so that the range read really asks for values and cannot succeed by asking
    // for none.
    unsigned int count = 3;
    QVector<ZDataValue> values;
    EXPECT_EQ(bundle.GetDataSize(), 0u);
    // The codes differ by kind of read: a single value reports the missing connection, while the
    // range below reports an invalid index. Callers cannot test for one code alone.
    EXPECT_EQ(bundle.GetCurrentDataValue(value), DataError::NoDataConnection);
    EXPECT_EQ(bundle.GetDataAtIndex(0, value), DataError::NoDataConnection);
    // Nothing stands behind the input: no values.
    EXPECT_EQ(bundle.GetDataPointRangeAtIndex(0, count, values), DataError::InvalidIndex);
}

TEST_F(Bundle1DTest, ARangeReachingPastTheEndIsCutAndOneStartingThereRefused)
{
    ZDataBundle1D bundle(nullptr);
    ASSERT_EQ(bundle.ConnectInputToData(0, Counting(10)->GetDataToken()), DataError::NoError);
    bundle.CompleteAlignment(kNone, false);
    ASSERT_EQ(bundle.GetDataSize(), 10u);

    // The count goes in as the number wanted and comes out as the number delivered: from index 8
    // of 10 values only 8 and 9 remain, so 5 becomes 2.
    unsigned int count = 5;
    QVector<ZDataValue> values;
    EXPECT_EQ(bundle.GetDataPointRangeAtIndex(8, count, values), DataError::NoError);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].GetValue(), 8.0);
    EXPECT_EQ(values[1].GetValue(), 9.0);

    // The previous call left 2 in count and two entries in values. Both are reset, so the empty
    // list proves that the refused read added nothing. Index 10 is the first one past the end.
    count = 1;
    values.clear();
    EXPECT_EQ(bundle.GetDataPointRangeAtIndex(10, count, values), DataError::InvalidIndex);
    EXPECT_TRUE(values.isEmpty());

    // The current value is the last one, index 9 of 10.
    ZDataValue current;
    EXPECT_EQ(bundle.GetCurrentDataValue(current), DataError::NoError);
    EXPECT_EQ(current.GetValue(), 9.0);
}

TEST_F(Bundle1DTest, ConfiguringTheOffsetTwiceAddsOneAdapter)
{
    ZDataBundle1D bundle(nullptr);
    // Without a source nothing is added.
    bundle.ConfigureAdapterOffset(0, 1.0);
    EXPECT_EQ(OffsetAdapters(*bundle.GetInput(0)), 0);

    ASSERT_EQ(bundle.ConnectInputToData(0, Counting(10)->GetDataToken()), DataError::NoError);
    bundle.ConfigureAdapterOffset(0, 1.0);
    // The second call replaces the offset: the result is 2.5, not the sum 3.5.
    bundle.ConfigureAdapterOffset(0, 2.5);
    // There is no input 3. The call must neither add an adapter to input 0 nor change its offset
    // to 7.0.
    bundle.ConfigureAdapterOffset(3, 7.0);
    EXPECT_EQ(OffsetAdapters(*bundle.GetInput(0)), 1);
    auto* offset = dynamic_cast<ZAdapterOffset*>(
        bundle.GetInput(0)->FindDataAdapter(ZData::DataAdapterType::Offset, true));
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->GetOffset(), 2.5);
}

TEST_F(Bundle1DTest, StoppingTheNearestPointMakesTheFinderOnceAndNothingStartsIt)
{
    ZDataBundle1D bundle(nullptr);
    bundle.StartFindNearestDataPoint(3.0);
    bundle.StopFindNearestDataPoint();
    ZNearestDataPoint* finder = bundle.GetNearestDataPointObject();
    ASSERT_NE(finder, nullptr);
    // A second stop must keep the finder made earlier, so a pointer taken from the bundle stays
    // the current one.
    bundle.StopFindNearestDataPoint();
    EXPECT_EQ(bundle.GetNearestDataPointObject(), finder);
    // Although StartFindNearestDataPoint was called above, the finder has neither a thread nor a
    // bundle: for this kind of bundle the start has no effect on it.
    EXPECT_FALSE(finder->HasThread());
    EXPECT_EQ(finder->GetDataBundle(), nullptr);
}

TEST_F(Bundle1DTest, ErrorSettingsOfTheInputAreReachedThroughTheBundle)
{
    ZDataBundle1D bundle(nullptr);
    ZData::IDataBundle1D& face = bundle;
    ASSERT_EQ(face.ConnectInputToData(0, Counting(10)->GetDataToken()), DataError::NoError);
    face.SetErrorUncertaintyType(0, ZData::ErrorUncertaintyType::Enum(1));
    face.SetErrorUncertainty(0, ZData::ErrorUncertaintyValue::Upper, 10.0);
    EXPECT_EQ(face.GetErrorUncertaintyType(0), ZData::ErrorUncertaintyType::Enum(1));
    // Index 5 holds the value 5.0 and the expected 0.5 is ten percent of it, so under this type
    // the setting 10.0 acts as a percentage of the value.
    EXPECT_DOUBLE_EQ(face.GetErrorUncertaintyValueAtIndexFromInput(0, 5, ZData::ErrorUncertaintyValue::Upper), 0.5);
    // Input indices past the only input get neutral answers: 0.0 here, then false for the
    // visibility and an empty token.
    EXPECT_EQ(face.GetErrorUncertaintyValueAtIndexFromInput(1, 5, ZData::ErrorUncertaintyValue::Upper), 0.0);
    face.SetErrorVisibility(0, true);
    EXPECT_TRUE(face.GetErrorVisibility(0));
    EXPECT_FALSE(face.GetErrorVisibility(3));
    EXPECT_TRUE(face.GetErrorUncertaintyDataToken(2, ZData::ErrorUncertaintyValue::Lower) == ZDataToken::EMPTY_TOKEN);
}

TEST_F(Bundle1DTest, LeavingAnOwnTimeAxisReleasesItAndOtherMovesReleaseNothing)
{
    ZDataBundle1D bundle(nullptr);
    ZData::IDataSource* master = mRepository->GetMasterTimeMeasurement()->GetDataSourceInterface();
    ASSERT_EQ(bundle.ConnectInputToData(0, master->GetDataToken()), DataError::NoError);
    // Connecting to the master time does not hand out the master itself. The bundle gets a time
    // measurement of its own, which the repository lists under a separate ID.
    ZData::IDataSource* proxy = bundle.GetDataSourceAccess(0);
    ASSERT_NE(proxy, nullptr);
    ASSERT_NE(proxy, master);
    EXPECT_EQ(proxy->GetDataSourceType(), ZData::DataSourceType::TimeMeasurement);
    // Copied while the proxy exists, because after the next connection the test can only ask the
    // repository by ID and must not touch the pointer.
    const ExperimentUID proxyID = proxy->GetID();
    EXPECT_EQ(mRepository->GetDataSource(proxyID), proxy);
    EXPECT_EQ(bundle.GetIndependentMeasurements().size(), 1);

    SourceMeasurement* a = Counting(3);
    SourceMeasurement* b = Counting(3);
    // Moving to an ordinary source gives up the proxy: it disappears from the repository and from
    // the bundle's independent measurements.
    ASSERT_EQ(bundle.ConnectInputToData(0, a->GetDataToken()), DataError::NoError);
    EXPECT_EQ(mRepository->GetDataSource(proxyID), nullptr);
    EXPECT_TRUE(bundle.GetIndependentMeasurements().isEmpty());

    // Counted after both sources were added, so only the move from a to b can change it. An
    // ordinary source the input leaves must stay listed.
    const int listed = mRepository->mDataSources.size();
    ASSERT_EQ(bundle.ConnectInputToData(0, b->GetDataToken()), DataError::NoError);
    EXPECT_EQ(bundle.GetDataSourceAccess(0), b);
    EXPECT_EQ(mRepository->mDataSources.size(), listed);
    EXPECT_EQ(mRepository->GetDataSource(a->GetID()), a);
}

TEST_F(Bundle1DTest, SuppressionHoldsBackDataEventsButNotSourceRecoveries)
{
    Probe1D bundle;
    // Separate listeners, because both events are raised under the same suppression and must be
    // counted apart.
    Heard data;
    Heard recovered;
    data.Listen(bundle.BundleDataChangedEvent);
    recovered.Listen(bundle.InputDataSourceRecoveredEvent);

    bundle.Suppress(true);
    bundle.DataChanged();
    // Raised while suppression is on and still heard. The gate table of the interface tests
    // expects the same: a recovery is dropped for bundle type 1 only, and this bundle is type 0.
    bundle.SourceRecovered();
    EXPECT_EQ(data.count, 0);
    EXPECT_EQ(recovered.count, 1);

    bundle.Suppress(false);
    bundle.DataChanged();
    EXPECT_EQ(data.count, 1);
    // The listener receives an IDataBundle reference, so the expected address is that base part of
    // the bundle, reached through IDataBundle1D.
    EXPECT_EQ(data.sender_, static_cast<ZData::IDataBundle*>(static_cast<ZData::IDataBundle1D*>(&bundle)));
}

TEST_F(Bundle1DTest, TheRepositoryHoldsItUntilReleasedAndItsDeletionIsAnnounced)
{
    ZData::IDataBundle1D* bundle = mRepository->CreateDataBundle1D(nullptr);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetBundleType(), 0);
    IBundleDetail* detail = mRepository->GetIBundleDetailInterface(bundle);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->GetDataBundleInterface(), static_cast<ZData::IDataBundle*>(bundle));

    Heard heard;
    // Subscribed before the release, since a listener added after the deletion would hear nothing.
    bundle->DataBundleDeletedEvent.Subscribe(
        ZTwoArgDelegate<Heard, Heard, ZData::IDataBundle&, ZData::ZDataBundleDeletedEventArgs&>(&heard,
                                                                                             &Heard::Deleted));
    // The release alone ends the lookup through the repository. The deletion event is checked only
    // after the garbage collection has run.
    mRepository->ReleaseBundleInterface(bundle);
    EXPECT_EQ(mRepository->GetIBundleDetailInterface(bundle), nullptr);
    mRepository->DoGarbageCollection();
    EXPECT_EQ(heard.count, 1);
    EXPECT_EQ(heard.deleted, static_cast<ZData::IDataBundle*>(bundle));
}

} // namespace

// The meter reads the current value and its text at once: the same answers
// as the two reads one after the other, with and without an adapter between.
TEST_F(Bundle1DTest, TheCurrentValueAndItsTextFromOneReadAnswerAsTheTwoReads)
{
    // One kind of source with its expected answer. The field current is compared only when code is
    // NoError; in the failing rows it is a filler.
    struct Case
    {
        const char* name;
        unsigned int values;  // of the source; kNone for no source
        double offset;
        DataError::Enum code;
        double current;
    };
    // Having no source and having an empty one are different failures with different codes. With
    // ten values the last is 9.0, and the offset of 2.5 makes it 11.5, so the combined read must
    // pass through the adapter.
    const Case cases[] = {
        {"no source", kNone, 0.0, DataError::NoDataConnection, 0.0},
        {"an empty source", 0, 0.0, DataError::InvalidIndex, 0.0},
        {"ten values", 10, 0.0, DataError::NoError, 9.0},
        {"ten values through an offset", 10, 2.5, DataError::NoError, 11.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZDataBundle1D bundle(nullptr);
        if (c.values != kNone)
            ASSERT_EQ(bundle.ConnectInputToData(0, Counting(c.values)->GetDataToken()), DataError::NoError);
        // An offset of 0.0 means no adapter at all, which gives the rows without one in between.
        if (c.offset != 0.0)
            bundle.ConfigureAdapterOffset(0, c.offset);
        bundle.CompleteAlignment(kNone, false);
        const ZData::IDataBundle1D& face = bundle;
        ZDataValue value;
        ZStringValue text;
        const DataError::Enum code = face.GetCurrentDataValue(value, text);
        // Fresh objects for the separate reads, so that nothing left by the combined read can make
        // the comparison succeed.
        ZDataValue alone;
        ZStringValue textAlone;
        EXPECT_EQ(code, face.GetCurrentDataValue(alone));
        face.GetCurrentDataValue(textAlone);
        EXPECT_EQ(code, c.code);
        // State and number are compared in the failing rows too, so both ways of reading must
        // leave the same result behind. GetValue is asked only after a successful read.
        EXPECT_EQ(value.GetState(), alone.GetState());
        EXPECT_EQ(value.GetNumber(), alone.GetNumber());
        EXPECT_EQ(text.GetState(), textAlone.GetState());
        EXPECT_EQ(text.GetText(), textAlone.GetText());
        if (c.code == DataError::NoError) {
            EXPECT_EQ(value.GetValue(), c.current);
            // The exact text is not fixed here; it only has to exist and, as checked above, equal
            // the text read on its own.
            EXPECT_FALSE(text.GetText().isEmpty());
        } else {
            EXPECT_TRUE(value.IsEmpty());
        }
    }
}

/*
 * Checks how writes change a data set and what its listeners hear: appending, inserting,
 * modifying, setting, clearing, replacing storages and upkeep of segments. Most tests build a
 * small set, attach the shared change log, make a call and compare both columns and the logged
 * lines, where the set's own event comes before the one for readers. Larger tests ready or stage
 * an append beforehand and compare the result bit by bit with a set that was written plainly. The
 * last ones read from within a handler and from a second thread while the set grows.
 */
#include "NumberBits.h"
#include "DataSets/DataSetFixture.h"

#include "FailingStorage.h"
#include "TestEnvironment.h"

#include <QThread>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

using ZData::DataError;

namespace {

class ZDataSetWritingTest : public DataSetTest
{
protected:
    // Attaches the log and returns the set, so the call can wrap a builder. What was written
    // before it is not logged, which is why several tests fill their sets first. A test that logs
    // two sets gets the lines of both in the same log.
    ProbeDataSet* Logged(ProbeDataSet* set)
    {
        mLog.Attach(*set);
        return set;
    }
    // Both storages count from a start in steps of 1.0, as a timer's set does.
    ProbeDataSet* MakeTimerSet() { return Logged(MakeSet(Interval(1.0), Interval(1.0), &mContainer)); }

    DataChangeLog mLog;
};

TEST_F(ZDataSetWritingTest, AppendShiftsByTheTimeZeroOffsetAndTellsBothEventsInOrder)
{
    // With an offset of -1.0 the time 2.0 is stored as 1.0. The set then holds 1.0 twice, at the
    // indexes 1 and 2, and accepts it: appending does not ask for increasing times.
    ProbeDataSet* set = Logged(MakeRamp(2, 1.0, &mContainer));
    set->SetOffset(-1.0);
    mContainer.mSwitching = true;
    EXPECT_EQ(set->AppendDataValue(ZDataValue(2.0), ZDataValue(5.0)), DataError::NoError);
    EXPECT_EQ(Independent(*set).back(), 1.0);
    EXPECT_EQ(Dependent(*set).back(), 5.0);
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 2..2 Appended", "read 2..2 Appended"}));
    EXPECT_TRUE(mLog.entries[0].owner);
    EXPECT_FALSE(mLog.entries[0].collection);

    mLog.Clear();
    QVector<ZDataValue> times{ZDataValue(3.0), ZDataValue(4.0)};
    QVector<ZDataValue> values{ZDataValue(6.0), ZDataValue(7.0)};
    EXPECT_EQ(set->AppendDataRange(times, values), DataError::NoError);
    // The stored times are shifted to 2.0 and 3.0, but the caller's vector keeps 3.0 and 4.0, so
    // the same vector can be used again without being shifted twice.
    EXPECT_EQ(times[0].GetNumber(), 3.0);
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1, 1, 2, 3}));
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 3..4 Appended", "read 3..4 Appended"}));
}

TEST_F(ZDataSetWritingTest, ReadOnlySetsRefuseUnlessForced)
{
    ProbeDataSet* set = Logged(MakeSet(Numbers(), Numbers(), &mContainer, true));
    QVector<ZDataValue> none;
    QVector<ZDataValue> one{ZDataValue(1.0)};
    // The nine calls run while the array is being filled, and their results are compared
    // afterwards. They include both overloads of appending, for numbers and for text, as each has
    // to ask for the read-only state.
    const DataError::Enum refused[] = {
        set->AppendDataValue(ZDataValue(0.0), ZDataValue(1.0)),
        set->AppendDataValue(ZDataValue(0.0), ZStringValue(QStringLiteral("a"))),
        set->AppendDataRange(one, one),
        set->InsertDataAtIndex(0, ZDataValue(0.0), ZDataValue(1.0)),
        set->InsertDataRangeAtIndex(0, one, one),
        set->ModifyDataAtIndex(0, ZDataValue(0.0), ZDataValue(1.0)),
        set->ModifyDataRangeAtIndex(0, one),
        set->SetDataAtIndex(0, ZDataValue(0.0), ZDataValue(1.0)),
        set->SetDataByOrderedIndependentValue(ZDataValue(0.0), ZDataValue(1.0)),
    };
    for (DataError::Enum result : refused)
        EXPECT_EQ(result, DataError::DataIsReadOnly);
    EXPECT_EQ(set->GetDataSize(), 0u);
    EXPECT_TRUE(mLog.entries.empty());
    // The variants with a leading underscore take a last argument that overrides the read-only
    // state. The value 1 is appended first and 2 is then inserted before it, hence the order 2, 1.
    EXPECT_EQ(set->_AppendDataValue(ZDataValue(0.0), ZDataValue(1.0), true), DataError::NoError);
    EXPECT_EQ(set->_InsertDataAtIndex(0, ZDataValue(-1.0), ZDataValue(2.0), true), DataError::NoError);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{2, 1}));
}

TEST_F(ZDataSetWritingTest, InsertingTellsInsertedInsideAndAppendedAtTheEnd)
{
    ProbeDataSet* set = Logged(MakeRamp(4, 10.0));
    EXPECT_EQ(set->InsertDataAtIndex(2, ZDataValue(1.5), ZDataValue(15.0)), DataError::NoError);
    // After the first insertion the set holds five points, so index 5 is its end. Inserting there
    // is allowed and is told as Appended, while index 2 lies inside and is told as Inserted.
    EXPECT_EQ(set->InsertDataAtIndex(5, ZDataValue(9.0), ZDataValue(90.0)), DataError::NoError);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 10, 15, 20, 30, 90}));
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1, 1.5, 2, 3, 9}));
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 2..2 Inserted", "read 2..2 Inserted", "set 5..5 Appended",
                                         "read 5..5 Appended"}));
}

TEST_F(ZDataSetWritingTest, InsertingTextIntoALaterSegmentRenumbersTheSegments)
{
    ProbeDataSet* set = Logged(MakeSet(Numbers(), Texts()));
    set->AppendDataValue(ZDataValue(0.0), ZStringValue(QStringLiteral("a")));
    // AddNewSegment takes the dependent storage first, the reverse of MakeSet. Swapping the two
    // here would put the texts on the time axis.
    set->AddNewSegment(Texts(), Numbers());
    set->AppendDataValue(ZDataValue(5.0), ZStringValue(QStringLiteral("c")));
    mLog.Clear();
    // Index 1 is the boundary between the segments. The new text goes into the second one: its
    // start stays at 1, whereas growing the first segment would have moved it to 2.
    EXPECT_EQ(set->InsertDataAtIndex(1, ZDataValue(4.0), ZStringValue(QStringLiteral("b"))), DataError::NoError);
    EXPECT_EQ(set->GetDataSize(), 3u);
    EXPECT_EQ(Starts(*set), (std::vector<quint32>{0, 1}));
    ZStringValue text;
    set->GetDataAtIndex(1, text);
    EXPECT_EQ(text.GetText(), QStringLiteral("b"));
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 1..1 Inserted", "read 1..1 Inserted"}));
}

TEST_F(ZDataSetWritingTest, InsertingARangeInsideTellsModifiedAndAtTheEndAppended)
{
    ProbeDataSet* set = Logged(MakeRamp(4));
    QVector<ZDataValue> times{ZDataValue(1.2), ZDataValue(1.4)};
    QVector<ZDataValue> values{ZDataValue(-1.0), ZDataValue(-2.0)};
    // A range put inside the set is told as Modified for the new indexes, unlike a single
    // insertion, which is told as Inserted. The points behind it move up by two, so a listener
    // must not treat 2..3 as the only indexes whose values differ.
    EXPECT_EQ(set->InsertDataRangeAtIndex(2, times, values), DataError::NoError);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 1, -1, -2, 2, 3}));
    QVector<ZDataValue> more{ZDataValue(7.0)};
    // The set has grown from four to six points, so index 6 is the end and the range counts as
    // Appended. An empty range succeeds and adds no line to the log.
    EXPECT_EQ(set->InsertDataRangeAtIndex(6, more, more), DataError::NoError);
    QVector<ZDataValue> none;
    EXPECT_EQ(set->InsertDataRangeAtIndex(0, none, none), DataError::NoError);
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 2..3 Modified", "read 2..3 Modified", "set 6..6 Appended",
                                         "read 6..6 Appended"}));
}

TEST_F(ZDataSetWritingTest, ModifyingTellsOnlyWhatChanged)
{
    // The cases build on each other, as each compares with what the one before it left: first the
    // same pair, then a new time, then a new value, then that same pair again. A change of either
    // part is enough for an event.
    ProbeDataSet* set = Logged(MakeRamp(3, 10.0));
    struct Case
    {
        double x;
        double y;
        bool told;
    } cases[] = {{1.0, 10.0, false}, {1.5, 10.0, true}, {1.5, 11.0, true}, {1.5, 11.0, false}};
    for (const Case& c : cases) {
        mLog.Clear();
        EXPECT_EQ(set->ModifyDataAtIndex(1, ZDataValue(c.x), ZDataValue(c.y)), DataError::NoError);
        const QStringList expected =
            c.told ? QStringList{"set 1..1 Modified", "read 1..1 Modified"} : QStringList();
        EXPECT_EQ(mLog.Lines(), expected) << c.x << c.y;
    }
    // Index 3 equals the size. Modifying a single point needs an existing one and does not append,
    // in contrast to the range call, which may run past the end.
    EXPECT_EQ(set->ModifyDataAtIndex(3, ZDataValue(3.0), ZDataValue(1.0)), DataError::InvalidIndex);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 11, 20}));

    ProbeDataSet* texts = Logged(MakeSet(Numbers(), Texts()));
    texts->AppendDataValue(ZDataValue(0.0), ZStringValue(QStringLiteral("a")));
    mLog.Clear();
    EXPECT_EQ(texts->ModifyDataAtIndex(0, ZDataValue(0.0), ZStringValue(QStringLiteral("a"))), DataError::NoError);
    EXPECT_TRUE(mLog.entries.empty());
    EXPECT_EQ(texts->ModifyDataAtIndex(0, ZDataValue(0.0), ZStringValue(QStringLiteral("b"))), DataError::NoError);
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 0..0 Modified", "read 0..0 Modified"}));
}

TEST_F(ZDataSetWritingTest, RangeModificationPastTheEndReplacesAndAppends)
{
    ProbeDataSet* set = Logged(MakeRamp(4));
    QVector<ZDataValue> times{ZDataValue(2.0), ZDataValue(3.0), ZDataValue(4.0), ZDataValue(5.0)};
    QVector<ZDataValue> values{ZDataValue(20.0), ZDataValue(30.0), ZDataValue(40.0), ZDataValue(50.0)};
    // Four points from index 2 of a set of four replace 2 and 3 and append 4 and 5. Both parts are
    // told together as Modified 2..5, so the event alone does not show that the set grew.
    EXPECT_EQ(set->ModifyDataRangeAtIndex(2, times, values), DataError::NoError);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 1, 20, 30, 40, 50}));
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 2..5 Modified", "read 2..5 Modified"}));
    EXPECT_FALSE(mLog.entries[0].dependentOnly);
}

TEST_F(ZDataSetWritingTest, RangeModificationWithTruncateDeletesTheRest)
{
    ProbeDataSet* set = Logged(MakeRamp(10));
    QVector<ZDataValue> times{ZDataValue(2.0), ZDataValue(3.0)};
    QVector<ZDataValue> values{ZDataValue(-2.0), ZDataValue(-3.0)};
    // The points behind the written range are deleted as well, leaving four of ten. The event
    // reaches to the old last index, 9, so its range can name indexes that the set no longer has
    // when the handler runs.
    EXPECT_EQ(set->_ModifyDataRangeAtIndex(2, times, values, true, false), DataError::NoError);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 1, -2, -3}));
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 2..9 Modified", "read 2..9 Modified"}));
    QVector<ZDataValue> none;
    // No times for two values is a mismatch and is refused before anything is written, even though
    // truncation was asked for.
    EXPECT_EQ(set->_ModifyDataRangeAtIndex(0, none, values, true, false), DataError::InvalidOperation);
}

// Readying the room of an append tells nothing and changes nothing: the append then writes the same values
// and tells the same events as into a set never readied.
TEST_F(ZDataSetWritingTest, RoomReadiedForAnAppendChangesNothingOfTheAppend)
{
    ProbeDataSet* readied = MakeRamp(1000);
    ProbeDataSet* plain = MakeRamp(1000);
    DataChangeLog readiedLog;
    readiedLog.Attach(*readied);
    Logged(plain);
    // A count of 0 is harmless. The second call readies room for 200000 points while 150000
    // follow, so the unused rest must not show up in the size either.
    readied->ReadyRoomForAppending(0);
    readied->ReadyRoomForAppending(200000);
    EXPECT_TRUE(readiedLog.Lines().isEmpty());
    EXPECT_EQ(readied->GetDataSizeFullAccess(), 1000u);
    QVector<ZDataValue> times;
    QVector<ZDataValue> values;
    for (int i = 0; i < 150000; ++i) {
        times.append(ZDataValue(1000.0 + i));
        values.append(ZDataValue(i % 7 == 0 ? 0x400u : 0u, -0.25 * i));
    }
    // The start equals the size, so this range modification replaces nothing and is told as
    // Appended. It covers 1000 + 150000 points, ending at index 150999.
    EXPECT_EQ(readied->_ModifyDataRangeAtIndex(1000, times, values, true, true), DataError::NoError);
    EXPECT_EQ(plain->_ModifyDataRangeAtIndex(1000, times, values, true, true), DataError::NoError);
    EXPECT_EQ(readiedLog.Lines(), mLog.Lines());
    EXPECT_EQ(readiedLog.Lines(), (QStringList{"set 1000..150999 Appended", "read 1000..150999 Appended"}));
    EXPECT_EQ(Dependent(*readied), Dependent(*plain));
    EXPECT_EQ(Independent(*readied), Independent(*plain));
    EXPECT_EQ(readied->GetNonPreviewDataSize(), plain->GetNonPreviewDataSize());
}

// Every value's state word and number bits, dependent then independent.
std::vector<quint64> Words(ZDataSet& set)
{
    // Four words a point are collected, because comparing doubles would hide differences: NaN is
    // unequal to itself, and -0.0 equals 0.0. The bit patterns settle both.
    std::vector<quint64> out;
    const unsigned int n = set.GetDataSizeFullAccess();
    for (unsigned int i = 0; i < n; ++i) {
        for (bool dependent : {true, false}) {
            ZDataValue v;
            if (dependent)
                set.GetDataAtIndexFullAccess(i, v);
            else
                set.GetIndependentValueAtIndexFullAccess(i, v);
            out.push_back(v.GetState());
            out.push_back(BitsOf(v.GetNumber()));
        }
    }
    return out;
}

// Points of a coming append, with previews, attribute bits, an empty value, -0.0 and NaN among them.
void MakeComingPoints(int n, QVector<ZDataValue>& times, QVector<ZDataValue>& values)
{
    times.clear();
    values.clear();
    for (int i = 0; i < n; ++i) {
        times.append(ZDataValue(1000.0 + i));
        // The special points come first, as the rule below would otherwise catch index 7. In that
        // rule 7 is tested before 11: index 14 gets 0x400, index 22 gets 0x2, and index 77, which
        // divides by both, gets 0x400.
        if (i == 5)
            values.append(ZDataValue());
        else if (i == 6)
            values.append(ZDataValue(-0.0));
        else if (i == 7)
            values.append(ZDataValue(std::nan("")));
        else
            values.append(ZDataValue(i % 7 == 0 ? 0x400u : (i % 11 == 0 ? 0x2u : 0u), -0.25 * i));
    }
}

// Staged points tell nothing and change nothing a reader sees; their append then writes the same values
// and tells the same events as into a set that staged none.
TEST_F(ZDataSetWritingTest, StagedPointsStayUnseenAndTheirAppendWritesWhatAPlainOneWrites)
{
    ProbeDataSet* staged = MakeRamp(1000);
    ProbeDataSet* plain = MakeRamp(1000);
    DataChangeLog stagedLog;
    stagedLog.Attach(*staged);
    Logged(plain);
    QVector<ZDataValue> times;
    QVector<ZDataValue> values;
    MakeComingPoints(150000, times, values);
    // Only behind the last point, and only going on where the last staging ended.
    EXPECT_FALSE(staged->StageAppendedRange(999, times.constData(), values.constData(), 0, 100));
    // An empty stretch is refused too. The last two arguments are the offset into the arrays and
    // the count, while the first one names the index in the set where the whole append will begin.
    EXPECT_FALSE(staged->StageAppendedRange(1000, times.constData(), values.constData(), 0, 0));
    EXPECT_TRUE(staged->StageAppendedRange(1000, times.constData(), values.constData(), 0, 70000));
    // Goes on at offset 70000, where the first stretch ended. Together 120000 of the 150000 points
    // are staged, so the append has to join records already written with 30000 that it still
    // writes itself.
    EXPECT_TRUE(staged->StageAppendedRange(1000, times.constData(), values.constData(), 70000, 50000));
    EXPECT_TRUE(stagedLog.Lines().isEmpty());
    EXPECT_EQ(staged->GetDataSizeFullAccess(), 1000u);
    EXPECT_EQ(staged->GetNonPreviewDataSize(), plain->GetNonPreviewDataSize());
    // Compared before the append as well: the staged records already lie behind the last point,
    // but neither the size, the preview count nor a read may give them away.
    EXPECT_EQ(Words(*staged), Words(*plain));
    EXPECT_EQ(staged->_ModifyDataRangeAtIndex(1000, times, values, true, true), DataError::NoError);
    EXPECT_EQ(plain->_ModifyDataRangeAtIndex(1000, times, values, true, true), DataError::NoError);
    EXPECT_EQ(stagedLog.Lines(), mLog.Lines());
    EXPECT_EQ(stagedLog.Lines(), (QStringList{"set 1000..150999 Appended", "read 1000..150999 Appended"}));
    EXPECT_EQ(Words(*staged), Words(*plain));
    EXPECT_EQ(staged->GetNonPreviewDataSize(), plain->GetNonPreviewDataSize());
}

// The append takes staged records as written only while nothing else wrote or dropped them: here the
// points change in place after the staging, and every way of dropping it lets the append write them.
TEST_F(ZDataSetWritingTest, StagedPointsAreDroppedByAnyOtherWrite)
{
    using Between = std::function<void(ProbeDataSet&, const QVector<ZDataValue>&, const QVector<ZDataValue>&)>;
    // Each case does something between the staging and the append. stagedStand says whether the
    // staged records are still expected to be used afterwards, which decides what the plain set
    // must be given.
    const struct
    {
        const char* what;
        Between between;
        bool stagedStand;
    } cases[] = {
        {"nothing", [](ProbeDataSet&, const QVector<ZDataValue>&, const QVector<ZDataValue>&) {}, true},
        {"dropped", [](ProbeDataSet& set, const QVector<ZDataValue>&, const QVector<ZDataValue>&) {
             set.DropStagedRange();
         }, false},
        {"a point appended and deleted again",
         [](ProbeDataSet& set, const QVector<ZDataValue>&, const QVector<ZDataValue>&) {
             // After the deletion the size is 1000 again, just as at the staging, yet the record
             // at index 1000 has been overwritten. Comparing sizes alone would not notice this.
             EXPECT_EQ(set.AppendDataValue(ZDataValue(5000.0), ZDataValue(1.0)), DataError::NoError);
             EXPECT_EQ(set.DeleteDataAtIndex(1000), DataError::NoError);
         }, false},
        {"other points staged in their place",
         [](ProbeDataSet& set, const QVector<ZDataValue>& times, const QVector<ZDataValue>& values) {
             QVector<ZDataValue> otherTimes = times;
             QVector<ZDataValue> otherValues = values;
             // Copied vectors share their buffer until one is written to, and constData() does not
             // separate them. Detaching gives the copies addresses of their own, so they really
             // count as other points.
             otherTimes.detach();
             otherValues.detach();
             EXPECT_TRUE(set.StageAppendedRange(1000, otherTimes.constData(), otherValues.constData(), 0, 10));
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeDataSet* set = MakeRamp(1000);
        QVector<ZDataValue> times;
        QVector<ZDataValue> values;
        MakeComingPoints(60000, times, values);
        const ZDataValue stagedFirst = values[0];
        const ZDataValue stagedLast = values[59999];
        ASSERT_TRUE(set->StageAppendedRange(1000, times.constData(), values.constData(), 0, 60000));
        c.between(*set, times, values);
        // The address is kept to show that the two writes did not move the buffer. The points thus
        // change at the very place they were staged from, in state as well as in number: the first
        // loses 0x400 and the last gains it.
        const ZDataValue* at = values.constData();
        values[0] = ZDataValue(123.0);
        values[59999] = ZDataValue(0x400u, 456.0);
        ASSERT_EQ(values.constData(), at);
        ASSERT_EQ(set->_ModifyDataRangeAtIndex(1000, times, values, true, true), DataError::NoError);
        ProbeDataSet* plain = MakeRamp(1000);
        // Where the staging stands, the set keeps the first and last value as they were staged,
        // not as they were changed later. The plain set must then be given the old values to
        // match.
        if (c.stagedStand) {
            values[0] = stagedFirst;
            values[59999] = stagedLast;
        }
        ASSERT_EQ(plain->_ModifyDataRangeAtIndex(1000, times, values, true, true), DataError::NoError);
        EXPECT_EQ(Words(*set), Words(*plain));
        EXPECT_EQ(set->GetNonPreviewDataSize(), plain->GetNonPreviewDataSize());
    }
}

TEST_F(ZDataSetWritingTest, RangeModificationAcrossSegmentsAndDependentOnly)
{
    // The first segment holds the indexes 0..2 and the second 3..5. The range 2..4 therefore
    // writes one value into the first storage and two into the second, but it is told as one
    // event. No times are passed, so they stay and the event is marked dependentOnly.
    ProbeDataSet* set = MakeRamp(3);
    set->AddNewSegment(Numbers(), Numbers());
    AppendPoints(*set, 10.0, 3, 10.0);
    Logged(set);
    QVector<ZDataValue> values{ZDataValue(-1.0), ZDataValue(-2.0), ZDataValue(-3.0)};
    EXPECT_EQ(set->ModifyDataRangeAtIndex(2, values), DataError::NoError);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 1, -1, -2, -3, 12}));
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1, 2, 10, 11, 12}));
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 2..4 Modified", "read 2..4 Modified"}));
    EXPECT_TRUE(mLog.entries[0].dependentOnly);
    EXPECT_TRUE(mLog.entries[1].dependentOnly);

    mLog.Clear();
    QVector<ZDataValue> times{ZDataValue(1.0), ZDataValue(2.0), ZDataValue(3.0)};
    QVector<ZDataValue> more{ZDataValue(7.0), ZDataValue(8.0), ZDataValue(9.0)};
    // Indexes 1..3 are written across the boundary, and 4 and 5 are deleted. The second segment
    // keeps one point, so it stays in the list with start 3, and the event covers 1..5 up to the
    // old end.
    EXPECT_EQ(set->_ModifyDataRangeAtIndex(1, times, more, true, false), DataError::NoError);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 7, 8, 9}));
    EXPECT_EQ(set->GetSegments().size(), 2);
    EXPECT_EQ(Starts(*set), (std::vector<quint32>{0, 3}));
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 1..5 Modified", "read 1..5 Modified"}));
}

TEST_F(ZDataSetWritingTest, SettingModifiesAHeldIndexAndInsertsOtherwise)
{
    ProbeDataSet* set = Logged(MakeNumericSet({0.0, 2.0, 4.0}, {0, 20, 40}));
    EXPECT_EQ(set->SetDataAtIndex(1, ZDataValue(2.0), ZDataValue(21.0)), DataError::NoError);
    // Index 3 equals the size of three, so there is nothing to modify and the point is inserted at
    // the end, told as Appended.
    EXPECT_EQ(set->SetDataAtIndex(3, ZDataValue(6.0), ZDataValue(60.0)), DataError::NoError);
    // Here the time decides, which needs times in ascending order. 4.0 is present at index 2 and
    // gets a new value; 3.0 is not, so it is inserted before 4.0, at index 2 too.
    EXPECT_EQ(set->SetDataByOrderedIndependentValue(ZDataValue(4.0), ZDataValue(41.0)), DataError::NoError);
    EXPECT_EQ(set->SetDataByOrderedIndependentValue(ZDataValue(3.0), ZDataValue(30.0)), DataError::NoError);
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 2, 3, 4, 6}));
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 21, 30, 41, 60}));
    EXPECT_EQ(mLog.Lines(),
              (QStringList{"set 1..1 Modified", "read 1..1 Modified", "set 3..3 Appended", "read 3..3 Appended",
                           "set 2..2 Modified", "read 2..2 Modified", "set 2..2 Inserted", "read 2..2 Inserted"}));
}

TEST_F(ZDataSetWritingTest, IntervalEndValueFollowsTheEndAndStopsAtTheStopTime)
{
    ProbeDataSet* set = MakeTimerSet();
    // An end before the start is refused and leaves the set without points, so the next call still
    // counts as the first fill: 0 to 5 in steps of 1.0 makes six points, told as Appended.
    EXPECT_EQ(set->_SetReceiverIntervalStorageEndValue(ZDataValue(5.0), ZDataValue(1.0), false, false),
              DataError::InvalidOperation);
    EXPECT_EQ(set->_SetReceiverIntervalStorageEndValue(ZDataValue(0.0), ZDataValue(5.0), false, false),
              DataError::NoError);
    EXPECT_EQ(set->GetDataSize(), 6u);
    // The end alone moves while the start stays at 0. Going to 8 appends 6..8, repeating 8 changes
    // nothing and is not told, and going back to 3 deletes 4..8.
    EXPECT_EQ(set->_SetReceiverIntervalStorageEndValue(ZDataValue(8.0), false, false), DataError::NoError);
    EXPECT_EQ(set->_SetReceiverIntervalStorageEndValue(ZDataValue(8.0), false, false), DataError::NoError);
    EXPECT_EQ(set->_SetReceiverIntervalStorageEndValue(ZDataValue(3.0), false, false), DataError::NoError);
    EXPECT_EQ(set->GetDataSize(), 4u);
    // From here an end of 10 is cut to 6, which gives seven points and one notice to the
    // container. The later end of 12 is cut to the same 6, so the size stays and no second notice
    // follows.
    set->SetStopTimeTo(6.0);
    EXPECT_EQ(set->_SetReceiverIntervalStorageEndValue(ZDataValue(10.0), false, false), DataError::NoError);
    EXPECT_EQ(set->GetDataSize(), 7u);
    EXPECT_EQ(mContainer.mStopTimeNotices, 1);
    EXPECT_EQ(set->_SetReceiverIntervalStorageEndValue(ZDataValue(12.0), false, false), DataError::NoError);
    EXPECT_EQ(mContainer.mStopTimeNotices, 1);
    // Giving a start again redefines the whole axis, so the three remaining points are told as
    // Modified 0..2 and not as a deletion of the others.
    EXPECT_EQ(set->_SetReceiverIntervalStorageEndValue(ZDataValue(0.0), ZDataValue(2.0), false, false),
              DataError::NoError);
    EXPECT_EQ(set->GetDataSize(), 3u);
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 0..5 Appended", "read 0..5 Appended", "set 6..8 Appended",
                                         "read 6..8 Appended", "set 4..8 Deleted", "read 4..8 Deleted",
                                         "set 4..6 Appended", "read 4..6 Appended", "set 0..2 Modified",
                                         "read 0..2 Modified"}));
}

TEST_F(ZDataSetWritingTest, IntervalEndValueOfAnEmptySetFails)
{
    ProbeDataSet* set = MakeTimerSet();
    // A new timer set has no start yet, and an end alone does not say how many steps lie before
    // it. The start has to be given once, by the overload with two values, before this one can be
    // used.
    EXPECT_NE(set->_SetReceiverIntervalStorageEndValue(ZDataValue(3.0), false, false), DataError::NoError);
    EXPECT_TRUE(mLog.entries.empty());
}

TEST_F(ZDataSetWritingTest, ClearingTellsOnlyClearedAndLeavesOneEmptySegment)
{
    ProbeDataSet* empty = Logged(MakeSet(Numbers(), Numbers()));
    EXPECT_EQ(empty->ClearAllData(), DataError::NoError);
    EXPECT_TRUE(mLog.entries.empty());

    ProbeDataSet* set = MakeRamp(3);
    set->AddNewSegment(Numbers(), Numbers());
    AppendPoints(*set, 10.0, 2, 10.0);
    Logged(set);
    // Five points in two segments become one empty segment that is both the receiving and the
    // completed one. Listeners get a single cleared event with the old range 0..4, in place of the
    // usual pair.
    EXPECT_EQ(set->ClearAllData(), DataError::NoError);
    ASSERT_EQ(set->GetSegments().size(), 1);
    EXPECT_EQ(Starts(*set), (std::vector<quint32>{0}));
    EXPECT_EQ(set->GetReceivingSegment(), set->GetSegments().first());
    EXPECT_EQ(set->GetCompletedSegment(), set->GetSegments().first());
    EXPECT_EQ(set->GetDataSize(), 0u);
    EXPECT_EQ(mLog.Lines(), QStringList{"cleared 0..4 Deleted"});
    EXPECT_FALSE(mLog.entries[0].owner);
    // Appending after the clearing shows that the remaining segment still has storages that work,
    // with index 0 as its start.
    AppendPoints(*set, 0.0, 1, 5.0);
    EXPECT_EQ(Dependent(*set), std::vector<double>{5});
}

TEST_F(ZDataSetWritingTest, ReplacingStoragesTellsTheChangedRange)
{
    ProbeDataSet* set = Logged(MakeRamp(10));
    std::unique_ptr<IDataStorage> spare(Numbers());
    // Without a dependent storage the call changes nothing and does not keep the other one either,
    // so the test still has to free the spare.
    set->ReplaceStorage(nullptr, spare.get());
    EXPECT_EQ(set->GetDataSize(), 10u);
    EXPECT_TRUE(mLog.entries.empty());

    IDataStorage* independent = Interval(1.0);
    IDataStorage* dependent = Numbers();
    // The first value gives the regular axis its start. Its length is then set to 20 to agree with
    // the dependent storage, since both columns of a segment need the same number of points.
    independent->AddData(ZDataValue(0.0));
    for (int i = 0; i < 20; ++i)
        dependent->AddData(ZDataValue(i * 2.0));
    independent->SetDataSize(20);
    set->ReplaceStorage(dependent, independent);
    EXPECT_EQ(set->GetDataSize(), 20u);
    EXPECT_EQ(set->GetReceivingSegment(), set->GetSegments().last());
    EXPECT_EQ(set->GetCompletedSegment(), set->GetSegments().last());
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 0..19 Modified", "read 0..19 Modified"}));

    mLog.Clear();
    // Two empty storages leave no points, so the old range is told as Deleted. With data in the
    // new storages, as above, the change is told as Modified over the new range.
    set->ReplaceStorage(Numbers(), Numbers());
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 0..19 Deleted", "read 0..19 Deleted"}));
}

TEST_F(ZDataSetWritingTest, IntervalStoragesBecomeStoredValues)
{
    ProbeDataSet* set = MakeTimerSet();
    set->_SetReceiverIntervalStorageEndValue(ZDataValue(0.0), ZDataValue(3.0), false, false);
    // The points 0..3 existed only as a start, a step and a length. Afterwards both columns are
    // caches holding each number, with the same values as before.
    set->ConvertAllIntervalStorageToBufferedStorage();
    EXPECT_EQ(set->GetSegments().first()->GetIndependentStorage()->GetStorageType(), ZData::DataStorageType::DataCache);
    EXPECT_EQ(set->GetSegments().first()->GetDependentStorage()->GetStorageType(), ZData::DataStorageType::DataCache);
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 1, 2, 3}));
}

TEST_F(ZDataSetWritingTest, SegmentUpkeep)
{
    ProbeDataSet* set = MakeRamp(3);
    // The one segment holds points, so nothing is removed. After two empty segments were added,
    // both go and the receiving segment moves back to the remaining one. A set whose only segment
    // is empty keeps it, because appending needs a segment to write to.
    set->DeleteTrailingEmptySegments();
    EXPECT_EQ(set->GetSegments().size(), 1);
    set->AddNewSegment(Numbers(), Numbers());
    set->AddNewSegment(Numbers(), Numbers());
    EXPECT_EQ(Starts(*set), (std::vector<quint32>{0, 3, 3}));
    set->DeleteTrailingEmptySegments();
    EXPECT_EQ(set->GetSegments().size(), 1);
    EXPECT_EQ(set->GetReceivingSegment(), set->GetSegments().first());

    ProbeDataSet* only = MakeSet(Numbers(), Numbers());
    only->DeleteTrailingEmptySegments();
    EXPECT_EQ(only->GetSegments().size(), 1);

    set->AddNewSegment(Numbers(), Numbers());
    set->AddNewSegment(Numbers(), Numbers());
    // Points go to the last segment, so the one in the middle stays empty and shares the start 3
    // with its successor. Being in the middle, it is not a trailing segment.
    AppendPoints(*set, 10.0, 2, 10.0);
    // An empty segment between two others covers no index: the later one still starts at 3.
    EXPECT_EQ(Starts(*set), (std::vector<quint32>{0, 3, 3}));
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 1, 2, 10, 11}));
    set->AdjustSegmentIndexes();
    EXPECT_EQ(Starts(*set), (std::vector<quint32>{0, 3, 3}));
    // Adjusting the indexes keeps the empty segment, while this check removes it. No index changes
    // its value, since the removed segment covered none.
    set->CheckSegmentList();
    EXPECT_EQ(set->GetSegments().size(), 2);
    EXPECT_EQ(Starts(*set), (std::vector<quint32>{0, 3}));
    EXPECT_EQ(set->GetReceivingSegment(), set->GetSegments().last());
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 1, 2, 10, 11}));
}

TEST_F(ZDataSetWritingTest, IndexedTextsAreAppendedAfterTheLastPoint)
{
    ProbeDataSet* set = Logged(MakeSet(ZDataRepository::CreateIndexDataStorage(), Texts()));
    QVector<ZStringValue> texts{ZStringValue(QStringLiteral("x")), ZStringValue(QStringLiteral("y"))};
    // The index storage takes the place of times, so only a start index and the texts are passed.
    // The last text must then be the current value.
    EXPECT_EQ(set->_AppendIndexedDataRange(0, texts, false), DataError::NoError);
    EXPECT_EQ(set->GetDataSize(), 2u);
    ZStringValue text;
    EXPECT_EQ(set->GetCurrentDataValue(text), DataError::NoError);
    EXPECT_EQ(text.GetText(), QStringLiteral("y"));
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 0..1 Appended", "read 0..1 Appended"}));
}

TEST_F(ZDataSetWritingTest, StorageFailuresAreReturnedAndFullStoragesToldToTheOwner)
{
    // The plain pointer is kept so that the test can switch failures on later, after the set has
    // been given the storage and two points were appended normally.
    auto* failing = new FailingStorage();
    ProbeDataSet* set = Logged(MakeSet(Numbers(), failing, &mContainer));
    AppendPoints(*set, 0.0, 2, 1.0);
    mLog.Clear();
    failing->mFailAdd = true;
    EXPECT_EQ(set->AppendDataValue(ZDataValue(2.0), ZDataValue(3.0)), DataError::FileSystemError);
    failing->mFailModify = true;
    EXPECT_EQ(set->ModifyDataAtIndex(0, ZDataValue(0.0), ZDataValue(9.0)), DataError::FileSystemError);
    failing->mFailInsert = true;
    EXPECT_EQ(set->InsertDataAtIndex(0, ZDataValue(-1.0), ZDataValue(9.0)), DataError::FileSystemError);
    // Appending, modifying and inserting each failed once, and each told the container. The
    // listeners heard nothing.
    EXPECT_EQ(mContainer.mOverflowNotices, 3);
    EXPECT_TRUE(mLog.entries.empty());
    EXPECT_EQ(Dependent(*set), (std::vector<double>{1, 2}));
    // Only the dependent storage failed, yet the times must not have changed either. A time kept
    // from the failed append or insertion would pair the later values with wrong times.
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1}));
}

// A handler may read the set it is told about: the lock is free by then.
TEST_F(ZDataSetWritingTest, HandlersReadTheSetTheyAreToldAbout)
{
    struct Reader : ZEventHandlerHost
    {
        void OnChanged(ZData::IDataRead& read, ZData::ZDataChangedEventArgs& args)
        {
            ZDataValue v;
            read.GetDataAtIndex(args.mLastIndex, v);
            seen.push_back(v.GetNumber());
            sizes.push_back(read.GetDataSize());
        }
        std::vector<double> seen;
        std::vector<unsigned int> sizes;
    } reader;
    ProbeDataSet* set = MakeSet(Numbers(), Numbers());
    set->DataValuesChanged.Subscribe(
        ZTwoArgDelegate<Reader, Reader, ZData::IDataRead&, ZData::ZDataChangedEventArgs&>(&reader,
                                                                                          &Reader::OnChanged));
    AppendPoints(*set, 0.0, 3, 7.0);
    set->ModifyDataAtIndex(1, ZDataValue(1.0), ZDataValue(70.0));
    // The handler has run by the time the writing call returns, as nothing waits here. The sizes
    // show that the new point was already counted when its event came: 1, 2, 3, and again 3 for
    // the modification.
    EXPECT_EQ(reader.seen, (std::vector<double>{7, 8, 9, 70}));
    EXPECT_EQ(reader.sizes, (std::vector<unsigned int>{1, 2, 3, 3}));
}

// A worker reads while the set grows on this thread; every read is consistent.
TEST_F(ZDataSetWritingTest, WorkerReadsWhileTheSetGrows)
{
    ProbeDataSet* set = MakeSet(Numbers(), Numbers());
    constexpr unsigned int kPoints = 5000;
    // The threads share these atomics besides the set. The worker only counts bad reads, and this
    // thread judges the count after the join.
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::atomic<int> reads{0};
    std::thread worker([&] {
        QVector<ZDataValue> values;
        started = true;
        while (!done.load()) {
            // The size is read first and then used as the lower limit. The set only grows in this
            // test, so a later read of that many points must return them all.
            const unsigned int size = set->GetDataSize();
            if (size == 0)
                continue;
            unsigned int count = size;
            if (set->GetDataRangeAtIndex(0, count, values) != DataError::NoError || count < size)
                ++badReads;
            for (unsigned int i = 0; i < count; i += 97)
                if (values[int(i)].GetNumber() != 2.0 * i)
                    ++badReads;
            ZDataValue last;
            // The set may have grown since the size was read, so the last value is not known
            // exactly. It must be at least that of the last point seen, 2 * (size - 1).
            if (set->GetCurrentDataValue(last) != DataError::NoError || last.GetNumber() < 2.0 * (size - 1))
                ++badReads;
            ++reads;
        }
    });
    while (!started.load())
        QThread::usleep(50);
    for (unsigned int i = 0; i < kPoints; ++i) {
        set->AppendDataValue(ZDataValue(double(i)), ZDataValue(2.0 * i));
        // Writes the values that the point already has. The call runs beside the reads without
        // changing what the worker expects at index i.
        if (i % 200 == 0)
            set->ModifyDataAtIndex(i, ZDataValue(double(i)), ZDataValue(2.0 * i));
        // Halfway, let a loaded machine's worker read at least once before the set grows on.
        if (i == kPoints / 2)
            OstranaTest::WaitUntil([&] { return reads.load() > 0; });
    }
    const int readsWhileGrowing = reads.load();
    // Waits for two more rounds: the first may have begun while the set was still growing, but the
    // second starts after the last append and so reads the finished set.
    while (reads.load() < readsWhileGrowing + 2)
        QThread::msleep(1);
    // Must be set before the join, because the worker's loop ends on this flag alone.
    done = true;
    worker.join();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_GT(readsWhileGrowing, 0);
    EXPECT_EQ(set->GetDataSize(), kPoints);
}

} // namespace

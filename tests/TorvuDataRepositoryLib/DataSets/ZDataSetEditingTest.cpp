/*
 * Tests the edits a data set offers: excluding, clearing, deleting, recovering, offsetting, and
 * carrying its undo records over to another set. A typical test builds a small set, attaches a
 * DataChangeLog, edits, and then compares the values, the events and the undo stack. Exclusion,
 * inclusion and kept deletion hand back an id through an ExperimentUID, and the reversing call
 * takes that id while its record is on top of the stack. Tests attach the log after the setup
 * edits they do not want to see in it.
 */
#include "DataSets/DataSetFixture.h"

#include "Storage/ZIndexCache.h"

#include <QDomDocument>

#include <chrono>
#include <future>

using ZData::DataError;
using Action = ZData::DataValueChangeAction;
using StorageType = ZData::DataStorageType;

// Found by argument lookup from the comparisons below.
static bool operator==(const DataChangeLog::Entry& a, const DataChangeLog::Entry& b)
{
    // Covers the four flags as well, which the text form from Lines() does not show.
    return a.event == b.event && a.first == b.first && a.last == b.last && a.action == b.action
        && a.collection == b.collection && a.owner == b.owner && a.dependentOnly == b.dependentOnly
        && a.replay == b.replay;
}

namespace {

using Span = IncludeExcludeRecoveryRec;

// Shared helpers for looking at a set after an edit. They read segments, columns and the undo
// stack directly, because a wrong split or an uneven pair of columns may not show in the values
// alone.
class ZDataSetEditingTest : public DataSetTest
{
protected:
    // The runs of the newest undo record, which must be an exclusion record.
    static QVector<Span> TopRuns(const ZDataSet& set)
    {
        // The stack must not be empty here. If the top record is of another kind, the 99 run is
        // returned, so the comparison fails instead of a null record being read.
        const auto* record = set.GetUndoStack().top()->GetIncludeExcludeRecord();
        return record ? record->mRecords : QVector<Span>{{99, 99, 99}};
    }
    static std::vector<bool> Excluded(ZDataSet& set)
    {
        // Probes one index at a time with the range i..i, which gives one flag per point of the
        // set.
        std::vector<bool> out;
        for (unsigned int i = 0; i < set.GetDataSizeFullAccess(); ++i)
            out.push_back(set.HasExcludedDataInRange(i, i));
        return out;
    }
    // Two segments: times 0..4 (values 0..4), then times 10..14 (values 10..14).
    ZDataSet* MakeResumedRun()
    {
        // AddNewSegment makes the later points go into a second segment. The check on the starts
        // matters because tests built on this rely on the boundary lying at index 5.
        ZDataSet* set = MakeRamp(5, 1.0, &mContainer);
        set->AddNewSegment(Numbers(), Numbers());
        AppendPoints(*set, 10.0, 5, 10.0);
        EXPECT_EQ(Starts(*set), (std::vector<quint32>{0, 5}));
        return set;
    }
    static std::vector<unsigned int> SegmentSizes(const ZDataSet& set)
    {
        std::vector<unsigned int> out;
        for (const ZDataSegment* s : set.GetSegments())
            out.push_back(s->GetSize());
        return out;
    }
    // The two columns of a segment are measured separately, so a test can notice when one was
    // restored and the other was not.
    static unsigned int ColumnSize(const ZDataSet& set, bool independent, int segment = 0)
    {
        const ZDataSegment* s = set.GetSegments().at(segment);
        return (independent ? s->GetIndependentStorage() : s->GetDependentStorage())->GetDataSize();
    }

    DataChangeLog mLog;
};

// ---- exclusion and inclusion ----

TEST_F(ZDataSetEditingTest, ExclusionIsCutToTheDataAndRecordsItsRun)
{
    // The set has points 0..4, so the requested 0..9 is cut and both the record and the events say
    // 0..4. In a run the first number is 1 for an exclusion and 2 for an inclusion, followed by
    // the first and last index.
    ZDataSet* set = MakeRamp(5, 1.0, &mContainer);
    mContainer.mSwitching = true;
    mLog.Attach(*set);
    ExperimentUID id;
    ASSERT_EQ(set->ExcludeDataRange(id, 0, 9), DataError::NoError);
    EXPECT_FALSE(id.isNull());
    EXPECT_EQ(set->GetUndoStack().top()->mID, id);
    EXPECT_EQ(TopRuns(*set), (QVector<Span>{{1, 0, 4}}));
    // Whole entries are compared here because the flags are part of what is being tested.
    EXPECT_EQ(mLog.entries, (std::vector<DataChangeLog::Entry>{
                                {"set", 0, 4, Action::Attribute_Exclusion, false, true, false, false},
                                {"read", 0, 4, Action::Attribute_Exclusion, false, true, false, false}}));
    EXPECT_TRUE(set->HasExcludedData());
    EXPECT_FALSE(set->HasNonExcludedDataInRange(0, 4));
}

TEST_F(ZDataSetEditingTest, BadRangesAreRefusedWithoutRecordOrEvent)
{
    ZDataSet* set = MakeRamp(5);
    mLog.Attach(*set);
    struct Case
    {
        quint32 first;
        quint32 last;
    };
    // A reversed range, the largest 32-bit value at either end, and a range that starts behind the
    // last point, 4. Cutting applies when the start is inside the data: 0..9 is accepted by
    // exclusion, 5..9 is refused.
    for (const Case c : {Case{3, 2}, Case{0xFFFFFFFFu, 2}, Case{1, 0xFFFFFFFFu}, Case{5, 9}}) {
        ExperimentUID id = QUuid::createUuid();
        EXPECT_EQ(set->ExcludeDataRange(id, c.first, c.last), DataError::InvalidIndex) << c.first << ".." << c.last;
        // A refused exclusion sets the caller's id to null, while a refused deletion leaves it as
        // it was.
        EXPECT_TRUE(id.isNull());
        ExperimentUID kept = QUuid::createUuid();
        const ExperimentUID before = kept;
        EXPECT_EQ(set->DeleteDataRange(kept, c.first, c.last, true), DataError::InvalidIndex);
        EXPECT_EQ(kept, before);
    }
    EXPECT_FALSE(set->HasTransaction());
    EXPECT_TRUE(mLog.entries.empty());
    EXPECT_EQ(set->GetDataSize(), 5u);
}

TEST_F(ZDataSetEditingTest, ExcludingAnExcludedRangeLeavesAnEmptyRecordThatReversalDrops)
{
    ZDataSet* set = MakeRamp(5);
    ExperimentUID first;
    ExperimentUID second;
    ASSERT_EQ(set->ExcludeDataRange(first, 1, 2), DataError::NoError);
    ASSERT_EQ(set->ExcludeDataRange(second, 1, 2), DataError::NoError);
    // Points 1 and 2 were excluded already, so the second call changed nothing and its record
    // holds no runs.
    EXPECT_TRUE(TopRuns(*set).isEmpty());
    // The call reports failure and still removes the empty record: the stack goes from two to one.
    // Otherwise that record would stay on top and block the reversal of the first exclusion.
    EXPECT_EQ(set->ReverseIncludeExcludeTransaction(second), DataError::TransactionIDNotFound);
    ASSERT_EQ(set->GetUndoStack().size(), 1);
    EXPECT_EQ(set->GetUndoStack().top()->mID, first);
    EXPECT_EQ(set->ReverseIncludeExcludeTransaction(first), DataError::NoError);
    EXPECT_FALSE(set->HasExcludedData());
    EXPECT_FALSE(set->HasTransaction());
}

TEST_F(ZDataSetEditingTest, InclusionIsToldAsAnExclusionChangeAndReversesToExcluded)
{
    ZDataSet* set = MakeRamp(5);
    ExperimentUID exclusion;
    ExperimentUID inclusion;
    // All five points are excluded first, so that the inclusion has something to change.
    set->ExcludeDataRange(exclusion, 0, 4);
    mLog.Attach(*set);
    ASSERT_EQ(set->IncludeDataRange(inclusion, 1, 2), DataError::NoError);
    EXPECT_EQ(TopRuns(*set), (QVector<Span>{{2, 1, 2}}));
    // There is no separate action for inclusion; listeners hear of a changed exclusion and have to
    // read the new state from the set.
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 1..2 Attribute_Exclusion", "read 1..2 Attribute_Exclusion"}));
    EXPECT_EQ(Excluded(*set), (std::vector<bool>{true, false, false, true, true}));

    mLog.Clear();
    EXPECT_EQ(set->ReverseIncludeExcludeTransaction(inclusion), DataError::NoError);
    // Reversing an inclusion excludes its run 1..2 again, which brings back the state left by the
    // first call and not a set without exclusions.
    EXPECT_EQ(Excluded(*set), (std::vector<bool>{true, true, true, true, true}));
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 1..2 Attribute_Exclusion", "read 1..2 Attribute_Exclusion"}));
    EXPECT_EQ(set->ReverseIncludeExcludeTransaction(exclusion), DataError::NoError);
    EXPECT_FALSE(set->HasExcludedData());
}

TEST_F(ZDataSetEditingTest, OnlyTheNewestExclusionRecordCanBeReversedAndOnlyOnce)
{
    ZDataSet* set = MakeRamp(5);
    EXPECT_EQ(set->ReverseIncludeExcludeTransaction(QUuid::createUuid()), DataError::TransactionIDNotFound);
    ExperimentUID older;
    ExperimentUID newer;
    set->ExcludeDataRange(older, 0, 0);
    set->ExcludeDataRange(newer, 3, 4);
    // The older record exists, but the newer one lies on top. Unlike an empty record, the top
    // record survives the refused call, so the stack still holds two.
    EXPECT_EQ(set->ReverseIncludeExcludeTransaction(older), DataError::TransactionIDNotFound);
    EXPECT_EQ(set->GetUndoStack().size(), 2);
    EXPECT_EQ(set->ReverseIncludeExcludeTransaction(newer), DataError::NoError);
    EXPECT_EQ(set->ReverseIncludeExcludeTransaction(newer), DataError::TransactionIDNotFound);
    // Point 0 is still excluded by the older record; 3 and 4 were released with the newer one.
    EXPECT_EQ(Excluded(*set), (std::vector<bool>{true, false, false, false, false}));
    // A deletion record on top is no exclusion record.
    ExperimentUID deletion;
    ASSERT_EQ(set->DeleteDataRange(deletion, 4, 4, true), DataError::NoError);
    EXPECT_EQ(set->ReverseIncludeExcludeTransaction(deletion), DataError::TransactionIDNotFound);
}

TEST_F(ZDataSetEditingTest, ExclusionAcrossSegmentsRecordsSetIndexesSoReversalHitsTheSamePoints)
{
    ZDataSet* set = MakeResumedRun();
    mLog.Attach(*set);
    ExperimentUID id;
    ASSERT_EQ(set->ExcludeDataRange(id, 3, 6), DataError::NoError);
    // The range crosses the boundary at 5, so there is one run per segment. The second reads 5..6,
    // counted over the whole set, not 0..1 within its segment. Listeners still get one range,
    // 3..6.
    EXPECT_EQ(TopRuns(*set), (QVector<Span>{{1, 3, 4}, {1, 5, 6}}));
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 3..6 Attribute_Exclusion", "read 3..6 Attribute_Exclusion"}));

    ExperimentUID inner;
    ASSERT_EQ(set->ExcludeDataRange(inner, 8, 8), DataError::NoError);
    // Index 8 is point 3 of the second segment. Recorded as 3, it would make the reversal release
    // set point 3, which the first exclusion still holds.
    EXPECT_EQ(TopRuns(*set), (QVector<Span>{{1, 8, 8}}));
    EXPECT_EQ(set->ReverseIncludeExcludeTransaction(inner), DataError::NoError);
    EXPECT_EQ(Excluded(*set),
              (std::vector<bool>{false, false, false, true, true, true, true, false, false, false}));
    EXPECT_EQ(set->ReverseIncludeExcludeTransaction(id), DataError::NoError);
    EXPECT_FALSE(set->HasExcludedData());
}

// ---- clearing ----

TEST_F(ZDataSetEditingTest, ClearingOnePointTellsWhatTheStorageDid)
{
    ZDataSet* set = MakeRamp(5, 1.0, &mContainer);
    mLog.Attach(*set);
    ASSERT_EQ(set->ClearDataAtIndex(2), DataError::NoError);
    // A cleared point inside the data keeps its place and appears as -999 in this list, so the
    // indexes behind it do not move.
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 1, -999, 3, 4}));
    ASSERT_EQ(set->ClearDataAtIndex(2), DataError::NoError); // already empty: nothing to tell
    // The last point goes, and the empty one before it with it.
    ASSERT_EQ(set->ClearDataAtIndex(4), DataError::NoError);
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 2..2 Modified", "read 2..2 Modified", "set 4..4 Deleted",
                                         "read 4..4 Deleted"}));
    // Point 3 still has a value, so the trimming stops there. Five points become four, and the
    // empty point 2 stays.
    EXPECT_EQ(set->GetDataSize(), 4u);
    EXPECT_EQ(set->ClearDataAtIndex(7), DataError::InvalidIndex);
}

TEST_F(ZDataSetEditingTest, ClearingEmptiesTrailingValuesTheStorageAlreadyHeld)
{
    ZDataSet* set = MakeRamp(5);
    // Cleared before the log is attached: point 3 becomes empty but stays, as point 4 behind it
    // still has a value.
    set->ClearDataAtIndex(3);
    mLog.Attach(*set);
    ASSERT_EQ(set->ClearDataAtIndex(4), DataError::NoError);
    // Point 4 alone was cleared, yet the event covers 3..4, because the empty point 3 became the
    // tail and went too. Listeners need the range that really disappeared, not the one asked for.
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 3..4 Deleted", "read 3..4 Deleted"}));
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1, 2}));
}

TEST_F(ZDataSetEditingTest, ReadOnlySetsRefusePointEditsButNotRangeDeletion)
{
    ZDataSet* set = MakeSet(Numbers(), Numbers(), nullptr, true);
    // A read-only set is filled through the underscore call with true as its last argument; the
    // same form of the clearing call gets through further down.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(set->_AppendDataValue(ZDataValue(double(i)), ZDataValue(double(i)), true), DataError::NoError);
    EXPECT_EQ(set->ClearDataAtIndex(1), DataError::DataIsReadOnly);
    EXPECT_EQ(set->ClearDataRangeAtIndex(1, 2), DataError::DataIsReadOnly);
    EXPECT_EQ(set->DeleteDataAtIndex(1), DataError::DataIsReadOnly);
    EXPECT_EQ(set->GetDataSize(), 5u);
    EXPECT_EQ(set->_ClearDataAtIndex(1, true), DataError::NoError);

    ExperimentUID id;
    // Range deletion and its recovery work on a read-only set. The value cleared above stays empty
    // through both steps.
    EXPECT_EQ(set->DeleteDataRange(id, 3, 4, true), DataError::NoError);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, -999, 2}));
    EXPECT_EQ(set->RecoverDeletedDataBlock(id), DataError::NoError);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, -999, 2, 3, 4}));
}

TEST_F(ZDataSetEditingTest, ClearingARangeWritesBoundedChunksOverEverySegment)
{
    // 150000 points and one more: every cleared value stays, as a modification.
    ZDataSet* set = MakeSet(Numbers(), Numbers());
    QVector<ZDataValue> times;
    QVector<ZDataValue> values;
    for (int i = 0; i <= 150000; ++i) {
        times.append(ZDataValue(double(i)));
        values.append(ZDataValue(double(i) + 0.5));
    }
    ASSERT_EQ(set->AppendDataRange(times, values), DataError::NoError);
    mLog.Attach(*set);
    // The last point, 150000, keeps its value, so the cleared ones are not a tail and none are
    // dropped. That is why the action is Modified, and why one event spans the whole range however
    // it was written.
    ASSERT_EQ(set->ClearDataRangeAtIndex(0, 149999), DataError::NoError);
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 0..149999 Modified", "read 0..149999 Modified"}));
    // The count is read and written by the call: it asks for 150001 values and must still say so
    // afterwards.
    unsigned int n = 150001;
    QVector<ZDataValue> read;
    ASSERT_EQ(set->GetDataRangeAtIndex(0, n, read), DataError::NoError);
    ASSERT_EQ(n, 150001u);
    int empty = 0;
    for (const ZDataValue& v : read)
        empty += v.IsEmpty() ? 1 : 0;
    EXPECT_EQ(empty, 150000);
    EXPECT_EQ(read.last().GetNumber(), 150000.5);

    // Over two segments up to the end: the storages drop what became empty.
    ZDataSet* resumed = MakeResumedRun();
    // The log stays usable for a second set once its old lines are cleared; the first set is not
    // edited again.
    mLog.Clear();
    mLog.Attach(*resumed);
    ASSERT_EQ(resumed->ClearDataRangeAtIndex(3, 20), DataError::NoError);
    // The events repeat the requested end, 20, although the last point was 9. Exclusion, by
    // contrast, reports the cut range.
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 3..20 Deleted", "read 3..20 Deleted"}));
    EXPECT_EQ(Dependent(*resumed), (std::vector<double>{0, 1, 2}));
    // The second segment lost all of its points and is gone, and the first keeps 0..2. The range
    // 3..4 below therefore starts outside the data.
    EXPECT_EQ(resumed->GetSegments().size(), 1);
    EXPECT_EQ(resumed->ClearDataRangeAtIndex(3, 4), DataError::InvalidIndex);
    EXPECT_EQ(resumed->ClearDataRangeAtIndex(2, 1), DataError::InvalidIndex);
}

// ---- deleting ----

TEST_F(ZDataSetEditingTest, DeletingInsideARegularIntervalStoresItsValues)
{
    struct Case
    {
        unsigned int index;
        StorageType::Enum kind;
        std::vector<double> times;
    };
    // Taking out index 3 leaves a step from 2 to 4, which a fixed interval cannot express, so the
    // times are stored one by one. Taking out the first or last point leaves an even step of 1,
    // and the interval storage can stay.
    for (const Case& c : {Case{3, StorageType::DataCache, {0, 1, 2, 4, 5, 6, 7, 8, 9}},
                          Case{0, StorageType::IntervalCache, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                          Case{9, StorageType::IntervalCache, {0, 1, 2, 3, 4, 5, 6, 7, 8}}}) {
        ZDataSet* set = MakeSet(Interval(1.0), Numbers());
        AppendPoints(*set, 0.0, 10, 100.0);
        // A log for each case, so that one case's two lines are not mixed with those of the next.
        DataChangeLog log;
        log.Attach(*set);
        ASSERT_EQ(set->DeleteDataAtIndex(c.index), DataError::NoError) << c.index;
        EXPECT_EQ(set->GetSegments().first()->GetIndependentStorage()->GetStorageType(), c.kind) << c.index;
        EXPECT_EQ(Independent(*set), c.times) << c.index;
        EXPECT_EQ(log.Lines(), (QStringList{QString("set %1..%1 Deleted").arg(c.index),
                                            QString("read %1..%1 Deleted").arg(c.index)}));
    }
}

TEST_F(ZDataSetEditingTest, AnOffsetTimeAxisKeepsItsOffsetWhenADeletionStoresItsValues)
{
    ZDataSet* set = MakeSet(Interval(1.0), Numbers());
    AppendPoints(*set, 0.0, 6, 100.0);
    ASSERT_EQ(set->_OffsetIndependentValues(0.5, false), DataError::NoError);
    ASSERT_EQ(set->DeleteDataAtIndex(2), DataError::NoError);
    ASSERT_EQ(set->GetSegments().first()->GetIndependentStorage()->GetStorageType(), StorageType::DataCache);
    EXPECT_EQ(set->GetCurrentIndependentValueOffset(), 0.5);
    // The offset must be neither lost nor applied twice when the times are written out: time 1 has
    // to read 1.5, not 1 and not 2.
    EXPECT_EQ(Independent(*set), (std::vector<double>{0.5, 1.5, 3.5, 4.5, 5.5}));
    // Another offset still replaces the one there is.
    ASSERT_EQ(set->_OffsetIndependentValues(2.0, false), DataError::NoError);
    // The times without an offset are 0, 1, 3, 4, 5. The new offset replaces 0.5, so the first
    // reads 2.0 and not 2.5.
    EXPECT_EQ(Independent(*set), (std::vector<double>{2.0, 3.0, 5.0, 6.0, 7.0}));
}

TEST_F(ZDataSetEditingTest, KeptDeletionIsRecoveredInPlace)
{
    ZDataSet* set = MakeRamp(8, 10.0, &mContainer);
    mLog.Attach(*set);
    ExperimentUID id;
    ASSERT_EQ(set->DeleteDataRange(id, 2, 4, true), DataError::NoError);
    EXPECT_FALSE(id.isNull());
    EXPECT_TRUE(set->HasDeletedData());
    EXPECT_TRUE(set->GetDataHasBeenDeleted());
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 10, 50, 60, 70}));
    // An unknown id is refused without harm to the record on top, since the recovery right after
    // it succeeds.
    EXPECT_EQ(set->RecoverDeletedDataBlock(QUuid::createUuid()), DataError::TransactionIDNotFound);
    ASSERT_EQ(set->RecoverDeletedDataBlock(id), DataError::NoError);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 10, 20, 30, 40, 50, 60, 70}));
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Recovery is told as an insertion over the range that was deleted, so a listener can undo its
    // own change.
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 2..4 Deleted", "read 2..4 Deleted", "set 2..4 Inserted",
                                         "read 2..4 Inserted"}));
    EXPECT_FALSE(set->HasTransaction());
    // Recovery uses up the undo record, but the mark that data has been deleted stays. The two
    // must not be taken for the same state.
    EXPECT_TRUE(set->GetDataHasBeenDeleted());
    EXPECT_EQ(set->RecoverDeletedDataBlock(id), DataError::TransactionIDNotFound);
}

TEST_F(ZDataSetEditingTest, RecoveryUnderAnOffsetGivesBackTheValuesAsTheyWere)
{
    ZDataSet* set = MakeRamp(6);
    ASSERT_EQ(set->_OffsetDependentValues(100.0, false), DataError::NoError);
    ASSERT_EQ(set->_OffsetIndependentValues(0.5, false), DataError::NoError);
    ExperimentUID id;
    // The points are deleted while both offsets are active. If value 101 were kept with its offset
    // and then offset again on recovery, it would read 201.
    ASSERT_EQ(set->DeleteDataRange(id, 1, 3, true), DataError::NoError);
    ASSERT_EQ(set->RecoverDeletedDataBlock(id), DataError::NoError);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{100, 101, 102, 103, 104, 105}));
    EXPECT_EQ(Independent(*set), (std::vector<double>{0.5, 1.5, 2.5, 3.5, 4.5, 5.5}));
}

TEST_F(ZDataSetEditingTest, DeletionWithoutKeepingLeavesTheIdAndNothingToRecover)
{
    ZDataSet* set = MakeRamp(8);
    ExperimentUID id = QUuid::createUuid();
    const ExperimentUID before = id;
    ASSERT_EQ(set->DeleteDataRange(id, 2, 4, false), DataError::NoError);
    // With nothing kept there is no record to name, so the caller's id is not touched. A caller
    // cannot tell from the id alone that a deletion took place.
    EXPECT_EQ(id, before);
    EXPECT_FALSE(set->HasTransaction());
    EXPECT_EQ(set->RecoverDeletedDataBlock(id), DataError::TransactionIDNotFound);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 1, 5, 6, 7}));
}

TEST_F(ZDataSetEditingTest, KeptTextAndIntervalColumnsComeBack)
{
    // Text values with a regular time axis: the inner deletion stores the times.
    ZDataSet* set = MakeSet(Interval(0.5), Texts());
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(set->AppendDataValue(ZDataValue(0.5 * i), ZStringValue(QString("t%1").arg(i))), DataError::NoError);
    ExperimentUID id;
    ASSERT_EQ(set->DeleteDataRange(id, 1, 3, true), DataError::NoError);
    EXPECT_EQ(set->GetSegments().first()->GetIndependentStorage()->GetStorageType(), StorageType::DataCache);
    ASSERT_EQ(set->RecoverDeletedDataBlock(id), DataError::NoError);
    // Recovery brings back the interval storage itself, not merely a list of equal times; deleting
    // points 1..3 had left uneven times.
    EXPECT_EQ(set->GetSegments().first()->GetIndependentStorage()->GetStorageType(), StorageType::IntervalCache);
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5}));
    QStringList texts;
    for (unsigned int i = 0; i < set->GetDataSize(); ++i) {
        ZStringValue v;
        set->GetDataAtIndex(i, v);
        texts << v.GetText();
    }
    EXPECT_EQ(texts, (QStringList{"t0", "t1", "t2", "t3", "t4", "t5"}));
}

TEST_F(ZDataSetEditingTest, IndexColumnEndsWhereItEndedBeforeTheDeletion)
{
    ZDataSet* set = MakeSet(ZDataRepository::CreateIndexDataStorage(), Numbers());
    AppendPoints(*set, 0.0, 6, 20.0);
    ExperimentUID id;
    ASSERT_EQ(set->DeleteDataRange(id, 1, 2, true), DataError::NoError);
    // Six points less two leave four. The lengths of both columns are checked, because the list of
    // dependent values would not reveal an index column that ended too early.
    EXPECT_EQ(ColumnSize(*set, true), 4u);
    ASSERT_EQ(set->RecoverDeletedDataBlock(id), DataError::NoError);
    EXPECT_EQ(ColumnSize(*set, true), 6u);
    EXPECT_EQ(ColumnSize(*set, false), 6u);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{20, 21, 22, 23, 24, 25}));
}

TEST_F(ZDataSetEditingTest, KeptDeletionOfMillionsIsCopiedAndRestoredInOrder)
{
    const int count = 2600000;
    ZDataSet* set = MakeSet(Interval(1.0), Numbers());
    QVector<ZDataValue> times;
    QVector<ZDataValue> values;
    times.reserve(count);
    values.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Whole numbers of this size are exact in a double, so the comparison with == below is
        // reliable.
        times.append(ZDataValue(double(i)));
        values.append(ZDataValue(double(i) * 2.0));
    }
    ASSERT_EQ(set->AppendDataRange(times, values), DataError::NoError);
    ExperimentUID id;
    // 2500000 points from index 50000: three chunks of the undo copy.
    ASSERT_EQ(set->DeleteDataRange(id, 50000, 2549999, true), DataError::NoError);
    // Both ends of the range count: 50000..2549999 is 2500000 points, and 100000 of the 2600000
    // remain.
    EXPECT_EQ(set->GetDataSize(), 100000u);
    const auto* kept = set->GetUndoStack().top()->GetDeletedRecord();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->mDependent->mStorage->GetDataSize(), 2500000u);
    ASSERT_EQ(set->RecoverDeletedDataBlock(id), DataError::NoError);
    unsigned int n = count;
    QVector<ZDataValue> read;
    ASSERT_EQ(set->GetDataRangeAtIndex(0, n, read), DataError::NoError);
    ASSERT_EQ(int(n), count);
    // Mismatches are counted, so a wrong order gives one failure instead of millions of them.
    int wrong = 0;
    for (int i = 0; i < count; ++i)
        wrong += read[i].GetNumber() == double(i) * 2.0 ? 0 : 1;
    EXPECT_EQ(wrong, 0);
    ZDataValue t;
    // The last recovered index, where a time axis restored too short or shifted would show.
    set->GetIndependentValueAtIndex(2549999, t);
    EXPECT_EQ(t.GetNumber(), 2549999.0);
}

TEST_F(ZDataSetEditingTest, ComputedDependentValuesAreNeverDeleted)
{
    // Four steps from 0 to 4 give five points, computed from the range in both columns.
    ZDataSet* set = MakeSet(ZDataRepository::CreateRangeDataStorage(0.0, 4.0, 4u),
                            ZDataRepository::CreateRangeDataStorage(0.0, 8.0, 4u));
    mLog.Attach(*set);
    ExperimentUID id;
    // The call returns NoError although it removes nothing. Whether anything was deleted shows in
    // the size, the undo stack and the events, not in the result.
    EXPECT_EQ(set->DeleteDataRange(id, 1, 2, true), DataError::NoError);
    EXPECT_EQ(set->GetDataSize(), 5u);
    EXPECT_FALSE(set->HasTransaction());
    EXPECT_FALSE(set->GetDataHasBeenDeleted());
    EXPECT_TRUE(mLog.entries.empty());
}

TEST_F(ZDataSetEditingTest, DeletionAcrossSegmentsKeepsNothingAndRenumbers)
{
    ZDataSet* set = MakeResumedRun();
    mLog.Attach(*set);
    ExperimentUID id = QUuid::createUuid();
    const ExperimentUID before = id;
    // Keeping is asked for, but the range spans the boundary at 5. The points go without a record,
    // the id stays as it was, and the deletion cannot be recovered.
    ASSERT_EQ(set->DeleteDataRange(id, 3, 6, true), DataError::NoError);
    EXPECT_EQ(id, before);
    EXPECT_FALSE(set->HasTransaction());
    EXPECT_TRUE(set->GetDataHasBeenDeleted());
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 1, 2, 12, 13, 14}));
    // Points 3 and 4 leave the first segment, 5 and 6 the second. With three points left in front
    // of it, the second segment now starts at 3 instead of 5.
    EXPECT_EQ(Starts(*set), (std::vector<quint32>{0, 3}));
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 3..6 Deleted", "read 3..6 Deleted"}));
}

TEST_F(ZDataSetEditingTest, RecoveryGoesIntoTheSegmentHoldingTheRestoreIndex)
{
    ZDataSet* set = MakeResumedRun();
    ExperimentUID inner;
    ASSERT_EQ(set->DeleteDataRange(inner, 1, 2, true), DataError::NoError);
    // Two points gone from the first segment move the second one's start from 5 to 3. Restore
    // index 1 still lies inside the first segment, so the points return there and the start goes
    // back to 5.
    EXPECT_EQ(Starts(*set), (std::vector<quint32>{0, 3}));
    ASSERT_EQ(set->RecoverDeletedDataBlock(inner), DataError::NoError);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 1, 2, 3, 4, 10, 11, 12, 13, 14}));
    EXPECT_EQ(SegmentSizes(*set), (std::vector<unsigned int>{5, 5}));
    EXPECT_EQ(Starts(*set), (std::vector<quint32>{0, 5}));

    // The end of the first segment: the restore index now starts the second,
    // which takes the points back in front of its own.
    ExperimentUID tail;
    ASSERT_EQ(set->DeleteDataRange(tail, 3, 4, true), DataError::NoError);
    ASSERT_EQ(set->RecoverDeletedDataBlock(tail), DataError::NoError);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 1, 2, 3, 4, 10, 11, 12, 13, 14}));
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1, 2, 3, 4, 10, 11, 12, 13, 14}));
    // The five points of the second segment and the two recovered ones make seven. The set reads
    // as before, but the boundary has moved from 5 to 3, so code must not expect recovery to
    // restore the split.
    EXPECT_EQ(SegmentSizes(*set), (std::vector<unsigned int>{3, 7}));
    EXPECT_EQ(Starts(*set), (std::vector<quint32>{0, 3}));
}

TEST_F(ZDataSetEditingTest, RegularColumnIsRestoredIntoTheSegmentItCameFrom)
{
    ZDataSet* set = MakeSet(Interval(1.0), Numbers());
    AppendPoints(*set, 0.0, 5, 0.0);
    // This segment has a regular axis as well. Times 3 and 4 in front of 10 would break its step
    // of 1, so they cannot go there as plain stored times can.
    set->AddNewSegment(Numbers(), Interval(1.0));
    AppendPoints(*set, 10.0, 5, 10.0);
    ExperimentUID tail;
    ASSERT_EQ(set->DeleteDataRange(tail, 3, 4, true), DataError::NoError);
    ASSERT_EQ(set->RecoverDeletedDataBlock(tail), DataError::NoError);
    // The same tail deletion as in the test before, but here the split 5 and 5 comes back, and the
    // second segment's axis keeps its own length.
    EXPECT_EQ(SegmentSizes(*set), (std::vector<unsigned int>{5, 5}));
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 1, 2, 3, 4, 10, 11, 12, 13, 14}));
    EXPECT_EQ(ColumnSize(*set, true, 1), 5u);
}

TEST_F(ZDataSetEditingTest, RecoveryThatCannotRestoreBothColumnsChangesNoValue)
{
    // Saved and reopened, a text deletion keeps its times but no texts.
    ZDataSet* set = MakeSet(Numbers(), Texts());
    for (int i = 0; i < 5; ++i)
        set->AppendDataValue(ZDataValue(double(i)), ZStringValue(QString("t%1").arg(i)));
    ExperimentUID id;
    ASSERT_EQ(set->DeleteDataRange(id, 1, 2, true), DataError::NoError);
    QDomDocument document;
    QDomElement saved = document.createElement("DataSetTransactions");
    set->SaveTransactions(saved);
    ZDataSetTransactionRecord gone;
    // Moves the live records out of the set, so that the stack afterwards holds just what was read
    // back from the saved element.
    set->AcquireDataSetTransactionRecord(gone);
    set->OpenTransactions(saved);
    ASSERT_EQ(set->GetUndoStack().size(), 1);
    EXPECT_EQ(set->GetUndoStack().top()->GetDeletedRecord()->mDependent->mType, -1);

    mLog.Attach(*set);
    // Restoring the times alone would leave five times beside three texts. The recovery therefore
    // has to fail with both columns still at three and without telling listeners.
    EXPECT_EQ(set->RecoverDeletedDataBlock(id), DataError::InvalidOperation);
    EXPECT_EQ(ColumnSize(*set, true), 3u);
    EXPECT_EQ(ColumnSize(*set, false), 3u);
    EXPECT_EQ(Independent(*set), (std::vector<double>{0, 3, 4}));
    EXPECT_TRUE(mLog.entries.empty());
    // The record is dropped although the recovery failed, so a second attempt would find nothing.
    EXPECT_FALSE(set->HasTransaction());
}

TEST_F(ZDataSetEditingTest, RecoveryRefusesARegularColumnWhoseLengthChangedSince)
{
    ZDataSet* set = MakeSet(Interval(1.0), Numbers());
    AppendPoints(*set, 0.0, 5, 0.0);
    ExperimentUID id;
    ASSERT_EQ(set->DeleteDataRange(id, 3, 4, true), DataError::NoError);
    // The deletion left three points; these four make seven, so the axis kept in the record no
    // longer fits the values.
    AppendPoints(*set, 3.0, 4, 30.0);
    // Putting the old axis back would drop the four new points.
    EXPECT_EQ(set->RecoverDeletedDataBlock(id), DataError::InvalidOperation);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{0, 1, 2, 30, 31, 32, 33}));
    EXPECT_EQ(ColumnSize(*set, true), 7u);
}

TEST_F(ZDataSetEditingTest, ListenersMayReadFromAnotherThreadWhileTheyAreTold)
{
    ZDataSet* set = MakeRamp(6);
    struct Reader : ZEventHandlerHost
    {
        void OnChanged(ZDataSet& set, ZData::ZDataChangedEventArgs&)
        {
            // Asks for the size from another thread while the event is being delivered. If the set
            // still held a lock that GetDataSize needs, this call could not finish until the
            // handler had returned.
            auto size = std::async(std::launch::async, [&set] { return set.GetDataSize(); });
            sizes.push_back(size.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? int(size.get())
                                                                                                 : -1);
        }
        std::vector<int> sizes;
    } reader;
    set->DataSetValuesChanged.Subscribe(
        ZTwoArgDelegate<Reader, Reader, ZDataSet&, ZData::ZDataChangedEventArgs&>(&reader, &Reader::OnChanged));
    ExperimentUID id;
    set->DeleteDataRange(id, 0, 1, true);
    set->RecoverDeletedDataBlock(id);
    set->ExcludeDataRange(id, 0, 1);
    set->ClearDataRangeAtIndex(0, 0);
    set->_OffsetDependentValues(1.0, false);
    // One entry per edit. The deletion is already visible as 4 and the recovery as 6 when the
    // listeners are told; excluding, clearing the first point and offsetting leave the size at 6.
    EXPECT_EQ(reader.sizes, (std::vector<int>{4, 6, 6, 6, 6}));
}

// ---- offsets ----

TEST_F(ZDataSetEditingTest, OffsetsReplaceTheOffsetAndRecordTheTotal)
{
    ZDataSet* set = MakeRamp(4, 1.0, &mContainer);
    mContainer.mSwitching = true;
    mLog.Attach(*set);
    EXPECT_TRUE(set->CanOffsetDependentValues());
    ASSERT_EQ(set->_OffsetDependentValues(2.0, false), DataError::NoError);
    // An offset is a total, not a step: 2 and then 5 gives 5, not 7, and the record holds 5 too.
    ASSERT_EQ(set->_OffsetDependentValues(5.0, false), DataError::NoError);
    // Setting the offset that is already there succeeds without effect. Two records and four log
    // entries, two for each real change, show that it adds neither.
    EXPECT_EQ(set->_OffsetDependentValues(5.0, false), DataError::NoError);
    EXPECT_EQ(set->GetCurrentDependentValueOffset(), 5.0);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{5, 6, 7, 8}));
    ASSERT_EQ(set->GetUndoStack().size(), 2);
    EXPECT_TRUE(set->GetUndoStack().top()->GetOffsetRecord()->mDependent);
    EXPECT_EQ(set->GetUndoStack().top()->GetOffsetRecord()->mOffset, 5.0);
    EXPECT_TRUE(set->HasOffsetTransaction());
    EXPECT_FALSE(set->HasDeletedData());
    const DataChangeLog::Entry dependent{"set", 0, 3, Action::Modified, false, false, true, false};
    ASSERT_EQ(mLog.entries.size(), 4u);
    EXPECT_EQ(mLog.entries[0], dependent);

    mLog.Clear();
    // With true as the second argument the offset is applied and told to listeners but not
    // recorded, so the stack stays at two.
    ASSERT_EQ(set->_OffsetIndependentValues(-1.0, true), DataError::NoError);
    EXPECT_EQ(Independent(*set), (std::vector<double>{-1, 0, 1, 2}));
    EXPECT_EQ(set->GetUndoStack().size(), 2);
    ASSERT_EQ(mLog.entries.size(), 2u);
    EXPECT_FALSE(mLog.entries[0].dependentOnly);

    ZDataSet* texts = MakeSet(Numbers(), Texts());
    EXPECT_FALSE(texts->CanOffsetDependentValues());
    EXPECT_EQ(texts->_OffsetDependentValues(1.0, false), DataError::InvalidOperation);
}

// ---- moving the records to a recomputed set ----

TEST_F(ZDataSetEditingTest, RequiredCountCoversEveryRecordedIndex)
{
    struct Step
    {
        quint32 type;
        quint32 first;
        // For a deletion this is the number of deleted points, not an index; see mRestoreCount
        // below.
        quint32 last;
    };
    struct Case
    {
        std::vector<Step> steps;
        unsigned int required;
    };
    // A deletion of 5 at 10 needs 10 + 5 + 1 = 16. An exclusion up to 20 made after it counts
    // without the deleted points, so it needs 20 + 5 + 1 = 26. Made before it, the exclusion needs
    // 20 + 1 = 21, which is more than 16. Offsets and an empty stack need 1.
    for (const Case& c : {Case{{}, 1}, Case{{{0, 10, 5}}, 16}, Case{{{0, 10, 5}, {1, 0, 20}}, 26},
                          Case{{{1, 0, 20}, {0, 10, 5}}, 21}, Case{{{2, 0, 0}}, 1}}) {
        QStack<ZDataSet::ModifiedDataTransactionRecord*> records;
        // Steps are pushed in the order they happened, so the last one is on top, as in a set's
        // own undo stack. The order matters, as two of the cases differ in nothing else.
        for (const Step& s : c.steps) {
            if (s.type == 0) {
                auto* deletion = new ZDataSet::DeletedDataTransactionRecord(s.first);
                deletion->mRestoreCount = s.last;
                records.push(new ZDataSet::ModifiedDataTransactionRecord(deletion));
            } else if (s.type == 1) {
                auto* runs = new ZDataSet::IncludeExcludeTransactionRecord;
                runs->mRecords.append({1, s.first, s.last});
                records.push(new ZDataSet::ModifiedDataTransactionRecord(runs));
            } else {
                records.push(new ZDataSet::ModifiedDataTransactionRecord(new ZDataSet::OffsetDataTransactionRecord));
            }
        }
        ZDataSetTransactionRecord record;
        record.SetTransactionRecord(records);
        EXPECT_EQ(record.GetRequiredDataSizeToProcess(), c.required) << c.steps.size();
    }
}

TEST_F(ZDataSetEditingTest, RecordsMoveToARecomputedSetAndApplyThere)
{
    ZDataSet* old = MakeRamp(10);
    ExperimentUID deletion;
    ExperimentUID exclusion;
    ASSERT_EQ(old->_OffsetDependentValues(100.0, false), DataError::NoError);
    ASSERT_EQ(old->DeleteDataRange(deletion, 2, 3, true), DataError::NoError);
    ASSERT_EQ(old->ExcludeDataRange(exclusion, 0, 1), DataError::NoError);

    ZDataSetTransactionRecord record;
    EXPECT_TRUE(old->AcquireDataSetTransactionRecord(record));
    EXPECT_FALSE(old->HasTransaction());
    // The deletion of two points at 2 gives 2 + 2 + 1 = 5; the exclusion up to 1 after it gives 1
    // + 2 + 1 = 4. The larger one counts.
    EXPECT_EQ(record.GetRequiredDataSizeToProcess(), 5u);

    ZDataSet* fresh = MakeRamp(10);
    mLog.Attach(*fresh);
    EXPECT_TRUE(fresh->ApplyDataSetTransactionRecord(record));
    EXPECT_EQ(fresh->GetUndoStack().size(), 3);
    EXPECT_EQ(Dependent(*fresh), (std::vector<double>{100, 101, 104, 105, 106, 107, 108, 109}));
    EXPECT_EQ(Excluded(*fresh), (std::vector<bool>{true, true, false, false, false, false, false, false}));
    // The records are applied oldest first. The offset still sees ten points, 0..9, and the
    // exclusion comes after the deletion its indexes depend on. Any other order could hit
    // different points.
    EXPECT_EQ(mLog.Lines(), (QStringList{"set 0..9 Modified", "read 0..9 Modified", "set 2..3 Deleted",
                                         "read 2..3 Deleted", "set 0..1 Attribute_Exclusion",
                                         "read 0..1 Attribute_Exclusion"}));
    // The records are the set's now, newest on top.
    EXPECT_EQ(fresh->RecoverDeletedDataBlock(deletion), DataError::TransactionIDNotFound);
    EXPECT_EQ(fresh->ReverseIncludeExcludeTransaction(exclusion), DataError::NoError);
    // The id handed out by the old set works on the new one, once the exclusion above it has been
    // reversed. The values that return carry the offset of 100, like their neighbours.
    ASSERT_EQ(fresh->RecoverDeletedDataBlock(deletion), DataError::NoError);
    EXPECT_EQ(Dependent(*fresh), (std::vector<double>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109}));
}

TEST_F(ZDataSetEditingTest, ResetReplacesAllPoints)
{
    ZDataSet* set = MakeRamp(5);
    // Fewer points than before, so any old point left behind would show in the lists.
    QVector<ZDataValue> times{ZDataValue(7.0), ZDataValue(8.0)};
    QVector<ZDataValue> values{ZDataValue(70.0), ZDataValue(80.0)};
    ASSERT_EQ(set->ResetDataRange(times, values), DataError::NoError);
    EXPECT_EQ(Dependent(*set), (std::vector<double>{70, 80}));
    EXPECT_EQ(Independent(*set), (std::vector<double>{7, 8}));
}

} // namespace

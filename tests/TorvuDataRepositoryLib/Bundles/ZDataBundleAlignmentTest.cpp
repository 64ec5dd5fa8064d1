/*
 * Checks how a bundle lays inputs with different times onto common rows: which input sets the
 * rows, how the others are read at those times, how queued work merges and runs in timed passes,
 * and which events report it. A typical test picks an alignment mode, adds inputs, then either
 * drains the work through one of the Complete calls or drives single AlignData passes, and reads
 * back records and recorded events. Adding inputs queues work of its own, so tests that count
 * exact events or blocks first drain or clear what is left over.
 */
#include "Bundles/BundleFixture.h"

#include "Progress/ProgressCancelException.h"

#include <QtGlobal>

#include <cmath>

using Action = ZData::BundleDataChangeAction;
using Change = ZData::DataValueChangeAction;

namespace {

// Stands for an open end row when passed in, and for "no row aligned yet" when GetLastAlignedIndex
// returns it.
constexpr unsigned int kNone = 0xFFFFFFFFu;

// Qt's message handler is a plain function and cannot carry state, so the list it writes to is
// reached through this pointer. It is null except while a test captures messages.
QStringList* sLog = nullptr;

// Keeps the text only. Messages are not passed on to the previous handler, so they don't reach the
// usual output while this one is installed.
void CaptureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (sLog)
        *sLog << text;
}

} // namespace

// Sets of computed regular times (value = time) make long inputs cheap.
class AlignmentTest : public BundleTest
{
protected:
    // Both ends are included: interval 0.1 from 0.0 to 1.0 gives 11 values. The source is not in
    // the bundle until the caller adds it; setOut hands out the set for tests that extend it
    // later.
    SourceMeasurement* RegularSet(double interval, double start, double end, ZDataSet** setOut = nullptr)
    {
        SourceMeasurement* source = AddTimed();
        ZDataSet* set = source->AddRun(1, interval);
        FillRegular(*set, start, end);
        if (setOut)
            *setOut = set;
        return source;
    }
    // A test clock: every reading advances it by step milliseconds.
    void DriveClock(double step)
    {
        mStep = step;
        // The step is read through this at each call. Against a budget of 10 ms, a step of 0.1
        // allows about a hundred readings in a pass and a step of 5 only about two, so where a
        // pass stops does not depend on the machine's speed.
        B().SetAlignClock([this]() { return mNow += mStep; });
    }
    void RunPass() { B().AlignData(); }

    double mNow = 0.0;
    double mStep = 0.0;
};

// The finer input is added first, so the choice of input 1 cannot come from the order of adding.
// Its 11 values give the row count; the finer one has 21.
TEST_F(AlignmentTest, TheCoarserRegularInputSetsTheRowsAndTheFinerOneIsReadAtThoseTimes)
{
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    Add(RegularSet(0.05, 0.0, 1.0));
    Add(RegularSet(0.1, 0.0, 1.0));
    B().CompleteAlignment(kNone, false);
    EXPECT_EQ(B().GetCurrentAligningMode(), ZData::ZAlignmentMode::Time_Interpolated);
    EXPECT_EQ(B().GetAligningInput(), B().GetInput(1));
    ASSERT_EQ(B().GetAlignedDataSize(), 11u);
    const std::vector<double> fine = Column(0);
    for (unsigned int r = 0; r < 11; ++r)
        EXPECT_NEAR(fine[r], 0.1 * r, 1e-9) << r;
    EXPECT_TRUE(B().IsAlignmentComplete());
}

// The rows lie at 0.1, 0.4 and 0.7. The finer input has values at 0.0, 0.2, 0.4 and so on, so row
// 0 falls between two of them and row 1 on one.
TEST_F(AlignmentTest, ValuesBetweenTheFinerInputsTimesAreInterpolatedAndMarked)
{
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    Add(RegularSet(0.2, 0.0, 1.0));
    Add(RegularSet(0.3, 0.1, 0.7));
    B().CompleteAlignment(kNone, false);
    ASSERT_EQ(B().GetAligningInput(), B().GetInput(1));
    ASSERT_EQ(B().GetAlignedDataSize(), 3u);
    ZDataValue v;
    ASSERT_EQ(B().GetInput(0)->GetDataAtIndex(0, v), ZData::DataError::NoError);
    EXPECT_NEAR(v.GetValue(), 0.1, 1e-9);
    // Bit 0x100 tells a computed value from a measured one; row 0 is halfway between 0.0 and 0.2.
    EXPECT_TRUE(v.GetAttributes() & 0x100u);
    // Where the finer input has a value at the row's time it is taken as it is.
    ASSERT_EQ(B().GetInput(0)->GetDataAtIndex(1, v), ZData::DataError::NoError);
    EXPECT_NEAR(v.GetValue(), 0.4, 1e-9);
    EXPECT_FALSE(v.GetAttributes() & 0x100u);
}

// Interpolation is requested, but with a single input there is nothing to match in time. The
// bundle falls back to Index and does not count the difference from the requested mode as a reason
// to realign.
TEST_F(AlignmentTest, OneTimeInputOrAnIndexRequestAlignsByIndex)
{
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    Add(RegularSet(0.1, 0.0, 1.0));
    B().CompleteAlignment(kNone, false);
    EXPECT_EQ(B().GetCurrentAligningMode(), ZData::ZAlignmentMode::Index);
    EXPECT_FALSE(B().RequiresRealignment());
    EXPECT_EQ(B().GetAlignedDataSize(), 11u);
}

// A pass with nothing to align must still finish: the alignment counts as complete and the timer
// stops, so no further passes are triggered.
TEST_F(AlignmentTest, ABundleWithoutInputsHasNoRows)
{
    B().ResetAlignment(Action::UserRequested, Change::Undefined, false);
    RunPass();
    EXPECT_EQ(B().GetAlignedDataSize(), 0u);
    EXPECT_EQ(B().GetLastAlignedIndex(), kNone);
    EXPECT_TRUE(B().IsAlignmentComplete());
    EXPECT_FALSE(B().IsAlignTimerActive());
}

// No length mode is set, so the default common length applies. The lagging input ends at 0.5,
// which is row 5 of the 0.1 steps, hence 6 rows at first and 11 once it reaches 1.0.
TEST_F(AlignmentTest, WithCommonLengthTheRowsWaitForALaggingInputAndContinueWhenItCatchesUp)
{
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    ZDataSet* lagging = nullptr;
    Add(RegularSet(0.1, 0.0, 1.0));
    Add(RegularSet(0.05, 0.0, 0.5, &lagging));
    B().CompleteAlignment(kNone, false);
    ASSERT_EQ(B().GetAligningInput(), B().GetInput(0));
    EXPECT_EQ(B().GetAlignedDataSize(), 6u);
    EXPECT_EQ(B().GetLastAlignedIndex(), 5u);

    mBundle->events.clear();
    // Extending the set is enough to queue the work; the test adds no task itself.
    ASSERT_EQ(lagging->_SetReceiverIntervalStorageEndValue(ZDataValue(1.0), false, true), ZData::DataError::NoError);
    ASSERT_FALSE(B().GetAligningTasks().isEmpty());
    B().CompleteScheduledAlignement();
    EXPECT_EQ(B().GetAlignedDataSize(), 11u);
    const std::vector<double> second = Column(1);
    EXPECT_NEAR(second[10], 1.0, 1e-9);
    ASSERT_FALSE(mBundle->dataChanges.isEmpty());
    // The new rows are reported as appended, up to row 10, rather than as a rebuild of the whole
    // bundle.
    EXPECT_EQ(mBundle->dataChanges.last().mLastIndex, 10u);
    EXPECT_EQ(mBundle->dataChanges.last().mValueAction, Change::Appended);
}

// The rows are the union of both inputs' times: 0.0, 0.1, 0.2, 0.3 and 0.4. The values are twice
// the times, so 0.2 reads 0.4, and Column gives -1.0 where an input has no value in that row.
TEST_F(AlignmentTest, InterleavedRowsFollowTheBundlesTimeInputAndLeaveGapsEmpty)
{
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interleaved);
    B().SetAlignedLengthMode(2);
    SourceMeasurement* a = AddSource();
    ZDataSet* setA = a->AddRun(1);
    AppendTimes(*setA, {0.0, 0.2, 0.4});
    SourceMeasurement* b = AddSource();
    ZDataSet* setB = b->AddRun(1);
    AppendTimes(*setB, {0.0, 0.1, 0.3, 0.4});
    Add(a);
    Add(b);
    ASSERT_NE(B().GetIndependentInput(), nullptr);
    B().CompleteAlignment(kNone, false);
    ASSERT_EQ(B().GetCurrentAligningMode(), ZData::ZAlignmentMode::Time_Interleaved);
    ASSERT_EQ(B().GetAlignedDataSize(), 5u);
    EXPECT_EQ(Column(0), (std::vector<double>{0.0, -1.0, 0.4, -1.0, 0.8}));
    EXPECT_EQ(Column(1), (std::vector<double>{0.0, 0.2, -1.0, 0.6, 0.8}));
}

// Same data and expected columns as the test before; only the adding differs. The independent
// input must be there after EndBatchAdd, before any alignment has run.
TEST_F(AlignmentTest, InputsAddedInABatchAreInterleavedLikeInputsAddedOneByOne)
{
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interleaved);
    B().SetAlignedLengthMode(2);
    SourceMeasurement* a = AddSource();
    AppendTimes(*a->AddRun(1), {0.0, 0.2, 0.4});
    SourceMeasurement* b = AddSource();
    AppendTimes(*b->AddRun(1), {0.0, 0.1, 0.3, 0.4});
    B().BeginBatchAdd();
    B().AddDataInput(a->GetDataToken());
    B().AddDataInput(b->GetDataToken());
    B().EndBatchAdd(false);
    ASSERT_NE(B().GetIndependentInput(), nullptr);
    B().CompleteAlignment(kNone, false);
    ASSERT_EQ(B().GetCurrentAligningMode(), ZData::ZAlignmentMode::Time_Interleaved);
    ASSERT_EQ(B().GetAlignedDataSize(), 5u);
    EXPECT_EQ(Column(0), (std::vector<double>{0.0, -1.0, 0.4, -1.0, 0.8}));
    EXPECT_EQ(Column(1), (std::vector<double>{0.0, 0.2, -1.0, 0.6, 0.8}));
}

// Works on the queue alone: no inputs are added and no pass runs.
TEST_F(AlignmentTest, ChangesOfTheSameKindMergeAndDeletionsGoFirst)
{
    ZDataBundle& b = B();
    b.AddAligningTask(5, 9, Action::MeasurementDataChanged, Change::Appended);
    b.AddAligningTask(10, 14, Action::MeasurementDataChanged, Change::Appended);
    ASSERT_EQ(b.GetAligningTasks().size(), 1);
    EXPECT_EQ(b.GetAligningTasks().first()->mStartRow, 5u);
    EXPECT_EQ(b.GetAligningTasks().first()->mEndRow, 14u);
    EXPECT_TRUE(b.IsAlignTimerActive());

    b.AddAligningTask(3, 4, Action::MeasurementDataChanged, Change::Modified);
    // A modification is absorbed by the waiting append, and the merged task takes the stronger
    // kind, Modified.
    ASSERT_EQ(b.GetAligningTasks().size(), 1);
    EXPECT_EQ(b.GetAligningTasks().last()->mDataChange, Change::Modified);
    // An append after a modification is work of its own.
    b.AddAligningTask(15, 20, Action::MeasurementDataChanged, Change::Appended);
    ASSERT_EQ(b.GetAligningTasks().size(), 2);

    b.AddAligningTask(8, 9, Action::MeasurementDataChanged, Change::Deleted);
    b.AddAligningTask(2, 4, Action::MeasurementDataChanged, Change::Deleted);
    // One modified, one appended and one deletion task. The deletions 8 to 9 and 2 to 4 became a
    // single range 2 to 9, which also covers rows 5 to 7 between them, and it moved ahead of the
    // older work.
    ASSERT_EQ(b.GetAligningTasks().size(), 3);
    const ZDataBundle::AligningTransaction* first = b.GetAligningTasks().first();
    EXPECT_TRUE(first->IsDeletion());
    EXPECT_EQ(first->mStartRow, 2u);
    EXPECT_EQ(first->mEndRow, 9u);
    // An open end stays open.
    b.AddAligningTask(0, kNone, Action::UserRequested, Change::Undefined);
    b.AddAligningTask(4, 7, Action::UserRequested, Change::Undefined);
    EXPECT_EQ(b.GetAligningTasks().last()->mStartRow, 0u);
    EXPECT_EQ(b.GetAligningTasks().last()->mEndRow, kNone);
}

// The coarser input gives 201 rows, too many for one pass at this clock, so the first task is
// still in progress when the deletion arrives.
TEST_F(AlignmentTest, ADeletionDuringAPassIsDoneFirstWithOneDeletionEvent)
{
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    Add(RegularSet(0.1, 0.0, 20.0));
    Add(RegularSet(0.05, 0.0, 20.0));
    DriveClock(0.1);
    RunPass();
    ASSERT_FALSE(B().GetAligningTasks().isEmpty());
    ASSERT_TRUE(B().GetAligningTasks().first()->mInProgress);
    const unsigned int reached = B().GetLastAlignedIndex();
    // The pass must have gone beyond row 20, so that the deletion of 10 to 20 hits finished rows,
    // and must stop before row 200, so that there is work left to resume.
    ASSERT_GT(reached, 20u);
    ASSERT_LT(reached, 200u);

    B().AddAligningTask(10, 20, Action::MeasurementDataChanged, Change::Deleted);
    // Cleared after the task is queued, so the first change recorded next is the deletion done by
    // the following pass.
    mBundle->events.clear();
    mBundle->dataChanges.clear();
    RunPass();
    ASSERT_GE(mBundle->dataChanges.size(), 1);
    EXPECT_EQ(mBundle->dataChanges.first().mValueAction, Change::Deleted);
    EXPECT_EQ(mBundle->dataChanges.first().mFirstIndex, 10u);
    EXPECT_EQ(mBundle->dataChanges.first().mLastIndex, 20u);
    // After the cut, row 9 is the last one still valid.
    EXPECT_EQ(mBundle->dataChanges.first().mAlignedIndex, 9u);
    int deletions = 0;
    for (const auto& change : mBundle->dataChanges)
        deletions += change.mValueAction == Change::Deleted ? 1 : 0;
    EXPECT_EQ(deletions, 1);
    // The resumed pass starts again at the first row cut away.
    ASSERT_GE(mBundle->dataChanges.size(), 2);
    EXPECT_EQ(mBundle->dataChanges[1].mFirstIndex, 10u);

    // An empty function takes the test clock away, so the rest is no longer cut into slices by it.
    B().SetAlignClock({});
    B().CompleteScheduledAlignement();
    EXPECT_EQ(B().GetAlignedDataSize(), 201u);
    EXPECT_NEAR(Column(1)[15], 1.5, 1e-9);
}

// From 10 ms the budget doubles up to 160, then grows by 10 a pass and stays at 200. A finished
// alignment sets it to 50, and a reset brings it back to 10.
TEST_F(AlignmentTest, SmallSlicesGrowTheBudgetUpToItsBoundAndACompletedPassResetsIt)
{
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    Add(RegularSet(0.1, 0.0, 400.0));
    Add(RegularSet(0.1, 0.0, 400.0));
    DriveClock(5.0);
    std::vector<double> budgets;
    for (int i = 0; i < 10; ++i) {
        RunPass();
        budgets.push_back(B().GetAlignTimeBudget());
    }
    EXPECT_EQ(budgets, (std::vector<double>{20, 40, 80, 160, 170, 180, 190, 200, 200, 200}));
    B().SetAlignClock({});
    while (!B().GetAligningTasks().isEmpty())
        RunPass();
    EXPECT_EQ(B().GetAlignTimeBudget(), 50.0);
    EXPECT_EQ(B().GetAlignedDataSize(), 4001u);
    B().ResetAlignment(Action::UserRequested, Change::Undefined, false);
    EXPECT_EQ(B().GetAlignTimeBudget(), 10.0);
}

TEST_F(AlignmentTest, ResettingWithOldRowsReportsTheirDeletionFirst)
{
    Add(RegularSet(0.1, 0.0, 0.9));
    B().CompleteAlignment(kNone, false);
    ASSERT_EQ(B().GetAlignedDataSize(), 10u);
    mBundle->events.clear();
    // The last argument, true here and false in the other resets of these tests, is what has the
    // ten old rows reported as deleted before the new ones.
    B().ResetAlignment(Action::UserRequested, Change::Undefined, true);
    B().CompleteScheduledAlignement();
    EXPECT_EQ(mBundle->events,
              QStringList({"BundleDataChanged 0 9 10 4 1 4 0", "BundleDataChanged 0 9 9 1 8 0 0"}));
}

// 25000 rows go in blocks of 10000, 10000 and 5000. The progress announces 4 steps, one more than
// the blocks, which makes six events with the start and the end.
TEST_F(AlignmentTest, CompletingTwentyFiveThousandRowsTakesThreeBlocksInFourSteps)
{
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    Add(RegularSet(0.1, 0.0, 2499.9));
    Add(RegularSet(0.1, 0.0, 2499.9));
    // Drains the work queued by adding the inputs, so that only the completion's own blocks are
    // recorded below.
    B().CompleteScheduledAlignement();
    B().ResetAlignment(Action::Undefined, Change::Undefined, false);
    mBundle->dataChanges.clear();
    B().CompleteAlignment(25000, true);
    EXPECT_EQ(B().GetAlignedDataSize(), 25000u);
    ASSERT_EQ(mBundle->progress.size(), 6);
    EXPECT_EQ(mBundle->progress[0].mKind, ZData::ZProgressEventArgs::Start);
    EXPECT_EQ(mBundle->progress[0].mValue, 4);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(mBundle->progress[i].mKind, ZData::ZProgressEventArgs::Step) << i;
    EXPECT_EQ(mBundle->progress[5].mKind, ZData::ZProgressEventArgs::End);
    QList<unsigned int> ends;
    for (const auto& change : mBundle->dataChanges)
        ends << change.mLastIndex;
    EXPECT_EQ(ends, QList<unsigned int>({9999u, 19999u, 24999u}));
}

TEST_F(AlignmentTest, TwoMillionRowsGoInBlocksOfTwentyThousandAndACancelKeepsTheRowsDone)
{
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    Add(RegularSet(0.1, 0.0, 199999.9));
    Add(RegularSet(0.1, 0.0, 199999.9));
    // Only the blocks of the completion are queued.
    B().ClearAligningTasks();
    B().ResetAlignment(Action::Undefined, Change::Undefined, false);
    // The cancel comes after two blocks have been reported. Those 40000 rows stay aligned; the
    // exception does not roll them back.
    mBundle->cancelAtProgress = 4;
    QStringList log;
    sLog = &log;
    const QtMessageHandler previous = qInstallMessageHandler(CaptureLog);
    // EXPECT rather than ASSERT: a failure must not leave the test here, or the handler would stay
    // installed and sLog would point to a list that no longer exists.
    EXPECT_THROW(B().CompleteAlignment(2000000, true), ProgressCancelException);
    qInstallMessageHandler(previous);
    sLog = nullptr;
    EXPECT_TRUE(log.contains("CompleteAlignment canceled")) << log.join("\n").toStdString();
    ASSERT_GE(mBundle->progress.size(), 1);
    EXPECT_EQ(mBundle->progress[0].mKind, ZData::ZProgressEventArgs::Start);
    // 2000000 rows in blocks of 20000 make 100 blocks, and one step more.
    EXPECT_EQ(mBundle->progress[0].mValue, 101);
    QList<unsigned int> ends;
    for (const auto& change : mBundle->dataChanges)
        ends << change.mLastIndex;
    EXPECT_EQ(ends, QList<unsigned int>({19999u, 39999u}));
    EXPECT_EQ(B().GetAlignedDataSize(), 40000u);
}

// With 15 rows asked for, the first input can give its 10 values and the second 15 of its 20: the
// largest is 15, the total 25.
TEST_F(AlignmentTest, CompleteAlignmentInfoCountsWhatEachInputCanGive)
{
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    Add(RegularSet(0.1, 0.0, 0.9));
    Add(RegularSet(0.1, 0.0, 1.9));
    B().CompleteScheduledAlignement();
    unsigned int largest = 0;
    unsigned int total = 0;
    EXPECT_TRUE(B().GetCompleteAlignmentInfo(15, largest, total));
    EXPECT_EQ(largest, 15u);
    EXPECT_EQ(total, 25u);
}

// Inputs longer than the blocks alignment reads at once: every row keeps its
// value across the block ends, at an input's own times and between them.
TEST_F(AlignmentTest, LongInputsInterpolateEveryRowAcrossTheReadBlocks)
{
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    Add(Regular(0.2, 9000));
    Add(Regular(0.1, 19000, 0.05));
    Add(Regular(0.1, 19000));
    B().CompleteAlignment(kNone, false);
    ASSERT_EQ(B().GetAligningInput(), B().GetInput(0));
    ASSERT_EQ(B().GetAlignedDataSize(), 9000u);
    for (unsigned int r = 0; r < 9000; ++r) {
        ZDataValue between;
        ZDataValue at;
        ASSERT_EQ(B().GetInput(1)->GetDataAtIndex(r, between), ZData::DataError::NoError) << r;
        ASSERT_EQ(B().GetInput(2)->GetDataAtIndex(r, at), ZData::DataError::NoError) << r;
        // Values are twice the time and row r lies at 0.2 r, hence 0.4 r. Row 0 lies before the
        // second input's first time, 0.05; the line through (0.05, 0.1) and (0.15, 0.3) still
        // gives 0.0 there, marked as interpolated.
        ASSERT_NEAR(between.GetValue(), 0.4 * r, 1e-6) << r;
        ASSERT_TRUE(between.GetAttributes() & 0x100u) << r;
        ASSERT_NEAR(at.GetValue(), 0.4 * r, 1e-6) << r;
        ASSERT_FALSE(at.GetAttributes() & 0x100u) << r;
    }
}

// Interleaved rows lie on the time axis: with a common length they go on
// while every input has a value at or after the row's time, past as many
// rows as any input has values, in a bundle with work queued or in a fresh one.
TEST_F(AlignmentTest, LongInputsInterleaveEveryRowAcrossTheReadBlocks)
{
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interleaved);
    Add(Regular(0.2, 9000));
    Add(Regular(0.1, 19000, 0.05));
    Add(Regular(0.1, 19000));
    // The first round completes with the tasks from adding the inputs still queued; the second
    // empties the queue and resets, and must give the same rows.
    for (int fresh = 0; fresh < 2; ++fresh) {
        SCOPED_TRACE(fresh);
        if (fresh) {
            B().ClearAligningTasks();
            B().ResetAlignment(Action::Undefined, Change::Undefined, false);
        }
        B().CompleteAlignment(kNone, false);
        ASSERT_EQ(B().GetCurrentAligningMode(), ZData::ZAlignmentMode::Time_Interleaved);
        // Row r lies at 0.05 r: the first input's last time, 1799.8, is row 35996.
        ASSERT_EQ(B().GetAlignedDataSize(), 35997u);
        EXPECT_TRUE(B().IsAlignmentComplete());
        for (unsigned int r = 0; r < 35997; ++r) {
            // Steps of 0.2 fall on every fourth row, steps of 0.1 from 0.05 on the odd rows and
            // steps of 0.1 from 0.0 on the even ones. Row 6, at 0.3, holds only the third input's
            // value, 0.6.
            const bool held[3] = {r % 4 == 0, r % 2 == 1, r % 2 == 0};
            for (unsigned int k = 0; k < 3; ++k) {
                ZDataValue v;
                ASSERT_EQ(B().GetInput(k)->GetDataAtIndex(r, v), ZData::DataError::NoError) << r << " " << k;
                if (held[k])
                    ASSERT_NEAR(v.GetValue(), 0.1 * r, 1e-6) << r << " " << k;
                else
                    ASSERT_TRUE(v.IsEmpty()) << r << " " << k;
            }
        }
    }
}

// The rows follow an input that is not the one with the fewest values: with a
// common length they end where the shortest input ends in time, not after as
// many rows as it has values.
TEST_F(AlignmentTest, CompletedInterpolatedRowsEndWhereTheShortestInputEndsInTime)
{
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    Add(Regular(0.1, 3000));
    Add(Regular(0.5, 400));
    B().CompleteAlignment(kNone, false);
    // Makes sure the case is the intended one: the rows follow the input with 3000 values,
    // although the other has only 400.
    ASSERT_EQ(B().GetAligningInput(), B().GetInput(0));
    // The second input's last time, 199.5, is row 1995.
    ASSERT_EQ(B().GetAlignedDataSize(), 1996u);
    ZDataValue v;
    // The last row falls on the second input's own last time, so it reads 2 × 199.5.
    ASSERT_EQ(B().GetInput(1)->GetDataAtIndex(1995, v), ZData::DataError::NoError);
    EXPECT_NEAR(v.GetValue(), 399.0, 1e-6);
}

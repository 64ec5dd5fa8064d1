/*
 * Exercises the task queue of a bundle and the selection calls that feed it. AddBundleTask queues
 * work, a timer tick performs one task, and the recording bundle notes the resulting events, which
 * the tests compare in order. The fixture puts a TickedBundle in place of the usual bundle so that
 * ticks come by hand. Two tests use AskWhileChanging to question the bundle from several threads
 * while selections or inputs come and go. The others check index ranges, frame mode and positions
 * that name no input.
 */
#include "Bundles/BundleFixture.h"

#include "Bundles/ZBundleTask.h"
#include "Selections/ZSelectionEventArgs.h"
#include "Selections/ZSelectionManager.h"
#include "Selections/ZSelectionSet.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

// All ones stands for "no index", the answer where a selection has no index range.
constexpr unsigned int kNone = 0xFFFFFFFFu;

// The recording bundle whose task timer the test ticks by hand.
class TickedBundle : public FakeDataBundle
{
public:
    // Calls the timer's handler directly, so a task runs at once and on this thread, without an
    // event loop.
    void Tick() { mTaskTimer.OnTimerEvent(); }
    void TickAll()
    {
        // Stops when the queue is empty. The limit of 100 ticks keeps a task that never leaves the
        // queue from hanging the test.
        for (int guard = 0; guard < 100 && GetNumberOfQueuedTasks() > 0; ++guard)
            Tick();
    }
};

class BundleTasksTest : public BundleTest
{
protected:
    // Three threads ask, as the statistics workers of several inputs do, while
    // this thread changes: for half a second, and at least 20 changes and
    // questions however loaded the machine is (ten seconds at most).
    void AskWhileChanging(const std::function<void()>& ask, const std::function<void()>& change)
    {
        // The least number of changes, and of questions from all threads together, that makes a
        // run count.
        constexpr int kRounds = 20;
        std::atomic<bool> stop{false};
        std::atomic<int> asked{0};
        std::vector<std::thread> askers;
        for (int i = 0; i < 3; ++i)
            askers.emplace_back([&] {
                // The question runs on three threads at once and without a pause, so it must not
                // touch unguarded state of the test. The change runs on the calling thread alone.
                while (!stop) {
                    ask();
                    ++asked;
                }
            });
        const auto started = std::chrono::steady_clock::now();
        int rounds = 0;
        for (;;) {
            const auto elapsed = std::chrono::steady_clock::now() - started;
            // Ten seconds end the loop whatever was reached. Before that it needs half a second
            // and 20 of each: 20 changes with only 12 questions go on.
            if (elapsed > std::chrono::seconds(10)
                || (elapsed > std::chrono::milliseconds(500) && rounds >= kRounds && asked >= kRounds))
                break;
            change();
            ++rounds;
        }
        // The askers use this function's locals by reference, so they must be stopped and joined
        // before it returns.
        stop = true;
        for (std::thread& asker : askers)
            asker.join();
        // Fails when the ten seconds ran out before enough had happened.
        EXPECT_GE(rounds, kRounds);
        EXPECT_GE(asked, kRounds);
    }

    void SetUp() override
    {
        BundleTest::SetUp();
        auto ticked = std::make_unique<TickedBundle>();
        // The typed pointer is taken before the move. It is valid only as long as mBundle holds
        // this bundle.
        mTicked = ticked.get();
        mBundle = std::move(ticked);
    }
    ZUpdateAlignedDataAttributeTaskArgs* Args(unsigned int begin, unsigned int end, BundleSelectionEvent::Enum event)
    {
        // Each call makes a new selection id, so two calls with the same numbers agree in token,
        // range and event but not in the selection they carry.
        ZSelection selection(QUuid::createUuid(), mToken);
        selection.SetIndexRange(begin, end);
        return new ZUpdateAlignedDataAttributeTaskArgs(mToken, begin, end, event,
                                                       ZData::ZSelectionEventArgs(selection, selection));
    }
    // The range is stored as given, so a test can pass a backward one such as 20 to 10.
    static ZSelection IndexRange(unsigned int begin, unsigned int end)
    {
        ZSelection selection(QUuid::createUuid(), ZDataToken());
        selection.SetIndexRange(begin, end);
        return selection;
    }

    TickedBundle* mTicked = nullptr;
    ZDataToken mToken{ExperimentUID(QUuid::createUuid()), ExperimentUID(QUuid::createUuid()),
                      ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None};
};

TEST_F(BundleTasksTest, CombinedOrderedIndexesSpanBothSelections)
{
    unsigned int begin = 0;
    unsigned int end = 0;
    // The first range runs backward. Put in order it is 10 to 20, and together with 5 to 12 it
    // spans 5 to 20.
    ZDataBundle::GetCombinedOrderedIndexes(begin, end, IndexRange(20, 10), IndexRange(5, 12));
    EXPECT_EQ(begin, 5u);
    EXPECT_EQ(end, 20u);
    // An empty previous selection adds nothing, so the first range comes back alone.
    ZDataBundle::GetCombinedOrderedIndexes(begin, end, IndexRange(10, 20), ZSelection());
    EXPECT_EQ(begin, 10u);
    EXPECT_EQ(end, 20u);
    ZSelection values(QUuid::createUuid(), ZDataToken());
    values.SetDataRange(ZDataValue(1.0), ZDataValue(2.0));
    // A value range in first place gives no indexes at all, although the second selection has 1 to
    // 2.
    ZDataBundle::GetCombinedOrderedIndexes(begin, end, values, IndexRange(1, 2));
    EXPECT_EQ(begin, kNone);
    EXPECT_EQ(end, kNone);
    // A previous value range has no indexes: the end becomes all ones.
    ZDataBundle::GetCombinedOrderedIndexes(begin, end, IndexRange(10, 20), values);
    // The smaller of 10 and all ones is still 10, while the larger of 20 and all ones is all ones.
    EXPECT_EQ(begin, 10u);
    EXPECT_EQ(end, kNone);
}

TEST_F(BundleTasksTest, EqualRemovalsAreQueuedOnceAndTasksRunOnePerTick)
{
    ZDataBundle& b = B();
    b.AddBundleTask(BundleTask::SelectionRemoved, Args(1, 5, BundleSelectionEvent::Deactivated));
    b.AddBundleTask(BundleTask::SelectionRemoved, Args(1, 5, BundleSelectionEvent::Deactivated));
    EXPECT_EQ(b.GetNumberOfQueuedTasks(), 1);
    // A different begin or a different event makes a removal a new task. With the merged pair that
    // is three removals, and the two changes below make five tasks.
    b.AddBundleTask(BundleTask::SelectionRemoved, Args(2, 5, BundleSelectionEvent::Deactivated));
    b.AddBundleTask(BundleTask::SelectionRemoved, Args(1, 5, BundleSelectionEvent::Deleted));
    // Changes are never merged.
    b.AddBundleTask(BundleTask::SelectionChanged, Args(1, 5, BundleSelectionEvent::Activated));
    b.AddBundleTask(BundleTask::SelectionChanged, Args(1, 5, BundleSelectionEvent::Activated));
    EXPECT_EQ(b.GetNumberOfQueuedTasks(), 5);
    EXPECT_TRUE(b.IsTaskTimerActive());

    // One tick performs only the oldest task; the rest follow in the order they were queued.
    mTicked->Tick();
    EXPECT_EQ(mBundle->events, QStringList({"SelectionDeactivated"}));
    mTicked->TickAll();
    EXPECT_EQ(mBundle->events, QStringList({"SelectionDeactivated", "SelectionDeactivated", "SelectionDeleted",
                                            "SelectionActivated", "SelectionActivated"}));
    // The timer runs only while tasks wait, so it is off once the queue is empty.
    EXPECT_FALSE(b.IsTaskTimerActive());
}

TEST_F(BundleTasksTest, TasksOutsideTheirEventsDoNothing)
{
    // Deleted is no event for a changed selection, and Added none for a removed one, so both tasks
    // leave the queue without a report.
    B().AddBundleTask(BundleTask::SelectionChanged, Args(1, 2, BundleSelectionEvent::Deleted));
    B().AddBundleTask(BundleTask::SelectionRemoved, Args(1, 2, BundleSelectionEvent::Added));
    // Null arguments, and below a null task, must be tolerated as well.
    B().AddBundleTask(BundleTask::DeleteInterpolationController, nullptr);
    B().PerformOneTask(nullptr);
    mTicked->TickAll();
    EXPECT_TRUE(mBundle->events.isEmpty());
}

TEST_F(BundleTasksTest, ABundleDestroyedWithQueuedTasksDeletesThem)
{
    B().AddBundleTask(BundleTask::SelectionChanged, Args(1, 2, BundleSelectionEvent::Added));
    B().AddBundleTask(BundleTask::SelectionRemoved, Args(1, 2, BundleSelectionEvent::Deleted));
    // Both tasks are still waiting here. The reset also leaves mTicked dangling, so nothing may
    // tick after it.
    mBundle.reset();
}

// The selection model's events reach the owner from the task timer, and a
// deleted selection of the scope also at once.
TEST_F(BundleTasksTest, SelectionsAreRelayedThroughTheQueue)
{
    // The same source goes in twice, so both inputs carry one token and a selection made on either
    // shows on both.
    SourceMeasurement* source = Regular(1.0, 20);
    ASSERT_EQ(Add(source), 0u);
    ASSERT_EQ(Add(source), 1u);
    ASSERT_EQ(B().GetDataTokenForInput(0), B().GetDataTokenForInput(1));
    B().SetSelectionScopeID(QUuid::createUuid());
    mBundle->events.clear();

    ZSelection selection = B().AddSelection(0, 3u, 8u);
    ASSERT_FALSE(selection.IsEmpty());
    EXPECT_EQ(selection.GetBundle(), &B());
    // Adding only queues the reports, yet the selection itself already counts in the two checks
    // below.
    EXPECT_TRUE(mBundle->events.isEmpty());
    EXPECT_EQ(B().GetNumberOfSelections(0), 1u);
    EXPECT_TRUE(B().AnyInputHasSelections());
    mTicked->TickAll();
    // One added task per input on that data; the set and the scope each report the update.
    EXPECT_EQ(mBundle->events,
              QStringList({"SelectionAdded", "SelectionAdded", "SelectionUpdated", "SelectionUpdated"}));

    mBundle->events.clear();
    // Position 7 names no input: the selection is found by its id.
    B().DeleteSelection(7, selection.GetID());
    // At once for each input that showed it, then once more from the queue.
    EXPECT_EQ(mBundle->Count("SelectionDeleted"), 2);
    EXPECT_EQ(B().GetNumberOfSelections(0), 0u);
    mTicked->TickAll();
    EXPECT_EQ(mBundle->Count("SelectionDeleted"), 3);
}

// The statistics worker asks whether its input uses selections while the page
// makes and clears selections, which adds and removes the selection adapter
// and deletes the selection set.
TEST_F(BundleTasksTest, AWorkerAsksAboutSelectionsWhileTheyComeAndGo)
{
    SourceMeasurement* source = Regular(1.0, 20);
    ASSERT_EQ(Add(source), 0u);
    B().SetSelectionScopeID(QUuid::createUuid());
    int rounds = 0;
    // The answer is ignored, as either one can be right while selections come and go. The check is
    // that the threads get through, and that the final answer is no.
    AskWhileChanging([this] { B().IsInputUsingSelections(0); },
                     [&] {
                         const ZSelection selection = B().AddSelection(0, 3u, 8u);
                         EXPECT_FALSE(selection.IsEmpty());
                         B().DeleteSelection(0, selection.GetID());
                         // Tasks run only every 16th round, so the queue also fills up while the
                         // workers ask.
                         if (++rounds % 16 == 0)
                             mTicked->TickAll();
                     });
    mTicked->TickAll();
    EXPECT_FALSE(B().IsInputUsingSelections(0));
}

// A worker on another thread asks about a column by its position while the
// page adds and removes that column.
TEST_F(BundleTasksTest, AWorkerAsksAboutAnotherInputWhileItComesAndGoes)
{
    SourceMeasurement* source = Regular(1.0, 20);
    ASSERT_EQ(Add(source), 0u);
    B().SetSelectionScopeID(QUuid::createUuid());
    AskWhileChanging(
            [this] {
                // Position 1 exists only part of the time, so each question must cope with an
                // input that is missing or just going.
                B().IsInputUsingSelections(1);
                B().GetDataTokenForInput(1);
                B().GetDataSourceAccess(1);
            },
            [&] {
                // Input 0 stays throughout, so the column gets position 1 again each time.
                EXPECT_EQ(Add(source), 1u);
                B().RemoveDataInput(1);
            });
    EXPECT_EQ(B().GetNumberOfInputs(), 1u);
}

TEST_F(BundleTasksTest, AnIndexRangeOnATimeAlignedBundleIsConvertedOnce)
{
    SourceMeasurement* a = Regular(1.0, 20);
    // The inputs differ in step and length, so a row of the aligned bundle and an index into one
    // input are different numbers.
    SourceMeasurement* b = Regular(0.5, 40, 0.25);
    ASSERT_EQ(Add(a), 0u);
    ASSERT_EQ(Add(b), 1u);
    B().SetAlignmentMode(ZData::ZAlignmentMode::Time_Interleaved);
    // The conversion depends on the aligned rows, so the scheduled alignment is finished before it
    // is asked for.
    B().CompleteScheduledAlignement();
    B().SetSelectionScopeID(QUuid::createUuid());
    ZDataInput* input = B().GetInput(0);
    // The expected indexes come from the input's own lookup of rows 10 and 20, with a different
    // flag for each end.
    const unsigned int first = input->GetReferenceIndex(10, true);
    const unsigned int last = input->GetReferenceIndex(20, false);
    ASSERT_LT(last, 20u);

    ZSelection selection = B().AddSelection(0, 10u, 20u);
    ZSelectionManager* manager = ZSelectionManager::Instance();
    ZSelection active = manager->GetSelection(selection.GetID());
    active.SetActive(true);
    active.SetIndexRange(10, 20);
    B().UpdateSelection(0, active, false);
    ZSelection stored = manager->GetSelection(selection.GetID());
    unsigned int begin = 0;
    unsigned int end = 0;
    stored.GetIndexRange(begin, end);
    EXPECT_EQ(begin, first);
    EXPECT_EQ(end, last);
    // The mark tells converted indexes from rows. Without it the second update would take the
    // indexes for rows and convert them again.
    EXPECT_TRUE(stored.IsIndexMapped());
    // A second update keeps the converted range.
    B().UpdateSelection(0, stored, false);
    manager->GetSelection(selection.GetID()).GetIndexRange(begin, end);
    EXPECT_EQ(begin, first);
    EXPECT_EQ(end, last);

    // The time input's range stays in rows.
    ZData::IDataSource* master = mRepository->GetMasterTimeMeasurement()->GetDataSourceInterface();
    ASSERT_EQ(B().AddDataInput(master->GetDataToken()), 2u);
    ZSelection rows = B().AddSelection(2, 10u, 20u);
    ZSelection onTime = manager->GetSelection(rows.GetID());
    onTime.SetActive(true);
    onTime.SetIndexRange(10, 20);
    B().UpdateSelection(2, onTime, false);
    manager->GetSelection(rows.GetID()).GetIndexRange(begin, end);
    EXPECT_EQ(begin, 10u);
    EXPECT_EQ(end, 20u);
}

TEST_F(BundleTasksTest, SetFrameModeStoresANewModeAndIgnoresTheSameOne)
{
    // An empty token gives an input without data, so a new mode has nothing to realign.
    ASSERT_EQ(B().AddDataInput(ZDataToken()), 0u);
    mBundle->events.clear();
    B().SetFrameMode(ZData::FrameMode::Off);
    B().SetFrameMode(ZData::FrameMode::Enum(1));
    EXPECT_EQ(B().GetFrameMode(), ZData::FrameMode::Enum(1));
    // No connected input: nothing to realign.
    EXPECT_EQ(mBundle->Count("BundleDataChanged"), 0);
}

TEST_F(BundleTasksTest, BadPositionsGetNeutralSelectionAnswers)
{
    // The bundle has no inputs, so position 3 is out of range in the calls below. Each must answer
    // with an empty or false result.
    B().SetSelectionScopeID(QUuid::createUuid());
    EXPECT_TRUE(B().AddSelection(3, 1u, 2u).IsEmpty());
    EXPECT_EQ(B().CreateSelection(3), ZData::NullSelectionID);
    EXPECT_EQ(B().GetNumberOfSelections(3), 0u);
    EXPECT_TRUE(B().GetSelectionList(3).isEmpty());
    EXPECT_FALSE(B().IsInputUsingSelections(3));
    EXPECT_FALSE(B().IsDataManuallySelected(0, 3));
    EXPECT_FALSE(B().AnyInputHasSelections());
}

} // namespace

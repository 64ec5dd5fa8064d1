/*
 * Tests the calculation thread and its work orders, from the merging of queued ranges to the
 * shutdown of a busy worker. An order names an action and an inclusive index range; the thread
 * evaluates the expression over a bundle, writes the points into the data set and then tells its
 * owner. In immediate mode this happens inside the call, which makes it the reference for the
 * worker mode, where results return through the message queue of the thread that created the
 * calculation thread. The worker tests therefore set up the queue before the thread and destroy
 * the thread first, and they use semaphores to hold the worker at a chosen index.
 */
#include "NumberBits.h"
#include "Calculations/ICalculationThreadOwner.h"
#include "Calculations/ZCalculationThread.h"
#include "Calculations/ZCalculationWorkOrder.h"

#include "../Storage/StagingFolder.h"
#include "DataSets/DataSetFixture.h"

#include "DataSets/ZDataSet.h"
#include "Evaluation/ZCalcEvaluationData.h"
#include "FakeBundle.h"
#include "FakeCalculationExpression.h"
#include "LogCapture.h"
#include "Repository/ZDataRepository.h"
#include "Storage/ZDataCache.h"
#include "TestEnvironment.h"
#include "ThreadQueue.h"
#include "Threads/ZThreadMessengerManager.h"

#include "Threads/ZSemaphore.h"
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Action = ZData::DataValueChangeAction;

// Every completion the thread tells, with the thread it came on.
class RecordingOwner : public ICalculationThreadOwner
{
public:
    // What the owner saw at the moment of the call. The size is taken inside the callback, so it
    // shows whether the points were already written when completion was reported.
    struct Call
    {
        ZData::IDataBundlenD* bundle;
        ZDataSet* set;
        unsigned int start;
        unsigned int end;
        unsigned int sizeThen;
        QThread* thread;
    };
    // The return value tells the thread whether the owner is done: after true it reports nothing
    // further to this owner, though it goes on computing.
    bool OnWorkOrderCompleted(ZData::IDataBundlenD* bundle, ZDataSet* set, ZData::ZDataIndex start,
                              ZData::ZDataIndex end) override
    {
        calls.push_back({bundle, set, start, end, set ? set->GetDataSize() : 0u, QThread::currentThread()});
        return forgetAfterFirst;
    }
    std::vector<Call> calls;
    bool forgetAfterFirst = false;
};

// y = 2 * input 0, x = the index; a hook may change the answer of an index.
class DoublingExpression : public OstranaTest::FakeCalculationExpression
{
public:
    DoublingExpression() : FakeCalculationExpression(true) {}
    // The count and the hook come before the range check, so an index past the bundle is counted
    // too, and a hook may block the thread that evaluates. The point is filled before the answer
    // is asked for; an answer of 2 at index 6 thus still delivers the value 12. Without an answer
    // function the result is 0, a normal point.
    int OnEvaluate(const ExperimentUID&, unsigned index, ZData::IDataBundlenD* bundle, QVector<ZDataValue>*, bool,
                   ZDataPoint2D& point) override
    {
        ++evaluations;
        if (onIndex)
            onIndex(index);
        if (!bundle || index >= bundle->GetAlignedDataSize())
            return 5;
        ZDataValue v;
        bundle->GetDataFromInput(0, index, v);
        point.x = ZDataValue(double(index));
        point.y = ZDataValue(2.0 * v.GetNumber());
        if (answer)
            return answer(index);
        return 0;
    }
    std::function<void(unsigned)> onIndex;
    std::function<int(unsigned)> answer;
    // Atomic because a worker increments it while the test thread reads it.
    std::atomic<int> evaluations{0};
};

// A bundle whose inputs report data sets the test controls.
class InputBundle : public FakeBundle
{
public:
    // With no infos the bundle reports no inputs at all, so nothing counts as still being
    // collected and a worker may end by itself.
    unsigned int GetNumberOfInputs() const override { return unsigned(infos.size()); }
    ZData::IDataInfo* GetInputDataInfo(ZData::ZInputIndex input) const override
    {
        return input < infos.size() ? infos[input] : nullptr;
    }
    std::vector<ZData::IDataInfo*> infos;
};

std::unique_ptr<ZDataSet> NewSet()
{
    auto storage = [] {
        return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 16, 1e-9, false, true);
    };
    return std::make_unique<ZDataSet>(QUuid::createUuid(), 1u, ZData::DataParameter::DataGroup::Run, true,
                                      ZData::IndependentVariableType::Index, storage(), storage(), nullptr);
}

std::vector<double> Values(ZDataSet& set)
{
    std::vector<double> out;
    for (unsigned int i = 0; i < set.GetDataSize(); ++i) {
        ZDataValue v;
        set.GetDataAtIndex(i, v);
        out.push_back(v.GetNumber());
    }
    return out;
}

ZCalculationWorkOrder Order(Action::Enum action, unsigned int start, unsigned int end)
{
    return ZCalculationWorkOrder(action, start, end, false, false);
}

TEST(ZCalculationThreadSetUpTest, AThreadAskedForWithoutAMessageQueueSaysSo)
{
    // A queue left on this thread by an earlier test would suppress the message, so its absence is
    // checked first.
    ASSERT_EQ(_ThreadWithMessageQueueQT::GetCurrentThread(), nullptr);
    const QString line = "ZCalculationThread: calculation \"y\" is asked for on a thread without a message "
                         "queue; its results would arrive on the calculation thread";
    {
        LogCapture log;
        ZCalculationThread worker(QStringLiteral("y"), false, nullptr);
        EXPECT_EQ(log.Count(line), 1);
    }
    {
        // An immediate thread computes where it is asked.
        LogCapture log;
        ZCalculationThread immediate(QStringLiteral("y"), true, nullptr);
        EXPECT_TRUE(log.Lines().isEmpty());
    }
    ZThreadMessengerManager::GetInstance();
    auto queue = std::make_unique<_ThreadWithMessageQueueQT>();
    // Once the test thread has a queue, the same construction logs nothing. The queue is released
    // at the end so that later tests again start without one.
    queue->AdoptThread(QThread::currentThread());
    {
        LogCapture log;
        ZCalculationThread worker(QStringLiteral("y"), false, nullptr);
        EXPECT_EQ(log.Count(line), 0);
    }
    queue.reset();
}

// The queued order covers 10 to 20, both ends included. A range from 21 touches it and gives 10 to
// 30, while one from 22 would leave 21 as a gap and is refused. A range inside the queued one,
// such as 12 to 18, is refused as well, and a refusal leaves the queued range unchanged.
TEST(ZCalculationWorkOrderTest, MergesAdjacentAndOverlappingRangesOfOneKind)
{
    struct Case
    {
        Action::Enum action;
        unsigned int start;
        unsigned int end;
        bool merged;
        unsigned int newStart;
        unsigned int newEnd;
    } cases[] = {
        {Action::Appended, 21, 30, true, 10, 30},  {Action::Appended, 5, 9, true, 5, 20},
        {Action::Appended, 5, 15, true, 5, 20},    {Action::Appended, 5, 25, true, 5, 25},
        {Action::Appended, 12, 18, false, 10, 20}, {Action::Appended, 15, 25, true, 10, 25},
        {Action::Appended, 22, 30, false, 10, 20}, {Action::Appended, 2, 8, false, 10, 20},
        {Action::Modified, 21, 30, false, 10, 20}, {Action::Deleted, 10, 20, false, 10, 20},
    };
    for (const Case& c : cases) {
        // The queued order is built anew for each case, as a merge changes it. In the Deleted case
        // the queued order is a deletion too, which shows that equal kinds do not suffice:
        // deletions shift the following indices and cannot be joined.
        ZCalculationWorkOrder queued = Order(Action::Appended, 10, 20);
        if (c.action == Action::Deleted)
            queued = Order(Action::Deleted, 10, 20);
        EXPECT_EQ(queued.MergeWorkOrderIfPossible(Order(c.action, c.start, c.end)), c.merged) << c.start;
        EXPECT_EQ(queued.mStartIndex, c.newStart) << c.start;
        EXPECT_EQ(queued.mEndIndex, c.newEnd) << c.start;
    }
}

TEST(ZCalculationWorkOrderTest, RefusesAMergeSpanningMoreThanTheLimitAndCarriesTheSwitchFlag)
{
    // The ranges are adjacent and would merge by position, but the result would run from 0 to
    // 500001, which is 500002 points and over the limit.
    ZCalculationWorkOrder queued = Order(Action::Appended, 0, 499999);
    EXPECT_FALSE(queued.MergeWorkOrderIfPossible(Order(Action::Appended, 500000, 500001)));
    EXPECT_EQ(queued.mEndIndex, 499999u);

    ZCalculationWorkOrder small = Order(Action::Modified, 0, 3);
    // The incoming order has both flags set. Only the switch flag passes to the merged order,
    // while the timer flag keeps the value of the queued one.
    EXPECT_TRUE(small.MergeWorkOrderIfPossible(ZCalculationWorkOrder(Action::Modified, 4, 6, true, true)));
    EXPECT_TRUE(small.mSwitchingFromPreStartMode);
    EXPECT_FALSE(small.mTimerMode);
}

// Immediate threads: everything happens on the caller's thread.
class ImmediateThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        set = NewSet();
        // One input column with the values 0 to 9, so the point at index i is expected to be 2 *
        // i.
        bundle.columns = {{}};
        for (int i = 0; i < 10; ++i)
            bundle.columns[0].push_back(ZDataValue(double(i)));
        thread = std::make_unique<ZCalculationThread>("calc", true, &owner);
        QVector<ZDataValue> values;
        ASSERT_TRUE(thread->StartWorkerThread(&expression, &bundle, values, set.get(), nullptr));
    }
    StagingFolder staging;
    RecordingOwner owner;
    DoublingExpression expression;
    InputBundle bundle;
    std::unique_ptr<ZDataSet> set;
    // Declared last and therefore destroyed first, while the set, bundle, expression and owner it
    // was given still exist.
    std::unique_ptr<ZCalculationThread> thread;
};

TEST_F(ImmediateThreadTest, WritesEachOrderAndTellsTheOwnerBeforeReturning)
{
    thread->OnNewWorkOrder(Action::Appended, 0, 4, false, false);
    EXPECT_EQ(Values(*set), (std::vector<double>{0, 2, 4, 6, 8}));
    ASSERT_EQ(owner.calls.size(), 1u);
    // Five points were already in the set when the owner was told, so the write comes before the
    // report.
    EXPECT_EQ(owner.calls[0].sizeThen, 5u);
    EXPECT_EQ(owner.calls[0].bundle, &bundle);
    EXPECT_EQ(owner.calls[0].start, 0u);
    EXPECT_EQ(owner.calls[0].end, 4u);

    bundle.columns[0][1] = ZDataValue(10.0);
    thread->OnNewWorkOrder(Action::Modified, 1, 1, false, false);
    EXPECT_EQ(Values(*set), (std::vector<double>{0, 20, 4, 6, 8}));
    // Deleting 1 to 2 removes 20 and 4 and moves 6 and 8 down to indices 1 and 2.
    thread->OnNewWorkOrder(Action::Deleted, 1, 2, false, false);
    EXPECT_EQ(Values(*set), (std::vector<double>{0, 6, 8}));
    // Unknown kinds write nothing but are still reported.
    thread->OnNewWorkOrder(Action::FrameComplete, 0, 0, false, false);
    EXPECT_EQ(owner.calls.size(), 4u);
}

// Both kinds write indices 2 and 3 of a ten-point set. Inserted leaves the size at 10, whereas
// Appended makes index 3 the last one and drops the six points behind it.
TEST_F(ImmediateThreadTest, AppendedCutsTheDataPastTheRangeInsertedKeepsIt)
{
    thread->OnNewWorkOrder(Action::Appended, 0, 9, false, false);
    thread->OnNewWorkOrder(Action::Inserted, 2, 3, false, false);
    EXPECT_EQ(set->GetDataSize(), 10u);
    thread->OnNewWorkOrder(Action::Appended, 2, 3, false, false);
    EXPECT_EQ(Values(*set), (std::vector<double>{0, 2, 4, 6}));
}

TEST_F(ImmediateThreadTest, AnOrderAfterALongerOneWritesOnlyItsOwnPoints)
{
    // Each order computes in the vectors an earlier, longer one left behind.
    thread->OnNewWorkOrder(Action::Appended, 0, 9, false, false);
    // The changed input shows that index 3 was really computed again: 30 becomes 60. The points
    // from index 4 on must keep their old values, and the short append afterwards must leave
    // exactly three points.
    bundle.columns[0][3] = ZDataValue(30.0);
    thread->OnNewWorkOrder(Action::Modified, 2, 3, false, false);
    EXPECT_EQ(Values(*set), (std::vector<double>{0, 2, 4, 60, 8, 10, 12, 14, 16, 18}));
    thread->OnNewWorkOrder(Action::Appended, 0, 2, false, false);
    EXPECT_EQ(Values(*set), (std::vector<double>{0, 2, 4}));
}

TEST_F(ImmediateThreadTest, ModifiedCutsOnlyWhenSwitchingFromPreStartWithKeptLastValue)
{
    thread->OnNewWorkOrder(Action::Appended, 0, 9, false, false);
    thread->OnNewWorkOrder(Action::Modified, 0, 2, false, false);
    EXPECT_EQ(set->GetDataSize(), 10u);
    // The flag for switching from pre-start makes a Modified order define the end of the set: 0 to
    // 2 leaves three points, where the same order without the flag kept ten.
    thread->OnNewWorkOrder(Action::Modified, 0, 2, true, false);
    EXPECT_EQ(set->GetDataSize(), 3u);
}

TEST_F(ImmediateThreadTest, ASingleValueLeavesExactlyTheLastPointReturned)
{
    thread->OnNewWorkOrder(Action::Appended, 0, 9, false, false);
    // An answer of 2 stands for a value of the whole set. The ten existing points are replaced by
    // one, and of the seven evaluated points the last one wins: 2 * 6 = 12.
    expression.answer = [](unsigned) { return 2; };
    thread->OnNewWorkOrder(Action::Modified, 0, 6, false, false);
    EXPECT_EQ(Values(*set), (std::vector<double>{12}));
}

TEST_F(ImmediateThreadTest, AFailedIndexEndsTheOrderButKeepsWhatWasComputed)
{
    // Index 1 answers 1 and is left out, index 3 answers 4 and ends the order. Indices 0 and 2
    // remain with 0 and 4, and the evaluation count of 4 shows that nothing after index 3 was
    // tried.
    expression.answer = [](unsigned i) { return i == 3 ? 4 : (i == 1 ? 1 : 0); };
    thread->OnNewWorkOrder(Action::Appended, 0, 6, false, false);
    EXPECT_EQ(Values(*set), (std::vector<double>{0, 4}));
    EXPECT_EQ(expression.evaluations, 4);
}

TEST_F(ImmediateThreadTest, AnEmptyRangeIsStillReportedAndAnOwnerThatIsDoneIsForgotten)
{
    // The end lies before the start, so there is nothing to write, yet the owner must hear that
    // its order is finished.
    thread->OnNewWorkOrder(Action::Appended, 5, 4, false, false);
    EXPECT_EQ(set->GetDataSize(), 0u);
    ASSERT_EQ(owner.calls.size(), 1u);
    owner.forgetAfterFirst = true;
    // This report returns true and is the last one. The next order is still written, hence four
    // points but only two calls.
    thread->OnNewWorkOrder(Action::Appended, 0, 1, false, false);
    thread->OnNewWorkOrder(Action::Appended, 2, 3, false, false);
    EXPECT_EQ(owner.calls.size(), 2u);
    EXPECT_EQ(set->GetDataSize(), 4u);
}

// Real workers: the test thread stands for the data-engine thread and has
// the message queue the results come back through.
class WorkerThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZThreadMessengerManager::GetInstance();
        // The queue has to exist before the calculation thread is created, since a worker started
        // without one has nowhere on this thread to deliver its results.
        mQueue = OstranaTest::QueueOnThisThread();
        set = NewSet();
        bundle.columns = {{}};
        for (int i = 0; i < 2000; ++i)
            bundle.columns[0].push_back(ZDataValue(double(i)));
        thread = std::make_unique<ZCalculationThread>("calc", false, &owner);
    }
    // The thread goes first, which waits for a running worker, and the queue only afterwards.
    void TearDown() override
    {
        thread.reset();
        mQueue.reset();
    }
    // Binds the worker to the fixture's set unless another target is given, and returns false if a
    // worker is still active.
    bool Start(ZDataSet* target = nullptr)
    {
        QVector<ZDataValue> values;
        return thread->StartWorkerThread(&expression, &bundle, values, target ? target : set.get(), nullptr);
    }
    bool WaitForSize(unsigned int n)
    {
        return OstranaTest::WaitUntil([&] { return set->GetDataSize() >= n; });
    }
    // The condition is never true, so this waits the full time and gives late results the chance
    // to arrive before a test claims that there are none.
    void Settle(int ms = 100) { OstranaTest::WaitUntil([] { return false; }, ms); }

    StagingFolder staging;
    RecordingOwner owner;
    DoublingExpression expression;
    InputBundle bundle;
    std::unique_ptr<ZDataSet> set;
    std::unique_ptr<ZCalculationThread> thread;

private:
    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
};

TEST_F(WorkerThreadTest, ResultsAreWrittenOnTheOwnersThreadAndEqualTheImmediateOnes)
{
    ASSERT_TRUE(Start());
    // Twenty orders of 100 points are posted without waiting in between. Waiting orders may be
    // merged, so the number of completions is not checked, only that each came on the test thread
    // and that the values match one immediate order over 0 to 1999.
    for (unsigned int first = 0; first < 2000; first += 100)
        thread->OnNewWorkOrder(Action::Appended, first, first + 99, false, false);
    ASSERT_TRUE(WaitForSize(2000));

    auto reference = NewSet();
    RecordingOwner immediateOwner;
    ZCalculationThread immediate("calc", true, &immediateOwner);
    QVector<ZDataValue> values;
    immediate.StartWorkerThread(&expression, &bundle, values, reference.get(), nullptr);
    immediate.OnNewWorkOrder(Action::Appended, 0, 1999, false, false);
    EXPECT_EQ(Values(*set), Values(*reference));
    ASSERT_FALSE(owner.calls.empty());
    for (const auto& call : owner.calls)
        EXPECT_EQ(call.thread, QThread::currentThread());
}

// Every point's state words and number bits, x then y.
std::vector<quint64> Words(ZDataSet& set)
{
    std::vector<quint64> out;
    for (unsigned int i = 0; i < set.GetDataSize(); ++i) {
        ZDataValue x;
        ZDataValue y;
        set.GetIndependentValueAtIndex(i, x);
        set.GetDataAtIndex(i, y);
        // Comparing states and raw bits as integers is stricter than comparing doubles: 0.0 and
        // -0.0 differ, and a NaN equals itself.
        for (const ZDataValue& v : {x, y}) {
            out.push_back(v.GetState());
            out.push_back(BitsOf(v.GetNumber()));
        }
    }
    return out;
}

// Looks only at the last segment, where appended points go. A set without segments, or one whose
// storage is not a ZDataCache, has nothing staged and gives 0.
unsigned int StagedPoints(ZDataSet& set)
{
    if (set.GetSegments().isEmpty())
        return 0;
    auto* storage = dynamic_cast<ZDataCache*>(set.GetSegments().last()->GetDependentStorage());
    return storage ? storage->GetStagedCount() : 0;
}

// A long appended order hands its points over while the rest is computed: the data set stages them unseen,
// and the order's write gives the points, events and completion the immediate thread gives, whatever the
// points after the handover answer.
TEST_F(WorkerThreadTest, ALongAppendHandsItsPointsOverUnseenAndWritesWhatTheImmediateThreadWrites)
{
    constexpr unsigned int kPoints = 150000;
    // The worker is held at index 120000 of 150000, late enough for a handover to have happened.
    // The special answers come at index 130000, so the order's outcome changes only after points
    // have already been staged.
    constexpr unsigned int kGate = 120000;
    bundle.columns[0].clear();
    for (unsigned int i = 0; i < kPoints; ++i)
        bundle.columns[0].push_back(ZDataValue(i % 5 == 0 ? 0x400u : 0u, 0.5 * i));
    const struct
    {
        const char* what;
        std::function<int(unsigned)> answer;
    } cases[] = {
        {"plain values", nullptr},
        {"a point left out", [](unsigned i) { return i == kGate + 10000 ? 1 : 0; }},
        {"a value of the whole set", [](unsigned i) { return i == kGate + 10000 ? 2 : 0; }},
        {"a failed point", [](unsigned i) { return i == kGate + 10000 ? 3 : 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto target = NewSet();
        DataChangeLog log;
        log.Attach(*target);
        RecordingOwner workerOwner;
        auto worker = std::make_unique<ZCalculationThread>("calc", false, &workerOwner);
        ZSemaphore entered;
        ZSemaphore gate;
        // The hooks are set before the order is posted, because the worker reads them without a
        // lock.
        expression.answer = c.answer;
        // Reports that the gate index is reached and then blocks the worker, so the staged state
        // can be examined without racing against further points.
        expression.onIndex = [&](unsigned i) {
            if (i == kGate) {
                entered.release();
                gate.acquire();
            }
        };
        QVector<ZDataValue> none;
        ASSERT_TRUE(worker->StartWorkerThread(&expression, &bundle, none, target.get(), nullptr));
        worker->OnNewWorkOrder(Action::Appended, 0, kPoints - 1, false, false);
        ASSERT_TRUE(entered.tryAcquire(1, 20000));
        // While the worker waits, the points before the gate are staged, and nothing is seen of them.
        const bool staged = OstranaTest::WaitUntil([&] { return StagedPoints(*target) > 0; }, 20000);
        EXPECT_TRUE(staged);
        // Indices 0 to 119999 have been computed at this moment, so no more than 120000 points can
        // be staged.
        EXPECT_LE(StagedPoints(*target), kGate);
        EXPECT_EQ(target->GetDataSize(), 0u);
        EXPECT_TRUE(log.Lines().isEmpty());
        gate.release();
        ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !workerOwner.calls.empty(); }, 20000));
        // The worker is destroyed before its hook is cleared, so the function is not replaced
        // while still in use. The hook must be gone before the immediate run, which would
        // otherwise block this thread at the gate with nobody left to release it.
        worker.reset();
        expression.onIndex = nullptr;

        auto reference = NewSet();
        DataChangeLog referenceLog;
        referenceLog.Attach(*reference);
        RecordingOwner immediateOwner;
        ZCalculationThread immediate("calc", true, &immediateOwner);
        immediate.StartWorkerThread(&expression, &bundle, none, reference.get(), nullptr);
        immediate.OnNewWorkOrder(Action::Appended, 0, kPoints - 1, false, false);
        EXPECT_GT(reference->GetDataSize(), 0u);
        EXPECT_EQ(Words(*target), Words(*reference));
        EXPECT_EQ(target->GetNonPreviewDataSize(), reference->GetNonPreviewDataSize());
        // The change events must match as well as the points, so a listener cannot tell whether
        // points were staged beforehand or written in one go.
        EXPECT_EQ(log.Lines(), referenceLog.Lines());
        ASSERT_EQ(workerOwner.calls.size(), immediateOwner.calls.size());
        EXPECT_EQ(workerOwner.calls[0].sizeThen, immediateOwner.calls[0].sizeThen);
        // Nothing may stay behind in the staging area, even where the order ended early or shrank
        // to a single value.
        EXPECT_EQ(StagedPoints(*target), 0u);
        expression.answer = nullptr;
    }
}

TEST_F(WorkerThreadTest, ASecondStartBeforeTheWorkerEndsIsRefused)
{
    auto other = NewSet();
    ASSERT_TRUE(Start());
    // The refused start must not redirect the running worker: the order that follows still goes to
    // the first set, and the other one stays empty.
    EXPECT_FALSE(Start(other.get()));
    thread->OnNewWorkOrder(Action::Appended, 0, 9, false, false);
    ASSERT_TRUE(WaitForSize(10));
    EXPECT_EQ(other->GetDataSize(), 0u);
    // With complete inputs the worker ends on its own after one poll.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !thread->GetCalcInProgress(); }));
    // Now the start is accepted and orders go to the other set. That set is local to this test, so
    // the thread is destroyed here and not left to TearDown.
    EXPECT_TRUE(Start(other.get()));
    thread->OnNewWorkOrder(Action::Appended, 0, 4, false, false);
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return other->GetDataSize() == 5; }));
    // The worker clears the computing flag of its set when it ends.
    thread.reset();
}

TEST_F(WorkerThreadTest, AnOrderPostedAfterTheWorkerEndedIsStillComputed)
{
    ASSERT_TRUE(Start());
    thread->OnNewWorkOrder(Action::Appended, 0, 9, false, false);
    ASSERT_TRUE(WaitForSize(10));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !thread->GetCalcInProgress(); }));
    // No second Start is made. Posting the order must be enough to get a worker going again with
    // the same set, which grows from 10 to 20 points.
    thread->OnNewWorkOrder(Action::Appended, 10, 19, false, false);
    EXPECT_TRUE(WaitForSize(20));
}

TEST_F(WorkerThreadTest, AWorkerStaysWhileAnInputIsCollectedAndThenClearsItsComputingFlag)
{
    auto input = NewSet();
    // An input that is still collecting may bring more orders, so the worker must not end by
    // itself. The long wait shows that it stays and leaves the computing flag set; once collecting
    // stops, both must clear.
    input->SetCollectingData(true);
    bundle.infos = {input.get()};
    set->SetDataSetUpdating(true);
    ASSERT_TRUE(Start());
    Settle(400);
    EXPECT_TRUE(thread->GetCalcInProgress());
    EXPECT_TRUE(set->IsDataSetUpdating());
    input->SetCollectingData(false);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !thread->GetCalcInProgress(); }));
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return !set->IsDataSetUpdating(); }));
}

TEST_F(WorkerThreadTest, AStopInTheMiddleOfARangeWritesNothingAndLosesTheQueue)
{
    ZSemaphore entered;
    ZSemaphore gate;
    expression.onIndex = [&](unsigned i) {
        // The worker stops halfway through the first order while the second one waits in the
        // queue, so the stop meets both a partial result and an unstarted order.
        if (i == 50) {
            entered.release();
            gate.acquire();
        }
    };
    ASSERT_TRUE(Start());
    thread->OnNewWorkOrder(Action::Appended, 0, 99, false, false);
    thread->OnNewWorkOrder(Action::Modified, 0, 9, false, false);
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    std::atomic<bool> stopped{false};
    // StopWorkerThread blocks this thread until the worker leaves its evaluation, so another
    // thread has to open the gate. If the stop returned early, stopped would already be true after
    // the 50 ms and the check would fail.
    std::thread opener([&] {
        QThread::msleep(50);
        // The stop must still be waiting for the worker here.
        EXPECT_FALSE(stopped.load());
        gate.release();
    });
    EXPECT_TRUE(thread->StopWorkerThread(false));
    stopped = true;
    opener.join();
    EXPECT_FALSE(thread->GetCalcInProgress());
    EXPECT_FALSE(thread->isRunning());
    Settle();
    EXPECT_EQ(set->GetDataSize(), 0u);
    EXPECT_TRUE(owner.calls.empty());
    // Indices 0 to 50 make 51 evaluations; more would mean that the worker went on after the stop
    // or began the second order.
    EXPECT_LE(expression.evaluations, 51);

    // After a stop the thread serves a new start.
    expression.onIndex = nullptr;
    ASSERT_TRUE(Start());
    thread->OnNewWorkOrder(Action::Appended, 0, 3, false, false);
    EXPECT_TRUE(WaitForSize(4));
}

TEST_F(WorkerThreadTest, DestructionDuringAComputationWaitsForTheWorker)
{
    ZSemaphore entered;
    std::atomic<bool> leftEvaluation{false};
    // The flag is set only after the worker has slept 100 ms inside the evaluation, so seeing it
    // right after the reset proves that the destructor waited. The hook also refers to locals of
    // this test, which must outlive the worker.
    expression.onIndex = [&](unsigned i) {
        if (i == 5) {
            entered.release();
            QThread::msleep(100);
            leftEvaluation = true;
        }
    };
    ASSERT_TRUE(Start());
    thread->OnNewWorkOrder(Action::Appended, 0, 999, false, false);
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    thread.reset();
    EXPECT_TRUE(leftEvaluation.load());
    Settle();
    // The interrupted order is dropped as a whole: the points computed before the destruction do
    // not reach the set, even after a further wait.
    EXPECT_EQ(set->GetDataSize(), 0u);
}

} // namespace

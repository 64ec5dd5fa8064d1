/*
 * Drives ZNearestDataPoint, which looks through a two-dimensional bundle on a worker thread for
 * the point nearest to a given position. A request made through Start sets the worker reading rows
 * of the fake bundle; the bundle's read hook leads to ReadGate, where a test can hold the worker
 * in the middle of a pass and then stop, replace or destroy the search. Results come back through
 * an event into FoundLog, on the requesting thread if it has a message queue and otherwise on the
 * worker. The gate has to be armed before the request it is meant to hold.
 */
#include "Bundles/ZNearestDataPoint.h"

#include "Bundles/IDataBundle2D.h"
#include "FakeBundle2D.h"
#include "Selections/ZSelection.h"
#include "TestEnvironment.h"
#include "ThreadQueue.h"
#include "Threads/ZThreadMessengerManager.h"

#include "Threads/ZMutex.h"
#include "Threads/ZSemaphore.h"
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Every result raised, and the thread it was raised on (any thread: counted
// under a lock).
class FoundLog : public ZEventHandlerHost
{
public:
    void Watch(ZNearestDataPoint& search)
    {
        search.NearestDataPointFound.Subscribe(
            ZTwoArgDelegate<FoundLog, FoundLog, ZData::IDataBundle&, ZData::ZFindNearestPointEventArgs&>(
                this, &FoundLog::OnFound));
    }
    void OnFound(ZData::IDataBundle& sender, ZData::ZFindNearestPointEventArgs& args)
    {
        // Without a message queue this runs on the worker while the test polls Count(). One lock
        // around the three appends keeps equal indexes in the lists belonging to the same result.
        ZMutexLocker lock(&mMutex);
        results.push_back(args);
        senders.push_back(&sender);
        threads.push_back(QThread::currentThread());
    }

    size_t Count()
    {
        ZMutexLocker lock(&mMutex);
        return results.size();
    }

    std::vector<ZData::ZFindNearestPointEventArgs> results;
    std::vector<ZData::IDataBundle*> senders;
    std::vector<QThread*> threads;

private:
    ZMutex mMutex;
};

// Holds the bundle's next range read (at a given first row) until opened.
class ReadGate
{
public:
    void ArmAt(unsigned int first)
    {
        mFirst = first;
        mArmed = true;
    }
    void OnRead(unsigned int first)
    {
        // The row is compared first so that other reads leave the arm in place; exchange then
        // makes a single read wait, and a later pass over the same row runs freely. mEntered is
        // released before blocking, which tells the test that the worker is inside the read.
        if (first == mFirst && mArmed.exchange(false)) {
            mEntered.release();
            mGate.acquire();
        }
    }
    bool WaitUntilEntered() { return mEntered.tryAcquire(1, 10000); }
    void Open() { mGate.release(); }

private:
    std::atomic<bool> mArmed{false};
    std::atomic<unsigned int> mFirst{0};
    ZSemaphore mEntered;
    ZSemaphore mGate;
};

ZDataValue Excluded(double v) { return ZDataValue(ZSelection::kExcludedBit, v); }

// The test thread stands for the data-engine thread: it has a message queue
// through which the worker's results arrive.
class ZNearestDataPointTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZThreadMessengerManager::GetInstance();
        mQueue = OstranaTest::QueueOnThisThread();
        bundle.onRead = [this](unsigned int first, unsigned int) { gate.OnRead(first); };
        search = std::make_unique<ZNearestDataPoint>();
        log.Watch(*search);
    }
    void TearDown() override
    {
        // The search goes first: its destructor waits for the worker, so no read is under way when
        // the queue goes.
        search.reset();
        mQueue.reset();
    }

    void Start(double x, double y, double scaleX = 1.0, double scaleY = 1.0, bool hold = false)
    {
        search->SetDataBundle(&bundle);
        search->StartFindNearestDataPoint(x, y, scaleX, scaleY, hold);
    }
    bool WaitForResults(size_t n)
    {
        return OstranaTest::WaitUntil([&] { return log.Count() >= n; });
    }
    // This thread without its message queue, as a program that has none.
    void DropQueue() { mQueue.reset(); }
    // Lets queued results arrive; a pass of a few points ends well within it.
    void Settle() { OstranaTest::WaitUntil([] { return false; }, 100); }

    FakeBundle2D bundle;
    ReadGate gate;
    FoundLog log;
    std::unique_ptr<ZNearestDataPoint> search;

private:
    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
};

// Squared distances from (1.2, 0.9) to the three rows are 2.25, 0.05 and 1.45, so row 1 wins, and
// it has a neighbour in x on each side.
TEST_F(ZNearestDataPointTest, FindsTheNearestPointWithPointsOnBothSides)
{
    bundle.SetPoints({0, 1, 2}, {0, 1, 0});
    Start(1.2, 0.9);
    ASSERT_TRUE(WaitForResults(1));
    const auto& r = log.results[0];
    EXPECT_EQ(r.mIndex, 1);
    EXPECT_EQ(r.mX, 1.0);
    EXPECT_EQ(r.mY, 1.0);
    EXPECT_EQ(r.mPointX, 1.0);
    EXPECT_EQ(r.mPointY, 1.0);
    EXPECT_TRUE(r.mFound);
    EXPECT_FALSE(r.mHoldSearch);
    EXPECT_TRUE(r.mHasSmallerIndependentValue);
    EXPECT_TRUE(r.mHasLargerIndependentValue);
    EXPECT_EQ(log.senders[0], static_cast<ZData::IDataBundle*>(&bundle));
    EXPECT_EQ(log.threads[0], QThread::currentThread());
}

// A requester on a thread without a message queue (this one, running on
// meanwhile) gets its answer, passed on the worker.
TEST_F(ZNearestDataPointTest, WithoutAQueueTheAnswerArrivesOnTheWorker)
{
    DropQueue();
    bundle.SetPoints({0, 1, 2}, {0, 1, 0});
    Start(1.2, 0.9);
    ASSERT_TRUE(WaitForResults(1));
    const auto& r = log.results[0];
    EXPECT_TRUE(r.mFound);
    EXPECT_EQ(r.mIndex, 1);
    EXPECT_EQ(r.mX, 1.0);
    EXPECT_EQ(r.mY, 1.0);
    EXPECT_EQ(log.senders[0], static_cast<ZData::IDataBundle*>(&bundle));
    EXPECT_NE(log.threads[0], QThread::currentThread());
}

// One request and its expected answer; smaller and larger say whether the bundle has a point with
// a lower or higher x than the one found.
struct NearestCase
{
    const char* name;
    std::vector<double> xs, ys;
    double x, y, scaleX, scaleY;
    int index;
    bool smaller, larger;
};

TEST_F(ZNearestDataPointTest, CaseTable)
{
    const NearestCase cases[] = {
        // Both at distance 1: the first stays.
        {"tie keeps the first", {0, 2}, {0.5, 0.5}, 1, 0.5, 1, 1, 0, false, true},
        // y far off but not weighed.
        {"scale y 0", {0, 1, 2}, {100, -50, 7}, 1.9, 0, 1, 0, 2, true, false},
        // y weighed a hundredth: (2, 0) is nearer than (1, 1) seen from (1.6, 1).
        {"y weighed little", {0, 1, 2}, {0, 1, 0}, 1.6, 1, 1, 0.01, 2, true, false},
        {"one point", {3}, {4}, 0, 0, 1, 1, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied so that the wait below ends with this case's answer and not with that of the
        // case before.
        log.results.clear();
        bundle.SetPoints(c.xs, c.ys);
        Start(c.x, c.y, c.scaleX, c.scaleY);
        ASSERT_TRUE(WaitForResults(1));
        const auto& r = log.results.back();
        EXPECT_TRUE(r.mFound);
        EXPECT_EQ(r.mIndex, c.index);
        EXPECT_EQ(r.mHasSmallerIndependentValue, c.smaller);
        EXPECT_EQ(r.mHasLargerIndependentValue, c.larger);
    }
}

TEST_F(ZNearestDataPointTest, ExcludedPointsCountOnlyForTheFlags)
{
    bundle.columns.assign(2, {});
    // An excluded value in either column rules the row out: row 0 lies exactly on the position but
    // is skipped, as is row 2. Both still count as neighbours in x of row 1.
    bundle.columns[0] = {Excluded(0), ZDataValue(1.0), ZDataValue(2.0)};
    bundle.columns[1] = {ZDataValue(0.0), ZDataValue(1.0), Excluded(0)};
    Start(0, 0);
    ASSERT_TRUE(WaitForResults(1));
    const auto& r = log.results[0];
    EXPECT_TRUE(r.mFound);
    EXPECT_EQ(r.mIndex, 1);
    EXPECT_TRUE(r.mHasSmallerIndependentValue);
    EXPECT_TRUE(r.mHasLargerIndependentValue);
}

// A result is raised even so, and a requester is not left waiting; it has to look at mFound before
// using the point.
TEST_F(ZNearestDataPointTest, OnlyExcludedPointsFindNothing)
{
    bundle.columns.assign(2, {});
    bundle.columns[0] = {Excluded(0), Excluded(1)};
    bundle.columns[1] = {ZDataValue(0.0), ZDataValue(1.0)};
    Start(0, 0);
    ASSERT_TRUE(WaitForResults(1));
    EXPECT_FALSE(log.results[0].mFound);
    EXPECT_FALSE(log.results[0].mHasSmallerIndependentValue);
    EXPECT_FALSE(log.results[0].mHasLargerIndependentValue);
}

TEST_F(ZNearestDataPointTest, AHeldSearchReportsNothing)
{
    bundle.SetPoints({0, 1, 2}, {0, 1, 0});
    Start(0, 0, 1, 1, true);
    Settle();
    EXPECT_TRUE(log.results.empty());
    Start(2, 0);
    ASSERT_TRUE(WaitForResults(1));
    // A second result would show up in this time, so the held request was not merely delayed.
    Settle();
    ASSERT_EQ(log.results.size(), 1u);
    EXPECT_EQ(log.results[0].mIndex, 2);
}

// The first pass leaves row 1 as the stored point. The second, aimed at row 2, is held in its
// first read when the deletion arrives, so its answer carries the old index 1 with mFound false.
TEST_F(ZNearestDataPointTest, ADeletionDuringAPassReportsTheStoredPointAsNotFound)
{
    bundle.SetPoints({0, 1, 2}, {0, 1, 0});
    Start(1.2, 0.9);
    ASSERT_TRUE(WaitForResults(1));

    gate.ArmAt(0);
    Start(2, 0);
    ASSERT_TRUE(gate.WaitUntilEntered());
    ZData::ZBundleDataChangedEventArgs change(0, 0, 1, ZData::DataValueChangeAction::Deleted,
                                              ZData::BundleDataChangeAction::MeasurementDataChanged,
                                              ZData::DataValueChangeAction::Deleted);
    bundle.BundleDataChangedEvent.Raise(bundle, change);
    gate.Open();
    ASSERT_TRUE(WaitForResults(2));
    const auto& r = log.results[1];
    EXPECT_FALSE(r.mFound);
    EXPECT_EQ(r.mIndex, 1);
    EXPECT_FALSE(r.mHasSmallerIndependentValue);
    EXPECT_FALSE(r.mHasLargerIndependentValue);
}

// An append, unlike a deletion, does not end the held pass: it goes on after the gate opens and
// finds row 2.
TEST_F(ZNearestDataPointTest, OtherDataChangesLeaveThePassRunning)
{
    bundle.SetPoints({0, 1, 2}, {0, 1, 0});
    gate.ArmAt(0);
    Start(2, 0);
    ASSERT_TRUE(gate.WaitUntilEntered());
    ZData::ZBundleDataChangedEventArgs change(3, 3, 3, ZData::DataValueChangeAction::Appended,
                                              ZData::BundleDataChangeAction::MeasurementDataChanged,
                                              ZData::DataValueChangeAction::Appended);
    bundle.BundleDataChangedEvent.Raise(bundle, change);
    gate.Open();
    ASSERT_TRUE(WaitForResults(1));
    EXPECT_TRUE(log.results[0].mFound);
    EXPECT_EQ(log.results[0].mIndex, 2);
}

TEST_F(ZNearestDataPointTest, ARequestDuringAPassGetsAPassOfItsOwn)
{
    // Two blocks; the second is held while the position moves to its end.
    std::vector<double> xs, ys(10001, 0.0);
    for (int i = 0; i <= 10000; ++i)
        xs.push_back(i);
    bundle.SetPoints(xs, ys);
    // The second block starts at row 10000, which is also the last row, so the first 10000 rows
    // have been read for the old position by then.
    gate.ArmAt(10000);
    Start(5, 0);
    ASSERT_TRUE(gate.WaitUntilEntered());
    Start(10000, 0);
    gate.Open();
    // An answer to the first request, with index 5, may arrive before this one, so the wait looks
    // at the last result and not at a count.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !log.results.empty() && log.results.back().mIndex == 10000; }));
    EXPECT_TRUE(log.results.back().mFound);
    EXPECT_TRUE(log.results.back().mHasSmallerIndependentValue);
    EXPECT_FALSE(log.results.back().mHasLargerIndependentValue);
}

TEST_F(ZNearestDataPointTest, AReadErrorRunsThePassAgain)
{
    bundle.SetPoints({0, 1, 2}, {0, 1, 0});
    std::atomic<int> failures{2};
    bundle.onRead = [&](unsigned int, unsigned int) {
        // fetch_sub returns the count before the step: 2 and 1 make the first two reads fail, 0
        // and below let the rest succeed. Hence at least three reads are expected.
        if (failures.fetch_sub(1) > 0)
            bundle.readError = ZData::DataError::InvalidIndex;
        else
            bundle.readError = ZData::DataError::NoError;
    };
    Start(0.1, 0);
    ASSERT_TRUE(WaitForResults(1));
    EXPECT_TRUE(log.results[0].mFound);
    EXPECT_EQ(log.results[0].mIndex, 0);
    EXPECT_GE(bundle.reads.load(), 3);
}

TEST_F(ZNearestDataPointTest, AStoppedPassReportsNothingAndALaterRequestIsServed)
{
    bundle.SetPoints({0, 1, 2}, {0, 1, 0});
    gate.ArmAt(0);
    Start(0, 0);
    ASSERT_TRUE(gate.WaitUntilEntered());
    search->StopFindNearestDatapoint();
    gate.Open();
    Settle();
    EXPECT_TRUE(log.results.empty());

    // A stop must not outlast the pass it ended, or this request would never be answered.
    Start(2, 0);
    ASSERT_TRUE(WaitForResults(1));
    EXPECT_TRUE(log.results[0].mFound);
    EXPECT_EQ(log.results[0].mIndex, 2);

    // Stopped while idle, then asked again.
    search->StopFindNearestDatapoint();
    Start(1, 1);
    ASSERT_TRUE(WaitForResults(2));
    EXPECT_EQ(log.results[1].mIndex, 1);
}

TEST_F(ZNearestDataPointTest, StopWithoutAWorkerMakesNone)
{
    search->StopFindNearestDatapoint();
    EXPECT_FALSE(search->HasThread());
}

TEST_F(ZNearestDataPointTest, DestructionDuringAPassWaitsForTheWorker)
{
    bundle.SetPoints({0, 1, 2}, {0, 1, 0});
    gate.ArmAt(0);
    Start(0, 0);
    ASSERT_TRUE(gate.WaitUntilEntered());
    std::atomic<bool> opened{false};
    // Another thread has to open the gate because this one is blocked in reset(). The flag is set
    // before the gate opens, so it is already true when the worker can go on; a destructor that
    // did not wait would come back within the 50 ms and find it false.
    std::thread opener([&] {
        QThread::msleep(50);
        opened = true;
        gate.Open();
    });
    search.reset();
    // The worker was still reading; the destructor came back only after it.
    EXPECT_TRUE(opened.load());
    opener.join();
    Settle();
    EXPECT_TRUE(log.results.empty());
}

TEST_F(ZNearestDataPointTest, DestructionDuringALongPassEndsIt)
{
    std::vector<double> xs, ys(50000, 1.0);
    for (int i = 0; i < 50000; ++i)
        xs.push_back(i);
    bundle.SetPoints(xs, ys);
    Start(49999, 1);
    search.reset();
    Settle();
    EXPECT_TRUE(log.results.empty());
    // At 10000 rows a block a full pass takes five reads, so fewer than five shows that it was cut
    // short.
    EXPECT_LT(bundle.reads.load(), 5);
}

TEST_F(ZNearestDataPointTest, ManyRequestsAreEachAnsweredByALaterPass)
{
    bundle.SetPoints({0, 1, 2, 3, 4}, {0, 0, 0, 0, 0});
    for (int i = 0; i < 50; ++i)
        Start(i % 5, 0);
    // The wait may end at an earlier answer of 4, such as that for i = 4. The check after Settle
    // makes sure that the answer to the last request, i = 49, is not followed by an older one.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !log.results.empty() && log.results.back().mIndex == 4; }));
    Settle();
    EXPECT_EQ(log.results.back().mIndex, 4);
}

} // namespace

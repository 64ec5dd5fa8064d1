/*
 * Checks the scan of two range selections against fake data readers, looking at the runs found,
 * the result and the update event of the second set. SetUp makes both selections on a queue
 * thread. A test then fills mX and mY, calls Request and waits for the update before it looks at
 * mResult or Runs. The readers are handed over by pointer, so they must be filled before the
 * request and outlive the scan.
 */
#include "SelectionEventLog.h"

#include "FakeDataRead.h"
#include "Selections/ZSelectionManager.h"
#include "Selections/ZSelectionThread.h"
#include "Threads/_ThreadWithMessageQueueQT.h"

#include "Threads/ZSemaphore.h"
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// Runs a function on the queue thread and waits for it.
class FunctionCallback : public ICallback
{
public:
    explicit FunctionCallback(std::function<void()> f) : mF(std::move(f)) {}
    void Invoke() override { mF(); }
    // A clone shares whatever the function captured by reference, so the caller's locals must
    // outlive it too.
    ICallback* Clone() const override { return new FunctionCallback(mF); }
    bool Equals(const ICallback&) const override { return false; }
    bool EqualsTarget(const void*, const ZMethodIdentity&) const override { return false; }

private:
    std::function<void()> mF;
};

// Random IDs keep the x and y tokens apart and unrelated to those of other tests.
ZDataToken NewToken()
{
    return ZDataToken(ExperimentUID(QUuid::createUuid()), ExperimentUID(QUuid::createUuid()),
                      ZData::DataSourceType::Enum(0), ZData::UnitType::None);
}

// The data-engine side: a queue thread on which the selections are made,
// updated and their results delivered.
class ZSelectionThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZSelectionManager::Shutdown();
        mQueue.start();
        OnQueue([this] {
            ZSelectionManager* m = ZSelectionManager::Instance();
            mFirstID = m->CreateSelection(mXToken, mScope);
            mSecondID = m->CreateSelection(mYToken, mScope);
            mLog = std::make_unique<SelectionEventLog<ZSelectionSet>>(*m->GetSelectionSet(mSecondID));
            // Only the second set signals the test, so one release of mUpdated stands for one
            // delivered result.
            m->GetSelectionSet(mSecondID)->SelectionUpdatedEvent.Subscribe(
                ZTwoArgDelegate<ZSelectionThreadTest, ZSelectionThreadTest, ZSelectionSet&,
                                ZData::ZSelectionUpdatedEventArgs&>(this, &ZSelectionThreadTest::OnUpdated));
        });
    }
    void TearDown() override
    {
        OnQueue([this] {
            // The log was built on a set of the manager and therefore goes before the manager
            // does.
            mLog.reset();
            ZSelectionManager::Shutdown();
        });
        mQueue.Quit();
        mQueue.Wait();
    }
    // Blocks until f has run, for at most ten seconds, which is why f may use the caller's locals
    // by reference. It must not be called from the queue thread.
    void OnQueue(std::function<void()> f)
    {
        ZSemaphore done;
        mQueue.PostWork(ZCallback(new FunctionCallback([&] {
            f();
            done.release();
        })));
        ASSERT_TRUE(done.tryAcquire(1, 10000));
    }
    void Request(double xLow, double xHigh, double yLow, double yHigh)
    {
        // Changes only the ranges of the two selections and leaves their active flags as the
        // manager returned them. No result is ready when this returns.
        OnQueue([=] {
            ZSelectionManager* m = ZSelectionManager::Instance();
            ZSelection first = m->GetSelection(mFirstID);
            first.SetDataRange(xLow, xHigh);
            ZSelection second = m->GetSelection(mSecondID);
            second.SetDataRange(yLow, yHigh);
            m->UpdateSelections(first, second, &mX, &mY);
        });
    }
    bool WaitForResult() { return mUpdated.tryAcquire(1, 10000); }
    void OnUpdated(ZSelectionSet&, ZData::ZSelectionUpdatedEventArgs& args)
    {
        // Stored before the release, so that the test thread finds a complete result after
        // WaitForResult.
        mResult = args.mResult;
        mUpdated.release();
    }
    std::vector<std::pair<unsigned int, unsigned int>> Runs()
    {
        std::vector<std::pair<unsigned int, unsigned int>> runs;
        OnQueue([&] {
            // Reads the runs from the second set's scan thread object, on the queue thread, and
            // checks that each is internal and a child of the second selection.
            for (const ZSelection& s : ZSelectionManager::Instance()->GetSelectionSet(mSecondID)->GetSelectionThread()->GetFoundRuns()) {
                unsigned int b, e;
                s.GetIndexRange(b, e);
                runs.emplace_back(b, e);
                EXPECT_TRUE(s.IsInternal());
                EXPECT_EQ(s.GetParentID(), mSecondID);
            }
        });
        return runs;
    }

    _ThreadWithMessageQueueQT mQueue;
    ZDataToken mXToken = NewToken();
    ZDataToken mYToken = NewToken();
    ExperimentUID mScope{QUuid::createUuid()};
    ExperimentUID mFirstID, mSecondID;
    // Members rather than locals of a test, so that they still exist while TearDown shuts the
    // manager down.
    FakeDataRead mX, mY;
    std::unique_ptr<SelectionEventLog<ZSelectionSet>> mLog;
    ZSemaphore mUpdated;
    ZSelectionResult mResult;
};

using RunList = std::vector<std::pair<unsigned int, unsigned int>>;

} // namespace

TEST_F(ZSelectionThreadTest, TwelvePointsGiveTwoRunsAndTheMiddleAnchor)
{
    // Points 2..4 and 7 lie in both ranges (x in 10..20, y in 0..1).
    QVector<ZDataValue> x(12, ZDataValue(0.0)), y(12, ZDataValue(5.0));
    // The chosen points get x = 12, 13, 14, 17 and y = 0.2, 0.3, 0.4, 0.7; the defaults 0.0 and
    // 5.0 lie outside their ranges.
    for (int i : {2, 3, 4, 7}) {
        x[i] = 10.0 + i;
        y[i] = 0.1 * i;
    }
    x[9] = 15.0; // x inside, y outside
    mX = FakeDataRead(x);
    mY = FakeDataRead(y);
    Request(10.0, 20.0, 0.0, 1.0);
    ASSERT_TRUE(WaitForResult());
    EXPECT_EQ(mResult.mSelectedCount, 4);
    EXPECT_EQ(mResult.mFirstIndex, 2u);
    EXPECT_EQ(mResult.mLastIndex, 7u);
    // The third of the four selected points 2, 3, 4 and 7.
    EXPECT_EQ(mResult.mAnchorIndex, 4u);
    EXPECT_DOUBLE_EQ(mResult.mStartX.GetNumber(), 12.0);
    EXPECT_DOUBLE_EQ(mResult.mEndY.GetNumber(), 0.7);
    EXPECT_DOUBLE_EQ(mResult.mAnchorX.GetNumber(), 14.0);
    // Points 5 and 6 are not selected and split the runs; the lone point 7 begins and ends its own
    // run.
    EXPECT_EQ(Runs(), (RunList{{2, 4}, {7, 7}}));
}

TEST_F(ZSelectionThreadTest, RunsStopAtTheBlockEdge)
{
    QVector<ZDataValue> x(10010, ZDataValue(0.0)), y(10010, ZDataValue(0.0));
    // Ten adjacent points, five on each side of index 10000, all with y inside its range.
    for (int i = 9995; i <= 10004; ++i)
        x[i] = 1.0;
    mX = FakeDataRead(x);
    mY = FakeDataRead(y);
    Request(0.5, 1.5, -1.0, 1.0);
    ASSERT_TRUE(WaitForResult());
    EXPECT_EQ(mResult.mSelectedCount, 10);
    // A run is not carried over from one block to the next, so the ten points give two runs of
    // five although they are adjacent.
    EXPECT_EQ(Runs(), (RunList{{9995, 9999}, {10000, 10004}}));
    // The first read of x starts at 0 with a count of 10000, which puts the block edge between
    // points 9999 and 10000.
    EXPECT_EQ(mX.mRangeReads.front(), std::make_pair(0u, 10000u));
}

TEST_F(ZSelectionThreadTest, NothingSelectedStillUpdates)
{
    // The two readers differ in length, 5 and 3 points, and no x reaches 100.
    mX = FakeDataRead(FakeDataRead::Ramp(5));
    mY = FakeDataRead(FakeDataRead::Ramp(3));
    Request(100.0, 200.0, 0.0, 10.0);
    ASSERT_TRUE(WaitForResult());
    EXPECT_EQ(mResult.mSelectedCount, 0);
    // With no point selected there is no start value, and the result leaves it empty.
    EXPECT_TRUE(mResult.mStartX.IsEmpty());
    EXPECT_TRUE(Runs().empty());
}

TEST_F(ZSelectionThreadTest, OneOrTwoPointsAnchorOnTheLast)
{
    mX = FakeDataRead(FakeDataRead::Ramp(10));
    mY = FakeDataRead(FakeDataRead::Ramp(10));
    // Selects points 3 and 4, since the ramp holds the value i at index i; the y range accepts
    // them both.
    Request(3.0, 4.0, 0.0, 100.0);
    ASSERT_TRUE(WaitForResult());
    EXPECT_EQ(mResult.mSelectedCount, 2);
    EXPECT_EQ(mResult.mAnchorIndex, 4u);
    EXPECT_DOUBLE_EQ(mResult.mAnchorX.GetNumber(), 4.0);
}

// Delivers nothing for a block while points remain.
class EmptyBlockRead : public FakeDataRead
{
public:
    using FakeDataRead::FakeDataRead;
    // Reports success with a count of zero, so the error code gives no hint. The scan has to treat
    // the zero count itself as the end, or it would ask for the same block forever.
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override
    {
        ++mReads;
        count = 0;
        values.clear();
        return ZData::DataError::NoError;
    }
    using FakeDataRead::GetDataRangeAtIndex;
    // Atomic because the scan increments it while the test thread may read it after a wait that
    // timed out.
    std::atomic<int> mReads{0};
};

TEST_F(ZSelectionThreadTest, EmptyBlockEndsTheScanWithoutResult)
{
    EmptyBlockRead stuck(FakeDataRead::Ramp(20));
    mY = FakeDataRead(FakeDataRead::Ramp(20));
    OnQueue([&] {
        ZSelectionManager* m = ZSelectionManager::Instance();
        ZSelection first = m->GetSelection(mFirstID);
        first.SetDataRange(0.0, 100.0);
        ZSelection second = m->GetSelection(mSecondID);
        second.SetDataRange(0.0, 100.0);
        m->UpdateSelections(first, second, &stuck, &mY);
    });
    // No event is expected, so this waits the full 200 milliseconds before it passes.
    EXPECT_FALSE(mUpdated.tryAcquire(1, 200));
    // One abandoned scan (the pending request) and one that met the empty block.
    EXPECT_LE(stuck.mReads.load(), 2);
    // The reader is a local of this test, so scanning must stop before it goes out of scope.
    OnQueue([&] { ZSelectionManager::Instance()->GetSelectionSet(mSecondID)->StopSelectionThread(); });
}

TEST_F(ZSelectionThreadTest, InactiveSecondSelectionScansNothing)
{
    mX = FakeDataRead(FakeDataRead::Ramp(10));
    mY = FakeDataRead(FakeDataRead::Ramp(10));
    OnQueue([&] {
        ZSelectionManager* m = ZSelectionManager::Instance();
        ZSelection first = m->GetSelection(mFirstID);
        first.SetDataRange(0.0, 100.0);
        ZSelection second = m->GetSelection(mSecondID);
        // The first selection has a valid range, so the inactive second one is what must hold the
        // scan back.
        second.SetActive(false);
        m->UpdateSelections(first, second, &mX, &mY);
    });
    EXPECT_FALSE(mUpdated.tryAcquire(1, 200));
    // Not even a first block of x may have been read.
    EXPECT_TRUE(mX.mRangeReads.empty());
}

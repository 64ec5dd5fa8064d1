/*
 * Exercises ZTimer through its Elapsed event. A Listener subscribes, records the ID, thread and
 * active state seen at each call, and may then run an action that stops or re-arms the timer from
 * inside the handler. Tests wait for a call count and then keep pumping events with SpinFor, to
 * show that no further call follows. The last test creates the timer on a message-queue thread and
 * compares the recorded thread with it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include "Threads/ZMutex.h"
#include <QThread>
#include <atomic>
#include <functional>
#include <vector>

#include "Events/ZEventHandlerHost.h"
#include "TestEnvironment.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "Timers/ZTimer.h"

namespace {

class Listener : public ZEventHandlerHost
{
public:
    using Delegate = ZTwoArgDelegate<Listener, Listener, ZTimer&, ZTimerElapsedEventArgs&>;

    void Listen(ZTimer& timer) { timer.Elapsed.Subscribe(Delegate(this, &Listener::OnElapsed)); }

    void OnElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args)
    {
        {
            ZMutexLocker lock(&mMutex);
            mIds.push_back(args.GetTimerId());
            mThreads.push_back(QThread::currentThread());
            mActiveDuringCall.push_back(timer.IsActive());
        }
        // Raised after the records are stored, so a test that waits on the count finds this call's
        // entries in the vectors. Actions that compare the count see the current call included.
        // The lock is already released when the action runs.
        ++mCount;
        if (mAction)
            mAction(timer);
    }

    ZMutex mMutex;
    std::atomic<int> mCount{0};
    std::vector<int> mIds;
    std::vector<QThread*> mThreads;
    std::vector<bool> mActiveDuringCall;
    std::function<void(ZTimer&)> mAction;
};

void SpinFor(int ms)
{
    // Events have to be pumped while time passes, since a plain sleep would keep this thread's
    // timers from firing. Each pass handles events for at most about 5 ms, so the wait overshoots
    // only slightly unless a handler is slow.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(ZTimerTest, RestartOnATimerThatNeverRanLeavesItStopped)
{
    ZTimer timer(TimerRepeat::Repeating);
    timer.SetInterval(5);
    timer.Restart();
    EXPECT_FALSE(timer.IsActive());
    timer.Stop(); // no-op on an inactive timer
    EXPECT_FALSE(timer.IsActive());
}

TEST(ZTimerTest, RepeatingTimerCarriesItsQtIdUntilAHandlerStopsIt)
{
    ZTimer timer(TimerRepeat::Repeating);
    Listener listener;
    listener.Listen(timer);
    int stopAfter = 3;
    listener.mAction = [&stopAfter, &listener](ZTimer& t) {
        if (listener.mCount == stopAfter)
            t.Stop();
    };
    timer.SetInterval(5);
    timer.Start();
    // Qt gives a running timer a positive ID and a stopped one -1, so the ID is read between Start
    // and the handler's Stop.
    const int id = timer.GetTimer()->timerId();
    EXPECT_GT(id, 0);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return listener.mCount == 3; }));
    // Eight intervals of 5 ms, enough for a timer that was still running to show a fourth call.
    SpinFor(40);
    EXPECT_EQ(listener.mCount, 3);
    EXPECT_FALSE(timer.IsActive());
    EXPECT_EQ(listener.mIds, (std::vector<int>{id, id, id}));
    EXPECT_EQ(listener.mActiveDuringCall, (std::vector<bool>{true, true, true}));
}

TEST(ZTimerTest, SingleShotFiresOncePerStartAndMayBeArmedAgainByItsHandler)
{
    ZTimer timer(TimerRepeat::SingleShot);
    Listener listener;
    listener.Listen(timer);
    timer.SetInterval(5);
    timer.Start();
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return listener.mCount == 1; }));
    SpinFor(30);
    EXPECT_EQ(listener.mCount, 1);
    EXPECT_FALSE(timer.IsActive());

    // Restart from the handler does nothing (already stopped); Start re-arms.
    listener.mAction = [&listener](ZTimer& t) {
        t.Restart();
        // The first call came before this action was set. Call 2 sees 2 < 3 and re-arms; call 3
        // sees 3 < 3 fail and leaves the timer stopped.
        if (listener.mCount < 3)
            t.Start();
    };
    timer.Start();
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return listener.mCount == 3; }));
    SpinFor(30);
    EXPECT_EQ(listener.mCount, 3);
    // Qt stops a single-shot timer before it signals the timeout, so the handler sees the ID -1
    // and an inactive timer.
    EXPECT_EQ(listener.mIds, (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(listener.mActiveDuringCall, (std::vector<bool>{false, false, false}));
}

TEST(ZTimerTest, StartOnARunningTimerBeginsTheIntervalAnew)
{
    ZTimer timer(TimerRepeat::SingleShot);
    Listener listener;
    listener.Listen(timer);
    timer.SetInterval(200);
    QElapsedTimer clock;
    clock.start();
    timer.Start();
    SpinFor(50);
    // If the 200 ms interval ran out during a 50 ms spin, there is no running timer left to
    // restart and the timing would mean nothing.
    if (listener.mCount != 0)
        GTEST_SKIP() << "machine too busy to time the interval";
    const qint64 restartedAt = clock.elapsed();
    timer.Start();
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return listener.mCount == 1; }));
    // A whole interval after the second start (coarse timers may fire up to
    // 5% early).
    EXPECT_GE(clock.elapsed() - restartedAt, 185);
}

TEST(ZTimerTest, RestartOnARunningTimerBeginsTheIntervalAnew)
{
    ZTimer timer(TimerRepeat::Repeating);
    Listener listener;
    listener.Listen(timer);
    // Stops at the first call, because the wait below tests for a count of exactly 1, which a
    // second call would overshoot.
    listener.mAction = [](ZTimer& t) { t.Stop(); };
    timer.SetInterval(200);
    QElapsedTimer clock;
    clock.start();
    timer.Start();
    SpinFor(50);
    if (listener.mCount != 0)
        GTEST_SKIP() << "machine too busy to time the interval";
    const qint64 restartedAt = clock.elapsed();
    timer.Restart();
    EXPECT_TRUE(timer.IsActive());
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return listener.mCount == 1; }));
    // 200 ms less 5% is 190, and 5 ms more are allowed. Had Restart kept the old interval, the
    // call would come about 150 ms after it.
    EXPECT_GE(clock.elapsed() - restartedAt, 185);
}

TEST(ZTimerTest, TimerWithoutSubscribersExpiresWithoutEffect)
{
    ZTimer timer(TimerRepeat::SingleShot);
    timer.SetInterval(1);
    timer.Start();
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !timer.IsActive(); }));
}

TEST(ZTimerTest, DestroyedTimerDetachesItsSubscribers)
{
    // Declared outside the block so that it outlives the timer and its subscription count can be
    // read afterwards.
    Listener listener;
    {
        ZTimer timer;
        listener.Listen(timer);
        timer.SetInterval(1);
        timer.Start();
        EXPECT_EQ(listener.GetSubscribedEventCount(), 1);
    }
    EXPECT_EQ(listener.GetSubscribedEventCount(), 0);
    SpinFor(10);
    EXPECT_EQ(listener.mCount, 0);
}

// A timer created on a message-queue thread raises its event there.
class ThreadTimerOwner
{
public:
    // Has to run on the queue's thread, since a Qt timer belongs to the thread that creates it and
    // fires in that thread's event loop.
    void Create()
    {
        mTimer = new ZTimer(TimerRepeat::Repeating);
        mListener.Listen(*mTimer);
        mListener.mAction = [](ZTimer& t) { t.Stop(); };
        mTimer->SetInterval(5);
        mTimer->Start();
    }
    void Destroy()
    {
        delete mTimer;
        mTimer = nullptr;
    }
    ZTimer* mTimer = nullptr;
    Listener mListener;
};

TEST(ZTimerTest, ElapsedIsRaisedOnTheOwningThread)
{
    ThreadTimerOwner owner;
    ThreadWithMessageQueue queue;
    queue.start();
    queue.PostWork(ZCallback(new ZCallback0<ThreadTimerOwner, ThreadTimerOwner>(&owner, &ThreadTimerOwner::Create)));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return owner.mListener.mCount == 1; }));
    queue.PostQuit(ZCallback(new ZCallback0<ThreadTimerOwner, ThreadTimerOwner>(&owner, &ThreadTimerOwner::Destroy)));
    // Once the thread has ended nothing writes to the listener, so its vectors can be read without
    // the lock.
    ASSERT_TRUE(queue.Wait(5000));
    EXPECT_EQ(owner.mListener.mThreads, (std::vector<QThread*>{queue->GetQThread()}));
}

} // namespace

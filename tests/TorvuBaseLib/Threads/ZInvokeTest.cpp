#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

#include "TestEnvironment.h"
#include "Threads/ZInvoke.h"
#include "Threads/ZSemaphore.h"

namespace {

// A context object living on a thread of its own with an event loop.
class ContextThread
{
public:
    ContextThread()
    {
        mThread.start();
        mContext = new QObject;
        mContext->moveToThread(&mThread);
    }
    ~ContextThread()
    {
        if (mContext)
            ZInvokeMethod(mContext, [context = mContext] { delete context; }, Qt::BlockingQueuedConnection);
        mThread.quit();
        mThread.wait();
    }
    QObject* Context() const { return mContext; }
    QThread* Thread() { return &mThread; }
    void Forget() { mContext = nullptr; }

private:
    QThread mThread;
    QObject* mContext = nullptr;
};

TEST(ZInvokeTest, EachConnectionRunsTheFunctionWhereAndWhenInvokeMethodWould)
{
    ContextThread other;
    QThread* ranOn = nullptr;
    int value = 0;
    // Blocking: on the context's thread, done on return.
    ASSERT_TRUE(ZInvokeMethod(other.Context(),
                              [&] {
                                  ranOn = QThread::currentThread();
                                  value = 1;
                              },
                              Qt::BlockingQueuedConnection));
    EXPECT_EQ(ranOn, other.Thread());
    EXPECT_EQ(value, 1);

    // Queued: later, on the context's thread.
    std::atomic<QThread*> queuedOn{nullptr};
    ASSERT_TRUE(ZInvokeMethod(other.Context(), [&] { queuedOn = QThread::currentThread(); }, Qt::QueuedConnection));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return queuedOn.load() != nullptr; }));
    EXPECT_EQ(queuedOn.load(), other.Thread());

    // Automatic: at once on the context's own thread, queued from another.
    QObject here;
    bool atOnce = false;
    ASSERT_TRUE(ZInvokeMethod(&here, [&] { atOnce = true; }, Qt::AutoConnection));
    EXPECT_TRUE(atOnce);
    std::atomic<QThread*> autoOn{nullptr};
    ASSERT_TRUE(ZInvokeMethod(other.Context(), [&] { autoOn = QThread::currentThread(); }, Qt::AutoConnection));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return autoOn.load() != nullptr; }));
    EXPECT_EQ(autoOn.load(), other.Thread());
}

TEST(ZInvokeTest, NothingIsPostedWithoutAContextOrForADirectOrSelfBlockingCall)
{
    QObject here;
    bool ran = false;
    EXPECT_FALSE(ZInvokeMethod(nullptr, [&] { ran = true; }, Qt::QueuedConnection));
    EXPECT_FALSE(ZInvokeMethod(&here, [&] { ran = true; }, Qt::DirectConnection));
    // Waiting on its own thread would never end.
    EXPECT_FALSE(ZInvokeMethod(&here, [&] { ran = true; }, Qt::BlockingQueuedConnection));
    EXPECT_FALSE(ran);
}

// As with Qt's own queued calls, a call whose context has gone by the time it
// would run is dropped; a blocking caller still returns.
TEST(ZInvokeTest, ACallWhoseContextIsGoneByThenIsDroppedAndABlockingCallerReturns)
{
    ContextThread other;
    QObject* context = other.Context();
    other.Forget();
    ZSemaphore hold;
    std::atomic<int> ran{0};
    // Everything is posted while the context lives: its thread is held.
    ZInvokeMethod(context, [&] { hold.acquire(); }, Qt::QueuedConnection);
    ZInvokeMethod(context, [context] { delete context; }, Qt::QueuedConnection);
    ZInvokeMethod(context, [&] { ++ran; }, Qt::QueuedConnection);
    std::thread releaser([&] {
        QThread::msleep(50);
        hold.release();
    });
    EXPECT_TRUE(ZInvokeMethod(context, [&] { ++ran; }, Qt::BlockingQueuedConnection));
    releaser.join();
    EXPECT_EQ(ran, 0);
}

} // namespace

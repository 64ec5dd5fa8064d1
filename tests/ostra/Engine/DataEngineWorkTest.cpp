/*
 * Checks how a callable is handed to the data engine thread while the caller blocks for it, and
 * how a cancel flag can end that wait. The result says whether the work ran: false without an
 * engine thread or when cancelled before its start, true once it has finished. An empty
 * RunOnEngine call serves as a barrier behind work queued earlier.
 */
#include "EngineFixture.h"

#include "Threads/_ThreadWithMessageQueueQT.h"

#include "Threads/ZSemaphore.h"
#include <QThread>

#include <atomic>
#include <thread>

using EngineTest::RunOnEngine;

namespace {

class DataEngineWorkTest : public EngineFixture
{
};

TEST_F(DataEngineWorkTest, WithoutAnEngineThreadTheWorkIsNotRun)
{
    bool ran = false;
    EXPECT_FALSE(DataEngineController::RunWorkOnDataEngineThread([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST_F(DataEngineWorkTest, TheWorkRunsOnTheEngineThreadAndIsWaitedFor)
{
    StartController();
    QThread* engine = nullptr;
    ASSERT_TRUE(RunOnEngine([&] { engine = QThread::currentThread(); }));
    QThread* where = nullptr;
    EXPECT_TRUE(DataEngineController::RunWorkOnDataEngineThread([&] { where = QThread::currentThread(); }));
    EXPECT_EQ(where, engine);

    // On the engine thread itself it runs at once.
    bool nested = false;
    // The outer work occupies the engine thread, so nested work that was queued and waited for
    // could never get its turn.
    ASSERT_TRUE(RunOnEngine([&] {
        EXPECT_TRUE(DataEngineController::RunWorkOnDataEngineThread([&] { nested = true; }));
        EXPECT_TRUE(nested);
    }));
}

TEST_F(DataEngineWorkTest, ACancelWhileTheEngineIsBusyDropsTheWorkUnrun)
{
    StartController();
    ZSemaphore busy, release;
    DataEngineController::PostWorkToDataEngineThread(ZCallback(new EngineTest::FunctionCallback([&] {
        busy.release();
        release.acquire();
    })));
    // Without this wait the engine might still be idle and run the work before the cancel.
    ASSERT_TRUE(busy.tryAcquire(1, 10000));

    std::atomic<bool> cancel{false};
    std::atomic<bool> ran{false};
    bool result = true;
    std::thread waiter([&] {
        result = DataEngineController::RunWorkOnDataEngineThread([&] { ran = true; }, &cancel);
    });
    cancel = true;
    // The engine is still held by release here, so only the cancel can let the waiter return.
    waiter.join();
    EXPECT_FALSE(result);
    release.release();
    // The dropped work never runs.
    ASSERT_TRUE(RunOnEngine([] {}));
    EXPECT_FALSE(ran.load());
}

TEST_F(DataEngineWorkTest, WorkThatBeganIsWaitedForDespiteACancel)
{
    StartController();
    std::atomic<bool> cancel{false};
    bool finished = false;
    EXPECT_TRUE(DataEngineController::RunWorkOnDataEngineThread(
            [&] {
                // Setting the flag inside the work guarantees that the cancel comes after the
                // start; the sleep then lets a caller that returned early see finished still
                // false.
                cancel = true;
                QThread::msleep(10);
                finished = true;
            },
            &cancel));
    EXPECT_TRUE(finished);
}

} // namespace

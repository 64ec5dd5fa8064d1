/*
 * Checks the basic locks: mutex, recursive mutex, locker, wait condition, semaphore and read/write
 * lock. Most tests hold a lock on one thread and try it from another, because ownership counts per
 * thread and a try from the holder would answer a different question. Timed attempts are measured
 * against a lower bound slightly under the requested time, to allow for timer rounding. Helper
 * threads are joined before the objects they refer to go out of scope.
 */
#include "Threads/ZMutex.h"
#include "Threads/ZReadWriteLock.h"
#include "Threads/ZSemaphore.h"
#include "Threads/ZWaitCondition.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Spins until the predicate holds or two seconds pass.
template <typename Predicate>
bool Eventually(Predicate predicate)
{
    // Each round sleeps at least 1 ms, so the limit is two seconds or somewhat more. The last call
    // after the loop catches a change during the final sleep.
    for (int i = 0; i < 2000; ++i) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return predicate();
}

} // namespace

TEST(ZLocksTest, MutexKeepsEveryIncrementOfManyThreads)
{
    ZMutex mutex;
    // Deliberately not atomic: only the mutex keeps the increments apart, and a single lost one
    // makes the total fall short of 160000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                ZMutexLocker locker(&mutex);
                ++counter;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 8 * 20000);
}

TEST(ZLocksTest, TryLockWaitsItsTimeAndGivesUpWhileAnotherThreadHolds)
{
    ZMutex mutex;
    EXPECT_TRUE(mutex.tryLock());
    std::thread other([&] {
        // With no time given, the attempt returns at once instead of waiting.
        EXPECT_FALSE(mutex.tryLock());
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(mutex.tryLock(50));
        EXPECT_GE(clock.elapsed(), 45);
    });
    other.join();
    mutex.unlock();
    std::thread later([&] {
        EXPECT_TRUE(mutex.tryLock(50));
        mutex.unlock();
    });
    later.join();
}

TEST(ZLocksTest, RecursiveMutexIsTakenAgainByItsHolderOnly)
{
    ZRecursiveMutex mutex;
    ZMutexLocker outer(&mutex);
    {
        ZMutexLocker inner(&mutex);
        std::thread other([&] { EXPECT_FALSE(mutex.tryLock()); });
        other.join();
    }
    // The inner locker has given back one of two holds, so the mutex must still be closed to
    // others until outer lets go too.
    std::thread other([&] { EXPECT_FALSE(mutex.tryLock()); });
    other.join();
    outer.unlock();
    std::thread free([&] {
        EXPECT_TRUE(mutex.tryLock());
        mutex.unlock();
    });
    free.join();
}

TEST(ZLocksTest, LockerUnlocksRelocksAndAcceptsNull)
{
    ZMutex mutex;
    ZMutexLocker locker(&mutex);
    EXPECT_EQ(locker.mutex(), &mutex);
    locker.unlock();
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
    locker.relock();
    // The mutex is not recursive, so even the thread that holds it is refused.
    EXPECT_FALSE(mutex.tryLock());
    // With no mutex, both calls and the destructor have nothing to act on and must simply return.
    ZMutexLocker none(nullptr);
    none.unlock();
    none.relock();
}

TEST(ZLocksTest, WaitEndsWithFalseWhenItsTimeIsUpAndWithTrueOnAWake)
{
    ZMutex mutex;
    ZWaitCondition condition;
    ZMutexLocker locker(&mutex);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(condition.wait(&mutex, 40ul));
    EXPECT_GE(clock.elapsed(), 35);
    EXPECT_FALSE(condition.wait(&mutex, QDeadlineTimer(20)));
    EXPECT_FALSE(mutex.tryLock()) << "the mutex is held again after a wait";

    // A plain bool is enough, as it is read and written only under the mutex. The waker cannot get
    // in until wait releases the mutex, so its wake cannot come too early.
    bool ready = false;
    std::thread waker([&] {
        ZMutexLocker inner(&mutex);
        ready = true;
        condition.wakeOne();
    });
    // Loops on the flag because a wait may also return without the awaited change.
    while (!ready)
        EXPECT_TRUE(condition.wait(&mutex));
    locker.unlock();
    waker.join();
}

TEST(ZLocksTest, AWakeWithNobodyWaitingIsNotKept)
{
    ZMutex mutex;
    ZWaitCondition condition;
    // A condition has no memory, unlike a semaphore: these two calls must not satisfy the wait
    // that follows.
    condition.wakeOne();
    condition.wakeAll();
    ZMutexLocker locker(&mutex);
    EXPECT_FALSE(condition.wait(&mutex, 30ul));
}

TEST(ZLocksTest, WakeOneWakesOneWaiterAndWakeAllTheRest)
{
    ZMutex mutex;
    ZWaitCondition condition;
    std::atomic<int> waiting{0};
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            ZMutexLocker locker(&mutex);
            // Counted while holding the mutex, which only the wait releases. Whoever sees 3 and
            // then gets the mutex knows that all three are waiting.
            ++waiting;
            if (condition.wait(&mutex, 5000ul))
                ++woken;
        });
    }
    ASSERT_TRUE(Eventually([&] { return waiting == 3; }));
    {
        // Every waiter has let the mutex go once it is free to be taken here.
        ZMutexLocker locker(&mutex);
        condition.wakeOne();
    }
    ASSERT_TRUE(Eventually([&] { return woken == 1; }));
    // Gives a second waiter, woken by mistake, time to show up in the count.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(woken, 1);
    {
        ZMutexLocker locker(&mutex);
        condition.wakeAll();
    }
    for (auto& thread : threads)
        thread.join();
    // Each thread counts only a wait that returned true, so 3 means none ran into its five second
    // limit.
    EXPECT_EQ(woken, 3);
}

TEST(ZLocksTest, SemaphoreCountsAndTimesOut)
{
    ZSemaphore semaphore(2);
    EXPECT_EQ(semaphore.available(), 2);
    EXPECT_TRUE(semaphore.tryAcquire(2));
    EXPECT_FALSE(semaphore.tryAcquire());
    QElapsedTimer clock;
    clock.start();
    // Nothing is left after the acquire of 2, so this attempt uses up its whole 40 ms.
    EXPECT_FALSE(semaphore.tryAcquire(1, 40));
    EXPECT_GE(clock.elapsed(), 35);

    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        semaphore.release(3);
    });
    // Needs all three units together; they arrive in one release and the count returns to 0.
    EXPECT_TRUE(semaphore.tryAcquire(3, 5000));
    releaser.join();
    EXPECT_EQ(semaphore.available(), 0);

    std::thread late([&] { semaphore.release(); });
    semaphore.acquire();
    late.join();
    EXPECT_EQ(semaphore.available(), 0);
}

TEST(ZLocksTest, ReadersShareAndAWaitingWriterHoldsNewReadersOff)
{
    ZReadWriteLock lock;
    lock.lockForRead();
    std::thread reader([&] {
        // A second reader gets in at once beside the first.
        EXPECT_TRUE(lock.tryLockForRead());
        lock.unlock();
    });
    reader.join();

    std::atomic<bool> wrote{false};
    std::thread writer([&] {
        ZWriteLocker locker(&lock);
        wrote = true;
    });
    // The writer now waits for the first reader; a new reader must not slip past it.
    std::this_thread::sleep_for(100ms);
    std::thread late([&] { EXPECT_FALSE(lock.tryLockForRead(20)); });
    late.join();
    // Still false because the first read is held; the unlock after it is what lets the writer
    // through.
    EXPECT_FALSE(wrote);
    lock.unlock();
    writer.join();
    EXPECT_TRUE(wrote);

    ZReadLocker again(&lock);
    // The reverse case: a held read keeps a writer out for its whole 20 ms.
    std::thread blocked([&] { EXPECT_FALSE(lock.tryLockForWrite(20)); });
    blocked.join();
}

TEST(ZLocksTest, AThreadThatWakesAndThenWaitsLeavesTheWakeToTheThreadAlreadyWaiting)
{
    ZMutex mutex;
    ZWaitCondition condition;
    std::atomic<bool> waiting{false};
    std::atomic<bool> answered{false};
    std::thread worker([&] {
        ZMutexLocker locker(&mutex);
        // Set under the mutex, so once the test thread has locked it, the worker is already inside
        // its wait.
        waiting = true;
        EXPECT_TRUE(condition.wait(&mutex, 5000ul));
        answered = true;
        condition.wakeAll();
    });
    ASSERT_TRUE(Eventually([&] { return waiting.load(); }));
    ZMutexLocker locker(&mutex);
    // Wakes the worker, but it cannot go on until the wait below frees the mutex. If this thread
    // took its own wake instead, the worker would sleep on.
    condition.wakeAll();
    QElapsedTimer clock;
    clock.start();
    while (!answered)
        ASSERT_TRUE(condition.wait(&mutex, 5000ul));
    // Far under the 5000 ms limits: an answer that came only through a timeout would fail here.
    EXPECT_LT(clock.elapsed(), 2000);
    locker.unlock();
    worker.join();
}

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A read-write lock that a thread may take again while it holds it, in any
// mix: read inside read, write inside write, and read inside write. Many
// threads may hold it for reading at once; a writer excludes every other
// thread. Each lock call is matched by one unlock(), which releases the
// latest hold of the calling thread.
//
// Asking for write while holding only reads (an upgrade):
// - granted at once when the caller is the only thread holding the lock;
// - otherwise the caller waits, keeping its reads, until the other readers
//   have left. tryLockForWrite refuses at once when another thread is
//   already waiting to upgrade, since neither could ever proceed; the same
//   request through lockForWrite deadlocks, so code that may upgrade while
//   other threads read should use tryLockForWrite.
//
// Waiting writers are preferred: while a writer waits, threads that hold
// nothing wait before reading, so a steady stream of readers cannot starve
// it (threads already holding the lock still re-enter at once). A steady
// stream of writers can hold readers off.
//
// Timeouts are in milliseconds; a negative timeout waits without limit.
//
// A thread keeps the count of its own holds itself, so that taking the lock
// again and giving back all but the last hold touch nothing shared. What
// other threads must see (how many threads hold it, whether one writes,
// who waits) is one atomic word: the first hold and the last release of a
// thread are one atomic step each while nobody waits, and only waits go
// through the mutex.
class ZRecursiveReadWriteLock
{
public:
    ZRecursiveReadWriteLock() = default;
    ZRecursiveReadWriteLock(const ZRecursiveReadWriteLock&) = delete;
    ZRecursiveReadWriteLock& operator=(const ZRecursiveReadWriteLock&) = delete;

    void lockForRead();
    bool tryLockForRead(int timeout = 0);
    void lockForWrite();
    bool tryLockForWrite(int timeout = 0);
    // Releases the calling thread's latest hold; a thread holding nothing
    // is told so by a warning and nothing changes.
    void unlock();

private:
    bool _LockForRead(int timeout);
    bool _LockForWrite(int timeout, bool mayRefuse);
    // The first read of a thread holding nothing, when it cannot be had at once.
    bool _WaitToRead(int timeout);
    // A write of a thread holding nothing, or only reads (an upgrade), when it cannot be had at once.
    bool _WaitToWrite(int timeout, bool mayRefuse, bool upgrade);
    // Wakes the waiting threads after a change they may be waiting for.
    void _Wake();
    template <typename Ready>
    bool _Wait(std::unique_lock<std::mutex>& guard, int timeout, Ready ready);

    // The shared word: the threads holding the lock, the writer, the reader
    // waiting to upgrade, the waiting writers (upgrades included) and the
    // threads that may sleep on the condition.
    static constexpr std::uint64_t kHolder = 1;
    static constexpr std::uint64_t kHolders = (std::uint64_t(1) << 20) - 1;
    static constexpr std::uint64_t kWriter = std::uint64_t(1) << 20;
    static constexpr std::uint64_t kUpgrader = std::uint64_t(1) << 21;
    static constexpr std::uint64_t kWaitingWriter = std::uint64_t(1) << 22;
    static constexpr std::uint64_t kWaitingWriters = kHolders << 22;
    static constexpr std::uint64_t kSleeper = std::uint64_t(1) << 42;
    static constexpr std::uint64_t kSleepers = ~std::uint64_t(0) << 42;

    std::atomic<std::uint64_t> mState{0};
    std::mutex mMutex;
    std::condition_variable mChanged;
};

// Holds the lock that Take takes for a scope.
template <void (ZRecursiveReadWriteLock::*Take)()>
class ZRecursiveLocker
{
public:
    explicit ZRecursiveLocker(ZRecursiveReadWriteLock* lock) : mLock(lock) { relock(); }
    ~ZRecursiveLocker() { unlock(); }
    ZRecursiveLocker(const ZRecursiveLocker&) = delete;
    ZRecursiveLocker& operator=(const ZRecursiveLocker&) = delete;

    void unlock()
    {
        if (mLock && mHeld) {
            mHeld = false;
            mLock->unlock();
        }
    }
    void relock()
    {
        if (mLock && !mHeld) {
            (mLock->*Take)();
            mHeld = true;
        }
    }

private:
    ZRecursiveReadWriteLock* mLock;
    bool mHeld = false;
};

using ZRecursiveReadLocker = ZRecursiveLocker<&ZRecursiveReadWriteLock::lockForRead>;
using ZRecursiveWriteLocker = ZRecursiveLocker<&ZRecursiveReadWriteLock::lockForWrite>;

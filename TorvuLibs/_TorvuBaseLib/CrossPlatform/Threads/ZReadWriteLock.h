#pragma once

#include <pthread.h>

// A read-write lock on POSIX threads, with the operations of QReadWriteLock
// (non-recursive) and its lockers, so that ThreadSanitizer sees it. Waiting
// writers are preferred, as with QReadWriteLock: a steady stream of readers
// cannot starve a writer. A thread must not take it again while it holds it;
// ZRecursiveReadWriteLock is the one that may.
class ZReadWriteLock
{
public:
    constexpr ZReadWriteLock() noexcept = default;
    ~ZReadWriteLock() { pthread_rwlock_destroy(&mLock); }
    ZReadWriteLock(const ZReadWriteLock&) = delete;
    ZReadWriteLock& operator=(const ZReadWriteLock&) = delete;

    void lockForRead() noexcept { pthread_rwlock_rdlock(&mLock); }
    void lockForWrite() noexcept { pthread_rwlock_wrlock(&mLock); }
    // Timeouts in milliseconds (0: not at all, negative: without limit).
    bool tryLockForRead(int timeoutMs = 0) noexcept;
    bool tryLockForWrite(int timeoutMs = 0) noexcept;
    void unlock() noexcept { pthread_rwlock_unlock(&mLock); }

private:
    pthread_rwlock_t mLock = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
};

// Holds the lock that Take takes for a scope; a null lock is allowed.
template <void (ZReadWriteLock::*Take)()>
class ZReadWriteLocker
{
public:
    explicit ZReadWriteLocker(ZReadWriteLock* lock) noexcept : mLock(lock) { relock(); }
    ~ZReadWriteLocker() { unlock(); }
    ZReadWriteLocker(const ZReadWriteLocker&) = delete;
    ZReadWriteLocker& operator=(const ZReadWriteLocker&) = delete;

    void unlock() noexcept
    {
        if (mLock && mLocked) {
            mLocked = false;
            mLock->unlock();
        }
    }
    void relock() noexcept
    {
        if (mLock && !mLocked) {
            (mLock->*Take)();
            mLocked = true;
        }
    }
    ZReadWriteLock* readWriteLock() const noexcept { return mLock; }

private:
    ZReadWriteLock* mLock;
    bool mLocked = false;
};

using ZReadLocker = ZReadWriteLocker<&ZReadWriteLock::lockForRead>;
using ZWriteLocker = ZReadWriteLocker<&ZReadWriteLock::lockForWrite>;

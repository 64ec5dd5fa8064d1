#pragma once

#include <pthread.h>

// The project's mutexes, on POSIX threads: every lock, unlock and wait is a
// call that ThreadSanitizer sees (Qt 5's QMutex sleeps on futexes it cannot
// see, so it took every access under one lock for a race). The operations
// are those of QMutex and QMutexLocker.
//
// Constant-initialised like a plain POSIX mutex: a mutex at namespace scope is
// ready before any constructor of another file runs.
class ZMutex
{
public:
    constexpr ZMutex() noexcept = default;
    ~ZMutex() { pthread_mutex_destroy(&mMutex); }
    ZMutex(const ZMutex&) = delete;
    ZMutex& operator=(const ZMutex&) = delete;

    void lock() noexcept { pthread_mutex_lock(&mMutex); }
    void unlock() noexcept { pthread_mutex_unlock(&mMutex); }
    // Waits up to timeoutMs milliseconds (0: not at all, negative: without
    // limit); true when the mutex is now held.
    bool tryLock(int timeoutMs = 0) noexcept;

    // The standard library's names, for std::unique_lock and std::lock_guard.
    bool try_lock() noexcept { return tryLock(0); }

protected:
    struct RecursiveTag
    {
    };
    constexpr explicit ZMutex(RecursiveTag) noexcept : mMutex(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP) {}

private:
    pthread_mutex_t mMutex = PTHREAD_MUTEX_INITIALIZER;
};

// A mutex its holder may lock again; each lock is matched by one unlock.
class ZRecursiveMutex : public ZMutex
{
public:
    constexpr ZRecursiveMutex() noexcept : ZMutex(RecursiveTag{}) {}
};

// Holds a mutex for a scope, as QMutexLocker does; a null mutex is allowed.
class ZMutexLocker
{
public:
    explicit ZMutexLocker(ZMutex* mutex) noexcept : mMutex(mutex) { relock(); }
    ~ZMutexLocker() { unlock(); }
    ZMutexLocker(const ZMutexLocker&) = delete;
    ZMutexLocker& operator=(const ZMutexLocker&) = delete;

    void unlock() noexcept
    {
        if (mMutex && mLocked) {
            mLocked = false;
            mMutex->unlock();
        }
    }
    void relock() noexcept
    {
        if (mMutex && !mLocked) {
            mMutex->lock();
            mLocked = true;
        }
    }
    ZMutex* mutex() const noexcept { return mMutex; }

private:
    ZMutex* mMutex;
    bool mLocked = false;
};

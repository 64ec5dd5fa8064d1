#include "Threads/ZMutex.h"
#include "Threads/ZReadWriteLock.h"
#include "Threads/ZThreadSanitizer.h"

#include <cerrno>
#include <ctime>

namespace {

// Timed locks wait until a point on the monotonic clock, as the waits of
// ZWaitCondition do: setting the wall clock neither lengthens nor cuts them.
timespec MonotonicIn(int milliseconds)
{
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += milliseconds / 1000;
    at.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
        at.tv_nsec -= 1000000000L;
        ++at.tv_sec;
    }
    return at;
}

// Calls take(until), retried on EINTR. The clock-taking locks are not among
// the calls ThreadSanitizer (clang 14) intercepts: there the lock is
// announced to it as a try-lock that succeeded or failed, as its own
// interceptor of the wall-clock timed lock does.
template <typename Take>
bool TimedLock(void* lock, bool read, int timeoutMs, Take take)
{
    const timespec until = MonotonicIn(timeoutMs);
#ifdef Z_TSAN_ENABLED
    const unsigned flags = read ? __tsan_mutex_try_read_lock : __tsan_mutex_try_lock;
    __tsan_mutex_pre_lock(lock, flags);
#else
    static_cast<void>(lock);
    static_cast<void>(read);
#endif
    int rc;
    while ((rc = take(&until)) == EINTR) {
    }
#ifdef Z_TSAN_ENABLED
    __tsan_mutex_post_lock(lock, rc == 0 ? flags : flags | __tsan_mutex_try_lock_failed, 0);
#endif
    return rc == 0;
}

} // namespace

bool ZMutex::tryLock(int timeoutMs) noexcept
{
    if (timeoutMs < 0) {
        lock();
        return true;
    }
    if (timeoutMs == 0)
        return pthread_mutex_trylock(&mMutex) == 0;
    return TimedLock(&mMutex, false, timeoutMs, [this](const timespec* until) {
        return pthread_mutex_clocklock(&mMutex, CLOCK_MONOTONIC, until);
    });
}

bool ZReadWriteLock::tryLockForRead(int timeoutMs) noexcept
{
    if (timeoutMs < 0) {
        lockForRead();
        return true;
    }
    if (timeoutMs == 0)
        return pthread_rwlock_tryrdlock(&mLock) == 0;
    return TimedLock(&mLock, true, timeoutMs, [this](const timespec* until) {
        return pthread_rwlock_clockrdlock(&mLock, CLOCK_MONOTONIC, until);
    });
}

bool ZReadWriteLock::tryLockForWrite(int timeoutMs) noexcept
{
    if (timeoutMs < 0) {
        lockForWrite();
        return true;
    }
    if (timeoutMs == 0)
        return pthread_rwlock_trywrlock(&mLock) == 0;
    return TimedLock(&mLock, false, timeoutMs, [this](const timespec* until) {
        return pthread_rwlock_clockwrlock(&mLock, CLOCK_MONOTONIC, until);
    });
}

#include "Threads/ZMutex.h"
#include "Threads/ZReadWriteLock.h"

#include <cerrno>
#include <ctime>

namespace {

// pthread's timed locks take a point on the wall clock.
timespec WallClockIn(int milliseconds)
{
    timespec at{};
    clock_gettime(CLOCK_REALTIME, &at);
    at.tv_sec += milliseconds / 1000;
    at.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
        at.tv_nsec -= 1000000000L;
        ++at.tv_sec;
    }
    return at;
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
    const timespec until = WallClockIn(timeoutMs);
    int rc;
    while ((rc = pthread_mutex_timedlock(&mMutex, &until)) == EINTR) {
    }
    return rc == 0;
}

bool ZReadWriteLock::tryLockForRead(int timeoutMs) noexcept
{
    if (timeoutMs < 0) {
        lockForRead();
        return true;
    }
    if (timeoutMs == 0)
        return pthread_rwlock_tryrdlock(&mLock) == 0;
    const timespec until = WallClockIn(timeoutMs);
    int rc;
    while ((rc = pthread_rwlock_timedrdlock(&mLock, &until)) == EINTR) {
    }
    return rc == 0;
}

bool ZReadWriteLock::tryLockForWrite(int timeoutMs) noexcept
{
    if (timeoutMs < 0) {
        lockForWrite();
        return true;
    }
    if (timeoutMs == 0)
        return pthread_rwlock_trywrlock(&mLock) == 0;
    const timespec until = WallClockIn(timeoutMs);
    int rc;
    while ((rc = pthread_rwlock_timedwrlock(&mLock, &until)) == EINTR) {
    }
    return rc == 0;
}

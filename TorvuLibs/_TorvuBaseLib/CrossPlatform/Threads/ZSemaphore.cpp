/*
 * Callers take permits from one count under mMutex and sleep on mChanged while it is too small;
 * release raises the count and wakes them.
 */
#include "Threads/ZSemaphore.h"

void ZSemaphore::acquire(int n)
{
    ZMutexLocker locker(&mMutex);
    while (mAvailable < n)
        mChanged.wait(&mMutex);
    mAvailable -= n;
}

bool ZSemaphore::tryAcquire(int n)
{
    ZMutexLocker locker(&mMutex);
    if (mAvailable < n)
        return false;
    mAvailable -= n;
    return true;
}

bool ZSemaphore::tryAcquire(int n, int timeoutMs)
{
    if (timeoutMs < 0) {
        acquire(n);
        return true;
    }
    const QDeadlineTimer deadline(timeoutMs);
    ZMutexLocker locker(&mMutex);
    while (mAvailable < n) {
        if (!mChanged.wait(&mMutex, deadline))
            break;
    }
    // Decided by the count, not by the wait's result, so permits that arrive just as the time runs
    // out are still taken.
    if (mAvailable < n)
        return false;
    mAvailable -= n;
    return true;
}

void ZSemaphore::release(int n)
{
    ZMutexLocker locker(&mMutex);
    mAvailable += n;
    // Waiters may want different amounts: after a release of 3 from zero, one wanting 5 sleeps on
    // while one wanting 2 proceeds.
    mChanged.wakeAll();
}

int ZSemaphore::available() const
{
    ZMutexLocker locker(&mMutex);
    return mAvailable;
}

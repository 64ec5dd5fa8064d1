#include "Threads/ZWaitCondition.h"

#include <cerrno>
#include <ctime>

ZWaitCondition::ZWaitCondition()
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&mCondition, &attributes);
    pthread_condattr_destroy(&attributes);
}

ZWaitCondition::~ZWaitCondition()
{
    pthread_cond_destroy(&mCondition);
    pthread_mutex_destroy(&mMutex);
}

bool ZWaitCondition::wait(ZMutex* mutex, unsigned long milliseconds)
{
    if (milliseconds == ULONG_MAX)
        return wait(mutex, QDeadlineTimer(QDeadlineTimer::Forever));
    return wait(mutex, QDeadlineTimer(static_cast<qint64>(milliseconds)));
}

bool ZWaitCondition::wait(ZMutex* mutex, QDeadlineTimer deadline)
{
    if (!mutex)
        return false;
    timespec until{};
    const bool forever = deadline.isForever();
    if (!forever) {
        const qint64 remaining = deadline.remainingTimeNSecs();
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += static_cast<time_t>(remaining / 1000000000LL);
        until.tv_nsec += static_cast<long>(remaining % 1000000000LL);
        if (until.tv_nsec >= 1000000000L) {
            until.tv_nsec -= 1000000000L;
            ++until.tv_sec;
        }
    }

    // Counted as a waiter before the caller's mutex is let go, so that a wake
    // sent once the caller's mutex is free always finds this wait.
    pthread_mutex_lock(&mMutex);
    ++mWaiters;
    mutex->unlock();
    // Wakes sent before this wait began are for the threads already waiting:
    // this one sleeps first and takes a wake only once it is signalled.
    int rc;
    for (;;) {
        rc = forever ? pthread_cond_wait(&mCondition, &mMutex)
                     : pthread_cond_timedwait(&mCondition, &mMutex, &until);
        if (rc == 0 && mWakeups == 0)
            continue;
        break;
    }
    const bool woken = rc == 0;
    if (woken)
        --mWakeups;
    --mWaiters;
    pthread_mutex_unlock(&mMutex);
    mutex->lock();
    return woken;
}

void ZWaitCondition::wakeOne()
{
    pthread_mutex_lock(&mMutex);
    if (mWakeups < mWaiters)
        ++mWakeups;
    pthread_cond_signal(&mCondition);
    pthread_mutex_unlock(&mMutex);
}

void ZWaitCondition::wakeAll()
{
    pthread_mutex_lock(&mMutex);
    mWakeups = mWaiters;
    pthread_cond_broadcast(&mCondition);
    pthread_mutex_unlock(&mMutex);
}

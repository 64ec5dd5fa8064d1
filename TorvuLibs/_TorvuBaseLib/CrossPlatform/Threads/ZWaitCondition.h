#pragma once

#include "Threads/ZMutex.h"

#include <QDeadlineTimer>
#include <climits>
#include <pthread.h>

// A wait condition on POSIX threads with the operations of QWaitCondition,
// so that ThreadSanitizer sees the waits. As with QWaitCondition, a wait
// returns true only for a wake (never spuriously) and false when its time is
// up; timeouts run on the monotonic clock, so changing the wall clock moves
// no deadline.
class ZWaitCondition
{
public:
    ZWaitCondition();
    ~ZWaitCondition();
    ZWaitCondition(const ZWaitCondition&) = delete;
    ZWaitCondition& operator=(const ZWaitCondition&) = delete;

    // The caller holds the mutex; it is released while waiting and held
    // again on return. ULONG_MAX milliseconds waits without limit.
    bool wait(ZMutex* mutex, unsigned long milliseconds = ULONG_MAX);
    bool wait(ZMutex* mutex, QDeadlineTimer deadline);

    void wakeOne();
    void wakeAll();

private:
    pthread_mutex_t mMutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t mCondition;
    int mWaiters = 0;
    int mWakeups = 0;
};

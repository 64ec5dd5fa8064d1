#pragma once

#include "Threads/ZMutex.h"
#include "Threads/ZWaitCondition.h"

// A counting semaphore with the operations of QSemaphore, built on the
// project's mutex and wait condition so that ThreadSanitizer sees it.
class ZSemaphore
{
public:
    explicit ZSemaphore(int n = 0) : mAvailable(n) {}
    ZSemaphore(const ZSemaphore&) = delete;
    ZSemaphore& operator=(const ZSemaphore&) = delete;

    void acquire(int n = 1);
    // Without waiting.
    bool tryAcquire(int n = 1);
    // Waits up to timeoutMs milliseconds; negative waits without limit.
    bool tryAcquire(int n, int timeoutMs);
    void release(int n = 1);
    int available() const;

private:
    mutable ZMutex mMutex;
    ZWaitCondition mChanged;
    int mAvailable;
};

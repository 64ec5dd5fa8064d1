#pragma once

#include <atomic>

#include "Callbacks/ZCallback.h"
#include "Threads/ZMutex.h"

class QThread;
class _ThreadWithMessageQueueQT;

// A cancellable sender bound to one thread: calls posted through it run there,
// through the message queue that thread has when they are posted, unless the
// messenger has been cancelled meanwhile. While the thread has no queue, or
// its queue is ending, nothing is posted. A cancelled messenger is handed to
// ZThreadMessengerManager, which deletes it once no call posted through it is
// still queued; never delete one yourself.
class ZThreadMessenger
{
public:
    // Bound to the calling thread.
    ZThreadMessenger();
    // Bound to the queue's thread (to none when it has not started).
    explicit ZThreadMessenger(_ThreadWithMessageQueueQT* target);
    explicit ZThreadMessenger(QThread* thread);
    ZThreadMessenger(const ZThreadMessenger&) = delete;
    ZThreadMessenger& operator=(const ZThreadMessenger&) = delete;

    // False, and nothing posted, while the thread has no queue or it is ending.
    bool PostWork(const ZCallback& callback);
    // The same, taking over the holder's callback instead of a clone.
    bool PostWork(ZCallback&& callback);
    // Runs on the target thread: the call, unless cancelled.
    void ReturnThreadCallback(ZCallback& callback);
    // From now on the caller must not use the messenger.
    void CancelWork();

    // The queue of the bound thread now, or null.
    _ThreadWithMessageQueueQT* GetTarget() const;
    QThread* GetThread() const { return mThread; }
    bool IsCancelled() const { return mCancelled; }
    // Whether a call posted through this messenger still exists in a queue.
    bool HasQueuedWork() const { return mQueued > 0; }
    // Held by whoever runs, off any queue, a call meant for the thread: one
    // lock per thread, so that such calls run one at a time as they would on
    // the thread's queue.
    static ZRecursiveMutex& QueuelessLock(QThread* thread);

private:
    friend class ZThreadMessengerManager;
    friend class ZThreadMessengerCall;
    ~ZThreadMessenger() = default;

    QThread* mThread;
    std::atomic<bool> mCancelled{false};
    std::atomic<int> mQueued{0};
};

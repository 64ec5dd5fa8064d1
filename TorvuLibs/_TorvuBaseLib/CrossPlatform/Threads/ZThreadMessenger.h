#pragma once

#include <atomic>

#include "Callbacks/ZCallback.h"

class QThread;
class _ThreadWithMessageQueueQT;

// A cancellable sender bound to one thread: calls posted through it run there,
// through the message queue that thread has when they are posted, unless the
// messenger has been cancelled meanwhile. Posted while the thread has no queue
// (none yet, or no more), a call is dropped and said so in the log, never run
// elsewhere. A cancelled messenger is handed to ZThreadMessengerManager, which
// deletes it once no call posted through it is still queued; never delete one
// yourself.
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

    // False, and nothing posted, while the thread has no queue.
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

private:
    friend class ZThreadMessengerManager;
    friend class ZThreadMessengerCall;
    ~ZThreadMessenger() = default;
    // Writes the log line for a dropped call, once.
    void Dropped();

    QThread* mThread;
    std::atomic<bool> mCancelled{false};
    std::atomic<bool> mDropSaid{false};
    std::atomic<int> mQueued{0};
};

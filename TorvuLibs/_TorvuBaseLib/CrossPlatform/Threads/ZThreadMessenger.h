#pragma once

#include <atomic>

#include "Callbacks/ZCallback.h"

class _ThreadWithMessageQueueQT;

// A cancellable sender bound to one message-queue thread: calls posted through
// it run there unless the messenger has been cancelled meanwhile. A cancelled
// messenger is handed to ZThreadMessengerManager, which deletes it once no
// call posted through it is still queued; never delete one yourself.
class ZThreadMessenger
{
public:
    // Bound to the queue of the calling thread (none when it has no queue).
    ZThreadMessenger();
    explicit ZThreadMessenger(_ThreadWithMessageQueueQT* target);
    ZThreadMessenger(const ZThreadMessenger&) = delete;
    ZThreadMessenger& operator=(const ZThreadMessenger&) = delete;

    // Does nothing without a target.
    void PostWork(const ZCallback& callback);
    // The same, taking over the holder's callback instead of a clone.
    void PostWork(ZCallback&& callback);
    // Runs on the target thread: the call, unless cancelled.
    void ReturnThreadCallback(ZCallback& callback);
    // From now on the caller must not use the messenger.
    void CancelWork();

    _ThreadWithMessageQueueQT* GetTarget() const { return mTarget; }
    bool IsCancelled() const { return mCancelled; }
    // Whether a call posted through this messenger still exists in a queue.
    bool HasQueuedWork() const { return mQueued > 0; }

private:
    friend class ZThreadMessengerManager;
    friend class ZThreadMessengerCall;
    ~ZThreadMessenger() = default;

    _ThreadWithMessageQueueQT* mTarget;
    std::atomic<bool> mCancelled{false};
    std::atomic<int> mQueued{0};
};

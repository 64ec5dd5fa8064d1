#include "Threads/ZThreadMessenger.h"

#include "Threads/ZThreadMessengerManager.h"
#include "Threads/_ThreadWithMessageQueueQT.h"

#include <QThread>

#include <memory>
#include <unordered_map>

// The call a messenger posts: it runs ReturnThreadCallback with the poster's
// callback, and counts itself as queued work of the messenger for as long as
// any copy of it exists (run or dropped), so the sweep knows when the
// messenger may go.
class ZThreadMessengerCall : public ICallback
{
public:
    ZThreadMessengerCall(ZThreadMessenger* messenger, const ZCallback& callback)
        : mMessenger(messenger), mCallback(callback)
    {
        ++mMessenger->mQueued;
    }
    ZThreadMessengerCall(ZThreadMessenger* messenger, ZCallback&& callback)
        : mMessenger(messenger), mCallback(std::move(callback))
    {
        ++mMessenger->mQueued;
    }
    ZThreadMessengerCall(const ZThreadMessengerCall& other) : mMessenger(other.mMessenger), mCallback(other.mCallback)
    {
        ++mMessenger->mQueued;
    }
    ~ZThreadMessengerCall() override
    {
        // The last touch of the messenger: the sweep may delete it after this.
        --mMessenger->mQueued;
    }

    void Invoke() override { mMessenger->ReturnThreadCallback(mCallback); }
    ICallback* Clone() const override { return new ZThreadMessengerCall(*this); }
    // Answers the callback comparison; only the tests compare callbacks.
    bool Equals(const ICallback& other) const override
    {
        return other.EqualsTarget(mMessenger, ZMethodIdentity::Of(&ZThreadMessenger::ReturnThreadCallback));
    }
    bool EqualsTarget(const void* object, const ZMethodIdentity& function) const override
    {
        return object == mMessenger && function == ZMethodIdentity::Of(&ZThreadMessenger::ReturnThreadCallback);
    }

private:
    ZThreadMessenger* mMessenger;
    ZCallback mCallback;
};

ZThreadMessenger::ZThreadMessenger() : mThread(QThread::currentThread()) {}

ZThreadMessenger::ZThreadMessenger(QThread* thread) : mThread(thread) {}

ZThreadMessenger::ZThreadMessenger(_ThreadWithMessageQueueQT* target)
    : mThread(target ? target->GetQThread() : nullptr)
{
}

_ThreadWithMessageQueueQT* ZThreadMessenger::GetTarget() const
{
    return _ThreadWithMessageQueueQT::FindThread(mThread);
}

bool ZThreadMessenger::PostWork(const ZCallback& callback)
{
    return PostWork(ZCallback(callback));
}

bool ZThreadMessenger::PostWork(ZCallback&& callback)
{
    return _ThreadWithMessageQueueQT::PostWorkToThread(mThread,
                                                       ZCallback(new ZThreadMessengerCall(this, std::move(callback))));
}

ZRecursiveMutex& ZThreadMessenger::QueuelessLock(QThread* thread)
{
    struct Locks
    {
        ZMutex mutex;
        std::unordered_map<QThread*, std::unique_ptr<ZRecursiveMutex>> byThread;
    };
    // Kept past the static destructors: a worker may still deliver then. A
    // thread's entry outlives the thread; a later thread at the same address
    // merely shares it.
    static auto* sLocks = new Locks;
    ZMutexLocker lock(&sLocks->mutex);
    std::unique_ptr<ZRecursiveMutex>& entry = sLocks->byThread[thread];
    if (!entry)
        entry = std::make_unique<ZRecursiveMutex>();
    return *entry;
}

void ZThreadMessenger::ReturnThreadCallback(ZCallback& callback)
{
    if (!mCancelled && !callback.IsEmpty())
        callback.Invoke();
}

void ZThreadMessenger::CancelWork()
{
    mCancelled = true;
    ZThreadMessengerManager::GetInstance()->AddThisToCleanupList(this);
}

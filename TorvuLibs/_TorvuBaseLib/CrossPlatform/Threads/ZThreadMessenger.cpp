#include "Threads/ZThreadMessenger.h"

#include "Threads/ZThreadMessengerManager.h"
#include "Threads/_ThreadWithMessageQueueQT.h"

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
    ZThreadMessengerCall(ZThreadMessenger* messenger, ZCallback&& callback) : mMessenger(messenger)
    {
        mCallback = std::move(callback);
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

ZThreadMessenger::ZThreadMessenger() : mTarget(_ThreadWithMessageQueueQT::GetCurrentThread()) {}

ZThreadMessenger::ZThreadMessenger(_ThreadWithMessageQueueQT* target) : mTarget(target) {}

void ZThreadMessenger::PostWork(const ZCallback& callback)
{
    if (!mTarget)
        return;
    mTarget->PostWork(ZCallback(new ZThreadMessengerCall(this, callback)));
}

void ZThreadMessenger::PostWork(ZCallback&& callback)
{
    if (!mTarget)
        return;
    mTarget->PostWork(ZCallback(new ZThreadMessengerCall(this, std::move(callback))));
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

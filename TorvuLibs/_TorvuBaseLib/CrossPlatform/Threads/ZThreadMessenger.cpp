#include "Threads/ZThreadMessenger.h"

#include "Threads/ZThreadMessengerManager.h"
#include "Threads/_ThreadWithMessageQueueQT.h"

#include <QThread>
#include <QtGlobal>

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
    if (_ThreadWithMessageQueueQT::PostWorkToThread(mThread, ZCallback(new ZThreadMessengerCall(this, std::move(callback)))))
        return true;
    Dropped();
    return false;
}

void ZThreadMessenger::Dropped()
{
    if (mDropSaid.exchange(true))
        return;
    qCritical("ZThreadMessenger: a result for a thread without a message queue is dropped; the requester "
              "must live on a message-queue thread");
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

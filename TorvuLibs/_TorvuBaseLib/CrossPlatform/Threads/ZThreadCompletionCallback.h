#pragma once

#include "Threads/ZMutex.h"
#include "Threads/ZWaitCondition.h"
#include <QThread>
#include <type_traits>
#include <utility>

#include "Callbacks/ICallbackWithOutput.h"
#include "Callbacks/ZCallback.h"
#include "Callbacks/ZCallbackWithOutput1.h"
#include "Callbacks/ZThreadCompletionArgs.h"
#include "Threads/ZThreadMessenger.h"
#include "Threads/_ThreadWithMessageQueueQT.h"

// Handed by a requester to a worker: the worker invokes it with a result, and
// the result is passed to the requester's own callback on the requester's
// thread, through the message queue that thread has at the time. While the
// requester's thread has no queue, the result is passed at once on the
// invoking thread instead, one at a time with every other such result for
// that requesting thread (as its queue would run them), without waiting. A
// result for a queue that is ending is dropped. With wait set, Invoke returns
// only after the delivery ran. Destroying it drops results still queued.
// Create and destroy it on the requesting thread; a waiting one must outlive
// every Invoke.
template <typename T>
class ZThreadCompletionCallback : public ICallbackWithOutput<T>
{
public:
    // Takes ownership of callback and messenger.
    ZThreadCompletionCallback(ICallbackWithOutput<T>* callback, ZThreadMessenger* messenger, bool wait)
        : mCallback(callback), mMessenger(messenger), mWait(wait)
    {
    }
    // With a new messenger bound to the calling thread.
    explicit ZThreadCompletionCallback(ICallbackWithOutput<T>* callback, bool wait = false)
        : ZThreadCompletionCallback(callback, new ZThreadMessenger, wait)
    {
    }
    ZThreadCompletionCallback(const ZThreadCompletionCallback&) = delete;
    ZThreadCompletionCallback& operator=(const ZThreadCompletionCallback&) = delete;

    ~ZThreadCompletionCallback() override
    {
        {
            ZMutexLocker lock(&mMutex);
            delete mCallback;
            mCallback = nullptr;
        }
        mMessenger->CancelWork();
    }

    void Invoke(T result) override
    {
        if (!mMessenger->GetTarget()) {
            // No queue to go through: here and now, but never beside another
            // result for the same requesting thread.
            ZMutexLocker serial(&ZThreadMessenger::QueuelessLock(mMessenger->GetThread()));
            ZMutexLocker lock(&mMutex);
            if (mCallback)
                mCallback->Invoke(static_cast<T&&>(result));
            return;
        }
        if (mWait && mMessenger->GetThread() == QThread::currentThread()) {
            // Waiting here for our own queue would never end: deliver now.
            ReturnThreadCallback(static_cast<T&&>(result));
            return;
        }
        if (!mWait) {
            mMessenger->PostWork(Delivery(result));
            return;
        }
        // Posted without holding mMutex, so that a requesting thread which
        // runs the delivery at once does not have to wait for this one to go
        // to sleep first. mPostMutex keeps tickets in posting order.
        quint64 ticket;
        {
            ZMutexLocker post(&mPostMutex);
            ticket = ++mPosted;
            if (!mMessenger->PostWork(Delivery(result))) {
                // The queue is ending: no delivery to wait for.
                --mPosted;
                return;
            }
        }
        ZMutexLocker lock(&mMutex);
        while (mDelivered < ticket)
            mCondition.wait(&mMutex);
    }

    // Runs on the requesting thread.
    void ReturnThreadCallback(T result)
    {
        ZMutexLocker lock(&mMutex);
        if (mCallback)
            mCallback->Invoke(static_cast<T&&>(result));
        ++mDelivered;
        // Still under mMutex: a worker that finds its delivery done may
        // destroy this object as soon as it gets the mutex.
        mCondition.wakeAll();
    }

    ZThreadCompletionCallback* Clone() const override
    {
        return new ZThreadCompletionCallback(mCallback ? mCallback->Clone() : nullptr,
                                             new ZThreadMessenger(mMessenger->GetThread()), mWait);
    }

    ZThreadMessenger* GetMessenger() const { return mMessenger; }

private:
    using Self = ZThreadCompletionCallback<T>;

    // A value result's trip to the requesting thread. It is posted once and
    // run once, so the result moves along (a reply of many megabytes is not
    // copied on the way); a clone, should one be made, copies it.
    class ValueDelivery : public ZBoundMethodCallback<Self, void (Self::*)(T)>
    {
    public:
        ValueDelivery(Self* object, T&& result)
            : ZBoundMethodCallback<Self, void (Self::*)(T)>(object, &Self::ReturnThreadCallback),
              mResult(std::move(result))
        {
        }
        void Invoke() override { (this->Object()->*this->BoundMethod())(std::move(mResult)); }
        ValueDelivery* Clone() const override { return new ValueDelivery(*this); }

    private:
        T mResult;
    };

    // A reference result travels as the reference: the worker keeps the
    // object alive until the delivery has run. Any other result moves along.
    ZCallback Delivery(T& result)
    {
        if constexpr (std::is_reference_v<T>)
            return ZCallback(new ZCallback1<Self, Self, T>(this, &Self::ReturnThreadCallback, result));
        else
            return ZCallback(new ValueDelivery(this, std::move(result)));
    }

    ICallbackWithOutput<T>* mCallback;
    ZThreadMessenger* mMessenger;
    bool mWait;
    ZMutex mMutex;
    ZMutex mPostMutex;
    ZWaitCondition mCondition;
    quint64 mPosted = 0;
    quint64 mDelivered = 0;
};

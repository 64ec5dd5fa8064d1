#include "Callbacks/ZCallback.h"

#include "Threads/ZMutex.h"

ICallback* ZCallback::TakeCallback()
{
    ZMutexLocker lock(&mMutex);
    ICallback* callback = mCallback;
    mCallback = nullptr;
    return callback;
}

ZCallback& ZCallback::operator=(ZCallback& other)
{
    if (&other == this)
        return *this;
    // Never hold both mutexes at once: two holders assigned to each other on
    // two threads cannot deadlock.
    ICallback* taken = other.TakeCallback();
    ZMutexLocker lock(&mMutex);
    delete mCallback;
    mCallback = taken;
    return *this;
}

ZCallback::~ZCallback()
{
    ZMutexLocker lock(&mMutex);
    delete mCallback;
    mCallback = nullptr;
}

void ZCallback::Invoke()
{
    ZMutexLocker lock(&mMutex);
    if (mCallback)
        mCallback->Invoke();
}

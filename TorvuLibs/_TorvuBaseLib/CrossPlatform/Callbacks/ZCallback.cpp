#include "Callbacks/ZCallback.h"

#include <QMutexLocker>

ICallback* ZCallback::TakeCallback()
{
    QMutexLocker lock(&mMutex);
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
    QMutexLocker lock(&mMutex);
    delete mCallback;
    mCallback = taken;
    return *this;
}

ZCallback::~ZCallback()
{
    QMutexLocker lock(&mMutex);
    delete mCallback;
    mCallback = nullptr;
}

void ZCallback::Invoke()
{
    QMutexLocker lock(&mMutex);
    if (mCallback)
        mCallback->Invoke();
}

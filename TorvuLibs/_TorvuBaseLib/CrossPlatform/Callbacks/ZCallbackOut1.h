#pragma once

#include "Threads/ZMutex.h"

#include "Callbacks/ICallbackWithOutput.h"
#include "Callbacks/ZCallbackWithOutput1.h"

// Owns one result callback (or none) under a mutex; the ZCallback rules apply.
template <typename T>
class ZCallbackOut1
{
public:
    ZCallbackOut1() = default;
    explicit ZCallbackOut1(ICallbackWithOutput<T>* callback) : mCallback(callback) {}
    ZCallbackOut1(const ZCallbackOut1& other) : mCallback(other.mCallback ? other.mCallback->Clone() : nullptr) {}
    ZCallbackOut1& operator=(ZCallbackOut1& other)
    {
        if (&other == this)
            return *this;
        ICallbackWithOutput<T>* taken = other.TakeCallback();
        ZMutexLocker lock(&mMutex);
        delete mCallback;
        mCallback = taken;
        return *this;
    }
    ZCallbackOut1& operator=(ZCallbackOut1&& other) { return *this = other; }
    ~ZCallbackOut1()
    {
        ZMutexLocker lock(&mMutex);
        delete mCallback;
        mCallback = nullptr;
    }

    // Passes the value on to the held callback, if there is one; a value
    // (not a reference) moves on, it is this call's own copy.
    void Invoke(T value)
    {
        ZMutexLocker lock(&mMutex);
        if (mCallback)
            mCallback->Invoke(static_cast<T&&>(value));
    }
    bool IsEmpty() const { return mCallback == nullptr; }

private:
    ICallbackWithOutput<T>* TakeCallback()
    {
        ZMutexLocker lock(&mMutex);
        ICallbackWithOutput<T>* callback = mCallback;
        mCallback = nullptr;
        return callback;
    }

    ZMutex mMutex;
    ICallbackWithOutput<T>* mCallback = nullptr;
};

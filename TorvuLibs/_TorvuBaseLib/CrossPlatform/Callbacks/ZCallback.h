#pragma once

#include "Threads/ZMutex.h"

#include "Callbacks/ICallback.h"
#include "Callbacks/ZMemberCallback.h"
#include "Callbacks/ZStaticCallback.h"

// Owns one callback (or none) and guards it with a mutex, so that one thread
// may invoke it while another replaces or destroys the holder. The mutex is
// held while the callback runs: a callback must not touch its own holder.
// Work is handed over by copying the holder, which clones the callback.
class ZCallback
{
public:
    ZCallback() = default;
    // Takes ownership of a newly created callback.
    explicit ZCallback(ICallback* callback) : mCallback(callback) {}
    // A clone of the source's callback; the source's mutex is not taken.
    ZCallback(const ZCallback& other) : mCallback(other.mCallback ? other.mCallback->Clone() : nullptr) {}
    // Takes over the holder's callback, leaving that holder empty; a new
    // holder, not yet seen by any other thread, takes no lock of its own.
    ZCallback(ZCallback&& other) noexcept : mCallback(other.TakeCallback()) {}
    // Takes over the right-hand holder's callback, leaving that holder empty.
    ZCallback& operator=(ZCallback& other);
    ZCallback& operator=(ZCallback&& other) { return *this = other; }
    ~ZCallback();

    void Invoke();
    bool IsEmpty() const { return mCallback == nullptr; }

private:
    ICallback* TakeCallback();

    ZMutex mMutex;
    ICallback* mCallback = nullptr;
};

#pragma once

#include "Events/ZListenerList.h"

class ZDelegateBase;
class ZEventHandlerHost;

// The delegate list shared by every event. The event owns its delegates; a
// host only records the events in which it holds delegates.
class ZEventBase
{
public:
    ZEventBase() = default;
    // A copied publisher starts with no subscribers of its own.
    ZEventBase(const ZEventBase&) {}
    ZEventBase& operator=(const ZEventBase&) { return *this; }
    virtual ~ZEventBase();

    // Deletes every delegate of that host and takes this event out of the
    // host's record (the host's destructor walks its own copy of it).
    virtual void RemoveDelegatesOfHost(ZEventHandlerHost* host);

    // Deletes every delegate and detaches this event from every host.
    void RemoveAllDelegates();

    int GetDelegateCount() const { return int(mDelegates.size()); }
    bool HasDelegates() const { return !mDelegates.empty(); }

protected:
    // Stores the clone made by makeClone unless host and handler are listed.
    template <typename MakeClone>
    void AddDelegate(const ZDelegateBase& delegate, MakeClone makeClone)
    {
        if (FindDelegate(delegate) >= 0)
            return;
        RegisterWithHost(delegate);
        mDelegates.Append(makeClone());
    }
    void RemoveDelegate(const ZDelegateBase& delegate);

    const ZListenerList<ZDelegateBase*>& Delegates() const { return mDelegates; }

    // Tells a raise in progress that this event is gone, so that it stops
    // without touching it again.
    class RaiseGuard
    {
    public:
        explicit RaiseGuard(ZEventBase& event) : mEvent(event), mOuter(event.mRaiseFlag)
        {
            event.mRaiseFlag = &mDestroyed;
        }
        ~RaiseGuard()
        {
            if (mDestroyed) {
                if (mOuter)
                    *mOuter = true;
            } else {
                mEvent.mRaiseFlag = mOuter;
            }
        }
        bool EventDestroyed() const { return mDestroyed; }

    private:
        ZEventBase& mEvent;
        bool* mOuter;
        bool mDestroyed = false;
    };

private:
    int FindDelegate(const ZDelegateBase& delegate) const;
    void RegisterWithHost(const ZDelegateBase& delegate);
    bool HostStillListed(ZEventHandlerHost* host) const;

    ZListenerList<ZDelegateBase*> mDelegates;
    bool* mRaiseFlag = nullptr;
};

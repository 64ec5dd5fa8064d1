#pragma once

#include <QtGlobal>
#include <vector>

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

    // Deletes every delegate of that host; the host's own record is left alone
    // (the host calls this while it is being destroyed).
    virtual void RemoveDelegatesOfHost(ZEventHandlerHost* host);

    // Deletes every delegate and detaches this event from every host.
    void RemoveAllDelegates();

    int GetDelegateCount() const { return int(mDelegates.size()); }
    bool HasDelegates() const { return !mDelegates.empty(); }

protected:
    struct Entry
    {
        ZDelegateBase* delegate;
        quint64 serial; // increases along the list; a delegate stored later never reuses one
    };
    using Snapshot = std::vector<Entry>;

    // Stores the clone made by makeClone unless host and handler are listed.
    template <typename MakeClone>
    void AddDelegate(const ZDelegateBase& delegate, MakeClone makeClone)
    {
        if (FindDelegate(delegate) >= 0)
            return;
        RegisterWithHost(delegate);
        Append(makeClone());
    }
    void RemoveDelegate(const ZDelegateBase& delegate);

    // The delegate of a snapshot entry if it is still listed, else null.
    ZDelegateBase* StillListed(const Entry& entry) const;
    const std::vector<Entry>& Delegates() const { return mDelegates; }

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
    void Append(ZDelegateBase* clone);
    bool HostStillListed(ZEventHandlerHost* host) const;

    std::vector<Entry> mDelegates;
    quint64 mNextSerial = 0;
    bool* mRaiseFlag = nullptr;
};

#include "Events/ZEventBase.h"

#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"

ZEventBase::~ZEventBase()
{
    RemoveAllDelegates();
    if (mRaiseFlag)
        *mRaiseFlag = true;
}

int ZEventBase::FindDelegate(const ZDelegateBase& delegate) const
{
    return mDelegates.IndexOf([&delegate](const ZDelegateBase* stored) { return stored->Matches(delegate); });
}

void ZEventBase::RegisterWithHost(const ZDelegateBase& delegate)
{
    if (ZEventHandlerHost* host = delegate.GetHost())
        host->AddEvent(this);
}

bool ZEventBase::HostStillListed(ZEventHandlerHost* host) const
{
    return mDelegates.Any([host](const ZDelegateBase* stored) { return stored->GetHost() == host; });
}

void ZEventBase::RemoveDelegate(const ZDelegateBase& delegate)
{
    const int index = FindDelegate(delegate);
    if (index < 0)
        return;
    ZDelegateBase* stored = mDelegates.TakeAt(size_t(index));
    ZEventHandlerHost* host = stored->GetHost();
    delete stored;
    if (host && !HostStillListed(host))
        host->RemoveEvent(this);
}

void ZEventBase::RemoveDelegatesOfHost(ZEventHandlerHost* host)
{
    const std::vector<ZDelegateBase*> removed =
            mDelegates.TakeIf([host](const ZDelegateBase* stored) { return stored->GetHost() == host; });
    for (ZDelegateBase* stored : removed)
        delete stored;
    // Called from anywhere but the host's destructor, the host must forget this
    // event too, or it would reach it after the event is gone. The destructor
    // walks its own copy of the set, so taking the entry out is safe there.
    if (host && !removed.empty())
        host->RemoveEvent(this);
}

void ZEventBase::RemoveAllDelegates()
{
    const std::vector<ZDelegateBase*> removed = mDelegates.TakeAll();
    for (ZDelegateBase* stored : removed) {
        if (ZEventHandlerHost* host = stored->GetHost())
            host->RemoveEvent(this);
        delete stored;
    }
}

#include "Events/ZEventBase.h"

#include <algorithm>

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
    for (size_t i = 0; i < mDelegates.size(); ++i) {
        if (mDelegates[i].delegate->Matches(delegate))
            return int(i);
    }
    return -1;
}

void ZEventBase::RegisterWithHost(const ZDelegateBase& delegate)
{
    if (ZEventHandlerHost* host = delegate.GetHost())
        host->AddEvent(this);
}

void ZEventBase::Append(ZDelegateBase* clone)
{
    mDelegates.push_back(Entry{clone, mNextSerial++});
}

bool ZEventBase::HostStillListed(ZEventHandlerHost* host) const
{
    return std::any_of(mDelegates.begin(), mDelegates.end(),
                       [host](const Entry& e) { return e.delegate->GetHost() == host; });
}

void ZEventBase::RemoveDelegate(const ZDelegateBase& delegate)
{
    const int index = FindDelegate(delegate);
    if (index < 0)
        return;
    ZDelegateBase* stored = mDelegates[size_t(index)].delegate;
    ZEventHandlerHost* host = stored->GetHost();
    mDelegates.erase(mDelegates.begin() + index);
    delete stored;
    if (host && !HostStillListed(host))
        host->RemoveEvent(this);
}

void ZEventBase::RemoveDelegatesOfHost(ZEventHandlerHost* host)
{
    std::vector<Entry> removed;
    auto keep = std::stable_partition(mDelegates.begin(), mDelegates.end(),
                                      [host](const Entry& e) { return e.delegate->GetHost() != host; });
    removed.assign(keep, mDelegates.end());
    mDelegates.erase(keep, mDelegates.end());
    for (const Entry& e : removed)
        delete e.delegate;
}

void ZEventBase::RemoveAllDelegates()
{
    std::vector<Entry> removed;
    removed.swap(mDelegates);
    for (const Entry& e : removed) {
        if (ZEventHandlerHost* host = e.delegate->GetHost())
            host->RemoveEvent(this);
        delete e.delegate;
    }
}

ZDelegateBase* ZEventBase::StillListed(const Entry& entry) const
{
    // Serials ascend along the list, so a binary search finds the entry.
    auto it = std::lower_bound(mDelegates.begin(), mDelegates.end(), entry.serial,
                               [](const Entry& e, quint64 serial) { return e.serial < serial; });
    if (it != mDelegates.end() && it->serial == entry.serial)
        return it->delegate;
    return nullptr;
}

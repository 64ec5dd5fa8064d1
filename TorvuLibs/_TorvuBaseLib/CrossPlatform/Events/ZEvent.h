#pragma once

#include <vector>

#include "Events/ZDelegate.h"
#include "Events/ZEventBase.h"

// Marks an event of one argument: ZEvent<A> is ZEvent<A, ZNullTypelist>.
struct ZNullTypelist
{
};

// An event raised with one argument of type A.
template <typename A>
class ZOneArgEventBase : public ZEventBase
{
public:
    using DelegateType = ZOneArgDelegateBase<A>;

    ~ZOneArgEventBase() override = default;

    void Subscribe(const DelegateType& delegate)
    {
        AddDelegate(delegate, [&delegate]() { return delegate.Clone(); });
    }
    void Unsubscribe(const DelegateType& delegate) { RemoveDelegate(delegate); }

    void RemoveDelegatesOfHost(ZEventHandlerHost* host) override { ZEventBase::RemoveDelegatesOfHost(host); }

    // Calls every delegate listed when the raise begins and still listed when
    // its turn comes, in subscription order, on this thread.
    void Raise(A arg)
    {
        if (!HasDelegates())
            return;
        const Snapshot snapshot = Delegates();
        RaiseGuard guard(*this);
        for (const Entry& entry : snapshot) {
            ZDelegateBase* stored = StillListed(entry);
            if (!stored)
                continue;
            static_cast<DelegateType*>(stored)->Invoke(static_cast<A>(arg));
            if (guard.EventDestroyed())
                return;
        }
    }
};

// An event raised with a sender of type S and an argument record of type Args.
template <typename S, typename Args>
class ZTwoArgEventBase : public ZEventBase
{
public:
    using DelegateType = ZTwoArgDelegateBase<S, Args>;

    void Subscribe(const DelegateType& delegate)
    {
        AddDelegate(delegate, [&delegate]() { return delegate.Clone(); });
    }
    void Unsubscribe(const DelegateType& delegate) { RemoveDelegate(delegate); }

    void RemoveDelegatesOfHost(ZEventHandlerHost* host) override { ZEventBase::RemoveDelegatesOfHost(host); }

    void Raise(S sender, Args args)
    {
        if (!HasDelegates())
            return;
        const Snapshot snapshot = Delegates();
        RaiseGuard guard(*this);
        for (const Entry& entry : snapshot) {
            ZDelegateBase* stored = StillListed(entry);
            if (!stored)
                continue;
            static_cast<DelegateType*>(stored)->Invoke(static_cast<S>(sender), static_cast<Args>(args));
            if (guard.EventDestroyed())
                return;
        }
    }
};

// The type of every event member: ZEvent<Sender&, SomeEventArgs&> or ZEvent<Arg>.
template <typename A1, typename A2 = ZNullTypelist>
class ZEvent : public ZTwoArgEventBase<A1, A2>
{
};

template <typename A1>
class ZEvent<A1, ZNullTypelist> : public ZOneArgEventBase<A1>
{
};

#pragma once

#include <vector>

#include "Events/ZDelegate.h"
#include "Events/ZEventBase.h"

// Marks an event of one argument: ZEvent<A> is ZEvent<A, ZNullTypelist>.
struct ZNullTypelist
{
};

// Subscription and raising shared by both kinds of event; Delegate is the
// delegate type the event stores.
template <typename Delegate>
class ZTypedEventBase : public ZEventBase
{
public:
    using DelegateType = Delegate;

    void Subscribe(const DelegateType& delegate)
    {
        AddDelegate(delegate, [&delegate]() { return delegate.Clone(); });
    }
    void Unsubscribe(const DelegateType& delegate) { RemoveDelegate(delegate); }

    void RemoveDelegatesOfHost(ZEventHandlerHost* host) override { ZEventBase::RemoveDelegatesOfHost(host); }

protected:
    // Calls invoke with every delegate listed when the raise begins and still
    // listed when its turn comes, in subscription order, on this thread. Stops
    // at once if a delegate destroys the event.
    template <typename Invoke>
    void RaiseEach(const Invoke& invoke)
    {
        if (!HasDelegates())
            return;
        RaiseGuard guard(*this);
        Delegates().Walk([&invoke, &guard](ZDelegateBase* stored) {
            invoke(*static_cast<DelegateType*>(stored));
            return !guard.EventDestroyed();
        });
    }
};

// An event raised with one argument of type A.
template <typename A>
class ZOneArgEventBase : public ZTypedEventBase<ZOneArgDelegateBase<A>>
{
public:
    using DelegateType = ZOneArgDelegateBase<A>;

    ~ZOneArgEventBase() override = default;

    void Raise(A arg)
    {
        this->RaiseEach([&arg](DelegateType& delegate) { delegate.Invoke(static_cast<A>(arg)); });
    }
};

// An event raised with a sender of type S and an argument record of type Args.
template <typename S, typename Args>
class ZTwoArgEventBase : public ZTypedEventBase<ZTwoArgDelegateBase<S, Args>>
{
public:
    using DelegateType = ZTwoArgDelegateBase<S, Args>;

    void Raise(S sender, Args args)
    {
        this->RaiseEach([&sender, &args](DelegateType& delegate) {
            delegate.Invoke(static_cast<S>(sender), static_cast<Args>(args));
        });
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

// Subscribes or unsubscribes one delegate, so that connecting and disconnecting walk one list.
template <class Event, class Delegate>
void ConnectEvent(bool subscribe, Event& event, const Delegate& delegate)
{
    if (subscribe)
        event.Subscribe(delegate);
    else
        event.Unsubscribe(delegate);
}

#pragma once

#include <QString>
#include <type_traits>

#include "Events/ZMethodIdentity.h"

class ZEventHandlerHost;

// A subscription: which host, which handler. Concrete delegates add the call.
class ZDelegateBase
{
public:
    virtual ~ZDelegateBase() = default;

    ZEventHandlerHost* GetHost() const { return mHost; }
    // Names the delegate for the tests' reports; dispatch never needs it.
    const QString& GetName() const { return mName; }

    // Same host and same handler method; the name plays no part.
    bool Matches(const ZDelegateBase& other) const
    {
        return mObject == other.mObject && mHandler == other.mHandler;
    }

protected:
    ZDelegateBase(ZEventHandlerHost* host, const void* object, const ZMethodIdentity& handler)
        : mHost(host), mObject(object), mHandler(handler), mName(QStringLiteral("Unnamed event"))
    {
    }
    ZDelegateBase(const ZDelegateBase&) = default;
    ZDelegateBase& operator=(const ZDelegateBase&) = delete;

private:
    ZEventHandlerHost* mHost;
    const void* mObject; // the host, or the bound object when it is not a host
    ZMethodIdentity mHandler;
    QString mName;
};

namespace ZDelegateDetail {
// The host part of a subscriber; null for an object that is no ZEventHandlerHost.
template <typename Host>
ZEventHandlerHost* HostOf(Host* host)
{
    if constexpr (std::is_base_of_v<ZEventHandlerHost, Host>)
        return static_cast<ZEventHandlerHost*>(host);
    else
        return nullptr;
}
template <typename Host>
const void* ObjectOf(Host* host)
{
    if constexpr (std::is_base_of_v<ZEventHandlerHost, Host>)
        return static_cast<const void*>(static_cast<ZEventHandlerHost*>(host));
    else
        return static_cast<const void*>(host);
}
} // namespace ZDelegateDetail

template <typename A>
class ZOneArgDelegateBase : public ZDelegateBase
{
public:
    ~ZOneArgDelegateBase() override = default;
    virtual ZOneArgDelegateBase* Clone() const = 0;
    virtual void Invoke(A arg) = 0;

protected:
    using ZDelegateBase::ZDelegateBase;
};

template <typename S, typename Args>
class ZTwoArgDelegateBase : public ZDelegateBase
{
public:
    ~ZTwoArgDelegateBase() override = default;
    virtual ZTwoArgDelegateBase* Clone() const = 0;
    virtual void Invoke(S sender, Args args) = 0;

protected:
    using ZDelegateBase::ZDelegateBase;
};

// Host is the subscribing class, Target the class declaring the handler
// (Host itself or one of its bases).
template <typename Host, typename Target, typename A>
class ZOneArgDelegate : public ZOneArgDelegateBase<A>
{
public:
    using Method = void (Target::*)(A);

    ZOneArgDelegate(Host* host, Method method)
        : ZOneArgDelegateBase<A>(ZDelegateDetail::HostOf(host), ZDelegateDetail::ObjectOf(host),
                                 ZMethodIdentity::Of(method)),
          mTarget(host), mMethod(method)
    {
    }

    ZOneArgDelegate* Clone() const override { return new ZOneArgDelegate(*this); }

    void Invoke(A arg) override
    {
        // The handler may delete this delegate: take what the call needs first.
        Target* target = mTarget;
        const Method method = mMethod;
        (target->*method)(static_cast<A>(arg));
    }

private:
    Target* mTarget;
    Method mMethod;
};

template <typename Host, typename Target, typename S, typename Args>
class ZTwoArgDelegate : public ZTwoArgDelegateBase<S, Args>
{
public:
    using Method = void (Target::*)(S, Args);

    ZTwoArgDelegate(Host* host, Method method)
        : ZTwoArgDelegateBase<S, Args>(ZDelegateDetail::HostOf(host), ZDelegateDetail::ObjectOf(host),
                                       ZMethodIdentity::Of(method)),
          mTarget(host), mMethod(method)
    {
    }

    ZTwoArgDelegate* Clone() const override { return new ZTwoArgDelegate(*this); }

    void Invoke(S sender, Args args) override
    {
        Target* target = mTarget;
        const Method method = mMethod;
        (target->*method)(static_cast<S>(sender), static_cast<Args>(args));
    }

private:
    Target* mTarget;
    Method mMethod;
};

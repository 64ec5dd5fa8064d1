#pragma once

#include <type_traits>

#include "Callbacks/ICallback.h"

// Callbacks bound to an object and one of its methods. Host is the object's
// class, Target the class that declares the method (Host or a base of it).
// None of them owns the object.

// The object and method a member callback is bound to; callbacks are equal
// when both match.
template <typename Target, typename Method>
class ZBoundMethodCallback : public ICallback
{
public:
    // Answers the callback comparison; only the tests compare callbacks.
    bool Equals(const ICallback& other) const override
    {
        return other.EqualsTarget(static_cast<const void*>(mObject), ZMethodIdentity::Of(mMethod));
    }
    bool EqualsTarget(const void* object, const ZMethodIdentity& function) const override
    {
        return object == static_cast<const void*>(mObject) && function == ZMethodIdentity::Of(mMethod);
    }

protected:
    ZBoundMethodCallback(Target* object, Method method) : mObject(object), mMethod(method) {}

    Target* Object() const { return mObject; }
    Method BoundMethod() const { return mMethod; }

private:
    Target* mObject;
    Method mMethod;
};

template <typename Host, typename Target>
class ZCallback0 : public ZBoundMethodCallback<Target, void (Target::*)()>
{
public:
    using Method = void (Target::*)();

    ZCallback0(Host* object, Method method) : ZBoundMethodCallback<Target, Method>(object, method) {}

    void Invoke() override { (this->Object()->*this->BoundMethod())(); }
    ZCallback0* Clone() const override { return new ZCallback0(*this); }
};

// Calls the method with a reference to an object that the caller keeps alive.
template <typename Host, typename Target, typename A>
class ZCallback1 : public ZBoundMethodCallback<Target, void (Target::*)(std::remove_reference_t<A>&)>
{
public:
    using Value = std::remove_reference_t<A>;
    using Method = void (Target::*)(Value&);

    ZCallback1(Host* object, Method method, Value& arg)
        : ZBoundMethodCallback<Target, Method>(object, method), mArg(&arg)
    {
    }

    void Invoke() override { (this->Object()->*this->BoundMethod())(*mArg); }
    ZCallback1* Clone() const override { return new ZCallback1(*this); }

private:
    Value* mArg;
};

// Keeps its own copy of the argument; every call gets a fresh copy of it.
template <typename Host, typename Target, typename A>
class ZCallback1V : public ZBoundMethodCallback<Target, void (Target::*)(A)>
{
public:
    using Value = std::decay_t<A>;
    using Method = void (Target::*)(A);

    ZCallback1V(Host* object, Method method, const Value& arg)
        : ZBoundMethodCallback<Target, Method>(object, method), mArg(arg)
    {
    }

    void Invoke() override { (this->Object()->*this->BoundMethod())(Value(mArg)); }
    ZCallback1V* Clone() const override { return new ZCallback1V(*this); }

private:
    Value mArg;
};

#pragma once

#include "Callbacks/ICallbackWithOutput.h"

// Calls a method of an object with the result it is given.
template <typename Host, typename Target, typename T>
class ZCallbackWithOutput1 : public ICallbackWithOutput<T>
{
public:
    using Method = void (Target::*)(T);

    ZCallbackWithOutput1(Host* object, Method method) : mObject(object), mMethod(method) {}

    // A value moves on to the method: it is this call's own copy.
    void Invoke(T result) override { (mObject->*mMethod)(static_cast<T&&>(result)); }
    ZCallbackWithOutput1* Clone() const override { return new ZCallbackWithOutput1(*this); }

private:
    Target* mObject;
    Method mMethod;
};

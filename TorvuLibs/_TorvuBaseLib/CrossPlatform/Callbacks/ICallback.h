#pragma once

#include "Events/ZMethodIdentity.h"

// A deferred call without arguments at call time.
class ICallback
{
public:
    virtual ~ICallback() = default;
    virtual void Invoke() = 0;
    virtual ICallback* Clone() const = 0;
    // Asks other.EqualsTarget with this callback's object and function.
    virtual bool Equals(const ICallback& other) const = 0;
    // True when object and function are this callback's (static callbacks
    // compare the function only).
    virtual bool EqualsTarget(const void* object, const ZMethodIdentity& function) const = 0;
};

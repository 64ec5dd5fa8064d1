#pragma once

// A deferred call that receives one result value at call time.
template <typename T>
class ICallbackWithOutput
{
public:
    virtual ~ICallbackWithOutput() = default;
    virtual void Invoke(T result) = 0;
    virtual ICallbackWithOutput* Clone() const = 0;
};

/*
 * Packs a plain function pointer and copies of its one or two arguments into an ICallback, to be
 * called later and as often as wanted. The base class holds the function and answers comparisons,
 * while the derived templates add the arguments, the call and the cloning.
 */
#pragma once

#include <type_traits>

#include "Callbacks/ICallback.h"

// Callbacks to free (or static) functions with stored copies of their
// arguments. Equality looks at the function only.

template <typename Function>
class ZFunctionCallback : public ICallback
{
public:
    // Answers the callback comparison; only the tests compare callbacks.
    bool Equals(const ICallback& other) const override
    {
        // A static callback has no object, so it offers null in its place.
        return other.EqualsTarget(nullptr, ZMethodIdentity::Of(mFunction));
    }
    bool EqualsTarget(const void*, const ZMethodIdentity& function) const override
    {
        return function == ZMethodIdentity::Of(mFunction);
    }

protected:
    explicit ZFunctionCallback(Function function) : mFunction(function) {}

    Function mFunction;
};

template <typename A>
class ZStaticCallback1 : public ZFunctionCallback<void (*)(A)>
{
public:
    using Function = void (*)(A);
    using Value = std::decay_t<A>;

    ZStaticCallback1(Function function, const Value& arg) : ZFunctionCallback<Function>(function), mArg(arg) {}

    // The function gets a temporary copy, so the stored argument is unchanged for a later Invoke
    // or Clone.
    void Invoke() override { this->mFunction(Value(mArg)); }
    ZStaticCallback1* Clone() const override { return new ZStaticCallback1(*this); }

private:
    // The decayed type: for a const std::string& parameter this is a std::string, so the caller's
    // own may be gone by call time.
    Value mArg;
};

template <typename A, typename B>
class ZStaticCallback2 : public ZFunctionCallback<void (*)(A, B)>
{
public:
    using Function = void (*)(A, B);
    using ValueA = std::decay_t<A>;
    using ValueB = std::decay_t<B>;

    ZStaticCallback2(Function function, const ValueA& a, const ValueB& b)
        : ZFunctionCallback<Function>(function), mA(a), mB(b)
    {
    }

    void Invoke() override { this->mFunction(ValueA(mA), ValueB(mB)); }
    ZStaticCallback2* Clone() const override { return new ZStaticCallback2(*this); }

private:
    ValueA mA;
    ValueB mB;
};

#include "Numerics/ZSimpleDerivativeHelper.h"

#include <limits>

namespace {

double ClampFinite(double value)
{
    const double max = std::numeric_limits<double>::max();
    if (value > max)
        return max;
    if (value < -max)
        return -max;
    return value;
}

} // namespace

ZSimpleDerivativeHelper::ZSimpleDerivativeHelper() = default;

ZSimpleDerivativeHelper::ZSimpleDerivativeHelper(int span, bool forceAlignment, bool prefill)
{
    for (ZDerivativeCalculator* calculator : {&mFirst, &mSecond}) {
        calculator->SetDerivativeSpan(span);
        calculator->SetForceAlignment(forceAlignment);
        calculator->SetEnablePrefill(prefill);
    }
}

// Offered with ZSimpleDerivativeHelper's interface; only the tests ask for it.
void ZSimpleDerivativeHelper::SetDerivativeSpan(int span)
{
    mFirst.SetDerivativeSpan(span);
    mSecond.SetDerivativeSpan(span);
}

// Offered with ZSimpleDerivativeHelper's interface; nothing here asks for it yet.
void ZSimpleDerivativeHelper::SetForceAlignment(bool force)
{
    mFirst.SetForceAlignment(force);
    mSecond.SetForceAlignment(force);
}

// Offered with ZSimpleDerivativeHelper's interface; only the tests ask for it.
void ZSimpleDerivativeHelper::Reset()
{
    mFirst.Reset();
    mSecond.Reset();
}

// Offered with ZSimpleDerivativeHelper's interface; only the tests ask for it.
bool ZSimpleDerivativeHelper::CalculateDerivative(double x, double y1, double y2,
                                                  ZPointEx<double>& out1, ZPointEx<double>& out2)
{
    const double cx = ClampFinite(x);
    const bool first = mFirst.CalculateDerivative(ZPointEx<double>(cx, ClampFinite(y1)), out1);
    const bool second = mSecond.CalculateDerivative(ZPointEx<double>(cx, ClampFinite(y2)), out2);
    return first && second;
}

#pragma once

#include "Numerics/ZDerivativeCalculator.h"

// Two derivative calculators fed with a shared x.
class ZSimpleDerivativeHelper
{
public:
    ZSimpleDerivativeHelper();
    ZSimpleDerivativeHelper(int span, bool forceAlignment, bool prefill);

    void SetDerivativeSpan(int span);
    void SetForceAlignment(bool force);
    void Reset();

    // Feeds (x, y1) and (x, y2), coordinates clamped to the finite range (NaN
    // stays NaN); true only when both gave a derivative.
    bool CalculateDerivative(double x, double y1, double y2,
                             ZPointEx<double>& out1, ZPointEx<double>& out2);

private:
    ZDerivativeCalculator mFirst;
    ZDerivativeCalculator mSecond;
};

#pragma once

#include <limits>

// Tests and tolerance comparisons of doubles shared by every numeric class.
class ZDoubleHelper
{
public:
    // constexpr so that other statics may use them during start-up.
    static constexpr double Infinity = std::numeric_limits<double>::infinity();
    // Bit pattern 0x7FF8000000000000.
    static constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
    // Max and -Max also mark a value that was never set.
    static constexpr double Max = std::numeric_limits<double>::max();
    static constexpr double Min = std::numeric_limits<double>::min();

    static bool IsNan(double x);
    // Also true for NaN.
    static bool IsInfinite(double x);
    // False for NaN, the infinities and the unset markers +-Max.
    static bool IsValid(double x);
    static bool IsZero(double x, double tolerance);
    static bool Equals(double a, double b, double tolerance);
    // 0 within the tolerance, -1 when a < b, otherwise +1 (NaN included).
    static int Compare(double a, double b, double tolerance);
    static bool IsInteger(double x, double tolerance);
    // Decimal places that carry information out of 15 significant digits.
    static int GetNumberOfSignificantDigits(double x);
    static void TestUnusualFPBehavior();
};

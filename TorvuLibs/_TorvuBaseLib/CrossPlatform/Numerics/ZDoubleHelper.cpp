/*
 * Classifies doubles and compares them within a tolerance chosen by the caller. The limit is
 * strict: a difference equal to the tolerance counts as a difference, and a tolerance of 0 accepts
 * nothing. The functions keep no state, so they can be called in any order.
 */
#include "Numerics/ZDoubleHelper.h"

#include "Numerics/SaturatingCast.h"

#include <cmath>
#include <cstdint>
#include <limits>

bool ZDoubleHelper::IsNan(double x)
{
    return std::isnan(x);
}

bool ZDoubleHelper::IsInfinite(double x)
{
    return std::isnan(x) || std::isinf(x);
}

bool ZDoubleHelper::IsValid(double x)
{
    if (IsInfinite(x))
        return false;
    return x != Max && x != -Max;
}

// Offered with ZDoubleHelper's interface; only the tests ask for it.
bool ZDoubleHelper::IsZero(double x, double tolerance)
{
    return tolerance > std::fabs(x);
}

// Offered with ZDoubleHelper's interface; only the tests ask for it.
bool ZDoubleHelper::Equals(double a, double b, double tolerance)
{
    return tolerance > std::fabs(b - a);
}

int ZDoubleHelper::Compare(double a, double b, double tolerance)
{
    const double d = b - a;
    if (tolerance > std::fabs(d))
        return 0;
    return a < b ? -1 : 1;
}

bool ZDoubleHelper::IsInteger(double x, double tolerance)
{
    const double lower = static_cast<double>(SaturatingCast<std::int32_t>(std::floor(x)));
    if (tolerance > std::fabs(x - lower))
        return true;
    // The upper neighbour is tried too, because 2.9999 is close to 3 but far from its floor 2.
    const double upper = static_cast<double>(SaturatingCast<std::int32_t>(std::ceil(x)));
    return tolerance > std::fabs(x - upper);
}

int ZDoubleHelper::GetNumberOfSignificantDigits(double x)
{
    x = std::fabs(x);
    const std::int64_t ip = SaturatingCast<std::int64_t>(x);
    const double frac = x - static_cast<double>(ip);
    int n = 15;
    if (ip != 0) {
        int digits = 0;
        for (std::int64_t v = ip; v != 0; v /= 10)
            ++digits;
        n = 15 - digits;
        if (n < 0)
            n = -1;
    }
    if (n < 0)
        return 0;
    // For 123.45 three digits are used up, so n is 12 and s is 450000000000; dropping ten zeros
    // leaves 2 places.
    std::int64_t s = SaturatingCast<std::int64_t>(frac * std::pow(10.0, n) + 0.5);
    while (s % 10 == 0) {
        // Also ends the loop for s = 0, which stays divisible by 10 forever.
        if (n == 0)
            return 0;
        s /= 10;
        --n;
    }
    return n;
}

// Offered with ZDoubleHelper's interface; nothing here asks for it yet.
void ZDoubleHelper::TestUnusualFPBehavior()
{
}

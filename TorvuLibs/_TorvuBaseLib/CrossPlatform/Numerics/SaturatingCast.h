#pragma once

#include <cmath>
#include <limits>

// Converts like a C cast to the integer type but without undefined behaviour
// out of range: NaN gives 0, values beyond the range its nearer end.
template <typename Int>
Int SaturatingCast(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    if (x <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    return static_cast<Int>(x);
}

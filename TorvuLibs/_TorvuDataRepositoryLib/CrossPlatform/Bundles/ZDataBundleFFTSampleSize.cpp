#include "Bundles/ZDataBundleFFT.h"

#include <cmath>
#include <cstdlib>

namespace {

// A count from a double as the unsigned 32-bit truncation; NaN and negative give 0, too large all ones.
unsigned int TruncatedCount(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967295.0)
        return 0xFFFFFFFFu;
    return unsigned(value);
}

unsigned int Distance(unsigned int a, unsigned int b) { return a > b ? a - b : b - a; }

} // namespace

unsigned int ZDataBundleFFT::PowerOfTwoWithin(unsigned long long value, unsigned int low, unsigned int high)
{
    if (value <= low)
        return low;
    if (value >= high)
        return high;
    unsigned int n = low;
    while (2ull * n <= value)
        n *= 2;
    return n;
}

bool ZDataBundleFFT::SampleSizeForBinCount(unsigned int count, unsigned int min, unsigned int max, unsigned int& n)
{
    if (max < min)
        return false;
    if (count < min) {
        n = min;
        return true;
    }
    unsigned long long v = min;
    for (;;) {
        if (count == max) {
            n = max;
            return true;
        }
        if (2 * v > max)
            return false;
        if (2 * v > count) {
            n = unsigned(v);
            return true;
        }
        v *= 2;
    }
}

unsigned int ZDataBundleFFT::SampleSizeForRange(unsigned int n0, unsigned int d, unsigned int min, unsigned int max,
                                                bool force, bool& unchanged)
{
    unchanged = false;
    unsigned int n = n0;
    if (n0 < d || force) {
        if (n0 < d && n0 < max) {
            while (n < d && n < max)
                n *= 2;
            if (n >= max)
                return n;
        } else if (n0 >= max) {
            return n;
        }
        const unsigned int h = n / 2;
        if (Distance(d, n) > (n - h) / 2 && h > min)
            n = h;
        return n;
    }
    if (n0 == d) {
        unchanged = true;
        return n;
    }
    if (n0 <= min)
        return n;
    unsigned int s = n;
    while (n / 2 > d && n / 2 > min) {
        s = n;
        n /= 2;
    }
    if (n > min && s / 4 > min && Distance(d, n) > (n - s / 4) / 2)
        n = s;
    return n;
}

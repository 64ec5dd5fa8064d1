#include "Formatting/ZExactDecimal.h"

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {
// Remainders up to this many bits times ten still fit the 128-bit word.
constexpr int kWideShift = 120;
}

ZExactDecimal::ZExactDecimal(double x)
{
    x = std::fabs(x);
    if (!std::isfinite(x) || x == 0.0)
        return;
    mZero = false;

    // x = M * 2^E with M odd.
    int binaryExponent = 0;
    const double fraction = std::frexp(x, &binaryExponent);
    std::uint64_t M = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    int E = binaryExponent - 53;
    while ((M & 1u) == 0) {
        M >>= 1;
        ++E;
    }

    auto putInteger = [this](std::uint64_t n) {
        while (n != 0) {
            mInteger[mIntegerCount++] = char(n % 10);
            n /= 10;
        }
    };

    if (E >= 0 && E <= 10) {
        putInteger(M << E);
        return;
    }
    if (E < 0 && -E <= kWideShift) {
        mShift = -E;
        putInteger(mShift >= 64 ? 0 : M >> mShift);
        const unsigned __int128 mask = (static_cast<unsigned __int128>(1) << mShift) - 1;
        mRemainder = static_cast<unsigned __int128>(M) & mask;
        mFractionComplete = mRemainder == 0;
        return;
    }

    // Large integers and tiny fractions: the library prints them exactly when
    // asked for as many decimals as the binary fraction has bits.
    char text[1500];
    const int decimals = E < 0 ? -E : 0;
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, decimals);
    const char* end = r.ptr;
    const char* point = text;
    while (point < end && *point != '.')
        ++point;
    for (const char* p = point; p > text;) {
        --p;
        mInteger[mIntegerCount++] = char(*p - '0');
    }
    while (mIntegerCount > 0 && mInteger[mIntegerCount - 1] == 0)
        --mIntegerCount;
    for (const char* p = point + 1; p < end && mFractionCount < int(sizeof mFraction); ++p)
        mFraction[mFractionCount++] = char(*p - '0');
}

void ZExactDecimal::GrowFraction(int count)
{
    const unsigned __int128 mask = (static_cast<unsigned __int128>(1) << mShift) - 1;
    while (!mFractionComplete && mFractionCount < count && mFractionCount < int(sizeof mFraction)) {
        mRemainder *= 10;
        mFraction[mFractionCount++] = char(mRemainder >> mShift);
        mRemainder &= mask;
        mFractionComplete = mRemainder == 0;
    }
}

int ZExactDecimal::LeadingPlace()
{
    if (mZero)
        return 0;
    if (mIntegerCount > 0)
        return mIntegerCount - 1;
    for (int i = 0;; ++i) {
        GrowFraction(i + 1);
        if (i >= mFractionCount)
            return 0;
        if (mFraction[i] != 0)
            return -(i + 1);
    }
}

int ZExactDecimal::DigitAt(int place)
{
    if (mZero)
        return 0;
    if (place >= 0)
        return place < mIntegerCount ? mInteger[place] : 0;
    const int index = -place - 1;
    if (index >= mFractionCount)
        GrowFraction(index + 1);
    return index < mFractionCount ? mFraction[index] : 0;
}

void ZExactDecimal::RoundAt(int place)
{
    if (mZero)
        return;
    const bool up = DigitAt(place - 1) >= 5;
    if (place <= 0) {
        GrowFraction(-place);
        mFractionCount = std::min(mFractionCount, -place);
    } else {
        mFractionCount = 0;
        for (int i = 0; i < std::min(place, mIntegerCount); ++i)
            mInteger[i] = 0;
    }
    mFractionComplete = true;
    mRemainder = 0;
    if (up) {
        bool carry = true;
        if (place < 0) {
            // The unit of the last kept fraction digit; digits not yet written are zeros.
            const int index = -place - 1;
            while (mFractionCount <= index)
                mFraction[mFractionCount++] = 0;
            for (int i = index; i >= 0 && carry; --i) {
                carry = mFraction[i] == 9;
                mFraction[i] = carry ? 0 : char(mFraction[i] + 1);
            }
        }
        for (int i = std::max(place, 0); carry; ++i) {
            if (i >= mIntegerCount) {
                while (mIntegerCount < i)
                    mInteger[mIntegerCount++] = 0;
                mInteger[mIntegerCount++] = 1;
                carry = false;
            } else {
                carry = mInteger[i] == 9;
                mInteger[i] = carry ? 0 : char(mInteger[i] + 1);
            }
        }
    }
    while (mIntegerCount > 0 && mInteger[mIntegerCount - 1] == 0)
        --mIntegerCount;
    while (mFractionCount > 0 && mFraction[mFractionCount - 1] == 0)
        --mFractionCount;
    mZero = mIntegerCount == 0 && mFractionCount == 0;
}

bool ZExactDecimal::DigitsMatchValue(const char* digits, int n, double value, int top)
{
    if (n <= 0)
        return true;
    ZExactDecimal exact(value);
    QVarLengthArray<char, 64> truncated(n);
    for (int i = 0; i < n; ++i)
        truncated[i] = char('0' + exact.DigitAt(top - i));
    if (std::equal(digits, digits + n, truncated.constData()))
        return true;
    for (int i = n - 1; i >= 0; --i) {
        if (truncated[i] != '9') {
            ++truncated[i];
            return std::equal(digits, digits + n, truncated.constData());
        }
        truncated[i] = '0';
    }
    return false;
}

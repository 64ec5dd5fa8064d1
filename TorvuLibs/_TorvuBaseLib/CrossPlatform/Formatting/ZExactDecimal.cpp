#include "Formatting/ZExactDecimal.h"

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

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

namespace {

constexpr std::uint64_t kPowersOfFive[] = {1ull,
                                          5ull,
                                          25ull,
                                          125ull,
                                          625ull,
                                          3125ull,
                                          15625ull,
                                          78125ull,
                                          390625ull,
                                          1953125ull,
                                          9765625ull,
                                          48828125ull,
                                          244140625ull,
                                          1220703125ull,
                                          6103515625ull,
                                          30517578125ull,
                                          152587890625ull,
                                          762939453125ull,
                                          3814697265625ull,
                                          19073486328125ull,
                                          95367431640625ull,
                                          476837158203125ull,
                                          2384185791015625ull,
                                          11920928955078125ull,
                                          59604644775390625ull,
                                          298023223876953125ull,
                                          1490116119384765625ull,
                                          7450580596923828125ull};
constexpr int kLargestFivePower = 27;
constexpr int kLargestTenPower = 19;

int BitLength(unsigned __int128 x)
{
    const std::uint64_t high = std::uint64_t(x >> 64);
    if (high != 0)
        return 128 - __builtin_clzll(high);
    const std::uint64_t low = std::uint64_t(x);
    return low == 0 ? 0 : 64 - __builtin_clzll(low);
}

// floor(|x| / 10^unit) mod 10^n (the n digits of |x| from the place unit + n - 1
// down to unit) with integer arithmetic: |x| = M * 2^E exactly, so
// |x| / 10^unit = M * 5^-unit * 2^(E - unit). False where the words do not
// hold the numbers; NaN and infinities read as zero, as in the digits.
bool TruncatedDigits(double x, int unit, int n, std::uint64_t& digits)
{
    if (n > kLargestTenPower)
        return false;
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int field = int((bits >> 52) & 0x7FFu);
    std::uint64_t M = bits & ((std::uint64_t(1) << 52) - 1);
    if (field == 0x7FF || (field == 0 && M == 0)) {
        digits = 0;
        return true;
    }
    // Normal numbers carry the hidden bit; subnormals have the exponent of the smallest normal.
    int E = -1074;
    if (field != 0) {
        M |= std::uint64_t(1) << 52;
        E = field - 1075;
    }
    unsigned __int128 q = 0;
    if (unit <= 0) {
        if (-unit > kLargestFivePower)
            return false;
        const unsigned __int128 p = static_cast<unsigned __int128>(M) * kPowersOfFive[-unit];
        const int shift = E - unit;
        if (shift >= 0) {
            if (BitLength(p) + shift > 127)
                return false;
            q = p << shift;
        } else {
            q = -shift >= 128 ? 0 : p >> -shift;
        }
    } else {
        if (unit > kLargestFivePower)
            return false;
        const int shift = E - unit;
        unsigned __int128 p = M;
        if (shift >= 0) {
            if (64 + shift > 127)
                return false;
            p <<= shift;
        } else {
            // floor(floor(M / 2^s) / 5^k) = floor(M / (2^s 5^k)).
            p = -shift >= 64 ? 0 : (M >> -shift);
        }
        q = p / kPowersOfFive[unit];
    }
    // Mostly the digits reach up to the value's leading digit, and nothing is taken off.
    if (q < ZExactDecimal::kPowersOfTen[n])
        digits = std::uint64_t(q);
    else
        digits = (q >> 64) == 0 ? std::uint64_t(q) % ZExactDecimal::kPowersOfTen[n] : std::uint64_t(q % ZExactDecimal::kPowersOfTen[n]);
    return true;
}

} // namespace

bool ZExactDecimal::ScaledByPowerOfTen(double value, int unit, std::uint64_t& whole, std::uint64_t& fraction)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int field = int((bits >> 52) & 0x7FFu);
    if (field == 0 || field == 0x7FF)
        return false;
    // |value| = M * 2^E, so |value| / 10^unit * 2^64 = M * 5^-unit * 2^(E - unit + 64).
    const std::uint64_t M = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int shift = field - 1075 - unit + 64;
    unsigned __int128 q = 0;
    if (unit <= 0) {
        if (-unit > kLargestFivePower)
            return false;
        const unsigned __int128 p = static_cast<unsigned __int128>(M) * kPowersOfFive[-unit];
        if (shift >= 0) {
            if (BitLength(p) + shift > 104)
                return false;
            q = p << shift;
        } else {
            q = -shift >= 128 ? 0 : p >> -shift;
        }
    } else {
        // M * 2^shift holds 53 + shift bits: up to 127.
        if (unit > kLargestFivePower || shift < 0 || shift > 74)
            return false;
        q = (static_cast<unsigned __int128>(M) << shift) / kPowersOfFive[unit];
    }
    if ((q >> 104) != 0)
        return false;
    whole = std::uint64_t(q >> 64);
    fraction = std::uint64_t(q);
    return true;
}

bool ZExactDecimal::DigitsMatchValue(const char* digits, int n, double value, int top)
{
    if (n <= 0)
        return true;
    // The digits as one number, and the value's truncated digits as one: they
    // match when equal, or when the digits are one unit more and no wider.
    std::uint64_t written = 0;
    unsigned outside = n <= kLargestTenPower ? 0u : 10u;
    for (int i = 0; outside == 0 && i < n; ++i) {
        const unsigned digit = unsigned(digits[i] - '0');
        outside |= digit > 9 ? 10u : 0u;
        written = written * 10 + digit;
    }
    const bool plain = outside == 0;
    std::uint64_t truncatedNumber = 0;
    if (plain && TruncatedDigits(value, top - n + 1, n, truncatedNumber))
        return written == truncatedNumber || (written == truncatedNumber + 1 && written < ZExactDecimal::kPowersOfTen[n]);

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

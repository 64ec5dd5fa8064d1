/*
 * Holds the absolute value of a double as exact decimal digits and rounds it half up at a chosen
 * power of ten, without floating-point error. The constructor splits off the integer digits and,
 * for moderate exponents, leaves the fraction as a binary remainder from which GrowFraction draws
 * digits when LeadingPlace, DigitAt or RoundAt needs them. RoundedAt reaches a rounded whole
 * number by integer arithmetic alone and reports when its words are too small. DigitsAreRounded
 * checks written digits that way first and falls back on the digit arrays. Places are powers of
 * ten: 0 is the units, -1 the tenths.
 */
#include "Formatting/ZExactDecimal.h"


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
    // Zero, NaN and the infinities leave here before mZero is cleared.
    if (!std::isfinite(x) || x == 0.0)
        return;
    mZero = false;

    // x = M * 2^E with M odd.
    int binaryExponent = 0;
    // The fraction lies in [0.5, 1), so scaling it by 2^53 gives a whole number that holds all
    // significant bits.
    const double fraction = std::frexp(x, &binaryExponent);
    std::uint64_t M = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    int E = binaryExponent - 53;
    // With M odd, -E is the exact number of binary fraction digits: 0.75 ends as M = 3 and E = -2.
    // M is not zero here, so the loop ends.
    while ((M & 1u) == 0) {
        M >>= 1;
        ++E;
    }

    // Stores the lowest digit first, so the index in mInteger equals the place.
    auto putInteger = [this](std::uint64_t n) {
        while (n != 0) {
            mInteger[mIntegerCount++] = char(n % 10);
            n /= 10;
        }
    };

    // M is below 2^53, so a shift by up to 10 still fits 64 bits.
    if (E >= 0 && E <= 10) {
        putInteger(M << E);
        return;
    }
    if (E < 0 && -E <= kWideShift) {
        mShift = -E;
        // Shifting a 64-bit word by 64 or more is undefined; M is then smaller than the divisor
        // and the integer part is 0. For 2.75, M is 11 and mShift is 2, which leaves the integer 2
        // and the remainder 3.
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
    // Without decimals no point is printed; the scan then stops at the end and the fraction loop
    // below does not run.
    while (point < end && *point != '.')
        ++point;
    for (const char* p = point; p > text;) {
        --p;
        mInteger[mIntegerCount++] = char(*p - '0');
    }
    // A lone "0" before the point must go, because an integer part of zero is represented by no
    // digits.
    while (mIntegerCount > 0 && mInteger[mIntegerCount - 1] == 0)
        --mIntegerCount;
    for (const char* p = point + 1; p < end && mFractionCount < int(sizeof mFraction); ++p)
        mFraction[mFractionCount++] = char(*p - '0');
}

void ZExactDecimal::GrowFraction(int count)
{
    const unsigned __int128 mask = (static_cast<unsigned __int128>(1) << mShift) - 1;
    while (!mFractionComplete && mFractionCount < count && mFractionCount < int(sizeof mFraction)) {
        // One step of long division by 2^mShift: the next digit rises above the fraction bits and
        // the mask removes it. A remainder of 3 with mShift 2 gives 30, so digit 7 and remainder
        // 2, then 20, so digit 5 and remainder 0.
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
    // The integer part has no leading zeros, so its digit count gives the place directly: 345
    // gives 2. For fractions the first nonzero digit is sought, so 0.05 gives -2.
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
    // Place -1 is index 0. Reading a fraction digit may extend the stored digits, and places
    // beyond them read as 0.
    const int index = -place - 1;
    if (index >= mFractionCount)
        GrowFraction(index + 1);
    return index < mFractionCount ? mFraction[index] : 0;
}

void ZExactDecimal::RoundAt(int place)
{
    if (mZero)
        return;
    // Must be read before the digits are cut below. As the digits are exact, the one just under
    // the place decides half up by itself.
    const bool up = DigitAt(place - 1) >= 5;
    if (place <= 0) {
        GrowFraction(-place);
        mFractionCount = std::min(mFractionCount, -place);
    } else {
        mFractionCount = 0;
        for (int i = 0; i < std::min(place, mIntegerCount); ++i)
            mInteger[i] = 0;
    }
    // Marks the fraction as finished, or GrowFraction would append the digits just cut off again.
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
        // A carry that leaves the fraction goes on in the units. Rounding 9.96875 at place -1
        // turns both nines into 0 and appends a new leading 1, giving 10.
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
    // LeadingPlace relies on a nonzero top digit, so zeros at the top are removed again.
    while (mIntegerCount > 0 && mInteger[mIntegerCount - 1] == 0)
        --mIntegerCount;
    while (mFractionCount > 0 && mFraction[mFractionCount - 1] == 0)
        --mFractionCount;
    // Rounding can leave nothing, as with 0.3 at place 0.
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
// The highest powers of five and of ten that fit an unsigned 64-bit word.
constexpr int kLargestFivePower = 27;
constexpr int kLargestTenPower = 19;

int BitLength(unsigned __int128 x)
{
    const std::uint64_t high = std::uint64_t(x >> 64);
    // The halves are tested for zero first because __builtin_clzll is undefined for 0.
    if (high != 0)
        return 128 - __builtin_clzll(high);
    const std::uint64_t low = std::uint64_t(x);
    return low == 0 ? 0 : 64 - __builtin_clzll(low);
}

// floor(2 |x| / 10^unit) with integer arithmetic: |x| = M * 2^E exactly, so
// 2 |x| / 10^unit = M * 5^-unit * 2^(E + 1 - unit). False where the words do
// not hold the numbers; NaN and infinities read as zero.
bool DoubledQuotient(double x, int unit, unsigned __int128& q)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // The sign bit is masked out, so the result belongs to the absolute value.
    const int field = int((bits >> 52) & 0x7FFu);
    std::uint64_t M = bits & ((std::uint64_t(1) << 52) - 1);
    if (field == 0x7FF || (field == 0 && M == 0)) {
        q = 0;
        return true;
    }
    // Normal numbers carry the hidden bit; subnormals have the exponent of the smallest normal.
    int E = -1074;
    if (field != 0) {
        M |= std::uint64_t(1) << 52;
        E = field - 1075;
    }
    const int shift = E + 1 - unit;
    if (unit <= 0) {
        if (-unit > kLargestFivePower)
            return false;
        // M has at most 53 bits and the power at most 63, so the product fits 128 bits.
        const unsigned __int128 p = static_cast<unsigned __int128>(M) * kPowersOfFive[-unit];
        if (shift >= 0) {
            if (BitLength(p) + shift > 127)
                return false;
            q = p << shift;
        } else {
            // A shift by 128 or more would be undefined; the product is smaller than that divisor,
            // so the quotient is 0.
            q = -shift >= 128 ? 0 : p >> -shift;
        }
        return true;
    }
    if (unit > kLargestFivePower)
        return false;
    if (shift >= 0) {
        if (53 + shift > 127)
            return false;
        q = (static_cast<unsigned __int128>(M) << shift) / kPowersOfFive[unit];
    } else {
        // floor(floor(M / 2^s) / 5^k) = floor(M / (2^s 5^k)).
        q = -shift >= 64 ? 0 : (M >> -shift) / kPowersOfFive[unit];
    }
    return true;
}

} // namespace

bool ZExactDecimal::RoundedAt(double value, int unit, std::uint64_t& rounded)
{
    // floor(y + 1/2) = floor((floor(2y) + 1) / 2): half up, exactly.
    unsigned __int128 q = 0;
    // A doubled quotient of more than 65 bits cannot give a 64-bit result. False means that the
    // caller needs another way, not that the value is invalid.
    if (!DoubledQuotient(value, unit, q) || (q >> 64) > 1u)
        return false;
    // For 2.5 at unit 0, q is 5 and the result 3; for 2.25, q is 4 and the result 2.
    const unsigned __int128 r = (q + 1) >> 1;
    if ((r >> 64) != 0)
        return false;
    rounded = std::uint64_t(r);
    return true;
}

// Tells whether the n digits, the first standing at place top, spell the absolute value rounded at
// roundPlace. For 1.25 rounded at -1, "13" with top 0 matches. No digits at all count as zero.
bool ZExactDecimal::DigitsAreRounded(const char* digits, int n, double value, int top, int roundPlace)
{
    if (n < 0)
        return false;
    std::uint64_t written = 0;
    // Up to 19 digits fit the 64-bit word. Longer text, or a character that is not a digit, goes
    // to the comparison by digits at the end.
    bool plain = n <= kLargestTenPower;
    for (int i = 0; plain && i < n; ++i) {
        const unsigned digit = unsigned(digits[i] - '0');
        plain = digit <= 9;
        written = written * 10 + digit;
    }
    const int last = top - n + 1;
    std::uint64_t rounded = 0;
    if (plain && RoundedAt(value, roundPlace, rounded)) {
        // Both as whole numbers of the coarser place.
        if (last >= roundPlace) {
            // The text stops above the rounding place, so the rounded number must end in d zeros:
            // 1200 rounded at 0 matches "12" with top 3, where d is 2.
            const int d = last - roundPlace;
            if (d == 0)
                return rounded == written;
            if (d <= kLargestTenPower)
                return rounded % kPowersOfTen[d] == 0 && rounded / kPowersOfTen[d] == written;
        } else {
            // The text goes on below the rounding place, so its extra digits must be zeros: "130"
            // with top 0 also matches 1.25 rounded at -1.
            const int d = roundPlace - last;
            if (d <= kLargestTenPower)
                return written % kPowersOfTen[d] == 0 && written / kPowersOfTen[d] == rounded;
            // Here 10^d exceeds any 64-bit number, so only zero can match.
            return written == 0 && rounded == 0;
        }
    }

    ZExactDecimal exact(value);
    exact.RoundAt(roundPlace);
    // A nonzero digit above top has no counterpart in the text.
    if (!exact.IsZero() && exact.LeadingPlace() > top)
        return false;
    // Rounded at or below the last digit: nothing left out below it.
    for (int place = roundPlace; place < last; ++place)
        if (exact.DigitAt(place) != 0)
            return false;
    for (int i = 0; i < n; ++i)
        if (digits[i] != char('0' + exact.DigitAt(top - i)))
            return false;
    return true;
}

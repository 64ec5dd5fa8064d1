#pragma once

#include <cstdint>

// The decimal digits of a double exactly as its binary value holds them.
// Every finite double is a terminating decimal fraction, so each digit is
// well defined; scaling by ten in floating point would drift instead.
class ZExactDecimal
{
public:
    // The magnitude of x is used; NaN and infinities read as zero.
    explicit ZExactDecimal(double x);

    bool IsZero() const { return mZero; }
    // The place of the leading non-zero digit (the digit of 10^place); 0 for zero.
    int LeadingPlace();
    // The digit of 10^place: floor(|x| / 10^place) mod 10.
    int DigitAt(int place);
    // Rounds half up at the place 10^place: the digits below it become zero and
    // the digit there grows by one when the digit below it was 5 or more.
    void RoundAt(int place);

    // |value| / 10^unit rounded half up (a half away from zero) to a whole
    // number, exactly. False where the words do not hold the numbers (units
    // beyond 10^27 either way, results of 2^64 and more); NaN and infinities
    // read as zero.
    static bool RoundedAt(double value, int unit, std::uint64_t& rounded);

    // Whether n digits ('0' to '9') written from the place top are |value|
    // rounded half up at the place roundPlace, and nothing of it lies above
    // top. Digits below roundPlace must be zeros; where they stop above it
    // (a rounding that carried), the places left out must be zeros.
    static bool DigitsAreRounded(const char* digits, int n, double value, int top, int roundPlace);

    // 10^0 to 10^19: every power of ten a 64-bit word holds.
    static constexpr std::uint64_t kPowersOfTen[] = {
        1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull, 100000000ull,
        1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull,
        100000000000000ull, 1000000000000000ull, 10000000000000000ull, 100000000000000000ull,
        1000000000000000000ull, 10000000000000000000ull};

private:
    void GrowFraction(int count);

    bool mZero = true;
    // Integer digits, least significant first, without leading zeros.
    char mInteger[320];
    int mIntegerCount = 0;
    // Fraction digits, most significant first; the exact expansion ends after mFractionEnd
    // digits when it is known, and further digits come from mRemainder >> mShift on demand.
    char mFraction[1100];
    int mFractionCount = 0;
    bool mFractionComplete = true;
    unsigned __int128 mRemainder = 0;
    int mShift = 0;
};

// Number-to-text conversion of ZNumberFormatter: tokens, rounding, layout.
// Every text shows the exact binary value of the double rounded half up (a
// half away from zero) at its last digit. Fixed decimals and significant
// figures round in integers, exactly. The other texts take plain double
// arithmetic for the mantissa, which drifts from the value and loses or
// gains halves: each of its texts is checked against the exact rounding and,
// where it differs, written again from the exact digits.

#include "Formatting/ZNumberFormatter.h"

#include "Formatting/ZExactDecimal.h"
#include "Locale/ZLocaleSettings.h"
#include "Numerics/ZDoubleHelper.h"
#include "Strings/QCharHelper.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

struct ZNumberFormatter::Settings
{
    NumericOutputFormatMode mode = FixedDecimals;
    bool superscript = true;
    ScientificNotationExponentFormatMode format = X10ToThe;
    int significantFigures = 3;
    int fixedDecimals = 2;
    int scientificDigits = 3;
    int engineeringDecimals = 3;
    bool zeroDetect = false;
    double lowerZero = -0.0;
    double upperZero = 0.0;
    bool autoTransition = true;
    int lowerExponent = -4;
    int upperExponent = 7;
    int fixedExponent = 0;
};

namespace {
// Powers of ten taken once from std::pow, so that every rounding increment
// keeps the exact value it always had.
struct PowersOfTen
{
    static constexpr int kLowest = -400;
    static constexpr int kHighest = 400;
    double values[kHighest - kLowest + 1];

    PowersOfTen()
    {
        for (int n = kLowest; n <= kHighest; ++n)
            values[n - kLowest] = std::pow(10.0, n);
    }
};

double Exp10(int n)
{
    static const PowersOfTen table;
    if (n < PowersOfTen::kLowest || n > PowersOfTen::kHighest)
        return std::pow(10.0, n);
    return table.values[n - PowersOfTen::kLowest];
}

// The exponent TokenizeValueToDisplay finds by dividing or multiplying by ten
// until the number lies in [1, 10), without doing so. Each step rounds, but
// rounding keeps the order of numbers: after the same steps a larger number
// never ends up smaller. So for each count of steps there is a smallest
// number that still takes one more, found once by bisection over the
// doubles with the very same steps, and a number's exponent is how many of
// those it reaches.
class ExponentSteps
{
public:
    static constexpr int kUp = 22;
    static constexpr int kDown = 20;

    ExponentSteps()
    {
        for (int j = 0; j < kUp; ++j)
            mUp[j] = Smallest(1.0, std::numeric_limits<double>::max(), [j](double a) {
                for (int k = 0; k < j; ++k)
                    a /= 10.0;
                return a >= 10.0;
            });
        for (int j = 0; j < kDown; ++j)
            mDown[j] = Smallest(1e-300, 1.0, [j](double a) {
                for (int k = 0; k < j; ++k)
                    a *= 10.0;
                return a >= 1.0;
            });
        // Per binade from the one of the lowest step up: the exponent at its
        // start, and where in it the exponent grows by one (or beyond it).
        std::uint64_t bits;
        std::memcpy(&bits, &mDown[kDown - 1], sizeof bits);
        mLowestBinade = int(bits >> 52);
        for (int i = 0; i < kBinades; ++i) {
            const double start = std::ldexp(1.0, mLowestBinade + i - 1023);
            const double end = 2.0 * start;
            mBinadeExponent[i] = CountSteps(start);
            mBinadeStep[i] = end;
            for (int j = 0; j < kUp; ++j)
                if (mUp[j] > start && mUp[j] < end)
                    mBinadeStep[i] = mUp[j];
            for (int j = 0; j < kDown; ++j)
                if (mDown[j] > start && mDown[j] < end)
                    mBinadeStep[i] = mDown[j];
        }
    }

    // False outside the range of the table (and for zero, NaN and infinities).
    // Each binade [2^b, 2^(b+1)) holds at most one step (they lie a factor of
    // about ten apart): the exponent is that of the binade's start, plus one
    // from its step on, read without a loop.
    bool Exponent(double a, int& e) const
    {
        if (!(a >= mDown[kDown - 1] && a < mUp[kUp - 1]))
            return false;
        std::uint64_t bits;
        std::memcpy(&bits, &a, sizeof bits);
        const int binade = int(bits >> 52) - mLowestBinade;
        if (binade < 0 || binade >= kBinades)
            return false;
        e = mBinadeExponent[binade] + (a >= mBinadeStep[binade] ? 1 : 0);
        return true;
    }

private:
    // From below the lowest step (about 1e-20, binade -67) to above the
    // highest (about 1e22, binade 73).
    static constexpr int kBinades = 144;

    // The exponent as the steps count it, for a within the table's range.
    int CountSteps(double a) const
    {
        int n = 0;
        if (a >= 1.0) {
            while (n < kUp && a >= mUp[n])
                ++n;
            return n;
        }
        while (n < kDown && a < mDown[n])
            ++n;
        return -n;
    }

    // The smallest double in (low, high] for which the steps reach ten (or one);
    // false at low, true at high, and never false above a true.
    template <class Reaches>
    static double Smallest(double low, double high, Reaches reaches)
    {
        std::uint64_t below;
        std::uint64_t above;
        std::memcpy(&below, &low, sizeof below);
        std::memcpy(&above, &high, sizeof above);
        while (above - below > 1) {
            const std::uint64_t middle = below + (above - below) / 2;
            double x;
            std::memcpy(&x, &middle, sizeof x);
            (reaches(x) ? above : below) = middle;
        }
        double x;
        std::memcpy(&x, &above, sizeof x);
        return x;
    }

    double mUp[kUp];
    double mDown[kDown];
    int mLowestBinade = 0;
    int mBinadeExponent[kBinades];
    double mBinadeStep[kBinades];
};

const ExponentSteps& Steps()
{
    static const ExponentSteps steps;
    return steps;
}

// The mantissa of tokens whose exponent came from the steps' table: the
// routes that need the mantissa itself tokenize the value whole.
bool MantissaLeftOut(const NumberTokens& t) { return !t.notANumber && std::isnan(t.mantissa); }

// Two decimal digits per entry, as two text units.
struct DigitPairs
{
    char16_t units[100][2];
    constexpr DigitPairs() : units()
    {
        for (int i = 0; i < 100; ++i) {
            units[i][0] = char16_t('0' + i / 10);
            units[i][1] = char16_t('0' + i % 10);
        }
    }
};
constexpr DigitPairs kDigitPairs;

// The n decimal digits of x, leading zeros included, as text units.
void PutDigits(std::uint64_t x, int n, char16_t* digits)
{
    int i = n;
    while (i >= 2) {
        i -= 2;
        std::memcpy(digits + i, kDigitPairs.units[x % 100u], sizeof kDigitPairs.units[0]);
        x /= 100u;
    }
    if (i == 1)
        digits[0] = char16_t('0' + x % 10u);
}
}

// The mantissa being rounded and written, the first digit at the place 10^top.
// Arithmetic: the double m is the mantissa. Exact: the mantissa is x / 10^top,
// never computed; its digits are those of x, read exactly, and adding half a
// unit rounds x half up at that unit's place, exactly.
struct ZNumberFormatter::DigitSource
{
    static constexpr int kNotRounded = -100000;

    bool exact = false;
    double m = 0.0;
    double x = 0.0;
    int top = 0;
    int roundPlace = kNotRounded;
    // The digits already written from this source, when its check wrote them.
    const char* written = nullptr;
    int writtenCount = 0;

    // Adds increment = 0.5 x 10^k to the mantissa: the text rounds at the place 10^(k + top).
    void Add(double increment, int k)
    {
        roundPlace = k + top;
        if (!exact)
            m += increment;
    }
    ZExactDecimal Digits() const
    {
        ZExactDecimal digits(x);
        if (roundPlace != kNotRounded)
            digits.RoundAt(roundPlace);
        return digits;
    }
    bool ReachedTen() const
    {
        if (!exact)
            return m >= 10.0;
        ZExactDecimal digits = Digits();
        return !digits.IsZero() && digits.LeadingPlace() > top;
    }
    void DivideByTen()
    {
        ++top;
        m /= 10.0;
    }
    void MultiplyByTen()
    {
        --top;
        m *= 10.0;
    }
};

namespace {

// The digit a (possibly drifted) remainder stands for, 0 to 9: the same as
// truncating or flooring it first, since both agree with the cast on [0, 9).
inline int DigitOf(double m)
{
    return m >= 9.0 ? 9 : (m >= 0.0 ? static_cast<int>(m) : 0);
}

// The layout of fixed decimals for a leading digit at 10^exponent: the integer
// digits, or a zero and the fraction's leading zeros, then the fraction digits.
void LayFixedDecimals(FormatControls& c, int exponent, int fixed)
{
    if (exponent >= 0) {
        c.integerDigits = exponent + 1;
        c.trailingIntegerZeros = 0;
        c.leadingFractionZeros = 0;
    } else {
        c.integerDigits = 0;
        c.trailingIntegerZeros = 1;
        c.leadingFractionZeros = std::min(-exponent - 1, fixed);
    }
    c.fractionDigits = std::max(fixed - c.leadingFractionZeros, 0);
    c.showDecimalPoint = fixed != 0;
}

// The layout of S significant figures for a leading digit at 10^exponent:
// integer digits with zeros after them, or a fraction after its leading zeros.
void LaySignificantFigures(FormatControls& c, int exponent, int S)
{
    if (exponent >= S) {
        c.integerDigits = S;
        c.trailingIntegerZeros = exponent - S + 1;
        c.showDecimalPoint = false;
    } else if (exponent >= 0) {
        c.integerDigits = exponent + 1;
        c.trailingIntegerZeros = 0;
        c.fractionDigits = S - exponent - 1;
    } else {
        c.integerDigits = 0;
        c.trailingIntegerZeros = 1;
        c.leadingFractionZeros = -exponent - 1;
        c.fractionDigits = S;
    }
}

int DigitCountFor(NumericOutputFormatMode mode, int scientific, int fixed, int significant, int engineering)
{
    switch (mode) {
    case Scientific: return scientific;
    case FixedDecimals: return fixed;
    case SignificantFigures: return significant;
    case Engineering: return engineering;
    default: return 0;
    }
}

// Fills a two-marker pattern; an uninstalled (empty) pattern keeps the parts.
QString FillPattern(const QString& pattern, const QString& first, const QString& second)
{
    if (pattern.isEmpty())
        return first + second;
    return pattern.arg(first, second);
}

// The rounding and layout of the fixed exponent, for one mode. The rounding
// is undone first: arithmetically by taking the increment off again, exactly
// by going back to the unrounded mantissa.
template <class Source>
void ApplyFixedExponent(NumericOutputFormatMode mode, int scientific, int fixed, int significant, int engineering,
                        int X, NumberTokens& t, Source& d, FormatControls& c, double increment,
                        int incrementExponent, const Source& unrounded, bool carried)
{
    if (X == 0)
        return;
    if (carried) {
        d.MultiplyByTen();
        --t.exponent;
    }
    if (d.exact)
        d = unrounded;
    else
        d.m -= increment;

    enum { None, Raised, Lowered } moved = None;
    if (t.exponent < X) {
        --c.integerDigits;
        if (!(mode == Engineering && c.integerDigits != 0))
            c.trailingIntegerZeros = 1;
        for (int k = t.exponent; k < X; ++k) {
            if (DigitCountFor(mode, scientific, fixed, significant, engineering) >= c.fractionDigits)
                ++c.fractionDigits;
            if (mode == Engineering && c.integerDigits > 0)
                --c.integerDigits;
            else
                c.trailingIntegerZeros = 1;
            d.DivideByTen();
        }
        d.MultiplyByTen();
        t.exponent = X;
        moved = Raised;
    } else if (t.exponent > X) {
        c.trailingIntegerZeros = 0;
        for (int k = X; k < t.exponent; ++k) {
            if (c.fractionDigits > 0)
                --c.fractionDigits;
            if (c.leadingFractionZeros > 0)
                --c.leadingFractionZeros;
        }
        c.integerDigits += t.exponent - X;
        t.exponent = X;
        moved = Lowered;
    }

    // Re-round at half a unit of the last digit taken from the mantissa;
    // with the exponent unchanged the first rounding is simply restored.
    double again = increment;
    int againExponent = incrementExponent;
    if (mode == Scientific || mode == SignificantFigures) {
        const int L = mode == Scientific ? scientific : significant;
        if (c.integerDigits > L) {
            c.trailingIntegerZeros = c.integerDigits - L;
            c.integerDigits = L;
        } else {
            c.fractionDigits = L - c.integerDigits;
        }
        againExponent = 1 - (c.integerDigits + c.fractionDigits);
        again = 0.5 * Exp10(againExponent);
    } else if (mode == FixedDecimals || mode == Engineering) {
        const int D = mode == FixedDecimals ? fixed : engineering;
        if (moved == Lowered) {
            c.fractionDigits = D;
            againExponent = 1 - (c.integerDigits + c.fractionDigits);
            again = 0.5 * Exp10(againExponent);
        } else if (moved == Raised) {
            if (mode == FixedDecimals)
                --c.fractionDigits;
            else
                c.fractionDigits = D;
            againExponent = 1 - (c.integerDigits + c.fractionDigits);
            again = 0.5 * Exp10(againExponent);
        }
    }
    d.Add(again, againExponent);
    // The number is now written with exactly this power of ten.
    c.showExponent = true;
}

// The tokens of v read from its exact digits.
NumberTokens ExactTokens(double lowerZero, double upperZero, double v)
{
    NumberTokens t;
    if (std::isnan(v)) {
        t.notANumber = true;
        return t;
    }
    if (std::isinf(v)) {
        t.infinite = true;
        t.negative = v < 0;
        return t;
    }
    t.negative = v < 0;
    t.zero = lowerZero <= v && v <= upperZero;
    const double a = std::fabs(v);
    ZExactDecimal digits(a);
    const int e = digits.LeadingPlace();
    if (digits.IsZero() || e < -307) {
        NumberTokens zero;
        zero.zero = true;
        return zero;
    }
    if (e >= 308) {
        t.mantissa = 1.0;
        t.exponent = 308;
        t.infinite = true;
        return t;
    }
    t.mantissa = std::min(std::max(e >= 0 ? a / Exp10(e) : a * Exp10(-e), 1.0), std::nextafter(10.0, 0.0));
    t.exponent = e;
    return t;
}

}

ZNumberFormatter::Settings ZNumberFormatter::CurrentSettings() const
{
    Settings s;
    s.mode = mMode;
    s.superscript = mSuperscriptExponent;
    s.format = mExponentFormat;
    s.significantFigures = mSignificantFigures;
    s.fixedDecimals = mFixedDecimals;
    s.scientificDigits = mScientificDigits;
    s.engineeringDecimals = mEngineeringDecimals;
    s.zeroDetect = mAllowZeroThresholdDetection;
    s.lowerZero = mLowerZeroThreshold;
    s.upperZero = mUpperZeroThreshold;
    s.autoTransition = mAllowAutoTransition;
    s.lowerExponent = mLowerTransitionExponent;
    s.upperExponent = mUpperTransitionExponent;
    s.fixedExponent = 0;
    return s;
}

QString ZNumberFormatter::GetTextualRepresentation()
{
    // Written over the last text: no new buffer while no caller holds that one.
    ConvertWith(CurrentSettings(), mTokens, mDisplayedValue, false, false, nullptr, nullptr, nullptr, mCachedText);
    return mCachedText;
}

QString ZNumberFormatter::GetTextualRepresentation() const
{
    QString u1, u2;
    return Convert(mMode, mSuperscriptExponent, mExponentFormat, mSignificantFigures, mFixedDecimals,
                   mScientificDigits, mEngineeringDecimals, mAllowZeroThresholdDetection, mLowerZeroThreshold,
                   mUpperZeroThreshold, mAllowAutoTransition, mLowerTransitionExponent, mUpperTransitionExponent,
                   u1, u2, mDisplayedValue, false);
}

QString ZNumberFormatter::GetTextualRepresentation(double value) const
{
    QString u1, u2, mantissa, exponent;
    NumericOutputFormatMode used = mMode;
    return Convert(u1, u2, mantissa, exponent, used, value, true, false);
}

QString ZNumberFormatter::GetTextualRepresentation(double value, QString& mantissa, QString& exponent,
                                                   NumericOutputFormatMode& modeUsed)
{
    QString u1, u2;
    return Convert(u1, u2, mantissa, exponent, modeUsed, value, true, true);
}

QString ZNumberFormatter::Convert(NumericOutputFormatMode mode, bool superscript,
                                  ScientificNotationExponentFormatMode format, int significantFigures,
                                  int fixedDecimals, int scientificDigits, int engineeringDecimals, bool zeroDetect,
                                  double lowerZero, double upperZero, bool autoTransition, int lowerExponent,
                                  int upperExponent, QString&, QString&, double value, bool useGiven) const
{
    Settings s;
    s.mode = mode;
    s.superscript = superscript;
    s.format = format;
    s.significantFigures = significantFigures;
    s.fixedDecimals = fixedDecimals;
    s.scientificDigits = scientificDigits;
    s.engineeringDecimals = engineeringDecimals;
    s.zeroDetect = zeroDetect;
    s.lowerZero = lowerZero;
    s.upperZero = upperZero;
    s.autoTransition = autoTransition;
    s.lowerExponent = lowerExponent;
    s.upperExponent = upperExponent;
    const NumberTokens tokens = useGiven ? TokenizeValueToDisplay(lowerZero, upperZero, value) : mTokens;
    const double converted = useGiven ? value : mDisplayedValue;
    QString text;
    ConvertWith(s, tokens, converted, false, false, nullptr, nullptr, nullptr, text);
    return text;
}

QString ZNumberFormatter::Convert(QString&, QString&, QString& mantissa, QString& exponent,
                                  NumericOutputFormatMode& modeUsed, double value, bool useGiven,
                                  bool withParts) const
{
    QString text;
    ConvertInto(mantissa, exponent, modeUsed, value, useGiven, withParts, text);
    return text;
}

void ZNumberFormatter::WriteTextualRepresentation(double value, QString& text) const
{
    // The cells of tables and exports: fixed decimals without exponent, marks
    // or native digits take the short route. Anything else, and digits that
    // are not the exact rounding, take the whole way.
    if (WriteFixedDecimals(value, text))
        return;
    QString mantissa, exponent;
    NumericOutputFormatMode used = mMode;
    ConvertInto(mantissa, exponent, used, value, true, false, text);
}

bool ZNumberFormatter::WriteFixedDecimals(double value, QString& text) const
{
    // Written here as the short route of ConvertWith lays them out.
    const double a = std::fabs(value);
    int e = 0;
    const bool negative = value < 0;
    const bool signBefore = mNegativeNumberFormat != Parentheses && mNegativeNumberFormat != SignSpaceBefore
        && mNegativeNumberFormat != SignAfter && mNegativeNumberFormat != SignSpaceAfter;
    if (mMode == FixedDecimals && mFixedExponent == 0 && !mPerformRangeValidation && !mShowAccuracy
        && !mSubstituteNativeDigits && (!negative || signBefore) && a > 0.0 && Steps().Exponent(a, e)
        && !(mAllowZeroThresholdDetection && mLowerZeroThreshold <= value && value <= mUpperZeroThreshold)
        && !(mAllowAutoTransition && (e >= mUpperTransitionExponent || e <= mLowerTransitionExponent))) {
        Settings s;
        s.mode = FixedDecimals;
        s.fixedDecimals = mFixedDecimals;
        NumberTokens tokens;
        tokens.negative = negative;
        tokens.exponent = e;
        tokens.mantissa = std::numeric_limits<double>::quiet_NaN();
        if (ConvertRounded(s, tokens, value, text))
            return true;
        const int fixed = std::max(0, std::min(mFixedDecimals, 15));
        DigitSource d;
        d.m = (a + 0.5 * Exp10(-fixed)) * Exp10(-e);
        d.top = e;
        d.roundPlace = -fixed;
        if (d.ReachedTen()) {
            d.DivideByTen();
            ++e;
        }
        const int integerDigits = e >= 0 ? e + 1 : 0;
        const int trailingZeros = e >= 0 ? 0 : 1;
        const int leadingZeros = e >= 0 ? 0 : std::min(-e - 1, fixed);
        const int fractionDigits = std::max(fixed - leadingZeros, 0);
        const int n = integerDigits + fractionDigits;
        // The table reaches 10^22: at most 23 integer and 15 fraction digits.
        char digits[48];
        WriteDigits(d, n, digits);
        if (ZExactDecimal::DigitsAreRounded(digits, n, a, d.top, d.roundPlace)) {
            const bool point = fixed != 0;
            const bool sign = negative && std::any_of(digits, digits + n, [](char c) { return c != '0'; });
            const int length = (sign ? mNegativeSign.size() : 0) + integerDigits + trailingZeros
                + (point ? mDecimalPoint.size() : 0) + leadingZeros + fractionDigits;
            text.resize(length);
            QChar* out = text.data();
            if (sign)
                out = std::copy(mNegativeSign.constData(), mNegativeSign.constData() + mNegativeSign.size(), out);
            for (int i = 0; i < integerDigits; ++i)
                *out++ = QLatin1Char(digits[i]);
            out = std::fill_n(out, trailingZeros, QLatin1Char('0'));
            if (point)
                out = std::copy(mDecimalPoint.constData(), mDecimalPoint.constData() + mDecimalPoint.size(), out);
            out = std::fill_n(out, leadingZeros, QLatin1Char('0'));
            for (int i = integerDigits; i < n; ++i)
                *out++ = QLatin1Char(digits[i]);
            return true;
        }
    }
    return false;
}

NumberTokens ZNumberFormatter::TokensToDisplay(double value) const
{
    const double a = std::fabs(value);
    int e = 0;
    if ((mMode == FixedDecimals || mMode == SignificantFigures) && a > 0.0 && Steps().Exponent(a, e)) {
        NumberTokens tokens;
        tokens.negative = value < 0;
        tokens.zero = mLowerZeroThreshold <= value && value <= mUpperZeroThreshold;
        tokens.exponent = e;
        tokens.mantissa = std::numeric_limits<double>::quiet_NaN();
        return tokens;
    }
    return TokenizeValueToDisplay(mLowerZeroThreshold, mUpperZeroThreshold, value);
}

void ZNumberFormatter::ConvertInto(QString& mantissa, QString& exponent, NumericOutputFormatMode& modeUsed,
                                   double value, bool useGiven, bool withParts, QString& text) const
{
    Settings s = CurrentSettings();
    if (ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesX10ExponentialNotationOnly()) {
        s.format = X10ToThe;
        s.superscript = true;
    } else {
        s.format = EToThe;
        s.superscript = false;
    }
    s.fixedExponent = mFixedExponent;
    NumberTokens tokens;
    int e = 0;
    const double a = std::fabs(value);
    // Fixed decimals and significant figures read no mantissa on their short
    // route: the exponent alone comes from the table.
    if (useGiven && !withParts && (mMode == FixedDecimals || mMode == SignificantFigures) && a > 0.0
        && Steps().Exponent(a, e)) {
        tokens.negative = value < 0;
        tokens.zero = mLowerZeroThreshold <= value && value <= mUpperZeroThreshold;
        tokens.exponent = e;
        tokens.mantissa = std::numeric_limits<double>::quiet_NaN();
    } else {
        tokens = useGiven ? TokenizeValueToDisplay(mLowerZeroThreshold, mUpperZeroThreshold, value) : mTokens;
    }
    const double converted = useGiven ? value : mDisplayedValue;
    ConvertWith(s, tokens, converted, true, withParts, &mantissa, &exponent, &modeUsed, text);
}

double ZNumberFormatter::PowerOfTen(int n)
{
    return Exp10(n);
}

// Offered with ZNumberFormatter's interface; nothing here asks for it yet.
void ZNumberFormatter::ConvertNumberForExponent(NumberTokens& tokens, FormatControls& controls, int& digitCount,
                                                double roundingIncrement, bool carried) const
{
    DigitSource d;
    d.m = tokens.mantissa;
    ApplyFixedExponent(mMode, mScientificDigits, std::min(mFixedDecimals, 15), mSignificantFigures,
                       mEngineeringDecimals, mFixedExponent, tokens, d, controls, roundingIncrement, 0, d, carried);
    tokens.mantissa = d.m;
    digitCount = mFixedExponent == 0 ? 0 : controls.fractionDigits;
}

void ZNumberFormatter::ConvertWith(const Settings& s, const NumberTokens& tokens, double value, bool constRoute,
                                   bool withParts, QString* mantissaText, QString* exponentText,
                                   NumericOutputFormatMode* modeUsed, QString& text) const
{
    // Fixed decimals and significant figures without an exponent, the texts
    // of tables, exports and readings: rounded exactly in integers where the
    // words hold them; else in fixed decimals ConvertDigits' arithmetic steps
    // for that case alone. Digits that are not the exact rounding go the
    // whole way below, which writes them again from the exact digits.
    if (!withParts && (s.mode == FixedDecimals || s.mode == SignificantFigures) && !tokens.notANumber
        && !tokens.infinite && !(s.zeroDetect && tokens.zero)) {
        const bool outside = tokens.exponent >= s.upperExponent || tokens.exponent <= s.lowerExponent;
        const bool transition = (s.autoTransition && outside) || (constRoute && s.fixedExponent != 0);
        if (!transition && ConvertRounded(s, tokens, value, text)) {
            if (modeUsed)
                *modeUsed = s.mode;
            return;
        }
        if (!transition && s.mode == FixedDecimals) {
            const int fixed = std::max(0, std::min(s.fixedDecimals, 15));
            const double a = std::fabs(value);
            NumberTokens t = tokens;
            DigitSource d;
            d.m = (a + 0.5 * Exp10(-fixed)) * Exp10(-t.exponent);
            d.top = t.exponent;
            d.roundPlace = -fixed;
            if (d.ReachedTen()) {
                d.DivideByTen();
                ++t.exponent;
            }
            FormatControls c;
            c.superscriptExponent = s.superscript;
            c.exponentFormat = s.format;
            c.showAccuracy = mShowAccuracy;
            LayFixedDecimals(c, t.exponent, fixed);
            const int n = c.integerDigits + c.fractionDigits;
            QVarLengthArray<char, 64> digits(n);
            WriteDigits(d, n, digits.data());
            const double shown = tokens.mantissa == 0.0 ? 0.0 : a;
            if (ZExactDecimal::DigitsAreRounded(digits.constData(), n, shown, d.top, d.roundPlace)) {
                d.written = digits.constData();
                d.writtenCount = n;
                ComposeText(t, d, c, text);
                if (modeUsed)
                    *modeUsed = FixedDecimals;
                return;
            }
        }
    }
    if (MantissaLeftOut(tokens)) {
        ConvertWith(s, TokenizeValueToDisplay(s.lowerZero, s.upperZero, value), value, constRoute, withParts,
                    mantissaText, exponentText, modeUsed, text);
        return;
    }
    if (!ConvertDigits(s, tokens, value, constRoute, withParts, mantissaText, exponentText, modeUsed, text, false))
        ConvertDigits(s, ExactTokens(s.lowerZero, s.upperZero, value), value, constRoute, withParts, mantissaText,
                      exponentText, modeUsed, text, true);
}

bool ZNumberFormatter::ConvertRounded(const Settings& s, const NumberTokens& tokens, double value,
                                      QString& text) const
{
    // Within the steps' table the mantissa took at most 22 steps by ten;
    // tokens of zero (below the smallest magnitude too) have a zero mantissa.
    const double a = std::fabs(value);
    int e = tokens.exponent;
    if (!(a > 0.0) || tokens.mantissa == 0.0 || e < -ExponentSteps::kDown || e > ExponentSteps::kUp)
        return false;
    FormatControls c;
    c.superscriptExponent = s.superscript;
    c.exponentFormat = s.format;
    c.showAccuracy = mShowAccuracy;
    std::uint64_t rounded = 0;
    int n = 0;
    if (s.mode == FixedDecimals) {
        // The value in units of the last decimal, rounded; it reaches one
        // place more where it rounded up to 10^(e + 1). A leading digit below
        // the last decimal shows as zeros, or as one unit where it rounds up.
        const int fixed = std::max(0, std::min(s.fixedDecimals, 15));
        if (!ZExactDecimal::RoundedAt(a, -fixed, rounded))
            return false;
        e = std::max(e, -fixed - 1);
        if (e + 1 + fixed <= 19 && rounded >= ZExactDecimal::kPowersOfTen[e + 1 + fixed])
            ++e;
        LayFixedDecimals(c, e, fixed);
        n = c.integerDigits + c.fractionDigits;
        // The steps' exponent lies one too high just below a power of ten: no leading zero.
        if (e >= 0 && n >= 1 && n <= 19 && rounded < ZExactDecimal::kPowersOfTen[n - 1])
            return false;
    } else {
        // S digits from the token's exponent; one more place where they round up to 10^S.
        const int S = s.significantFigures;
        if (S < 1 || S > 15 || !ZExactDecimal::RoundedAt(a, e - S + 1, rounded))
            return false;
        if (rounded == ZExactDecimal::kPowersOfTen[S]) {
            rounded = ZExactDecimal::kPowersOfTen[S - 1];
            ++e;
        }
        if (rounded < ZExactDecimal::kPowersOfTen[S - 1] || rounded >= ZExactDecimal::kPowersOfTen[S])
            return false;
        n = S;
        LaySignificantFigures(c, e, S);
    }
    if (n < 0 || n > 19 || rounded >= ZExactDecimal::kPowersOfTen[n])
        return false;
    char16_t units[19];
    PutDigits(rounded, n, units);
    // The sign before the digits and no marks: written here as LayoutDigits lays them out.
    const bool signBefore = mNegativeNumberFormat != Parentheses && mNegativeNumberFormat != SignSpaceBefore
        && mNegativeNumberFormat != SignAfter && mNegativeNumberFormat != SignSpaceAfter;
    if (!mPerformRangeValidation && !mShowAccuracy && !mSubstituteNativeDigits
        && (!tokens.negative || signBefore)) {
        const bool sign = tokens.negative && rounded != 0;
        const bool point = c.showDecimalPoint && (c.leadingFractionZeros > 0 || c.fractionDigits > 0);
        const int length = (sign ? mNegativeSign.size() : 0) + c.integerDigits + c.trailingIntegerZeros
            + (point ? mDecimalPoint.size() : 0) + c.leadingFractionZeros + c.fractionDigits;
        text.resize(length);
        QChar* out = text.data();
        for (int i = 0, count = sign ? mNegativeSign.size() : 0; i < count; ++i)
            *out++ = mNegativeSign.at(i);
        for (int i = 0; i < c.integerDigits; ++i)
            *out++ = QChar(units[i]);
        for (int i = 0; i < c.trailingIntegerZeros; ++i)
            *out++ = QLatin1Char('0');
        for (int i = 0, count = point ? mDecimalPoint.size() : 0; i < count; ++i)
            *out++ = mDecimalPoint.at(i);
        for (int i = 0; i < c.leadingFractionZeros; ++i)
            *out++ = QLatin1Char('0');
        for (int i = c.integerDigits; i < n; ++i)
            *out++ = QChar(units[i]);
        return true;
    }
    char digits[19];
    for (int i = 0; i < n; ++i)
        digits[i] = char(units[i]);
    NumberTokens t = tokens;
    t.exponent = e;
    DigitSource d;
    d.top = e;
    d.written = digits;
    d.writtenCount = n;
    ComposeText(t, d, c, text);
    return true;
}

bool ZNumberFormatter::ConvertDigits(const Settings& s, const NumberTokens& tokens, double value, bool constRoute,
                                     bool withParts, QString* mantissaText, QString* exponentText,
                                     NumericOutputFormatMode* modeUsed, QString& text, bool exact) const
{
    if (tokens.notANumber) {
        text = mNotANumber;
        return true;
    }
    if (tokens.infinite) {
        text = tokens.negative ? mNegativeInfinity : mPositiveInfinity;
        return true;
    }
    if (s.mode == LatitudeLongitude) {
        text = ConvertLatitudeLongitude(value);
        return true;
    }
    if (s.mode == DateTime || s.mode == DateTimeAlt) {
        text = ConvertToDateTime(value);
        return true;
    }

    FormatControls c;
    c.superscriptExponent = s.superscript;
    c.exponentFormat = s.format;
    c.showAccuracy = mShowAccuracy;
    const int fixed = std::max(0, std::min(s.fixedDecimals, 15));

    NumberTokens t = tokens;
    NumericOutputFormatMode used = s.mode;
    const bool fixedExponent = withParts && s.fixedExponent != 0;
    int engineeringExponent = 0;
    bool engineering = false;
    // The value whose digits the text must show; zero below the smallest magnitude.
    const double shown = tokens.mantissa == 0.0 ? 0.0 : std::fabs(value);
    DigitSource d;
    d.exact = exact;
    d.m = t.mantissa;
    d.x = shown;
    d.top = t.exponent;
    double increment = 0.0;
    int incrementExponent = 0;
    bool carried = false;
    const bool zeroCase = s.zeroDetect && t.zero;
    auto roundBy = [&](double add, int k) {
        increment = add;
        incrementExponent = k;
        d.Add(add, k);
    };
    auto carry = [&]() {
        if (d.ReachedTen()) {
            d.DivideByTen();
            ++t.exponent;
            carried = true;
        }
    };
    // Only the fixed exponent goes back to the unrounded mantissa; copied for it alone.
    DigitSource unrounded;
    if (withParts)
        unrounded = d;

    if (zeroCase) {
        t.negative = false;
        int n = s.scientificDigits - 1;
        if (s.mode == FixedDecimals)
            n = fixed;
        else if (s.mode == SignificantFigures)
            n = s.significantFigures - 1;
        else if (s.mode == Engineering)
            n = s.engineeringDecimals;
        c.integerDigits = 0;
        c.trailingIntegerZeros = 1;
        c.leadingFractionZeros = std::max(0, n);
        c.fractionDigits = 0;
    } else {
        const bool outside = t.exponent >= s.upperExponent || t.exponent <= s.lowerExponent;
        const bool transition = s.mode != Engineering
            && ((s.autoTransition && outside) || (constRoute && s.fixedExponent != 0));
        const bool scientific = transition || (s.mode != FixedDecimals && s.mode != SignificantFigures
                                               && s.mode != Engineering);
        if (scientific) {
            int f = s.scientificDigits - 1;
            if (transition && s.mode == FixedDecimals)
                f = fixed;
            else if (transition && s.mode == SignificantFigures)
                f = s.significantFigures - 1;
            used = Scientific;
            roundBy(0.5 * Exp10(-f), -f);
            carry();
            c.integerDigits = 1;
            c.fractionDigits = f;
            c.trailingIntegerZeros = 0;
            c.leadingFractionZeros = 0;
            c.showExponent = true;
        } else if (s.mode == FixedDecimals) {
            // Half a unit of the last decimal is added to the value itself.
            const double half = 0.5 * Exp10(-fixed);
            increment = half * Exp10(-t.exponent);
            incrementExponent = -fixed - t.exponent;
            d.m = (std::fabs(value) + half) * Exp10(-t.exponent);
            d.x = std::fabs(value);
            d.roundPlace = -fixed;
            carry();
            LayFixedDecimals(c, t.exponent, fixed);
        } else if (s.mode == SignificantFigures) {
            const int S = s.significantFigures;
            roundBy(5.0 * Exp10(-S), 1 - S);
            carry();
            const int e = t.exponent;
            LaySignificantFigures(c, e, S);
        } else {
            const int D = s.engineeringDecimals;
            int e = t.exponent;
            int r = std::abs(e) % 3;
            int roundingExponent = -D;
            if (e > 0)
                roundingExponent = -(D + r);
            else if (r == 1)
                roundingExponent = -D - 2;
            else if (r == 2)
                roundingExponent = -D - 1;
            roundBy(0.5 * Exp10(roundingExponent), roundingExponent);
            carry();
            e = t.exponent;
            r = std::abs(e) % 3;
            engineering = true;
            if (e >= 0) {
                c.integerDigits = r + 1;
                engineeringExponent = e - r;
                c.showExponent = engineeringExponent != 0;
            } else {
                engineeringExponent = ((e - 2) / 3) * 3;
                c.integerDigits = r == 0 ? 1 : (r == 1 ? 3 : 2);
                c.showExponent = true;
            }
            c.trailingIntegerZeros = 0;
            c.fractionDigits = D;
            c.showDecimalPoint = true;
        }
    }

    // Below a fixed exponent the digits move from the number's own exponent.
    if (engineering && !(fixedExponent && engineeringExponent < s.fixedExponent))
        t.exponent = engineeringExponent;

    if (withParts) {
        int digitCount = 0;
        if (!zeroCase) {
            ApplyFixedExponent(s.mode, s.scientificDigits, fixed, s.significantFigures, s.engineeringDecimals,
                               s.fixedExponent, t, d, c, increment, incrementExponent, unrounded, carried);
            digitCount = s.fixedExponent == 0 ? 0 : c.fractionDigits;
        }
        if (c.fractionDigits == 0 && c.leadingFractionZeros == 0)
            c.showDecimalPoint = false;
        if (d.ReachedTen()) {
            d.DivideByTen();
            ++c.integerDigits;
        }
        if (s.mode == FixedDecimals && zeroCase) {
            c.integerDigits = 0;
            c.fractionDigits = 0;
            c.trailingIntegerZeros = 1;
            c.leadingFractionZeros = digitCount;
        }
    }

    // The arithmetic's digits, checked here and laid out below without writing them again.
    QVarLengthArray<char, 64> digits;
    if (!exact) {
        const int n = std::max(c.integerDigits, 0) + std::max(c.fractionDigits, 0);
        digits.resize(n);
        WriteDigits(d, n, digits.data());
        // A detected zero is not rounded: its text has no digits to check.
        if (!zeroCase && !ZExactDecimal::DigitsAreRounded(digits.constData(), n, shown, d.top, d.roundPlace))
            return false;
        d.written = digits.constData();
        d.writtenCount = n;
    }

    ComposeText(t, d, c, text);
    if (withParts) {
        FormatControls noExponent = c;
        noExponent.showExponent = false;
        if (mantissaText)
            ComposeText(t, d, noExponent, *mantissaText);
        if (exponentText && c.showExponent && t.exponent != 0) {
            NumberTokens ten;
            ten.mantissa = 1.0;
            ten.exponent = 1;
            FormatControls tenControls = c;
            tenControls.integerDigits = 1;
            tenControls.fractionDigits = 1;
            tenControls.showDecimalPoint = false;
            tenControls.trailingIntegerZeros = 0;
            tenControls.leadingFractionZeros = 0;
            tenControls.showExponent = false;
            if (ShowsAsterisks()) {
                *exponentText = QStringLiteral("***");
            } else {
                QString e;
                DigitSource one;
                one.m = 1.0;
                LayoutDigits(ten, one, tenControls, e);
                ConstructExponentString(e, t.exponent);
                AppendMarks(e, c.showAccuracy);
                *exponentText = e;
            }
        }
    }
    if (modeUsed)
        *modeUsed = used;
    return true;
}

bool ZNumberFormatter::ShowsAsterisks() const
{
    const bool outside = mRangeState == 2 || mRangeState == 3;
    return mPerformRangeValidation && mRangeValidationAction == ShowAsterisks && outside;
}

// Offered with ZNumberFormatter's interface; nothing here asks for it yet.
QString ZNumberFormatter::ConstructString(NumberTokens t, FormatControls c) const
{
    DigitSource d;
    d.m = t.mantissa;
    QString text;
    ComposeText(t, d, c, text);
    return text;
}

void ZNumberFormatter::ComposeText(const NumberTokens& t, const DigitSource& d, const FormatControls& c,
                                   QString& text) const
{
    if (ShowsAsterisks()) {
        text = QStringLiteral("***");
        return;
    }
    LayoutDigits(t, d, c, text);
    AppendMarks(text, c.showAccuracy);
}

namespace {
// Writes into a text sized beforehand.
class TextWriter
{
public:
    explicit TextWriter(QChar* p) : mP(p) {}
    void Put(const QString& s)
    {
        const int n = s.size();
        std::copy(s.constData(), s.constData() + n, mP);
        mP += n;
    }
    void Put(char c) { *mP++ = QLatin1Char(c); }
    void Put(const char* digits, int n)
    {
        for (int i = 0; i < n; ++i)
            mP[i] = QLatin1Char(digits[i]);
        mP += n;
    }
    void PutZeros(int n)
    {
        std::fill(mP, mP + n, QLatin1Char('0'));
        mP += n;
    }

private:
    QChar* mP;
};
}

void ZNumberFormatter::WriteDigits(const DigitSource& source, int n, char* digits)
{
    if (source.written && n == source.writtenCount) {
        std::copy(source.written, source.written + n, digits);
        return;
    }
    if (source.exact) {
        ZExactDecimal exact = source.Digits();
        // A mantissa of ten or more has no layout; it shows as nines, as the arithmetic does.
        const bool overflow = !exact.IsZero() && exact.LeadingPlace() > source.top;
        for (int i = 0; i < n; ++i)
            digits[i] = char('0' + (overflow ? 9 : exact.DigitAt(source.top - i)));
        return;
    }
    // Taking the digit off is exact; multiplying by ten rounds only while the
    // mantissa has bits below 2^-50: a remainder below one that is a multiple
    // of 2^-50 gives, times ten, a multiple of 2^-49 below ten, which a double
    // holds exactly. From such a mantissa on the arithmetic writes its exact
    // digits, and so does the integer loop below, in units of 2^-50.
    double m = source.m;
    int i = 0;
    // A mantissa from 4 up lies on that grid; from 2 up one step puts it there,
    // from 1 up two steps: those are taken without looking.
    const int plainSteps = std::min(n, m >= 4.0 && m < 10.0 ? 0 : (m >= 2.0 && m < 4.0 ? 1 : (m >= 1.0 && m < 2.0 ? 2 : 0)));
    for (; i < plainSteps; ++i) {
        const int digit = DigitOf(m);
        digits[i] = char('0' + digit);
        m = (m - digit) * 10.0;
    }
    for (; i < n; ++i) {
        const double scaled = m * 0x1p50;
        if (scaled >= 0.0 && scaled < 10.0 * 0x1p50) {
            // Below 2^63: the signed conversion is exact and quicker than the unsigned one.
            const std::uint64_t units = std::uint64_t(static_cast<std::int64_t>(scaled));
            if (static_cast<double>(static_cast<std::int64_t>(units)) == scaled) {
                constexpr std::uint64_t kFraction = (std::uint64_t(1) << 50) - 1;
                for (std::uint64_t rest = units; i < n; ++i) {
                    digits[i] = char('0' + int(rest >> 50));
                    rest = (rest & kFraction) * 10u;
                }
                return;
            }
        }
        const int digit = DigitOf(m);
        digits[i] = char('0' + digit);
        m = (m - digit) * 10.0;
    }
}

void ZNumberFormatter::LayoutDigits(const NumberTokens& t, const DigitSource& source, const FormatControls& c,
                                     QString& text) const
{
    const int integerDigits = std::max(c.integerDigits, 0);
    const int fractionDigits = std::max(c.fractionDigits, 0);
    const int trailingZeros = std::max(c.trailingIntegerZeros, 0);
    const int leadingZeros = std::max(c.leadingFractionZeros, 0);
    const bool point = c.showDecimalPoint && (c.leadingFractionZeros > 0 || c.fractionDigits > 0);

    QVarLengthArray<char, 64> digits;
    const char* d = source.written;
    if (!d || source.writtenCount != integerDigits + fractionDigits) {
        digits.resize(integerDigits + fractionDigits);
        WriteDigits(source, integerDigits + fractionDigits, digits.data());
        d = digits.constData();
    }
    const bool nonZero = std::any_of(d, d + integerDigits + fractionDigits, [](char c) { return c != '0'; });

    // The sign's parts around the digits.
    int layout = -1;
    int prefix = 0;
    int suffix = 0;
    if (t.negative && nonZero) {
        layout = mNegativeNumberFormat;
        switch (layout) {
        case Parentheses: prefix = suffix = 1; break;
        case SignSpaceBefore: prefix = mNegativeSign.size() + 1; break;
        case SignAfter: suffix = mNegativeSign.size(); break;
        case SignSpaceAfter: suffix = mNegativeSign.size() + 1; break;
        case SignBefore:
        default: layout = SignBefore; prefix = mNegativeSign.size(); break;
        }
    }

    const int length = prefix + integerDigits + trailingZeros + (point ? mDecimalPoint.size() : 0) + leadingZeros
        + fractionDigits + suffix;
    text.resize(length);
    TextWriter w(text.data());
    switch (layout) {
    case Parentheses: w.Put('('); break;
    case SignSpaceBefore: w.Put(mNegativeSign); w.Put(' '); break;
    case SignBefore: w.Put(mNegativeSign); break;
    default: break;
    }
    w.Put(d, integerDigits);
    w.PutZeros(trailingZeros);
    if (point)
        w.Put(mDecimalPoint);
    w.PutZeros(leadingZeros);
    w.Put(d + integerDigits, fractionDigits);
    switch (layout) {
    case Parentheses: w.Put(')'); break;
    case SignAfter: w.Put(mNegativeSign); break;
    case SignSpaceAfter: w.Put(' '); w.Put(mNegativeSign); break;
    default: break;
    }

    if (c.showExponent) {
        const int e = t.exponent;
        QString exponent;
        if (c.superscriptExponent)
            exponent = ConvertToSuperscript(e);
        else
            exponent = ZNumberFormatter(e, FixedDecimals, 0).GetTextualRepresentation();
        switch (c.exponentFormat) {
        case X10ToThe:
        case Star10ToThe: {
            const QString& pattern =
                c.exponentFormat == X10ToThe ? mScientificX10ToTheFormat : mScientificStar10ToTheFormat;
            QString second = exponent;
            if (!c.superscriptExponent) {
                const bool european = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesEuropeanNumerals();
                second = european ? mExponentionSign + exponent : exponent + mExponentionSign;
            }
            text = FillPattern(pattern, text, second);
            break;
        }
        case EToThe:
            if (e > 0)
                exponent = mPositiveSign + exponent;
            text = FillPattern(mScientificENotationFormat, text, exponent);
            break;
        default:
            break;
        }
    }
}

void ZNumberFormatter::AppendMarks(QString& text, bool showAccuracy) const
{
    if (mPerformRangeValidation && mRangeValidationAction == ShowRangeMarker) {
        if (mRangeState == 3)
            text += QStringLiteral(" <");
        else if (mRangeState == 2)
            text += QStringLiteral(" >");
    }
    if (showAccuracy) {
        ZNumberFormatter accuracy(mAccuracy, SignificantFigures, 2);
        text += QLatin1Char(' ') + QString(QCharHelper::UNICODE_PLUS_MINUS_SIGN) + QLatin1Char(' ')
            + accuracy.GetTextualRepresentation();
    }
    if (mSubstituteNativeDigits)
        SubstituteNativeDigits(text);
}

QString ZNumberFormatter::ConvertToSuperscript(int n)
{
    const QString& letters = QCharHelper::UNICODE_SUPERSCRIPT_LETTERS;
    if (n == 0)
        return QString(letters.at(0));
    std::int64_t magnitude = n < 0 ? -static_cast<std::int64_t>(n) : n;
    QString digits;
    while (magnitude > 0) {
        digits.prepend(letters.at(static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    if (n < 0)
        digits.prepend(mSuperscriptMinus);
    return digits;
}

void ZNumberFormatter::ConstructExponentString(QString& target, int exponent)
{
    if (exponent < 0)
        target.append(QChar(0x207B));
    const QString digits = QString::number(exponent < 0 ? -static_cast<qint64>(exponent) : exponent);
    for (const QChar c : digits)
        target.append(ConvertSuperScript(c));
}

QChar ZNumberFormatter::ConvertSuperScript(QChar c)
{
    static const ushort superscripts[] = {0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074,
                                          0x2075, 0x2076, 0x2077, 0x2078, 0x2079};
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return QChar(superscripts[u - '0']);
    return QChar();
}

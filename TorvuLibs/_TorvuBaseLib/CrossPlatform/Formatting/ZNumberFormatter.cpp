/*
 * Keeps one number together with its display settings and hands out its text, converting only when
 * needed. GetTextualRepresentation(value) returns the cached text while value and settings are
 * unchanged; otherwise SetNumericValue checks the range and splits the displayed value into
 * tokens, and the text is written by the short fixed-decimals route or the general one. Setters
 * that go through MarkModified make the cached text stale. Signs, separators and date patterns are
 * class-wide and shared by all formatters; the first formatter built loads them from the locale
 * settings when the date pattern list is still empty.
 */
#include "Formatting/ZNumberFormatter.h"

#include "Locale/ZLocaleSettings.h"
#include "Numerics/ZDoubleHelper.h"
#include "Strings/QCharHelper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

QString ZNumberFormatter::mSuperscriptMinus = QString(QChar(0x207B));
QString ZNumberFormatter::mSuperscriptPlus = QString(QChar(0x207A));
// The plain forms, so that numbers survive text before the application
// installs the language's forms at start-up.
QString ZNumberFormatter::mPositiveSign = QStringLiteral("+");
QString ZNumberFormatter::mNegativeSign = QStringLiteral("-");
QString ZNumberFormatter::mScientificExponentSign = QStringLiteral("E");
QString ZNumberFormatter::mMultiplicationXSign = QStringLiteral("x");
QString ZNumberFormatter::mMultiplicationStarSign = QStringLiteral("*");
QString ZNumberFormatter::mPositiveInfinity = QStringLiteral("Infinity");
QString ZNumberFormatter::mNegativeInfinity = QStringLiteral("-Infinity");
QString ZNumberFormatter::mNotANumber = QStringLiteral("NaN");
// No sign stands between 10 and %2 in the star and x templates. What fills %2 has to bring the ^
// or superscript digits itself, or 3 and 5 would read 3*105.
QString ZNumberFormatter::mScientificStar10ToTheFormat = QStringLiteral("%1*10%2");
QString ZNumberFormatter::mScientificX10ToTheFormat = QStringLiteral("%1x10%2");
QString ZNumberFormatter::mScientificENotationFormat = QStringLiteral("%1E%2");
QString ZNumberFormatter::mExponentionSign = QStringLiteral("^");
QString ZNumberFormatter::mDecimalPoint = QStringLiteral(".");
// The separators stay empty until UpdateCurrentLocaleSettings has run, which the first formatter
// built sees to.
QString ZNumberFormatter::mHoursMinutesSeperator;
QString ZNumberFormatter::mMinutesSecondsSeperator;
QString ZNumberFormatter::mDateSeparator;
QString ZNumberFormatter::mGroupingSeparator;
QString ZNumberFormatter::mGroupingFormat;
// An empty list doubles as the mark that the locale's texts were not loaded yet; see
// InitializeDefaultNumericSettings.
QStringList ZNumberFormatter::sDateTimeFormatStrings;

namespace {
ZLocaleSettings& Locale()
{
    return ZLocaleSettings::sLocaleSettingsInstance;
}
}

// ---- Construction and copying ----

ZNumberFormatter::ZNumberFormatter()
{
    Initialize();
    mSettingsModified = false;
    mTextStale = true;
}

// Delegating first matters: SetNumericValue compares with the allowed range and reads the
// validation flags, which Initialize has to set before.
ZNumberFormatter::ZNumberFormatter(double value)
    : ZNumberFormatter()
{
    SetNumericValue(value);
}

ZNumberFormatter::ZNumberFormatter(double value, NumericOutputFormatMode mode, int digits)
    : ZNumberFormatter(value)
{
    // The mode goes first because SetDisplayDigitsCount writes the count of the current mode. In
    // the other order the digits would land on FixedDecimals, the default mode.
    SetNumericOutputFormatMode(mode);
    SetDisplayDigitsCount(digits);
    // Both setters above mark the settings as modified; a formatter built with a mode and a count
    // still starts out as unmodified. The text stays stale, so the first request converts.
    mSettingsModified = false;
}

// Takes over the settings but not the number: the copy holds 0.0 from Initialize until it is given
// a value.
ZNumberFormatter::ZNumberFormatter(const ZNumberFormatter& other)
{
    Initialize();
    CopySettingsFrom(other);
    mSettingsModified = false;
    mTextStale = true;
}

ZNumberFormatter& ZNumberFormatter::operator=(const ZNumberFormatter& other)
{
    Assign(other);
    return *this;
}

// Keeps this formatter's own number and takes the other's settings along with its modified flag.
// The range state and tokens are not redone here; the stale flag makes the next
// GetTextualRepresentation(value) run SetNumericValue under the new settings.
void ZNumberFormatter::Assign(const ZNumberFormatter& other)
{
    if (this == &other)
        return;
    CopySettingsFrom(other);
    mSettingsModified = other.mSettingsModified;
    mTextStale = true;
}

// Copies what shapes the text. The number, its tokens and range state, the cached text and the
// switch for native digits stay as they are, and the modified and stale flags are left to the
// caller. A new setting has to be added here to survive copying.
void ZNumberFormatter::CopySettingsFrom(const ZNumberFormatter& o)
{
    mSuperscriptExponent = o.mSuperscriptExponent;
    mMode = o.mMode;
    mSignificantFigures = o.mSignificantFigures;
    mFixedDecimals = o.mFixedDecimals;
    mScientificDigits = o.mScientificDigits;
    mEngineeringDecimals = o.mEngineeringDecimals;
    mShowAccuracy = o.mShowAccuracy;
    mAllowAutoTransition = o.mAllowAutoTransition;
    mLowerTransitionExponent = o.mLowerTransitionExponent;
    mUpperTransitionExponent = o.mUpperTransitionExponent;
    mExponentFormat = o.mExponentFormat;
    mNegativeNumberFormat = o.mNegativeNumberFormat;
    mDateTimeFormat = o.mDateTimeFormat;
    mPerformDateTimeDeltaFormatting = o.mPerformDateTimeDeltaFormatting;
    mAllowZeroThresholdDetection = o.mAllowZeroThresholdDetection;
    mLowerZeroThreshold = o.mLowerZeroThreshold;
    mUpperZeroThreshold = o.mUpperZeroThreshold;
    mPerformRangeValidation = o.mPerformRangeValidation;
    mRangeValidationAction = o.mRangeValidationAction;
    mAllowedRangeLower = o.mAllowedRangeLower;
    mAllowedRangeUpper = o.mAllowedRangeUpper;
    mAccuracy = o.mAccuracy;
    mFixedExponent = o.mFixedExponent;
}

// The two flags take part, so formatters with the same settings differ once one has written its
// text and the other has not. The number held is not compared.
bool ZNumberFormatter::operator==(const ZNumberFormatter& o) const
{
    return mSuperscriptExponent == o.mSuperscriptExponent && mSettingsModified == o.mSettingsModified
        && mTextStale == o.mTextStale && mMode == o.mMode && mSignificantFigures == o.mSignificantFigures
        && mFixedDecimals == o.mFixedDecimals && mScientificDigits == o.mScientificDigits
        && mEngineeringDecimals == o.mEngineeringDecimals && mShowAccuracy == o.mShowAccuracy
        && mAllowAutoTransition == o.mAllowAutoTransition && mLowerTransitionExponent == o.mLowerTransitionExponent
        && mUpperTransitionExponent == o.mUpperTransitionExponent && mExponentFormat == o.mExponentFormat
        && mNegativeNumberFormat == o.mNegativeNumberFormat && mDateTimeFormat == o.mDateTimeFormat
        && mPerformDateTimeDeltaFormatting == o.mPerformDateTimeDeltaFormatting
        && mAllowZeroThresholdDetection == o.mAllowZeroThresholdDetection
        && mLowerZeroThreshold == o.mLowerZeroThreshold && mUpperZeroThreshold == o.mUpperZeroThreshold
        && mPerformRangeValidation == o.mPerformRangeValidation
        && mRangeValidationAction == o.mRangeValidationAction && mAllowedRangeLower == o.mAllowedRangeLower
        && mAllowedRangeUpper == o.mAllowedRangeUpper && mAccuracy == o.mAccuracy;
}

bool ZNumberFormatter::operator!=(const ZNumberFormatter& other) const
{
    return !(*this == other);
}

void ZNumberFormatter::Initialize()
{
    mSubstituteNativeDigits = false;
    mRangeState = 1;
    mFixedExponent = 0;
    SetNumericValue(0.0);
    mCachedText.clear();
    InitializeDefaultNumericSettings();
    // Has to follow the defaults, because SetAllowedRanges in there marks the settings as
    // modified.
    mSettingsModified = false;
    mTextStale = true;
}

void ZNumberFormatter::InitializeDefaultNumericSettings()
{
    // The locale is read once, by whichever formatter finds the list empty.
    // UpdateDateTimeFormatsAndSeparators leaves entries in it, so later formatters skip this.
    if (sDateTimeFormatStrings.isEmpty())
        UpdateCurrentLocaleSettings();
    mAllowZeroThresholdDetection = false;
    mLowerZeroThreshold = -0.0;
    mUpperZeroThreshold = 0.0;
    mPerformRangeValidation = false;
    mRangeValidationAction = ShowRangeMarker;
    mAllowedRangeLower = -kRangeLimit;
    mAllowedRangeUpper = kRangeLimit;
    SetNumericValue(mValue);
    SetAllowedRanges(-kRangeLimit, kRangeLimit);
    mShowAccuracy = false;
    mAllowAutoTransition = true;
    mAccuracy = 0.0;
    mLowerTransitionExponent = -4;
    mUpperTransitionExponent = 7;
    mExponentFormat = X10ToThe;
    mNegativeNumberFormat = SignBefore;
    mSuperscriptExponent = true;
    mMode = FixedDecimals;
    mSignificantFigures = 3;
    mFixedDecimals = 2;
    mScientificDigits = 3;
    mEngineeringDecimals = 3;
    mDateTimeFormat = DateTimeFormat::LocaleDateTime;
    mPerformDateTimeDeltaFormatting = false;
    mSubstituteNativeDigits = !Locale().GetApplicationUsesEuropeanNumerals();
}

void ZNumberFormatter::MarkModified()
{
    mSettingsModified = true;
    mTextStale = true;
}

// ---- Value ----

void ZNumberFormatter::SetNumericValue(double value)
{
    mValue = value;
    mDisplayedValue = value;
    // State 0 is within the range, 2 above it and 3 below it. NaN fails both comparisons and stays
    // at 0.
    mRangeState = 0;
    // The state is set whether or not validation is on; only the displayed value depends on this
    // flag. With a range of 0 to 10 and ClampToRange, 12.5 gives state 2 and displays 10, while
    // mValue keeps 12.5.
    const bool clamp = mPerformRangeValidation && mRangeValidationAction == ClampToRange;
    if (value > mAllowedRangeUpper) {
        mRangeState = 2;
        if (clamp)
            mDisplayedValue = mAllowedRangeUpper;
    } else if (value < mAllowedRangeLower) {
        mRangeState = 3;
        if (clamp)
            mDisplayedValue = mAllowedRangeLower;
    }
    // Comes last because the tokens belong to the displayed value, after any clamping.
    mTokens = TokensToDisplay(mDisplayedValue);
}

// Offered with ZNumberFormatter's interface; only the tests ask for these.
double ZNumberFormatter::GetNumericValue() const { return mValue; }
double ZNumberFormatter::GetDisplayedNumericValue() const { return mDisplayedValue; }
// The formatter's state as the tests read it; formatting keeps these to itself.
unsigned ZNumberFormatter::GetRangeState() const { return mRangeState; }
bool ZNumberFormatter::GetSettingsModified() const { return mSettingsModified; }
bool ZNumberFormatter::IsTextStale() const { return mTextStale; }

// Splits a number into sign, a mantissa from 1 up to but not including 10, and a power of ten, by
// scaling step by step. Each step can round, so the mantissa is close to the number's digits but
// not exact. NaN, infinities and zero return early with their flag set. With useGiven false the
// value argument is ignored and the displayed value is taken.
NumberTokens ZNumberFormatter::TokenizeValueToDisplay(double lowerZero, double upperZero, double value,
                                                     bool useGiven) const
{
    const double v = useGiven ? value : mDisplayedValue;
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
    // Both thresholds count as zero themselves. The flag does not stop the split: between -0.01
    // and 0.01, the value 0.005 is flagged as zero and still gets a mantissa of about 5 and the
    // exponent -3.
    t.zero = lowerZero <= v && v <= upperZero;
    double a = std::fabs(v);
    int e = 0;
    // Zero never reaches 1 however often it is scaled.
    if (a == 0.0) {
        // A new set of tokens, because the thresholds need not include 0 (say 1 to 2) and an exact
        // zero has to be flagged all the same.
        NumberTokens zero;
        zero.zero = true;
        return zero;
    }
    if (a < 1.0) {
        // a stays at or above zero: its floor is zero exactly while it is below one.
        while (a < 1.0) {
            // Still below one after 307 steps means the magnitude is under about 1e-307. Such a
            // number is returned as a plain zero, without its sign, which also bounds the loop.
            if (e <= -307) {
                NumberTokens zero;
                zero.zero = true;
                return zero;
            }
            // 0.00123 becomes 0.0123, 0.123 and 1.23 in three steps, so the exponent ends at -3.
            a *= 10.0;
            --e;
        }
    } else {
        // 12345 is divided four times, giving 1.2345 and the exponent 4. A number from 1 to below
        // 10 passes unchanged with the exponent 0.
        while (a >= 10.0) {
            a /= 10.0;
            ++e;
            // From about 1e308 on, a finite number is reported as infinite with the mantissa 1 and
            // the exponent 308. Its sign was set above and is kept; 9e307 ends at the exponent 307
            // and stays finite.
            if (e >= 308) {
                t.mantissa = 1.0;
                t.exponent = 308;
                t.infinite = true;
                return t;
            }
        }
    }
    t.mantissa = a;
    t.exponent = e;
    return t;
}

// ---- Mode and digit counts ----

void ZNumberFormatter::SetNumericOutputFormatMode(NumericOutputFormatMode mode)
{
    MarkModified();
    mMode = mode;
}

// The number is cast without a check. For a mode that DigitCountOf does not list,
// SetDisplayDigitsCount returns false and GetDisplayDigitsCount returns 0.
void ZNumberFormatter::SetNumericOutputFormatMode(int mode)
{
    SetNumericOutputFormatMode(static_cast<NumericOutputFormatMode>(mode));
}

NumericOutputFormatMode ZNumberFormatter::GetNumericOutputFormatMode() const { return mMode; }

// FixedDecimals and Engineering count decimals, where none is a valid choice; the other modes need
// at least one digit. The upper limit of 15 is the number of decimal digits a double is sure to
// keep.
bool ZNumberFormatter::DigitCountInRange(NumericOutputFormatMode mode, int n)
{
    const int minimum = (mode == FixedDecimals || mode == Engineering) ? 0 : 1;
    return n >= minimum && n <= 15;
}

// Returns a pointer to the member itself so that callers can write through it, or null for a mode
// without a digit count. The caller has to set the flags, as a write through the pointer does not.
int* ZNumberFormatter::DigitCountOf(NumericOutputFormatMode mode)
{
    switch (mode) {
    case Scientific: return &mScientificDigits;
    case FixedDecimals: return &mFixedDecimals;
    case SignificantFigures: return &mSignificantFigures;
    case Engineering: return &mEngineeringDecimals;
    default: return nullptr;
    }
}

namespace {
// Only for counts already found out of range: anything below 16 gives the minimum, so a valid 7
// would come back as 0 or 1. 20 gives 15, and -3 gives 0 for FixedDecimals and 1 for
// SignificantFigures.
int ClampCount(NumericOutputFormatMode mode, int n)
{
    const int minimum = (mode == FixedDecimals || mode == Engineering) ? 0 : 1;
    return n >= 16 ? 15 : minimum;
}
}

// False does not mean that nothing changed: a count out of range is replaced by the nearest valid
// one and stored. In FixedDecimals, 20 stores 15 and returns false. False also comes back for a
// mode without a count, where nothing is stored.
bool ZNumberFormatter::SetDisplayDigitsCount(int n)
{
    MarkModified();
    int* count = DigitCountOf(mMode);
    if (!count)
        return false;
    if (DigitCountInRange(mMode, n)) {
        *count = n;
        return true;
    }
    *count = ClampCount(mMode, n);
    return false;
}

int ZNumberFormatter::GetDisplayDigitsCount() const
{
    switch (mMode) {
    case Scientific: return mScientificDigits;
    case FixedDecimals: return mFixedDecimals;
    case SignificantFigures: return mSignificantFigures;
    case Engineering: return mEngineeringDecimals;
    default: return 0;
    }
}

namespace {
// The count and flags come in by reference because this is no member. It works on the count it is
// given and not on the current mode's, so the decimals can be set while Scientific is active. As
// in SetDisplayDigitsCount, a count out of range is stored clamped and answered with false.
bool SetSingleCount(NumericOutputFormatMode mode, int n, int& count, bool& modified, bool& stale)
{
    const int minimum = (mode == FixedDecimals || mode == Engineering) ? 0 : 1;
    if (n >= minimum && n <= 15) {
        count = n;
        modified = true;
        stale = true;
        return true;
    }
    count = ClampCount(mode, n);
    return false;
}
}

bool ZNumberFormatter::SetScientificNotationDigitsCount(int n)
{
    return SetSingleCount(Scientific, n, mScientificDigits, mSettingsModified, mTextStale);
}

bool ZNumberFormatter::SetFixedPrecision(int n)
{
    return SetSingleCount(FixedDecimals, n, mFixedDecimals, mSettingsModified, mTextStale);
}

bool ZNumberFormatter::SetSignificantFigures(int n)
{
    return SetSingleCount(SignificantFigures, n, mSignificantFigures, mSettingsModified, mTextStale);
}

bool ZNumberFormatter::SetEngineeringNotationDecimals(int n)
{
    return SetSingleCount(Engineering, n, mEngineeringDecimals, mSettingsModified, mTextStale);
}

int ZNumberFormatter::GetScientificNotationDigitsCount() const { return mScientificDigits; }
int ZNumberFormatter::GetFixedPrecision() const { return mFixedDecimals; }
int ZNumberFormatter::GetSignificantFigures() const { return mSignificantFigures; }
int ZNumberFormatter::GetEngineeringNotationDecimals() const { return mEngineeringDecimals; }

// Offered with ZNumberFormatter's interface; only the tests ask for it.
bool ZNumberFormatter::IncrementCurrentDisplayDigitsCount()
{
    return IncrementSpecifiedDisplayDigitsCount(mMode);
}

// Offered with ZNumberFormatter's interface; only the tests ask for it.
bool ZNumberFormatter::DecrementCurrentDisplayDigitsCount()
{
    return DecrementSpecifiedDisplayDigitsCount(mMode);
}

// Works on the mode it is given, which need not be the current one. At the limit the count stays:
// 15 would become 16, is clamped back to 15, and false tells the caller that no further step is
// possible.
bool ZNumberFormatter::IncrementSpecifiedDisplayDigitsCount(NumericOutputFormatMode mode)
{
    int* count = DigitCountOf(mode);
    if (!count)
        return false;
    MarkModified();
    const int n = *count + 1;
    if (DigitCountInRange(mode, n)) {
        *count = n;
        return true;
    }
    *count = ClampCount(mode, n);
    return false;
}

// The lower limit depends on the mode: FixedDecimals goes down to 0 and SignificantFigures to 1. A
// step beyond that keeps the count and returns false.
bool ZNumberFormatter::DecrementSpecifiedDisplayDigitsCount(NumericOutputFormatMode mode)
{
    int* count = DigitCountOf(mode);
    if (!count)
        return false;
    MarkModified();
    const int n = *count - 1;
    if (DigitCountInRange(mode, n)) {
        *count = n;
        return true;
    }
    *count = ClampCount(mode, n);
    return false;
}

// Resets the four counts and leaves the mode alone. The numbers repeat those in
// InitializeDefaultNumericSettings and have to be changed together with them.
void ZNumberFormatter::SetDefaultPrecision()
{
    MarkModified();
    mSignificantFigures = 3;
    mFixedDecimals = 2;
    mScientificDigits = 3;
    mEngineeringDecimals = 3;
}

// ---- Exponent presentation ----

void ZNumberFormatter::SetSuperscriptExponent(bool on) { mSuperscriptExponent = on; }
// The tests read the superscript flag through it; formatting reads the member.
bool ZNumberFormatter::GetSuperscriptExponent() const { return mSuperscriptExponent; }
void ZNumberFormatter::SetExponentFormat(ScientificNotationExponentFormatMode format) { mExponentFormat = format; }
ScientificNotationExponentFormatMode ZNumberFormatter::GetExponentFormat() const { return mExponentFormat; }

void ZNumberFormatter::SetAllowAutoTransitionToScientificNotation(bool on)
{
    MarkModified();
    mAllowAutoTransition = on;
}

bool ZNumberFormatter::GetAllowAutoTransitionToScientificNotation() const { return mAllowAutoTransition; }

// Offered with ZNumberFormatter's interface; only the tests ask for it.
void ZNumberFormatter::SetScientificNotationExponentTransitionThresholds(int lower, int upper)
{
    MarkModified();
    mLowerTransitionExponent = lower;
    mUpperTransitionExponent = upper;
}

// Stored as given; nothing here compares it with the upper threshold, so keeping the two in order
// is up to the caller.
void ZNumberFormatter::SetScientificNotationExponentLowerTransitionThreshold(int lower)
{
    MarkModified();
    mLowerTransitionExponent = lower;
}

void ZNumberFormatter::SetScientificNotationExponentUpperTransitionThreshold(int upper)
{
    MarkModified();
    mUpperTransitionExponent = upper;
}

// Offered with ZNumberFormatter's interface; only the tests ask for it.
void ZNumberFormatter::SetSymmetricalScientificNotationExponentTransitionThresholds(int n)
{
    MarkModified();
    // The sign of n does not matter: 5 and -5 both give the thresholds -5 and 5.
    const int magnitude = n < 0 ? -n : n;
    mUpperTransitionExponent = magnitude;
    mLowerTransitionExponent = -magnitude;
}

// Offered with ZNumberFormatter's interface; only the tests ask for it.
void ZNumberFormatter::GetScientificNotationExponentTransitionThresholds(int& lower, int& upper) const
{
    lower = mLowerTransitionExponent;
    upper = mUpperTransitionExponent;
}

int ZNumberFormatter::GetLowerScientificTransitionThresholdExponent() const { return mLowerTransitionExponent; }
int ZNumberFormatter::GetUpperScientificTransitionThresholdExponent() const { return mUpperTransitionExponent; }
// SetSymmetricalZeroLevelThresholds reads this once when it scales, so the exponent has to be set
// before that call; a later change does not move the thresholds.
void ZNumberFormatter::SetFixedExponent(int exponent) { mFixedExponent = exponent; }
// Offered with ZNumberFormatter's interface; only the tests ask for it.
int ZNumberFormatter::GetFixedExponent() const { return mFixedExponent; }

void ZNumberFormatter::SetNegativeNumberFormat(int layout)
{
    MarkModified();
    mNegativeNumberFormat = layout;
}

int ZNumberFormatter::GetNegativeNumberFormat() const { return mNegativeNumberFormat; }

// ---- Zero level ----

void ZNumberFormatter::SetAllowZeroThresholdDetection(bool on)
{
    MarkModified();
    mAllowZeroThresholdDetection = on;
}

bool ZNumberFormatter::GetAllowZeroThresholdDetection() const { return mAllowZeroThresholdDetection; }

// The two are stored in the order given, not sorted as in SetAllowedRanges, and detection is not
// switched on by setting them. The tokens are not redone here either; the stale flag has the next
// GetTextualRepresentation(value) do it.
void ZNumberFormatter::SetZeroLevelThresholds(double lower, double upper)
{
    MarkModified();
    mLowerZeroThreshold = lower;
    mUpperZeroThreshold = upper;
}

void ZNumberFormatter::SetZeroLevelLowerThreshold(double lower)
{
    MarkModified();
    mLowerZeroThreshold = lower;
}

void ZNumberFormatter::SetZeroLevelUpperThreshold(double upper)
{
    MarkModified();
    mUpperZeroThreshold = upper;
}

void ZNumberFormatter::GetZeroLevelThresholds(double& lower, double& upper) const
{
    lower = mLowerZeroThreshold;
    upper = mUpperZeroThreshold;
}

// Offered with ZNumberFormatter's interface; only the tests ask for it.
void ZNumberFormatter::SetSymmetricalZeroLevelThresholds(double x, bool scaleByFixedExponent)
{
    MarkModified();
    // With a fixed exponent of 3, an x of 0.5 becomes 500 and the thresholds -500 and 500. For the
    // exponent 0 the factor would be 1.
    if (scaleByFixedExponent && mFixedExponent != 0)
        x *= std::pow(10.0, mFixedExponent);
    // The absolute value keeps the lower threshold from passing the upper one when x is negative.
    mUpperZeroThreshold = std::fabs(x);
    mLowerZeroThreshold = -std::fabs(x);
}

// ---- Range validation ----

void ZNumberFormatter::SetPerformRangeValidation(bool on)
{
    MarkModified();
    mPerformRangeValidation = on;
    // Checks the original number again, not the displayed one. Switching validation off therefore
    // brings a 12.5 that was clamped to 10 back as 12.5.
    SetNumericValue(mValue);
}

void ZNumberFormatter::SetPerformRangeValidation(bool on, RangeValidationActions action)
{
    MarkModified();
    mPerformRangeValidation = on;
    mRangeValidationAction = action;
    // Runs after both settings are in place, because the clamping decision in SetNumericValue
    // needs the flag and the action together.
    SetNumericValue(mValue);
}

// Offered with ZNumberFormatter's interface; only the tests ask for it.
void ZNumberFormatter::SetRangeValidationAction(RangeValidationActions action)
{
    MarkModified();
    mRangeValidationAction = action;
    SetNumericValue(mValue);
}

void ZNumberFormatter::GetRangeValidationSettings(bool& on, RangeValidationActions& action) const
{
    on = mPerformRangeValidation;
    action = mRangeValidationAction;
}

void ZNumberFormatter::SetAllowedRanges(double a, double b)
{
    MarkModified();
    // A NaN bound leaves that side open.
    if (std::isnan(a))
        a = -kRangeLimit;
    if (std::isnan(b))
        b = kRangeLimit;
    // The bounds may come in either order: 10 and -5 give -5 to 10. NaN has to be gone by now,
    // since the result of std::min and std::max with NaN depends on the order of the arguments.
    const double lower = std::max(std::min(a, b), -kRangeLimit);
    const double upper = std::min(std::max(std::max(a, b), -kRangeLimit), kRangeLimit);
    mAllowedRangeLower = lower;
    mAllowedRangeUpper = upper;
    SetNumericValue(mValue);
}

// A bound that is not below the current upper one is ignored, and so is NaN, as the comparison
// fails. To move a range from 0 to 10 up to 20 to 30, set the upper bound first: 20 would be
// refused while the upper bound is still 10. SetAllowedRanges sets both at once.
void ZNumberFormatter::SetAllowedRangeLower(double x)
{
    MarkModified();
    if (x < mAllowedRangeUpper)
        mAllowedRangeLower = std::max(x, -kRangeLimit);
    SetNumericValue(mValue);
}

// The mirror of SetAllowedRangeLower: a bound not above the current lower one is ignored. Moving a
// range down, say from 0 to 10 to -30 to -20, needs the lower bound set first.
void ZNumberFormatter::SetAllowedRangeUpper(double x)
{
    MarkModified();
    if (x > mAllowedRangeLower)
        mAllowedRangeUpper = std::min(x, kRangeLimit);
    SetNumericValue(mValue);
}

// Offered with ZNumberFormatter's interface; only the tests ask for it.
void ZNumberFormatter::SetSymmetricalValidRange(double x)
{
    MarkModified();
    // 5 and -5 both give -5 to 5.
    mAllowedRangeUpper = std::fabs(x);
    mAllowedRangeLower = -std::fabs(x);
    SetNumericValue(mValue);
}

void ZNumberFormatter::GetAllowedRanges(double& lower, double& upper) const
{
    lower = mAllowedRangeLower;
    upper = mAllowedRangeUpper;
}

// ---- Accuracy and other flags ----

// Offered with ZNumberFormatter's interface; only the tests ask for it.
void ZNumberFormatter::SetShowAccuracy(bool on)
{
    MarkModified();
    mShowAccuracy = on;
}


void ZNumberFormatter::SetAccuracy(double accuracy)
{
    MarkModified();
    mAccuracy = accuracy;
}

double ZNumberFormatter::GetAccuracy() const { return mAccuracy; }

void ZNumberFormatter::SetDateTimeFormat(DateTimeFormat::Enum format)
{
    // The format is kept as an int, so both overloads end in the one below, which also marks the
    // text stale.
    SetDateTimeFormat(static_cast<int>(format));
}

void ZNumberFormatter::SetDateTimeFormat(int format)
{
    MarkModified();
    mDateTimeFormat = format;
}

// The tests read the date format through it; formatting reads the member.
int ZNumberFormatter::GetDateTimeFormat() const { return mDateTimeFormat; }

void ZNumberFormatter::SetPerformDateTimeDeltaFormatting(bool on)
{
    MarkModified();
    mPerformDateTimeDeltaFormatting = on;
}

void ZNumberFormatter::SetSubstituteNationalizedDigits(bool on) { mSubstituteNativeDigits = on; }
bool ZNumberFormatter::GetSubstituteNationalizedDigits() const { return mSubstituteNativeDigits; }
// Offered with ZNumberFormatter's interface; only the tests ask for these.
void ZNumberFormatter::setIgnoreGlobalValues(bool on) { mIgnoreGlobalValues = on; }
bool ZNumberFormatter::GetIgnoreGlobalValues() const { return mIgnoreGlobalValues; }

// ---- Cached text ----

QString ZNumberFormatter::GetTextualRepresentation(double value)
{
    if (!IsConversionNeeded(value))
        return mCachedText;
    // Has to come before the text is written: it sets the displayed value, clamped where the
    // settings ask for it, and the tokens.
    SetNumericValue(value);
    mTextStale = false;
    // Fixed decimals without marks go the short route of table cells, which
    // writes the same text; over the last text, as below.
    if (WriteFixedDecimals(mDisplayedValue, mCachedText))
        return mCachedText;
    // Reached when WriteFixedDecimals returns false; the general route then works from the state
    // SetNumericValue has just set.
    return GetTextualRepresentation();
}

QString ZNumberFormatter::FormatString(double value)
{
    return GetTextualRepresentation(value);
}

bool ZNumberFormatter::IsConversionNeeded(double value) const
{
    return mTextStale || !(value == mValue) || mCachedText.isEmpty();
}

// ---- Class-wide texts ----

void ZNumberFormatter::UpdateCurrentLocaleSettings()
{
    mSuperscriptMinus = QString(QCharHelper::UNICODE_SUPERSCRIPT_MINUS);
    mSuperscriptPlus = QString(QCharHelper::UNICODE_SUPERSCRIPT_PLUS);
    UpdateCurrentDecimalPoint();
    UpdateDateTimeFormatsAndSeparators();
    UpdateCurrentGroupingFormatAndSeparator();
}

void ZNumberFormatter::UpdateCurrentDecimalPoint()
{
    // Without a decimal point 0.100 would be written 0100.
    const QString point = Locale().GetApplicationDecimalPoint();
    mDecimalPoint = point.isEmpty() ? QStringLiteral(".") : point;
}

void ZNumberFormatter::UpdateCurrentGroupingFormatAndSeparator()
{
    // The grouping pattern is the same for every locale; only the separator comes from the
    // settings.
    mGroupingFormat = QStringLiteral("3;0");
    mGroupingSeparator = Locale().GetApplicationNumericSeperator();
}

void ZNumberFormatter::UpdateDateTimeFormatsAndSeparators()
{
    // The separators have to be read before the patterns are built, because BuildDatePattern and
    // ConstructDateTimeLocaleDefaultFormatString insert them from the class-wide members.
    sDateTimeFormatStrings.clear();
    mHoursMinutesSeperator = Locale().GetApplicationHoursMinutesSeparator();
    mMinutesSecondsSeperator = Locale().GetApplicationMinutesSecondsSeparator();
    mDateSeparator = Locale().GetApplicationNumericDateSeparator();

    const QString dateTime = ConstructDateTimeLocaleDefaultFormatString();
    // The first space parts the date from the time: "MM/dd/yyyy HH:mm:ss" gives "MM/dd/yyyy" and
    // "HH:mm:ss".
    const int space = dateTime.indexOf(QLatin1Char(' '));
    // The entries carry no key, so their position alone tells them apart: 0 is empty, 1 is date
    // and time, 5 the time alone, 7 the weekday with the date and 8 the date alone. Adding one in
    // the middle shifts those after it.
    sDateTimeFormatStrings << QString() << dateTime << QStringLiteral("yyyy") << QStringLiteral("MMM")
                           << QStringLiteral("ddd") << (space >= 0 ? dateTime.mid(space + 1) : QString())
                           << QStringLiteral("MMM yyyy")
                           << QStringLiteral("ddd ") + (space >= 0 ? dateTime.left(space) : dateTime)
                           << ConstructDateLocaleDefaultFormatString();
}

namespace {
// Builds the date pattern from the component order; false keeps the default.
bool BuildDatePattern(QString& pattern)
{
    // The order is text such as "MM_dd_yyyy", which becomes "MM/dd/yyyy" with a slash as
    // separator. Skipping empty parts also ensures that each part has the first character read
    // below.
    const QStringList parts = Locale().GetApplicationDateComponentOrder().split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return false;
    // Collected in a local string so that a part that is not understood leaves the caller's
    // pattern untouched.
    QString result;
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        if (i > 0)
            result += ZNumberFormatter::mDateSeparator;
        // Only the first letter, in either case, and the length of a part count. The letter is
        // written anew because case matters in Qt's patterns: M is the month and m the minute.
        const QChar c = part.at(0).toLower();
        const int n = part.length();
        if (c == QLatin1Char('m') && n <= 2)
            result += QString(n, QLatin1Char('M'));
        else if (c == QLatin1Char('d') && n <= 2)
            result += QString(n, QLatin1Char('d'));
        else if (c == QLatin1Char('y') && (n == 2 || n == 4))
            result += QString(n, QLatin1Char('y'));
        else
            return false;
    }
    pattern = result;
    return true;
}
}

QString ZNumberFormatter::ConstructDateLocaleDefaultFormatString()
{
    QString pattern = QStringLiteral("!MM/dd/yy");
    // The result can be ignored, because on failure the pattern still holds the default from the
    // line above.
    BuildDatePattern(pattern);
    return pattern;
}

QString ZNumberFormatter::ConstructDateTimeLocaleDefaultFormatString()
{
    QString pattern = QStringLiteral("!MM/dd/yy hh:mm:ss a");
    // The date is built apart from the default, which already contains a time; a failure returns
    // that default whole.
    QString date;
    if (!BuildDatePattern(date))
        return pattern;
    // HH runs from 00 to 23, while hh follows the 12-hour clock because of the am/pm mark a. The
    // leading space is where UpdateDateTimeFormatsAndSeparators later splits the date from the
    // time.
    const QString time = Locale().GetApplication24HourClock() ? QStringLiteral(" HH%1mm%2ss")
                                                              : QStringLiteral(" hh%1mm%2ss a");
    // Both separators go in with one call, so a percent sign and digit within the first would not
    // be taken for the second placeholder. With two colons the 24-hour form ends in " HH:mm:ss".
    return date + time.arg(mHoursMinutesSeperator, mMinutesSecondsSeperator);
}

// Offered with ZNumberFormatter's interface; only the tests ask for it.
void ZNumberFormatter::SetNonNumericResultStrings(const QString& positiveInfinity, const QString& negativeInfinity,
                                                  const QString& notANumber)
{
    // These texts are class-wide, so replacing them through one place replaces them for all
    // formatters. They are stored unchecked, empty ones included.
    mPositiveInfinity = positiveInfinity;
    mNegativeInfinity = negativeInfinity;
    mNotANumber = notANumber;
}

// Offered with ZNumberFormatter's interface; nothing here asks for these yet.
QString ZNumberFormatter::GetDecimalPoint() { return mDecimalPoint; }
QString ZNumberFormatter::GetThousandsSeparator() { return mGroupingSeparator; }
QString ZNumberFormatter::GetPositiveSign() { return mPositiveSign; }
QString ZNumberFormatter::GetNegativeSign() { return mNegativeSign; }
// Gives the separator between hours and minutes; the one between minutes and seconds is a setting
// of its own and can differ.
QString ZNumberFormatter::GetTimeSeparator() { return mHoursMinutesSeperator; }
QString ZNumberFormatter::GetDateSeparator() { return mDateSeparator; }
QString ZNumberFormatter::GetMultiplicationStarSign() { return mMultiplicationStarSign; }
QString ZNumberFormatter::GetMultiplicationXSign() { return mMultiplicationXSign; }
QString ZNumberFormatter::GetScientificStar10ToTheFormat() { return mScientificStar10ToTheFormat; }
QString ZNumberFormatter::GetScientificX10ToTheFormat() { return mScientificX10ToTheFormat; }
QString ZNumberFormatter::GetScientificEToTheFormat() { return mScientificENotationFormat; }
QString ZNumberFormatter::GetExponentiationSign() { return mExponentionSign; }
QString ZNumberFormatter::GetScientificExponentSign() { return mScientificExponentSign; }

#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

enum NumericOutputFormatMode {
    Scientific = 0,
    FixedDecimals = 1,
    SignificantFigures = 2,
    Engineering = 3,
    DateTime = 4,
    LatitudeLongitude = 5,
    // As DateTime; in delta formatting the value counts milliseconds.
    DateTimeAlt = 6,
};

enum ScientificNotationExponentFormatMode {
    EToThe = 0,
    Star10ToThe = 1,
    X10ToThe = 2,
    // Only reported by the parser for a text without exponent.
    NoExponent = 3,
};

enum RangeValidationActions {
    NoRangeAction = 0,
    ShowAsterisks = 1,
    ShowRangeMarker = 2,
    ClampToRange = 3,
};

enum NegativeNumberFormat {
    Parentheses = 0,
    SignBefore = 1,
    SignSpaceBefore = 2,
    SignAfter = 3,
    SignSpaceAfter = 4,
};

struct DateTimeFormat
{
    enum Enum {
        Empty = 0,
        LocaleDateTime = 1,
        Year = 2,
        MonthName = 3,
        DayName = 4,
        LocaleTime = 5,
        MonthYear = 6,
        DayNameDate = 7,
        LocaleDate = 8,
    };
};

// A number split for display: |value| = mantissa x 10^exponent, mantissa in [1, 10).
struct NumberTokens
{
    double mantissa = 0.0;
    std::int32_t exponent = 0;
    bool negative = false;
    bool zero = false;
    bool infinite = false;
    bool notANumber = false;
};

// Digit layout handed to ConstructString.
struct FormatControls
{
    bool superscriptExponent = false;
    int integerDigits = 0;
    bool showDecimalPoint = true;
    int fractionDigits = 0;
    int trailingIntegerZeros = 1;
    int leadingFractionZeros = 0;
    bool showExponent = false;
    bool showAccuracy = false;
    ScientificNotationExponentFormatMode exponentFormat = X10ToThe;
};

// A number with its presentation settings and the text it last produced.
// Every number shown to the user is written by this class. The class-wide
// texts (signs, exponent formats, date patterns) are installed by the
// application at start-up and on every language change.
class ZNumberFormatter
{
public:
    // One tenth of the largest double: the widest allowed range.
    static constexpr double kRangeLimit = 1.7976931348623158e307;

    ZNumberFormatter();
    explicit ZNumberFormatter(double value);
    ZNumberFormatter(double value, NumericOutputFormatMode mode, int digits);
    ZNumberFormatter(const ZNumberFormatter& other);
    ZNumberFormatter& operator=(const ZNumberFormatter& other);
    void Assign(const ZNumberFormatter& other);

    bool operator==(const ZNumberFormatter& other) const;
    bool operator!=(const ZNumberFormatter& other) const;

    void Initialize();
    void InitializeDefaultNumericSettings();

    // Value
    void SetNumericValue(double value);
    double GetNumericValue() const;
    double GetDisplayedNumericValue() const;
    unsigned GetRangeState() const;
    bool GetSettingsModified() const;
    bool IsTextStale() const;

    // Mode and digit counts
    void SetNumericOutputFormatMode(NumericOutputFormatMode mode);
    void SetNumericOutputFormatMode(int mode);
    NumericOutputFormatMode GetNumericOutputFormatMode() const;
    bool SetDisplayDigitsCount(int n);
    int GetDisplayDigitsCount() const;
    bool SetScientificNotationDigitsCount(int n);
    bool SetFixedPrecision(int n);
    bool SetSignificantFigures(int n);
    bool SetEngineeringNotationDecimals(int n);
    int GetScientificNotationDigitsCount() const;
    int GetFixedPrecision() const;
    int GetSignificantFigures() const;
    int GetEngineeringNotationDecimals() const;
    bool IncrementCurrentDisplayDigitsCount();
    bool DecrementCurrentDisplayDigitsCount();
    bool IncrementSpecifiedDisplayDigitsCount(NumericOutputFormatMode mode);
    bool DecrementSpecifiedDisplayDigitsCount(NumericOutputFormatMode mode);
    void SetDefaultPrecision();

    // Exponent presentation
    void SetSuperscriptExponent(bool on);
    bool GetSuperscriptExponent() const;
    void SetExponentFormat(ScientificNotationExponentFormatMode format);
    ScientificNotationExponentFormatMode GetExponentFormat() const;
    void SetAllowAutoTransitionToScientificNotation(bool on);
    bool GetAllowAutoTransitionToScientificNotation() const;
    void SetScientificNotationExponentTransitionThresholds(int lower, int upper);
    void SetScientificNotationExponentLowerTransitionThreshold(int lower);
    void SetScientificNotationExponentUpperTransitionThreshold(int upper);
    void SetSymmetricalScientificNotationExponentTransitionThresholds(int n);
    void GetScientificNotationExponentTransitionThresholds(int& lower, int& upper) const;
    int GetLowerScientificTransitionThresholdExponent() const;
    int GetUpperScientificTransitionThresholdExponent() const;
    void SetFixedExponent(int exponent);
    int GetFixedExponent() const;

    // Negative-number layout (NegativeNumberFormat); the page calls it
    // "negativeNumberLocaleSettings".
    void SetNegativeNumberFormat(int layout);
    int GetNegativeNumberFormat() const;

    // Zero level
    void SetAllowZeroThresholdDetection(bool on);
    bool GetAllowZeroThresholdDetection() const;
    void SetZeroLevelThresholds(double lower, double upper);
    void SetZeroLevelLowerThreshold(double lower);
    void SetZeroLevelUpperThreshold(double upper);
    void GetZeroLevelThresholds(double& lower, double& upper) const;
    void SetSymmetricalZeroLevelThresholds(double x, bool scaleByFixedExponent);

    // Range validation
    void SetPerformRangeValidation(bool on);
    void SetPerformRangeValidation(bool on, RangeValidationActions action);
    void SetRangeValidationAction(RangeValidationActions action);
    void GetRangeValidationSettings(bool& on, RangeValidationActions& action) const;
    void SetAllowedRanges(double a, double b);
    void SetAllowedRangeLower(double x);
    void SetAllowedRangeUpper(double x);
    void SetSymmetricalValidRange(double x);
    void GetAllowedRanges(double& lower, double& upper) const;

    // Accuracy and other flags
    void SetShowAccuracy(bool on);
    void SetAccuracy(double accuracy);
    double GetAccuracy() const;
    void SetDateTimeFormat(DateTimeFormat::Enum format);
    void SetDateTimeFormat(int format);
    int GetDateTimeFormat() const;
    void SetPerformDateTimeDeltaFormatting(bool on);
    void SetSubstituteNationalizedDigits(bool on);
    bool GetSubstituteNationalizedDigits() const;
    void setIgnoreGlobalValues(bool on);
    bool GetIgnoreGlobalValues() const;

    // Text. The non-const one-argument form is the cached route; the const
    // forms follow the application-wide exponent style.
    QString GetTextualRepresentation(double value);
    QString FormatString(double value);
    bool IsConversionNeeded(double value) const;
    QString GetTextualRepresentation();
    QString GetTextualRepresentation() const;
    QString GetTextualRepresentation(double value) const;
    // The text GetTextualRepresentation(value) const gives, written over text
    // (its memory is used again where it suffices).
    void WriteTextualRepresentation(double value, QString& text) const;
    QString GetTextualRepresentation(double value, QString& mantissa, QString& exponent,
                                     NumericOutputFormatMode& modeUsed);

    // Conversion engine
    NumberTokens TokenizeValueToDisplay(double lowerZero, double upperZero, double value, bool useGiven = true) const;
    QString Convert(NumericOutputFormatMode mode, bool superscript, ScientificNotationExponentFormatMode format,
                    int significantFigures, int fixedDecimals, int scientificDigits, int engineeringDecimals,
                    bool zeroDetect, double lowerZero, double upperZero, bool autoTransition, int lowerExponent,
                    int upperExponent, QString& unused1, QString& unused2, double value, bool useGiven) const;
    QString Convert(QString& unused1, QString& unused2, QString& mantissa, QString& exponent,
                    NumericOutputFormatMode& modeUsed, double value, bool useGiven, bool withParts) const;
    // Returns the digit count the zero case of the fixed mode needs.
    void ConvertNumberForExponent(NumberTokens& tokens, FormatControls& controls, int& digitCount,
                                  double roundingIncrement, bool carried) const;
    QString ConstructString(NumberTokens tokens, FormatControls controls) const;
    static void ConstructExponentString(QString& target, int exponent);
    static QString ConvertToSuperscript(int n);
    static QChar ConvertSuperScript(QChar c);

    // Coordinate and date-time outputs
    QString ConvertLatitudeLongitude(double value) const;
    QString ConvertToDateTime(double value) const;
    QString ConvertToDateTimeDelta(double value) const;
    QString NumberToString(double value, int decimals, bool allowExponent) const;

    // Parsing and integer text
    static double StringToNumber(const QString& text, const QString& decimalPoint, bool* error, int* decimals,
                                 int* exponent, bool* hasExponent, int* mantissaDigits, bool* incomplete,
                                 ScientificNotationExponentFormatMode* notation);
    static double StringToNumber(const QString& text, bool* error = nullptr, int* decimals = nullptr,
                                 int* exponent = nullptr, bool* hasExponent = nullptr,
                                 int* mantissaDigits = nullptr, bool* incomplete = nullptr,
                                 ScientificNotationExponentFormatMode* notation = nullptr);
    static bool CanConvertStringToNumber(const QString& text);
    static QString IntegerToString(int value, bool signFirstForNativeNumerals, bool showPositiveSign);
    static QString DoubleToString(double value, bool trimTrailingZeros, int decimals, bool placeNegativeSign,
                                  bool allowScientific);
    static void SubstituteNativeDigits(QString& text);
    static void CheckSubstituteNativeDigits(QString& text);
    // out receives a new[]-allocated copy when the text changed.
    static bool SubstituteNativeDigits(const char* in, char** out);
    static bool ContainsNonNativeDigits(const char* text);
    static void SubstituteArabicForIndicDigits(QString& text);
    static int GetPrecisionOfString(const QString& text);

    // Class-wide texts
    static void UpdateCurrentLocaleSettings();
    static void UpdateCurrentDecimalPoint();
    static void UpdateCurrentGroupingFormatAndSeparator();
    static void UpdateDateTimeFormatsAndSeparators();
    static QString ConstructDateTimeLocaleDefaultFormatString();
    static QString ConstructDateLocaleDefaultFormatString();
    static void SetNonNumericResultStrings(const QString& positiveInfinity, const QString& negativeInfinity,
                                           const QString& notANumber);
    static QString GetDecimalPoint();
    static QString GetThousandsSeparator();
    static QString GetPositiveSign();
    static QString GetNegativeSign();
    static QString GetTimeSeparator();
    static QString GetDateSeparator();
    static QString GetMultiplicationStarSign();
    static QString GetMultiplicationXSign();
    static QString GetScientificStar10ToTheFormat();
    static QString GetScientificX10ToTheFormat();
    static QString GetScientificEToTheFormat();
    static QString GetExponentiationSign();
    static QString GetScientificExponentSign();

    static QString mSuperscriptMinus;
    static QString mSuperscriptPlus;
    static QString mPositiveSign;
    static QString mNegativeSign;
    static QString mScientificExponentSign;
    static QString mMultiplicationXSign;
    static QString mMultiplicationStarSign;
    static QString mPositiveInfinity;
    static QString mNegativeInfinity;
    static QString mNotANumber;
    static QString mScientificStar10ToTheFormat;
    static QString mScientificX10ToTheFormat;
    static QString mScientificENotationFormat;
    static QString mExponentionSign;
    static QString mDecimalPoint;
    static QString mHoursMinutesSeperator;
    static QString mMinutesSecondsSeperator;
    static QString mDateSeparator;
    static QString mGroupingSeparator;
    static QString mGroupingFormat;
    static QStringList sDateTimeFormatStrings;

private:
    // Reads and writes the settings members of the record file directly.
    friend class ZNumberFormatterPersist;

    struct Settings;
    struct DigitSource;
    // 10^n as std::pow gives it, from a table for the usual range.
    static double PowerOfTen(int n);
    Settings CurrentSettings() const;
    // The short route of fixed decimals (no exponent, marks, native digits or
    // sign after the digits, digits that are the exact rounding) written over text;
    // false, text untouched, where the value needs the whole way.
    bool WriteFixedDecimals(double value, QString& text) const;
    // The value's tokens; in fixed decimals and significant figures, where the steps' table
    // knows the exponent, without the mantissa, which only other routes need.
    NumberTokens TokensToDisplay(double value) const;
    // Convert's work, written into text.
    void ConvertInto(QString& mantissa, QString& exponent, NumericOutputFormatMode& modeUsed, double value,
                     bool useGiven, bool withParts, QString& text) const;
    // The conversions below write into text, reusing its buffer where it can.
    void ConvertWith(const Settings& s, const NumberTokens& tokens, double value, bool constRoute,
                     bool withParts, QString* mantissa, QString* exponent,
                     NumericOutputFormatMode* modeUsed, QString& text) const;
    // Fixed decimals and significant figures without an exponent, their
    // digits rounded exactly in integers; false, text untouched, where the
    // words do not hold the digits.
    bool ConvertRounded(const Settings& s, const NumberTokens& tokens, double value, QString& text) const;
    // One conversion, with arithmetic or exact digits; the arithmetic one
    // answers false, writing nothing, when its digits are not the value's
    // exact rounding.
    bool ConvertDigits(const Settings& s, const NumberTokens& tokens, double value, bool constRoute, bool withParts,
                       QString* mantissa, QString* exponent, NumericOutputFormatMode* modeUsed, QString& text,
                       bool exact) const;
    bool ShowsAsterisks() const;
    // ConstructString's work.
    void ComposeText(const NumberTokens& tokens, const DigitSource& digits, const FormatControls& controls,
                     QString& text) const;
    void LayoutDigits(const NumberTokens& tokens, const DigitSource& digits, const FormatControls& controls,
                      QString& text) const;
    static void WriteDigits(const DigitSource& source, int n, char* digits);
    // Range marker, accuracy and native digits, in this order.
    void AppendMarks(QString& text, bool showAccuracy) const;
    void MarkModified();
    void CopySettingsFrom(const ZNumberFormatter& other);
    static bool DigitCountInRange(NumericOutputFormatMode mode, int n);
    int* DigitCountOf(NumericOutputFormatMode mode);

    NumberTokens mTokens;
    double mValue = 0.0;
    bool mSuperscriptExponent = true;
    bool mSettingsModified = false;
    bool mTextStale = true;
    NumericOutputFormatMode mMode = FixedDecimals;
    int mSignificantFigures = 3;
    int mFixedDecimals = 2;
    int mScientificDigits = 3;
    int mEngineeringDecimals = 3;
    bool mShowAccuracy = false;
    bool mAllowAutoTransition = true;
    int mLowerTransitionExponent = -4;
    int mUpperTransitionExponent = 7;
    ScientificNotationExponentFormatMode mExponentFormat = X10ToThe;
    int mNegativeNumberFormat = SignBefore;
    int mDateTimeFormat = DateTimeFormat::LocaleDateTime;
    bool mPerformDateTimeDeltaFormatting = false;
    bool mIgnoreGlobalValues = false;
    bool mAllowZeroThresholdDetection = false;
    double mLowerZeroThreshold = -0.0;
    double mUpperZeroThreshold = 0.0;
    bool mPerformRangeValidation = false;
    RangeValidationActions mRangeValidationAction = ShowRangeMarker;
    double mAllowedRangeLower = -kRangeLimit;
    double mAllowedRangeUpper = kRangeLimit;
    double mAccuracy = 0.0;
    unsigned mRangeState = 0;
    bool mSubstituteNativeDigits = false;
    QString mCachedText;
    double mDisplayedValue = 0.0;
    int mFixedExponent = 0;
};

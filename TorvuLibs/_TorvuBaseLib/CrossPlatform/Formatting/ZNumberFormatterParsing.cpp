// Number parsing, integer text and native digits of ZNumberFormatter.

#include "Formatting/ZNumberFormatter.h"

#include "Locale/ZLocaleSettings.h"
#include "Strings/QCharHelper.h"
#include "Strings/QStringHelper.h"

#include <algorithm>
#include <charconv>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
ZLocaleSettings& Locale()
{
    return ZLocaleSettings::sLocaleSettingsInstance;
}

// An empty prefix counts as no match, so a sign that is not configured is never found.
bool StartsWith(const QString& text, const QString& prefix)
{
    return !prefix.isEmpty() && text.startsWith(prefix, Qt::CaseInsensitive);
}

// The text from a position on, read in place. The first characters are
// compared first: most calls differ there, and folding the whole prefix costs.
bool StartsWith(const QStringRef& text, const QString& prefix)
{
    // The parsing loop advances by the length of the matched sign. Were an empty prefix to match,
    // it would advance by nothing and never end.
    if (prefix.isEmpty() || text.size() < prefix.size())
        return false;
    const QChar a = text.at(0);
    const QChar b = prefix.at(0);
    // Half of a surrogate pair cannot be case-folded alone, so such characters go on to the full
    // comparison. So do letters that differ only in case.
    if (a != b && !a.isSurrogate() && !b.isSurrogate() && a.toCaseFolded() != b.toCaseFolded())
        return false;
    return text.startsWith(prefix, Qt::CaseInsensitive);
}
}

double ZNumberFormatter::StringToNumber(const QString& text, bool* error, int* decimals, int* exponent,
                                        bool* hasExponent, int* mantissaDigits, bool* incomplete,
                                        ScientificNotationExponentFormatMode* notation)
{
    return StringToNumber(text, mDecimalPoint, error, decimals, exponent, hasExponent, mantissaDigits, incomplete,
                          notation);
}

namespace {
// ASCII white space: tab, line feed, vertical tab, form feed, carriage return
// and space; other spaces are kept.
bool IsWhiteSpace(QChar c)
{
    const ushort code = c.unicode();
    return code == 0x20 || (code >= 0x09 && code <= 0x0D);
}

QString WithoutWhiteSpace(const QString& text)
{
    const QChar* begin = text.constData();
    const QChar* end = begin + text.size();
    const QChar* at = std::find_if(begin, end, IsWhiteSpace);
    // Most texts hold none: the text itself, not a copy.
    if (at == end)
        return text;
    QString stripped;
    stripped.reserve(text.size());
    // The part before the first white space is known to hold none and is copied in one step.
    stripped.append(begin, int(at - begin));
    for (; at != end; ++at)
        if (!IsWhiteSpace(*at))
            stripped.append(*at);
    return stripped;
}

// The text compared has already lost its white space, so the installed one must lose it too: Not a
// number matches Notanumber. An empty installed text matches nothing.
bool SameText(const QString& text, const QString& installed)
{
    return !installed.isEmpty() && text.compare(WithoutWhiteSpace(installed), Qt::CaseInsensitive) == 0;
}

// What the formatter appends after the number: the accuracy (" ± " and a
// number) and a range marker (" <" or " >"). Neither changes the value.
QString WithoutMarks(const QString& input)
{
    QString text = input;
    const int accuracy = text.indexOf(QCharHelper::UNICODE_PLUS_MINUS_SIGN);
    // A plus-minus sign at the very start has no number before it and is left in place.
    if (accuracy > 0)
        text.truncate(accuracy);
    text = text.trimmed();
    // The marker counts only after a space and at least one other character: 12 < loses it, 12<
    // keeps it.
    if (text.size() >= 3 && (text.endsWith(QLatin1Char('<')) || text.endsWith(QLatin1Char('>')))
        && text.at(text.size() - 2).isSpace())
        text.chop(2);
    return text;
}

bool IsDigitValue(QChar c, int value)
{
    return c.digitValue() == value;
}
} // namespace

// Reads the text in one pass, testing the configured signs at the current position in a fixed
// order and taking a digit when none fits. Digits are gathered without the point and the power of
// ten is corrected once: 1.25e3 collects 125 with two fraction digits, so 125e1 is converted to
// 1250. Every output pointer may be null. On failure the number read so far is still returned, so
// callers have to look at error.
double ZNumberFormatter::StringToNumber(const QString& input, const QString& decimalPoint, bool* error,
                                        int* decimals, int* exponent, bool* hasExponent, int* mantissaDigits,
                                        bool* incomplete, ScientificNotationExponentFormatMode* notation)
{
    if (error)
        *error = false;
    if (incomplete)
        *incomplete = false;
    if (notation)
        *notation = NoExponent;
    if (hasExponent)
        *hasExponent = false;
    if (decimals)
        *decimals = 0;

    // The marks go first, because a range marker is recognised by the space before it, which the
    // outer call removes.
    QString text = WithoutWhiteSpace(WithoutMarks(input));

    // Empty text is zero without an error. The outputs exponent and mantissaDigits have no default
    // set above, so each early return fills them itself.
    if (text.isEmpty()) {
        if (exponent)
            *exponent = 0;
        if (mantissaDigits)
            *mantissaDigits = 0;
        return 0.0;
    }

    // The texts the formatter writes for values that are no numbers.
    const QString unsignedText = StartsWith(text, mPositiveSign) ? text.mid(mPositiveSign.size()) : text;
    // These texts are compared whole before any sign is read, because the negative infinity text
    // may itself begin with the negative sign. Positive infinity is compared after removing a
    // leading plus.
    double special = 0.0;
    bool isSpecial = true;
    if (SameText(text, mNotANumber))
        special = std::numeric_limits<double>::quiet_NaN();
    else if (SameText(text, mNegativeInfinity))
        special = -std::numeric_limits<double>::infinity();
    else if (SameText(unsignedText, mPositiveInfinity))
        special = std::numeric_limits<double>::infinity();
    else
        isSpecial = false;
    if (isSpecial) {
        if (exponent)
            *exponent = 0;
        if (mantissaDigits)
            *mantissaDigits = 0;
        return special;
    }

    // Counted over the whole text, because the loop below stops at a second exponent sign; the
    // count then tells one sign from several.
    const int signCount =
        mScientificExponentSign.isEmpty() ? 0 : text.count(mScientificExponentSign, Qt::CaseInsensitive);

    bool failed = false;
    bool inExponent = false;
    bool exponentDigitsSeen = false;
    bool mantissaNegative = false;
    bool exponentNegative = false;
    bool inFraction = false;
    // A negative number the formatter wrote in parentheses.
    bool parenthesisOpen = false;
    // Read from a moving position: the text is never copied or shortened.
    int at = 0;
    const int size = text.size();
    // An opening parenthesis makes the number negative at once, and the closing one merely ends
    // it: (5) reads as -5, while (5 fails after the loop.
    if (text.startsWith(QLatin1Char('('))) {
        at = 1;
        parenthesisOpen = true;
        mantissaNegative = true;
    }
    // The digits as read, for an exact conversion at the end.
    QByteArray mantissa;
    mantissa.reserve(size);
    int exponentValue = 0;
    int fractionDigits = 0;
    int digitCount = 0;

    while (at < size) {
        const QStringRef rest = text.midRef(at);
        if (StartsWith(rest, mPositiveSign)) {
            at += mPositiveSign.length();
        } else if (StartsWith(rest, mSuperscriptPlus)) {
            at += mSuperscriptPlus.length();
        } else if (StartsWith(rest, mNegativeSign) || StartsWith(rest, mSuperscriptMinus)) {
            // The same signs serve mantissa and exponent, and whether the exponent has begun
            // decides which one is negated.
            at += StartsWith(rest, mNegativeSign) ? mNegativeSign.length() : mSuperscriptMinus.length();
            if (inExponent)
                exponentNegative = true;
            else
                mantissaNegative = true;
        } else if (parenthesisOpen && rest.startsWith(QLatin1Char(')'))) {
            at += 1;
            parenthesisOpen = false;
        } else if (StartsWith(rest, decimalPoint)) {
            at += decimalPoint.length();
            inFraction = true;
        } else if (StartsWith(rest, mMultiplicationStarSign) || StartsWith(rest, mMultiplicationXSign)) {
            // With * and ^ as the configured signs, 5*10^3 takes this branch, skips the 10, passes
            // over the ^ further below and reads 3 as the exponent.
            const bool star = StartsWith(rest, mMultiplicationStarSign);
            if (notation)
                *notation = star ? Star10ToThe : X10ToThe;
            const int signLength = star ? mMultiplicationStarSign.length() : mMultiplicationXSign.length();
            // The 10 may be written in native digits too.
            if (rest.length() >= signLength + 3 && IsDigitValue(rest.at(signLength), 1)
                && IsDigitValue(rest.at(signLength + 1), 0)) {
                at += signLength + 2;
                inExponent = true;
                if (hasExponent)
                    *hasExponent = true;
            } else {
                failed = true;
                break;
            }
        } else if (StartsWith(rest, mScientificExponentSign)) {
            if (notation)
                *notation = EToThe;
            if (inExponent)
                break;
            at += mScientificExponentSign.length();
            inExponent = true;
            if (hasExponent)
                *hasExponent = true;
        } else if (StartsWith(rest, mExponentionSign)) {
            // The power sign carries no value and is passed over.
            at += mExponentionSign.length();
        } else {
            // digitValue knows the decimal digits of other scripts, so native numerals are read
            // without converting the text first.
            const int digit = rest.at(0).digitValue();
            if (digit < 0 || digit > 9) {
                failed = true;
                break;
            }
            if (inExponent) {
                // Large exponents are limited below anyway; stop growing early.
                if (exponentValue < 100000)
                    exponentValue = exponentValue * 10 + digit;
                exponentDigitsSeen = true;
            } else {
                if (inFraction)
                    ++fractionDigits;
                // The digit is stored in ASCII whatever its script, because from_chars reads
                // nothing else.
                mantissa.append(char('0' + digit));
                ++digitCount;
            }
            at += 1;
        }
    }
    if (parenthesisOpen)
        failed = true;

    // Trailing zeros count, so 1.50 reports two decimals.
    if (decimals)
        *decimals = fractionDigits;

    // An exponent sign without digits, such as 1e, is an error but also reported as incomplete, so
    // a caller can tell a number still being typed from a wrong one. A second exponent sign, as in
    // 1ee, is not incomplete.
    if (inExponent && !exponentDigitsSeen) {
        if (!failed && incomplete)
            *incomplete = signCount <= 1;
        failed = true;
    } else if (signCount >= 2) {
        failed = true;
    }

    int appliedExponent = 0;
    if (exponentValue != 0) {
        // The written exponent is held to 308 in either direction before the fraction digits are
        // taken off, and the exponent output reports the held value.
        appliedExponent = exponentValue > 308 ? 308 : exponentValue;
        if (exponentNegative)
            appliedExponent = -appliedExponent;
    }
    // The digits and the power of ten converted at once, correctly rounded.
    double value = 0.0;
    if (!mantissa.isEmpty()) {
        // "<digits>e<power>", on the stack for the usual lengths.
        char local[96];
        QByteArray large;
        char* number = local;
        // Sixteen spare bytes cover the letter e and the longest int with its sign, twelve
        // characters in all, so to_chars cannot run out of room. Mantissas of up to 80 digits fit
        // the local buffer.
        const size_t room = size_t(mantissa.size()) + 16;
        if (room > sizeof(local)) {
            large.resize(int(room));
            number = large.data();
        }
        std::memcpy(number, mantissa.constData(), size_t(mantissa.size()));
        char* end = number + mantissa.size();
        *end++ = 'e';
        end = std::to_chars(end, number + room, appliedExponent - fractionDigits).ptr;
        const std::from_chars_result r = std::from_chars(number, end, value);
        // from_chars leaves value untouched when the result does not fit, so the size of the
        // number picks the side: 123e308 gives 308 - 0 + 3 = 311, which is positive and means
        // infinity. Otherwise the result is zero.
        if (r.ec == std::errc::result_out_of_range)
            value = appliedExponent - fractionDigits + digitCount > 0 ? std::numeric_limits<double>::infinity()
                                                                      : 0.0;
    }
    // Negating after the conversion covers infinity as well and turns -0 into negative zero.
    if (mantissaNegative)
        value = -value;
    if (exponent)
        *exponent = appliedExponent;
    // The digit count is reported only for numbers with an exponent; plain numbers report zero.
    if (mantissaDigits)
        *mantissaDigits = inExponent ? digitCount : 0;
    if (error)
        *error = failed;
    return value;
}

// Follows the parser's rules, so empty text and the configured texts for NaN and infinity count as
// convertible.
bool ZNumberFormatter::CanConvertStringToNumber(const QString& text)
{
    bool error = false;
    StringToNumber(text, mDecimalPoint, &error, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return !error;
}

// With European numerals the sign leads. With native numerals it follows the digits, unless
// signFirstForNativeNumerals asks for a leading minus: -5 becomes 5- or -5 before its digits are
// replaced.
QString ZNumberFormatter::IntegerToString(int value, bool signFirstForNativeNumerals, bool showPositiveSign)
{
    const bool european = Locale().GetApplicationUsesEuropeanNumerals();
    const bool substitute = !european;
    QString text;
    if (value == 0) {
        text = QStringLiteral("0");
    } else if (value > 0) {
        text = QString::number(value);
        if (showPositiveSign)
            text = european ? mPositiveSign + text : text + mPositiveSign;
    } else {
        // The most negative int keeps its trailing sign with native numerals even when a leading
        // one is asked for.
        const bool mostNegative = value == std::numeric_limits<int>::min();
        // Widening to 64 bits comes before the negation, because the most negative int has no
        // positive counterpart in 32 bits.
        text = QString::number(-static_cast<qint64>(value));
        if (signFirstForNativeNumerals && !european && !mostNegative) {
            text = mNegativeSign + text;
        } else if (substitute) {
            text = text + mNegativeSign;
        } else {
            text = mNegativeSign + text;
            // The mark keeps the minus on the left of European digits when the surrounding layout
            // runs right to left.
            if (Locale().GetApplicationUsesRightToLeftLayout() && QStringHelper::StringContainsEnglishDigits(text))
                text = QString(QStringHelper::mLeftToRightMarker) + text;
        }
    }
    if (substitute)
        SubstituteNativeDigits(text);
    return text;
}

// Lets a temporary formatter write the number, then trims zeros, replaces digits and places the
// sign, in that order. Zero returns early as a single digit, whatever number of decimals was asked
// for.
QString ZNumberFormatter::DoubleToString(double value, bool trimTrailingZeros, int decimals, bool placeNegativeSign,
                                         bool allowScientific)
{
    const bool european = Locale().GetApplicationUsesEuropeanNumerals();
    // With native numerals a requested leading minus is held back: the formatter gets the
    // magnitude and the sign is put in front at the end. Otherwise the formatter writes the sign
    // itself.
    const bool signLater = value < 0 && placeNegativeSign && !european;
    ZNumberFormatter formatter(signLater ? -value : value, FixedDecimals, decimals);
    formatter.SetAllowAutoTransitionToScientificNotation(allowScientific);
    const bool substitute = formatter.GetSubstituteNationalizedDigits();
    if (substitute)
        formatter.SetNegativeNumberFormat(SignAfter);

    if (value == 0.0) {
        QString zero = QStringLiteral("0");
        if (substitute)
            SubstituteNativeDigits(zero);
        return zero;
    }

    // The formatter substitutes on its own; trimming needs the text first.
    formatter.SetSubstituteNationalizedDigits(false);
    QString text = formatter.GetTextualRepresentation();

    const int point = mDecimalPoint.isEmpty() ? -1 : text.indexOf(mDecimalPoint);
    if (trimTrailingZeros && point >= 1) {
        // A trailing sign would hide the zeros from the loop below, so it is taken off and put
        // back: 1.50- becomes 1.5-.
        QString trailingSign;
        if (substitute && !mNegativeSign.isEmpty() && text.endsWith(mNegativeSign.at(0))) {
            trailingSign = mNegativeSign.at(0);
            text.chop(1);
        }
        int end = text.length();
        while (end > point + mDecimalPoint.length() && text.at(end - 1) == QLatin1Char('0'))
            --end;
        // When no decimals are left the point goes too, so 2.000 becomes 2 and not 2. with a bare
        // point.
        if (end == point + mDecimalPoint.length())
            end = point;
        text.truncate(end);
        text += trailingSign;
        if (substitute)
            SubstituteNativeDigits(text);
    } else if (substitute) {
        SubstituteNativeDigits(text);
    }

    if (value < 0 && placeNegativeSign) {
        if (!european)
            text = mNegativeSign + text;
        else if (Locale().GetApplicationUsesRightToLeftLayout() && QStringHelper::StringContainsEnglishDigits(text))
            text = QString(QStringHelper::mLeftToRightMarker) + text;
    }
    return text;
}

// Replaces ASCII digits and the dot in the caller's string; everything else is kept, including
// digits for which the numeral list is too short. The result is built separately because the
// decimal point may be longer than one character.
void ZNumberFormatter::SubstituteNativeDigits(QString& text)
{
    const QString point = Locale().GetApplicationDecimalPoint();
    const QString numerals = Locale().GetApplicationNonEuropeanNumerals();
    QString result;
    result.reserve(text.length());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '.')
            result += point;
        else if (u >= '0' && u <= '9' && (u - '0') < numerals.length())
            result += numerals.at(u - '0');
        else
            result += c;
    }
    text = result;
}

void ZNumberFormatter::CheckSubstituteNativeDigits(QString& text)
{
    if (!Locale().GetApplicationUsesEuropeanNumerals())
        SubstituteNativeDigits(text);
}

// Returns true only when something changed; the caller then owns *out and must release it with
// delete[]. Unchanged text sets *out to null. If either pointer is null, nothing is written.
bool ZNumberFormatter::SubstituteNativeDigits(const char* in, char** out)
{
    if (!in || !out)
        return false;
    const QString original = QString::fromUtf8(in);
    QString text = original;
    SubstituteNativeDigits(text);
    if (text == original) {
        *out = nullptr;
        return false;
    }
    const QByteArray utf8 = text.toUtf8();
    *out = new char[utf8.size() + 1];
    // The size comes from the converted text, since native digits may take more bytes in UTF-8.
    // The extra byte copies the terminating zero that QByteArray keeps after its data.
    std::memcpy(*out, utf8.constData(), static_cast<size_t>(utf8.size()) + 1);
    return true;
}

// The test is wider than digits: any character outside the numerals and decimal point gives true,
// so -5 does as well. Null and empty input give false.
bool ZNumberFormatter::ContainsNonNativeDigits(const char* in)
{
    if (!in)
        return false;
    QString allowed;
    if (Locale().GetApplicationUsesEuropeanNumerals()) {
        allowed = QStringLiteral("0123456789.");
    } else {
        allowed = Locale().GetApplicationNonEuropeanNumerals();
        const QString point = Locale().GetApplicationDecimalPoint();
        // The allowed characters are checked one at a time, so a longer decimal point could not be
        // matched as a unit.
        if (point.length() == 1)
            allowed += point;
    }
    const QString text = QString::fromUtf8(in);
    for (const QChar c : text) {
        if (!allowed.contains(c))
            return true;
    }
    return false;
}

// Offered with ZNumberFormatter's interface; only the tests ask for it.
void ZNumberFormatter::SubstituteArabicForIndicDigits(QString& text)
{
    // Each replacement is one character for one, so the string can be changed in place: 7 becomes
    // U+0667. The locale settings play no part.
    for (int i = 0; i < text.length(); ++i) {
        const ushort u = text.at(i).unicode();
        if (u == '.')
            text[i] = QChar(0x066B);
        else if (u >= '0' && u <= '9')
            text[i] = QChar(0x0660 + (u - '0'));
    }
}

// Offered with ZNumberFormatter's interface; only the tests ask for it.
int ZNumberFormatter::GetPrecisionOfString(const QString& text)
{
    if (mDecimalPoint.isEmpty())
        return 0;
    const int point = text.indexOf(mDecimalPoint);
    if (point < 0)
        return 0;
    int end = text.length();
    const int start = point + mDecimalPoint.length();
    // Trailing zeros in any script are not counted: 1.2500 has a precision of 2 and 3.000 of 0.
    // Text without a decimal point has 0.
    while (end > start && text.at(end - 1).digitValue() == 0)
        --end;
    return end - start;
}

// Coordinate and date-time outputs of ZNumberFormatter.

#include "Formatting/ZNumberFormatter.h"

#include "Formatting/ZDateTime.h"
#include "Formatting/ZExactDecimal.h"
#include "Numerics/SaturatingCast.h"
#include "Strings/QCharHelper.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {
// Two is a minimum width: 7 becomes 07, while a number of three digits keeps them all.
QString TwoDigits(std::int64_t n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}
}

// Writes hemisphere, whole degrees and decimal minutes. With an upper range of 90 and two fixed
// decimals, -12.5 gives S 12°30.00. The sign survives only in the letter or sign text, since the
// rest is computed from the magnitude.
QString ZNumberFormatter::ConvertLatitudeLongitude(double v) const
{
    QString positive = mPositiveSign;
    QString negative = mNegativeSign;
    // The allowed range decides the axis, not the value: an upper limit up to 90 means latitude,
    // up to 180 longitude. Beyond that the configured signs stay in place of letters.
    if (mAllowedRangeUpper <= 90.0) {
        positive = QStringLiteral("N");
        negative = QStringLiteral("S");
    } else if (mAllowedRangeUpper <= 180.0) {
        positive = QStringLiteral("E");
        negative = QStringLiteral("W");
    }
    QString text = v >= 0 ? positive : negative;
    const double a = std::fabs(v);
    const double degrees = std::trunc(a);
    text += QLatin1Char(' ') + NumberToString(degrees, 0, false) + QCharHelper::UNICODE_DEGREE_SIGN;

    const double minutes = (a - degrees) * 60.0;
    // A separate formatter writes the minutes, so this object's own output mode and precision are
    // neither used nor changed.
    ZNumberFormatter minuteFormatter;
    minuteFormatter.SetNumericOutputFormatMode(FixedDecimals);
    minuteFormatter.SetFixedPrecision(std::max(0, std::min(mFixedDecimals, 15)));
    minuteFormatter.SetAllowAutoTransitionToScientificNotation(false);
    if (minutes < 10.0)
        text += QLatin1Char('0');
    text += minuteFormatter.GetTextualRepresentation(minutes);
    // This runs once the text is complete, so degrees and minutes are converted together. It
    // replaces ASCII digits and the dot, and the hemisphere letter passes through.
    if (mSubstituteNativeDigits)
        SubstituteNativeDigits(text);
    return text;
}

QString ZNumberFormatter::ConvertToDateTime(double v) const
{
    if (mPerformDateTimeDeltaFormatting)
        return ConvertToDateTimeDelta(v);
    // Formats outside the table have no pattern: empty text.
    if (mDateTimeFormat < 0 || mDateTimeFormat >= sDateTimeFormatStrings.size())
        return QString();
    const QString pattern = sDateTimeFormatStrings.at(mDateTimeFormat);
    return ZDateTime::FromSecsSinceEpoch(SaturatingCast<std::int64_t>(v)).ToString(pattern);
}

// Writes a span as optional days, then hours and minutes: 93784 seconds gives 1d 02:03, and the
// remaining 4 seconds are dropped. Modes other than the two date-time ones give empty text.
QString ZNumberFormatter::ConvertToDateTimeDelta(double v) const
{
    if (mMode != DateTime && mMode != DateTimeAlt)
        return QString();
    // Rounding happens in the unit of the input. In DateTimeAlt mode the input is in thousandths
    // of a second, and the division below then cuts to whole seconds.
    std::int64_t s = SaturatingCast<std::int64_t>(std::fabs(v) + 0.5);
    if (mMode == DateTimeAlt)
        s /= 1000;
    QString text;
    if (v < 0)
        text += mNegativeSign;
    if (s >= 86400)
        text += QStringLiteral("%1d ").arg(s / 86400);
    text += QStringLiteral("%1:%2").arg(TwoDigits((s % 86400) / 3600), TwoDigits((s % 3600) / 60));
    return text;
}

// Writes plain ASCII digits with a dot and a minus, whatever signs are configured; the texts for
// NaN and infinity are the configured ones. A limit of 0 to 50 decimals holds for the request, but
// exponent forms use four.
QString ZNumberFormatter::NumberToString(double v, int decimals, bool allowExponent) const
{
    if (decimals > 50)
        decimals = 50;
    if (decimals < 0)
        decimals = 0;
    if (std::isnan(v))
        return mNotANumber;
    const bool negative = v < 0;
    double a = std::fabs(v);
    // The bound is the largest finite double, so that value is written as infinity too.
    if (a >= 1.7976931348623157e308)
        return negative ? mNegativeInfinity : mPositiveInfinity;

    // The mantissa and its place 10^top: arithmetically the double m, exactly
    // the digits of x from that place on. Where the arithmetic's digits are
    // not the value rounded half up exactly, they are written again from its
    // exact digits.
    const int requestedDecimals = decimals;
    QVarLengthArray<char, 64> digits;
    int exponent = 0;
    bool nonZero = false;
    // The first pass uses quick double arithmetic and the second exact decimal digits. The second
    // is reached only when the first pass's digits are rejected below.
    for (const bool exact : {false, true}) {
        // The first pass may have switched to four decimals and set an exponent, so both start
        // afresh.
        decimals = requestedDecimals;
        exponent = 0;
        double m = a;
        double x = a;
        double shown = a;
        int top = 0;
        // Small values are scaled until one digit stands before the point: 0.00025 takes four
        // steps, giving m = 2.5 and n = -4, written as 2.5000e-4.
        if (a < 0.001 && a != 0.0 && allowExponent) {
            int n = 0;
            if (exact) {
                n = ZExactDecimal(a).LeadingPlace();
            } else {
                double scaled = a;
                while (std::trunc(scaled) == 0.0 && n >= -308) {
                    scaled *= 10.0;
                    --n;
                }
                m = scaled;
            }
            // Below 10^-307 the value is written as zero in plain form, with the requested
            // decimals.
            if (n < -307) {
                m = x = shown = 0.0;
            } else {
                top = n;
                decimals = 4;
                exponent = n;
            }
        }

        int i = 0;
        if (exact) {
            if (exponent == 0 && x >= 10.0)
                i = std::min(ZExactDecimal(x).LeadingPlace(), 308);
        } else {
            while (m >= 10.0 && i < 308) {
                m /= 10.0;
                ++i;
            }
        }
        top += i;
        // Exactly, adding half a unit rounds x half up at that unit's place.
        int roundPlace = 0;
        auto add = [&](int k) {
            roundPlace = top + k;
            if (!exact)
                m += 0.5 * PowerOfTen(k);
        };
        auto exactDigits = [&]() {
            ZExactDecimal digitsOfX(x);
            digitsOfX.RoundAt(roundPlace);
            return digitsOfX;
        };
        // Rounding can carry into a new leading digit. Both passes must detect it, or the digits
        // would be read one place off.
        auto reachedTen = [&]() {
            if (!exact)
                return m >= 10.0;
            ZExactDecimal digitsOfX = exactDigits();
            return !digitsOfX.IsZero() && digitsOfX.LeadingPlace() > top;
        };

        int integerDigits = 0;
        // Here i is the number of tens divided out. Above 8 the exponent form is used even when
        // allowExponent is false; above 6 it needs permission, so 12000000 (i = 7) becomes
        // 1.2000e7.
        if (i > 8 || (i > 6 && allowExponent)) {
            decimals = 4;
            add(-5);
            if (reachedTen()) {
                m /= 10.0;
                ++top;
                ++i;
            }
            integerDigits = 1;
            exponent += i;
        } else {
            // m is the value divided by 10^i, so the last wanted decimal sits i places further
            // right. For 12.346 with two decimals, 1.2346 + 0.0005 = 1.2351, and its first four
            // digits give 12.35.
            add(-(decimals + i));
            integerDigits = i + 1;
            // 9.96 with one decimal becomes 10.01 here, so m drops to 1.001 and a second integer
            // digit is needed for 10.0.
            if (reachedTen()) {
                m /= 10.0;
                ++top;
                ++integerDigits;
            }
        }

        const int count = integerDigits + decimals;
        QVarLengthArray<char, 64> raw(count);
        if (exact) {
            ZExactDecimal digitsOfX = exactDigits();
            const bool overflow = !digitsOfX.IsZero() && digitsOfX.LeadingPlace() > top;
            for (int k = 0; k < count; ++k)
                raw[k] = char('0' + (overflow ? 9 : digitsOfX.DigitAt(top - k)));
        } else {
            for (int k = 0; k < count; ++k) {
                // Flooring first would give the same digit.
                const int d = m >= 9.0 ? 9 : (m >= 0.0 ? static_cast<int>(m) : 0);
                raw[k] = char('0' + d);
                m = (m - d) * 10.0;
            }
            if (!ZExactDecimal::DigitsAreRounded(raw.constData(), count, shown, top, roundPlace))
                continue;
        }
        // The minus depends on the digits written: -0.004 with two decimals gives 0.00 without a
        // sign.
        nonZero = std::any_of(raw.constData(), raw.constData() + count, [](char c) { return c != '0'; });
        digits.clear();
        digits.append(raw.constData(), integerDigits);
        if (decimals > 0) {
            digits.append('.');
            digits.append(raw.constData() + integerDigits, decimals);
        }
        break;
    }
    QString text;
    text.reserve(digits.size() + 6);
    if (negative && nonZero)
        text += QLatin1Char('-');
    text += QLatin1String(digits.constData(), digits.size());
    // The exponent stays within three digits, so this call takes the plain branch and does not
    // recurse further.
    if (exponent != 0)
        text += QLatin1Char('e') + NumberToString(exponent, 0, false);
    return text;
}

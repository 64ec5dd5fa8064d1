// Coordinate and date-time outputs of ZNumberFormatter.

#include "Formatting/ZNumberFormatter.h"

#include "Formatting/ZDateTime.h"
#include "Numerics/SaturatingCast.h"
#include "Strings/QCharHelper.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {
QString TwoDigits(std::int64_t n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}
}

QString ZNumberFormatter::ConvertLatitudeLongitude(double v) const
{
    QString positive = mPositiveSign;
    QString negative = mNegativeSign;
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
    ZNumberFormatter minuteFormatter;
    minuteFormatter.SetNumericOutputFormatMode(FixedDecimals);
    minuteFormatter.SetFixedPrecision(std::max(0, std::min(mFixedDecimals, 15)));
    minuteFormatter.SetAllowAutoTransitionToScientificNotation(false);
    if (minutes < 10.0)
        text += QLatin1Char('0');
    text += minuteFormatter.GetTextualRepresentation(minutes);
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

QString ZNumberFormatter::ConvertToDateTimeDelta(double v) const
{
    if (mMode != DateTime && mMode != DateTimeAlt)
        return QString();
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
    if (a >= 1.7976931348623157e308)
        return negative ? mNegativeInfinity : mPositiveInfinity;

    int exponent = 0;
    if (a < 0.001 && a != 0.0 && allowExponent) {
        int n = 0;
        double scaled = a;
        while (std::trunc(scaled) == 0.0 && n >= -308) {
            scaled *= 10.0;
            --n;
        }
        if (n < -307) {
            a = 0.0;
        } else {
            a = scaled;
            decimals = 4;
            exponent = n;
        }
    }

    int i = 0;
    while (a >= 10.0 && i < 308) {
        a /= 10.0;
        ++i;
    }

    int integerDigits = 0;
    if (i > 8 || (i > 6 && allowExponent)) {
        decimals = 4;
        a += 0.5 * PowerOfTen(-5);
        if (a >= 10.0) {
            a /= 10.0;
            ++i;
        }
        integerDigits = 1;
        exponent += i;
    } else {
        a += 0.5 * PowerOfTen(-(decimals + i));
        integerDigits = i + 1;
        if (a >= 10.0) {
            a /= 10.0;
            ++integerDigits;
        }
    }

    QVarLengthArray<char, 64> digits;
    bool nonZero = false;
    double m = a;
    // Flooring first would give the same digit.
    auto put = [&]() {
        const int d = m >= 9.0 ? 9 : (m >= 0.0 ? static_cast<int>(m) : 0);
        digits.append(static_cast<char>('0' + d));
        if (d != 0)
            nonZero = true;
        m = (m - d) * 10.0;
    };
    digits.reserve(integerDigits + 1 + decimals);
    for (int k = 0; k < integerDigits; ++k)
        put();
    if (decimals > 0) {
        digits.append('.');
        for (int k = 0; k < decimals; ++k)
            put();
    }
    QString text;
    text.reserve(digits.size() + 6);
    if (negative && nonZero)
        text += QLatin1Char('-');
    text += QLatin1String(digits.constData(), digits.size());
    if (exponent != 0)
        text += QLatin1Char('e') + NumberToString(exponent, 0, false);
    return text;
}

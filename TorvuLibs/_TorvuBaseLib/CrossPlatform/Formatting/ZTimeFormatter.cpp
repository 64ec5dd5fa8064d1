/*
 * Turns a signed count of milliseconds into text with hours, minutes, seconds and a fraction. The
 * constructor takes the separators and decimal point from the system locale, and they stay in use
 * until they are read again. The value is stored first and formatted afterwards, so the same time
 * can be formatted repeatedly. The start time is kept apart and does not enter the formatted text.
 */
#include "Formatting/ZTimeFormatter.h"

#include <QDebug>
#include <QLocale>

#include <cstdint>

ZTimeFormatter::ZTimeFormatter(IncludeHours mode, int decimals)
    : mValue(0)
    , mDecimals(decimals)
    , mHoursMode(mode)
{
    UpdateCurrentLocaleSettings();
}

ZTimeFormatter::~ZTimeFormatter() = default;

void ZTimeFormatter::UpdateCurrentLocaleSettings()
{
    const QLocale locale = QLocale::system();
    const QString format = locale.timeFormat(QLocale::LongFormat);
    // The separator is the character just before the first m: in HH:mm:ss that is the colon at
    // index 2. If m is missing or comes first, the earlier separator stays.
    const int m = format.indexOf(QLatin1Char('m'));
    if (m > 0)
        mHoursMinutesSeparator = format.at(m - 1);
    const int s = format.indexOf(QLatin1Char('s'));
    if (s > 0)
        mMinutesSecondsSeparator = format.at(s - 1);
    mDecimalPoint = locale.decimalPoint();
}

void ZTimeFormatter::SetNumericValue(qint64 milliseconds)
{
    mValue = milliseconds;
}

// The value passed in is stored, so a later call without an argument formats the same time.
QString ZTimeFormatter::GetFormattedTimeString(qint64 milliseconds)
{
    SetNumericValue(milliseconds);
    return GetFormattedTimeString();
}

QString ZTimeFormatter::GetFormattedTimeString() const
{
    // Unsigned magnitude: the most negative count has no positive twin.
    const std::uint64_t t = mValue < 0 ? 0 - static_cast<std::uint64_t>(mValue) : static_cast<std::uint64_t>(mValue);
    const std::uint64_t hours = t / 3600000;
    const std::uint64_t minutes = (t % 3600000) / 60000;
    const std::uint64_t seconds = (t % 60000) / 1000;
    std::uint64_t f = t % 1000;
    // The fraction is cut, not rounded: 987 milliseconds with two decimals gives 98.
    if (mDecimals <= 2) {
        for (int i = 0; i < 3 - mDecimals; ++i)
            f /= 10;
    }
    const QString pattern = mValue < 0 ? QStringLiteral("-%1%2%3%4%5%6%7") : QStringLiteral("%1%2%3%4%5%6%7");
    const QChar zero(QLatin1Char('0'));
    QString hoursText = QStringLiteral("%1").arg(static_cast<qulonglong>(hours), 2, 10, zero);
    QString hoursSeparator(mHoursMinutesSeparator);
    // Hours and their separator go together, or the text would start with a bare separator. In
    // this mode 123456 milliseconds with three decimals and colons gives 02:03.456, while 3723456
    // gives 01:02:03.456.
    if (mHoursMode == IncludeHoursWhenNeeded && t < 3600000) {
        hoursText.clear();
        hoursSeparator.clear();
    }
    // Passing all parts in one call fills the places in a single step, so a percent sign in a
    // separator is not taken for a placeholder.
    return pattern.arg(hoursText, hoursSeparator,
                       QStringLiteral("%1").arg(static_cast<qulonglong>(minutes), 2, 10, zero),
                       QString(mMinutesSecondsSeparator),
                       QStringLiteral("%1").arg(static_cast<qulonglong>(seconds), 2, 10, zero),
                       QString(mDecimalPoint),
                       QStringLiteral("%1").arg(static_cast<qulonglong>(f), mDecimals > 0 ? mDecimals : 0, 10, zero));
}

// Offered with ZTimeFormatter's interface; only the tests ask for it.
void ZTimeFormatter::SetStartTime()
{
    mStartTime = QDateTime::currentDateTime();
    // Derived from the stored time rather than from a second clock reading, so both members name
    // the same moment.
    mStartTimeMSecs = mStartTime.toMSecsSinceEpoch();
}

// The start time as the tests read it; the formatter uses its members.
QDateTime ZTimeFormatter::GetStartTime() const
{
    return mStartTime;
}

// The start time as the tests read it; the formatter uses its members.
qint64 ZTimeFormatter::GetStartTimeMSecs() const
{
    return mStartTimeMSecs;
}

// Offered with ZTimeFormatter's interface; only the tests ask for it.
void ZTimeFormatter::sTimestampMsg(const QString& message)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz"));
    const QString line = QStringLiteral("%1 TorvuLib[123:12345] %2").arg(stamp, message);
    // The line is passed as an argument and not as the format, so percent signs in the message are
    // printed as they are.
    qDebug("%s", qPrintable(line));
}

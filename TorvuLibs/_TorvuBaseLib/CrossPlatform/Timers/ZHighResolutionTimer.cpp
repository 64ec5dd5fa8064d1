#include "Timers/ZHighResolutionTimer.h"

#include "Timers/ZWallClock.h"

#include <QDebug>

#include <cstdarg>
#include <cstdio>

ZHighResolutionTimer::ZHighResolutionTimer() = default;

ZHighResolutionTimer::ZHighResolutionTimer(bool startNow, const QString& label, double thresholdMs,
                                           bool printOnDestroy)
    : mPrintOnDestroy(printOnDestroy)
    , mLabel(label)
    , mThresholdMs(thresholdMs)
{
    if (startNow)
        StartTimer();
}

ZHighResolutionTimer::~ZHighResolutionTimer()
{
    if (mPrintOnDestroy) {
        const QString text = GetElapsedTimeInMsText(false, true) + QLatin1Char('\n');
        qDebug("%s", qPrintable(text));
    }
}

ZHighResolutionTimer::Instant ZHighResolutionTimer::Now()
{
    Instant now;
    ZWallClockNow(now.seconds, now.microseconds);
    return now;
}

void ZHighResolutionTimer::StartTimer()
{
    mStart = Now();
    mRunning = true;
}

void ZHighResolutionTimer::StopTimer()
{
    mStop = Now();
    mRunning = false;
}

// Offered with ZHighResolutionTimer's interface; only the tests ask for it.
void ZHighResolutionTimer::ResetTimer()
{
    mStart = Now();
}

// The tests see whether the timer runs; its owners start and stop it themselves.
bool ZHighResolutionTimer::IsRunning() const
{
    return mRunning;
}

double ZHighResolutionTimer::GetElapsedTimeInMs() const
{
    const Instant end = mRunning ? Now() : mStop;
    return static_cast<double>(end.seconds - mStart.seconds) * 1000.0
        + static_cast<double>(end.microseconds - mStart.microseconds) / 1000.0;
}

// Offered with ZHighResolutionTimer's interface; only the tests ask for it.
void ZHighResolutionTimer::AccumulateTime()
{
    mAccumulatedMs += GetElapsedTimeInMs();
}

// Offered with ZHighResolutionTimer's interface; only the tests ask for it.
double ZHighResolutionTimer::GetAccumulatedTimeInMs(bool reset)
{
    const double total = mAccumulatedMs;
    if (reset)
        mAccumulatedMs = 0.0;
    return total;
}

double ZHighResolutionTimer::GetCurrentTimeInMs()
{
    const Instant now = Now();
    return static_cast<double>(now.seconds) * 1000.0 + static_cast<double>(now.microseconds) / 1000.0;
}

namespace {
QString ElapsedText(const QString& label, bool withTimestamp, double stamp, double elapsed, double threshold,
                    const QString& unit, bool unitsInParentheses)
{
    const QString units = unitsInParentheses ? QLatin1Char('(') + unit + QLatin1Char(')') : unit;
    QString text;
    if (elapsed <= threshold)
        text = QStringLiteral("LESS THAN TOI: %1").arg(QString::number(threshold, 'f', 0)) + units;
    else
        text = QString::number(elapsed, 'f', 0) + units;
    if (label.isEmpty())
        return text;
    const QString prefix = withTimestamp ? QString::number(stamp, 'f', 1) : QString();
    return prefix + label + QLatin1Char(' ') + text;
}
}

QString ZHighResolutionTimer::GetElapsedTimeInMsText(bool withTimestamp, bool unitsInParentheses) const
{
    return ElapsedText(mLabel, withTimestamp, GetCurrentTimeInMs(), GetElapsedTimeInMs(), mThresholdMs,
                       QStringLiteral("MS"), unitsInParentheses);
}

// Offered with ZHighResolutionTimer's interface; only the tests ask for it.
QString ZHighResolutionTimer::GetElapsedTimeInSText(bool withTimestamp, bool unitsInParentheses) const
{
    return ElapsedText(mLabel, withTimestamp, GetCurrentTimeInMs() / 1000.0, GetElapsedTimeInMs() / 1000.0,
                       mThresholdMs / 1000.0, QStringLiteral("S"), unitsInParentheses);
}

// Offered with ZHighResolutionTimer's interface; only the tests ask for it.
void ZHighResolutionTimer::OutputElapsedTimeInMs(const QString& name) const
{
    const QString line = QStringLiteral("%1: %2(ms)").arg(name, QString::number(GetElapsedTimeInMs(), 'f', 0));
    qDebug("%s", qPrintable(line));
}

// Offered with ZHighResolutionTimer's interface; only the tests ask for it.
void ZHighResolutionTimer::PrintDebugMessage(const char* format, ...)
{
    if (!format)
        return;
    char buffer[999];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    qDebug("%s\n", buffer);
}

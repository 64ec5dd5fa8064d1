#pragma once

#include <QString>

#include <cstdint>

// A wall-clock stopwatch with microsecond resolution, a label and a
// threshold (the time of interest) below which it reports only the threshold.
class ZHighResolutionTimer
{
public:
    ZHighResolutionTimer();
    ZHighResolutionTimer(bool startNow, const QString& label, double thresholdMs, bool printOnDestroy);
    ~ZHighResolutionTimer();

    void StartTimer();
    void StopTimer();
    // Restarts the interval; running or stopped stays as it was.
    void ResetTimer();
    bool IsRunning() const;

    double GetElapsedTimeInMs() const;
    void AccumulateTime();
    double GetAccumulatedTimeInMs(bool reset);
    static double GetCurrentTimeInMs();

    QString GetElapsedTimeInMsText(bool withTimestamp, bool unitsInParentheses) const;
    QString GetElapsedTimeInSText(bool withTimestamp, bool unitsInParentheses) const;
    void OutputElapsedTimeInMs(const QString& name) const;

    // printf-style; the format must be a literal of the caller, never outside text.
    static void PrintDebugMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

private:
    struct Instant
    {
        std::int64_t seconds = 0;
        std::int64_t microseconds = 0;
    };
    static Instant Now();

    bool mPrintOnDestroy = false;
    QString mLabel;
    bool mRunning = false;
    double mThresholdMs = 0.0;
    double mAccumulatedMs = 0.0;
    Instant mStart;
    Instant mStop;
};

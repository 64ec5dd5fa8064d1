#pragma once

#include "Sources/ZClockTimerBase.h"

// Puts a clock in place of the wall clock that only moves when told, so
// that clock timers can be stepped without sleeping.
class SteppedClock
{
public:
    explicit SteppedClock(qint64 start = 1000000)
    {
        sNow = start;
        ZClockTimerBase::SetMillisecondClock(&Now);
    }
    ~SteppedClock() { ZClockTimerBase::SetMillisecondClock(nullptr); }
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    static qint64 Now() { return sNow; }
    void Advance(qint64 ms) { sNow += ms; }

private:
    static inline qint64 sNow = 0;
};

#pragma once

#include "Sources/IDataReplayControl.h"

// A replay transport moved by hand: SetTime stores the time and raises the
// replay-time-updated event with it.
class FakeReplayControl : public ZData::IDataReplayControl
{
public:
    double GetCurrentReplayTime() const override { return mTime; }

    void SetTime(double time)
    {
        mTime = time;
        ZData::ZDataReplayTimeUpdatedEventArgs args{ZDataValue(time)};
        ReplayTimeUpdated.Raise(*this, args);
    }
    // Moves the time without telling anyone, as a transport that has moved on meanwhile.
    void SetTimeQuietly(double time) { mTime = time; }

    bool HasSubscribers() const { return ReplayTimeUpdated.HasDelegates(); }

    double mTime = 0.0;
};

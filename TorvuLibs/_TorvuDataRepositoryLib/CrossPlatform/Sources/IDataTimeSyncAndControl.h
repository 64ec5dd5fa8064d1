#pragma once

#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Identifiers/ExperimentUID.h"
#include "Sources/IDataReplayControl.h"

namespace ZData {

// The offset of a time source against the data of a run, in seconds.
class ZDataReplayTimeOffsetChangedEventArgs : public ZEventArgs
{
public:
    explicit ZDataReplayTimeOffsetChangedEventArgs(double offset) : mTimeOffset(offset) {}
    double mTimeOffset;
};

// A source of replay time (a video, say) that the data timer follows and commands.
class IDataTimeSyncAndControl
{
public:
    virtual ~IDataTimeSyncAndControl() = default;

    // The source's time step in seconds.
    virtual double GetReplayStep() const = 0;
    virtual void GetSpeedRange(int& minimum, int& maximum) const = 0;
    // Seconds against the data of that run; 0 means none.
    virtual double GetTimeOffset(const ExperimentUID& runGroup) const = 0;
    // The last time the source covers for that run.
    virtual double GetEndTime(const ExperimentUID& runGroup) const = 0;
    virtual double GetEarliestTime() const = 0;
    virtual bool IsPlaying() const = 0;
    virtual bool HasVideoData() const = 0;

    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void GotoTime(double time) = 0;
    virtual void GotoBeginning() = 0;
    virtual void GotoEnd() = 0;
    virtual void SetReplaySpeed(int speed) = 0;
    virtual void Mute(bool mute) = 0;
    virtual void SetVolumeLevel(double level) = 0;

    // The source's current time.
    ZEvent<IDataTimeSyncAndControl&, ZDataReplayTimeUpdatedEventArgs&> ReplayTimeSyncEvent;
    // The source reached its end.
    ZEvent<IDataTimeSyncAndControl&, ZDataReplayTimeUpdatedEventArgs&> ReplayPlaybackEndEvent;
    ZEvent<IDataTimeSyncAndControl&, ZDataReplayTimeOffsetChangedEventArgs&> ReplayTimeOffsetChangedEvent;
};

} // namespace ZData

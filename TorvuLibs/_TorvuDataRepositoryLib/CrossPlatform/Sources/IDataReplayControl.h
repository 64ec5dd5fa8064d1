#pragma once

#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Values/ZDataValue.h"

namespace ZData {

class IDataReplayControl;
class IDataTimeSyncAndControl;

// The new replay time.
class ZDataReplayTimeUpdatedEventArgs : public ZEventArgs
{
public:
    explicit ZDataReplayTimeUpdatedEventArgs(const ZDataValue& time) : mReplayTime(time) {}
    ZDataValue mReplayTime;
};

// The replay's sound level and whether it is muted.
class ZDataReplayVolumeChangedEventArgs : public ZEventArgs
{
public:
    ZDataReplayVolumeChangedEventArgs(double volume, bool muted) : mVolume(volume), mMuted(muted) {}
    double mVolume;
    bool mMuted;
};

// The transport that plays a recorded run back. Every operation but speed,
// volume and mute is ignored while no run can be replayed.
class IDataReplayControl
{
public:
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual bool IsReplaying() const = 0;
    virtual bool IsPlaying() const = 0;
    // A time beyond the end is kept until the span reaches it; one before the start is dropped.
    virtual void GotoTime(double time) = 0;
    virtual double GetCurrentReplayTime() const = 0;
    virtual double GetStartTime() const = 0;
    virtual void StepForward() = 0;
    virtual void StepBackward() = 0;
    virtual void GotoBeginningOfData() = 0;
    virtual void GotoEndOfData() = 0;
    // Both 0 while not replaying.
    virtual void GetReplayTimeSpan(ZDataValue& start, ZDataValue& stop) const = 0;
    // The selected time source; null when none is.
    virtual IDataTimeSyncAndControl* GetTimeSyncSource() const = 0;
    // The clock runs at 2 to the power of the code times real time.
    virtual void SetReplaySpeed(int code) = 0;
    virtual int GetReplaySpeed() const = 0;
    virtual void GetReplaySpeedRange(int& minimum, int& maximum) const = 0;
    virtual void SetRepeat(bool repeat) = 0;
    virtual bool GetRepeat() const = 0;
    virtual void Mute(bool mute) = 0;
    virtual bool IsMuted() const = 0;
    virtual void SetVolume(double volume) = 0;
    virtual double GetVolume() const = 0;
    virtual bool GetHasVideoData() const = 0;
    virtual ~IDataReplayControl() = default;

    ZEvent<IDataReplayControl&, ZEventArgs&> ReplayPlayStartedEvent;
    ZEvent<IDataReplayControl&, ZEventArgs&> ReplayPlayPausedEvent;
    ZEvent<IDataReplayControl&, ZEventArgs&> ReplaySpeedChangedEvent;
    // Raised with every new replay time.
    ZEvent<IDataReplayControl&, ZDataReplayTimeUpdatedEventArgs&> ReplayTimeUpdatedEvent;
    ZEvent<IDataReplayControl&, ZDataReplayVolumeChangedEventArgs&> ReplayVolumeChangedEvent;
};

} // namespace ZData

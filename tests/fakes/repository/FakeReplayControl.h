/*
 * Simulates a replay transport in which no time passes by itself. Time moves when a test or the
 * code under test sets it, and subscribers hear of it through the replay-time-updated event,
 * raised synchronously from SetTime. Playing, speed, repeat, mute and volume are plain stored
 * state that the getters return, with no effect on the time and no event. The step and go-to-end
 * commands do nothing at all.
 */
#pragma once

#include "Sources/IDataReplayControl.h"

// A replay transport moved by hand: SetTime stores the time and raises the
// replay-time-updated event with it. The transport commands only store what
// they are given.
class FakeReplayControl : public ZData::IDataReplayControl
{
public:
    void Play() override { mPlaying = true; }
    void Pause() override { mPlaying = false; }
    // True even while paused; the playing state is reported by IsPlaying alone.
    bool IsReplaying() const override { return true; }
    bool IsPlaying() const override { return mPlaying; }
    // Takes the same path as SetTime, so subscribers are told of a jump as well.
    void GotoTime(double time) override { SetTime(time); }
    double GetCurrentReplayTime() const override { return mTime; }
    double GetStartTime() const override { return 0.0; }
    void StepForward() override {}
    void StepBackward() override {}
    void GotoBeginningOfData() override {}
    void GotoEndOfData() override {}
    void GetReplayTimeSpan(ZDataValue& start, ZDataValue& stop) const override
    {
        start = ZDataValue(0.0);
        // The span ends at the current time, not at a fixed end of data: after SetTime(3.0) it is
        // 0 to 3, and after going back to 1.0 it is 0 to 1.
        stop = ZDataValue(mTime);
    }
    ZData::IDataTimeSyncAndControl* GetTimeSyncSource() const override { return nullptr; }
    // The code is stored as given and not cut to the range reported below, so a test reads back
    // exactly what was sent.
    void SetReplaySpeed(int code) override { mSpeed = code; }
    int GetReplaySpeed() const override { return mSpeed; }
    void GetReplaySpeedRange(int& minimum, int& maximum) const override
    {
        minimum = -4;
        maximum = 4;
    }
    void SetRepeat(bool repeat) override { mRepeat = repeat; }
    bool GetRepeat() const override { return mRepeat; }
    void Mute(bool mute) override { mMuted = mute; }
    bool IsMuted() const override { return mMuted; }
    void SetVolume(double volume) override { mVolume = volume; }
    double GetVolume() const override { return mVolume; }
    bool GetHasVideoData() const override { return false; }

    void SetTime(double time)
    {
        // Stored before the event is raised, so a handler that asks for the current replay time
        // gets the new one.
        mTime = time;
        ZData::ZDataReplayTimeUpdatedEventArgs args{ZDataValue(time)};
        ReplayTimeUpdatedEvent.Raise(*this, args);
    }
    // Moves the time without telling anyone, as a transport that has moved on meanwhile.
    void SetTimeQuietly(double time) { mTime = time; }

    // Lets a test check that an object has subscribed and that it has let go again.
    bool HasSubscribers() const { return ReplayTimeUpdatedEvent.HasDelegates(); }

    double mTime = 0.0;
    bool mPlaying = false;
    int mSpeed = 0;
    bool mRepeat = false;
    bool mMuted = false;
    double mVolume = 50.0;
};

/*
 * Plays the source that drives replay time, with commands and events kept apart. Commands from the
 * code under test are written to a log and raise no event. Events go out when the test calls one
 * of the sending methods, so it decides when the source seems to move, end or shift. Answers come
 * from public fields, of which Play, Pause and ChangeOffset are the ones that change by a call.
 */
#pragma once

#include "Sources/IDataTimeSyncAndControl.h"

#include <QString>
#include <QStringList>

// A replay time source (a media player, say) whose answers the test sets and
// that writes every command it receives into a log of short texts.
class FakeTimeSource : public ZData::IDataTimeSyncAndControl
{
public:
    FakeTimeSource(double step = 0.04, double offset = 0.0) : mStep(step), mOffset(offset) {}

    double GetReplayStep() const override { return mStep; }
    void GetSpeedRange(int& minimum, int& maximum) const override
    {
        minimum = -4;
        maximum = 4;
    }
    double GetTimeOffset(const ExperimentUID&) const override { return mOffset; }
    double GetEndTime(const ExperimentUID&) const override { return mEnd; }
    double GetEarliestTime() const override { return mEarliest; }
    bool IsPlaying() const override { return mPlaying; }
    bool HasVideoData() const override { return mVideo; }

    void Play() override
    {
        // Kept as state besides the log entry, so IsPlaying agrees with the last command received.
        mPlaying = true;
        mLog << "play";
    }
    void Pause() override
    {
        mPlaying = false;
        mLog << "pause";
    }
    // Only the request is noted, as in "goto 1.5"; no time is stored or announced. A test that
    // wants the source to follow calls SendTime itself.
    void GotoTime(double time) override { mLog << QString("goto %1").arg(time); }
    void GotoBeginning() override { mLog << "beginning"; }
    void GotoEnd() override { mLog << "end"; }
    void SetReplaySpeed(int code) override { mLog << QString("speed %1").arg(code); }
    // The flag is written as a number, so the entries read "mute 1" and "mute 0".
    void Mute(bool mute) override { mLog << QString("mute %1").arg(mute); }
    void SetVolumeLevel(double level) override { mLog << QString("volume %1").arg(level); }

    // The source's own time, as a player announces it while it plays.
    void SendTime(double time)
    {
        ZData::ZDataReplayTimeUpdatedEventArgs args{ZDataValue(time)};
        ReplayTimeSyncEvent.Raise(*this, args);
    }
    void SendPlaybackEnd(double time)
    {
        ZData::ZDataReplayTimeUpdatedEventArgs args{ZDataValue(time)};
        // Leaves mPlaying as it is: IsPlaying still says true after the end is announced, until
        // Pause is called or the test sets the field.
        ReplayPlaybackEndEvent.Raise(*this, args);
    }
    void ChangeOffset(double offset)
    {
        // Set before the event, so a handler that calls GetTimeOffset gets the same offset as the
        // one in the arguments.
        mOffset = offset;
        ZData::ZDataReplayTimeOffsetChangedEventArgs args(offset);
        ReplayTimeOffsetChangedEvent.Raise(*this, args);
    }
    bool IsListenedTo() const
    {
        // One remaining handler on any of the three events is enough for true, so false shows that
        // a listener has let go of them all.
        return ReplayTimeSyncEvent.HasDelegates() || ReplayPlaybackEndEvent.HasDelegates()
            || ReplayTimeOffsetChangedEvent.HasDelegates();
    }
    QStringList TakeLog()
    {
        QStringList taken = mLog;
        // Clearing makes each call return just the commands since the previous one: after Play and
        // Pause it gives "play", "pause", and a second call gives an empty list.
        mLog.clear();
        return taken;
    }

    double mStep;
    double mOffset;
    double mEnd = 0.0;
    double mEarliest = 0.0;
    bool mVideo = false;
    bool mPlaying = false;
    QStringList mLog;
};

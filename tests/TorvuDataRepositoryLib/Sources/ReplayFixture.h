/*
 * Records short runs and replays them on a clock that the test moves by hand, with the transport's
 * events logged as texts. A test calls Record to make a run, Replay to start it and Tick to move
 * the clock and pass the new time to the replay timer. The current time and the span are read back
 * through the repository's replay control, so they can be compared with the steps the test asked
 * for.
 */
#pragma once

#include "EventLog.h"
#include "Repository/RunControlFixture.h"
#include "SteppedClock.h"

#include "Sources/IDataReplayControl.h"

#include <cmath>

// The transport's events as short texts: "started", "paused", "speed", "time t", "volume v muted".
class TransportLog : public EventTextLog
{
public:
    explicit TransportLog(ZData::IDataReplayControl& control)
    {
        using Plain = ZTwoArgDelegate<TransportLog, TransportLog, ZData::IDataReplayControl&, ZEventArgs&>;
        using Time = ZTwoArgDelegate<TransportLog, TransportLog, ZData::IDataReplayControl&,
                                     ZData::ZDataReplayTimeUpdatedEventArgs&>;
        using Volume = ZTwoArgDelegate<TransportLog, TransportLog, ZData::IDataReplayControl&,
                                       ZData::ZDataReplayVolumeChangedEventArgs&>;
        // The first three events share the plain argument type and so one delegate type, while
        // time and volume carry their own arguments.
        control.ReplayPlayStartedEvent.Subscribe(Plain(this, &TransportLog::OnStarted));
        control.ReplayPlayPausedEvent.Subscribe(Plain(this, &TransportLog::OnPaused));
        control.ReplaySpeedChangedEvent.Subscribe(Plain(this, &TransportLog::OnSpeed));
        control.ReplayTimeUpdatedEvent.Subscribe(Time(this, &TransportLog::OnTime));
        control.ReplayVolumeChangedEvent.Subscribe(Volume(this, &TransportLog::OnVolume));
    }

    // Added floating-point steps can end a hair away from zero, so a value closer to it than 1e-9
    // is written as 0, which also avoids "-0". Ten digits hide the remaining rounding:
    // 0.30000000000000004 becomes 0.3.
    static QString Time(double t) { return QString::number(std::fabs(t) < 1e-9 ? 0.0 : t, 'g', 10); }

private:
    void OnStarted(ZData::IDataReplayControl&, ZEventArgs&) { mLog << "started"; }
    void OnPaused(ZData::IDataReplayControl&, ZEventArgs&) { mLog << "paused"; }
    void OnSpeed(ZData::IDataReplayControl&, ZEventArgs&) { mLog << "speed"; }
    void OnTime(ZData::IDataReplayControl&, ZData::ZDataReplayTimeUpdatedEventArgs& a)
    {
        mLog << "time " + Time(a.mReplayTime.GetValue());
    }
    void OnVolume(ZData::IDataReplayControl&, ZData::ZDataReplayVolumeChangedEventArgs& a)
    {
        mLog << QString("volume %1 %2").arg(a.mVolume).arg(a.mMuted);
    }
};

// A repository with recorded runs to replay on a stepped clock.
class ReplayTest : public RunControlTest
{
protected:
    // Records run number with one sensor sampling every period from 0 to duration seconds.
    Sensor Record(double period, double duration, unsigned int number = 1)
    {
        // Every connected sensor's period goes into the run's sample rates.
        mSensor->mSamplePeriod = period;
        Sensor sensor = AddSensor(QString("Sensor %1").arg(number), period);
        Start(ZData::RecordingMode::Continuous, ZData::MaxTimeValue, number);
        // Both ends are sampled, hence the + 1: a period of 0.5 over 2 seconds sends 5 samples, at
        // 0, 0.5, 1, 1.5 and 2. Rounding matters because 0.3 / 0.1 comes out just below 3, and a
        // bare cast would cut it to 2.
        sensor.mHardware->SendSeries(0.0, period, unsigned(std::llround(duration / period)) + 1);
        mRepository->StopCollectingRunData();
        return sensor;
    }
    void Replay(unsigned int number = 1)
    {
        mRepository->StartDataReplay(ZData::DataParameter::DataGroup::Run, number);
    }
    ZData::IDataReplayControl& Control() const { return *mRepository->GetDataReplayControl(); }
    // One tick of the replay clock after that much wall-clock time.
    void Tick(qint64 ms = 50)
    {
        // The clock has to move first, because the timer is handed whatever Now gives. Tick(0)
        // repeats the same instant.
        mClock.Advance(ms);
        Timer()->AddTimeValues(SteppedClock::Now());
    }
    double Now() const { return Control().GetCurrentReplayTime(); }
    double Stop() const
    {
        ZDataValue start;
        ZDataValue stop;
        // The control fills in both ends at once, and the one not needed here is dropped.
        Control().GetReplayTimeSpan(start, stop);
        return stop.GetValue();
    }
    double StartOfSpan() const
    {
        ZDataValue start;
        ZDataValue stop;
        Control().GetReplayTimeSpan(start, stop);
        return start.GetValue();
    }
    bool TimerRuns() const { return Timer()->GetTimer().IsActive(); }

    // As a member it is in place before SetUp runs and is withdrawn only after TearDown, so the
    // whole test sees the stepped time.
    SteppedClock mClock;
};

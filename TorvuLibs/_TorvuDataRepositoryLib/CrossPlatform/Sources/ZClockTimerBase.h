#pragma once

#include "Sources/ZDataMeasurement.h"
#include "Timers/ZTimer.h"
#include "Values/ZDataValue.h"

// A measurement whose values are elapsed times laid down by a clock: start,
// start + period, start + 2 x period, ... in a data set on interval storages.
// A repeating timer turns wall-clock time into values; times given from
// outside (sample times, replay positions) move the series too.
class ZClockTimerBase : public ZDataMeasurement
{
public:
    // The shortest timer interval, in milliseconds.
    static const int sMinTimerPeriod;
    // The initial sample period, in seconds.
    static const double sDefaultRate;
    static const double sMSConversion;

    // Milliseconds since the epoch. Tests put a clock of their own in its
    // place; null puts the system clock back.
    using MillisecondClock = qint64 (*)();
    static void SetMillisecondClock(MillisecondClock clock);
    static qint64 CurrentMilliseconds();

    // The sample period as timers store it: seconds, or whole milliseconds
    // in files that predate the seconds form.
    static void SaveSamplePeriod(QDomElement& element, double period);
    static double OpenSamplePeriod(QDomElement& element);

    explicit ZClockTimerBase(const ExperimentUID& id);
    ~ZClockTimerBase() override;

    // Part of the clock timer's operations; nothing asks it today.
    virtual bool UsesSingleDataSet() const { return mSingleDataSet; }
    virtual void Reset();
    virtual bool SetSamplePeriod(double period);
    virtual double GetSamplePeriod() const { return mSamplePeriod; }
    virtual ZDataValue GetFirstTimeValue() const { return mFirstTimeValue; }
    // May lower the time; true when it did.
    virtual bool CheckStopTime(ZDataValue&) { return false; }
    virtual void NotifyCurrentTimeValueUpdated(const ZDataValue&) {}

    ZData::DataError::Enum GetDefaultDataRange(ZDataValue& minimum, ZDataValue& maximum) const override;
    void StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int number,
                             ZData::RecordingMode::Enum mode, double countdownTime, bool countdown, double stopTime,
                             bool live) override;
    void ResumeCollectingData(const ExperimentUID& id, ZData::RecordingMode::Enum mode) override;
    void StopCollectingData(double stopTime) override;
    void StartDataReplay(const ExperimentUID& id, ZData::IDataReplayControl* control) override;
    void StopDataReplay() override;
    void GotoReplayTime(double time) override;
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    void OnTimerEvent(ZTimer& timer, ZTimerElapsedEventArgs& args);
    // Turns the wall-clock time since the last update into whole periods of values.
    void AddTimeValues(qint64 nowMs);
    // Moves the end of the series to t. A time behind the series removes the
    // values after it only with cutBack; otherwise the clock waits for it.
    void SetCurrentTimeValue(const ZDataValue& t, bool cutBack);
    // Empty without a current data set.
    ZDataValue GetLastStoredTimeValue() const;

    // The timer interval for the sample period: whole milliseconds, at least sMinTimerPeriod.
    int GetTimerInterval() const;
    // Read by the tests; the core never asks.
    bool IsRunning() const { return mRunning; }
    bool UsesTimer() const { return mUseTimer; }
    double GetStartTime() const { return mStartTime; }
    // Read by the tests; the core never asks.
    double GetRateFactor() const { return mRateFactor; }
    void SetRateFactor(double factor) { mRateFactor = factor; }
    const ZTimer& GetTimer() const { return mTimer; }

protected:
    void ApplyTimerInterval();

    bool mSingleDataSet = false;
    bool mRunning = false;
    ZDataValue mFirstTimeValue = ZDataValue(0.0);
    double mSamplePeriod = 0.0;
    double mStartTime = 0.0;
    qint64 mLastUpdate = 0;
    double mRateFactor = 1.0;
    ZTimer mTimer;
    bool mUseTimer = true;
};

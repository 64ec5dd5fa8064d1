#pragma once

#include "Sources/IDataReplayControl.h"
#include "Sources/IDataTimer.h"
#include "Sources/ZClockTimerBase.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"

#include <QList>

class ZTimeMeasurement;

namespace Zelka {
class IDataStreamProvider;
class ZNewDataEventArgs;
} // namespace Zelka

namespace ZData {
class IDataTimeSyncAndControl;
class ZDataReplayTimeOffsetChangedEventArgs;
} // namespace ZData

// The repository's master run clock: one time set, reused by every
// collection, that follows the sample times of the fastest suitable sensor
// or runs on its own timer, counts down before a start and holds the series
// one period short of a stop time until every measurement has received it.
// During a replay the same clock is the transport that plays the run back.
class ZDataTimer : public ZDataMeasurementInterfaceOf<ZClockTimerBase, ZData::IDataTimer>,
                   public ZData::IDataReplayControl
{
public:
    // The longest sample period of the clock, in seconds.
    static const double sMaxPeriod;
    static const double sDefaultReplayStep;
    // The group number of the time set: -4 held unsigned.
    static const quint32 sDataTimerSetNumber;
    static const int sMinFastestPlaybackSpeedCode;
    static const int sMaxFastestPlaybackSpeedCode;

    ZDataTimer(const ExperimentUID& id, ZTimeMeasurement* masterTime);
    ~ZDataTimer() override;

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::DataTimer; }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool DataSetsTrackRuns() const override { return false; }
    // Used by the tests; nothing in the core calls it.
    bool DataSetCreationFollowsRuns() const override { return false; }
    bool DataSetDeletionFollowsRuns() const override { return false; }
    bool NewDataSetCopiesPriorDataSet() const override { return false; }
    bool IsComputedSource() const override { return false; }
    // Read by the tests; the core never asks.
    bool IsAuxiliaryMeasurement() const override { return false; }
    ZData::BufferStorageType::Enum GetBufferStorageType() const override { return ZData::BufferStorageType::Numeric; }
    IndependentType GetIndependentVariableType() const override { return ZData::IndependentVariableType::Time; }
    IndependentType GetNaturalIndependentVariableType() const override { return ZData::IndependentVariableType::Time; }
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID&, ExperimentUID&) const override
    {
        return ZData::IndependentVariableType::Time;
    }
    bool HasRegularInterval() const override { return true; }
    double GetRegularInterval() const override { return mSamplePeriod; }
    bool IsStartValueOnInterval(const ExperimentUID&) const override { return true; }
    double GetIndependentVariableDefaultAccuracy() const override { return 0.0; }
    double GetSampleRate(const ExperimentUID&) const override { return 0.0; }
    // Read by the tests; the core never asks.
    bool IsSampled() const override { return false; }
    ZData::DataError::Enum GetDefaultDataRange(ZDataValue& minimum, ZDataValue& maximum) const override
    {
        return ZClockTimerBase::GetDefaultDataRange(minimum, maximum);
    }

    bool SetSamplePeriod(double period) override;
    void StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int number,
                             ZData::RecordingMode::Enum mode, double countdownTime, bool countdown, double stopTime,
                             bool live) override;
    void ResumeCollectingData(const ExperimentUID& id, ZData::RecordingMode::Enum mode) override;
    void StartKeepingData(double keepStart, double length, ZData::RecordingMode::Enum mode, double stopTime) override;
    void StopCollectingData(double stopTime) override;
    void StartCollectingRemoteData(const ExperimentUID& id, DataGroup group, unsigned int number,
                                   ZData::RecordingMode::Enum mode) override;
    void StopCollectinRemoteData() override;

    // The stop-time hand-shake with the repository: while false the series stops a period short.
    void SetOKToNotifyStopTime(bool ok);
    // Read by the tests; the core never asks.
    bool GetOKToNotifyStopTime() const { return mOKToNotifyStopTime; }
    // The next series begins at -countdown.
    void SetCountdownTime(double countdown);
    void ClearCountdownTime();

    bool CheckStopTime(ZDataValue& t) override;
    ZDataValue GetFirstTimeValue() const override;

    // ZData::IDataTimer
    ZDataValue GetCurrentTimeValue() const override;
    void Reset() override { ZClockTimerBase::Reset(); }
    void SetSkipSensorClock(bool skip) override { mSkipSensorClock = skip; }
    // Part of the operations this class offers; only the tests call it today.
    bool GetSkipSensorClock() const override { return mSkipSensorClock; }

    // Replay of one run: the time set becomes the replay clock, from the run's first time to its last.
    void StartDataReplay(const ExperimentUID& id, ZData::IDataReplayControl* control) override;
    void StopDataReplay() override;
    // The timer produces the replay time; it does not follow it.
    void GotoReplayTime(double) override {}
    void NotifyCurrentTimeValueUpdated(const ZDataValue& t) override;
    // Time sources are commanded in list order; a listed one is not added twice.
    void AddDataReplayTimeSyncAndControl(ZData::IDataTimeSyncAndControl* source);
    void RemoveDataReplayTimeSyncAndControl(ZData::IDataTimeSyncAndControl* source);
    void ResetReplayData();

    // ZData::IDataReplayControl
    void Play() override;
    void Pause() override;
    // Part of the operations this class offers; only the tests call it today.
    bool IsReplaying() const override { return mReplaying; }
    bool IsPlaying() const override { return mPlaying; }
    void GotoTime(double time) override;
    double GetCurrentReplayTime() const override;
    double GetStartTime() const override { return mStartTime; }
    // Part of the operations this class offers; only the tests call it today.
    void StepForward() override;
    void StepBackward() override;
    void GotoBeginningOfData() override;
    void GotoEndOfData() override;
    // Part of the operations this class offers; only the tests call it today.
    void GetReplayTimeSpan(ZDataValue& start, ZDataValue& stop) const override;
    ZData::IDataTimeSyncAndControl* GetTimeSyncSource() const override { return mSelectedTimeSource; }
    void SetReplaySpeed(int code) override;
    // Part of the operations this class offers; only the tests call it today.
    int GetReplaySpeed() const override { return mReplaySpeedCode; }
    void GetReplaySpeedRange(int& minimum, int& maximum) const override;
    void SetRepeat(bool repeat) override { mRepeat = repeat; }
    bool GetRepeat() const override { return mRepeat; }
    void Mute(bool mute) override;
    // Part of the operations this class offers; only the tests call it today.
    bool IsMuted() const override { return mMuted; }
    void SetVolume(double volume) override;
    double GetVolume() const override { return mVolume; }
    bool GetHasVideoData() const override;

    // Read by the tests; the core never asks.
    bool IsReplayValid() const { return mReplayValid; }
    ZDataValue GetPendingGotoTime() const { return mPendingGotoTime; }
    double GetReplayStep() const { return mReplayStep; }
    double GetTimeOffset() const { return mTimeOffset; }

    // The period only: the time set is the timer's own and is not saved.
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    // Read by the tests; the core never asks.
    Zelka::IDataStreamProvider* GetFollowedDataStream() const { return mFollowedStream; }
    // Part of the operations this class offers; only the tests call it today.
    double GetStopTime() const { return mStopTime; }
    // Read by the tests; the core never asks.
    double GetCountdownTime() const { return mCountdownTime; }

protected:
    // Chooses the sensor to follow and the period from the connected sensors.
    void SetupSamplePeriod();
    void DisconnectFromDataProvider();
    void OnNewData(Zelka::IDataStreamProvider& provider, Zelka::ZNewDataEventArgs& args);

    void OnReplayTimeSync(ZData::IDataTimeSyncAndControl& source, ZData::ZDataReplayTimeUpdatedEventArgs& args);
    void OnReplayPlaybackEnd(ZData::IDataTimeSyncAndControl& source, ZData::ZDataReplayTimeUpdatedEventArgs& args);
    void OnReplayTimeOffsetChanged(ZData::IDataTimeSyncAndControl& source,
                                   ZData::ZDataReplayTimeOffsetChangedEventArgs& args);

private:
    // The span of the replay clock from the run's time set, the run's sample rates and the selected source.
    void SetReplayStartStopTimes();
    // While playing, a time at or after the replay stop stops the timer and becomes the stop.
    bool CheckReplayStopTime(ZDataValue& t);
    void SetReplayDataTimeSync();
    void ConnectToTimeSync();
    void DisconnectFromTimeSync();
    void RaiseReplayTimeUpdated(const ZDataValue& t);
    QList<ZData::IDataTimeSyncAndControl*> TimeSources() const;
    void SendPlayCommandToControls();
    void SendPauseCommandToControls();
    void SendGotoTimeCommandToControls(double time);
    void SendGotoBeginningCommandToControls();
    void SendGotoEndCommandToControls();
    void SendSetReplaySpeedCommandToControls(int code);
    void SendMuteCommandToControls(bool mute);
    void SendVolumeLevelCommandToControls(double level);

    Zelka::IDataStreamProvider* mFollowedStream = nullptr;
    ZTimeMeasurement* mMasterTime = nullptr;
    double mCountdownTime = 0.0;
    double mStopTime = ZData::MaxTimeValue;
    bool mOKToNotifyStopTime = true;
    bool mSkipSensorClock = false;

    // Replay; the replayed run's identifier is the measurement's replay data-set identifier.
    QList<ZData::IDataTimeSyncAndControl*> mTimeSources;
    ZData::IDataTimeSyncAndControl* mSelectedTimeSource = nullptr;
    ZDataValue mReplaySpanStart;
    ZDataValue mReplaySpanStop;
    ZDataValue mReplayStartTime;
    ZDataValue mReplayStopTime;
    ZDataValue mPendingGotoTime;
    double mReplayStep = sDefaultReplayStep;
    bool mReplayValid = false;
    bool mPlaying = false;
    bool mMuted = false;
    double mVolume = 50.0;
    double mTimeOffset = 0.0;
    bool mSourcesToldToPlay = false;
    bool mConnectedToSelectedSource = false;
    bool mRaisingTimeUpdate = false;
    int mReplaySpeedCode = 0;
    int mFastestReplaySpeedCode = sMinFastestPlaybackSpeedCode;
    bool mRepeat = false;
};

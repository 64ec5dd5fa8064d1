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
}

// The repository's master run clock: one time set, reused by every
// collection, that follows the sample times of the fastest suitable sensor
// or runs on its own timer, counts down before a start and holds the series
// one period short of a stop time until every measurement has received it.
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
    bool DataSetCreationFollowsRuns() const override { return false; }
    bool DataSetDeletionFollowsRuns() const override { return false; }
    bool NewDataSetCopiesPriorDataSet() const override { return false; }
    bool IsComputedSource() const override { return false; }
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
    bool IsSampled() const override { return false; }
    void GetDefaultDataRange(ZDataValue& minimum, ZDataValue& maximum) const override
    {
        ZClockTimerBase::GetDefaultDataRange(minimum, maximum);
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
    bool GetSkipSensorClock() const override { return mSkipSensorClock; }

    // ZData::IDataReplayControl
    double GetCurrentReplayTime() const override { return GetCurrentTimeValue().GetValue(); }

    // The timer produces the replay time; it does not follow it.
    void GotoReplayTime(double) override {}

    // The period only: the time set is the timer's own and is not saved.
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    Zelka::IDataStreamProvider* GetFollowedDataStream() const { return mFollowedStream; }
    double GetStopTime() const { return mStopTime; }
    double GetCountdownTime() const { return mCountdownTime; }

protected:
    // Chooses the sensor to follow and the period from the connected sensors.
    void SetupSamplePeriod();
    void DisconnectFromDataProvider();
    void OnNewData(Zelka::IDataStreamProvider& provider, Zelka::ZNewDataEventArgs& args);

private:
    Zelka::IDataStreamProvider* mFollowedStream = nullptr;
    ZTimeMeasurement* mMasterTime = nullptr;
    double mCountdownTime = 0.0;
    double mStopTime = ZData::MaxTimeValue;
    bool mOKToNotifyStopTime = true;
    bool mSkipSensorClock = false;

    // Replay
    ExperimentUID mReplayDataSetID;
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

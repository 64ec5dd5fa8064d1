#pragma once

#include "Sources/IClockTimerMeasurement.h"
#include "Sources/ZClockTimerBase.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"

// A clock timer the user adds: one time set per run, or sets the user makes
// one by one, numbered 1, 2, 3, ..., optionally of fixed length.
class ZClockTimerMeasurement : public ZDataMeasurementInterfaceOf<ZClockTimerBase, ZData::IClockTimerMeasurement>
{
public:
    ZClockTimerMeasurement(const ExperimentUID& id, bool tracksRuns, bool fixedLength);
    // Everything else comes from Open.
    ZClockTimerMeasurement();
    ~ZClockTimerMeasurement() override;

    ZData::DataSourceType::Enum GetDataSourceType() const override
    {
        return ZData::DataSourceType::ClockTimerMeasurement;
    }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool DataSetsTrackRuns() const override { return mTracksRuns; }
    bool IsComputedSource() const override { return false; }
    // Read by the tests; the core never asks.
    bool IsAuxiliaryMeasurement() const override { return false; }

    ZData::BufferStorageType::Enum GetBufferStorageType() const override { return ZData::BufferStorageType::Numeric; }
    // Read by the tests; the core never asks.
    IndependentType GetIndependentVariableType() const override { return ZData::IndependentVariableType::Time; }
    bool HasRegularInterval() const override { return true; }
    // Read by the tests; the core never asks.
    double GetRegularInterval() const override { return 0.0; }
    bool IsStartValueOnInterval(const ExperimentUID&) const override { return true; }
    IndependentType GetNaturalIndependentVariableType() const override
    {
        return ZData::IndependentVariableType::Index;
    }
    // Read by the tests; the core never asks.
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID&, ExperimentUID&) const override
    {
        return ZData::IndependentVariableType::Index;
    }
    double GetIndependentVariableDefaultAccuracy() const override { return 0.0; }
    // Read by the tests; the core never asks.
    bool IsSampled() const override { return true; }
    double GetSampleRate(const ExperimentUID&) const override { return mSamplePeriod; }
    ZData::DataError::Enum GetDefaultDataRange(ZDataValue& minimum, ZDataValue& maximum) const override
    {
        return ZClockTimerBase::GetDefaultDataRange(minimum, maximum);
    }
    double GetResolution() const override;

    void StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int number,
                             ZData::RecordingMode::Enum mode, double countdownTime, bool countdown, double stopTime,
                             bool live) override;
    // A user clock timer is never resumed.
    void ResumeCollectingData(const ExperimentUID&, ZData::RecordingMode::Enum) override {}
    void StartKeepingData(double keepStart, double keepEnd, ZData::RecordingMode::Enum mode, double stopTime) override;
    void StopCollectingData(double stopTime) override;
    bool IsReplayingInRecordingMode() const override;

    bool SetSamplePeriod(double period) override;
    double GetSamplePeriod() const override { return ZClockTimerBase::GetSamplePeriod(); }
    void CreateDataSet(ExperimentUID& id, const QString& name) override;
    void CreateDataSet(ExperimentUID& id, const QString& name, double endValue) override;

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    // Read by the tests; the core never asks.
    bool UsesFixedLengthDataSets() const { return mUseFixedLengthDataSets; }
    int GetNextGroupNumber() const { return mNextGroupNumber; }

private:
    void _CreateDataSet(ExperimentUID& id, const QString& nameFormat, double endValue);

    bool mTracksRuns = false;
    bool mUseFixedLengthDataSets = false;
    int mNextGroupNumber = 0;
};

/*
 * Stands in for a sensor with fixed answers built from one interval and an ID, with no measurement
 * or data sets behind it. Its only changing state is a count of overflow notices.
 */
#pragma once

#include "Sources/IDataSetContainer.h"

#include <QUuid>

// A sensor measurement as a recording set sees it: regular samples of a run at that interval.
class BenchSensorContainer : public IDataSetContainer
{
public:
    explicit BenchSensorContainer(double interval) : mInterval(interval) {}

    ZDataToken GetDataToken() const override { return ZDataToken(); }
    ExperimentUID GetID() const override { return mID; }
    double GetRegularInterval() const override { return mInterval; }
    bool IsStartValueOnInterval(const ExperimentUID&) const override { return true; }
    bool IsSampled() const override { return true; }
    // The reciprocal of the interval, so 0.1 gives a rate of 10; the interval must not be 0.
    double GetSampleRate(const ExperimentUID&) const override { return 1.0 / mInterval; }
    ZNumberFormatter GetNumberFormatter() const override { return ZNumberFormatter(); }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override
    {
        return ZData::DataParameter::DataGroup::Run;
    }
    ZData::IDataMeasurement* GetDataMeasurementInterface() override { return nullptr; }
    // An overflow is only counted, and recording is not stopped from here; the public mOverflows
    // lets a benchmark read the count afterwards.
    void _NotifyStorageOverflow() override { ++mOverflows; }
    bool IsReplayingInRecordingMode() const override { return false; }
    bool _IsSwitchingFromPreStartMode() const override { return false; }
    void _NotifyReceivedStopTime() override {}
    bool GetUsePreferredColor() const override { return false; }
    ZColor GetNewDataSetColor() const override { return ZColor(); }

    // Made once per object, so GetID gives the same ID for the object's whole life.
    ExperimentUID mID = QUuid::createUuid();
    int mOverflows = 0;

private:
    double mInterval;
};

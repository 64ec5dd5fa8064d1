#pragma once

#include "Sources/IDataMeasurement.h"

namespace ZData {

// A user clock timer: elapsed times at its sample period, per run or in sets the user makes.
class IClockTimerMeasurement : public IDataMeasurement
{
public:
    virtual bool SetSamplePeriod(double period) = 0;
    virtual double GetSamplePeriod() const = 0;
    // Only for a timer whose sets do not follow the runs; id receives the new set's.
    virtual void CreateDataSet(ExperimentUID& id, const QString& name) = 0;
    // A fixed-length set ends at endValue.
    virtual void CreateDataSet(ExperimentUID& id, const QString& name, double endValue) = 0;
};

} // namespace ZData

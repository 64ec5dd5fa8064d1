#pragma once

#include "Sources/IDataMeasurement.h"
#include "Values/ZDataValue.h"

namespace ZData {

// The repository's run clock as experiment control reads it.
class IDataTimer : public IDataMeasurement
{
public:
    // The experiment time of the collection: the last time laid down, or the start.
    virtual ZDataValue GetCurrentTimeValue() const = 0;
    virtual void Reset() = 0;
    // A recording that skips the sensor clock runs on the timer alone.
    virtual void SetSkipSensorClock(bool skip) = 0;
    virtual bool GetSkipSensorClock() const = 0;
};

} // namespace ZData

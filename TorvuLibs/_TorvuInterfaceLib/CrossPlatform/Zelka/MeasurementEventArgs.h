#pragma once

#include "Events/ZEventArgs.h"

namespace Zelka {

class IMeasurement;

// A hardware event about one measurement.
class MeasurementEventArgs : public ZEventArgs
{
public:
    explicit MeasurementEventArgs(IMeasurement* measurement = nullptr) : mMeasurement(measurement) {}
    IMeasurement* mMeasurement;
};

} // namespace Zelka

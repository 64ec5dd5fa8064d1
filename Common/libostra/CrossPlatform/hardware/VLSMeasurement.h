#pragma once

#include "Events/ZEventHandlerHost.h"

#include <string>

namespace Zelka {
class IMeasurement;
}

struct VLSSensor;

// The shim's record of one announced measurement.
class VLSMeasurement : public ZEventHandlerHost
{
public:
    explicit VLSMeasurement(Zelka::IMeasurement* measurement) : mMeasurement(measurement) {}
    ~VLSMeasurement() override = default;

    // The record of the sensor that lists this measurement; null when none does.
    VLSSensor* GetSensor() const;

    Zelka::IMeasurement* mMeasurement;
    // Display name, UTF-8.
    std::string mName;
    // A reading in the datasheet unit times mScale plus mOffset is the reading in the current unit.
    double mScale = 1.0;
    double mOffset = 0.0;
};

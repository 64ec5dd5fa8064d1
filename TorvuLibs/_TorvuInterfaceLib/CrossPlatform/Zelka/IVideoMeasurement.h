#pragma once

#include "Enumerations/ZGenericMeasurementType.h"
#include "Identifiers/ExperimentUID.h"
#include "Units/ZUnitType.h"

#include <QString>

namespace Zelka {

class IVideoSensor;

// A camera's video measurement: what a video data source binds to.
class IVideoMeasurement
{
public:
    virtual ~IVideoMeasurement() = default;
    virtual QString GetMeasurementName() const = 0;
    virtual ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const = 0;
    virtual ZData::UnitType::Enum GetUnitType() const = 0;
    virtual ExperimentUID GetMeasurementID() const = 0;
    // Null when the measurement has no camera.
    virtual IVideoSensor* GetVideoSensor() const = 0;
};

} // namespace Zelka

#pragma once

#include "Enumerations/ZGenericMeasurementType.h"
#include "Units/ZUnitType.h"

#include <QString>

namespace Zelka {

// The calibration of a measurement: what its values measure and in which unit.
class ICalibration
{
public:
    virtual ~ICalibration() = default;

    // A custom type (1000) carries its own text.
    virtual void SetGenericMeasurementType(ZData::GenericMeasurementType::Enum type, const QString& customType) = 0;
    virtual void SetCalibrationUnitType(ZData::UnitType::Enum unit) = 0;
    virtual void SetCustomCalibrationUnit(const QString& unit) = 0;
};

} // namespace Zelka

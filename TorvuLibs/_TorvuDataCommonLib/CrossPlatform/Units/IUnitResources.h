#pragma once

#include "Units/ZUnitType.h"

#include <QDomDocument>
#include <QString>

// What the unit table needs of the hardware-resource library (the datasheets
// document, localized unit names and per-sensor unit defaults). That library
// lies above this one, so it installs an implementation at start.
class IUnitResources
{
public:
    virtual ~IUnitResources() = default;

    // The datasheets document whose root holds the "Units" element.
    virtual QDomDocument GetDatasheetsDocument() const = 0;
    virtual QString GetLocalizedUnitName(ZData::UnitType::Enum unit) const = 0;
    // True only when both defaults of the sensor measurement were found.
    virtual bool GetUnitFormatTypesFromSensorMeasurement(int sensorId, int measurementId,
                                                         ZData::UnitType::Enum& metric,
                                                         ZData::UnitType::Enum& usCustomary) const = 0;
};

#pragma once

#include "Units/IUnitResources.h"

// Gives the unit table of the data library the catalogue's document (for its
// "Units" section), the localized unit names and the sensor-measurement unit
// defaults. Installed into ZUnitManager when the catalogue is first created.
class DatasheetUnitResources : public IUnitResources
{
public:
    static DatasheetUnitResources* Instance();
    // Makes ZUnitManager read its table through the catalogue.
    static void Install();

    QDomDocument GetDatasheetsDocument() const override;
    QString GetLocalizedUnitName(ZData::UnitType::Enum unit) const override;
    bool GetUnitFormatTypesFromSensorMeasurement(int sensorId, int measurementId, ZData::UnitType::Enum& metric,
                                                 ZData::UnitType::Enum& usCustomary) const override;
};

#pragma once

#include "Units/ZUnitType.h"

#include <QMap>

class IUnitResources;
class QDomDocument;
class QDomElement;

// The table of units: groups of convertible units with scale and offset
// against the group's base unit, and the default unit of each unit system.
class ZUnitManager
{
public:
    struct UnitTableEntry
    {
        ZData::UnitType::Enum id = ZData::UnitType::None;
        double scale = 1.0;
        double offset = 0.0;
    };

    ZUnitManager() = delete;

    // Installs the hardware-resource services (not owned); null removes them.
    static void SetUnitResources(IUnitResources* resources);
    static IUnitResources* GetUnitResources();

    // Builds the tables from the installed resources' datasheets document.
    static void Initialize();
    // Builds the tables from the root's first "Units" child of the document.
    static void Initialize(const QDomDocument& datasheets);
    // Adds the units of a "Units" element; a second call adds and overwrites.
    static void LoadUnitDefinitions(const QDomElement& units);

    static ZData::UnitType::Enum GetUnitGroupBaseUnit(ZData::UnitType::Enum unit);
    static UnitTableEntry GetUnitInfo(ZData::UnitType::Enum unit);
    static void GetUnitInfoListForMeasurement(ZData::UnitType::Enum unit, QList<ZData::UnitInfo>& list);
    static ZData::UnitType::Enum GetDefaultMetricUnit(ZData::UnitType::Enum unit);
    static ZData::UnitType::Enum GetDefaultUSCustomaryUnit(ZData::UnitType::Enum unit);
    static void GetUnitInfoForUnitFormat(ZData::UnitType::Enum unit, ZData::UnitFormat::Enum format,
                                         ZData::UnitInfo& info);
    static ZData::UnitType::Enum GetDefaultMetricSensorMeasurementUnit(int sensorId, int measurementId,
                                                                       ZData::UnitType::Enum unit);
    static ZData::UnitType::Enum GetDefaultUSCustomarySensorMeasurementUnit(int sensorId, int measurementId,
                                                                            ZData::UnitType::Enum unit);
    static void GetSnsorMeasurementUnitInfoForUnitFormat(int sensorId, int measurementId,
                                                         ZData::UnitType::Enum unit,
                                                         ZData::UnitFormat::Enum format, ZData::UnitInfo& info);
    static bool UnitsAreInSameGroup(ZData::UnitType::Enum a, ZData::UnitType::Enum b);
    static bool UnitsAreConvertable(ZData::UnitType::Enum a, ZData::UnitType::Enum b);

    // Localized display name through the installed resources; empty without them.
    static QString GetLocalizedUnitName(ZData::UnitType::Enum unit);

    static QMap<int, UnitTableEntry> mUnitInfoList;
    static QMap<int, int> mUnitMetricMap;
    static QMap<int, int> mUnitUSCustomaryMap;

private:
    static IUnitResources* sResources;
};

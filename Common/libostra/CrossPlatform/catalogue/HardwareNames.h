#pragma once

#include <QString>

#include <string>

namespace Zelka {
class IMeasurement;
class ISensor;
} // namespace Zelka

// The display names of sensors, measurements and units in the user's
// language (UTF-8), a sensor's name with its port or channel, an interface's
// icon for the page, and the maps between the hardware layer's numbering of
// units and sensors (the Meridel numbering) and the application's own (the
// Ostra numbering). Lookups in the string tables, the unit tables and the
// hardware resources, without state and without a lock. The hardware shim
// answers them as its own names.
class HardwareNames
{
public:
    static std::string GetSensorName(int sensorId);
    static std::string GetMeasurementName(int sensorId, int measurementId);
    static std::string GetQualifiedSensorName(Zelka::ISensor* sensor);
    static QString GetQualifiedSensorSuffix(Zelka::ISensor* sensor);
    // nameKey receives the string-table key looked up, unchanged for unit type 11008.
    static std::string GetUnitName(int unitType, int& nameKey);
    static QString GetInterfaceIconStringRelativeToHtmlPath(int interfaceType, int interfaceSubType);
    static int OstraUnitIDFromMeridelUnitID(int unitType);
    static int MeridelUnitIDFromOstraUnitID(int unitId);
    static int OstraSensorIDFromMeridelSensorID(int sensorId, int& timerType);
    // Moves the measurement's current unit into its unit's family.
    static void ValidateDefaultUnit(Zelka::IMeasurement* measurement);

    // The data engine names its sources and units with these names only
    // while the hardware shim is up, and falls back to its own otherwise;
    // the shim puts them in service at its creation and out at its end.
    static bool IsInService();
    static void SetInService(bool inService);
};

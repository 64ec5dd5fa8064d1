/*
 * Forwards name, unit and id lookups to HardwareNames unchanged, so the shim and the code below it
 * get the same answers. It holds no state and checks no arguments, which leaves null sensors and
 * unknown ids to the catalogue.
 */
#include "hardware/TorvuLibShim.h"

#include "catalogue/HardwareNames.h"

// The shim's names come from the catalogue, which code below the shim asks directly.

std::string TorvuLibShim::GetSensorName(int sensorId)
{
    return HardwareNames::GetSensorName(sensorId);
}

std::string TorvuLibShim::GetMeasurementName(int sensorId, int measurementId)
{
    return HardwareNames::GetMeasurementName(sensorId, measurementId);
}

std::string TorvuLibShim::GetQualifiedSensorName(Zelka::ISensor* sensor)
{
    return HardwareNames::GetQualifiedSensorName(sensor);
}

QString TorvuLibShim::GetQualifiedSensorSuffix(Zelka::ISensor* sensor)
{
    return HardwareNames::GetQualifiedSensorSuffix(sensor);
}

// nameKey is an output passed straight through; EnumerateISEMeasurements sets it to 0 before the
// call.
std::string TorvuLibShim::GetUnitName(int unitType, int& nameKey)
{
    return HardwareNames::GetUnitName(unitType, nameKey);
}

QString TorvuLibShim::GetInterfaceIconStringRelativeToHtmlPath(int interfaceType, int interfaceSubType)
{
    return HardwareNames::GetInterfaceIconStringRelativeToHtmlPath(interfaceType, interfaceSubType);
}

int TorvuLibShim::OstraUnitIDFromMeridelUnitID(int unitType)
{
    return HardwareNames::OstraUnitIDFromMeridelUnitID(unitType);
}

int TorvuLibShim::MeridelUnitIDFromOstraUnitID(int unitId)
{
    return HardwareNames::MeridelUnitIDFromOstraUnitID(unitId);
}

// Gives two results, the id and timerType; IsConfigurableTimerSensor uses just the second.
int TorvuLibShim::OstraSensorIDFromMeridelSensorID(int sensorId, int& timerType)
{
    return HardwareNames::OstraSensorIDFromMeridelSensorID(sensorId, timerType);
}

void TorvuLibShim::ValidateDefaultUnit(Zelka::IMeasurement* measurement)
{
    HardwareNames::ValidateDefaultUnit(measurement);
}

// Used by the tests; nothing in the core calls it.
std::string UseMeridelName(QString const& name)
{
    // Converts to UTF-8, so the length counts bytes, not characters: "°C" becomes three bytes.
    return name.toUtf8().toStdString();
}

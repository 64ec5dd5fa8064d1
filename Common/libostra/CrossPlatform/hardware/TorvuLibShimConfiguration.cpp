/*
 * Changes gain, timer constants and timing modes on sensors, and answers whether a sensor of a
 * given kind is present. The setters check their input first and return false without touching the
 * sensor when it is refused. The ownership queries walk mSensors and stop at the first match; they
 * tolerate records whose sensor is null and sensors without an interface.
 */
#include "hardware/TorvuLibShim.h"

#include "Enumerations/ZSensorID.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"

namespace {

// Wildcard that only OwnsEnabledSensorWithDeviceID honours; the other queries compare it like an
// ordinary interface type.
const int kAnyInterfaceType = -1701;

const int kUKTiming[3][5] = {{0, 1, 2, 3, 0}, {8, 9, 10, 11, 8}, {16, 17, 18, 19, 20}};

} // namespace

// Turns a gain factor into the index the sensor expects: 10 gives 1, 100 gives 2 and 1000 gives 3.
// Other non-negative factors, such as 1 or 50, select index 0 and still return true.
bool TorvuLibShim::SetAnalogSensorGain(Zelka::ISensor* sensor, int gainValue)
{
    if (!sensor || gainValue < 0 || !sensor->HasGainSettings())
        return false;
    int index = 0;
    if (gainValue == 1000)
        index = 3;
    else if (gainValue == 100)
        index = 2;
    else if (gainValue == 10)
        index = 1;
    sensor->SetGainIndex(index);
    return true;
}

// Appends to values without clearing it, in the order of the sensor's constants. Null constants
// are skipped and leave no gap, so a position in the list is not tied to a constant's ID.
bool TorvuLibShim::GetTimerConstants(ExperimentUID const& sensorEUID, QVector<double>& values)
{
    VLSSensor* record = GetSensorFromSensorEUID(sensorEUID);
    Zelka::ISensor* sensor = record ? record->mSensor : nullptr;
    if (!sensor)
        return false;
    for (Zelka::IMeasurement* constant : sensor->GetConstants()) {
        if (constant)
            values.append(constant->GetConstantValue());
    }
    return true;
}

bool TorvuLibShim::SetTimerConstants(int sensorId, ExperimentUID const& sensorEUID, QVector<double> values)
{
    VLSSensor* record = GetSensorFromSensorEUID(sensorEUID);
    Zelka::ISensor* sensor = record ? record->mSensor : nullptr;
    if (!sensor || sensor->GetSensorID() != sensorId)
        return false;
    for (Zelka::IMeasurement* constant : sensor->GetConstants()) {
        if (!constant)
            continue;
        // Values are assigned by constant ID, counted from 100: the constant with ID 102 takes
        // values[2]. Constants outside the list keep their value, so a short list updates only
        // some of them and the call still succeeds.
        const int position = constant->GetID() - 100;
        if (position >= 0 && position < values.size())
            constant->SetConstantValue(values.at(position));
    }
    return true;
}

bool TorvuLibShim::SetUKTimingConfiguration(ExperimentUID const& sensorEUID, int row, int column, int mask)
{
    VLSSensor* record = GetSensorFromSensorEUID(sensorEUID);
    Zelka::ISensor* sensor = record ? record->mSensor : nullptr;
    if (!sensor || !ZData::SensorID::IsUKTimer(sensor->GetSensorID()))
        return false;
    // These limits match the three rows and five columns of kUKTiming and keep the lookup inside
    // the table. Row 1 with column 2 selects 10, for example. The mask is passed on unchecked.
    if (row < 0 || row > 2 || column < 0 || column > 4)
        return false;
    sensor->SetUKTimingConfiguration(ZData::UKTimingConfigurationType::Enum(kUKTiming[row][column]),
                                     ZData::UKTimingConfigurationEnableMeasurementMask::Enum(mask));
    return true;
}

bool TorvuLibShim::OwnsSensorWithDeviceID(int interfaceType)
{
    for (VLSSensor* record : qAsConst(mSensors)) {
        Zelka::IInterface* interface = record->mSensor ? record->mSensor->GetInterface() : nullptr;
        if (interface && int(interface->GetInterfaceType()) == interfaceType)
            return true;
    }
    return false;
}

// The sensor must be turned on as well as present, and it must have an interface even when the
// wildcard is given.
bool TorvuLibShim::OwnsEnabledSensorWithDeviceID(int sensorId, int interfaceType)
{
    for (VLSSensor* record : qAsConst(mSensors)) {
        Zelka::ISensor* sensor = record->mSensor;
        if (!sensor || sensor->GetSensorID() != sensorId || !sensor->IsSensorTurnedOn())
            continue;
        Zelka::IInterface* interface = sensor->GetInterface();
        if (interface && (interfaceType == kAnyInterfaceType || int(interface->GetInterfaceType()) == interfaceType))
            return true;
    }
    return false;
}

bool TorvuLibShim::OwnsSensorWithMeasurementID(int interfaceType, int measurementId)
{
    for (VLSSensor* record : qAsConst(mSensors)) {
        Zelka::ISensor* sensor = record->mSensor;
        Zelka::IInterface* interface = sensor ? sensor->GetInterface() : nullptr;
        if (!interface || int(interface->GetInterfaceType()) != interfaceType)
            continue;
        for (Zelka::IMeasurement* measurement : sensor->Measurements(false)) {
            if (measurement && measurement->GetID() == measurementId)
                return true;
        }
    }
    return false;
}

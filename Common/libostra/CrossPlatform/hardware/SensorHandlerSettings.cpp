/*
 * Applies configuration changes to one sensor and tells listeners about them. The two setters
 * write to the hardware object behind a VLSSensor and then raise an event through
 * RaiseSensorEvent, while a list of properties is handed entry by entry to SensorProperties. Each
 * of them returns false, without touching any hardware, when the sensor or its hardware object is
 * null.
 */
#include "hardware/SensorHandler.h"

#include "hardware/SensorProperties.h"
#include "hardware/TorvuLibShim.h"
#include "request/EventManager.h"
#include "request/ParamReader.h"

#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"

#include <cmath>
#include <limits>

QString SensorHandler::QuotedEUIDString(const ExperimentUID& id)
{
    return QLatin1Char('\'') + id.toString() + QLatin1Char('\'');
}

// Builds text such as SensorEUID: 'id', changeSign: 1, with true sent as 1 and false as 0. The
// three values go into one arg call, so a percent sign inside one cannot be taken for a later
// placeholder.
void SensorHandler::RaiseSensorEvent(const char* event, const char* member, const ExperimentUID& sensorId, bool value)
{
    // Raised also without the registry, under the null id then.
    EventManager::Raise(EventManager::CoreSourceId(), QString::fromLatin1(event),
                        QStringLiteral("SensorEUID: %1, %2: %3")
                            .arg(QuotedEUIDString(sensorId), QString::fromLatin1(member),
                                 QString::number(value ? 1 : 0)));
}

bool SensorHandler::SetChangeSign(VLSSensor* sensor, bool changeSign)
{
    Zelka::ISensor* hardware = sensor ? sensor->mSensor : nullptr;
    if (!hardware)
        return false;
    hardware->SetChangeSign(changeSign);
    // The event carries the value read back from the hardware, not the argument.
    RaiseSensorEvent("ChangeSignChanged", "changeSign", hardware->GetUniqueID(), hardware->GetChangeSign());
    return true;
}

bool SensorHandler::SetChangeSign(ExperimentUID sensorId, bool changeSign)
{
    return SetChangeSign(FindSensor(sensorId), changeSign);
}

bool SensorHandler::SetZeroOnStartStatus(VLSSensor* sensor, bool zeroOnStart)
{
    Zelka::ISensor* hardware = sensor ? sensor->mSensor : nullptr;
    if (!hardware)
        return false;
    hardware->SetZeroOnStart(zeroOnStart);
    RaiseSensorEvent("ZeroOnStartChanged", "ZeroOnStart", hardware->GetUniqueID(), hardware->GetZeroOnStart());
    return true;
}

bool SensorHandler::ProcessSensorPropertyInfoList(VLSSensor* sensor, const ParamReader& params,
                                                  const rapidjson::Value& list)
{
    if (!sensor || !sensor->mSensor || !list.IsArray() || list.Empty())
        return false;
    // Fetched once, so all entries of the list work on the same collection.
    Zelka::MeasurementInfoCollection constants = sensor->mSensor->GetConstants();
    bool result = false;
    for (const rapidjson::Value& property : list.GetArray()) {
        const rapidjson::Value* measId = params.Optional(property, "measID", ParamType::Int);
        // An entry without an integer measID or a numeric value is skipped, and the rest still
        // run.
        const rapidjson::Value* value = params.Optional(property, "value", ParamType::Number);
        if (!measId || !value)
            continue;
        const rapidjson::Value* custom = params.Optional(property, "customValue", ParamType::Number);
        const bool hasCustom = custom != nullptr;
        result = SensorProperties::ProcessSensorPropertyValue(sensor, constants, measId->GetInt(), value->GetDouble(), hasCustom,
                                            hasCustom ? custom->GetDouble() : 0.0);
    }
    return result;
}


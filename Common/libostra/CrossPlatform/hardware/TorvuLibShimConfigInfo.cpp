/*
 * Builds the JSON description of one sensor's settings for a configuration view and writes back a
 * single distance constant. GetSensorConfigurationInfo looks the sensor up by its EUID, adds its
 * general settings to a result object, then passes the sensor's constants one at a time to
 * AddConstantProperty, which appends an entry to the properties array. All JSON values are built
 * with the reply's own allocator, because rapidjson moves them into the reply instead of copying
 * them. SetSensorDistanceRatio works apart from this and changes the sensor directly.
 */
#include "hardware/TorvuLibShim.h"
#include "Enumerations/ZSensorID.h"
#include "request/JSONText.h"

#include "request/JSONDocument.h"

#include "Resources/ZHWResourceInfo.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"

#include <QStringList>

using JSONText::Text;

namespace {

using Allocator = rapidjson::Document::AllocatorType;

const int kSpeedOfSound = 1;

// Appends one entry to properties, in one of three shapes: a bare speed-of-sound marker, a
// constant with a list of options, or a constant edited as free text. The constant must not be
// null; the caller filters nulls out. PushBack moves the entry, so property is empty afterwards
// and must not be used again.
void AddConstantProperty(Zelka::IMeasurement* constant, int sensorId, rapidjson::Value& properties,
                         Allocator& allocator)
{
    rapidjson::Value property(rapidjson::kObjectType);
    // This kind of constant carries only the marker, with no ID, value or unit, so a reader of the
    // reply has to test for isSpeedOfSound before it looks for the other fields.
    if (constant->GetConstantType() == kSpeedOfSound) {
        property.AddMember("isSpeedOfSound", true, allocator);
        properties.PushBack(property, allocator);
        return;
    }
    const QString name = constant->GetName();
    const double current = constant->GetConstantValue();
    property.AddMember("measID", constant->GetID(), allocator);
    property.AddMember("propertyValue", current, allocator);
    property.AddMember("propertyName", Text(name, allocator), allocator);
    ZHWResourceInfo* strings = ZHWResourceInfo::Instance();
    // The resource object may be absent, and the unit is then sent as an empty text so that the
    // field is still present.
    property.AddMember("propertyUnit",
                       Text(strings ? strings->GetLocalizedUnitName(constant->GetUnitType()) : QString(), allocator),
                       allocator);
    if (sensorId == ZData::SensorID::TDSSensor)
        property.AddMember("restoreConstantValue", constant->GetDefaultConstantValue(), allocator);
    const QString description = constant->GetDescription();
    if (!description.isEmpty())
        property.AddMember("propertyDescription", Text(description, allocator), allocator);

    QStringList names;
    QVector<double> values;
    bool hasCustom = false;
    // Names and values are paired by index below, so lists of unequal length are refused as a
    // whole and the constant falls back to text editing. The test for an empty list also makes the
    // later call to last() valid.
    if (constant->GetConstantValues(names, values, hasCustom) && !names.isEmpty() && names.size() == values.size()) {
        if (hasCustom) {
            const QString customName = constant->GetCustomName();
            if (!customName.isEmpty() && customName != name)
                property.AddMember("customName", Text(customName, allocator), allocator);
            property.AddMember("hasCustomValue", true, allocator);
            // The custom choice shows the value the user entered.
            bool isChoice = false;
            // The last entry is the custom slot and is left out of the search. With values 1, 2, 0
            // and a current value of 5, no preset matches and the slot becomes 5; with a current
            // value of 2 the second preset matches and the slot stays 0. The comparison is exact,
            // so a value that differs only by rounding counts as custom.
            for (int i = 0; i + 1 < values.size(); ++i)
                isChoice = isChoice || values.at(i) == current;
            if (!isChoice)
                values.last() = current;
        }
        rapidjson::Value options(rapidjson::kArrayType);
        for (int i = 0; i < names.size(); ++i) {
            rapidjson::Value option(rapidjson::kObjectType);
            option.AddMember("name", Text(names.at(i), allocator), allocator);
            option.AddMember("value", values.at(i), allocator);
            options.PushBack(option, allocator);
        }
        property.AddMember("options", options, allocator);
        property.AddMember("useTextEdit", false, allocator);
        if (constant->IsRange() && sensorId != ZData::SensorID::NoRangeConstantSensor)
            property.AddMember("isRange", true, allocator);
    } else {
        property.AddMember("useTextEdit", true, allocator);
    }
    properties.PushBack(property, allocator);
}

} // namespace

// Adds a result member to the reply in every case; for an unknown EUID, or a record without a
// sensor, it is an empty object. Gain, resolution, sign and linear scale fields appear only when
// the sensor reports that it has them, so a missing field means the setting does not apply.
void TorvuLibShim::GetSensorConfigurationInfo(ExperimentUID const& sensorEUID, JSONDocument& reply) const
{
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    VLSSensor* record = GetSensorFromSensorEUID(sensorEUID);
    Zelka::ISensor* sensor = record ? record->mSensor : nullptr;
    if (sensor) {
        const int id = sensor->GetSensorID();
        result.AddMember("sensorEUID", Text(sensorEUID.toString(), allocator), allocator);
        result.AddMember("sensorID", id, allocator);
        result.AddMember("shouldZeroOnStart", sensor->GetZeroOnStart(), allocator);
        result.AddMember("supportsZeroing", sensor->SupportsZeroOnStart(), allocator);
        if (sensor->HasChangeSign())
            result.AddMember("changeSign", sensor->GetChangeSign() ? 1 : 0, allocator);
        if (sensor->HasGainSettings())
            result.AddMember("gainIndex", sensor->GetGainIndex(), allocator);
        if (ZData::SensorID::IsBlockOxygenProbe(id) || id == ZData::SensorID::TextOxygenProbe)
            result.AddMember("supportsCapCoefficient", true, allocator);
        if (sensor->HasResolutionSettings()) {
            result.AddMember("resolution", sensor->GetResolution(), allocator);
            ZHWResourceInfo* strings = ZHWResourceInfo::Instance();
            const QString label =
                strings ? strings->GetLocalizedSensorMeasurementName(QStringLiteral("Resolution")) : QString();
            result.AddMember("resolutionLabel", Text(label, allocator), allocator);
        }
        if (sensor->HasLinearScaleSettings()) {
            result.AddMember("rtnLinScale", sensor->GetCurrentLinearScaleType(), allocator);
            result.AddMember("rtnDistance", sensor->GetRotationDistance(), allocator);
        }
        rapidjson::Value properties(rapidjson::kArrayType);
        for (Zelka::IMeasurement* constant : sensor->GetConstants()) {
            // The TDS sensor shows only its constant 102.
            if (!constant || (id == ZData::SensorID::TDSSensor && constant->GetID() != 102))
                continue;
            AddConstantProperty(constant, id, properties, allocator);
        }
        result.AddMember("properties", properties, allocator);
    }
    reply.AddMember("result", result, allocator);
}

// Stores the ratio in the first constant of the speed-of-sound type and stops there. Returns
// false, with nothing changed, for a null sensor or one without such a constant.
bool TorvuLibShim::SetSensorDistanceRatio(Zelka::ISensor* sensor, double ratio)
{
    if (!sensor)
        return false;
    for (Zelka::IMeasurement* constant : sensor->GetConstants()) {
        if (constant && constant->GetConstantType() == kSpeedOfSound) {
            constant->SetConstantValue(ratio);
            return true;
        }
    }
    return false;
}

/*
 * Checks the kind of a request's members and writes traces to the debug log. The kind constants
 * are plain ints holding RapidJSON's type values, so a check compares them directly with what a
 * member reports. A failed check and a parameter dump print the value through the same indenting
 * helper. The sensor trace stands apart: it asks the hardware manager for its sensors and reads
 * their state, without touching any JSON.
 */
#include "request/JSONHasMember.h"

#include "JSON/JSONHelper.h"
#include "Quantities/SamplingRate.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QtDebug>

int JSONType::Number = rapidjson::kNumberType;
int JSONType::Int = rapidjson::kNumberType;
int JSONType::Uint = rapidjson::kNumberType;
int JSONType::Int64 = rapidjson::kNumberType;
int JSONType::Uint64 = rapidjson::kNumberType;
int JSONType::Double = rapidjson::kNumberType;
int JSONType::Bool = rapidjson::kFalseType;
int JSONType::BoolTrue = rapidjson::kTrueType;
int JSONType::String = rapidjson::kStringType;
int JSONType::Object = rapidjson::kObjectType;
int JSONType::Array = rapidjson::kArrayType;

JSONType::JSONType()
{
    // Stores the values the statics already start with, so the constants are usable without any
    // instance, and making one only sets them back.
    Number = Int = Uint = Int64 = Uint64 = Double = rapidjson::kNumberType;
    Bool = rapidjson::kFalseType;
    BoolTrue = rapidjson::kTrueType;
    String = rapidjson::kStringType;
    Object = rapidjson::kObjectType;
    Array = rapidjson::kArrayType;
}

namespace {

// The value as the replies write it: indented by four blanks.
QString Indented(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 4);
    value.Accept(writer);
    return QString::fromUtf8(buffer.GetString(), int(buffer.GetSize()));
}

} // namespace

// Used by the tests; nothing in the core calls it.
bool JSONHasMember(const rapidjson::Value& value, const char* name, rapidjson::Type type)
{
    if (const rapidjson::Value* member = JSONHelper::FindMember(value, name)) {
        const int kind = member->GetType();
        // RapidJSON has no single boolean kind: false and true are separate types. A check for
        // Bool therefore also takes a member holding true, while a check for BoolTrue takes true
        // alone.
        if (kind == int(type) || (int(type) == JSONType::Bool && kind == JSONType::BoolTrue))
            return true;
    }
    qDebug() << "\"" << name << "\" is missing or has a wrong type:" << name << "\n" << Indented(value);
    return false;
}

void DumpParams(const rapidjson::Value& value)
{
    qDebug() << "JSON Value: " << Indented(value);
}

void TraceSensorsMeasurementsState(const QString& label)
{
    qDebug() << label + QStringLiteral(" - Sensors:");
    // Without a hardware manager just the label and the closing line are logged.
    if (Zelka::IZelka* hardware = Zelka::Hardware()) {
        for (Zelka::ISensor* sensor : hardware->GetSensors()) {
            if (!sensor)
                continue;
            const bool enabled = sensor->IsSensorEnabled();
            QString line = sensor->GetName() + QStringLiteral(": ")
                           + (enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"));
            if (enabled) {
                SamplingRate period(sensor->GetSamplePeriod(false), ZData::UnitType::Seconds);
                // A copy is converted, so period stays in seconds and the line shows both forms.
                SamplingRate rate(period);
                rate.ConvertTo(ZData::UnitType::Hertz);
                line += QStringLiteral(", Period = ") + period.ToString() + QStringLiteral(", Rate = ")
                        + rate.ToString();
            }
            qDebug() << line;
            // A disabled sensor gets its one line; its period and measurements are not asked for.
            if (!enabled)
                continue;
            for (Zelka::IMeasurement* measurement : sensor->Measurements(false)) {
                if (measurement)
                    qDebug() << QStringLiteral("\t") + measurement->GetName() + QStringLiteral(": ")
                                        + (measurement->IsEnabled() ? QStringLiteral("enabled")
                                                                    : QStringLiteral("disabled"));
            }
        }
    }
    qDebug() << "------------";
}

/*
 * Answers questions about units, names and typical ranges of data sources, and can switch default
 * units to another format. Where a measurement is bound to a sensor, unit choices go through
 * lookups in ZUnitManager that take the sensor and measurement numbers; otherwise the general
 * lookup by unit type is used. The single and list forms share helpers, and the list forms pair
 * identifiers and unit types by position. A source that cannot be found gives an empty or blank
 * result, not an error.
 */
#include "engine/DataEngineHandler.h"
#include "engine/DataEngineSummaries.h"

#include "Adapters/ZUnitConverter.h"
#include "Repository/IRepository.h"
#include "Resources/ZHWResourceInfo.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ISensorMeasurement.h"
#include "Sources/ZDataSummary.h"
#include "Units/ZUnitManager.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "engine/DataEngineHelper.h"
#include "request/JSONText.h"

#include <limits>

namespace {

using Allocator = rapidjson::Document::AllocatorType;

using JSONText::Text;

// Uses the stored length, so a zero byte inside the text does not cut it short. The value must be
// a string.
QString Utf8(const rapidjson::Value& value)
{
    return QString::fromUtf8(value.GetString(), static_cast<int>(value.GetStringLength()));
}

// The hardware measurement a sensor measurement is bound to, when it belongs to a sensor.
Zelka::IMeasurement* SensorBoundMeasurement(ZData::IDataSource* source)
{
    // A null source is allowed, since dynamic_cast passes null through. A result that is not null
    // has a sensor, so callers use GetSensor() without another test.
    auto* sensorMeasurement = dynamic_cast<ZData::ISensorMeasurement*>(source);
    Zelka::IMeasurement* measurement = sensorMeasurement ? sensorMeasurement->GetMeasurement() : nullptr;
    return measurement && measurement->GetSensor() ? measurement : nullptr;
}

// Null stands for a missing repository as well as an unknown source.
ZData::IDataSource* FindSource(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    return repository ? repository->GetDataSource(id) : nullptr;
}

// The source must not be null: the custom branch below reads its unit text directly.
void AddMeasurementAndUnitName(rapidjson::Value& object, ZData::IDataSource* source, ZData::UnitType::Enum unitType,
                               Allocator& allocator)
{
    object.AddMember(rapidjson::StringRef(DataEngineHelper::JSONKey_MeasurementName),
                     Text(DataEngineHelper::GetDataSourceName(source), allocator), allocator);
    object.AddMember(rapidjson::StringRef(DataEngineHelper::JSONKey_ShortMeasName),
                     Text(DataEngineHelper::GetDataSourceShortName(source), allocator), allocator);
    QString unitName;
    // A custom unit's text belongs to the source, so it is taken from there. Other types start
    // from the localized name, or an empty text when there are no resources, and
    // GetOldOstranaUnitName decides the final one.
    if (unitType == ZData::UnitType::Custom) {
        unitName = source->GetDefaultUnitString();
    } else {
        ZHWResourceInfo* resources = ZHWResourceInfo::Instance();
        unitName = DataEngineHelper::GetOldOstranaUnitName(
                unitType, resources ? resources->GetLocalizedUnitName(unitType) : QString());
    }
    object.AddMember(rapidjson::StringRef(DataEngineHelper::JSONKey_MeasurementUnitName), Text(unitName, allocator),
                     allocator);
    object.AddMember(rapidjson::StringRef(DataEngineHelper::JSONKey_MeasurementUnitType), static_cast<int>(unitType),
                     allocator);
}

} // namespace

// Finds the unit that corresponds to unitType in the given format. The other overload and the list
// form both rely on it, so a change here reaches all three.
ZData::UnitInfo DataEngineHandler::GetUnitFormatInfo(ExperimentUID id, ZData::UnitType::Enum unitType,
                                                     ZData::UnitFormat::Enum format)
{
    // The starting value, no unit and no name, is what callers get if the lookup leaves it alone.
    ZData::UnitInfo info(ZData::UnitType::None, QString());
    ZData::IRepository* repository = ZData::Repository();
    ZData::ISensorMeasurement* sensorMeasurement = repository ? repository->GetSensorMeasurement(id) : nullptr;
    // An unknown identifier gives a null pointer here and so takes the general lookup, which needs
    // nothing but the unit type.
    if (Zelka::IMeasurement* measurement = SensorBoundMeasurement(sensorMeasurement))
        ZUnitManager::GetSnsorMeasurementUnitInfoForUnitFormat(measurement->GetSensor()->GetSensorID(),
                                                               measurement->GetID(), unitType, format, info);
    else
        ZUnitManager::GetUnitInfoForUnitFormat(unitType, format, info);
    return info;
}

// Wraps the result of the three-argument overload as a unit profile.
void DataEngineHandler::GetUnitFormatInfo(ExperimentUID id, ZData::UnitType::Enum unitType,
                                          ZData::UnitFormat::Enum format, JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    const ZData::UnitInfo info = GetUnitFormatInfo(id, unitType, format);
    rapidjson::Value profile(rapidjson::kObjectType);
    DataEngineHelper::ConstructUnitProfile(profile, info.id, info.name, allocator);
    reply.AddMember("result", profile, allocator);
}

// Entry i of the reply belongs to ids[i] and unitTypes[i]. If either value is not an array or the
// sizes differ, such as two identifiers with one type, the reply is an empty list.
void DataEngineHandler::GetUnitFormatInfoList(const rapidjson::Value& ids, const rapidjson::Value& unitTypes,
                                              ZData::UnitFormat::Enum format, JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value list(rapidjson::kArrayType);
    if (ids.IsArray() && unitTypes.IsArray() && ids.Size() == unitTypes.Size()) {
        for (rapidjson::SizeType i = 0; i < ids.Size(); ++i) {
            // Elements must be strings in ids and ints in unitTypes; the test above covers only
            // the arrays and their sizes.
            const ZData::UnitInfo info =
                    GetUnitFormatInfo(ExperimentUID(Utf8(ids[i])),
                                      static_cast<ZData::UnitType::Enum>(unitTypes[i].GetInt()), format);
            rapidjson::Value profile(rapidjson::kObjectType);
            DataEngineHelper::ConstructUnitProfile(profile, info.id, info.name, allocator);
            list.PushBack(profile, allocator);
        }
    }
    reply.AddMember("result", list, allocator);
}

// Keeps the order in which ZUnitManager lists the units; if it lists none, the reply is an empty
// array.
void DataEngineHandler::GetUnitFamilyInfo(ZData::UnitType::Enum unitType, JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    QList<ZData::UnitInfo> units;
    ZUnitManager::GetUnitInfoListForMeasurement(unitType, units);
    rapidjson::Value list(rapidjson::kArrayType);
    for (const ZData::UnitInfo& unit : units) {
        rapidjson::Value profile(rapidjson::kObjectType);
        DataEngineHelper::ConstructUnitProfile(profile, unit.id, unit.name, allocator);
        list.PushBack(profile, allocator);
    }
    reply.AddMember("result", list, allocator);
}

// Sets a new default unit on each sensor-bound source and then records the format in the
// repository. The reply is true even when there is no repository and nothing was changed.
void DataEngineHandler::SetDefaultUnitsByUnitFormat(ZData::UnitFormat::Enum format, JSONDocument& reply)
{
    if (ZData::IRepository* repository = ZData::Repository()) {
        ZDataSummaryDefinition definition;
        // Grouping by sensor gives a tree of two levels: the outer loop walks the groups, the
        // inner one the sources within each. The definition has to be complete before Summarize
        // uses it.
        DataEngineSummaries::DefineGroups(definition, {ZDataSummaryType::Sensor});
        ZDataSummary summary;
        DataEngineSummaries::Summarize(summary, definition);
        for (int i = 0; i < summary.GetChildCount(); ++i) {
            ZDataSummary* sensorNode = summary.GetChildAtIndex(i);
            // The node is tested in the loop condition, so a null group is skipped without being
            // read.
            for (int j = 0; sensorNode && j < sensorNode->GetChildCount(); ++j) {
                ZDataSummary* child = sensorNode->GetChildAtIndex(j);
                ZData::IDataSource* source = child ? child->GetDataSource() : nullptr;
                // Sources without a sensor keep their default unit. Passing this test also proves
                // that source is not null, which the calls below depend on.
                Zelka::IMeasurement* measurement = SensorBoundMeasurement(source);
                if (!measurement)
                    continue;
                const int sensorId = measurement->GetSensor()->GetSensorID();
                // The base unit, not the present default, is the starting point, so repeated
                // switches do not build on each other. For a format that is neither US customary
                // nor metric it becomes the default unchanged.
                ZData::UnitType::Enum unit = source->GetBaseUnit();
                if (format == ZData::UnitFormat::USCustomary)
                    unit = ZUnitManager::GetDefaultUSCustomarySensorMeasurementUnit(sensorId, measurement->GetID(),
                                                                                    unit);
                else if (format == ZData::UnitFormat::Metric)
                    unit = ZUnitManager::GetDefaultMetricSensorMeasurementUnit(sensorId, measurement->GetID(), unit);
                source->SetDefaultUnit(unit);
            }
        }
        // Recorded last, after the individual sources have their units.
        repository->SetUnitFormatForDefaultUnits(format);
    }
    reply.AddMember("result", true, reply.GetAllocator());
}

// Gives the source's typical minimum and maximum, in unitType where a conversion is possible. An
// unknown source leaves the result object empty, without the two range members.
void DataEngineHandler::GetMeasurementDisplayRange(ExperimentUID id, ZData::UnitType::Enum unitType,
                                                   JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    if (ZData::IDataSource* source = FindSource(id)) {
        double minimum = source->GetMinimumTypicalValue();
        double maximum = source->GetMaximumTypicalValue();
        const ZData::UnitType::Enum base = source->GetBaseUnit();
        // Conversion needs two different units of the same group, neither of them custom. In other
        // cases the bounds stay in the base unit.
        if (unitType != base && !ZData::UnitType::IsCustomUnitType(unitType) && !ZData::UnitType::IsCustomUnitType(base)
            && ZUnitManager::UnitsAreInSameGroup(base, unitType)) {
            ZUnitConverter converter;
            converter.SetInUnit(base);
            converter.SetOutUnit(unitType);
            // Comes after both units are set, as the parameters depend on the pair.
            converter.SetupConversionParameters();
            // Going through pointers changes both locals in place: from Celsius to Fahrenheit, 0
            // and 100 become 32 and 212. A bound whose converted value is imaginary becomes NaN.
            for (double* bound : {&minimum, &maximum}) {
                ZDataValue value(*bound);
                converter.ConvertDataValueOut(value);
                *bound = value.IsImaginary() ? std::numeric_limits<double>::quiet_NaN() : value.GetValue();
            }
        }
        result.AddMember("displayRangeMin", minimum, allocator);
        result.AddMember("displayRangeMax", maximum, allocator);
    }
    reply.AddMember("result", result, allocator);
}

// An unknown source gives an empty object here, while the list form fills in blank members.
void DataEngineHandler::GetMeasurementAndUnitName(ExperimentUID id, ZData::UnitType::Enum unitType,
                                                  JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    if (ZData::IDataSource* source = FindSource(id))
        AddMeasurementAndUnitName(result, source, unitType, allocator);
    reply.AddMember("result", result, allocator);
}

// Adds one item per identifier, found or not, so the reply can be matched to the request by
// position. Arrays of unequal size give an empty list.
void DataEngineHandler::GetMeasurementAndUnitNameList(const rapidjson::Value& ids, const rapidjson::Value& unitTypes,
                                                      JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value list(rapidjson::kArrayType);
    if (ids.IsArray() && unitTypes.IsArray() && ids.Size() == unitTypes.Size()) {
        for (rapidjson::SizeType i = 0; i < ids.Size(); ++i) {
            rapidjson::Value item(rapidjson::kObjectType);
            const auto unitType = static_cast<ZData::UnitType::Enum>(unitTypes[i].GetInt());
            if (ZData::IDataSource* source = FindSource(ExperimentUID(Utf8(ids[i])))) {
                AddMeasurementAndUnitName(item, source, unitType, allocator);
            } else {
                // The blank item has no short name member, and its unit type is 0 whatever type
                // was asked for.
                item.AddMember(rapidjson::StringRef(DataEngineHelper::JSONKey_MeasurementName), "", allocator);
                item.AddMember(rapidjson::StringRef(DataEngineHelper::JSONKey_MeasurementUnitName), "", allocator);
                item.AddMember(rapidjson::StringRef(DataEngineHelper::JSONKey_MeasurementUnitType), 0, allocator);
            }
            list.PushBack(item, allocator);
        }
    }
    reply.AddMember("result", list, allocator);
}

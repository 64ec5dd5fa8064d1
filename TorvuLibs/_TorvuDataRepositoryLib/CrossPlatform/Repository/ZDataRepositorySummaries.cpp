#include "Repository/ZDataRepository.h"

#include "Sources/ISensorMeasurement.h"
#include "Sources/ZDataMeasurement.h"
#include "Sources/ZDataSummary.h"
#include "Units/ZUnitManager.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QDebug>

namespace {

using Filter = DataSummaryFilter;
using Generic = ZData::GenericMeasurementType::Enum;

constexpr auto kAnyGeneric = Generic(-1);
constexpr auto kAnyUnit = ZData::UnitType::Enum(-1);
constexpr auto kCustomUnit = ZData::UnitType::Enum(0x8000);

// Sensors that the summaries never list.
bool IsUnlistedSensor(int sensorID)
{
    return sensorID == 221 || sensorID == 1129 || sensorID == 266 || sensorID == 2055;
}

bool PassesVisibility(const ZDataSource* source, Filter::Enum filter)
{
    if (filter == Filter::VisibleOnly)
        return source->IsVisible();
    if (filter == Filter::HiddenOnly)
        return !source->IsVisible();
    return true;
}

Zelka::ISensor* SensorOf(ZDataSource* source)
{
    if (!ZData::DataSourceType::IsSensorMeasurement(source->GetDataSourceType()))
        return nullptr;
    auto* measurement = dynamic_cast<ZData::ISensorMeasurement*>(source->GetDataSourceInterface());
    return measurement ? measurement->GetSensor() : nullptr;
}

} // namespace

void ZDataRepository::GetDataSummaryList(ZDataSummary& result, const ZDataSummaryDefinition& request,
                                         DataSummaryFilter::Enum filter, ZData::DataSetFilter::Enum setFilter,
                                         ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                         const QList<ZData::GenericMeasurementType::Enum>& excluded)
{
    result.Clear();
    ConstructDataSummaryGroup(result, request, filter, setFilter, type, unit, excluded);
}

void ZDataRepository::ConstructDataSummaryGroup(ZDataSummary& node, const ZDataSummaryDefinition& request,
                                                DataSummaryFilter::Enum filter, ZData::DataSetFilter::Enum setFilter,
                                                ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                                const QList<ZData::GenericMeasurementType::Enum>& excluded)
{
    if (request.mType == ZDataSummaryType::Invalid || request.GetChildCount() == 0)
        return;
    // The common checks of a listed source.
    auto passes = [&](ZDataSource* source) {
        return PassesVisibility(source, filter) && (!source->IsInternal() || filter >= Filter::IncludeInternal)
            && !source->IsDeleted() && SourceMatchesGenericMeasurementTypeAndUnitFamily(&node, source, type, unit)
            && !excluded.contains(Generic(source->GetGenericMeasurementType()));
    };
    for (int c = 0; c < request.GetChildCount(); ++c) {
        const ZDataSummaryDefinition* child = request.GetChildAtIndex(c);
        switch (child->mType) {
        case ZDataSummaryType::Sensor: {
            const Zelka::IZelka* hardware = Zelka::Hardware();
            if (!hardware)
                break;
            for (Zelka::ISensor* sensor : hardware->GetSensors()) {
                if (!sensor || IsUnlistedSensor(sensor->GetSensorID()))
                    continue;
                if (!(sensor->IsSensorEnabledAndOn() || SensorHasMeasurementWithDataSets(sensor))
                    || !SensorHasMeasurementWithGenericTypeAndUnitFamily(sensor, type, unit))
                    continue;
                ZDataSummary* sensorNode = node.AddChildGroup(ZDataSummaryType::Sensor);
                sensorNode->mPayload = sensor;
                ConstructDataSummaryGroup(*sensorNode, *child, filter, setFilter, type, unit, excluded);
            }
            break;
        }
        case ZDataSummaryType::DataSource: {
            const Zelka::ISensor* sensor = node.GetSensor();
            if (node.mType != ZDataSummaryType::Root && !sensor) {
                qDebug().noquote() << QStringLiteral(
                                          "ZDataRepository::ConstructDataSummaryGroup: Unexpected data summary type "
                                          "%1 in data summary")
                                          .arg(node.mType);
                break;
            }
            for (int i = 0; i < mDataSources.size(); ++i) {
                ZDataSource* source = mDataSources.at(i);
                if (sensor && SensorOf(source) != sensor)
                    continue;
                if (!passes(source))
                    continue;
                ZDataSummary* sourceNode = node.AddChildGroup(ZDataSummaryType::DataSource);
                sourceNode->mPayload = source->GetDataSourceInterface();
                ConstructDataSummaryGroup(*sourceNode, *child, filter, setFilter, type, unit, excluded);
            }
            break;
        }
        default:
            // The other kinds of node are listed by the builders of the whole summary.
            break;
        }
    }
}

bool ZDataRepository::SourceMatchesGenericMeasurementTypeAndUnitFamily(const ZDataSummary* node,
                                                                       const ZDataSource* source,
                                                                       ZData::GenericMeasurementType::Enum type,
                                                                       ZData::UnitType::Enum unit) const
{
    if (type == kAnyGeneric)
        return true;
    if (!source || Generic(source->GetGenericMeasurementType()) != type)
        return false;
    if (unit == kAnyUnit || ZUnitManager::UnitsAreInSameGroup(unit, source->GetBaseUnit()))
        return true;
    return type == Generic(0) && unit == kCustomUnit && source->GetBaseUnit() == kCustomUnit && node
        && source->GetDefaultUnitString() == node->mText;
}

bool ZDataRepository::SensorHasMeasurementWithGenericTypeAndUnitFamily(Zelka::ISensor* sensor,
                                                                       ZData::GenericMeasurementType::Enum type,
                                                                       ZData::UnitType::Enum unit) const
{
    if (type == kAnyGeneric)
        return true;
    for (ZDataSource* source : mDataSources) {
        if (!sensor || SensorOf(source) != sensor || Generic(source->GetGenericMeasurementType()) != type)
            continue;
        if (unit == kAnyUnit || ZUnitManager::UnitsAreConvertable(source->GetDefaultUnit(), unit))
            return true;
    }
    return false;
}

bool ZDataRepository::SensorHasMeasurementWithDataSets(Zelka::ISensor* sensor) const
{
    for (ZDataSource* source : mDataSources) {
        if (!sensor || SensorOf(source) != sensor)
            continue;
        if (const auto* measurement = dynamic_cast<const ZDataMeasurement*>(source))
            if (measurement->GetNumberOfDataSets(ZData::DataSetFilter::NormalSets) > 0)
                return true;
    }
    return false;
}

/*
 * Answers requests for lists of measurements by summarising the repository into a tree and turning
 * the tree's nodes into JSON. A ZDataSummaryDefinition names the wanted groups, Summarize fills a
 * ZDataSummary from it, and the data sources found there become profiles through DataEngineHelper.
 * Several getters come in pairs: one fills a value the caller owns, the other calls it and stores
 * that value in the reply as "result". Everything is built with the reply's allocator, so the
 * finished values can be moved into the reply without copying.
 */
#include "engine/DataEngineHandler.h"
#include "engine/DataEngineSummaries.h"

#include "Catalogue/DatasheetManager.h"
#include "DataSets/IDataInfo.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ZDataSummary.h"
#include "Zelka/ISensor.h"
#include "support/LocaleManager.h"
#include "engine/DataEngineHelper.h"
#include "request/JSONText.h"

using DataEngineSummaries::DefineGroups;
using DataEngineSummaries::HasDataSets;
using DataEngineSummaries::Summarize;

namespace {

using Allocator = rapidjson::Document::AllocatorType;

// Sensors of this datasheet group are never offered to the page.
const int kHiddenSensorGroup = 30;

bool IsConstant(ZData::DataSourceType::Enum type)
{
    return ZData::DataSourceType::IsConstant(type);
}

// Visits each data source of the repository's summary, in its order; the
// summary lives while the visit runs.
template <typename Visit>
void ForEachSummarisedSource(Visit visit)
{
    ZDataSummaryDefinition definition;
    definition.AddChildGroup(ZDataSummaryType::DataSource);
    ZDataSummary summary;
    Summarize(summary, definition);
    for (int i = 0; i < summary.GetChildCount(); ++i) {
        ZDataSummary* node = summary.GetChildAtIndex(i);
        // Both the node and its data source may be null; such entries are skipped, so a visitor
        // can use its pointer unchecked.
        if (ZData::IDataSource* source = node ? node->GetDataSource() : nullptr)
            visit(source);
    }
}

// The caller works out hasRuns, because the rule differs from list to list. Pass the allocator of
// the document that will receive the profile, as the returned value may hold memory from it.
rapidjson::Value Profile(ZData::IDataSource* source, bool details, bool hasRuns, Allocator& allocator)
{
    rapidjson::Value profile(rapidjson::kObjectType);
    DataEngineHelper::ConstructDataSourceProfile(profile, source, details, hasRuns, allocator);
    return profile;
}

// The detailed profiles of a node's data-source children.
rapidjson::Value ChildProfiles(const ZDataSummary& node, bool dataMeasurementsOnly, Allocator& allocator)
{
    rapidjson::Value list(rapidjson::kArrayType);
    for (int i = 0; i < node.GetChildCount(); ++i) {
        ZDataSummary* child = node.GetChildAtIndex(i);
        ZData::IDataSource* source = child ? child->GetDataSource() : nullptr;
        // With dataMeasurementsOnly set, the cast drops children that are data sources but not
        // data measurements. The time category passes false and keeps them.
        if (!source || (dataMeasurementsOnly && !dynamic_cast<ZData::IDataMeasurement*>(source)))
            continue;
        list.PushBack(Profile(source, true, HasDataSets(source), allocator), allocator);
    }
    return list;
}

using JSONText::Text;

} // namespace

// The reply has the same shape even without a repository or a time measurement: the item is then
// an empty object and "result" is still true.
void DataEngineHandler::GetDefaultMeasurements(JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* time =
            repository ? repository->GetDataMeasurement(repository->GetTimeDataToken().GetDataSourceID()) : nullptr;
    rapidjson::Value item(rapidjson::kObjectType);
    if (time)
        DataEngineHelper::ConstructDataSourceProfile(item, time, true, false, allocator);
    // StringRef stores the pointer and does not copy the text, so the key must outlive the reply.
    reply.AddMember(rapidjson::StringRef(JSONKey_TimeMeasurementItem), item, allocator);
    reply.AddMember("result", true, allocator);
}

// Builds an entry shaped like a sensor's for the clock category. On false the item is untouched,
// and the caller must not add it to its list.
bool DataEngineHandler::AddTimeCategoryAndMeasurmentProfile(rapidjson::Value& item, JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    ZDataSummaryDefinition definition;
    DefineGroups(definition, {ZDataSummaryType::ClockCategory});
    ZDataSummary summary;
    Summarize(summary, definition);
    // Just one group was asked for, so any other number of children means there is no clock
    // category to describe.
    if (summary.GetChildCount() != 1 || !summary.GetChildAtIndex(0))
        return false;
    item.SetObject();
    item.AddMember("sensorName", Text(LocaleManager::getInstance()->getStringForKey(20311), allocator), allocator);
    // No sensor stands behind this entry, so both flags are fixed instead of being read from a
    // device.
    item.AddMember("enabled", true, allocator);
    item.AddMember("isConnected", true, allocator);
    item.AddMember("measurements", ChildProfiles(*summary.GetChildAtIndex(0), false, allocator), allocator);
    return true;
}

// The time entry, if wanted and available, comes first and the sensors follow in summary order.
// The generic type and the excluded list narrow the sensor summary only; the time entry is built
// without them.
void DataEngineHandler::GetSensorSummary(bool includeTime, ZData::GenericMeasurementType::Enum generic,
                                         QList<ZData::GenericMeasurementType::Enum>& excluded,
                                         rapidjson::Value& array, JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    array.SetArray();
    if (includeTime) {
        rapidjson::Value time(rapidjson::kObjectType);
        if (AddTimeCategoryAndMeasurmentProfile(time, reply))
            array.PushBack(time, allocator);
    }

    ZDataSummaryDefinition definition;
    DefineGroups(definition, {ZDataSummaryType::Sensor});
    ZDataSummary summary;
    Summarize(summary, definition, generic, excluded);
    DatasheetManager* datasheets = DatasheetManager::instance();
    for (int i = 0; i < summary.GetChildCount(); ++i) {
        ZDataSummary* node = summary.GetChildAtIndex(i);
        Zelka::ISensor* sensor = node ? node->GetSensor() : nullptr;
        // The null test must come first, since the group test asks the sensor for its ID. Without
        // a datasheet manager no sensor is hidden.
        if (!sensor || (datasheets && datasheets->IsSensorInGroup(sensor->GetSensorID(), kHiddenSensorGroup)))
            continue;
        rapidjson::Value item(rapidjson::kObjectType);
        DataEngineHelper::ConstructSensorProfile(item, sensor, allocator);
        // A sensor whose children are all filtered out still gets its entry, with an empty
        // "measurements" array.
        item.AddMember("measurements", ChildProfiles(*node, true, allocator), allocator);
        array.PushBack(item, allocator);
    }
}

void DataEngineHandler::GetSensorSummary(bool includeTime, ZData::GenericMeasurementType::Enum generic,
                                         QList<ZData::GenericMeasurementType::Enum>& excluded, JSONDocument& reply)
{
    rapidjson::Value array(rapidjson::kArrayType);
    GetSensorSummary(includeTime, generic, excluded, array, reply);
    // AddMember moves the array into the reply and leaves the local value null, so nothing may
    // read it afterwards.
    reply.AddMember("result", array, reply.GetAllocator());
}

// Sorts three summary groups into two lists. Calculations go to calcList, while user-entered data
// and the sense and control group share uedList.
void DataEngineHandler::GetUEDAndCalcSummary(bool includeConstants, rapidjson::Value& uedList,
                                             rapidjson::Value& calcList, JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    uedList.SetArray();
    calcList.SetArray();
    // The same value both requests the group and recognises it again in the loop below. If the two
    // differed, calculations would land in uedList.
    const ZDataSummaryType::Enum calculations =
            includeConstants ? ZDataSummaryType::CalculationsCategory : ZDataSummaryType::CalculationsCategory2;
    ZDataSummaryDefinition definition;
    DefineGroups(definition, {ZDataSummaryType::UserEnteredDataCategory, calculations,
                              ZDataSummaryType::SenseAndControlCategory});
    ZDataSummary summary;
    Summarize(summary, definition);
    for (int i = 0; i < summary.GetChildCount(); ++i) {
        ZDataSummary* group = summary.GetChildAtIndex(i);
        if (!group)
            continue;
        const bool calculationGroup = group->mType == calculations;
        for (int j = 0; j < group->GetChildCount(); ++j) {
            ZDataSummary* child = group->GetChildAtIndex(j);
            ZData::IDataSource* source = child ? child->GetDataSource() : nullptr;
            if (!source)
                continue;
            if (calculationGroup) {
                // A constant counts as having runs without a look at its data sets; other
                // calculations must really have some.
                const bool hasRuns = IsConstant(source->GetDataSourceType()) || HasDataSets(source);
                calcList.PushBack(Profile(source, true, hasRuns, allocator), allocator);
            } else {
                uedList.PushBack(Profile(source, true, HasDataSets(source), allocator), allocator);
            }
        }
    }
}

void DataEngineHandler::GetUEDAndCalcSummary(bool includeConstants, JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value uedList(rapidjson::kArrayType);
    rapidjson::Value calcList(rapidjson::kArrayType);
    GetUEDAndCalcSummary(includeConstants, uedList, calcList, reply);
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("UEDMeasurementList", uedList, allocator);
    result.AddMember("calcMeasurementList", calcList, allocator);
    reply.AddMember("result", result, allocator);
}

// Here "result" is the answer itself and not a sign of success: false means that no source was
// found or that there is no repository.
void DataEngineHandler::GetMeasurementNameExists(const QString& name, JSONDocument& reply)
{
    ZData::IRepository* repository = ZData::Repository();
    const bool exists = repository && repository->FindDataSource(name, 2);
    reply.AddMember("result", exists, reply.GetAllocator());
}

void DataEngineHandler::GetDataSourceAndUnitNames(rapidjson::Value& array, JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    array.SetArray();
    ForEachSummarisedSource([&](ZData::IDataSource* source) {
        const ZData::DataSourceType::Enum type = source->GetDataSourceType();
        // Three cases: a constant is reported with runs, a data measurement only if it has data
        // sets, and other types without runs. HasDataSets is not asked for those other types.
        bool hasRuns = false;
        if (IsConstant(type))
            hasRuns = true;
        else if (ZData::DataSourceType::IsDataMeasurement(type))
            hasRuns = HasDataSets(source);
        array.PushBack(Profile(source, false, hasRuns, allocator), allocator);
    });
}

void DataEngineHandler::GetDataSourceAndUnitNames(JSONDocument& reply)
{
    rapidjson::Value array(rapidjson::kArrayType);
    GetDataSourceAndUnitNames(array, reply);
    reply.AddMember("result", array, reply.GetAllocator());
}

// Fills an object that maps each measurement's ID to an array of its run numbers, for example
// three runs as [1, 2, 3]. A measurement with no usable sets keeps its key with an empty array.
void DataEngineHandler::GetMeasurementsRunList(rapidjson::Value& object, JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    object.SetObject();
    ForEachSummarisedSource([&](ZData::IDataSource* source) {
        auto* measurement = dynamic_cast<ZData::IDataMeasurement*>(source);
        // A return inside the visitor skips this source only; the walk goes on with the next.
        if (!measurement)
            return;
        const ZData::DataSourceType::Enum type = source->GetDataSourceType();
        // The cast above gives access to the data sets, but the type decides whether the
        // measurement belongs here: timers and independent measurements are left out.
        if (!ZData::DataSourceType::IsDataMeasurement(type) || type == ZData::DataSourceType::DataTimer
            || ZData::DataSourceType::IsIndependentMeasurementType(type))
            return;
        QList<ZData::IDataInfo*> sets;
        measurement->GetDataSetList(sets, ZData::DataSetFilter::NormalSets);
        rapidjson::Value runs(rapidjson::kArrayType);
        for (ZData::IDataInfo* set : sets) {
            if (!set)
                continue;
            const unsigned int number = set->GetDataGroupNumber();
            // The number is unsigned, so with 32-bit integers -2 arrives as 4294967294. The cast
            // makes it comparable again, and without this skip that huge number would be listed as
            // a run.
            if (static_cast<int>(number) == -2)
                continue;
            runs.PushBack(rapidjson::Value(number), allocator);
        }
        const QByteArray id = source->GetID().toString().toUtf8();
        // The key is copied into the allocator because the byte array holding its text dies at the
        // end of this visit.
        object.AddMember(rapidjson::Value(id.constData(), static_cast<rapidjson::SizeType>(id.size()), allocator),
                         runs, allocator);
    });
}

void DataEngineHandler::GetMeasurementsRunList(JSONDocument& reply)
{
    rapidjson::Value object(rapidjson::kObjectType);
    GetMeasurementsRunList(object, reply);
    reply.AddMember("result", object, reply.GetAllocator());
}

/*
 * Turns a request tree into a result tree of sensors, cameras, categories, data sources and data
 * sets. GetDataSummaryList starts the recursion in ConstructDataSummaryGroup, which adds nodes for
 * each child of the request and calls itself for the level below; groups with rules of their own
 * go to helper methods, most of which call back into it. What a node receives depends on its own
 * type as well as on the request. The other methods query the same list, mDataSources, for runs or
 * position data, or gather the sensor measurements of a run into a transport.
 */
#include "Repository/ZDataRepository.h"

#include "Catalogue/DatasheetManager.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IMeasurementDataTransport.h"
#include "DataSets/ZDataSet.h"
#include "DataSets/ZMultiMeasurementDataTransport.h"
#include "Enumerations/ZSensorID.h"
#include "Model/ICalculationExpression.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/ICommonCalculationSource.h"
#include "Repository/SurrogateTimeSync.h"
#include "Sources/ISensorMeasurement.h"
#include "Sources/IAnalysisObjectInfo.h"
#include "Sources/IVideoAnalysisMeasurement.h"
#include "Sources/IVideoDataSource.h"
#include "Sources/ZDataMeasurement.h"
#include "Sources/ZDataSummary.h"
#include "Units/ZUnitManager.h"
#include "Zelka/ISensor.h"
#include "Zelka/IVideoSensor.h"
#include "Zelka/IZelka.h"

#include <QDebug>

#include <algorithm>
#include <functional>

namespace {

using Filter = DataSummaryFilter;
using Generic = ZData::GenericMeasurementType::Enum;
using Kind = ZData::DataSourceType;
using SummaryType = ZDataSummaryType::Enum;
using DataGroup = ZData::DataParameter::DataGroup;

// These two stand for "no restriction". With kAnyGeneric the unit is not compared either, so a
// unit restricts the result only together with a generic type.
constexpr auto kAnyGeneric = Generic(-1);
constexpr auto kAnyUnit = ZData::UnitType::None;
constexpr auto kCustomUnit = ZData::UnitType::Custom;
// The sensor that stands for the expansion port of a control node.
// The datasheet sensor group of position (GPS) sensors.
constexpr int kGPSSensorGroup = 24;

// Sensors that the summaries never list.
bool IsUnlistedSensor(int sensorID)
{
    return ZData::SensorID::IsConfigurableAdapter(sensorID);
}

bool PassesVisibility(const ZDataSource* source, Filter::Enum filter)
{
    if (filter == Filter::VisibleOnly)
        return source->IsVisible();
    if (filter == Filter::HiddenOnly)
        return !source->IsVisible();
    return true;
}

// The calculation and constant groups list hidden sources with every filter but 0.
bool PassesLooseVisibility(const ZDataSource* source, Filter::Enum filter)
{
    // Visible sources pass with each filter, HiddenOnly included, where PassesVisibility would
    // refuse them.
    return filter != Filter::VisibleOnly || source->IsVisible();
}

bool PassesInternal(const ZDataSource* source, Filter::Enum filter)
{
    // This relies on the numeric order of the filter values: IncludeInternal and the values above
    // it let internal sources through.
    return !source->IsInternal() || filter >= Filter::IncludeInternal;
}

bool IsExcluded(const ZDataSource* source, const QList<Generic>& excluded)
{
    return excluded.contains(Generic(source->GetGenericMeasurementType()));
}

bool MatchesGenericType(const ZDataSource* source, Generic type)
{
    return type == kAnyGeneric || Generic(source->GetGenericMeasurementType()) == type;
}

Zelka::ISensor* SensorOf(const ZDataSource* source)
{
    if (!Kind::IsSensorMeasurement(source->GetDataSourceType()))
        return nullptr;
    // The measurement is reached through the source's interface object, not by casting the source
    // itself. A failed cast gives null, which callers treat as "no sensor".
    const auto* measurement = dynamic_cast<const ZData::ISensorMeasurement*>(source->GetDataSourceInterface());
    return measurement ? measurement->GetSensor() : nullptr;
}

// The camera of a video or snapshot source or a video-analysis measurement; null for other sources.
Zelka::IVideoSensor* CameraOf(const ZDataSource* source)
{
    const Kind::Enum kind = source->GetDataSourceType();
    if (kind == Kind::VideoAnalysisMeasurement) {
        const auto* analysis = dynamic_cast<const ZData::IVideoAnalysisMeasurement*>(source->GetDataSourceInterface());
        return analysis ? analysis->GetVideoSensor() : nullptr;
    }
    if (kind != Kind::VideoDataSource && kind != Kind::VideoSnapshotDataSource)
        return nullptr;
    const auto* video = dynamic_cast<const ZData::IVideoDataSource*>(source->GetDataSourceInterface());
    return video ? video->GetVideoSensor() : nullptr;
}

// The analysed object of a video-analysis measurement; null for other sources.
ZData::IAnalysisObjectInfo* AnalysisObjectOf(const ZDataSource* source)
{
    if (source->GetDataSourceType() != Kind::VideoAnalysisMeasurement)
        return nullptr;
    const auto* analysis = dynamic_cast<const ZData::IVideoAnalysisMeasurement*>(source->GetDataSourceInterface());
    return analysis ? analysis->GetAnalysisObjectInfo() : nullptr;
}

ZCalculationSupport::ICalculationExpression* ExpressionOf(ZDataSource* source)
{
    // Here the source object itself is cast, unlike the sensor and camera lookups, which cast its
    // interface.
    auto* calculation = dynamic_cast<ZData::ICommonCalculationSource*>(source);
    return calculation ? calculation->GetCalculationExpression() : nullptr;
}

// An immediate calculation whose expression is (or is not) an equation; false without expression.
bool IsImmediateCalculation(ZDataSource* source, bool equation)
{
    if (source->GetDataSourceType() != Kind::ImmediateCalculation)
        return false;
    ZCalculationSupport::ICalculationExpression* expression = ExpressionOf(source);
    // A calculation without an expression answers false to both questions, so it appears neither
    // among the equations nor among the calculated constants.
    return expression && expression->IsClassifiedAsAnEquation() == equation;
}

// A run or trial parameter source whose parameter the user defined.
bool HasUserDefinedParameter(const ZDataSource* source)
{
    // Without a parameter control no source counts as user-defined, and the run and trial
    // parameter categories stay empty.
    const ZData::IDataParameterControl* parameters = ZData::DataParameterControl();
    if (!parameters)
        return false;
    auto attributes = ZData::DataParameter::Attribute::None;
    // A result of 0 means the lookup succeeded. The call must stay on the left: it fills in the
    // attributes that the right-hand side tests.
    return parameters->GetDataParameterAttributes(source->GetID(), attributes) == 0
        && (attributes & ZData::DataParameter::Attribute::UserParameter) != 0;
}

// The linked node is set only for the hidden-sources group, whose DataSource branch later reads
// the analysed object from it.
void AddCategory(ZDataSummary& node, const QString& label, ZDataSummary* linked = nullptr)
{
    auto* category = new ZDataSummaryCategoryInfo;
    category->mLabel = label;
    category->mLinkedNode = linked;
    node.mPayload = category;
}

} // namespace

void ZDataRepository::GetDataSummaryList(ZDataSummary& result, const ZDataSummaryDefinition& request,
                                         DataSummaryFilter::Enum filter, ZData::DataSetFilter::Enum setFilter,
                                         ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                         const QList<ZData::GenericMeasurementType::Enum>& excluded)
{
    // The recursion only adds nodes, so a summary that is used again has to be emptied first.
    result.Clear();
    ConstructDataSummaryGroup(result, request, filter, setFilter, type, unit, excluded);
}

// Fills the node with what the children of the request ask for. Each branch hands its child on as
// the request of the next level, so the result is nested as the request is, and a request without
// children ends the recursion. The filters are passed down unchanged, except below HiddenSources.
void ZDataRepository::ConstructDataSummaryGroup(ZDataSummary& node, const ZDataSummaryDefinition& request,
                                                DataSummaryFilter::Enum filter, ZData::DataSetFilter::Enum setFilter,
                                                ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                                const QList<ZData::GenericMeasurementType::Enum>& excluded)
{
    if (request.mType == ZDataSummaryType::Invalid || request.GetChildCount() == 0)
        return;
    // The common checks of a listed source.
    auto passes = [&](const ZDataSource* source) {
        // The node being filled goes into the match because its text decides between custom units.
        return PassesVisibility(source, filter) && PassesInternal(source, filter) && !source->IsDeleted()
            && SourceMatchesGenericMeasurementTypeAndUnitFamily(&node, source, type, unit)
            && !IsExcluded(source, excluded);
    };
    auto sensorIsListed = [&](Zelka::ISensor* sensor) {
        // A sensor that is switched off stays listed as long as one of its measurements holds
        // normal data sets. In both cases it must also have a measurement of the requested type
        // and unit.
        return (sensor->IsSensorEnabledAndOn() || SensorHasMeasurementWithDataSets(sensor))
            && SensorHasMeasurementWithGenericTypeAndUnitFamily(sensor, type, unit);
    };
    for (int c = 0; c < request.GetChildCount(); ++c) {
        const ZDataSummaryDefinition* child = request.GetChildAtIndex(c);
        auto addSource = [&](ZDataSource* source) {
            ZDataSummary* sourceNode = node.AddChildGroup(ZDataSummaryType::DataSource);
            // The payload has to be in place before the recursion, since the DataSet branch asks
            // this node for its source.
            sourceNode->mPayload = source->GetDataSourceInterface();
            ConstructDataSummaryGroup(*sourceNode, *child, filter, setFilter, type, unit, excluded);
        };
        auto addCategory = [&](const QString& label) {
            // The node is added before its content is known, so a category with nothing to list
            // still appears in the result.
            ZDataSummary* categoryNode = node.AddChildGroup(child->mType);
            AddCategory(*categoryNode, label);
            ConstructDataSummaryGroup(*categoryNode, *child, filter, setFilter, type, unit, excluded);
        };
        switch (child->mType) {
        case ZDataSummaryType::Sensor:
        case ZDataSummaryType::NonExpansionPortSensors: {
            const Zelka::IZelka* hardware = Zelka::Hardware();
            if (!hardware)
                break;
            const bool skipExpansionPort = child->mType == ZDataSummaryType::NonExpansionPortSensors;
            for (Zelka::ISensor* sensor : hardware->GetSensors()) {
                if (!sensor || IsUnlistedSensor(sensor->GetSensorID()))
                    continue;
                // The expansion port sensor is left out only for NonExpansionPortSensors; the
                // stock definition lists it separately through SensorWithID33002.
                if ((skipExpansionPort && sensor->IsQuentaExpansionPortSensor()) || !sensorIsListed(sensor))
                    continue;
                // Both request types produce plain Sensor nodes. The DataSource branch then finds
                // the sources by the sensor pointer stored as payload.
                ZDataSummary* sensorNode = node.AddChildGroup(ZDataSummaryType::Sensor);
                sensorNode->mPayload = sensor;
                ConstructDataSummaryGroup(*sensorNode, *child, filter, setFilter, type, unit, excluded);
            }
            break;
        }
        case ZDataSummaryType::SensorWithID33002: {
            const Zelka::IZelka* hardware = Zelka::Hardware();
            // One fixed sensor ID is looked up directly instead of searching the sensor list.
            // Without hardware or without that sensor, no node is added.
            Zelka::ISensor* sensor = hardware ? hardware->GetSensor(ZData::SensorID::FixedID) : nullptr;
            if (!sensor || !sensorIsListed(sensor))
                break;
            ZDataSummary* sensorNode = node.AddChildGroup(ZDataSummaryType::SensorWithID33002);
            sensorNode->mPayload = sensor;
            ConstructDataSummaryGroup(*sensorNode, *child, filter, setFilter, type, unit, excluded);
            break;
        }
        case ZDataSummaryType::VideoAnalysisCategory:
            ConstructVideoAnalysisSummaryGroup(node, *child, child->mType, filter, setFilter, type, unit, excluded);
            break;
        case ZDataSummaryType::VideoSensor: {
            const Zelka::IZelka* hardware = Zelka::Hardware();
            if (!hardware)
                break;
            for (Zelka::IVideoSensor* camera : hardware->GetAllVideoSensors()) {
                // Cameras are not checked against the filters, so a camera without a matching
                // source still gets a node.
                ZDataSummary* cameraNode = node.AddChildGroup(ZDataSummaryType::VideoSensor);
                cameraNode->mPayload = camera;
                ConstructDataSummaryGroup(*cameraNode, *child, filter, setFilter, type, unit, excluded);
            }
            break;
        }
        case ZDataSummaryType::CalculationGroup:
            ConstructCalcEquationDataSummaryGroup(node, *child, child->mType, filter, setFilter, type, unit, excluded);
            break;
        case ZDataSummaryType::CalculatedConstantGroup:
            ConstructCalcConstantDataSummaryGroup(node, *child, child->mType, filter, setFilter, type, unit, excluded);
            break;
        case ZDataSummaryType::ExperimentalConstantGroup:
            ConstructExpConstDataSummaryGroup(node, *child, child->mType, false, filter, setFilter, type, unit,
                                              excluded);
            break;
        case ZDataSummaryType::ImmediateCalculationGroup:
            ConstructExpConstDataSummaryGroup(node, *child, child->mType, true, filter, setFilter, type, unit,
                                              excluded);
            break;
        case ZDataSummaryType::DataSource: {
            // Two tests decide on a source: holds says whether it belongs below this type of node,
            // and passes applies the filters common to all node types. A new parent type needs a
            // case here, or its sources are not listed.
            const SummaryType parent = node.mType;
            // Which sources of the list a node of the parent's type holds.
            std::function<bool(const ZDataSource*)> holds;
            auto ofKinds = [](std::initializer_list<Kind::Enum> kinds) {
                const QList<Kind::Enum> list(kinds);
                // The list is captured by value because the returned function outlives the array
                // behind the initializer list.
                return [list](const ZDataSource* source) { return list.contains(source->GetDataSourceType()); };
            };
            switch (parent) {
            case ZDataSummaryType::Root: holds = [](const ZDataSource*) { return true; }; break;
            case ZDataSummaryType::Sensor:
            case ZDataSummaryType::NonExpansionPortSensors: {
                const Zelka::ISensor* sensor = node.GetSensor();
                // The sensor is compared by pointer. A node without a sensor lists nothing, rather
                // than the sources that have no sensor either.
                holds = [sensor](const ZDataSource* source) { return sensor && SensorOf(source) == sensor; };
                break;
            }
            case ZDataSummaryType::SensorWithID33002:
                // Here the sources are chosen by the expansion port property of their sensor, not
                // by comparing it with the sensor stored in the node.
                holds = [](const ZDataSource* source) {
                    const Zelka::ISensor* sensor = SensorOf(source);
                    return sensor && sensor->IsQuentaExpansionPortSensor();
                };
                break;
            case ZDataSummaryType::IndexCategory: holds = ofKinds({Kind::IndexMeasurement}); break;
            case ZDataSummaryType::ClockCategory: holds = ofKinds({Kind::TimeMeasurement}); break;
            case ZDataSummaryType::FrequencyCategory: holds = ofKinds({Kind::FrequencyMeasurement}); break;
            case ZDataSummaryType::UserEnteredDataCategory: holds = ofKinds({Kind::UserEnteredDataMeasurement}); break;
            case ZDataSummaryType::CalculationsCategory:
                holds = ofKinds(
                    {Kind::ImmediateCalculation, Kind::CalculationMeasurement, Kind::ModelRangeMeasurement});
                break;
            case ZDataSummaryType::CalculationsCategory2: holds = ofKinds({Kind::CalculationMeasurement}); break;
            case ZDataSummaryType::ExperimentConstantsCategory: holds = ofKinds({Kind::ExperimentalConstant}); break;
            case ZDataSummaryType::VideoCategory: holds = ofKinds({Kind::VideoDataSource}); break;
            case ZDataSummaryType::VideoCategory2: holds = ofKinds({Kind::VideoSnapshotDataSource}); break;
            case ZDataSummaryType::VideoAnalysisCategory: holds = ofKinds({Kind::VideoAnalysisMeasurement}); break;
            case ZDataSummaryType::HistogramCategory: holds = ofKinds({Kind::SnapshotMeasurement}); break;
            // Only parameters defined by the user belong in this category and the run category
            // below. The others are listed as references by ConstructSystemDataParamSummaryGroup.
            case ZDataSummaryType::TrialParametersCategory:
                holds = [](const ZDataSource* source) {
                    return Kind::IsTrialParameterDataSource(source->GetDataSourceType())
                        && HasUserDefinedParameter(source);
                };
                break;
            case ZDataSummaryType::RunParametersCategory:
                holds = [](const ZDataSource* source) {
                    return Kind::IsRunParameterDataSource(source->GetDataSourceType())
                        && HasUserDefinedParameter(source);
                };
                break;
            case ZDataSummaryType::SenseAndControlCategory:
                holds = ofKinds({Kind::SenseAndControlMeasurement});
                break;
            case ZDataSummaryType::VideoSensor: {
                const Zelka::IVideoSensor* camera = node.GetVideoSensor();
                holds = [camera](const ZDataSource* source) { return camera && CameraOf(source) == camera; };
                break;
            }
            case ZDataSummaryType::AnalysisObject: {
                const ZData::IAnalysisObjectInfo* object = node.GetAnalysisObjectInfo();
                holds = [object](const ZDataSource* source) { return object && AnalysisObjectOf(source) == object; };
                break;
            }
            case ZDataSummaryType::HiddenSources: {
                // Only the hidden measurements of an analysed object are listed here.
                const ZDataSummaryCategoryInfo* category = node.GetCategory();
                // ConstructHiddenSourcesSummaryGroup stored the parent node as the link. If that
                // parent is not an analysed object, the pointer stays null and no source is
                // listed, though the group node itself remains.
                const ZDataSummary* linked = category ? category->mLinkedNode : nullptr;
                const ZData::IAnalysisObjectInfo* object =
                    linked && linked->mType == ZDataSummaryType::AnalysisObject ? linked->GetAnalysisObjectInfo()
                                                                                : nullptr;
                holds = [object](const ZDataSource* source) { return object && AnalysisObjectOf(source) == object; };
                break;
            }
            default:
                qDebug().noquote() << QStringLiteral(
                                          "ZDataRepository::ConstructDataSummaryGroup: Unexpected data summary type "
                                          "%1 in data summary")
                                          .arg(parent);
                break;
            }
            // An unexpected parent type leaves the function empty, and calling an empty
            // std::function throws std::bad_function_call.
            if (!holds)
                break;
            const bool category = ZDataSummaryType::IsCategoryType(parent);
            if (parent == ZDataSummaryType::ClockCategory) {
                // The two masters head the clock whatever their visibility.
                for (ZDataMeasurement* master : MasterTimeMeasurements())
                    if (SourceMatchesGenericMeasurementTypeAndUnitFamily(&node, master, type, unit)
                        && !IsExcluded(master, excluded))
                        addSource(master);
            }
            for (int i = 0; i < mDataSources.size(); ++i) {
                ZDataSource* source = mDataSources.at(i);
                // The clock has already added its masters above, so this check keeps one that is
                // also in the list from showing twice. Other category nodes leave the masters out
                // altogether.
                if (category && IsMasterTime(source))
                    continue;
                if (holds(source) && passes(source))
                    addSource(source);
            }
            break;
        }
        case ZDataSummaryType::DataSet: {
            // Only these parents may hold data sets. For another parent the request is logged, and
            // the loop goes on with the next child.
            switch (node.mType) {
            case ZDataSummaryType::CalculationGroup:
            case ZDataSummaryType::DataSource:
            case ZDataSummaryType::UserEnteredDataCategory:
            case ZDataSummaryType::CalculationsCategory:
            case ZDataSummaryType::CalculationsCategory2:
            case ZDataSummaryType::VideoCategory:
            case ZDataSummaryType::VideoCategory2:
            case ZDataSummaryType::SenseAndControlCategory: break;
            default:
                qDebug().noquote() << QStringLiteral(
                                          "ZDataRepository::ConstructDataSummaryGroup: Unexpected data summary type "
                                          "%1 in data summary for data set.")
                                          .arg(node.mType);
                continue;
            }
            ZData::IDataSource* source = node.GetDataSource();
            // A node without a source, or whose source is not a data measurement, gets no data
            // sets and no message.
            if (!source || !Kind::IsDataMeasurement(source->GetDataSourceType()))
                break;
            const auto* measurement = dynamic_cast<const ZData::IDataMeasurement*>(source);
            if (!measurement)
                break;
            QList<ExperimentUID> ids;
            // This is where setFilter takes effect; the rest of the recursion only passes it
            // along.
            measurement->GetDataSetIDList(ids, setFilter);
            for (const ExperimentUID& id : ids) {
                ZDataSummary* setNode = node.AddChildGroup(ZDataSummaryType::DataSet);
                // Data set nodes are leaves: there is no recursion here, so children requested
                // below a data set have no effect.
                setNode->mPayload = measurement->GetDataInfo(id);
            }
            break;
        }
        // For the categories the requested type becomes the type of the new node, and the
        // DataSource branch uses that type one level down to choose the kinds of source. The two
        // calculation types share a label but not their content: CalculationsCategory also takes
        // immediate calculations and model ranges.
        case ZDataSummaryType::IndexCategory: addCategory(mIndexGroupName); break;
        case ZDataSummaryType::ClockCategory: addCategory(mClockGroupName); break;
        case ZDataSummaryType::FrequencyCategory: addCategory(mFrequencyGroupName); break;
        case ZDataSummaryType::UserEnteredDataCategory: addCategory(mUserEnteredDataGroupName); break;
        case ZDataSummaryType::CalculationsCategory:
        case ZDataSummaryType::CalculationsCategory2: addCategory(mCalculationsGroupName); break;
        case ZDataSummaryType::ExperimentConstantsCategory: addCategory(mExperimentConstantsGroupName); break;
        case ZDataSummaryType::HistogramCategory: addCategory(mHistogramGroupName); break;
        case ZDataSummaryType::VideoCategory:
        case ZDataSummaryType::VideoCategory2: addCategory(mVideoGroupName); break;
        case ZDataSummaryType::TrialParametersCategory: addCategory(QStringLiteral("!Trial Parameters!")); break;
        case ZDataSummaryType::RunParametersCategory: addCategory(QStringLiteral("!Run Parameters!")); break;
        case ZDataSummaryType::SenseAndControlCategory: addCategory(mSenseAndControlGroupName); break;
        case ZDataSummaryType::SystemTrialParameters:
        case ZDataSummaryType::SystemRunParameters:
            ConstructSystemDataParamSummaryGroup(node, *child, filter, setFilter, type, unit, excluded);
            break;
        case ZDataSummaryType::HiddenSources:
            ConstructHiddenSourcesSummaryGroup(node, *child, filter, setFilter, type, unit, excluded);
            break;
        default:
            // Cameras, analysed objects and the video categories are listed with the video sources;
            // parameter references only below their system groups.
            break;
        }
    }
}

// Lists each analysed object once, however many measurements it has. The objects are found through
// the data sources, so an object without a measurement in the list does not appear.
void ZDataRepository::ConstructVideoAnalysisSummaryGroup(
    ZDataSummary& node, const ZDataSummaryDefinition& request, ZDataSummaryType::Enum groupType,
    DataSummaryFilter::Enum filter, ZData::DataSetFilter::Enum setFilter, ZData::GenericMeasurementType::Enum type,
    ZData::UnitType::Enum unit, const QList<ZData::GenericMeasurementType::Enum>& excluded)
{
    // The group gets no category payload, and it is added even when no object follows.
    ZDataSummary* group = node.AddChildGroup(groupType);
    for (int c = 0; c < request.GetChildCount(); ++c) {
        const ZDataSummaryDefinition* child = request.GetChildAtIndex(c);
        if (child->mType != ZDataSummaryType::AnalysisObject) {
            // Other requested children get a node of their own type without a payload, filled from
            // their own children.
            ZDataSummary* other = group->AddChildGroup(child->mType);
            ConstructDataSummaryGroup(*other, *child, filter, setFilter, type, unit, excluded);
            continue;
        }
        // Several measurements can share one object. With two measurements of the same object, the
        // first adds the node and the second is skipped because the object is already in this
        // list.
        QList<ZData::IAnalysisObjectInfo*> listed;
        for (int i = 0; i < mDataSources.size(); ++i) {
            ZDataSource* source = mDataSources.at(i);
            // The filters apply to the source through which the object is found. If it fails them,
            // a later measurement of the same object can still bring the object in.
            if (!PassesLooseVisibility(source, filter) || !PassesInternal(source, filter) || source->IsDeleted()
                || IsExcluded(source, excluded))
                continue;
            ZData::IAnalysisObjectInfo* object = AnalysisObjectOf(source);
            if (!object || listed.contains(object))
                continue;
            // The object is listed when any of its measurements has the requested generic type.
            bool matches = MatchesGenericType(source, type);
            // The search ahead compares only object and type, so a later measurement counts even
            // if it is hidden or excluded. If the first measurement has type 3, the second type 5
            // and type 5 is requested, the object is listed at the first. Earlier entries need no
            // search: one that passed the checks above would have reached this source in its own
            // search.
            for (int j = i + 1; !matches && j < mDataSources.size(); ++j)
                matches = AnalysisObjectOf(mDataSources.at(j)) == object && MatchesGenericType(mDataSources.at(j), type);
            if (!matches)
                continue;
            listed.append(object);
            ZDataSummary* objectNode = group->AddChildGroup(ZDataSummaryType::AnalysisObject);
            objectNode->mPayload = object;
            ConstructDataSummaryGroup(*objectNode, *child, filter, setFilter, type, unit, excluded);
        }
    }
}

// Lists immediate calculations that are equations, together with model ranges and calculation
// measurements. Only the generic type is compared here, so the requested unit does not narrow the
// list.
void ZDataRepository::ConstructCalcEquationDataSummaryGroup(
    ZDataSummary& node, const ZDataSummaryDefinition& request, ZDataSummaryType::Enum groupType,
    DataSummaryFilter::Enum filter, ZData::DataSetFilter::Enum setFilter, ZData::GenericMeasurementType::Enum type,
    ZData::UnitType::Enum unit, const QList<ZData::GenericMeasurementType::Enum>& excluded)
{
    // The group is added without a check, so it can be empty, unlike the two constant groups.
    ZDataSummary* group = node.AddChildGroup(groupType);
    for (int i = 0; i < mDataSources.size(); ++i) {
        ZDataSource* source = mDataSources.at(i);
        if (!PassesLooseVisibility(source, filter) || !PassesInternal(source, filter) || source->IsDeleted()
            || IsExcluded(source, excluded) || !MatchesGenericType(source, type))
            continue;
        const Kind::Enum kind = source->GetDataSourceType();
        if (!IsImmediateCalculation(source, true) && kind != Kind::ModelRangeMeasurement
            && kind != Kind::CalculationMeasurement)
            continue;
        ZDataSummary* sourceNode = group->AddChildGroup(ZDataSummaryType::DataSource);
        sourceNode->mPayload = source->GetDataSourceInterface();
        // The children of the request describe what goes below each source, not below the group.
        // With no children the sources are leaves.
        ConstructDataSummaryGroup(*sourceNode, request, filter, setFilter, type, unit, excluded);
    }
}

void ZDataRepository::ConstructCalcConstantDataSummaryGroup(
    ZDataSummary& node, const ZDataSummaryDefinition& request, ZDataSummaryType::Enum groupType,
    DataSummaryFilter::Enum filter, ZData::DataSetFilter::Enum setFilter, ZData::GenericMeasurementType::Enum type,
    ZData::UnitType::Enum unit, const QList<ZData::GenericMeasurementType::Enum>& excluded)
{
    // Type and unit decide about the group as a whole and are not tested again for each source.
    // Once one constant matches, the loop lists each calculated constant that passes the filter
    // and the exclusions. The check does not know the exclusions, so the group can also end up
    // empty.
    if (!ConstantsHasMeasurementWithGenericTypeAndUnitFamily(&node, filter, type, unit, Kind::ImmediateCalculation))
        return;
    ZDataSummary* group = node.AddChildGroup(groupType);
    for (int i = 0; i < mDataSources.size(); ++i) {
        ZDataSource* source = mDataSources.at(i);
        if (!PassesLooseVisibility(source, filter) || !PassesInternal(source, filter) || source->IsDeleted()
            || IsExcluded(source, excluded) || !IsImmediateCalculation(source, false))
            continue;
        ZDataSummary* sourceNode = group->AddChildGroup(ZDataSummaryType::DataSource);
        sourceNode->mPayload = source->GetDataSourceInterface();
        ConstructDataSummaryGroup(*sourceNode, request, filter, setFilter, type, unit, excluded);
    }
}

// Serves two groups: with immediate set it lists immediate calculations, whether or not they are
// equations, otherwise the experimental constants. Unlike the calculated constants, each source is
// tested for type and unit.
void ZDataRepository::ConstructExpConstDataSummaryGroup(
    ZDataSummary& node, const ZDataSummaryDefinition& request, ZDataSummaryType::Enum groupType, bool immediate,
    DataSummaryFilter::Enum filter, ZData::DataSetFilter::Enum setFilter, ZData::GenericMeasurementType::Enum type,
    ZData::UnitType::Enum unit, const QList<ZData::GenericMeasurementType::Enum>& excluded)
{
    // Experimental constants are listed even when excluded; immediate calculations are not.
    auto listed = [&](const ZDataSource* source) {
        if (!PassesLooseVisibility(source, filter) || !PassesInternal(source, filter) || source->IsDeleted()
            || !SourceMatchesGenericMeasurementTypeAndUnitFamily(&node, source, type, unit))
            return false;
        if (immediate)
            return source->GetDataSourceType() == Kind::ImmediateCalculation && !IsExcluded(source, excluded);
        return source->GetDataSourceType() == Kind::ExperimentalConstant;
    };
    // The group appears only when it has something to list.
    const bool any = immediate ? std::any_of(mDataSources.cbegin(), mDataSources.cend(), listed)
                               : ConstantsHasMeasurementWithGenericTypeAndUnitFamily(&node, filter, type, unit,
                                                                                     Kind::ExperimentalConstant);
    // Either way of asking applies the same conditions as listed, so a group that gets past this
    // point has at least one source.
    if (!any)
        return;
    ZDataSummary* group = node.AddChildGroup(groupType);
    for (int i = 0; i < mDataSources.size(); ++i) {
        ZDataSource* source = mDataSources.at(i);
        if (!listed(source))
            continue;
        ZDataSummary* sourceNode = group->AddChildGroup(ZDataSummaryType::DataSource);
        sourceNode->mPayload = source->GetDataSourceInterface();
        ConstructDataSummaryGroup(*sourceNode, request, filter, setFilter, type, unit, excluded);
    }
}

// Lists the parameters that the user did not define, for either runs or trials. They are
// references by ID and name, not data sources, which is why the filter, type, unit and exclusions
// are not used.
void ZDataRepository::ConstructSystemDataParamSummaryGroup(ZDataSummary& node, const ZDataSummaryDefinition& request,
                                                           DataSummaryFilter::Enum, ZData::DataSetFilter::Enum,
                                                           ZData::GenericMeasurementType::Enum, ZData::UnitType::Enum,
                                                           const QList<ZData::GenericMeasurementType::Enum>&)
{
    const bool runs = request.mType == ZDataSummaryType::SystemRunParameters;
    // The group is added before the parameter control is looked up, so it is present but empty
    // when there is none.
    ZDataSummary* group
        = node.AddChildGroup(runs ? ZDataSummaryType::SystemRunParameters : ZDataSummaryType::SystemTrialParameters);
    const DataGroup::Enum dataGroup = runs ? DataGroup::Run : DataGroup::Trial;
    const ZData::IDataParameterControl* parameters = ZData::DataParameterControl();
    if (!parameters)
        return;
    QList<ExperimentUID> ids;
    parameters->GetDataParameterList(dataGroup, ids);
    for (const ExperimentUID& id : ids) {
        // The lookup needs a variable for the group, but the reference below takes the group that
        // was asked for.
        auto group2 = DataGroup::None;
        QString name;
        auto attributes = ZData::DataParameter::Attribute::None;
        // A result other than 0 means the lookup failed, and such a parameter is skipped. The call
        // comes first because it fills in the attributes tested after it.
        if (parameters->GetDataParameterInfo(id, group2, name, attributes) != 0
            || (attributes & ZData::DataParameter::Attribute::UserParameter) != 0)
            continue;
        auto* reference = new ZDataSummaryParameterReference;
        reference->mParameterName = name;
        reference->mDataGroup = dataGroup;
        reference->mParameterID = id;
        group->AddChildGroup(ZDataSummaryType::DataParameterReference)->mPayload = reference;
    }
}

void ZDataRepository::ConstructHiddenSourcesSummaryGroup(ZDataSummary& node, const ZDataSummaryDefinition& request,
                                                         DataSummaryFilter::Enum, ZData::DataSetFilter::Enum setFilter,
                                                         ZData::GenericMeasurementType::Enum type,
                                                         ZData::UnitType::Enum unit,
                                                         const QList<ZData::GenericMeasurementType::Enum>& excluded)
{
    ZDataSummary* hidden = node.AddChildGroup(ZDataSummaryType::HiddenSources);
    AddCategory(*hidden, QStringLiteral("!Hidden Sources!"), &node);
    // HiddenOnly replaces the caller's filter for all levels below, so hidden sources are found
    // even when the rest of the summary shows only visible ones. The link to the parent must be
    // set before this call, which reads it.
    ConstructDataSummaryGroup(*hidden, request, Filter::HiddenOnly, setFilter, type, unit, excluded);
}

// Decides whether a source fits the requested type and unit. The generic type must be equal; the
// unit may be any from the same group as the source's base unit.
bool ZDataRepository::SourceMatchesGenericMeasurementTypeAndUnitFamily(const ZDataSummary* node,
                                                                       const ZDataSource* source,
                                                                       ZData::GenericMeasurementType::Enum type,
                                                                       ZData::UnitType::Enum unit) const
{
    // The source is not looked at in this case, so even a null source matches.
    if (type == kAnyGeneric)
        return true;
    if (!source || Generic(source->GetGenericMeasurementType()) != type)
        return false;
    if (unit == kAnyUnit || ZUnitManager::UnitsAreInSameGroup(unit, source->GetBaseUnit()))
        return true;
    // Custom units are told apart by their text, and only for generic type 0. If the node's text
    // is "turns", a source with a custom base unit matches only when its default unit string is
    // also "turns". Without a node there is nothing to compare, and the answer is false.
    return type == Generic(0) && unit == kCustomUnit && source->GetBaseUnit() == kCustomUnit && node
        && source->GetDefaultUnitString() == node->mText;
}

// One fitting measurement is enough. Hidden and deleted sources count too, because only sensor,
// type and unit are compared.
bool ZDataRepository::SensorHasMeasurementWithGenericTypeAndUnitFamily(Zelka::ISensor* sensor,
                                                                       ZData::GenericMeasurementType::Enum type,
                                                                       ZData::UnitType::Enum unit) const
{
    if (type == kAnyGeneric)
        return true;
    for (ZDataSource* source : mDataSources) {
        if (!sensor || SensorOf(source) != sensor || Generic(source->GetGenericMeasurementType()) != type)
            continue;
        // The test here is whether the default unit can be converted to the requested one, while
        // the match for single sources compares unit groups using the base unit.
        if (unit == kAnyUnit || ZUnitManager::UnitsAreConvertable(source->GetDefaultUnit(), unit))
            return true;
    }
    return false;
}

// Keeps a disabled sensor in the summaries while data from it exists. Only normal data sets count,
// whatever set filter the summary was asked for.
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

// Tells the constant groups whether they have anything to show. Kind chooses between experimental
// constants and calculated ones, Undefined accepts both, and another kind gives false. Exclusions
// are not considered.
bool ZDataRepository::ConstantsHasMeasurementWithGenericTypeAndUnitFamily(const ZDataSummary* node,
                                                                         DataSummaryFilter::Enum filter,
                                                                         ZData::GenericMeasurementType::Enum type,
                                                                         ZData::UnitType::Enum unit,
                                                                         ZData::DataSourceType::Enum kind) const
{
    for (ZDataSource* source : mDataSources) {
        if (!PassesLooseVisibility(source, filter) || !PassesInternal(source, filter) || source->IsDeleted()
            || !SourceMatchesGenericMeasurementTypeAndUnitFamily(node, source, type, unit))
            continue;
        const bool constant = source->GetDataSourceType() == Kind::ExperimentalConstant;
        // A calculated constant is an immediate calculation whose expression is not an equation.
        const bool calculated = IsImmediateCalculation(source, false);
        if ((kind == Kind::ExperimentalConstant && constant) || (kind == Kind::ImmediateCalculation && calculated)
            || (kind == Kind::Undefined && (constant || calculated)))
            return true;
    }
    return false;
}

// Builds a ready-made request for GetDataSummaryList. AddChildGroup returns the new child, so
// chained calls go one level deeper. The order of the calls matters, because the recursion takes
// the children by index and adds its nodes in the same order.
void ZDataRepository::GetStockMeasurementGroupDefinition(ZDataSummaryDefinition& definition) const
{
    definition.Clear();
    definition.AddChildGroup(ZDataSummaryType::NonExpansionPortSensors)->AddChildGroup(ZDataSummaryType::DataSource);
    definition.AddChildGroup(ZDataSummaryType::SensorWithID33002)->AddChildGroup(ZDataSummaryType::DataSource);
    ZDataSummaryDefinition* objects = definition.AddChildGroup(ZDataSummaryType::VideoAnalysisCategory)
                                          ->AddChildGroup(ZDataSummaryType::AnalysisObject);
    // Each analysed object first lists its measurements under the caller's filter, then a separate
    // group with the hidden ones.
    objects->AddChildGroup(ZDataSummaryType::DataSource);
    objects->AddChildGroup(ZDataSummaryType::HiddenSources)->AddChildGroup(ZDataSummaryType::DataSource);
    definition.AddChildGroup(ZDataSummaryType::UserEnteredDataCategory)->AddChildGroup(ZDataSummaryType::DataSource);
    definition.AddChildGroup(ZDataSummaryType::SenseAndControlCategory)->AddChildGroup(ZDataSummaryType::DataSource);
    ZDataSummaryDefinition* calculations = definition.AddChildGroup(ZDataSummaryType::CalculationsCategory);
    // These three groups collect their sources themselves, so they need no DataSource child. One
    // added here would be requested below each source instead.
    calculations->AddChildGroup(ZDataSummaryType::CalculationGroup);
    calculations->AddChildGroup(ZDataSummaryType::CalculatedConstantGroup);
    calculations->AddChildGroup(ZDataSummaryType::ExperimentalConstantGroup);
    definition.AddChildGroup(ZDataSummaryType::HistogramCategory)->AddChildGroup(ZDataSummaryType::DataSource);
    definition.AddChildGroup(ZDataSummaryType::ClockCategory)->AddChildGroup(ZDataSummaryType::DataSource);
}

// Returns true as soon as one sensor measurement has a set with this ID that belongs to a run; a
// set with the ID in another data group does not count.
bool ZDataRepository::DoesAnySensorMeasurementHaveRun(const ExperimentUID& setID) const
{
    for (ZDataSource* source : mDataSources) {
        if (!Kind::IsSensorMeasurement(source->GetDataSourceType()))
            continue;
        const auto* measurement = dynamic_cast<const ZDataMeasurement*>(source);
        const ZDataSet* set = measurement ? measurement->GetDataSet(setID) : nullptr;
        if (set && set->GetDataGroup() == DataGroup::Run)
            return true;
    }
    return false;
}

bool ZDataRepository::HasGPSData() const
{
    // Only the first measurement of each sensor in a row is asked for data.
    bool remembered = false;
    // The ID means nothing until the flag is set. Without the flag, a first sensor with ID 0 would
    // be taken for a repetition and skipped.
    int lastSensorID = 0;
    for (ZDataSource* source : mDataSources) {
        if (source->IsDeleted())
            continue;
        const Zelka::ISensor* sensor = SensorOf(source);
        if (!sensor)
            continue;
        const int sensorID = sensor->GetSensorID();
        if (remembered && sensorID == lastSensorID)
            continue;
        const auto* measurement = dynamic_cast<const ZDataMeasurement*>(source);
        if (measurement && DatasheetManager::instance()->IsSensorInGroup(sensorID, kGPSSensorGroup)
            && measurement->HasData())
            return true;
        // Only the previous sensor is remembered. With sensor IDs in the order 5, 5, 8, 5, the
        // second source is skipped but the fourth is examined again. Deleted sources and those
        // without a sensor do not break such a row.
        remembered = true;
        lastSensorID = sensorID;
    }
    return false;
}

// Collects one read window for each sensor measurement that has a set for this run. Measurements
// without one are left out, so the transport can be empty, but it is not null. Reading starts at
// index 0.
ZData::IMultiMeasurementDataTransport* ZDataRepository::GetDataTransportForSensorMeasurements(unsigned int run,
                                                                                             bool allData,
                                                                                             int previewPoints)
{
    auto* transport = new ZMultiMeasurementDataTransport(allData);
    for (int i = 0; i < mDataSources.size(); ++i) {
        ZDataSource* source = mDataSources.at(i);
        auto* measurement = dynamic_cast<ZDataMeasurement*>(source);
        if (!measurement || !Kind::IsSensorMeasurement(source->GetDataSourceType()))
            continue;
        if (ZData::IDataInfo* set = measurement->GetDataInfo(DataGroup::Run, run))
            transport->AddMeasurementDataTransportForRead(measurement->GetDataMeasurementInterface(), set, 0,
                                                          previewPoints);
    }
    return transport;
}

// Works like the method above, but each measurement starts at its own index and sets without data
// are left out. No preview size is passed on; the argument is 0.
ZData::IMultiMeasurementDataTransport* ZDataRepository::GetDataTransportForSensorMeasurementsAtIndex(
    unsigned int run, bool allData, const QMap<ExperimentUID, unsigned int>& startIndexes)
{
    auto* transport = new ZMultiMeasurementDataTransport(allData);
    for (int i = 0; i < mDataSources.size(); ++i) {
        ZDataSource* source = mDataSources.at(i);
        auto* measurement = dynamic_cast<ZDataMeasurement*>(source);
        if (!measurement || !Kind::IsSensorMeasurement(source->GetDataSourceType()))
            continue;
        ZData::IDataInfo* set = measurement->GetDataInfo(DataGroup::Run, run);
        if (set && set->HasData())
            transport->AddMeasurementDataTransportForRead(measurement->GetDataMeasurementInterface(), set,
                                                          int(startIndexes.value(source->GetID(), 0)), 0);
    }
    return transport;
}

ZData::IMultiMeasurementDataTransport* ZDataRepository::ConstructDataTransportObject()
{
    // The new transport holds no measurements yet; the caller has to add them.
    return new ZMultiMeasurementDataTransport(false);
}

// Writes the decoded data of each window in the transport. The run number is not used, and the
// result is 0 whether or not anything was written, so it tells the caller nothing about the
// outcome.
int ZDataRepository::SynchronizeSensorMeasurementsViaDataTransport(unsigned int,
                                                                   ZData::IMultiMeasurementDataTransport* transport)
{
    if (!transport)
        return 0;
    for (int i = 0; i < transport->NumContainedMeasurements(); ++i)
        if (ZData::IMeasurementDataTransport* window = transport->GetMeasurementDataTransport(i))
            window->WriteDecodedData();
    return 0;
}

void ZDataRepository::SynchronizeExperimentClockTime(ZDataValue value)
{
    // Without a time synchronisation object the value is dropped; it is not kept for later.
    if (mSurrogateTimeSync)
        mSurrogateTimeSync->SetTimeSync(value);
}

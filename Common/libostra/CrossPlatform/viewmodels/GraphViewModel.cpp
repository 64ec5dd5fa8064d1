/*
 * Carries out the requests a page sends to one graph and answers them in JSON. HandleRequest reads
 * the function code and HandleFunction picks a handler, which checks the parameters and calls the
 * method that changes the graph's state. That state links axes, plot areas and data bundles by ID:
 * an axis names its plot area and measurement, mAxisDataInterfaces lists the bundles of a Y axis,
 * and mBundles holds the bundles. In a bundle, input 0 carries X and input 1 carries Y. A plot
 * area must exist before bounds can be stored for its axes, and a Y axis must exist before a run
 * is connected to it.
 */
#include "viewmodels/GraphViewModel.h"

#include "request/EventManager.h"
#include "request/ParamReader.h"

#include "Adapters/ZUnitConverter.h"
#include "Bundles/IDataBundle2D.h"
#include "Bundles/IDataBundleCurveFit.h"
#include "CurveFits/IDataCurveFitFunction.h"
#include "DataSets/IDataInfo.h"
#include "Events/ZDelegate.h"
#include "ExperimentControl/IExperimentControl.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "JSON/JSONHelper.h"
#include "Numerics/ZDoubleHelper.h"
#include "Repository/IRepository.h"
#include "Settings/IExperimentSettings.h"
#include "Sources/IDataMeasurement.h"
#include "Statistics/ZAdapterToken.h"
#include "Statistics/ZDataStatsEventArgs.h"

#include <QDomDocument>
#include <QDomElement>
#include <QtDebug>

#include <cmath>
#include <initializer_list>

// These texts are the contract with the page, so changing one breaks whoever sends or reads it.
// They are literals that live as long as the program, which is why replies may refer to them
// through rapidjson::StringRef without copying. AxisID also names the attribute written by Save,
// so changing it would make saved axes unreadable.
const char* const GraphViewModel::JSONKey_PlotAreaID = "PlotAreaID";
const char* const GraphViewModel::JSONKey_AxisID = "AxisID";
const char* const GraphViewModel::JSONKey_XAxisID = "XAxisID";
const char* const GraphViewModel::JSONKEy_YAxisID = "YAxisID";
const char* const GraphViewModel::JSONKey_AppliedQC = "AppliedQC";
const char* const GraphViewModel::JSONKey_DataInterfaces = "DataInterfaces";
const char* const GraphViewModel::JSONKey_DataIndex = "DataIndex";
const char* const GraphViewModel::JSONKey_XPixelOffset = "XPixelOffset";
const char* const GraphViewModel::JSONKey_YPixelOffset = "YPixelOffset";
const char* const GraphViewModel::JSONKey_PixelHeight = "PixelHeight";
const char* const GraphViewModel::JSONKey_PixelWidth = "PixelWidth";
const char* const GraphViewModel::JSONKey_BeginDataIndex = "BeginDataIndex";
const char* const GraphViewModel::JSONKey_EndDataIndex = "EndDataIndex";
const char* const GraphViewModel::JSONKey_PixelPointCount = "PixelPointCount";
const char* const GraphViewModel::JSONKey_LastPixelPoint = "LastPixelPoint";
const char* const GraphViewModel::JSONKey_PointX = "PointX";
const char* const GraphViewModel::JSONKey_PointY = "PointY";
const char* const GraphViewModel::JSONKey_PointXStr = "PointXStr";
const char* const GraphViewModel::JSONKey_PointYStr = "PointYStr";
const char* const GraphViewModel::JSONKey_SlopeStr = "SlopeStr";
const char* const GraphViewModel::JSONKey_StartPointX = "StartPointX";
const char* const GraphViewModel::JSONKey_StartPointY = "StartPointY";
const char* const GraphViewModel::JSONKey_EndPointX = "EndPointX";
const char* const GraphViewModel::JSONKey_EndPointY = "EndPointY";
const char* const GraphViewModel::JSONKey_AnchorPointX = "AnchorPointX";
const char* const GraphViewModel::JSONKey_AnchorPointY = "AnchorPointY";
const char* const GraphViewModel::JSONKey_AnchorPointXStr = "AnchorPointXStr";
const char* const GraphViewModel::JSONKey_AnchorPointYStr = "AnchorPointYStr";
const char* const GraphViewModel::JSONKey_NumberOfPoints = "NumberOfPoints";
const char* const GraphViewModel::JSONKey_NextDataPointIndex = "NextDataPointIndex";
const char* const GraphViewModel::JSONKey_XPixels = "XPixels";
const char* const GraphViewModel::JSONKey_YPixels = "YPixels";
const char* const GraphViewModel::JSONKey_SelectionState = "SelectionState";
const char* const GraphViewModel::JSONKey_MoveSelectionPoint = "MoveSelectionPoint";
const char* const GraphViewModel::JSONKey_SelectionBlocks = "SelectionBlocks";
const char* const GraphViewModel::JSONKey_NumSelectedPoints = "NumSelectedPoints";
const char* const GraphViewModel::JSONKey_HasSelectedPoints = "HasSelectedPoints";
const char* const GraphViewModel::JSONKey_MoreDataToGet = "MoreDataToGet";
const char* const GraphViewModel::JSONKey_XMeasurementID = "XMeasurementID";
const char* const GraphViewModel::JSONKey_YMeasurementID = "YMeasurementID";
const char* const GraphViewModel::JSONKey_CurrentDataValue = "CurrentDataValue";
const char* const GraphViewModel::JSONKey_XAxisRange = "XAxisRange";
const char* const GraphViewModel::JSONKey_YAxisRange = "YAxisRange";
const char* const GraphViewModel::JSONKey_AxisRange = "AxisRange";
const char* const GraphViewModel::JSONKey_AxisBoundsMinimum = "AxisBoundsMinimum";
const char* const GraphViewModel::JSONKey_AxisBoundsMaximum = "AxisBoundsMaximum";
const char* const GraphViewModel::JSONKey_XAxisLocked = "XAxisLocked";
const char* const GraphViewModel::JSONKey_YAxisLocked = "YAxisLocked";
const char* const GraphViewModel::JSONKey_AxisLocked = "AxisLocked";
const char* const GraphViewModel::JSONKey_RescaleIfOutOfBounds = "RescaleIfOutOfBounds";
const char* const GraphViewModel::JSONKey_ScaleChanged = "ScaleChanged";
const char* const GraphViewModel::JSONKey_SearchForNext = "SearchForNext";
const char* const GraphViewModel::JSONKey_GetSlope = "GetSlope";
const char* const GraphViewModel::JSONKey_SlopeValue = "SlopeValue";
const char* const GraphViewModel::JSONKey_GetMidPoint = "GetMidPoint";
const char* const GraphViewModel::JSONKey_StatisticsFlags = "StatisticsFlags";
const char* const GraphViewModel::JSONKey_StatisticsList = "StatisticsList";
const char* const GraphViewModel::JSONKey_StatisticsValues = "StatisticsValues";
const char* const GraphViewModel::JSONKey_CurveFitType = "CurveFitType";
const char* const GraphViewModel::JSONKey_CurveFitParams = "CurveFitParams";
const char* const GraphViewModel::JSONKey_CurveFitSuccess = "CurveFitSuccess";
const char* const GraphViewModel::JSONKey_CurveFitXValueOffset = "CurveFitXValueOffset";
const char* const GraphViewModel::JSONKey_ScaleToFitData = "ScaleToFitData";
const char* const GraphViewModel::JSONKey_DataInterfaceList = "DataInterfaceList";
const char* const GraphViewModel::JSONKey_BundleAction = "BundleAction";
const char* const GraphViewModel::JSONKey_DataAction = "DataAction";
const char* const GraphViewModel::JSONKey_OriginLocked = "OriginLocked";
const char* const GraphViewModel::JSONKey_EnableStatistics = "EnableStatistics";
const char* const GraphViewModel::JSONKey_PredictionBounds = "PredictionBounds";
// The four bounds keys are read inside the PredictionBounds object. Their texts do not follow the
// constant names, so search for "xMin" rather than "MinX" when tracing a message.
const char* const GraphViewModel::JSONKey_MinX = "xMin";
const char* const GraphViewModel::JSONKey_MaxX = "xMax";
const char* const GraphViewModel::JSONKey_MinY = "yMin";
const char* const GraphViewModel::JSONKey_MaxY = "yMax";
const char* const GraphViewModel::JSONKey_NormalizeData = "NormalizeData";
const char* const GraphViewModel::JSONKey_MeasurementChanged = "MeasurementChanged";
const char* const GraphViewModel::JSONKey_UnitChanged = "UnitChanged";
// The text is "QCChanged", not the name of the constant.
const char* const GraphViewModel::JSONKey_QuickCalcChanged = "QCChanged";
const char* const GraphViewModel::JSONKey_AxisBoundsChangedInfoList = "AxisBoundsChangedInfoList";
const char* const GraphViewModel::JSONKey_DeltaValueX = "DeltaValueX";
const char* const GraphViewModel::JSONKey_DeltaValueY = "DeltaValueY";
const char* const GraphViewModel::JSONKey_ActiveRunInterfaceID = "ActiveRunInterfaceID";
const char* const GraphViewModel::JSONKey_Initializing = "Initializing";
const char* const GraphViewModel::JSONKey_DisableInitialScaleToFit = "DisableInitialScaleToFit";
const char* const GraphViewModel::JSONKey_InterpolatedParams = "InterpolatedParams";
const char* const GraphViewModel::JSONKey_StepDirection = "StepDirection";
const char* const GraphViewModel::JSONKey_CurrentXValue = "CurrentXValue";
const char* const GraphViewModel::JSONKey_NewXValue = "NewXValue";
const char* const GraphViewModel::JSONKey_NewXStr = "NewXStr";
const char* const GraphViewModel::JSONKey_NewXIndex = "NewXIndex";
const char* const GraphViewModel::JSONKey_HasNextValue = "HasNextValue";
const char* const GraphViewModel::JSONKey_HasSmallerIndependentValue = "HasSmallerIndependentValue";
const char* const GraphViewModel::JSONKey_HasLargerIndependentValue = "HasLargerIndependentValue";

namespace {

using Graph = GraphViewModel;
using Delegates = BundleDelegates<Graph>;

// The first two names are elements of the saved document and must stay the same between Save and
// Open. The other two are names of events raised to the page.
const char* const kYAxisList = "YAxisList";
const char* const kYAxisItem = "YAxisItem";
const char* const kAxisBoundsChanged = "AxisBoundsChanged";
const char* const kDataInterfacesDeleted = "DataInterfacesDeleted";

// The braced form is used for saved axes, replies and events alike, so an ID can be compared as
// text wherever it appears.
QString Braced(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces);
}

// The allocator makes rapidjson copy the characters. Without the copy the value would point into
// the local byte array, which is gone when the function returns.
rapidjson::Value IdText(const ExperimentUID& id, rapidjson::Document::AllocatorType& allocator)
{
    const QByteArray text = Braced(id).toUtf8();
    return rapidjson::Value(text.constData(), rapidjson::SizeType(text.size()), allocator);
}

// The value must already be known to be a string, since rapidjson does not allow GetString on
// another type. Handlers ensure this with Type::String or IsString before they call.
ExperimentUID IdOf(const rapidjson::Value& value)
{
    return ExperimentUID(QString::fromUtf8(value.GetString(), int(value.GetStringLength())));
}

using Type = ParamType;

// These small tests accept a null pointer, so a handler can put an absent parameter and a wrongly
// typed one into the same condition.
bool IsString(const rapidjson::Value* value)
{
    return value && value->IsString();
}

// A number written with a fraction, such as 3.0, is stored by rapidjson as a double and fails this
// test. IsNumber accepts it.
bool IsInt(const rapidjson::Value* value)
{
    return value && value->IsInt();
}

bool IsNumber(const rapidjson::Value* value)
{
    return value && value->IsNumber();
}

// Negative numbers and numbers above 4294967295 fail here, so GetUint can be called afterwards
// without a further range check.
bool IsUnsigned(const rapidjson::Value* value)
{
    return value && value->IsUint();
}

// A parameter a request needs and the error its absence answers.
struct RequiredParameter
{
    // A null pointer means the parameter was absent. To keep that meaning, the handler must fetch
    // it with Type::Any, so that a value of the wrong type still gives a pointer.
    const rapidjson::Value* value;
    ViewModelErrorCode::Enum missing;
};

// The order of the list decides which error is answered when several parameters are absent. If
// they are all present, the fault must be a wrong type or a parameter outside the list, and the
// caller's fallback code is returned.
ViewModelErrorCode::Enum FirstMissing(std::initializer_list<RequiredParameter> required,
                                      ViewModelErrorCode::Enum otherwise)
{
    for (const RequiredParameter& parameter : required) {
        if (!parameter.value)
            return parameter.missing;
    }
    return otherwise;
}

// The result can be null, and the callers here test for it. Without a repository no measurement is
// found and no bundle is created.
ZData::IRepository* Repo()
{
    return ZData::Repository();
}

ExperimentUID NewId()
{
    return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

// The measurement must not be null. A measurement counts as independent either by its source type
// or because its natural independent variable is the index.
bool IsIndependentKind(ZData::IDataMeasurement* measurement)
{
    return ZData::DataSourceType::IsIndependentMeasurementType(measurement->GetDataSourceType())
           || measurement->GetNaturalIndependentVariableType() == ZData::IndependentVariableType::Index;
}

// The bound converted between units; imaginary results count as NaN.
double ConvertBound(double value, ZData::UnitType::Enum from, ZData::UnitType::Enum to)
{
    // The converter needs both units before SetupConversionParameters, and that call before the
    // conversion. The value is converted in place, so a bound of 2 going from metres to
    // centimetres comes back as 200.
    ZUnitConverter converter;
    converter.SetInUnit(from);
    converter.SetOutUnit(to);
    converter.SetupConversionParameters();
    ZDataValue converted(value);
    converter.ConvertDataValueOut(converted);
    return converted.GetValue();
}

} // namespace

GraphViewModel::GraphViewModel(ExperimentUID id) : GraphViewModel(id, ViewModelType::Graph) {}

// This form lets the caller choose the view-model kind, while the one-argument constructor settles
// on Graph. Both end in CommonConstructor, so starting values belong there.
GraphViewModel::GraphViewModel(ExperimentUID id, ViewModelType::Enum type)
        : BundleOwnerViewModel(id, type, "GraphViewModel")
{
    GraphViewModel::CommonConstructor();
}

void GraphViewModel::CommonConstructor()
{
    // One scope ID is made per graph, and ConfigureSpecificBundle hands it to the bundles it sets
    // up, so they share a selection scope.
    mSelectionScopeID = NewId();
    mStatisticsEnabled = false;
    mIsExperimentRunning = false;
    mIsManualRecording = false;
    // A graph may be created while an experiment is already running, so the state is asked for
    // here instead of being assumed idle. Without an experiment control both flags stay false.
    if (ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl()) {
        mIsExperimentRunning = control->GetState() != ExperimentControls::State::Idle;
        ExperimentControls::IExperimentSettings* settings = control->GetCurrentSettings();
        // Manual recording counts only during a run. With manual mode set in the settings but the
        // control idle, the flag is false.
        mIsManualRecording =
                mIsExperimentRunning && settings && settings->GetRecordingMode() == ZData::RecordingMode::Manual;
    }
    mOriginLocked = false;
    mScaleToFitIncludesZero = false;
    mDisableInitialScaleToFit = false;
    mInitializing = false;
}

GraphViewModel::~GraphViewModel()
{
    // The lock is a local object, so it is released at the end of this body, before the members,
    // mLock among them, are destroyed.
    ZWriteLocker lock(&mLock);
    // The loop walks a copy of the keys because RemoveBundle takes entries out of mBundles as it
    // goes.
    const QList<ExperimentUID> ids = mBundles.keys();
    for (const ExperimentUID& id : ids)
        RemoveBundle(id);
    // The view model owns the objects in mSelections, so whatever is still there after the bundles
    // are gone is deleted here.
    const QList<ExperimentUID> selections = mSelections.keys();
    for (const ExperimentUID& id : selections)
        delete mSelections.take(id);
    // RemoveBundle has already cleared the fits that belong to a known bundle. This loop catches
    // fits whose ID had no entry in mBundles.
    const QList<ExperimentUID> fits = mCurveFitBundles.keys();
    for (const ExperimentUID& id : fits)
        ClearCurveFit(id);
    mPlotAreas.clear();
    mYAxisInfos.clear();
    mAxisDataInterfaces.clear();
    mXAxisInfo = AxisInfo();
}

// ---- persistence ----

void GraphViewModel::Save(QDomElement& element)
{
    // Only the IDs of the Y axes are written. Measurement, unit, bounds and plot area are not
    // saved, so they must be set again by later requests that name the same axis ID.
    QDomDocument document = element.ownerDocument();
    QDomElement list = document.createElement(QLatin1String(kYAxisList));
    for (auto it = mYAxisInfos.constBegin(); it != mYAxisInfos.constEnd(); ++it) {
        QDomElement item = document.createElement(QLatin1String(kYAxisItem));
        item.setAttribute(QLatin1String(JSONKey_AxisID), Braced(it.key()));
        list.appendChild(item);
    }
    element.appendChild(list);
}

void GraphViewModel::Open(QDomElement& element)
{
    // A document without the list is accepted and leaves the axes as they are.
    const QDomElement list = element.firstChildElement(QLatin1String(kYAxisList));
    if (list.isNull())
        return;
    for (QDomElement item = list.firstChildElement(QLatin1String(kYAxisItem)); !item.isNull();
         item = item.nextSiblingElement(QLatin1String(kYAxisItem))) {
        const QString text = item.attribute(QLatin1String(JSONKey_AxisID));
        // The attribute reads as empty when it is missing. Skipping it avoids an axis entry under
        // a null ID.
        if (text.isEmpty())
            continue;
        const ExperimentUID id(text);
        // The axis is restored with its ID and default values. A later SetDependentAxis request
        // with this ID finds the entry and fills it instead of adding another. An axis already
        // present under the ID is replaced.
        mYAxisInfos.insert(id, AxisInfo(id));
    }
}

// ---- requests ----

namespace {

using Function = GraphViewModelFunction;

// AddMember moves the result into the reply, so the caller's value is null afterwards and must be
// complete before this call. The key is not copied.
void AddResult(JSONDocument& reply, rapidjson::Value& result)
{
    reply.AddMember(rapidjson::StringRef(ViewModelBase::JSONKey_result), result, reply.GetAllocator());
}

void AddEmptyResult(JSONDocument& reply)
{
    rapidjson::Value result(rapidjson::kObjectType);
    AddResult(reply, result);
}

void LogError(const char* name, int code)
{
    qDebug() << QStringLiteral("GraphViewModelFunction::%1 Error: %2").arg(QLatin1String(name)).arg(code);
}

// Answers the first absent parameter of the list, else `otherwise`; false when the request is refused.
bool Accept(JSONDocument& reply, Function function, bool wellTyped, const char* name,
            std::initializer_list<RequiredParameter> required, ViewModelErrorCode::Enum otherwise)
{
    if (wellTyped)
        return true;
    const ViewModelErrorCode::Enum code = FirstMissing(required, otherwise);
    ViewModelBase::SetConnectError(reply, function, code);
    LogError(name, code);
    return false;
}

// The ids of an array of id texts; false unless every element is one.
bool ReadIdList(const rapidjson::Value* list, GraphViewModel::DataInterfaceList& ids)
{
    // IDs read before a bad element stay in the output list, so the caller must drop the list when
    // false is returned. An empty array is accepted and gives no IDs.
    if (!list || !list->IsArray())
        return false;
    for (const rapidjson::Value& id : list->GetArray()) {
        if (!id.IsString())
            return false;
        ids.append(IdOf(id));
    }
    return true;
}

// A plot-area operation's answer: "result": {} unless it failed.
void AnswerPlotAreaResult(JSONDocument& reply, Function function, int error)
{
    // Zero means success. Any other number is the error code itself, which the plot-area methods
    // return as a plain int.
    if (error != 0) {
        ViewModelBase::SetConnectError(reply, function, ViewModelErrorCode::Enum(error));
        return;
    }
    AddEmptyResult(reply);
}

} // namespace

void GraphViewModel::HandleRequest(const rapidjson::Value& params, JSONDocument& reply)
{
    // "Function" of another type selects nothing, as a missing one.
    int function = 0;
    if (ParamReader::Int(ParamReader(params).Optional(JSONKey_Function, Type::Int), function))
        HandleFunction(function, params, reply);
}

void GraphViewModel::HandleFunction(int function, const rapidjson::Value& params, JSONDocument& reply)
{
    // A handler is called for its effect on the reply, and a code without a case leaves the reply
    // untouched. A new function needs its case here as well as its enumerator.
    switch (Function(function)) {
    case Function::SetIndependentAxis: return HandleSetIndependentAxis(params, reply);
    case Function::AddDependentAxis: return HandleAddDependentAxis(params, reply);
    case Function::SetDependentAxis: return HandleSetDependentAxis(params, reply);
    case Function::ConnectToDataInterface: return HandleConnectToDataInterface(params, reply);
    case Function::SetAxisBounds: return HandleSetAxisBounds(params, reply);
    case Function::ReadData: return HandleReadData(params, reply);
    case Function::FindNearestPoint: return HandleFindNearestPoint(params, reply);
    case Function::SetSelectionRect: return HandleSetSelectionRect(params, reply);
    case Function::ClearSelection: return HandleClearSelection(params, reply);
    case Function::GetAnchorPoint: return HandleGetAnchorPoint(params, reply);
    case Function::GetCoordToolPoints: return HandleGetCoordToolPoints(params, reply);
    case Function::ScaleToFit: return HandleScaleToFit(params, reply);
    case Function::GetDataPointByIndex: return HandleGetDataPointByIndex(params, reply);
    case Function::GetSelDataPointByIndex: return HandleGetSelDataPointByIndex(params, reply);
    case Function::SetSelectedStatistics: return HandleSetSelectedStatistics(params, reply);
    case Function::SetSelectedCurveFit: return HandleSetSelectedCurveFit(params, reply);
    case Function::SetLockAxis: return SetLockAxis(params, reply);
    case Function::EnableStatistics: return HandleEnableStatistics(params, reply);
    case Function::SetLockOrigin: return SetLockOrigin(params, reply);
    case Function::GetRunList: return HandleGetRunList(params, reply);
    case Function::GetFormattedDeltaValue: return HandleGetFormattedDeltaValue(params, reply);
    case Function::GetDataInterfaceOfRun: return HandleGetDataInterfaceOfRun(params, reply);
    case Function::RemovedDependentAxis: return HandleRemovedDependentAxis(params, reply);
    case Function::SetInitializing: return HandleSetInitializing(params, reply);
    case Function::DisableInitialScaleToFit: return HandleDisableInitialScaleToFit(params, reply);
    case Function::AddPlotArea: return HandleAddPlotArea(params, reply);
    case Function::RemovePlotArea: return HandleRemovePlotArea(params, reply);
    case Function::SetPlotAreaGeometry: return HandleSetPlotAreaGeometry(params, reply);
    case Function::GetInterpolatedValues: return HandleGetInterpolatedValues(params, reply);
    case Function::StepClosestXValue: return HandleStepClosestXValue(params, reply);
    }
    // 6, 19 to 22, 24 to 26, 31 to 34, 36 and codes outside 1 to 43 select nothing.
}

void GraphViewModel::HandleSetIndependentAxis(const rapidjson::Value& params, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    ParamReader read(params);
    QString measurement;
    int unit = 0;
    // The measurement is changed only when both ID and unit are given. Without them the request
    // can still set or ask for the axis ID, and the reply then lacks the three change flags that
    // SetIndependentAxis adds.
    if (ParamReader::Text(read.Optional(JSONKey_MeasurementEUID, Type::String), measurement)
        && ParamReader::Int(read.Optional(JSONKey_MeasurementUnitType, Type::Int), unit))
        SetIndependentAxis(measurement, unit, result, allocator);
    // A text ID is taken over. With no AxisID in the request, an ID is generated the first time
    // and kept on later requests. An AxisID of another type changes nothing.
    if (const rapidjson::Value* axis = read.Optional(JSONKey_AxisID, Type::String))
        mXAxisInfo.mAxisID = IdOf(*axis);
    else if (!read.Present(JSONKey_AxisID) && mXAxisInfo.mAxisID.isNull())
        mXAxisInfo.mAxisID = NewId();
    // The ID is answered in each case, because the page needs it to address the axis later, above
    // all when it was generated here.
    result.AddMember(rapidjson::StringRef(JSONKey_AxisID), IdText(mXAxisInfo.mAxisID, allocator), allocator);
    AddResult(reply, result);
}

void GraphViewModel::HandleAddDependentAxis(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    // The unit is fetched with Type::Any so that Accept can tell an absent unit from a wrongly
    // typed one.
    const rapidjson::Value* unit = read.Optional(JSONKey_MeasurementUnitType, Type::Any);
    const rapidjson::Value* plotArea = read.Optional(JSONKey_PlotAreaID, Type::String);
    if (!Accept(reply, Function::AddDependentAxis, IsInt(unit) && plotArea, "AddDependentAxis",
                {{unit, ViewModelErrorCode::MissingUnitType}}, ViewModelErrorCode::WrongJSONType))
        return;
    // The measurement is optional here. Without one the ID stays null and the axis is created
    // without a measurement.
    ExperimentUID measurementID;
    ParamReader::IdOf(read.Optional(JSONKey_MeasurementEUID, Type::String), measurementID);
    // The null axis ID makes _SetDependentAxis create the axis under a new ID. The -1 leaves the
    // quick calculation alone, so the new axis keeps the 0 it is created with.
    SetDependentAxis(ExperimentUID(), measurementID, unit->GetInt(), IdOf(*plotArea), -1, reply);
}

void GraphViewModel::HandleSetDependentAxis(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    const rapidjson::Value* axis = read.Optional(JSONKey_AxisID, Type::Any);
    // JSON null is a valid measurement and means none, while a missing member is an error. That
    // difference is the reason for reading with Type::Any here.
    const rapidjson::Value* measurement = read.Optional(JSONKey_MeasurementEUID, Type::Any);
    const rapidjson::Value* unit = read.Optional(JSONKey_MeasurementUnitType, Type::Any);
    const rapidjson::Value* plotArea = read.Optional(JSONKey_PlotAreaID, Type::String);
    const rapidjson::Value* quickCalc = read.Optional(JSONKey_AppliedQC, Type::Int);
    if (!Accept(reply, Function::SetDependentAxis,
                IsString(axis) && (IsString(measurement) || (measurement && measurement->IsNull())) && IsInt(unit)
                    && plotArea && quickCalc,
                "SetDependentAxis",
                {{axis, ViewModelErrorCode::MissingAxisID},
                 {measurement, ViewModelErrorCode::MissingMeasurementEUID},
                 {unit, ViewModelErrorCode::MissingUnitType}},
                ViewModelErrorCode::WrongParameterType))
        return;
    // A null measurement becomes a null ID, which detaches the axis from its former measurement.
    const ExperimentUID measurementID = measurement->IsNull() ? ExperimentUID() : IdOf(*measurement);
    SetDependentAxis(IdOf(*axis), measurementID, unit->GetInt(), IdOf(*plotArea), quickCalc->GetInt(), reply);
}

void GraphViewModel::HandleConnectToDataInterface(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    const rapidjson::Value* run = read.Optional(JSONKey_RunNumber, Type::Any);
    const rapidjson::Value* axis = read.Optional(JSONKey_AxisID, Type::String);
    // A negative run number names no run; it fails as run 0 does.
    if (!Accept(reply, Function::ConnectToDataInterface, IsInt(run) && axis, "ConnectToDataInterface",
                {{run, ViewModelErrorCode::MissingRunNumber}}, ViewModelErrorCode::WrongJSONType))
        return;
    // The number is tested before the cast, because -1 cast directly to unsigned would become
    // 4294967295 and be looked up as a run.
    const int number = run->GetInt();
    ConnectToDataInterface(IdOf(*axis), number < 0 ? 0u : static_cast<unsigned int>(number), reply);
}

void GraphViewModel::HandleSetAxisBounds(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    const rapidjson::Value* axis = read.Optional(JSONKey_AxisID, Type::Any);
    const rapidjson::Value* minimum = read.Optional(JSONKey_AxisBoundsMinimum, Type::Any);
    const rapidjson::Value* maximum = read.Optional(JSONKey_AxisBoundsMaximum, Type::Any);
    if (!Accept(reply, Function::SetAxisBounds, IsString(axis) && IsNumber(minimum) && IsNumber(maximum),
                "SetAxisBounds",
                {{axis, ViewModelErrorCode::MissingAxisID},
                 {minimum, ViewModelErrorCode::MissingAxisBoundsMinimum},
                 {maximum, ViewModelErrorCode::MissingAxisBoundsMaximum}},
                ViewModelErrorCode::WrongJSONType))
        return;
    // The bounds are accepted as any JSON number, whole or not, and passed on as doubles.
    SetAxisBounds(IdOf(*axis), minimum->GetDouble(), maximum->GetDouble(), reply);
}

void GraphViewModel::HandleReadData(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader read(params);
    const rapidjson::Value* axis = read.Optional(JSONKey_AxisID, Type::Any);
    const rapidjson::Value* id = read.Optional(JSONKey_DataInterfaceID, Type::Any);
    const rapidjson::Value* begin = read.Optional(JSONKey_BeginDataIndex, Type::Any);
    const rapidjson::Value* last = read.Optional(JSONKey_LastPixelPoint, Type::Any);
    const rapidjson::Value* count = read.Optional(JSONKey_PixelPointCount, Type::Int);
    if (!Accept(reply, Function::ReadData,
                IsString(axis) && IsString(id) && IsUnsigned(begin) && last && last->IsObject() && count, "ReadData",
                {{axis, ViewModelErrorCode::MissingAxisID},
                 {id, ViewModelErrorCode::MissingDataInterfaceID},
                 {begin, ViewModelErrorCode::MissingBeginDataIndex},
                 {last, ViewModelErrorCode::MissingLastPixelPoint}},
                ViewModelErrorCode::WrongJSONType))
        return;
    // The last pixel point is an object whose two members must both be integers. If either is not,
    // the handler returns without adding anything to the reply.
    const rapidjson::Value* pointX = ParamReader::Optional(*last, JSONKey_PointX, Type::Int);
    const rapidjson::Value* pointY = ParamReader::Optional(*last, JSONKey_PointY, Type::Int);
    if (!pointX || !pointY)
        return;
    const ExperimentUID axisID = IdOf(*axis);
    // The axis is checked here, before the read, so that an unknown ID answers an error.
    if (!mYAxisInfos.contains(axisID)) {
        SetConnectError(reply, Function::ReadData, ViewModelErrorCode::UnknownAxisID);
        LogError("ReadData", ViewModelErrorCode::UnknownAxisID);
        return;
    }
    ReadData(axisID, IdOf(*id), begin->GetUint(), 0xFFFFFFFFu, QPoint(pointX->GetInt(), pointY->GetInt()),
             count->GetInt(), reply);
    // These members are added only after a read that left a result object in the reply; an error
    // reply is not extended. They echo the request, so the page can match the answer to the block
    // and run it asked for.
    if (rapidjson::Value* result = JSONHelper::FindObject(reply, JSONKey_result)) {
        auto& allocator = reply.GetAllocator();
        result->AddMember(rapidjson::StringRef(JSONKey_BeginDataIndex), begin->GetUint(), allocator);
        if (const rapidjson::Value* run = read.Optional(JSONKey_RunNumber, Type::Int))
            result->AddMember(rapidjson::StringRef(JSONKey_RunNumber), run->GetInt(), allocator);
    }
}

// Shared first step of the requests that act on one data interface of one axis. The target is
// filled only when both IDs are text. Callers return on false without writing to the reply, so an
// incomplete request of this kind gets neither a result nor an error.
bool GraphViewModel::ReadToolTarget(const rapidjson::Value& params, ToolRequest& target)
{
    const ParamReader read(params);
    const rapidjson::Value* axis = read.Optional(JSONKey_AxisID, Type::String);
    const rapidjson::Value* dataInterface = read.Optional(JSONKey_DataInterfaceID, Type::String);
    if (!axis || !dataInterface)
        return false;
    target.axis = IdOf(*axis);
    target.dataInterface = IdOf(*dataInterface);
    return true;
}

void GraphViewModel::HandleFindNearestPoint(const rapidjson::Value& params, JSONDocument& reply)
{
    ToolRequest target;
    const bool named = ReadToolTarget(params, target);
    const ParamReader read(params);
    const rapidjson::Value* x = read.Optional(JSONKey_PointX, Type::Number);
    const rapidjson::Value* y = read.Optional(JSONKey_PointY, Type::Number);
    if (!named || !x || !y)
        return;
    // The slope flag is optional here, and an absent or non-boolean one counts as false.
    const rapidjson::Value* slope = read.Optional(JSONKey_GetSlope, Type::Bool);
    FindNearestPoint(target.axis, target.dataInterface, x->GetDouble(), y->GetDouble(), slope && slope->GetBool(),
                     reply);
}

void GraphViewModel::HandleSetSelectionRect(const rapidjson::Value& params, JSONDocument& reply)
{
    ToolRequest target;
    const bool named = ReadToolTarget(params, target);
    const ParamReader read(params);
    const rapidjson::Value* startX = read.Optional(JSONKey_StartPointX, Type::Number);
    const rapidjson::Value* startY = read.Optional(JSONKey_StartPointY, Type::Number);
    const rapidjson::Value* endX = read.Optional(JSONKey_EndPointX, Type::Number);
    const rapidjson::Value* endY = read.Optional(JSONKey_EndPointY, Type::Number);
    if (!named || !startX || !startY || !endX || !endY)
        return;
    SetSelectionRect(target.axis, target.dataInterface, startX->GetDouble(), startY->GetDouble(), endX->GetDouble(),
                     endY->GetDouble(), reply);
}

void GraphViewModel::HandleClearSelection(const rapidjson::Value& params, JSONDocument& reply)
{
    ToolRequest target;
    if (ReadToolTarget(params, target))
        ClearSelection(target.axis, target.dataInterface, reply);
}

void GraphViewModel::HandleGetInterpolatedValues(const rapidjson::Value& params, JSONDocument& reply)
{
    const ParamReader read(params);
    const rapidjson::Value* id = read.Optional(JSONKey_DataInterfaceID, Type::String);
    const rapidjson::Value* x = read.Optional(JSONKey_PointX, Type::Number);
    if (!id || !x)
        return;
    GetInterpolatedValues(IdOf(*id), x->GetDouble(), reply);
}

void GraphViewModel::HandleGetAnchorPoint(const rapidjson::Value& params, JSONDocument& reply)
{
    ToolRequest target;
    if (!ReadToolTarget(params, target))
        return;
    ParamReader read(params);
    bool slope = false;
    // The flag is read through the reader object instead of the static helper, so that the reader
    // can record a refusal. It is tested before anything is done.
    read.Bool(JSONKey_GetSlope, slope);
    if (read.Refused())
        return;
    GetAnchorPoint(target.axis, target.dataInterface, slope, reply);
}

void GraphViewModel::HandleGetCoordToolPoints(const rapidjson::Value& params, JSONDocument& reply)
{
    ToolRequest target;
    if (ReadToolTarget(params, target))
        GetCoordToolPoints(target.axis, target.dataInterface, reply);
}

// The plain and the selection request share ReadDataPointRequest and differ only in the flag
// passed to it and in the SearchForNext member.
void GraphViewModel::HandleGetDataPointByIndex(const rapidjson::Value& params, JSONDocument& reply)
{
    DataPointRequest request;
    if (!ReadDataPointRequest(params, false, request))
        return;
    GetDataPointByIndex(request.axis, request.dataInterface, request.index, request.rescale, request.xLocked,
                        request.yLocked, request.getSlope, true, reply);
}

void GraphViewModel::HandleGetSelDataPointByIndex(const rapidjson::Value& params, JSONDocument& reply)
{
    DataPointRequest request;
    if (!ReadDataPointRequest(params, true, request))
        return;
    GetSelDataPointByIndex(request.axis, request.dataInterface, request.index, request.searchForNext,
                           request.rescale, request.xLocked, request.yLocked, request.getSlope, true, reply);
}

bool GraphViewModel::ReadDataPointRequest(const rapidjson::Value& params, bool selected, DataPointRequest& request)
{
    // The axis and interface IDs are written straight into the request, before the other
    // parameters are checked. A caller must therefore not use the request when false is returned.
    const bool named = ReadToolTarget(params, request);
    const ParamReader read(params);
    const rapidjson::Value* begin = read.Optional(JSONKey_BeginDataIndex, Type::UInt);
    const rapidjson::Value* rescale = read.Optional(JSONKey_RescaleIfOutOfBounds, Type::Bool);
    const rapidjson::Value* slope = read.Optional(JSONKey_GetSlope, Type::Bool);
    const rapidjson::Value* next = read.Optional(JSONKey_SearchForNext, Type::Bool);
    if (!named || !begin || !rescale || !slope)
        return false;
    // SearchForNext is required only for the selection read, and the plain read ignores it.
    if (selected && !next)
        return false;
    // The lock flags matter only when the axes may be rescaled. They are taken as a pair: with
    // XAxisLocked present and YAxisLocked absent, neither is used and both keep the defaults of
    // the request.
    if (rescale->GetBool()) {
        const rapidjson::Value* x = read.Optional(JSONKey_XAxisLocked, Type::Any);
        const rapidjson::Value* y = read.Optional(JSONKey_YAxisLocked, Type::Any);
        if (x && y) {
            // The plain read takes them only as bools; the selection read rejects another kind.
            if (!x->IsBool() || !y->IsBool()) {
                // The same malformed pair is fatal for the selection read and ignored by the plain
                // one, which then goes on with the defaults.
                if (selected)
                    return false;
            } else {
                request.xLocked = x->GetBool();
                request.yLocked = y->GetBool();
            }
        }
    }
    request.index = begin->GetUint();
    request.rescale = rescale->GetBool();
    request.getSlope = slope->GetBool();
    // The order of the operands matters, because next may be null when selected is false.
    request.searchForNext = selected && next->GetBool();
    return true;
}

void GraphViewModel::HandleScaleToFit(const rapidjson::Value& params, JSONDocument& reply)
{
    const ParamReader read(params);
    // The list of axes and the active run's interface ID are both required. Without either, the
    // reply is left untouched.
    const rapidjson::Value* data = read.Optional(JSONKey_ScaleToFitData, Type::Array);
    const rapidjson::Value* active = read.Optional(JSONKey_ActiveRunInterfaceID, Type::String);
    if (!data || !active)
        return;
    QList<AxisStateInfo> states;
    ExperimentUID lockedAxis;
    for (const rapidjson::Value& element : data->GetArray()) {
        const rapidjson::Value* axis = ParamReader::Optional(element, JSONKey_AxisID, Type::String);
        if (!axis)
            continue;
        const ExperimentUID axisID = IdOf(*axis);
        const auto found = mYAxisInfos.constFind(axisID);
        // Elements that name no known Y axis are skipped, so one outdated ID does not stop the
        // scaling of the others.
        if (found == mYAxisInfos.constEnd())
            continue;
        // If several of the named axes are locked, the last one in the request's order is passed
        // on. If none is, the ID stays null.
        if (found->mLocked)
            lockedAxis = axisID;
        AxisStateInfo state;
        state.mAxisID = axisID;
        if (const rapidjson::Value* list = ParamReader::Optional(element, JSONKey_DataInterfaceList, Type::Array)) {
            for (const rapidjson::Value& id : list->GetArray()) {
                // Ids of another kind count as absent, as null ones do.
                if (!id.IsString())
                    continue;
                state.mDataInterfaceIDs.append(IdOf(id));
                qDebug().noquote() << QStringLiteral("dataInterface = ") + Braced(IdOf(id));
            }
        }
        // An axis without a list of interfaces is still added, with an empty list.
        states.append(state);
    }
    PredictionDataBounds bounds;
    // The prediction bounds are optional. An absent or incomplete set is passed on as a null
    // pointer and does not refuse the request.
    const bool predicted = ReadPredictionBounds(params, bounds);
    ScaleToFit(states, IdOf(*active), predicted ? &bounds : nullptr, lockedAxis, 0.05, 0.05, reply);
}

bool GraphViewModel::ReadPredictionBounds(const rapidjson::Value& params, PredictionDataBounds& bounds)
{
    const rapidjson::Value* given = ParamReader(params).Optional(JSONKey_PredictionBounds, Type::Object);
    if (!given)
        return false;
    const rapidjson::Value* axis = ParamReader::Optional(*given, JSONKey_AxisID, Type::String);
    const rapidjson::Value* xMin = ParamReader::Optional(*given, JSONKey_MinX, Type::Number);
    const rapidjson::Value* xMax = ParamReader::Optional(*given, JSONKey_MaxX, Type::Number);
    const rapidjson::Value* yMin = ParamReader::Optional(*given, JSONKey_MinY, Type::Number);
    const rapidjson::Value* yMax = ParamReader::Optional(*given, JSONKey_MaxY, Type::Number);
    // The bounds are used as a whole or not at all. Four numbers without an axis ID, or an axis
    // with three numbers, leave the caller's structure unchanged.
    if (!axis || !xMin || !xMax || !yMin || !yMax)
        return false;
    bounds = {IdOf(*axis), xMin->GetDouble(), xMax->GetDouble(), yMin->GetDouble(), yMax->GetDouble()};
    return true;
}

void GraphViewModel::HandleSetSelectedStatistics(const rapidjson::Value& params, JSONDocument& reply)
{
    SelectedToolRequest request;
    if (!ReadSelectedToolRequest(params, JSONKey_StatisticsFlags, request))
        return;
    SetSelectedStatistics(request.axis, request.dataInterface, request.value, request.getMidPoint, reply);
}

void GraphViewModel::HandleSetSelectedCurveFit(const rapidjson::Value& params, JSONDocument& reply)
{
    SelectedToolRequest request;
    if (!ReadSelectedToolRequest(params, JSONKey_CurveFitType, request))
        return;
    // Types past the table answer as the last one, which has no model.
    const unsigned int type = std::min(request.value, 19u);
    SetSelectedCurveFit(request.axis, request.dataInterface, int(type), request.getMidPoint, reply);
}

// Statistics and curve fits send the same request apart from the key that holds their number, so
// the caller passes that key in. The middle-point flag and the value are copied only after the
// checks have passed.
bool GraphViewModel::ReadSelectedToolRequest(const rapidjson::Value& params, const char* valueKey,
                                             SelectedToolRequest& request)
{
    const bool named = ReadToolTarget(params, request);
    ParamReader read(params);
    const rapidjson::Value* value = read.Optional(valueKey, Type::UInt);
    bool midPoint = false;
    read.Bool(JSONKey_GetMidPoint, midPoint);
    if (!named || !value || read.Refused())
        return false;
    request.value = value->GetUint();
    request.getMidPoint = midPoint;
    return true;
}

void GraphViewModel::HandleEnableStatistics(const rapidjson::Value& params, JSONDocument& reply)
{
    ParamReader::Bool(ParamReader(params).Optional(JSONKey_EnableStatistics, Type::Bool), mStatisticsEnabled);
    // The answer is an empty result whether or not a flag was given, so it does not confirm that
    // the setting changed.
    AddEmptyResult(reply);
}

void GraphViewModel::HandleGetRunList(const rapidjson::Value& params, JSONDocument& reply)
{
    ExperimentUID axis;
    if (!ParamReader::IdOf(ParamReader(params).Optional(JSONKey_AxisID, Type::String), axis)) {
        SetConnectError(reply, Function::GetRunList, ViewModelErrorCode::MissingAxisID);
        return;
    }
    GetRunList(axis, reply);
}

void GraphViewModel::HandleGetFormattedDeltaValue(const rapidjson::Value& params, JSONDocument& reply)
{
    const ParamReader read(params);
    const rapidjson::Value* id = read.Optional(JSONKey_DataInterfaceID, Type::String);
    const rapidjson::Value* dx = read.Optional(JSONKey_DeltaValueX, Type::Number);
    const rapidjson::Value* dy = read.Optional(JSONKey_DeltaValueY, Type::Number);
    if (!id || !dx || !dy)
        return;
    GetFormattedDeltaValue(IdOf(*id), dx->GetDouble(), dy->GetDouble(), reply);
}

void GraphViewModel::HandleGetDataInterfaceOfRun(const rapidjson::Value& params, JSONDocument& reply)
{
    const ParamReader read(params);
    const rapidjson::Value* run = read.Optional(JSONKey_RunNumber, Type::Int);
    const rapidjson::Value* axis = read.Optional(JSONKey_AxisID, Type::String);
    if (!run || !axis)
        return;
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    // An axis without connected runs is no error. The result is then an empty object, as it is
    // when no bundle holds the run.
    const auto list = mAxisDataInterfaces.constFind(IdOf(*axis));
    if (list != mAxisDataInterfaces.constEnd()) {
        for (const ExperimentUID& id : list.value()) {
            ZData::IDataBundle* bundle = mBundles.value(id, nullptr);
            if (!bundle)
                continue;
            ZData::IDataInfo* info = bundle->GetInputDataInfo(1);
            // Both numbers are widened to 64 bits before comparing. As 32-bit values, a requested
            // run of -1 would equal the group number 4294967295; widened, they differ. The group
            // type is tested first, because a number of another kind of group may equal a run
            // number.
            if (info && info->GetDataGroup() == ZData::DataParameter::DataGroup::Run
                && qint64(info->GetDataGroupNumber()) == qint64(run->GetInt())) {
                result.AddMember(rapidjson::StringRef(JSONKey_DataInterfaceID), IdText(id, allocator), allocator);
                break;
            }
        }
    }
    AddResult(reply, result);
}

void GraphViewModel::HandleSetInitializing(const rapidjson::Value& params, JSONDocument& reply)
{
    // The member variable itself is passed as the output. A missing flag answers an error here,
    // unlike in HandleDisableInitialScaleToFit, which then leaves the reply untouched.
    if (!ParamReader(params).RequireBool(JSONKey_Initializing, mInitializing)) {
        SetConnectError(reply, Function::SetInitializing, ViewModelErrorCode::MissingInitializing);
        return;
    }
    AddEmptyResult(reply);
}

void GraphViewModel::HandleDisableInitialScaleToFit(const rapidjson::Value& params, JSONDocument& reply)
{
    if (!ParamReader(params).RequireBool(JSONKey_DisableInitialScaleToFit, mDisableInitialScaleToFit))
        return;
    AddEmptyResult(reply);
}

void GraphViewModel::HandleStepClosestXValue(const rapidjson::Value& params, JSONDocument& reply)
{
    const ParamReader read(params);
    const rapidjson::Value* direction = read.Optional(JSONKey_StepDirection, Type::Int);
    const rapidjson::Value* list = read.Optional(JSONKey_DataInterfaceList, Type::StringArray);
    const rapidjson::Value* current = read.Optional(JSONKey_CurrentXValue, Type::Number);
    DataInterfaceList ids;
    // One bad ID refuses the whole step, since stepping over only part of the runs could choose a
    // wrong neighbour.
    if (!direction || !current || !ReadIdList(list, ids)) {
        SetConnectError(reply, Function::StepClosestXValue, ViewModelErrorCode::BadStepParameter);
        return;
    }
    ZDataValue value;
    ZStringValue text;
    // The outputs start as "nothing found", because the reply below is written from them even if
    // the step finds no value.
    ZData::ZDataIndex index = ZData::ZDataIndex(-1);
    bool hasNext = false;
    const ViewModelErrorCode::Enum code = StepClosestXValue(
            ZDataValue(current->GetDouble()), StepDirection::Enum(direction->GetInt()), ids, value, text, index,
            hasNext);
    // Zero is success, and the outputs are used only then.
    if (code != 0) {
        SetConnectError(reply, Function::StepClosestXValue, code);
        return;
    }
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    // No value found: the caller's empty value, written as 0.
    if (value.IsEmpty())
        result.AddMember(rapidjson::StringRef(JSONKey_NewXValue), 0, allocator);
    else
        result.AddMember(rapidjson::StringRef(JSONKey_NewXValue), value.GetValue(), allocator);
    // The text is copied into the reply's allocator, because the byte array lives only until the
    // end of this handler.
    const QByteArray bytes = text.GetText().toUtf8();
    result.AddMember(rapidjson::StringRef(JSONKey_NewXStr),
                     rapidjson::Value(bytes.constData(), rapidjson::SizeType(bytes.size()), allocator), allocator);
    // An index still at -1 goes out as 4294967295 after the cast. The page should look at
    // HasNextValue before it uses the index.
    result.AddMember(rapidjson::StringRef(JSONKey_NewXIndex), unsigned(index), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_HasNextValue), hasNext, allocator);
    AddResult(reply, result);
}

void GraphViewModel::HandleRemovedDependentAxis(const rapidjson::Value& params, JSONDocument& reply)
{
    ExperimentUID axis;
    if (!ParamReader::IdOf(ParamReader(params).Optional(JSONKey_AxisID, Type::String), axis)) {
        SetConnectError(reply, Function::RemovedDependentAxis, ViewModelErrorCode::MissingAxisID);
        return;
    }
    // An unknown axis is ignored by this call, so removing an axis twice answers an empty result
    // both times.
    RemovedDependentAxis(axis);
    AddEmptyResult(reply);
}

void GraphViewModel::HandleAddPlotArea(const rapidjson::Value& params, JSONDocument& reply)
{
    const rapidjson::Value* plotArea = ParamReader(params).Optional(JSONKey_PlotAreaID, Type::Any);
    // JSON null asks for a new ID, while a missing member is an error.
    if (!plotArea || !(plotArea->IsString() || plotArea->IsNull())) {
        SetConnectError(reply, Function::AddPlotArea, ViewModelErrorCode::UnknownPlotAreaID);
        return;
    }
    ExperimentUID id = plotArea->IsNull() ? ExperimentUID() : IdOf(*plotArea);
    // The ID is passed by reference and comes back filled when it was null, so the reply below
    // must be built after this call.
    const int error = AddPlotArea(id);
    if (error != 0) {
        SetConnectError(reply, Function::AddPlotArea, ViewModelErrorCode::Enum(error));
        return;
    }
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_PlotAreaID), IdText(id, allocator), allocator);
    AddResult(reply, result);
}

void GraphViewModel::HandleRemovePlotArea(const rapidjson::Value& params, JSONDocument& reply)
{
    ExperimentUID plotArea;
    if (!ParamReader::IdOf(ParamReader(params).Optional(JSONKey_PlotAreaID, Type::String), plotArea)) {
        SetConnectError(reply, Function::RemovePlotArea, ViewModelErrorCode::UnknownPlotAreaID);
        return;
    }
    AnswerPlotAreaResult(reply, Function::RemovePlotArea, RemovePlotArea(plotArea));
}

void GraphViewModel::HandleSetPlotAreaGeometry(const rapidjson::Value& params, JSONDocument& reply)
{
    const ParamReader read(params);
    const rapidjson::Value* plotArea = read.Optional(JSONKey_PlotAreaID, Type::String);
    const rapidjson::Value* x = read.Optional(JSONKey_XPixelOffset, Type::Int);
    const rapidjson::Value* y = read.Optional(JSONKey_YPixelOffset, Type::Int);
    const rapidjson::Value* height = read.Optional(JSONKey_PixelHeight, Type::Int);
    const rapidjson::Value* width = read.Optional(JSONKey_PixelWidth, Type::Int);
    // The geometry is accepted only complete, so an area does not end up with a new width and an
    // old height.
    if (!plotArea || !x || !y || !height || !width) {
        SetConnectError(reply, Function::SetPlotAreaGeometry, ViewModelErrorCode::MissingPlotAreaGeometry);
        return;
    }
    AnswerPlotAreaResult(reply, Function::SetPlotAreaGeometry,
                         SetPlotAreaGeometry(IdOf(*plotArea), x->GetInt(), y->GetInt(), height->GetInt(),
                                             width->GetInt()));
}

// ---- axes ----

GraphViewModel::AxisInfo* GraphViewModel::FindAxis(const ExperimentUID& axisID)
{
    // The null test keeps an X axis that has no ID yet from matching a null request ID. The
    // returned pointer refers to the stored axis, so changes through it take effect, and it must
    // not be kept once the axis may have been removed.
    if (!mXAxisInfo.mAxisID.isNull() && mXAxisInfo.mAxisID == axisID)
        return &mXAxisInfo;
    const auto it = mYAxisInfos.find(axisID);
    return it == mYAxisInfos.end() ? nullptr : &it.value();
}

void GraphViewModel::SetIndependentAxis(const QString& measurementID, int unit, rapidjson::Value& result,
                                        rapidjson::Document::AllocatorType& allocator)
{
    // The lock is taken here and not in the underscored method, which expects its caller to hold
    // it.
    ZWriteLocker lock(&mLock);
    bool unitChanged = false;
    const bool measurementChanged = _SetIndependentAxis(measurementID, unit, &unitChanged);
    result.AddMember(rapidjson::StringRef(JSONKey_MeasurementChanged), measurementChanged, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_UnitChanged), unitChanged, allocator);
    // The X axis has no quick calculation, but the flag is sent so that the reply has the same
    // three flags as the one for a Y axis.
    result.AddMember(rapidjson::StringRef(JSONKey_QuickCalcChanged), false, allocator);
}

// Chooses what input 0 reads. Values typed in by the user have no times of their own, so against a
// time-based X axis they are plotted over the index. This applies only when the caller allows it;
// otherwise the token of the X axis is connected.
void GraphViewModel::ConnectInputZero(ZData::IDataBundle* bundle, ZData::DataSourceType::Enum yType,
                                      bool useIndex)
{
    ZData::IRepository* repository = Repo();
    if (useIndex && repository && ZData::DataSourceType::IsUserEnteredDataMeasurement(yType)
        && ZData::DataSourceType::IsTimeBasedMeasurement(mXAxisInfo.mDataToken.GetDataSourceType()))
        bundle->ConnectInputToData(0, repository->GetIndexDataToken());
    else
        bundle->ConnectInputToData(0, mXAxisInfo.mDataToken);
}

// Returns true only for a changed measurement and reports a changed unit through the pointer. With
// a new measurement the inputs are connected afresh and the bounds are left alone; with only a new
// unit the bounds and the bundles are converted.
bool GraphViewModel::_SetIndependentAxis(const QString& measurementID, int unit, bool* unitChanged)
{
    // The old source and unit must be read before the token is replaced below, or no change could
    // be detected.
    const ExperimentUID oldSource = mXAxisInfo.mDataToken.GetDataSourceID();
    const ZData::UnitType::Enum oldUnit = mXAxisInfo.mDataToken.GetUnitOfMeasure();
    if (unitChanged)
        *unitChanged = false;
    const ZData::UnitType::Enum newUnit = ZData::UnitType::Enum(unit);
    const ExperimentUID source(measurementID);
    ZData::IRepository* repository = Repo();
    if (repository)
        mXAxisInfo.mDataToken = repository->GetDataToken(source, ExperimentUID(), newUnit);

    // The comparison uses the ID in the token now stored. Without a repository the token was not
    // replaced, so the measurement counts as unchanged.
    const bool measurementChanged = mXAxisInfo.mDataToken.GetDataSourceID() != oldSource;
    const bool unitDiffers = newUnit != oldUnit;
    if (unitChanged)
        *unitChanged = unitDiffers;
    if (!measurementChanged && !unitDiffers)
        return false;

    if (measurementChanged) {
        // If the measurement is not found, the flag for independent data keeps its former value.
        if (ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(source) : nullptr)
            mXAxisInfo.mIndependentData = IsIndependentKind(measurement);
        for (ZData::IDataBundle* bundle : mBundles) {
            if (!bundle)
                continue;
            // The decision between index and X token depends on the Y data, so it is made for each
            // bundle from the type of its own input 1.
            ConnectInputZero(bundle, bundle->GetDataTokenForInput(1).GetDataSourceType(), true);
        }
        return true;
    }

    // The bounds are converted so that the same stretch of data stays visible. A range of 0 to 2
    // metres becomes 0 to 200 centimetres.
    const double minimum = ConvertBound(mXAxisInfo.mMinimum, oldUnit, newUnit);
    const double maximum = ConvertBound(mXAxisInfo.mMaximum, oldUnit, newUnit);
    const bool moved = _SetAxisBounds(&mXAxisInfo, minimum, maximum);
    // The bundles get the new unit even if the bounds did not move, for example because both were
    // 0 or no plot area is known.
    ChangeUnitsForBundles(mXAxisInfo.mAxisID, newUnit);
    // The event is raised after the bundles have changed units, and carries the bounds as stored.
    if (moved) {
        AxisBoundsChanges changes;
        changes.insert(mXAxisInfo.mAxisID, {mXAxisInfo.mAxisID, mXAxisInfo.mMinimum, mXAxisInfo.mMaximum});
        RaiseAxisBoundsChangedEvent(changes);
    }
    return false;
}

void GraphViewModel::SetDependentAxis(ExperimentUID axisID, ExperimentUID measurementID, int unit,
                                      ExperimentUID plotAreaID, int quickCalc, JSONDocument& reply)
{
    // The lock is held through the whole change, including the building of the reply from its
    // results.
    ZWriteLocker lock(&mLock);
    _SetDependentAxis(axisID, measurementID, unit, plotAreaID, quickCalc, reply);
}

void GraphViewModel::_SetDependentAxis(ExperimentUID axisID, ExperimentUID measurementID, int unit,
                                       ExperimentUID plotAreaID, int quickCalc, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    bool measurementChanged = false;
    bool unitChanged = false;
    bool quickCalcChanged = false;
    rapidjson::Value runList(rapidjson::kArrayType);
    // The inner overload does the work and returns the ID in use, which differs from the requested
    // one when a null ID was passed. The answer must carry this ID.
    const ExperimentUID used = _SetDependentAxis(axisID, measurementID, unit, plotAreaID, quickCalc,
                                                 &measurementChanged, &unitChanged, &quickCalcChanged, &runList,
                                                 &allocator);
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_AxisID), IdText(used, allocator), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_MeasurementChanged), measurementChanged, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_UnitChanged), unitChanged, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_QuickCalcChanged), quickCalcChanged, allocator);
    // This echoes the requested value and not the stored one, so a request made by
    // HandleAddDependentAxis answers -1.
    result.AddMember(rapidjson::StringRef(JSONKey_AppliedQC), quickCalc, allocator);
    // The list is filled only when the measurement or the quick calculation changed. After a pure
    // change of unit it is empty, and the bundles already connected remain in use.
    result.AddMember(rapidjson::StringRef(JSONKey_RunList), runList, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

ExperimentUID GraphViewModel::_SetDependentAxis(ExperimentUID axisID, ExperimentUID measurementID, int unit,
                                                ExperimentUID plotAreaID, int quickCalc, bool* measurementChanged,
                                                bool* unitChanged, bool* quickCalcChanged, rapidjson::Value* runList,
                                                rapidjson::Document::AllocatorType* allocator)
{
    // The entry must be created before the lookup by operator[] below, which would otherwise
    // insert a default axis without an ID.
    if (!mYAxisInfos.contains(axisID))
        axisID = _AddDependentAxisData(axisID);
    if (measurementChanged)
        *measurementChanged = false;
    if (unitChanged)
        *unitChanged = false;
    if (quickCalcChanged)
        *quickCalcChanged = false;

    ZData::IRepository* repository = Repo();
    AxisInfo& axis = mYAxisInfos[axisID];
    axis.mPlotAreaID = plotAreaID;
    // Old source and unit are saved before the token is replaced, because the comparisons and the
    // conversion of the bounds need them.
    const ExperimentUID oldSource = axis.mDataToken.GetDataSourceID();
    const ZData::UnitType::Enum oldUnit = axis.mDataToken.GetUnitOfMeasure();
    const ZData::UnitType::Enum newUnit = ZData::UnitType::Enum(unit);
    // Without a repository a token of undefined type is built. It still carries the measurement
    // and unit, so the next call compares against the right values.
    axis.mDataToken = repository ? repository->GetDataToken(measurementID, ExperimentUID(), newUnit)
                                 : ZDataToken(measurementID, ExperimentUID(), ZData::DataSourceType::Undefined, newUnit);

    const bool sourceMoved = measurementID != oldSource;
    const bool unitMoved = newUnit != oldUnit;
    // The value -1 means "leave as it is". With 0 stored, a request of 3 is a change, while 0 and
    // -1 are not.
    const bool qcMoved = quickCalc != -1 && quickCalc != axis.mQuickCalcType;
    bool boundsMoved = false;

    // A new measurement or quick calculation makes the existing bundles useless, so they are
    // dropped and the page connects the runs again from the list it gets. The bounds are not
    // converted on this path.
    if (qcMoved || sourceMoved) {
        if (qcMoved)
            axis.mQuickCalcType = quickCalc;
        // The axis already holds its new token, so it no longer counts for the old measurement.
        // With two axes on one measurement, moving the first leaves a count of 1 and the events
        // stay; moving the second gives 0 and they are cleared. If only the quick calculation
        // changed, this axis itself keeps the count above 0.
        if (ZData::IDataMeasurement* old = repository ? repository->GetDataMeasurement(oldSource) : nullptr)
            if (GetNumberOfAxisInfosReferencingMeasurement(oldSource) == 0)
                ClearDataSetEvents(old);
        if (ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(measurementID)
                                                              : nullptr) {
            // A measurement without normal data sets offers nothing to scale to yet, so the axis
            // is marked as waiting, unless the initial scaling is disabled.
            if (!mDisableInitialScaleToFit
                && measurement->GetNumberOfDataSets(ZData::DataSetFilter::NormalSets) == 0)
                axis.mAwaitingFirstData = true;
            axis.mIndependentData = IsIndependentKind(measurement);
            HandleDataSetEvents(measurement);
        }
        if (mAxisDataInterfaces.contains(axisID)) {
            AxisStateInfo state;
            state.mAxisID = axisID;
            // The list is taken out of the map before its bundles are removed, because
            // RemoveBundle does not touch mAxisDataInterfaces and would leave dead IDs there.
            const QList<ExperimentUID> ids = mAxisDataInterfaces.take(axisID);
            for (const ExperimentUID& id : ids) {
                state.mDataInterfaceIDs.append(id);
                RemoveBundle(id);
            }
            // The event follows the removal, so whoever receives it no longer finds the bundles by
            // the IDs it lists.
            RaiseBundlesDeletedEvent(state);
        }
        if (runList && allocator)
            AddRunsForMeasurement(measurementID, *runList, *allocator);
    } else if (unitMoved) {
        AxisInfo& current = mYAxisInfos[axisID];
        const double minimum = ConvertBound(current.mMinimum, oldUnit, newUnit);
        const double maximum = ConvertBound(current.mMaximum, oldUnit, newUnit);
        boundsMoved = _SetAxisBounds(axisID, minimum, maximum);
        ChangeUnitsForBundles(axisID, newUnit);
    }

    if (measurementChanged)
        *measurementChanged = sourceMoved;
    if (unitChanged)
        *unitChanged = unitMoved;
    if (quickCalcChanged)
        *quickCalcChanged = qcMoved;
    // The event is sent last, when the unit of the bundles and the bounds of the axis agree again.
    if (boundsMoved) {
        const AxisInfo& current = mYAxisInfos[axisID];
        AxisBoundsChanges changes;
        changes.insert(axisID, {axisID, current.mMinimum, current.mMaximum});
        RaiseAxisBoundsChangedEvent(changes);
    }
    return axisID;
}

// A null ID is replaced by a new one, while an unknown but valid ID is kept, so the page may
// choose the ID itself. The caller must use the returned ID.
ExperimentUID GraphViewModel::_AddDependentAxisData(ExperimentUID axisID)
{
    AxisInfo axis(axisID.isNull() ? NewId() : axisID);
    axis.mQuickCalcType = 0;
    axis.mLastCheckedIndex = -1;
    mYAxisInfos.insert(axis.mAxisID, axis);
    return axis.mAxisID;
}

void GraphViewModel::RemovedDependentAxis(ExperimentUID axisID)
{
    if (!mYAxisInfos.contains(axisID))
        return;
    // Taking the axis out first keeps it from counting itself when the remaining users of its
    // measurement are counted below.
    const AxisInfo axis = mYAxisInfos.take(axisID);
    const ExperimentUID source = axis.mDataToken.GetDataSourceID();
    if (ZData::IRepository* repository = Repo())
        if (ZData::IDataMeasurement* measurement = repository->GetDataMeasurement(source))
            if (GetNumberOfAxisInfosReferencingMeasurement(source) == 0)
                ClearDataSetEvents(measurement);
    AxisStateInfo state;
    state.mAxisID = axisID;
    if (mAxisDataInterfaces.contains(axisID)) {
        const QList<ExperimentUID> ids = mAxisDataInterfaces.take(axisID);
        for (const ExperimentUID& id : ids) {
            state.mDataInterfaceIDs.append(id);
            RemoveBundle(id);
        }
    }
    // For an axis that had no bundles this raises nothing, since the list is empty.
    RaiseBundlesDeletedEvent(state);
}

void GraphViewModel::ChangeUnitsForBundles(ExperimentUID axisID, ZData::UnitType::Enum unit)
{
    // The X axis feeds input 0 of each bundle, so its unit goes to all of them. A Y axis concerns
    // only input 1 of its own bundles.
    if (!mXAxisInfo.mAxisID.isNull() && mXAxisInfo.mAxisID == axisID) {
        for (ZData::IDataBundle* bundle : mBundles)
            if (bundle)
                bundle->SetUnitForInput(0, unit);
        return;
    }
    const auto axis = mYAxisInfos.constFind(axisID);
    const auto list = mAxisDataInterfaces.constFind(axisID);
    if (axis == mYAxisInfos.constEnd() || list == mAxisDataInterfaces.constEnd())
        return;
    for (const ExperimentUID& id : list.value()) {
        ZData::IDataBundle* bundle = mBundles.value(id, nullptr);
        if (!bundle)
            continue;
        ZData::IDataSource* source = bundle->GetDataSourceAccess(1);
        // Only a bundle whose input 1 reads the measurement of the axis gets the unit. One
        // connected to another source would be given a unit that does not belong to its data.
        if (source && source->GetID() == axis->mDataToken.GetDataSourceID())
            bundle->SetUnitForInput(1, unit);
    }
}

int GraphViewModel::GetNumberOfAxisInfosReferencingMeasurement(ExperimentUID measurementID)
{
    // The X axis counts too, since a measurement may be shown on both axes. Zero tells the callers
    // that the events of the measurement are no longer needed.
    int count = mXAxisInfo.mDataToken.GetDataSourceID() == measurementID ? 1 : 0;
    for (const AxisInfo& axis : mYAxisInfos)
        if (axis.mDataToken.GetDataSourceID() == measurementID)
            ++count;
    return count;
}

// ---- data interfaces ----

void GraphViewModel::ConnectToDataInterface(ExperimentUID axisID, unsigned int run, JSONDocument& reply)
{
    // The checks below run from the request towards the data: IDs first, then axis, measurement
    // and run. Each failure answers its own code and returns before any bundle is created, so a
    // refused request changes nothing.
    ZWriteLocker lock(&mLock);
    if (axisID.isNull()) {
        SetConnectError(reply, GraphViewModelFunction::ConnectToDataInterface, ViewModelErrorCode::MissingAxisID);
        return;
    }
    if (run == 0) {
        SetConnectError(reply, GraphViewModelFunction::ConnectToDataInterface, ViewModelErrorCode::MissingRunNumber);
        return;
    }
    const auto axisIt = mYAxisInfos.constFind(axisID);
    if (axisIt == mYAxisInfos.constEnd()) {
        SetConnectError(reply, GraphViewModelFunction::ConnectToDataInterface, ViewModelErrorCode::UnknownAxisID);
        return;
    }
    // This is a copy, so later changes to the map cannot invalidate it while the bundle is set up.
    const AxisInfo axis = axisIt.value();
    ZData::IRepository* repository = Repo();
    ZData::IDataMeasurement* measurement =
            repository ? repository->GetDataMeasurement(axis.mDataToken.GetDataSourceID()) : nullptr;
    if (!measurement) {
        SetConnectError(reply, GraphViewModelFunction::ConnectToDataInterface, ViewModelErrorCode::UnknownMeasurement);
        return;
    }
    ZData::IDataInfo* dataSet = measurement->GetDataInfo(ZData::DataParameter::DataGroup::Run, run);
    // Whether a run without data may be connected is left to AllowsRunWithoutData. Where it
    // returns true, dataSet can be null from here on.
    if (!dataSet && !AllowsRunWithoutData()) {
        SetConnectError(reply, GraphViewModelFunction::ConnectToDataInterface, ViewModelErrorCode::NoDataSetForRun);
        return;
    }

    // These defaults are answered for a run without a data set; -1 is also answered for a data set
    // without a symbol.
    QString color = ZColor().GetRGBHexString();
    int symbol = -1;
    if (dataSet) {
        color = dataSet->GetDataSetColor().GetRGBHexString();
        if (ZDataSymbol* shape = dataSet->GetDataSetSymbol())
            symbol = int(shape->GetShape());
    }

    // A repeated request for the same run on the same axis gets the ID of the bundle it already
    // has. Nothing is subscribed a second time.
    ZData::IDataBundle* bundle = FindExistingBundle(axisID, int(run));
    if (!bundle) {
        bundle = CreateSpecificBundle();
        if (!bundle) {
            SetConnectError(reply, GraphViewModelFunction::ConnectToDataInterface,
                            ViewModelErrorCode::UnknownMeasurement);
            return;
        }
        ConfigureSpecificBundle(bundle);
        // The run's own token is used if there is data, else the token of the axis. The unit is
        // set on this local token in both cases, so the bundle delivers values in the unit the
        // axis shows.
        ZDataToken yToken = dataSet ? dataSet->GetDataToken() : axis.mDataToken;
        yToken.SetCompatibleUnitOfMeasure(axis.mDataToken.GetUnitOfMeasure());
        bundle->ConnectInputToData(1, yToken);
        ConnectInputZero(bundle, axis.mDataToken.GetDataSourceType(), UsesIndexForUserEnteredData());
        const ExperimentUID id = bundle->GetBundleID();
        // Both maps must be updated together: mBundles finds a bundle by ID, mAxisDataInterfaces
        // finds the bundles of an axis. Code that removes a bundle has to undo both.
        mBundles.insert(id, bundle);
        mAxisDataInterfaces[axisID].append(id);
        // Zero means no quick calculation, so only positive types are applied, and only to the Y
        // input.
        if (axis.mQuickCalcType > 0)
            bundle->ProcessAdapterToken(
                    1, ZAdapterToken::CreateQuickCalcAdapterToken(ZData::QuickCalcType::Enum(axis.mQuickCalcType)));
        bundle->StatisticsChangedEvent.Subscribe(Delegates::Stats(this, &Graph::OnDataStatsChanged));
        bundle->InputDataSetDeletedEvent.Subscribe(Delegates::SetDeleted(this, &Graph::OnBundleDataSetDeleted));
    }

    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_DataInterfaceID), IdText(bundle->GetBundleID(), allocator),
                     allocator);
    const QByteArray colorText = color.toUtf8();
    result.AddMember(rapidjson::StringRef(JSONKey_DataColor),
                     rapidjson::Value(colorText.constData(), rapidjson::SizeType(colorText.size()), allocator),
                     allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_DataSymbol), symbol, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

ZData::IDataBundle* GraphViewModel::CreateSpecificBundle()
{
    // Without a repository no bundle is made, and ConnectToDataInterface turns the null into an
    // error reply.
    ZData::IRepository* repository = Repo();
    return repository ? repository->CreateDataBundle2D(this) : nullptr;
}

void GraphViewModel::ConfigureSpecificBundle(ZData::IDataBundle* bundle)
{
    if (!bundle)
        return;
    bundle->SetPreviewWindowSize(1);
    bundle->SetUsePreviewData(true);
    bundle->SetPreviewAdapterOption(true);
    bundle->SetLockAllInputs(true);
    // With the shared scope ID the bundles of this graph belong to one selection scope, separate
    // from that of a graph with another ID.
    bundle->SetSelectionScopeID(mSelectionScopeID);
    // RemoveBundle takes this subscription back, so the two must name the same handler.
    bundle->BundleDataChangedEvent.Subscribe(Delegates::DataChanged(this, &Graph::OnBundleDataChanged));
}

// The run is found through the data on input 1, not through a stored number. A bundle whose input
// has no data info, or whose data belongs to another kind of group, does not match.
ZData::IDataBundle* GraphViewModel::FindExistingBundle(ExperimentUID axisID, int run)
{
    const auto list = mAxisDataInterfaces.constFind(axisID);
    if (list == mAxisDataInterfaces.constEnd())
        return nullptr;
    for (const ExperimentUID& id : list.value()) {
        ZData::IDataBundle* bundle = mBundles.value(id, nullptr);
        if (!bundle)
            continue;
        ZData::IDataInfo* info = bundle->GetInputDataInfo(1);
        if (info && info->GetDataGroup() == ZData::DataParameter::DataGroup::Run
            && info->GetDataGroupNumber() == static_cast<unsigned int>(run))
            return bundle;
    }
    return nullptr;
}

// Takes one bundle out of the graph and gives it back to the repository. The list in
// mAxisDataInterfaces is not changed, so callers remove the ID there themselves. An unknown ID is
// ignored.
void GraphViewModel::RemoveBundle(ExperimentUID dataInterfaceID)
{
    if (!mBundles.contains(dataInterfaceID))
        return;
    ZData::IDataBundle* bundle = mBundles.take(dataInterfaceID);
    if (!bundle)
        return;
    // The delegates are built again from the same object and method as at subscription. They must
    // match those, or the bundle would go on calling this view model.
    bundle->StatisticsChangedEvent.Unsubscribe(Delegates::Stats(this, &Graph::OnDataStatsChanged));
    bundle->BundleDataChangedEvent.Unsubscribe(Delegates::DataChanged(this, &Graph::OnBundleDataChanged));
    mSelectedStatistics.remove(dataInterfaceID);
    // The steps from here to the release still use the bundle or its ID, so the release has to
    // come last.
    ClearHandlingOfRunAndDataSetEvents(bundle);
    ClearSelectionInBundle(bundle);
    ClearCurveFit(dataInterfaceID);
    if (ZData::IRepository* repository = Repo())
        repository->ReleaseBundleInterface(bundle);
}

ZData::IDataBundle2D* GraphViewModel::GetBundle2D(const ExperimentUID& dataInterfaceID) const
{
    // The result is null for an unknown ID as well as for a bundle of another kind, since the cast
    // of a null pointer is null.
    return dynamic_cast<ZData::IDataBundle2D*>(mBundles.value(dataInterfaceID, nullptr));
}

ExperimentUID GraphViewModel::GetAxisIDByBundleID(ExperimentUID bundleID) const
{
    // The maps hold no link from bundle to axis, so the lists are searched. A null ID is returned
    // if no axis owns the bundle.
    for (auto it = mAxisDataInterfaces.constBegin(); it != mAxisDataInterfaces.constEnd(); ++it)
        if (it.value().contains(bundleID))
            return it.key();
    return ExperimentUID();
}

void GraphViewModel::ClearCurveFit(ExperimentUID dataInterfaceID)
{
    // Taking the entry out first makes a second call for the same ID find nothing and return.
    ZData::IDataBundle* bundle = mCurveFitBundles.take(dataInterfaceID);
    if (!bundle)
        return;
    // The events are stopped before the fit is cancelled, so a change reported during the
    // cancelling does not reach this view model.
    bundle->BundleDataChangedEvent.Unsubscribe(Delegates::DataChanged(this, &Graph::OnCurveFitBundleDataChangedEvent));
    if (auto* fit = dynamic_cast<ZData::IDataBundleCurveFit*>(bundle)) {
        // The fit is cancelled and its function cleared before the model is deleted below, so the
        // bundle is not left working with a function whose model is gone.
        fit->CancelFit();
        fit->SetFunction(nullptr);
    }
    // The model is owned here and deleted, while the bundle belongs to the repository and is
    // released. An ID without a model gives a null pointer, which delete accepts.
    delete mCurveFitModels.take(dataInterfaceID);
    if (ZData::IRepository* repository = Repo())
        repository->ReleaseBundleInterface(bundle);
}

void GraphViewModel::AddRunsForMeasurement(ExperimentUID measurementID, rapidjson::Value& array,
                                           rapidjson::Document::AllocatorType& allocator)
{
    // The numbers are appended to the caller's array. For a null or unknown measurement it stays
    // as passed, so the reply shows an empty list and no error.
    if (!array.IsArray() || measurementID.isNull())
        return;
    ZData::IRepository* repository = Repo();
    ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(measurementID) : nullptr;
    if (!measurement)
        return;
    QList<ZData::IDataInfo*> sets;
    measurement->GetDataSetList(sets, ZData::DataSetFilter::NormalSets);
    // The group number of each normal data set is added in the order of the list, so sets with the
    // numbers 1, 2 and 4 give [1,2,4].
    for (ZData::IDataInfo* set : sets)
        if (set)
            array.PushBack(rapidjson::Value(set->GetDataGroupNumber()), allocator);
}

// ---- plot areas ----

int GraphViewModel::AddPlotArea(ExperimentUID& plotAreaID)
{
    if (plotAreaID.isNull())
        plotAreaID = NewId();
    // The test must come before the insert. The first area added becomes the plot area of the X
    // axis, without which _SetAxisBounds would refuse to store X bounds.
    if (mPlotAreas.isEmpty())
        mXAxisInfo.mPlotAreaID = plotAreaID;
    PlotAreaInfo area;
    area.mPlotAreaID = plotAreaID;
    // Adding an ID that exists already replaces its entry and resets the geometry, so
    // SetPlotAreaGeometry has to follow again.
    mPlotAreas.insert(plotAreaID, area);
    return 0;
}

int GraphViewModel::RemovePlotArea(const ExperimentUID& plotAreaID)
{
    if (plotAreaID.isNull())
        return ViewModelErrorCode::UnknownPlotAreaID;
    // An unknown area counts as removed already and answers success, so the request can be
    // repeated.
    if (!mPlotAreas.contains(plotAreaID))
        return 0;
    // An area that still shows a Y axis is kept, because the axis would be left with the ID of an
    // area that no longer exists. The page has to move or remove the axis first.
    for (const AxisInfo& axis : mYAxisInfos)
        if (axis.mPlotAreaID == plotAreaID)
            return ViewModelErrorCode::PlotAreaInUse;
    mPlotAreas.remove(plotAreaID);
    return 0;
}

int GraphViewModel::SetPlotAreaGeometry(ExperimentUID plotAreaID, int xOffset, int yOffset, int pixelHeight,
                                        int pixelWidth)
{
    const auto it = mPlotAreas.find(plotAreaID);
    if (it == mPlotAreas.end())
        return ViewModelErrorCode::UnknownPlotAreaID;
    it->mXPixelOffset = xOffset;
    it->mYPixelOffset = yOffset;
    it->mPixelHeight = pixelHeight;
    it->mPixelWidth = pixelWidth;
    // Pixel rows count downwards from the top, so the bottom edge lies at the height of the area.
    it->mPixelBottom = pixelHeight;
    // The scale depends on the pixel length and must follow the new geometry. With a width of 800
    // pixels and an X range of 0 to 20 it becomes 40 pixels per unit.
    if (!mXAxisInfo.mAxisID.isNull())
        mXAxisInfo.mPixelsPerUnit = PixelsPerUnit(pixelWidth, mXAxisInfo.mMinimum, mXAxisInfo.mMaximum);
    for (AxisInfo& axis : mYAxisInfos)
        axis.mPixelsPerUnit = PixelsPerUnit(pixelHeight, axis.mMinimum, axis.mMaximum);
    return 0;
}

double GraphViewModel::PixelsPerUnit(double length, double minimum, double maximum)
{
    const double span = maximum - minimum;
    // An empty, infinite or NaN range would give a useless quotient, so 0 is returned for "no
    // scale". A range of -10 to 10 over 400 pixels gives 20. Callers that divide by the result
    // must test for 0.
    if (span == 0.0 || !std::isfinite(span))
        return 0.0;
    return length / span;
}

// ---- bounds ----

bool GraphViewModel::_SetAxisBounds(AxisInfo* axis, double minimum, double maximum)
{
    // Bounds are stored only for an axis whose plot area is known. Otherwise nothing changes and
    // false is returned, which callers cannot tell from bounds that were already equal.
    if (!axis || axis->mPlotAreaID.isNull())
        return false;
    const auto area = mPlotAreas.constFind(axis->mPlotAreaID);
    if (area == mPlotAreas.constEnd())
        return false;
    // The data extremes are reset to reversed limits, so the first real value compared with them
    // becomes both minimum and maximum. This happens even if the bounds turn out equal.
    axis->mDataMinimum = ZDataValue(DBL_MAX);
    axis->mDataMaximum = ZDataValue(-DBL_MAX);
    bool changed = false;
    // The tolerance keeps rounding differences, such as those from converting units back and
    // forth, from counting as a change and raising an event.
    if (ZDoubleHelper::Compare(axis->mMinimum, minimum, DBL_EPSILON) != 0) {
        axis->mMinimum = minimum;
        changed = true;
    }
    if (ZDoubleHelper::Compare(axis->mMaximum, maximum, DBL_EPSILON) != 0) {
        axis->mMaximum = maximum;
        changed = true;
    }
    // The X axis runs along the width of the area, the others along its height.
    const int length = axis->mAxisID == mXAxisInfo.mAxisID ? area->mPixelWidth : area->mPixelHeight;
    // A length of 0 means the geometry has not been set. The former scale is kept, and
    // SetPlotAreaGeometry works it out from the stored bounds later.
    if (length != 0)
        axis->mPixelsPerUnit = PixelsPerUnit(length, axis->mMinimum, axis->mMaximum);
    return changed;
}

bool GraphViewModel::_SetAxisBounds(ExperimentUID axisID, double minimum, double maximum)
{
    return _SetAxisBounds(FindAxis(axisID), minimum, maximum);
}

void GraphViewModel::RaiseAxisBoundsChangedEvent(AxisBoundsChanges& changes)
{
    if (changes.isEmpty())
        return;
    // The outer key is quoted but the keys inside the items are not. The text is thus a fragment
    // of a JavaScript object and not strict JSON, with items of the form
    // {AxisID:"...",AxisBoundsMinimum:...,AxisBoundsMaximum:...}.
    QString text = QStringLiteral("\"%1\": [").arg(QLatin1String(JSONKey_AxisBoundsChangedInfoList));
    const QString item = QStringLiteral("{") + QLatin1String(JSONKey_AxisID) + QStringLiteral(":\"%1\",")
                         + QLatin1String(JSONKey_AxisBoundsMinimum) + QStringLiteral(":%2,")
                         + QLatin1String(JSONKey_AxisBoundsMaximum) + QStringLiteral(":%3}");
    bool first = true;
    for (const AxisBoundsChangedInfo& change : changes) {
        if (!first)
            text += QLatin1Char(',');
        first = false;
        // The three texts are filled in by one call of arg, so a percent sign in one of them would
        // not be taken for the next placeholder.
        text += item.arg(Braced(change.mAxisID), EventManager::FormatJavascriptNumber(change.mMinimum, 'f', 6),
                         EventManager::FormatJavascriptNumber(change.mMaximum, 'f', 6));
    }
    text += QLatin1Char(']');
    // The caller's collection is emptied once its contents are in the text, so passing it again
    // raises nothing until new changes are added.
    changes.clear();
    RaiseEvent(QLatin1String(kAxisBoundsChanged), text);
}

void GraphViewModel::RaiseBundlesDeletedEvent(const AxisStateInfo& state)
{
    // An event without an axis or without interfaces would tell the page nothing, so it is not
    // raised. Callers need not test for an empty list themselves.
    if (state.mAxisID.isNull() || state.mDataInterfaceIDs.isEmpty())
        return;
    // The text has the form AxisID:"{a}",DataInterfaces:["{b}","{c}"], with the commas placed only
    // between the IDs.
    QString text = QStringLiteral("%1:\"%2\",%3:[")
                           .arg(QLatin1String(JSONKey_AxisID), Braced(state.mAxisID),
                                QLatin1String(JSONKey_DataInterfaces));
    for (int i = 0; i < state.mDataInterfaceIDs.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += QLatin1Char('"') + Braced(state.mDataInterfaceIDs.at(i)) + QLatin1Char('"');
    }
    text += QLatin1Char(']');
    RaiseEvent(QLatin1String(kDataInterfacesDeleted), text);
}

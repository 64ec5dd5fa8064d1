/*
 * Answers the page's JSON requests to the data engine. A request enters through handle, and DoWork
 * finds its method name in one of two tables: a small one that works at any time and a larger one
 * that needs the started engine. The row's member function, named with the suffix Request, reads
 * and checks the parameters, then hands typed values to a worker method that puts the result into
 * the call's reply. A failed parameter is remembered by the ParamReader, so Refused must be
 * checked before a value is used. One shared handler serves the requests, and a transport object
 * it may hold for a reply lives until that reply has been answered.
 */
#include "engine/DataEngineHandler.h"

#include "DataSets/IMultiMeasurementDataTransport.h"
#include "Formatting/ZDateTime.h"
#include "Repository/IRepository.h"
#include "viewmodels/ViewModelBase.h"
#include "hardware/TorvuLibShim.h"
#include "lifecycle/DataEngineController.h"
#include "engine/DataEngineHelper.h"
#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"

#include <QtDebug>

#include <cstring>

// Null until the first request reaches handle, and null again after DeleteInstance.
DataEngineHandler* DataEngineHandler::sInstance = nullptr;

// These strings are what the page sends as the method name, so changing one breaks the page's
// calls even though the code here still builds. Each constant also needs a row in kEngineMethods
// or kMethods below, or FindMethod will not find it.
const char* const DataEngineHandler::Method_IsDataEngineStarted = "IsDataEngineStarted";
const char* const DataEngineHandler::Method_StartDataEngine = "StartDataEngine";
const char* const DataEngineHandler::Method_StartPolling = "StartPolling";
const char* const DataEngineHandler::Method_SetTimeZoneOffset = "SetTimeZoneOffset";
const char* const DataEngineHandler::Method_GetDefaultMeasurements = "GetDefaultMeasurements";
const char* const DataEngineHandler::Method_GetSensorSummary = "GetSensorSummary";
const char* const DataEngineHandler::Method_GetUEDCalcSummary = "GetUEDCalcSummary";
const char* const DataEngineHandler::Method_GetMeasurementNameExists = "GetMeasurementNameExists";
const char* const DataEngineHandler::Method_GetMeasurementDisplayRange = "GetMeasurementDisplayRange";
const char* const DataEngineHandler::Method_GetUnitFamilyInfo = "GetUnitFamilyInfo";
const char* const DataEngineHandler::Method_GetUnitFormatInfo = "GetUnitFormatInfo";
const char* const DataEngineHandler::Method_GetUnitFormatInfoList = "GetUnitFormatInfoList";
const char* const DataEngineHandler::Method_SetDefaultUnitsByUnitFormat = "SetDefaultUnitsByUnitFormat";
const char* const DataEngineHandler::Method_GetDataSourceAndUnitNames = "GetDataSourceAndUnitNames";
// Differs by one letter from GetMeasurementRunList further down. This one reads no parameters,
// while the other needs a "measurementEUID".
const char* const DataEngineHandler::Method_GetMeasurementsRunList = "GetMeasurementsRunList";
const char* const DataEngineHandler::Method_RestoreUEDDataSets = "RestoreUEDDataSets";
const char* const DataEngineHandler::Method_GetNonProtectedUEDList = "GetNonProtectedUEDList";
const char* const DataEngineHandler::Method_GetDataEngineInfo = "GetDataEngineInfo";
const char* const DataEngineHandler::Method_GetMeasurementAndUnitName = "GetMeasurementAndUnitName";
const char* const DataEngineHandler::Method_GetMeasurementAndUnitNameList = "GetMeasurementAndUnitNameList";
const char* const DataEngineHandler::Method_GetDataSymbolAndRunColor = "GetDataSymbolAndRunColor";
const char* const DataEngineHandler::Method_LocalizeRunNames = "LocalizeRunNames";
const char* const DataEngineHandler::Method_GetMeasurementRunList = "GetMeasurementRunList";
const char* const DataEngineHandler::Method_GetPeriodicSensorData = "GetPeriodicSensorData";
const char* const DataEngineHandler::Method_GetManualSensorData = "GetManualSensorData";
const char* const DataEngineHandler::Method_SetSensorData = "SetSensorData";
const char* const DataEngineHandler::Method_SetUserEnteredDataValue = "SetUserEnteredDataValue";
const char* const DataEngineHandler::Method_GetMeasurementProperties = "GetMeasurementProperties";
const char* const DataEngineHandler::Method_SetMeasurementProperties = "SetMeasurementProperties";
const char* const DataEngineHandler::Method_GetMeasurementNumberFormatter = "GetMeasurementNumberFormatter";
const char* const DataEngineHandler::Method_GetMeasurementSamplePeriod = "GetMeasurementSamplePeriod";
const char* const DataEngineHandler::Method_CreateUEDMeasurement = "CreateUEDMeasurement";
const char* const DataEngineHandler::Method_GetDefaultUEDMeasurement = "GetDefaultUEDMeasurement";
const char* const DataEngineHandler::Method_CreateNextUEDRun = "CreateNextUEDRun";
const char* const DataEngineHandler::Method_EditCalculations = "EditCalculations";
const char* const DataEngineHandler::Method_ApplyCalculations = "ApplyCalculations";
const char* const DataEngineHandler::Method_CancelCalculations = "CancelCalculations";
const char* const DataEngineHandler::Method_ParseCalculation = "ParseCalculation";
const char* const DataEngineHandler::Method_RemoveCalculation = "RemoveCalculation";
// The page sends the short form.
const char* const DataEngineHandler::Method_EnumerateCalculations = "EnumCalculations";
const char* const DataEngineHandler::Method_SyncCalculations = "SyncCalculations";
const char* const DataEngineHandler::Method_HasGPSData = "HasGPSData";
const char* const DataEngineHandler::Method_DeleteNonProtectedUEDRuns = "DeleteNonProtectedUEDRuns";
const char* const DataEngineHandler::Method_IsScienceJournalRunning = "IsScienceJournalRunning";

// Parameter and result names as they appear in the JSON. Their capitalisation is mixed, for
// example "runNumber" beside "RunItems", and JSON names are case-sensitive, so copy them exactly.
// Some are handed to rapidjson::StringRef, which keeps the pointer instead of copying the text;
// that works because string literals live as long as the program.
const char* const DataEngineHandler::JSONKey_SensorListIncludesTime = "sensorListIncludesTime";
const char* const DataEngineHandler::JSONKey_SourceListIncludesConsts = "sourceListIncludesConstants";
const char* const DataEngineHandler::JSONKey_SpecifiedGenericMeasType = "SpecifiedGenericMeasType";
const char* const DataEngineHandler::JSONKey_ExcludedMeasurementTypes = "ExcludedMeasurementTypes";
const char* const DataEngineHandler::JSONKey_TimeMeasurementItem = "TimeMeasurementItem";
const char* const DataEngineHandler::JSONKey_MeasurementRunNumber = "runNumber";
const char* const DataEngineHandler::JSONKey_HighestRunNumber = "highestRunNumber";
const char* const DataEngineHandler::JSONKey_RunItems = "RunItems";
const char* const DataEngineHandler::JSONKey_DataSourceNameList = "dataSourceNameList";
const char* const DataEngineHandler::JSONKey_MeasurementToRunList = "measurementToRunList";
const char* const DataEngineHandler::JSONKey_NonProtectedUEDList = "nonProtectedUEDList";
const char* const DataEngineHandler::JSONKey_ClockTime = "clockTime";
const char* const DataEngineHandler::JSONKey_StartIndicesMap = "startIndicesMap";
const char* const DataEngineHandler::JSONKey_NumManualDataPreviewPoints = "numPreviewPoints";
const char* const DataEngineHandler::JSONKey_EncodeAllData = "encodeAllData";
const char* const DataEngineHandler::JSONKey_SensorData = "sensorData";
const char* const DataEngineHandler::JSONKey_TargetIndex = "targetIndex";
const char* const DataEngineHandler::JSONKey_MeasurementProperties = "measurementProperties";
const char* const DataEngineHandler::JSONKey_UsePreferredColor = "UsePreferredColor";
const char* const DataEngineHandler::JSONKey_PreferredColor = "PreferredColor";
const char* const DataEngineHandler::JSONKey_UEDIsStringMeasurement = "isStringMeasurement";
// The text differs from the constant's name, as it also does for "numPreviewPoints",
// "prepForSync", "returnCalcInfo" and "nameErrorString". Search for the literal when tracing a
// message from the page.
const char* const DataEngineHandler::JSONKey_UEDNewSetGetsPriorData = "getNewSetGetsPriorSetDataBool";
const char* const DataEngineHandler::JSONKey_UEDProtectFromRunDeletion = "protectDataFromRunDeletion";
const char* const DataEngineHandler::JSONKey_DataIndex = "dataIndex";
const char* const DataEngineHandler::JSONKey_StringValue = "stringValue";
const char* const DataEngineHandler::JSONKey_CalculationIndex = "calcIndex";
const char* const DataEngineHandler::JSONKey_CalculationOriginIndex = "originIndex";
const char* const DataEngineHandler::JSONKey_CalculationUsesDegrees = "calcUsesDegrees";
const char* const DataEngineHandler::JSONKey_CalculationEquation = "calcEquation";
const char* const DataEngineHandler::JSONKey_CalculationName = "calcName";
const char* const DataEngineHandler::JSONKey_CalculationValidity = "calcValidity";
const char* const DataEngineHandler::JSONKey_CalculationIsMeasurement = "calcIsMeasurement";
const char* const DataEngineHandler::JSONKey_CalculationValue = "calcValue";
const char* const DataEngineHandler::JSONKey_CalculationReferenced = "calcReferenced";
const char* const DataEngineHandler::JSONKey_CalculationBadString = "nameErrorString";
const char* const DataEngineHandler::JSONKey_CalculationPropertiesID = "calcPropertiesID";
const char* const DataEngineHandler::JSONKey_CalculationPropertiesMap = "calcPropertiesMap";
const char* const DataEngineHandler::JSONKey_CalculationPrepareForSynch = "prepForSync";
const char* const DataEngineHandler::JSONKey_CalculationInfoRequested = "returnCalcInfo";
const char* const DataEngineHandler::JSONKey_CalculationComplete = "calcComplete";
const char* const DataEngineHandler::JSONKey_CalculationInfo = "calcInfo";
const char* const DataEngineHandler::JSONKey_CalculationInfoList = "calcList";
const char* const DataEngineHandler::JSONKey_CalculationHasNewVariables = "newCalcVarsInserted";
const char* const DataEngineHandler::JSONKey_TZOffsetSeconds = "TZOffsetSeconds";

namespace {

// False both when there is no controller, before Start or after Stop, and when the controller
// exists but its start has not completed. mStarted is a plain bool that belongs to the data-engine
// thread, so call this there.
bool EngineStarted()
{
    DataEngineController* controller = DataEngineController::sInstance;
    return controller && controller->mStarted;
}

// Only writes to the debug log; the caller still has to answer the request.
void LogEngineNotStarted()
{
    qDebug() << QStringLiteral("DataEngineHandler:: DataEngine not started (Remember USE_DEBUG_APP_PATHS?)");
}

// The required "measurementEUID"; the null id when missing or no string.
ExperimentUID RequiredId(ParamReader& params)
{
    // Starts as the null id, which is what the caller gets when RequireId fails. The null id alone
    // does not stop a request; the caller has to check params.Refused().
    ExperimentUID id;
    params.RequireId("measurementEUID", id);
    return id;
}

QString RequiredText(ParamReader& params, const char* name)
{
    // Stays empty when the parameter fails. An empty string sent by the page gives the same value,
    // so only params.Refused() tells the two apart.
    QString text;
    params.RequireString(name, text);
    return text;
}

ZData::UnitType::Enum RequiredUnitType(ParamReader& params)
{
    // The cast checks no range, so an integer that names no unit type still goes on to the worker
    // method. The same holds for RequiredUnitFormat below.
    return static_cast<ZData::UnitType::Enum>(params.RequiredInt("unitType"));
}

ZData::UnitFormat::Enum RequiredUnitFormat(ParamReader& params)
{
    return static_cast<ZData::UnitFormat::Enum>(params.RequiredInt("unitFormat"));
}

} // namespace

// The engine's own methods, which answer before the engine has started.
const MethodRow<DataEngineHandler> DataEngineHandler::kEngineMethods[] = {
    {Method_IsDataEngineStarted, &DataEngineHandler::IsDataEngineStartedRequest},
    {Method_StartDataEngine, &DataEngineHandler::StartDataEngineRequest},
    {Method_StartPolling, &DataEngineHandler::StartPollingRequest},
    {Method_SetTimeZoneOffset, &DataEngineHandler::SetTimeZoneOffsetRequest},
};

// The methods that wait for the started engine.
const MethodRow<DataEngineHandler> DataEngineHandler::kMethods[] = {
    {Method_HasGPSData, &DataEngineHandler::HasGPSDataRequest},
    {Method_IsScienceJournalRunning, &DataEngineHandler::IsScienceJournalRunningRequest},
    // Measurement lists and summaries.
    {Method_GetDefaultMeasurements, &DataEngineHandler::GetDefaultMeasurementsRequest},
    {Method_GetSensorSummary, &DataEngineHandler::GetSensorSummaryRequest},
    {Method_GetUEDCalcSummary, &DataEngineHandler::GetUEDCalcSummaryRequest},
    {Method_GetMeasurementNameExists, &DataEngineHandler::GetMeasurementNameExistsRequest},
    {Method_GetDataSourceAndUnitNames, &DataEngineHandler::GetDataSourceAndUnitNamesRequest},
    {Method_GetMeasurementsRunList, &DataEngineHandler::GetMeasurementsRunListRequest},
    // Runs of a measurement.
    {Method_GetMeasurementRunList, &DataEngineHandler::GetMeasurementRunListRequest},
    {Method_GetDataSymbolAndRunColor, &DataEngineHandler::GetDataSymbolAndRunColorRequest},
    {Method_LocalizeRunNames, &DataEngineHandler::LocalizeRunNamesRequest},
    // Sensor data transport.
    {Method_GetPeriodicSensorData, &DataEngineHandler::GetPeriodicSensorDataRequest},
    {Method_GetManualSensorData, &DataEngineHandler::GetManualSensorDataRequest},
    {Method_SetSensorData, &DataEngineHandler::SetSensorDataRequest},
    // Units, names and display ranges.
    {Method_GetMeasurementDisplayRange, &DataEngineHandler::GetMeasurementDisplayRangeRequest},
    {Method_GetUnitFamilyInfo, &DataEngineHandler::GetUnitFamilyInfoRequest},
    {Method_GetUnitFormatInfo, &DataEngineHandler::GetUnitFormatInfoRequest},
    {Method_GetUnitFormatInfoList, &DataEngineHandler::GetUnitFormatInfoListRequest},
    {Method_SetDefaultUnitsByUnitFormat, &DataEngineHandler::SetDefaultUnitsByUnitFormatRequest},
    {Method_GetMeasurementAndUnitName, &DataEngineHandler::GetMeasurementAndUnitNameRequest},
    {Method_GetMeasurementAndUnitNameList, &DataEngineHandler::GetMeasurementAndUnitNameListRequest},
    // User-entered data.
    {Method_RestoreUEDDataSets, &DataEngineHandler::RestoreUEDDataSetsRequest},
    {Method_GetNonProtectedUEDList, &DataEngineHandler::GetNonProtectedUEDListRequest},
    {Method_GetDataEngineInfo, &DataEngineHandler::GetDataEngineInfoRequest},
    {Method_SetUserEnteredDataValue, &DataEngineHandler::SetUserEnteredDataValueRequest},
    {Method_CreateUEDMeasurement, &DataEngineHandler::CreateUEDMeasurementRequest},
    {Method_GetDefaultUEDMeasurement, &DataEngineHandler::GetDefaultUEDMeasurementRequest},
    {Method_CreateNextUEDRun, &DataEngineHandler::CreateNextUEDRunRequest},
    {Method_DeleteNonProtectedUEDRuns, &DataEngineHandler::DeleteNonProtectedUEDRunsRequest},
    // Measurement properties.
    {Method_GetMeasurementProperties, &DataEngineHandler::GetMeasurementPropertiesRequest},
    {Method_SetMeasurementProperties, &DataEngineHandler::SetMeasurementPropertiesRequest},
    {Method_GetMeasurementNumberFormatter, &DataEngineHandler::GetMeasurementNumberFormatterRequest},
    {Method_GetMeasurementSamplePeriod, &DataEngineHandler::GetMeasurementSamplePeriodRequest},
    // Calculator editing.
    {Method_EditCalculations, &DataEngineHandler::EditCalculationsRequest},
    {Method_ApplyCalculations, &DataEngineHandler::ApplyCalculationsRequest},
    {Method_CancelCalculations, &DataEngineHandler::CancelCalculationsRequest},
    {Method_ParseCalculation, &DataEngineHandler::ParseCalculationRequest},
    {Method_RemoveCalculation, &DataEngineHandler::RemoveCalculationRequest},
    {Method_EnumerateCalculations, &DataEngineHandler::EnumerateCalculationsRequest},
    {Method_SyncCalculations, &DataEngineHandler::SyncCalculationsRequest},
};

// Lists the names of both tables, those that answer before the start first. A new row in either
// table shows up here without further work.
std::vector<std::string> DataEngineHandler::MethodNames()
{
    // The leading colons pick the free function that reads a table; without them the name would
    // mean this member function, which takes no argument.
    std::vector<std::string> names = ::MethodNames(kEngineMethods);
    // The loop keeps the returned list alive until it ends, so its strings can be moved out
    // instead of copied.
    for (std::string& name : ::MethodNames(kMethods))
        names.push_back(std::move(name));
    return names;
}

DataEngineHandler::~DataEngineHandler()
{
    // Usually null here, since DoWork clears it after each answered call; deleting null does
    // nothing.
    delete mReplyTransport;
}

// The entry point for page requests. The request is held by its pointer for the whole call, so the
// reference given to DoWork stays valid until DoWork returns.
void DataEngineHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    // The handler is created on first use and without a lock, so requests must arrive on one
    // thread, the one on which the engine's request handlers live.
    if (!sInstance)
        sInstance = new DataEngineHandler;
    sInstance->DoWork(*request, completion);
}

// Used by the tests; nothing in the core calls it.
void DataEngineHandler::DeleteInstance()
{
    delete sInstance;
    // Cleared so that the next handle call builds a new handler instead of using the deleted one.
    sInstance = nullptr;
}

// Takes one request from lookup to reply. There are three ways out: the request is incomplete, the
// engine it needs has not started, or AnswerCall runs the row that was found.
void DataEngineHandler::DoWork(const PageRequest& request, HandlerCallbackFunction completion)
{
    // Built with the request's id so that the page can match the answer to its question. It is
    // declared before the call object that works on it, and so outlives it.
    JSONDocument reply(request.Id());
    MethodCall call(request, reply, completion);
    // Has to come before the lookup: when it returns true the request is finished, and no method
    // may run for it.
    if (call.RefuseIncomplete())
        return;
    // This table is searched first because a hit here skips the engine check below.
    // StartDataEngine depends on that, since it could otherwise never be reached while the engine
    // is stopped.
    const MethodRow<DataEngineHandler>* row = FindMethod(kEngineMethods, request.Method());
    if (!row) {
        row = FindMethod(kMethods, request.Method());
        // Checked whatever the second lookup gave, so before the start an unknown method name gets
        // the same answer as a known one that needs the engine.
        if (!EngineStarted()) {
            LogEngineNotStarted();
            // The reply goes out with no result or error added here. For example, GetSensorSummary
            // sent before the start comes back with neither a list nor a refusal of its
            // parameters.
            call.Send(reply.GetString());
            return;
        }
    }
    // The row is null when neither table has the name, and it is passed on like that, so
    // AnswerCall has to deal with a null row.
    AnswerCall(*this, row, kReplies, call);
    // Deleted only after AnswerCall has returned, so that a reply can use the transport's data
    // until then. Setting the pointer to null keeps the next request and the destructor from
    // deleting it again.
    delete mReplyTransport;
    mReplyTransport = nullptr;
}

// ---------------------------------------------------------------------------
// The methods: each reads its parameters, and acts only when they are valid.

void DataEngineHandler::IsDataEngineStartedRequest(MethodCall& call)
{
    // The result is added in both cases; a stopped engine is a normal answer of false here, and
    // the log line is extra.
    call.reply.AddMember("result", EngineStarted(), call.Allocator());
    if (!EngineStarted())
        LogEngineNotStarted();
}

void DataEngineHandler::StartDataEngineRequest(MethodCall& call)
{
    StartDataEngine(call.reply);
}

void DataEngineHandler::StartPollingRequest(MethodCall& call)
{
    StartPolling(call.reply);
}

void DataEngineHandler::SetTimeZoneOffsetRequest(MethodCall& call)
{
    // Any other type reads as absent: nothing changes.
    const rapidjson::Value* offset = call.params.Optional(JSONKey_TZOffsetSeconds, ParamType::Int);
    // The second argument tells a missing offset from a real offset of 0, which the number alone
    // cannot do.
    SetTimeZoneOffset(offset ? offset->GetInt() : 0, offset != nullptr, call.reply);
}

void DataEngineHandler::HasGPSDataRequest(MethodCall& call)
{
    HasGPSData(call.reply);
}

void DataEngineHandler::IsScienceJournalRunningRequest(MethodCall& call)
{
    IsScienceJournalRunning(call.reply);
}

void DataEngineHandler::GetDefaultMeasurementsRequest(MethodCall& call)
{
    GetDefaultMeasurements(call.reply);
}

void DataEngineHandler::GetSensorSummaryRequest(MethodCall& call)
{
    ParamReader& params = call.params;
    // Checked on its own before the other two are read, because those use Optional, which does not
    // refuse by itself.
    const bool includeTime = params.RequiredBool(JSONKey_SensorListIncludesTime);
    if (params.Refused())
        return;
    // The exclusion list is read without a presence check: absent counts as the wrong type.
    const rapidjson::Value* excludedValue = params.Optional(JSONKey_ExcludedMeasurementTypes, ParamType::IntArray);
    // Read as any number and then tested for int, so that a fraction is refused instead of
    // ignored. With 3 the type is 3, with 3.5 the request is refused, and with the text "3" the
    // value reads as absent and becomes -1 below.
    const rapidjson::Value* genericValue = params.Optional(JSONKey_SpecifiedGenericMeasType, ParamType::Number);
    if (!excludedValue || (genericValue && !genericValue->IsInt())) {
        params.Refuse();
        return;
    }
    // GetInt needs an int in every element, which the IntArray check above has to guarantee. An
    // empty array is valid and excludes nothing.
    QList<ZData::GenericMeasurementType::Enum> excluded;
    for (const rapidjson::Value& type : excludedValue->GetArray())
        excluded << static_cast<ZData::GenericMeasurementType::Enum>(type.GetInt());
    // -1 stands for no type given, and it goes through the enum cast like any other value.
    const int generic = genericValue ? genericValue->GetInt() : -1;
    GetSensorSummary(includeTime, static_cast<ZData::GenericMeasurementType::Enum>(generic), excluded, call.reply);
}

void DataEngineHandler::GetUEDCalcSummaryRequest(MethodCall& call)
{
    // Never refuses: a missing value and one that is not a bool both count as false.
    const rapidjson::Value* constants = call.params.Optional(JSONKey_SourceListIncludesConsts, ParamType::Bool);
    GetUEDAndCalcSummary(constants && constants->GetBool(), call.reply);
}

void DataEngineHandler::GetMeasurementNameExistsRequest(MethodCall& call)
{
    const QString name = RequiredText(call.params, "measurementName");
    if (!call.params.Refused())
        GetMeasurementNameExists(name, call.reply);
}

void DataEngineHandler::GetDataSourceAndUnitNamesRequest(MethodCall& call)
{
    GetDataSourceAndUnitNames(call.reply);
}

void DataEngineHandler::GetMeasurementsRunListRequest(MethodCall& call)
{
    GetMeasurementsRunList(call.reply);
}

void DataEngineHandler::GetMeasurementRunListRequest(MethodCall& call)
{
    // Find treats a missing id and a badly typed one differently: a bad type marks the call as
    // refused, while a missing id only gives null. Refused is therefore checked first, and what is
    // left with a null pointer is the missing id, which gets its own error code.
    const rapidjson::Value* id = call.params.Find("measurementEUID", ParamType::String);
    if (call.params.Refused())
        return;
    if (!id) {
        ViewModelBase::SetConnectError(call.reply, 0, ViewModelErrorCode::MissingMeasurementEUID);
        return;
    }
    // The id's text up to a zero byte.
    GetMeasurementRunList(ExperimentUID(QString::fromUtf8(id->GetString())), call.reply);
}

void DataEngineHandler::GetDataSymbolAndRunColorRequest(MethodCall& call)
{
    // The pointer may be used only after the Refused check below, since a failed Require leaves
    // nothing to read.
    const rapidjson::Value* id = call.params.Require("measurementEUID", ParamType::String);
    const int run = call.params.RequiredInt(JSONKey_MeasurementRunNumber);
    if (call.params.Refused())
        return;
    // The id's text up to a zero byte.
    ExperimentUID measurement(QString::fromUtf8(id->GetString()));
    GetDataSymbolAndRunColor(measurement, run, call.reply);
}

void DataEngineHandler::LocalizeRunNamesRequest(MethodCall& call)
{
    LocalizeRunNames(call.reply);
}

void DataEngineHandler::GetPeriodicSensorDataRequest(MethodCall& call)
{
    ParamReader& params = call.params;
    // All three parameters are read before the single check. Reading goes on after a failed one,
    // and the reader remembers the failure.
    const int run = params.RequiredInt(JSONKey_MeasurementRunNumber);
    const rapidjson::Value* starts = params.Require(JSONKey_StartIndicesMap, ParamType::Object);
    const bool encodeAll = params.RequiredBool(JSONKey_EncodeAllData);
    if (!params.Refused())
        GetPeriodicSensorData(run, *starts, encodeAll, call.reply);
}

void DataEngineHandler::GetManualSensorDataRequest(MethodCall& call)
{
    const int run = call.params.RequiredInt(JSONKey_MeasurementRunNumber);
    const int previewPoints = call.params.RequiredInt(JSONKey_NumManualDataPreviewPoints);
    if (!call.params.Refused())
        GetManualSensorData(run, previewPoints, call.reply);
}

void DataEngineHandler::SetSensorDataRequest(MethodCall& call)
{
    ParamReader& params = call.params;
    const int run = params.RequiredInt(JSONKey_MeasurementRunNumber);
    const double clockTime = params.RequiredNumber(JSONKey_ClockTime);
    const rapidjson::Value* items = params.Require(JSONKey_SensorData, ParamType::Array);
    // Optional, but a value of the wrong type refuses the whole request. It is read before the
    // data is written so that a bad target cannot leave the sensor data half applied.
    const rapidjson::Value* target = params.Find(JSONKey_TargetIndex, ParamType::UInt);
    if (params.Refused())
        return;
    // Every item is checked before anything is written.
    if (!AreTransportItems(*items)) {
        params.Refuse();
        return;
    }
    // Data first, then the target. Neither call is given the reply, so this method adds no result
    // of its own.
    SetSensorData(run, clockTime, *items);
    // Tests whether the target was sent, not its value, so an index of 0 is applied too.
    if (target)
        SetManualSamplingTarget(target->GetUint());
}

void DataEngineHandler::GetMeasurementDisplayRangeRequest(MethodCall& call)
{
    const ExperimentUID id = RequiredId(call.params);
    const ZData::UnitType::Enum unitType = RequiredUnitType(call.params);
    if (!call.params.Refused())
        GetMeasurementDisplayRange(id, unitType, call.reply);
}

void DataEngineHandler::GetUnitFamilyInfoRequest(MethodCall& call)
{
    const ZData::UnitType::Enum unitType = RequiredUnitType(call.params);
    if (!call.params.Refused())
        GetUnitFamilyInfo(unitType, call.reply);
}

void DataEngineHandler::GetUnitFormatInfoRequest(MethodCall& call)
{
    const ExperimentUID id = RequiredId(call.params);
    const ZData::UnitType::Enum unitType = RequiredUnitType(call.params);
    const ZData::UnitFormat::Enum format = RequiredUnitFormat(call.params);
    if (!call.params.Refused())
        GetUnitFormatInfo(id, unitType, format, call.reply);
}

void DataEngineHandler::GetUnitFormatInfoListRequest(MethodCall& call)
{
    // The same name holds an array of ids here and a single id in GetUnitFormatInfo. The two
    // arrays are passed on as they came, and their lengths are not compared here.
    const rapidjson::Value* ids = call.params.Require("measurementEUID", ParamType::StringArray);
    const rapidjson::Value* unitTypes = call.params.Require("unitType", ParamType::IntArray);
    const ZData::UnitFormat::Enum format = RequiredUnitFormat(call.params);
    if (!call.params.Refused())
        GetUnitFormatInfoList(*ids, *unitTypes, format, call.reply);
}

void DataEngineHandler::SetDefaultUnitsByUnitFormatRequest(MethodCall& call)
{
    const ZData::UnitFormat::Enum format = RequiredUnitFormat(call.params);
    if (!call.params.Refused())
        SetDefaultUnitsByUnitFormat(format, call.reply);
}

void DataEngineHandler::GetMeasurementAndUnitNameRequest(MethodCall& call)
{
    const ExperimentUID id = RequiredId(call.params);
    const ZData::UnitType::Enum unitType = RequiredUnitType(call.params);
    if (!call.params.Refused())
        GetMeasurementAndUnitName(id, unitType, call.reply);
}

void DataEngineHandler::GetMeasurementAndUnitNameListRequest(MethodCall& call)
{
    // Both arrays point into the request's parameters and are not copied, so they are valid only
    // while this request is being handled.
    const rapidjson::Value* ids = call.params.Require("measurementEUID", ParamType::StringArray);
    const rapidjson::Value* unitTypes = call.params.Require("unitType", ParamType::IntArray);
    if (!call.params.Refused())
        GetMeasurementAndUnitNameList(*ids, *unitTypes, call.reply);
}

void DataEngineHandler::RestoreUEDDataSetsRequest(MethodCall& call)
{
    RestoreUEDDataSets(call.reply);
}

void DataEngineHandler::GetNonProtectedUEDListRequest(MethodCall& call)
{
    GetNonProtectedUEDList(call.reply);
}

void DataEngineHandler::GetDataEngineInfoRequest(MethodCall& call)
{
    GetDataEngineInfo(call.reply);
}

void DataEngineHandler::SetUserEnteredDataValueRequest(MethodCall& call)
{
    ParamReader& params = call.params;
    const ExperimentUID id = RequiredId(params);
    const int run = params.RequiredInt(JSONKey_MeasurementRunNumber);
    // Any integer passes here, negative ones included; run and index are not checked against the
    // stored data at this point.
    const int index = params.RequiredInt(JSONKey_DataIndex);
    const QString text = RequiredText(params, JSONKey_StringValue);
    if (!params.Refused())
        SetUserEnteredDataValue(id, run, index, text, call.reply);
}

void DataEngineHandler::CreateUEDMeasurementRequest(MethodCall& call)
{
    ParamReader& params = call.params;
    const QString name = RequiredText(params, "measurementName");
    const QString unit = RequiredText(params, "unitName");
    const bool newSetGetsPriorData = params.RequiredBool(JSONKey_UEDNewSetGetsPriorData);
    const bool protect = params.RequiredBool(JSONKey_UEDProtectFromRunDeletion);
    // The id is optional: when the page leaves it out, CreateUED gets the null id. Name, unit and
    // both flags are required.
    ExperimentUID id;
    params.Id("measurementEUID", id);
    if (!params.Refused())
        CreateUED(name, unit, newSetGetsPriorData, protect, id, call.reply);
}

void DataEngineHandler::GetDefaultUEDMeasurementRequest(MethodCall& call)
{
    const ExperimentUID id = RequiredId(call.params);
    if (!call.params.Refused())
        GetDefaultUEDMeasurement(id, call.reply);
}

void DataEngineHandler::CreateNextUEDRunRequest(MethodCall& call)
{
    const ExperimentUID id = RequiredId(call.params);
    if (!call.params.Refused())
        CreateNextUEDRun(id, call.reply);
}

void DataEngineHandler::DeleteNonProtectedUEDRunsRequest(MethodCall& call)
{
    // This parameter is refused by the reader itself, while the highest run below needs an
    // explicit Refuse. With a run number of 2 and no highest run, nothing is deleted and the
    // request is refused.
    const int run = call.params.RequiredInt(JSONKey_MeasurementRunNumber);
    if (call.params.Refused())
        return;
    // The highest run is read without a presence check: absent counts as the wrong type.
    const rapidjson::Value* highest = call.params.Optional(JSONKey_HighestRunNumber, ParamType::Int);
    if (!highest) {
        call.params.Refuse();
        return;
    }
    DeleteNonProtectedUEDRuns(run, highest->GetInt(), call.reply);
}

void DataEngineHandler::GetMeasurementPropertiesRequest(MethodCall& call)
{
    const ExperimentUID id = RequiredId(call.params);
    if (!call.params.Refused())
        GetMeasurementProperties(id, call.reply);
}

void DataEngineHandler::SetMeasurementPropertiesRequest(MethodCall& call)
{
    const ExperimentUID id = RequiredId(call.params);
    const rapidjson::Value* properties = call.params.Require(JSONKey_MeasurementProperties, ParamType::Object);
    if (call.params.Refused())
        return;
    // Starts as a JSON null, is passed to the worker method and is not read here afterwards.
    rapidjson::Value profile;
    SetMeasurementProperties(id, *properties, profile, call.reply);
}

void DataEngineHandler::GetMeasurementNumberFormatterRequest(MethodCall& call)
{
    const ExperimentUID id = RequiredId(call.params);
    if (!call.params.Refused())
        GetMeasurementNumberFormatter(id, call.reply);
}

void DataEngineHandler::GetMeasurementSamplePeriodRequest(MethodCall& call)
{
    const ExperimentUID id = RequiredId(call.params);
    // Goes to the helper directly instead of through a method of this class, but fills the same
    // reply.
    if (!call.params.Refused())
        DataEngineHelper::GetMeasurementSamplePeriod(id, call.reply);
}

void DataEngineHandler::EditCalculationsRequest(MethodCall& call)
{
    EditCalculations(call.reply);
}

void DataEngineHandler::ApplyCalculationsRequest(MethodCall& call)
{
    ParamReader& params = call.params;
    const rapidjson::Value* map = params.Require(JSONKey_CalculationPropertiesMap, ParamType::Object);
    // Both flags stay false when the page leaves them out. The map is required, though it may be
    // an empty object.
    bool prepForSync = false;
    bool returnCalcInfo = false;
    params.Bool(JSONKey_CalculationPrepareForSynch, prepForSync);
    params.Bool(JSONKey_CalculationInfoRequested, returnCalcInfo);
    // The check comes after the optional flags as well, so anything the reader refuses in them
    // stops the change before it is applied.
    if (!params.Refused())
        ApplyCalculations({}, *map, prepForSync, returnCalcInfo, call.reply);
}

void DataEngineHandler::CancelCalculationsRequest(MethodCall& call)
{
    CancelCalculations(call.reply);
}

void DataEngineHandler::ParseCalculationRequest(MethodCall& call)
{
    ParamReader& params = call.params;
    const int index = params.RequiredInt(JSONKey_CalculationIndex);
    const QString equation = RequiredText(params, JSONKey_CalculationEquation);
    const bool degrees = params.RequiredBool(JSONKey_CalculationUsesDegrees);
    // The arguments are passed in another order than they are read: the degrees flag goes before
    // the equation.
    if (!params.Refused())
        ParseCalculation(index, degrees, equation, call.reply);
}

void DataEngineHandler::RemoveCalculationRequest(MethodCall& call)
{
    const int index = call.params.RequiredInt(JSONKey_CalculationIndex);
    if (!call.params.Refused())
        RemoveCalculation(index, call.reply);
}

void DataEngineHandler::EnumerateCalculationsRequest(MethodCall& call)
{
    const bool complete = call.params.RequiredBool(JSONKey_CalculationComplete);
    if (!call.params.Refused())
        EnumerateCalculations(complete, call.reply);
}

void DataEngineHandler::SyncCalculationsRequest(MethodCall& call)
{
    // A missing map is allowed and replaced by an empty object below, but a map that is not an
    // object refuses the request.
    const rapidjson::Value* map = call.params.Find(JSONKey_CalculationPropertiesMap, ParamType::Object);
    if (call.params.Refused())
        return;
    // A list of another type answers false rather than an error.
    const rapidjson::Value* list = call.params.Optional(JSONKey_CalculationInfoList, ParamType::Any);
    // Without a list nothing is synchronised, and this method adds no result.
    if (!list)
        return;
    // Has to be a named object that lives until the call ends, because the worker method gets a
    // reference to it or to the page's map. Rapidjson values cannot be copied without an
    // allocator, so nothing is copied here.
    const rapidjson::Value empty(rapidjson::kObjectType);
    SyncCalculations(*list, map ? *map : empty, call.reply);
}

void DataEngineHandler::StartDataEngine(JSONDocument& reply)
{
    // Runs the engine start on this thread and returns when it is done, so requests handled after
    // this one find the engine started. A repeated request also answers true; false means that
    // there is no controller or no thread.
    const bool started = DataEngineController::DoDeferredStart();
    if (!started)
        qDebug() << QStringLiteral("DataEngineHandler: Failed to do deferred data engine start");
    reply.AddMember("result", started, reply.GetAllocator());
}

void DataEngineHandler::StartPolling(JSONDocument& reply)
{
    // The shim may be absent. The answer is true even then, so the page cannot tell from it
    // whether polling began.
    if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
        shim->StartPolling();
    reply.AddMember("result", true, reply.GetAllocator());
}

// The result tells whether an offset was applied. An offset of 3600 is set and gives true, 0 is
// set and gives true as well, and a missing one changes nothing and gives false.
void DataEngineHandler::SetTimeZoneOffset(int seconds, bool given, JSONDocument& reply)
{
    if (given)
        ZDateTime::SetTimeZoneOffset(seconds);
    reply.AddMember("result", given, reply.GetAllocator());
}

void DataEngineHandler::HasGPSData(JSONDocument& reply)
{
    ZData::IRepository* repository = ZData::Repository();
    // The null test comes first, so a missing repository answers false instead of being called.
    reply.AddMember("result", repository && repository->HasGPSData(), reply.GetAllocator());
}

void DataEngineHandler::IsScienceJournalRunning(JSONDocument& reply)
{
    // A fixed answer; no state is looked up.
    reply.AddMember("result", false, reply.GetAllocator());
}

// Gathers three lists in one reply, so the page needs one request instead of three. It uses the
// variants of the worker methods that fill a given value instead of adding "result" themselves.
void DataEngineHandler::GetDataEngineInfo(JSONDocument& reply)
{
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    // Names and columns are arrays and runs is an object. The reply is passed along with each
    // value so that their memory can come from its allocator, which must be the one used for the
    // members below.
    rapidjson::Value names(rapidjson::kArrayType);
    GetDataSourceAndUnitNames(names, reply);
    rapidjson::Value runs(rapidjson::kObjectType);
    GetMeasurementsRunList(runs, reply);
    rapidjson::Value columns(rapidjson::kArrayType);
    GetNonProtectedUEDList(columns, reply);
    rapidjson::Value result(rapidjson::kObjectType);
    // AddMember moves the value and leaves names as null, so each list has to be complete before
    // it is added and must not be used afterwards.
    result.AddMember(rapidjson::StringRef(JSONKey_DataSourceNameList), names, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_MeasurementToRunList), runs, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_NonProtectedUEDList), columns, allocator);
    // Last for the same reason: once result has been moved into the reply, the local value is null
    // and can take no more members.
    reply.AddMember("result", result, allocator);
}

#include "engine/DataEngineHandler.h"

#include "DataSets/IMultiMeasurementDataTransport.h"
#include "Formatting/ZDateTime.h"
#include "Repository/IRepository.h"
#include "viewmodels/ViewModelBase.h"
#include "hardware/TorvuLibShim.h"
#include "lifecycle/DataEngineController.h"
#include "engine/DataEngineHelper.h"
#include "request/JSONText.h"
#include "request/MethodTable.h"
#include "request/ParamReader.h"

#include <QtDebug>

#include <cstring>
#include <initializer_list>

DataEngineHandler* DataEngineHandler::sInstance = nullptr;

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


struct Param
{
    const char* name;
    ParamType type;
    bool required;
};

using Performer = void (*)(DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply);

// One method of the table: its text, its parameters and what performs it;
// all but the engine's own methods wait for the started engine.
struct Method
{
    const char* name;
    std::initializer_list<Param> params;
    Performer perform;
    bool needsStartedEngine = true;
};

bool EngineStarted();

ExperimentUID Id(const rapidjson::Value& params)
{
    const rapidjson::Value& id = params["measurementEUID"];
    return ExperimentUID(QString::fromUtf8(id.GetString(), static_cast<int>(id.GetStringLength())));
}

QString Utf8(const rapidjson::Value& value)
{
    return QString::fromUtf8(value.GetString(), static_cast<int>(value.GetStringLength()));
}

ZData::UnitType::Enum UnitTypeOf(const rapidjson::Value& value)
{
    return static_cast<ZData::UnitType::Enum>(value.GetInt());
}

ZData::UnitFormat::Enum UnitFormatOf(const rapidjson::Value& value)
{
    return static_cast<ZData::UnitFormat::Enum>(value.GetInt());
}

// The methods, in the order the method text is compared.
const Method kMethods[] = {
    // The engine's own methods.
    {DataEngineHandler::Method_IsDataEngineStarted, {},
     [](DataEngineHandler&, const rapidjson::Value&, JSONDocument& reply) {
         reply.AddMember("result", EngineStarted(), reply.GetAllocator());
         if (!EngineStarted())
             qDebug() << QStringLiteral("DataEngineHandler:: DataEngine not started (Remember USE_DEBUG_APP_PATHS?)");
     },
     false},
    {DataEngineHandler::Method_StartDataEngine, {},
     [](DataEngineHandler& handler, const rapidjson::Value&, JSONDocument& reply) { handler.StartDataEngine(reply); },
     false},
    {DataEngineHandler::Method_StartPolling, {},
     [](DataEngineHandler& handler, const rapidjson::Value&, JSONDocument& reply) { handler.StartPolling(reply); },
     false},
    {DataEngineHandler::Method_SetTimeZoneOffset, {},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.SetTimeZoneOffset(params, reply);
     },
     false},
    {DataEngineHandler::Method_HasGPSData, {},
     [](DataEngineHandler& handler, const rapidjson::Value&, JSONDocument& reply) { handler.HasGPSData(reply); }},
    {DataEngineHandler::Method_IsScienceJournalRunning, {},
     [](DataEngineHandler& handler, const rapidjson::Value&, JSONDocument& reply) {
         handler.IsScienceJournalRunning(reply);
     }},
    // Measurement lists and summaries.
    {DataEngineHandler::Method_GetDefaultMeasurements, {},
     [](DataEngineHandler& handler, const rapidjson::Value&, JSONDocument& reply) {
         handler.GetDefaultMeasurements(reply);
     }},
    {DataEngineHandler::Method_GetSensorSummary,
     {{DataEngineHandler::JSONKey_SensorListIncludesTime, ParamType::Bool, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         // The exclusion list is read without a presence check: absent counts as the wrong type.
         const rapidjson::Value* excludedValue =
                 JSONText::FindMember(params, DataEngineHandler::JSONKey_ExcludedMeasurementTypes);
         const rapidjson::Value* genericValue =
                 JSONText::FindMember(params, DataEngineHandler::JSONKey_SpecifiedGenericMeasType);
         if (!excludedValue || !HasParamType(*excludedValue, ParamType::IntArray)
             || (genericValue && genericValue->IsNumber() && !genericValue->IsInt())) {
             reply.SetErrorCode(DataEngineHandler::kInvalidParamsCode);
             return;
         }
         QList<ZData::GenericMeasurementType::Enum> excluded;
         for (const rapidjson::Value& type : excludedValue->GetArray())
             excluded << static_cast<ZData::GenericMeasurementType::Enum>(type.GetInt());
         const int generic = genericValue && genericValue->IsInt() ? genericValue->GetInt() : -1;
         handler.GetSensorSummary(JSONText::FindMember(params, DataEngineHandler::JSONKey_SensorListIncludesTime)
                                          ->GetBool(),
                                  static_cast<ZData::GenericMeasurementType::Enum>(generic), excluded, reply);
     }},
    {DataEngineHandler::Method_GetUEDCalcSummary, {},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         const rapidjson::Value* constants =
                 JSONText::FindMember(params, DataEngineHandler::JSONKey_SourceListIncludesConsts);
         handler.GetUEDAndCalcSummary(constants && constants->IsBool() && constants->GetBool(), reply);
     }},
    {DataEngineHandler::Method_GetMeasurementNameExists, {{"measurementName", ParamType::String, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         const rapidjson::Value* name = JSONText::FindMember(params, "measurementName");
         handler.GetMeasurementNameExists(QString::fromUtf8(name->GetString(), static_cast<int>(name->GetStringLength())),
                                          reply);
     }},
    {DataEngineHandler::Method_GetDataSourceAndUnitNames, {},
     [](DataEngineHandler& handler, const rapidjson::Value&, JSONDocument& reply) {
         handler.GetDataSourceAndUnitNames(reply);
     }},
    {DataEngineHandler::Method_GetMeasurementsRunList, {},
     [](DataEngineHandler& handler, const rapidjson::Value&, JSONDocument& reply) {
         handler.GetMeasurementsRunList(reply);
     }},
    // Runs of a measurement.
    {DataEngineHandler::Method_GetMeasurementRunList, {{"measurementEUID", ParamType::String, false}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         const rapidjson::Value* id = JSONText::FindMember(params, "measurementEUID");
         if (!id) {
             ViewModelBase::SetConnectError(reply, 0, ViewModelErrorCode::MissingMeasurementEUID);
             return;
         }
         handler.GetMeasurementRunList(ExperimentUID(QString::fromUtf8(id->GetString())), reply);
     }},
    {DataEngineHandler::Method_GetDataSymbolAndRunColor,
     {{"measurementEUID", ParamType::String, true}, {DataEngineHandler::JSONKey_MeasurementRunNumber, ParamType::Int, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         ExperimentUID id(QString::fromUtf8(JSONText::FindMember(params, "measurementEUID")->GetString()));
         handler.GetDataSymbolAndRunColor(
                 id, JSONText::FindMember(params, DataEngineHandler::JSONKey_MeasurementRunNumber)->GetInt(), reply);
     }},
    {DataEngineHandler::Method_LocalizeRunNames, {},
     [](DataEngineHandler& handler, const rapidjson::Value&, JSONDocument& reply) { handler.LocalizeRunNames(reply); }},
    // Sensor data transport.
    {DataEngineHandler::Method_GetPeriodicSensorData,
     {{DataEngineHandler::JSONKey_MeasurementRunNumber, ParamType::Int, true},
      {DataEngineHandler::JSONKey_StartIndicesMap, ParamType::Object, true},
      {DataEngineHandler::JSONKey_EncodeAllData, ParamType::Bool, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.GetPeriodicSensorData(params[DataEngineHandler::JSONKey_MeasurementRunNumber].GetInt(),
                                       params[DataEngineHandler::JSONKey_StartIndicesMap],
                                       params[DataEngineHandler::JSONKey_EncodeAllData].GetBool(), reply);
     }},
    {DataEngineHandler::Method_GetManualSensorData,
     {{DataEngineHandler::JSONKey_MeasurementRunNumber, ParamType::Int, true},
      {DataEngineHandler::JSONKey_NumManualDataPreviewPoints, ParamType::Int, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.GetManualSensorData(params[DataEngineHandler::JSONKey_MeasurementRunNumber].GetInt(),
                                     params[DataEngineHandler::JSONKey_NumManualDataPreviewPoints].GetInt(), reply);
     }},
    {DataEngineHandler::Method_SetSensorData,
     {{DataEngineHandler::JSONKey_MeasurementRunNumber, ParamType::Int, true},
      {DataEngineHandler::JSONKey_ClockTime, ParamType::Number, true},
      {DataEngineHandler::JSONKey_SensorData, ParamType::Array, true},
      {DataEngineHandler::JSONKey_TargetIndex, ParamType::UInt, false}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.SetSensorData(params[DataEngineHandler::JSONKey_MeasurementRunNumber].GetInt(),
                               params[DataEngineHandler::JSONKey_ClockTime].GetDouble(),
                               params[DataEngineHandler::JSONKey_SensorData], reply);
         const rapidjson::Value* target = JSONText::FindMember(params, DataEngineHandler::JSONKey_TargetIndex);
         if (target && !reply.HasMember("error"))
             DataEngineHandler::SetManualSamplingTarget(target->GetUint());
     }},
    // Units, names and display ranges.
    {DataEngineHandler::Method_GetMeasurementDisplayRange,
     {{"measurementEUID", ParamType::String, true}, {"unitType", ParamType::Int, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.GetMeasurementDisplayRange(Id(params), UnitTypeOf(params["unitType"]), reply);
     }},
    {DataEngineHandler::Method_GetUnitFamilyInfo, {{"unitType", ParamType::Int, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.GetUnitFamilyInfo(UnitTypeOf(params["unitType"]), reply);
     }},
    {DataEngineHandler::Method_GetUnitFormatInfo,
     {{"measurementEUID", ParamType::String, true},
      {"unitType", ParamType::Int, true},
      {"unitFormat", ParamType::Int, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.GetUnitFormatInfo(Id(params), UnitTypeOf(params["unitType"]), UnitFormatOf(params["unitFormat"]),
                                   reply);
     }},
    {DataEngineHandler::Method_GetUnitFormatInfoList,
     {{"measurementEUID", ParamType::StringArray, true},
      {"unitType", ParamType::IntArray, true},
      {"unitFormat", ParamType::Int, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.GetUnitFormatInfoList(params["measurementEUID"], params["unitType"],
                                       UnitFormatOf(params["unitFormat"]), reply);
     }},
    {DataEngineHandler::Method_SetDefaultUnitsByUnitFormat, {{"unitFormat", ParamType::Int, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.SetDefaultUnitsByUnitFormat(UnitFormatOf(params["unitFormat"]), reply);
     }},
    {DataEngineHandler::Method_GetMeasurementAndUnitName,
     {{"measurementEUID", ParamType::String, true}, {"unitType", ParamType::Int, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.GetMeasurementAndUnitName(Id(params), UnitTypeOf(params["unitType"]), reply);
     }},
    {DataEngineHandler::Method_GetMeasurementAndUnitNameList,
     {{"measurementEUID", ParamType::StringArray, true}, {"unitType", ParamType::IntArray, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.GetMeasurementAndUnitNameList(params["measurementEUID"], params["unitType"], reply);
     }},
    // User-entered data.
    {DataEngineHandler::Method_RestoreUEDDataSets, {},
     [](DataEngineHandler& handler, const rapidjson::Value&, JSONDocument& reply) { handler.RestoreUEDDataSets(reply); }},
    {DataEngineHandler::Method_GetNonProtectedUEDList, {},
     [](DataEngineHandler& handler, const rapidjson::Value&, JSONDocument& reply) {
         handler.GetNonProtectedUEDList(reply);
     }},
    {DataEngineHandler::Method_GetDataEngineInfo, {},
     [](DataEngineHandler& handler, const rapidjson::Value&, JSONDocument& reply) { handler.GetDataEngineInfo(reply); }},
    {DataEngineHandler::Method_SetUserEnteredDataValue,
     {{"measurementEUID", ParamType::String, true},
      {DataEngineHandler::JSONKey_MeasurementRunNumber, ParamType::Int, true},
      {DataEngineHandler::JSONKey_DataIndex, ParamType::Int, true},
      {DataEngineHandler::JSONKey_StringValue, ParamType::String, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.SetUserEnteredDataValue(Id(params), params[DataEngineHandler::JSONKey_MeasurementRunNumber].GetInt(),
                                         params[DataEngineHandler::JSONKey_DataIndex].GetInt(),
                                         Utf8(params[DataEngineHandler::JSONKey_StringValue]), reply);
     }},
    {DataEngineHandler::Method_CreateUEDMeasurement,
     {{"measurementName", ParamType::String, true},
      {"unitName", ParamType::String, true},
      {DataEngineHandler::JSONKey_UEDNewSetGetsPriorData, ParamType::Bool, true},
      {DataEngineHandler::JSONKey_UEDProtectFromRunDeletion, ParamType::Bool, true},
      {"measurementEUID", ParamType::String, false}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         const rapidjson::Value* id = JSONText::FindMember(params, "measurementEUID");
         handler.CreateUED(Utf8(params["measurementName"]), Utf8(params["unitName"]),
                           params[DataEngineHandler::JSONKey_UEDNewSetGetsPriorData].GetBool(),
                           params[DataEngineHandler::JSONKey_UEDProtectFromRunDeletion].GetBool(),
                           id ? ExperimentUID(Utf8(*id)) : ExperimentUID(), reply);
     }},
    {DataEngineHandler::Method_GetDefaultUEDMeasurement, {{"measurementEUID", ParamType::String, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.GetDefaultUEDMeasurement(Id(params), reply);
     }},
    {DataEngineHandler::Method_CreateNextUEDRun, {{"measurementEUID", ParamType::String, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.CreateNextUEDRun(Id(params), reply);
     }},
    {DataEngineHandler::Method_DeleteNonProtectedUEDRuns,
     {{DataEngineHandler::JSONKey_MeasurementRunNumber, ParamType::Int, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         // The highest run is read without a presence check: absent counts as the wrong type.
         const rapidjson::Value* highest = JSONText::FindMember(params, DataEngineHandler::JSONKey_HighestRunNumber);
         if (!highest || !highest->IsInt()) {
             reply.SetErrorCode(DataEngineHandler::kInvalidParamsCode);
             return;
         }
         handler.DeleteNonProtectedUEDRuns(params[DataEngineHandler::JSONKey_MeasurementRunNumber].GetInt(),
                                           highest->GetInt(), reply);
     }},
    // Measurement properties.
    {DataEngineHandler::Method_GetMeasurementProperties, {{"measurementEUID", ParamType::String, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.GetMeasurementProperties(Id(params), reply);
     }},
    {DataEngineHandler::Method_SetMeasurementProperties,
     {{"measurementEUID", ParamType::String, true},
      {DataEngineHandler::JSONKey_MeasurementProperties, ParamType::Object, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         rapidjson::Value profile;
         handler.SetMeasurementProperties(Id(params), params[DataEngineHandler::JSONKey_MeasurementProperties],
                                          profile, reply);
     }},
    {DataEngineHandler::Method_GetMeasurementNumberFormatter, {{"measurementEUID", ParamType::String, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.GetMeasurementNumberFormatter(Id(params), reply);
     }},
    {DataEngineHandler::Method_GetMeasurementSamplePeriod, {{"measurementEUID", ParamType::String, true}},
     [](DataEngineHandler&, const rapidjson::Value& params, JSONDocument& reply) {
         DataEngineHelper::GetMeasurementSamplePeriod(Id(params), reply);
     }},
    // Calculator editing.
    {DataEngineHandler::Method_EditCalculations, {},
     [](DataEngineHandler& handler, const rapidjson::Value&, JSONDocument& reply) { handler.EditCalculations(reply); }},
    {DataEngineHandler::Method_ApplyCalculations,
     {{DataEngineHandler::JSONKey_CalculationPropertiesMap, ParamType::Object, true},
      {DataEngineHandler::JSONKey_CalculationPrepareForSynch, ParamType::Bool, false},
      {DataEngineHandler::JSONKey_CalculationInfoRequested, ParamType::Bool, false}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         const rapidjson::Value* prep = JSONText::FindMember(params, DataEngineHandler::JSONKey_CalculationPrepareForSynch);
         const rapidjson::Value* info = JSONText::FindMember(params, DataEngineHandler::JSONKey_CalculationInfoRequested);
         handler.ApplyCalculations({}, params[DataEngineHandler::JSONKey_CalculationPropertiesMap],
                                   prep && prep->GetBool(), info && info->GetBool(), reply);
     }},
    {DataEngineHandler::Method_CancelCalculations, {},
     [](DataEngineHandler& handler, const rapidjson::Value&, JSONDocument& reply) { handler.CancelCalculations(reply); }},
    {DataEngineHandler::Method_ParseCalculation,
     {{DataEngineHandler::JSONKey_CalculationIndex, ParamType::Int, true},
      {DataEngineHandler::JSONKey_CalculationEquation, ParamType::String, true},
      {DataEngineHandler::JSONKey_CalculationUsesDegrees, ParamType::Bool, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.ParseCalculation(params[DataEngineHandler::JSONKey_CalculationIndex].GetInt(),
                                  params[DataEngineHandler::JSONKey_CalculationUsesDegrees].GetBool(),
                                  Utf8(params[DataEngineHandler::JSONKey_CalculationEquation]), reply);
     }},
    {DataEngineHandler::Method_RemoveCalculation, {{DataEngineHandler::JSONKey_CalculationIndex, ParamType::Int, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.RemoveCalculation(params[DataEngineHandler::JSONKey_CalculationIndex].GetInt(), reply);
     }},
    {DataEngineHandler::Method_EnumerateCalculations,
     {{DataEngineHandler::JSONKey_CalculationComplete, ParamType::Bool, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         handler.EnumerateCalculations(params[DataEngineHandler::JSONKey_CalculationComplete].GetBool(), reply);
     }},
    {DataEngineHandler::Method_SyncCalculations,
     {{DataEngineHandler::JSONKey_CalculationPropertiesMap, ParamType::Object, false}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         // A list of another type answers false rather than an error.
         const rapidjson::Value* list = JSONText::FindMember(params, DataEngineHandler::JSONKey_CalculationInfoList);
         if (!list)
             return;
         const rapidjson::Value* map = JSONText::FindMember(params, DataEngineHandler::JSONKey_CalculationPropertiesMap);
         const rapidjson::Value empty(rapidjson::kObjectType);
         handler.SyncCalculations(*list, map ? *map : empty, reply);
     }},
};

enum class ParamCheck { Ok, Missing, WrongType };

// A member of another type refuses the request; a missing required one leaves it unanswered.
ParamCheck CheckParams(const Method& method, const rapidjson::Value& params)
{
    ParamReader reader(params);
    bool missing = false;
    for (const Param& param : method.params)
        if (!reader.Find(param.name, param.type))
            missing = missing || param.required;
    if (reader.Refused())
        return ParamCheck::WrongType;
    return missing ? ParamCheck::Missing : ParamCheck::Ok;
}

bool EngineStarted()
{
    DataEngineController* controller = DataEngineController::sInstance;
    return controller && controller->mStarted;
}

} // namespace

DataEngineHandler::~DataEngineHandler()
{
    delete mReplyTransport;
}

void DataEngineHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    if (!sInstance)
        sInstance = new DataEngineHandler;
    sInstance->DoWork(*request, completion);
}

// Used by the tests; nothing in the core calls it.
void DataEngineHandler::DeleteInstance()
{
    delete sInstance;
    sInstance = nullptr;
}

void DataEngineHandler::DoWork(const PageRequest& request, HandlerCallbackFunction completion)
{
    const std::string& id = request.Id();
    JSONDocument reply(id);
    if (RefuseIncomplete(request, completion, reply, kInvalidParamsCode))
        return;
    const rapidjson::Value* params = request.Params();
    const Method* row = FindMethod(kMethods, request.Method());
    if ((!row || row->needsStartedEngine) && !EngineStarted()) {
        qDebug() << QStringLiteral("DataEngineHandler:: DataEngine not started (Remember USE_DEBUG_APP_PATHS?)");
        SendReply(completion, reply, id);
        return;
    }
    if (row) {
        const ParamCheck check = CheckParams(*row, *params);
        if (check == ParamCheck::WrongType)
            reply.SetErrorCode(kInvalidParamsCode);
        else if (check == ParamCheck::Ok)
            row->perform(*this, *params, reply);
    }
    SendReply(completion, reply, id);
    delete mReplyTransport;
    mReplyTransport = nullptr;
}

void DataEngineHandler::StartDataEngine(JSONDocument& reply)
{
    const bool started = DataEngineController::DoDeferredStart();
    if (!started)
        qDebug() << QStringLiteral("DataEngineHandler: Failed to do deferred data engine start");
    reply.AddMember("result", started, reply.GetAllocator());
}

void DataEngineHandler::StartPolling(JSONDocument& reply)
{
    if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
        shim->StartPolling();
    reply.AddMember("result", true, reply.GetAllocator());
}

void DataEngineHandler::SetTimeZoneOffset(const rapidjson::Value& params, JSONDocument& reply)
{
    // Any other type reads as absent: nothing changes.
    const rapidjson::Value* offset = JSONText::FindMember(params, JSONKey_TZOffsetSeconds);
    const bool valid = offset && offset->IsInt();
    if (valid)
        ZDateTime::SetTimeZoneOffset(offset->GetInt());
    reply.AddMember("result", valid, reply.GetAllocator());
}

void DataEngineHandler::HasGPSData(JSONDocument& reply)
{
    ZData::IRepository* repository = ZData::Repository();
    reply.AddMember("result", repository && repository->HasGPSData(), reply.GetAllocator());
}

void DataEngineHandler::IsScienceJournalRunning(JSONDocument& reply)
{
    reply.AddMember("result", false, reply.GetAllocator());
}

void DataEngineHandler::GetDataEngineInfo(JSONDocument& reply)
{
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value names(rapidjson::kArrayType);
    GetDataSourceAndUnitNames(names, reply);
    rapidjson::Value runs(rapidjson::kObjectType);
    GetMeasurementsRunList(runs, reply);
    rapidjson::Value columns(rapidjson::kArrayType);
    GetNonProtectedUEDList(columns, reply);
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_DataSourceNameList), names, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_MeasurementToRunList), runs, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_NonProtectedUEDList), columns, allocator);
    reply.AddMember("result", result, allocator);
}

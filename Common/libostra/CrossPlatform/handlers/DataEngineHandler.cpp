/*
 * Takes the page's data-engine requests as JSON text and replies through their completion. The
 * entry point makes the single handler on first use and passes the request to DoWork, which checks
 * the envelope, serves the few methods that work before the engine has started and then insists on
 * a started engine. After that it finds the method's row in kMethods, checks the params against
 * that row and calls its function, which unpacks them for a member of the handler.
 */
#include "handlers/DataEngineHandler.h"

#include "Formatting/ZDateTime.h"
#include "Repository/IRepository.h"
#include "ViewModels/ViewModelBase.h"
#include "managers/TorvuLibShim.h"
#include "util/DataEngineController.h"
#include "util/JSONText.h"

#include <QtDebug>

#include <cstring>
#include <initializer_list>

// Set by the first handle call and cleared by DeleteInstance, after which the next handle call
// makes a new handler.
DataEngineHandler* DataEngineHandler::sInstance = nullptr;

// These texts are compared with the method of the request character by character, case included.
// They are the contract with the page: a text changed on one side only matches no row, and the
// request then gets a reply without a result. The table further down copies these pointers, so a
// method served from it needs both a constant here and a row there.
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

// Member names used in the JSON exchanged with the page. JSON member lookup is case-sensitive and
// the spelling is not uniform, as "sensorListIncludesTime" and "SpecifiedGenericMeasType" show, so
// each text has to be kept letter for letter.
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
// The text does not always follow the name of its constant, as here; when tracing a member seen in
// a message, search for the text.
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

// JSON types of the request parameters.
enum class ParamType { Bool, Int, UInt, Number, String, Object, Array, IntArray, StringArray };

// One member that a method expects in its params. The type applies to optional members too: they
// may be absent, but when present they must match.
struct Param
{
    const char* name;
    ParamType type;
    bool required;
};

using Performer = void (*)(DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply);

// One method of the table: its text, its parameters and what performs it.
struct Method
{
    // Rows are found by comparing this text with the request's method.
    const char* text;
    // An initializer_list only refers to its elements and does not own them. The rows of kMethods
    // are initialized in place with static storage, which keeps the elements alive as long as the
    // table; a row built inside a function and copied out would be left with dangling ones.
    std::initializer_list<Param> params;
    // The rows use lambdas without captures, since only those convert to a plain function pointer.
    // Whatever a row needs therefore has to come in through the three arguments.
    Performer perform;
};

// The number checks go by how rapidjson stored the value, not by its mathematical value. 3 passes
// as Int, UInt and Number; -3 fails as UInt; 3.0 is stored as a double and passes as Number only.
bool HasType(const rapidjson::Value& value, ParamType type)
{
    switch (type) {
    case ParamType::Bool:
        return value.IsBool();
    case ParamType::Int:
        return value.IsInt();
    case ParamType::UInt:
        return value.IsUint();
    case ParamType::Number:
        return value.IsNumber();
    case ParamType::String:
        return value.IsString();
    case ParamType::Object:
        return value.IsObject();
    case ParamType::Array:
        return value.IsArray();
    case ParamType::IntArray:
    case ParamType::StringArray:
        // An empty array passes, as no element breaks the rule. One wrong element rejects the
        // whole array: [1, "2"] is neither an IntArray nor a StringArray.
        if (!value.IsArray())
            return false;
        for (const rapidjson::Value& element : value.GetArray())
            if (type == ParamType::IntArray ? !element.IsInt() : !element.IsString())
                return false;
        return true;
    }
    // Each enumerator returns inside the switch, so only a value outside the enumeration gets
    // here.
    return false;
}

// Methods that need a started engine, in the order the method text is compared.
const Method kMethods[] = {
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
         // Optional and not named in the row, so its type is checked by hand below.
         const rapidjson::Value* genericValue =
                 JSONText::FindMember(params, DataEngineHandler::JSONKey_SpecifiedGenericMeasType);
         // Only a number that is no int refuses the request on account of the generic type: 1.5 is
         // an error, 4 is used, and a string or null is treated as if the member were absent.
         if (!excludedValue || !HasType(*excludedValue, ParamType::IntArray)
             || (genericValue && genericValue->IsNumber() && !genericValue->IsInt())) {
             // Set here because the general check would not do it: a required parameter that is
             // merely absent leads to a reply without an error code, while an absent exclusion
             // list is meant to give one.
             reply.SetErrorCode(DataEngineHandler::kInvalidParamsCode);
             return;
         }
         QList<ZData::GenericMeasurementType::Enum> excluded;
         for (const rapidjson::Value& type : excludedValue->GetArray())
             excluded << static_cast<ZData::GenericMeasurementType::Enum>(type.GetInt());
         // An absent type travels as -1, the same value that DataEngineSummaries::Summarize has as
         // the default of its generic argument.
         const int generic = genericValue && genericValue->IsInt() ? genericValue->GetInt() : -1;
         // The lookup is dereferenced without a null check because the row requires this member as
         // a Bool, and the row's function runs only after that check has passed.
         handler.GetSensorSummary(JSONText::FindMember(params, DataEngineHandler::JSONKey_SensorListIncludesTime)
                                          ->GetBool(),
                                  static_cast<ZData::GenericMeasurementType::Enum>(generic), excluded, reply);
     }},
    {DataEngineHandler::Method_GetUEDCalcSummary, {},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         // The flag is not named in the row, so a wrong type does not refuse the request: anything
         // but a JSON true counts as false.
         const rapidjson::Value* constants =
                 JSONText::FindMember(params, DataEngineHandler::JSONKey_SourceListIncludesConsts);
         handler.GetUEDAndCalcSummary(constants && constants->IsBool() && constants->GetBool(), reply);
     }},
    {DataEngineHandler::Method_GetMeasurementNameExists, {{"measurementName", ParamType::String, true}},
     [](DataEngineHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
         const rapidjson::Value* name = JSONText::FindMember(params, "measurementName");
         // The length is passed along, so a name that contains a zero character is not cut off
         // there.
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
         // Marked optional in the row so that its absence gets as far as this function and is
         // answered with MissingMeasurementEUID. As a required parameter, an absent id would end
         // in a reply with no error at all. If it is present, its type has already been checked as
         // a string.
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
         // Both members are required by the row, so their lookups cannot come back null here.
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
         // Indexing a rapidjson object demands that the member exists. The row requires all three,
         // which makes this form valid; if one of them becomes optional, it has to be read through
         // FindMember with a null check, as the target index of SetSensorData is.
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
         // The clock time is declared as Number, not as a double, so the page may send 5 as well
         // as 5.25; GetDouble converts whole numbers.
         handler.SetSensorData(params[DataEngineHandler::JSONKey_MeasurementRunNumber].GetInt(),
                               params[DataEngineHandler::JSONKey_ClockTime].GetDouble(),
                               params[DataEngineHandler::JSONKey_SensorData], reply);
         const rapidjson::Value* target = JSONText::FindMember(params, DataEngineHandler::JSONKey_TargetIndex);
         // The sampling target is set after the data, and only if the reply carries no error by
         // then. SetSensorData is given the reply to report through, so looking for the "error"
         // member is how this row learns of a failure. Without a target index the target is left
         // alone.
         if (target && !reply.HasMember("error"))
             DataEngineHandler::SetManualSamplingTarget(target->GetUint());
     }},
};

// Missing and WrongType are kept apart because DoWork answers them differently: a wrong type sets
// the invalid-params code, a missing parameter sends the reply as it stands. Neither runs the
// method.
enum class ParamCheck { Ok, Missing, WrongType };

// A wrong type outranks a missing parameter, whatever their order in the row. The loop only
// remembers a missing one and goes on, but returns at once on a wrong type. For
// GetPeriodicSensorData without runNumber and with encodeAllData sent as 1, the first is noted as
// missing and the last then gives WrongType. Members that the row does not name are ignored.
ParamCheck CheckParams(const Method& method, const rapidjson::Value& params)
{
    bool missing = false;
    for (const Param& param : method.params) {
        const rapidjson::Value* value = JSONText::FindMember(params, param.name);
        if (!value)
            missing = missing || param.required;
        else if (!HasType(*value, param.type))
            return ParamCheck::WrongType;
    }
    return missing ? ParamCheck::Missing : ParamCheck::Ok;
}

// Reads the controller's static pointer directly, so asking neither creates nor starts a
// controller. No controller counts as not started.
bool EngineStarted()
{
    DataEngineController* controller = DataEngineController::sInstance;
    return controller && controller->mStarted;
}

} // namespace

DataEngineHandler::~DataEngineHandler() = default;

void DataEngineHandler::handle(std::string request, HandlerCallbackFunction completion)
{
    if (!sInstance)
        sInstance = new DataEngineHandler;
    sInstance->DoWork(request, completion);
}

// The pointer is cleared so that a later request builds a new handler. Deleting null does nothing,
// so a call without a handler, or a second call, has no effect.
void DataEngineHandler::DeleteInstance()
{
    delete sInstance;
    sInstance = nullptr;
}

// The steps keep a fixed order: parsing, envelope, methods that do not need the engine, engine
// check, table. Text that does not parse gets no reply; from there on each path ends in exactly
// one SendReply, even if nothing was added to the reply.
void DataEngineHandler::DoWork(std::string request, HandlerCallbackFunction completion)
{
    rapidjson::Document document;
    if (!JSONText::Parse(document, request)) {
        qDebug() << QStringLiteral("DataEngineHandler::DoWork: error parsing jsonRequest");
        return;
    }

    const JSONText::Envelope envelope = JSONText::ReadEnvelope(document);
    const std::string& id = envelope.id;
    JSONDocument reply(id);
    // The code below dereferences params without a null check and relies on a complete envelope.
    // The refusal still carries whatever id was read.
    if (!envelope.complete) {
        reply.SetErrorCode(kInvalidParamsCode);
        SendReply(completion, reply, id);
        return;
    }
    const std::string& method = envelope.method;
    const rapidjson::Value* params = envelope.params;

    // There is no return here on purpose of the flow below: without a started engine the engine
    // check sends this reply with false, and with one no table row matches the text, so the final
    // SendReply sends it with true. Adding a row for this method would put a second result into
    // the reply.
    if (method == Method_IsDataEngineStarted)
        reply.AddMember("result", EngineStarted(), reply.GetAllocator());

    // This method and the two after it must stay ahead of the engine check. StartDataEngine is the
    // request that brings the engine up, so behind the check it could never be reached while it is
    // needed.
    if (method == Method_StartDataEngine) {
        StartDataEngine(reply);
        SendReply(completion, reply, id);
        return;
    }
    if (method == Method_StartPolling) {
        StartPolling(reply);
        SendReply(completion, reply, id);
        return;
    }
    if (method == Method_SetTimeZoneOffset) {
        SetTimeZoneOffset(*params, reply);
        SendReply(completion, reply, id);
        return;
    }

    // Table methods are not attempted before the start. Their reply goes out with neither result
    // nor error, so the page gets an answer but no data.
    if (!EngineStarted()) {
        qDebug() << QStringLiteral("DataEngineHandler:: DataEngine not started (Remember USE_DEBUG_APP_PATHS?)");
        SendReply(completion, reply, id);
        return;
    }

    // The rows are tried in order and the break ends the search at the first match, so a second
    // row with the same text would not be reached. A method without a row falls out of the loop
    // and gets the reply as it stands.
    for (const Method& row : kMethods) {
        if (method != row.text)
            continue;
        const ParamCheck check = CheckParams(row, *params);
        if (check == ParamCheck::WrongType)
            reply.SetErrorCode(kInvalidParamsCode);
        else if (check == ParamCheck::Ok)
            row.perform(*this, *params, reply);
        break;
    }
    SendReply(completion, reply, id);
}

void DataEngineHandler::StartDataEngine(JSONDocument& reply)
{
    // A failed start is reported as "result": false and logged; it does not become a JSON error.
    const bool started = DataEngineController::DoDeferredStart();
    if (!started)
        qDebug() << QStringLiteral("DataEngineHandler: Failed to do deferred data engine start");
    reply.AddMember("result", started, reply.GetAllocator());
}

void DataEngineHandler::StartPolling(JSONDocument& reply)
{
    // A missing shim is not treated as an error: the page gets true either way.
    if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
        shim->StartPolling();
    reply.AddMember("result", true, reply.GetAllocator());
}

void DataEngineHandler::SetTimeZoneOffset(const rapidjson::Value& params, JSONDocument& reply)
{
    // Any other type reads as absent: nothing changes.
    const rapidjson::Value* offset = JSONText::FindMember(params, JSONKey_TZOffsetSeconds);
    // The result tells the page whether the offset was taken. -3600 is accepted; 3600.0 is stored
    // as a double, fails IsInt and gives false.
    const bool valid = offset && offset->IsInt();
    if (valid)
        ZDateTime::SetTimeZoneOffset(offset->GetInt());
    reply.AddMember("result", valid, reply.GetAllocator());
}

void DataEngineHandler::HasGPSData(JSONDocument& reply)
{
    ZData::IRepository* repository = ZData::Repository();
    // Without a repository the condition stops at the null pointer and the answer is false.
    reply.AddMember("result", repository && repository->HasGPSData(), reply.GetAllocator());
}

void DataEngineHandler::IsScienceJournalRunning(JSONDocument& reply)
{
    // A fixed answer that asks nothing of the engine; as a table method it is still given only
    // once the engine has started.
    reply.AddMember("result", false, reply.GetAllocator());
}

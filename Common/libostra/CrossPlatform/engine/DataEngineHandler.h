#pragma once

#include "Events/ZEventHandlerHost.h"
#include "request/HandlerArgs.h"
#include "request/JSONDocument.h"
#include "request/MethodTable.h"

#include "Enumerations/ZGenericMeasurementType.h"
#include "Identifiers/ExperimentUID.h"
#include "Units/ZUnitType.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <string>

// The page object "DataEngineHandler": the page's window onto the data
// engine. Runs on the data-engine thread, one request at a time, and takes no
// locks. Before the engine has started only the engine methods act.
namespace ZCalcParserLib {
class ICalculationExpressionAccess;
}
namespace ZData {
class IDataMeasurement;
class IDataSource;
class IMultiMeasurementDataTransport;
class IUserEnteredDataMeasurement;
} // namespace ZData

class DataEngineHandler : public ZEventHandlerHost
{
public:
    ~DataEngineHandler() override;

    // The dispatcher's entry: creates the handler on first use.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    // Deletes the handler and clears sInstance.
    static void DeleteInstance();
    // The names of the methods it answers, the engine's own first.
    static std::vector<std::string> MethodNames();

    void DoWork(const PageRequest& request, HandlerCallbackFunction completion);
    // Used by the tests; nothing in the core calls it.
    void Reset() {}
    void _Reset() {}

    // Engine methods.
    void StartDataEngine(JSONDocument& reply);
    void StartPolling(JSONDocument& reply);
    // Sets the offset when it is given; "result": whether it was.
    void SetTimeZoneOffset(int seconds, bool given, JSONDocument& reply);
    void HasGPSData(JSONDocument& reply);
    void IsScienceJournalRunning(JSONDocument& reply);
    // The names, run lists and non-protected columns in one reply.
    void GetDataEngineInfo(JSONDocument& reply);

    // Measurement lists and summaries; the builders fill a value the caller owns.
    void GetDefaultMeasurements(JSONDocument& reply);
    void GetSensorSummary(bool includeTime, ZData::GenericMeasurementType::Enum generic,
                          QList<ZData::GenericMeasurementType::Enum>& excluded, JSONDocument& reply);
    void GetSensorSummary(bool includeTime, ZData::GenericMeasurementType::Enum generic,
                          QList<ZData::GenericMeasurementType::Enum>& excluded, rapidjson::Value& array,
                          JSONDocument& reply);
    // False when the summary has no single time category.
    bool AddTimeCategoryAndMeasurmentProfile(rapidjson::Value& item, JSONDocument& reply);
    void GetUEDAndCalcSummary(bool includeConstants, JSONDocument& reply);
    void GetUEDAndCalcSummary(bool includeConstants, rapidjson::Value& uedList, rapidjson::Value& calcList,
                              JSONDocument& reply);
    void GetMeasurementNameExists(const QString& name, JSONDocument& reply);
    void GetDataSourceAndUnitNames(JSONDocument& reply);
    void GetDataSourceAndUnitNames(rapidjson::Value& array, JSONDocument& reply);
    void GetMeasurementsRunList(JSONDocument& reply);
    void GetMeasurementsRunList(rapidjson::Value& object, JSONDocument& reply);

    // Units, names and display ranges.
    void GetMeasurementDisplayRange(ExperimentUID id, ZData::UnitType::Enum unitType, JSONDocument& reply);
    void GetUnitFamilyInfo(ZData::UnitType::Enum unitType, JSONDocument& reply);
    void GetUnitFormatInfo(ExperimentUID id, ZData::UnitType::Enum unitType, ZData::UnitFormat::Enum format,
                           JSONDocument& reply);
    ZData::UnitInfo GetUnitFormatInfo(ExperimentUID id, ZData::UnitType::Enum unitType,
                                      ZData::UnitFormat::Enum format);
    void GetUnitFormatInfoList(const rapidjson::Value& ids, const rapidjson::Value& unitTypes,
                               ZData::UnitFormat::Enum format, JSONDocument& reply);
    void SetDefaultUnitsByUnitFormat(ZData::UnitFormat::Enum format, JSONDocument& reply);
    void GetMeasurementAndUnitName(ExperimentUID id, ZData::UnitType::Enum unitType, JSONDocument& reply);
    void GetMeasurementAndUnitNameList(const rapidjson::Value& ids, const rapidjson::Value& unitTypes,
                                       JSONDocument& reply);

    // Runs of a measurement.
    void GetMeasurementRunList(ExperimentUID id, JSONDocument& reply);
    static void ConstructMeasurementRunList(rapidjson::Value& array, ZData::IDataMeasurement* measurement,
                                            rapidjson::Document::AllocatorType& allocator);
    void GetDataSymbolAndRunColor(ExperimentUID& id, int run, JSONDocument& reply);
    void LocalizeRunNames(JSONDocument& reply);

    // Measurement properties.
    void GetMeasurementProperties(ExperimentUID id, JSONDocument& reply);
    void SetMeasurementProperties(ExperimentUID id, const rapidjson::Value& properties, rapidjson::Value& profileOut,
                                  JSONDocument& reply);
    void GetMeasurementNumberFormatter(ExperimentUID id, JSONDocument& reply);
    // False when a member is missing or mistyped; then nothing has changed. A null source changes nothing.
    bool ApplyMeasurementProperties(ZData::IDataSource* source, const rapidjson::Value& properties,
                                    rapidjson::Value& profileOut, rapidjson::Document::AllocatorType& allocator);
    static void ConstructDataSourceRangeProfile(rapidjson::Value& object, ZData::IDataSource* source,
                                                rapidjson::Document::AllocatorType& allocator);
    static void ConstructNumberFormatterProfile(rapidjson::Value& object, ZData::IDataSource* source,
                                                rapidjson::Document::AllocatorType& allocator);
    static void ConstructUEDBehaviorProfile(rapidjson::Value& object, ZData::IDataSource* source,
                                            rapidjson::Document::AllocatorType& allocator);
    static void ConstructPreferredColorProfile(rapidjson::Value& object, ZData::IDataSource* source,
                                               rapidjson::Document::AllocatorType& allocator);
    // The range and number-format profiles of one source; no request asks for them on their own.
    void ConstructDataSourcePropertyProfile(rapidjson::Value& object, ExperimentUID id, JSONDocument& reply);

    // User-entered data.
    void CreateUED(const QString& name, const QString& unit, bool newSetGetsPriorData, bool protectFromRunDeletion,
                   const ExperimentUID& id, JSONDocument& reply);
    void GetDefaultUEDMeasurement(ExperimentUID id, JSONDocument& reply);
    void CreateNextUEDRun(ExperimentUID id, JSONDocument& reply);
    void SetUserEnteredDataValue(ExperimentUID id, int run, int index, const QString& text, JSONDocument& reply);
    void GetNonProtectedUEDList(JSONDocument& reply);
    void GetNonProtectedUEDList(rapidjson::Value& array, JSONDocument& reply);
    void GetNonProtectedUEDMeasurements(QList<ZData::IUserEnteredDataMeasurement*>& list);
    void RestoreNonProtectedUEDRun(QList<ZData::IUserEnteredDataMeasurement*>& list);
    void RestoreUEDDataSets(JSONDocument& reply);
    void DeleteNonProtectedUEDRuns(int run, int highestRun, JSONDocument& reply);

    // Calculator editing: the page edits a sandbox copy of the calculations.
    void EditCalculations(JSONDocument& reply);
    void ParseCalculation(int index, bool degrees, const QString& equation, JSONDocument& reply);
    void RemoveCalculation(int index, JSONDocument& reply);
    void EnumerateCalculations(bool complete, JSONDocument& reply);
    void EnumerateCalculations(bool newVars, int index, bool unused, bool complete, JSONDocument& reply);
    void EnumerateCalculations(bool newVars, int index, bool unused, bool complete, const QMap<int, int>& originIndices,
                               rapidjson::Value& object, JSONDocument& reply);
    void ApplyCalculations(const QList<ExperimentUID>& ids, const rapidjson::Value& propertiesMap, bool prepForSync,
                           bool returnCalcInfo, JSONDocument& reply);
    void CancelCalculations(JSONDocument& reply);
    void SyncCalculations(const rapidjson::Value& list, const rapidjson::Value& propertiesMap, JSONDocument& reply);
    void PrepareCalculationResponse(int index, ZCalcParserLib::ICalculationExpressionAccess* access,
                                    rapidjson::Document& document);
    void PrepareCalculationInfoObject(int index, int origin, ZCalcParserLib::ICalculationExpressionAccess* access,
                                      rapidjson::Value& object, rapidjson::Document& document);
    void PrepareCalculationInfoObject(int index, int origin, const QString& equation, int validity, bool isMeasurement,
                                      double value, bool referenced, int propertiesId, bool degrees,
                                      const QString& name, const ExperimentUID& id, const QString& unitName,
                                      const QString& badName, rapidjson::Value& object, rapidjson::Document& document);
    static void AddCalculationInfoObjectKeyValuePair(const char* key, const char* text, rapidjson::Value& object,
                                                     rapidjson::Document& document);
    bool PrepareParsedCalculationInfo(rapidjson::Value& object, JSONDocument& reply);
    void ManageParsedCalculationName(bool inserted, int);
    // Inserts "name=" rows above the parsed row for its undefined names; moves index down with them.
    bool HandleNewCalculationVariables(bool degrees, int& index);

    // Sensor data transport. The read replies refer to the texts of their
    // transport, which the handler keeps until the reply has been sent (or the
    // next read request).
    void GetPeriodicSensorData(int run, const rapidjson::Value& startIndices, bool encodeAll, JSONDocument& reply);
    void GetManualSensorData(int run, int previewPoints, JSONDocument& reply);
    // Writes items that AreTransportItems has checked; the reply is the envelope only.
    void SetSensorData(int run, double clockTime, const rapidjson::Value& items);
    // The items refer to the transport's texts: the transport must outlive the reply's writing.
    void ConstructDataTransportList(rapidjson::Value& array, ZData::IMultiMeasurementDataTransport* transport,
                                    JSONDocument& reply);
    // Experiment control's manual target, at the repository's wildcard token.
    static void SetManualSamplingTarget(unsigned int index);

    static const char* const Method_IsDataEngineStarted;
    static const char* const Method_StartDataEngine;
    static const char* const Method_StartPolling;
    static const char* const Method_SetTimeZoneOffset;
    static const char* const Method_GetDefaultMeasurements;
    static const char* const Method_GetSensorSummary;
    static const char* const Method_GetUEDCalcSummary;
    static const char* const Method_GetMeasurementNameExists;
    static const char* const Method_GetMeasurementDisplayRange;
    static const char* const Method_GetUnitFamilyInfo;
    static const char* const Method_GetUnitFormatInfo;
    static const char* const Method_GetUnitFormatInfoList;
    static const char* const Method_SetDefaultUnitsByUnitFormat;
    static const char* const Method_GetDataSourceAndUnitNames;
    static const char* const Method_GetMeasurementsRunList;
    static const char* const Method_RestoreUEDDataSets;
    static const char* const Method_GetNonProtectedUEDList;
    static const char* const Method_GetDataEngineInfo;
    static const char* const Method_GetMeasurementAndUnitName;
    static const char* const Method_GetMeasurementAndUnitNameList;
    static const char* const Method_GetDataSymbolAndRunColor;
    static const char* const Method_LocalizeRunNames;
    static const char* const Method_GetMeasurementRunList;
    static const char* const Method_GetPeriodicSensorData;
    static const char* const Method_GetManualSensorData;
    static const char* const Method_SetSensorData;
    static const char* const Method_SetUserEnteredDataValue;
    static const char* const Method_GetMeasurementProperties;
    static const char* const Method_SetMeasurementProperties;
    static const char* const Method_GetMeasurementNumberFormatter;
    static const char* const Method_GetMeasurementSamplePeriod;
    static const char* const Method_CreateUEDMeasurement;
    static const char* const Method_GetDefaultUEDMeasurement;
    static const char* const Method_CreateNextUEDRun;
    static const char* const Method_EditCalculations;
    static const char* const Method_ApplyCalculations;
    static const char* const Method_CancelCalculations;
    static const char* const Method_ParseCalculation;
    static const char* const Method_RemoveCalculation;
    static const char* const Method_EnumerateCalculations;
    static const char* const Method_SyncCalculations;
    static const char* const Method_HasGPSData;
    static const char* const Method_DeleteNonProtectedUEDRuns;
    static const char* const Method_IsScienceJournalRunning;

    static const char* const JSONKey_SensorListIncludesTime;
    static const char* const JSONKey_SourceListIncludesConsts;
    static const char* const JSONKey_SpecifiedGenericMeasType;
    static const char* const JSONKey_ExcludedMeasurementTypes;
    static const char* const JSONKey_TimeMeasurementItem;
    static const char* const JSONKey_MeasurementRunNumber;
    static const char* const JSONKey_HighestRunNumber;
    static const char* const JSONKey_RunItems;
    static const char* const JSONKey_DataSourceNameList;
    static const char* const JSONKey_MeasurementToRunList;
    static const char* const JSONKey_NonProtectedUEDList;
    static const char* const JSONKey_ClockTime;
    static const char* const JSONKey_StartIndicesMap;
    static const char* const JSONKey_NumManualDataPreviewPoints;
    static const char* const JSONKey_EncodeAllData;
    static const char* const JSONKey_SensorData;
    static const char* const JSONKey_TargetIndex;
    static const char* const JSONKey_MeasurementProperties;
    static const char* const JSONKey_UsePreferredColor;
    static const char* const JSONKey_PreferredColor;
    static const char* const JSONKey_UEDIsStringMeasurement;
    static const char* const JSONKey_UEDNewSetGetsPriorData;
    static const char* const JSONKey_UEDProtectFromRunDeletion;
    static const char* const JSONKey_DataIndex;
    static const char* const JSONKey_StringValue;
    static const char* const JSONKey_CalculationIndex;
    static const char* const JSONKey_CalculationOriginIndex;
    static const char* const JSONKey_CalculationUsesDegrees;
    static const char* const JSONKey_CalculationEquation;
    static const char* const JSONKey_CalculationName;
    static const char* const JSONKey_CalculationValidity;
    static const char* const JSONKey_CalculationIsMeasurement;
    static const char* const JSONKey_CalculationValue;
    static const char* const JSONKey_CalculationReferenced;
    static const char* const JSONKey_CalculationBadString;
    static const char* const JSONKey_CalculationPropertiesID;
    static const char* const JSONKey_CalculationPropertiesMap;
    static const char* const JSONKey_CalculationPrepareForSynch;
    static const char* const JSONKey_CalculationInfoRequested;
    static const char* const JSONKey_CalculationComplete;
    static const char* const JSONKey_CalculationInfo;
    static const char* const JSONKey_CalculationInfoList;
    static const char* const JSONKey_CalculationHasNewVariables;
    static const char* const JSONKey_TZOffsetSeconds;

    static DataEngineHandler* sInstance;

private:
    DataEngineHandler() = default;

    // The methods the handler answers: the engine's own, then those that wait
    // for the started engine. A member of another type than the method reads
    // refuses the request (the invalid-params error); a missing required one
    // leaves it unanswered (the bare reply).
    static const MethodRow<DataEngineHandler> kEngineMethods[];
    static const MethodRow<DataEngineHandler> kMethods[];
    // A name in no row gets the bare reply.
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::AddErrorUnlessOnlyMissing,
                                             ReplyPolicy::Unknown::BareReply};
    void IsDataEngineStartedRequest(MethodCall& call);
    void StartDataEngineRequest(MethodCall& call);
    void StartPollingRequest(MethodCall& call);
    void SetTimeZoneOffsetRequest(MethodCall& call);
    void HasGPSDataRequest(MethodCall& call);
    void IsScienceJournalRunningRequest(MethodCall& call);
    void GetDefaultMeasurementsRequest(MethodCall& call);
    void GetSensorSummaryRequest(MethodCall& call);
    void GetUEDCalcSummaryRequest(MethodCall& call);
    void GetMeasurementNameExistsRequest(MethodCall& call);
    void GetDataSourceAndUnitNamesRequest(MethodCall& call);
    void GetMeasurementsRunListRequest(MethodCall& call);
    void GetMeasurementRunListRequest(MethodCall& call);
    void GetDataSymbolAndRunColorRequest(MethodCall& call);
    void LocalizeRunNamesRequest(MethodCall& call);
    void GetPeriodicSensorDataRequest(MethodCall& call);
    void GetManualSensorDataRequest(MethodCall& call);
    void SetSensorDataRequest(MethodCall& call);
    void GetMeasurementDisplayRangeRequest(MethodCall& call);
    void GetUnitFamilyInfoRequest(MethodCall& call);
    void GetUnitFormatInfoRequest(MethodCall& call);
    void GetUnitFormatInfoListRequest(MethodCall& call);
    void SetDefaultUnitsByUnitFormatRequest(MethodCall& call);
    void GetMeasurementAndUnitNameRequest(MethodCall& call);
    void GetMeasurementAndUnitNameListRequest(MethodCall& call);
    void RestoreUEDDataSetsRequest(MethodCall& call);
    void GetNonProtectedUEDListRequest(MethodCall& call);
    void GetDataEngineInfoRequest(MethodCall& call);
    void SetUserEnteredDataValueRequest(MethodCall& call);
    void CreateUEDMeasurementRequest(MethodCall& call);
    void GetDefaultUEDMeasurementRequest(MethodCall& call);
    void CreateNextUEDRunRequest(MethodCall& call);
    void DeleteNonProtectedUEDRunsRequest(MethodCall& call);
    void GetMeasurementPropertiesRequest(MethodCall& call);
    void SetMeasurementPropertiesRequest(MethodCall& call);
    void GetMeasurementNumberFormatterRequest(MethodCall& call);
    void GetMeasurementSamplePeriodRequest(MethodCall& call);
    void EditCalculationsRequest(MethodCall& call);
    void ApplyCalculationsRequest(MethodCall& call);
    void CancelCalculationsRequest(MethodCall& call);
    void ParseCalculationRequest(MethodCall& call);
    void RemoveCalculationRequest(MethodCall& call);
    void EnumerateCalculationsRequest(MethodCall& call);
    void SyncCalculationsRequest(MethodCall& call);
    // The items of "SetSensorData": each an object with its members of their types.
    static bool AreTransportItems(const rapidjson::Value& items);

    // Calculator edit transaction (the calculator methods keep them).
    int mNewCalculationCount = 0;
    QStringList mParsedCalculationNames;
    QStringList mInsertedVariableNames;
    // The read transport whose texts the reply being built refers to; deleted once the reply has gone.
    ZData::IMultiMeasurementDataTransport* mReplyTransport = nullptr;
};

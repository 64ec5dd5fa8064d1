#pragma once

#include "Events/ZEventHandlerHost.h"
#include "RecordFile/ZCompartment.h"
#include "util/HandlerArgs.h"
#include "Codecs/RapidJSONHeaders.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Compartment;
class JSONDocument;
class ZTimer;
class ZTimerElapsedEventArgs;
class _ThreadWithMessageQueueQT;

// The page object "OTKHandler": oldest-format files, and a few
// application-wide requests (name strings, preferences, shutdown). Each
// request runs on a pooled thread with a handler object of its own.
class OTKHandler : public ZEventHandlerHost
{
public:
    // The page's format for a measurement name followed by its port.
    static constexpr int kMeasNameWithPortStringID = 42201;
    static constexpr int kInvalidParams = -32602;

    OTKHandler();
    ~OTKHandler() override;

    // The dispatcher's entry.
    static void handle(std::string request, HandlerCallbackFunction completion);

    // The name lists of "exchangeStrings", JSON object texts.
    static std::string MeasurementStrings();
    static std::string UnitStrings();
    // A session id that cannot leave the temporary folder it names.
    static bool IsSafeSessionId(const std::string& sessionId);

    // Each adds its "result" to the reply.
    static void HasPendingCrashReport(JSONDocument& reply);
    static void SendPendingCrashPeport(JSONDocument& reply);
    static void DeletePendingCrashReport(JSONDocument& reply);

    // The shutdown sequence, after the first "initiateSystemShutdown".
    void BeginClosingApp();
    void OnThreadDispatcherPaused();
    void OnFinalizeClosing(ZTimer& timer, ZTimerElapsedEventArgs& args);

    // Runs the shutdown sequence; null until the first request for it.
    static _ThreadWithMessageQueueQT* sShutdownThread;

    // The sample periods of the oldest format's rate units, in seconds: the
    // direct converter's tables.
    static const double (&samplePeriodTableHertz)[28];
    static const int (&samplePeriodTableSecondsMinutes)[7];

    // Publishes the file's experiment as "EPUB/config/experiment.json" and
    // one CSV file per run below the working folder. False when a file could
    // not be written; mPublishFailedPath then names the first.
    bool publishExperimentJson(OSTRAExperimentCompartment& root);
    void publishKernelExperimentSetupJson(KERNELExperimentSetupCompartment& setup,
                                          std::map<std::pair<int, int>, std::string>& sensorNames,
                                          std::map<std::pair<int, int>, std::pair<int, int>>& sensorUnits);
    void publishKernelTrelisSensorJson(KERNELTrelisSensorCompartment& sensor, rapidjson::Value& entry, int position,
                                       std::map<std::pair<int, int>, std::string>& sensorNames,
                                       std::map<std::pair<int, int>, std::pair<int, int>>& sensorUnits);
    void publishKERNELTrelisTimerCompartment(KERNELTrelisTimerCompartment& timer, rapidjson::Value& entry,
                                             int position);

    void publishKernelExperimentDataJson(KERNELExperimentDataCompartment& data);
    void publishDefaultMeasurements(rapidjson::Value& list);
    void publishKernelMeasurementCompartment(KERNELMeasurementCompartment& measurement, rapidjson::Value& entry);
    void publishKernelGeneralDataCompartment(KERNELGeneralDataCompartment& general, rapidjson::Value& entry);
    void publishZDataUnitPropertiesListCompartment(ZDataUnitPropertiesListCompartment& units, rapidjson::Value& entry);
    void publishZDataUnitPropertiesCompartment(ZDataUnitPropertiesCompartment& unit, rapidjson::Value& unitEntry);
    void publishKernelMeasurementVariablePropertiesCompartment(KERNELMeasurementVariableProperties& properties,
                                                               rapidjson::Value& entry);
    void publishZNumberFormatterCompartment(ZNumberFormatterCompartment& formatter, rapidjson::Value& object);

    void publishKernelCalculationDataCompartment(KERNELCalculationDataCompartment& calculation,
                                                 rapidjson::Value& entry);
    void resolveCalculationMeasurementUnitProperties(rapidjson::Value& list);

    void publishKernelDataMeasurementDataCompartment(KERNELDataMeasurementDataCompartment& data,
                                                     rapidjson::Value& entry);
    void publishKernelDataListGeneralDataCompartment(KERNELDataListGeneralDataCompartment& description,
                                                     rapidjson::Value& unused, int runIndex);
    void publishKernelDataListCompartment(KERNELDataListCompartment& values, rapidjson::Value& runEntry, int unused,
                                          rapidjson::Value& unusedValue);

private:
    friend struct OTKHandlerTestAccess;

    static void InitiateSystemShutdown();
    // The folder of "experiment.json" and the run files.
    std::string PublishFolder() const;
    // Writes the text, creating the folder when missing; a failure is noted.
    bool PublishFile(const std::string& name, const std::string& text);
    // The "unitName" of the sensor's datasheet measurement, on the entry's first unit.
    void FillUnitName(rapidjson::Value& entry);
    // Names and units of the sensors' datasheets on the measurement entries.
    void FixUpSensorMeasurements(const std::map<std::pair<int, int>, std::string>& sensorNames,
                                 const std::map<std::pair<int, int>, std::pair<int, int>>& sensorUnits);
    // False when a parameter is missing or mistyped.
    static bool ExchangeStrings(const rapidjson::Value& params, JSONDocument& reply);
    static bool NotifyPreferencesChanged(const rapidjson::Value& params);

    ZTimer* mFinalizeTimer = nullptr;
    std::unique_ptr<Compartment> mCompartment;
    std::string mWorkingFolderPath;
    std::string mSessionId;
    // Publishing state of one "open": the experiment JSON and the tables
    // its writers fill and read.
    rapidjson::Document mExperimentDocument;
    // Sensor or timer compartment id to its position in "sensorList".
    std::map<int, int> mSensorIndexTable;
    int mMeasurementCounter = 0;
    // Compartment id to (name, position).
    std::multimap<int, std::pair<std::string, int>> mMeasurementTable;
    // User-entered measurement text to its position.
    std::map<std::string, int> mUserDataTable;
    std::vector<int> mDefaultUnitList;
    int mCurrentDefaultUnit = -3;
    bool mStringData = false;
    // Run index to run number and to sample interval, per data part.
    std::map<int, long long> mRunNumberTable;
    std::map<int, double> mRunIntervalTable;
    // Run descriptions of the data part's general data, up to the last one read.
    int mRunDescriptionCount = 0;
    // The first file that could not be written; empty when all were.
    std::string mPublishFailedPath;
};

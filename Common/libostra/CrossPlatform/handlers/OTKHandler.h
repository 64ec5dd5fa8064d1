#pragma once

#include "Events/ZEventHandlerHost.h"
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

private:
    static void InitiateSystemShutdown();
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
};

#pragma once

#include "request/HandlerArgs.h"
#include "Codecs/RapidJSONHeaders.h"
#include "Identifiers/ExperimentUID.h"
#include "Zelka/OutputDeviceType.h"

#include <QtGlobal>

#include <string>

class JSONDocument;
class QDomElement;

// The page object "BreezelHandler": the page's controls of the cart's fan
// output, or of another output kind that "deviceType" names. All output work
// goes through the cart accessory handler, which caches it for the
// experiment XML. An experiment's "BreezelState" (read, never written)
// reaches the fan as soon as one is there. One static object whose state
// belongs to the data-engine thread, where its requests run their work.
class BreezelHandler
{
public:
    static BreezelHandler sInstance;

    // The dispatcher's entry; forwards to sInstance.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    void dohandle(const PageRequest& request, HandlerCallbackFunction completion);

    // "deviceID" (the null id when it names none) and "deviceType" (7 unless a number).
    static ExperimentUID GetDeviceIDFromParams(const rapidjson::Value& params, Zelka::OutputDeviceType::Enum& kind);

    bool SetBreezelAmplitude(const rapidjson::Value& params);
    bool SetBreezelState(const rapidjson::Value& params);
    bool SetBreezelSettings(const rapidjson::Value& params);
    // The found output's settings into the reply; false without an output.
    bool AddBreezelCurrentValues(const rapidjson::Value& params, JSONDocument& reply);

    // Reads a "BreezelState"; the settings wait for a fan output when none is there.
    void Open(Zelka::OutputDeviceType::Enum kind, QDomElement& element);
    // Sends the waiting settings to the fan output.
    void ApplyCachedFanOutput(ExperimentUID outputId);
    // Drops waiting settings; the message index stays.
    void Reset();

    // The "messageIndex" of the last update carried out.
    quint32 mLastMessageIndex = 0;
    bool mSavedSettingsPending = false;
    bool mSavedEnableOnRecord = false;
    double mSavedThrust = 0.0;

private:
    // False for an update older than the last one carried out.
    bool IsInSequence(const rapidjson::Value& params) const;
    void Accept(const rapidjson::Value& params);
};

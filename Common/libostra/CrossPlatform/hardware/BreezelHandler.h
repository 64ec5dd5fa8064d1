#pragma once

#include "request/HandlerArgs.h"
#include "Codecs/RapidJSONHeaders.h"
#include "Identifiers/ExperimentUID.h"
#include "Zelka/OutputDeviceType.h"

#include <QtGlobal>

#include <string>

class JSONDocument;

// The page object "BreezelHandler": the page's controls of the cart's fan
// output, or of another output kind that "deviceType" names. All output work
// goes through the cart's accessories, which cache it for the experiment XML;
// a fan state read from an experiment waits in the fan's model. One static
// object whose state belongs to the data-engine thread, where its requests
// run their work.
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

    // The "messageIndex" of the last update carried out.
    quint32 mLastMessageIndex = 0;

private:
    // False for an update older than the last one carried out.
    bool IsInSequence(const rapidjson::Value& params) const;
    void Accept(const rapidjson::Value& params);
};

#pragma once

#include "request/HandlerArgs.h"
#include "request/MethodTable.h"

#include <string>
#include <vector>

// The page object "SensorSummaryHandler": the sensors the page may put on a
// channel type (1, or 7: an input of the digital adapter named by its sensor
// id), with their names and, for digital adapters, each sensor's timer
// category. Keeps no state; runs on a pooled thread and reads the shim's
// records on the data-engine thread.
class SensorSummaryHandler
{
public:
    // An empty instance; its methods keep no state.
    static SensorSummaryHandler* getInstance();

    // The dispatcher's entry.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    // The names of the methods it answers.
    static std::vector<std::string> MethodNames();

private:
    // The methods the handler answers; a refused request gets the invalid-params error.
    static const MethodRow<SensorSummaryHandler> kMethods[];
    // A refused request gets the invalid-params error, a name in no row "result": false.
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::AddError, ReplyPolicy::Unknown::ResultFalse};
    void GetSensorSummaryListForChannelType(MethodCall& call);
};

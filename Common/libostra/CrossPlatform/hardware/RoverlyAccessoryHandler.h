#pragma once

#include "request/HandlerArgs.h"
#include "Codecs/RapidJSONHeaders.h"

class JSONDocument;
class RoverlyAccessories;

// The page object "RoverlyAccessoryHandler": the page's requests on the cart's
// accessories. The accessories' model holds their state; each request's work
// runs on the data-engine thread.
class RoverlyAccessoryHandler
{
public:
    static RoverlyAccessoryHandler sInstance;

    // The dispatcher's entry; forwards to sInstance.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    void dohandle(const PageRequest& request, HandlerCallbackFunction completion);

private:
    // One method of the request table: its "result", on the data-engine thread.
    struct Row
    {
        const char* name;
        // The method needs "params" as an object.
        bool readsParams;
        bool (*run)(RoverlyAccessories& accessories, const rapidjson::Value* params, JSONDocument& reply);
    };
    // The methods the handler answers.
    static const Row kMethods[];
};

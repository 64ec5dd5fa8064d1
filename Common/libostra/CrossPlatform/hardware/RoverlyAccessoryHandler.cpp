#include "hardware/RoverlyAccessoryHandler.h"

#include "engine/EngineThreadRequest.h"
#include "hardware/RoverlyAccessories.h"
#include "request/JSONDocument.h"
#include "request/MethodTable.h"

RoverlyAccessoryHandler RoverlyAccessoryHandler::sInstance;

namespace {

const EngineThreadRequest::Texts kTexts = {
        "RoverlyAccessoryHandler::DoWork: error parsing jsonRequest",
        "!!!!!!!!!!!!! Unsupported RoverlyAccessoryHandler Function: "};

} // namespace


// Each method answers the reply's "result"; params are null for one that reads none.
const RoverlyAccessoryHandler::Row RoverlyAccessoryHandler::kMethods[] = {
        {"getVectorDisplayInfo", false,
         [](RoverlyAccessories& accessories, const rapidjson::Value*, JSONDocument& reply) {
             return accessories.GetVectorDisplayInfo(reply);
         }},
        {"getVectorDisplayStrings", false,
         [](RoverlyAccessories& accessories, const rapidjson::Value*, JSONDocument& reply) {
             accessories.GetVectorDisplayStrings(reply);
             return true;
         }},
        {"setCurrentVectorDisplay", true,
         [](RoverlyAccessories& accessories, const rapidjson::Value* params, JSONDocument& reply) {
             const bool result = accessories.SetCurrentVectorDisplay(*params);
             if (result)
                 accessories.GetVectorDisplayInfo(reply);
             return result;
         }},
        // The settings and the launcher's fire answer false whatever happened.
        {"setVectorDisplayInfo", true,
         [](RoverlyAccessories& accessories, const rapidjson::Value* params, JSONDocument&) {
             accessories.SetVectorDisplayInfo(*params);
             return false;
         }},
        {"getLobrexInfo", false,
         [](RoverlyAccessories& accessories, const rapidjson::Value*, JSONDocument& reply) {
             accessories.GetLobrexInfo(reply);
             return true;
         }},
        {"getLobrexStrings", false,
         [](RoverlyAccessories& accessories, const rapidjson::Value*, JSONDocument& reply) {
             accessories.GetLobrexStrings(reply);
             return true;
         }},
        {"setLobrexInfo", true,
         [](RoverlyAccessories& accessories, const rapidjson::Value* params, JSONDocument&) {
             accessories.SetLobrexInfo(*params);
             return false;
         }},
        {"fireLobrex", false,
         [](RoverlyAccessories& accessories, const rapidjson::Value*, JSONDocument&) {
             accessories.FireLobrex();
             return false;
         }},
};

void RoverlyAccessoryHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    sInstance.dohandle(*request, completion);
}

void RoverlyAccessoryHandler::dohandle(const PageRequest& request, HandlerCallbackFunction completion)
{
    const Row* row = FindMethod(kMethods, request.Method());
    EngineThreadRequest::Handle(request, completion, kTexts, row != nullptr, row && row->readsParams,
                                [row](const rapidjson::Value* params, JSONDocument& reply) {
                                    const bool result = row->run(RoverlyAccessories::sInstance, params, reply);
                                    reply.AddMember("result", result, reply.GetAllocator());
                                    return true;
                                });
}

/*
 * Turns page requests, picked by method name, into calls on the one RoverlyAccessories object and
 * packs the outcome into a JSON reply. handle passes the request to the shared instance, dohandle
 * looks up its row in kMethods, and EngineThreadRequest takes it from there with that row. The
 * row's method reads its parameters first, then gives Run a lambda that works on the accessories
 * and adds "result" last. The handler keeps no state of its own, so one request can affect a later
 * one only through the accessories object.
 */
#include "hardware/RoverlyAccessoryHandler.h"

#include "engine/EngineThreadRequest.h"
#include "hardware/RoverlyAccessories.h"
#include "request/JSONDocument.h"

RoverlyAccessoryHandler RoverlyAccessoryHandler::sInstance;

namespace {

const EngineThreadRequest::Texts kTexts = {
        "RoverlyAccessoryHandler::DoWork: error parsing jsonRequest",
        "!!!!!!!!!!!!! Unsupported RoverlyAccessoryHandler Function: "};

RoverlyAccessories& Accessories()
{
    return RoverlyAccessories::sInstance;
}

void AddResult(MethodCall& call, bool result)
{
    call.reply.AddMember("result", result, call.Allocator());
}

} // namespace


const MethodRow<RoverlyAccessoryHandler> RoverlyAccessoryHandler::kMethods[] = {
    {"getVectorDisplayInfo", &RoverlyAccessoryHandler::GetVectorDisplayInfo},
    {"getVectorDisplayStrings", &RoverlyAccessoryHandler::GetVectorDisplayStrings},
    {"setCurrentVectorDisplay", &RoverlyAccessoryHandler::SetCurrentVectorDisplay},
    {"setVectorDisplayInfo", &RoverlyAccessoryHandler::SetVectorDisplayInfo},
    {"getLobrexInfo", &RoverlyAccessoryHandler::GetLobrexInfo},
    {"getLobrexStrings", &RoverlyAccessoryHandler::GetLobrexStrings},
    {"setLobrexInfo", &RoverlyAccessoryHandler::SetLobrexInfo},
    {"fireLobrex", &RoverlyAccessoryHandler::FireLobrex},
};

std::vector<std::string> RoverlyAccessoryHandler::MethodNames()
{
    // The leading :: reaches the free function; without it the member of the same name would be
    // found, and that one takes no table.
    return ::MethodNames(kMethods);
}

void RoverlyAccessoryHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    sInstance.dohandle(*request, completion);
}

void RoverlyAccessoryHandler::dohandle(const PageRequest& request, HandlerCallbackFunction completion)
{
    EngineThreadRequest::Handle(request, completion, kTexts, *this, FindMethod(kMethods, request.Method()), kReplies);
}

void RoverlyAccessoryHandler::GetVectorDisplayInfo(MethodCall& call)
{
    // AddResult's arguments are evaluated before its body runs, so the accessories have written to
    // call.reply before "result" is added.
    EngineThreadRequest::Run(call, [&] { AddResult(call, Accessories().GetVectorDisplayInfo(call.reply)); });
}

void RoverlyAccessoryHandler::GetVectorDisplayStrings(MethodCall& call)
{
    EngineThreadRequest::Run(call, [&] {
        Accessories().GetVectorDisplayStrings(call.reply);
        AddResult(call, true);
    });
}

void RoverlyAccessoryHandler::SetCurrentVectorDisplay(MethodCall& call)
{
    if (!call.params.RequireParams())
        return;
    // A display that is not named (no string) is not chosen.
    ExperimentUID id;
    // The id is read before Run, so the lambda works on values already taken from the request. It
    // captures them by reference and must therefore finish before this method returns.
    const bool named = ParamReader::IdOf(call.params.Optional("deviceID", ParamType::String), id);
    EngineThreadRequest::Run(call, [&] {
        // named is tested first, so an id that was not read does not reach the accessories. The
        // display's info joins the reply only when the choice succeeded.
        const bool result = named && Accessories().SetCurrentVectorDisplay(id);
        if (result)
            Accessories().GetVectorDisplayInfo(call.reply);
        AddResult(call, result);
    });
}

void RoverlyAccessoryHandler::SetVectorDisplayInfo(MethodCall& call)
{
    if (!call.params.RequireParams())
        return;
    // Each member is needed with its type; "deviceID" too, though the page
    // chose the display with "setCurrentVectorDisplay".
    ParamReader& params = call.params;
    const rapidjson::Value* mode = params.Optional("vectrolMode", ParamType::Int);
    const rapidjson::Value* range = params.Optional("rangeValue", ParamType::Int);
    const rapidjson::Value* sign = params.Optional("changeSign", ParamType::Bool);
    // All four members must be there before a setting is applied; a rangeValue sent as a string,
    // for instance, leaves the display as it was.
    const bool complete = params.Optional("deviceID", ParamType::String) && mode && range && sign;
    EngineThreadRequest::Run(call, [&] {
        if (complete)
            Accessories().SetVectorDisplayInfo(mode->GetInt(), range->GetInt(), sign->GetBool());
        AddResult(call, false);
    });
}

void RoverlyAccessoryHandler::GetLobrexInfo(MethodCall& call)
{
    EngineThreadRequest::Run(call, [&] {
        Accessories().GetLobrexInfo(call.reply);
        AddResult(call, true);
    });
}

void RoverlyAccessoryHandler::GetLobrexStrings(MethodCall& call)
{
    EngineThreadRequest::Run(call, [&] {
        Accessories().GetLobrexStrings(call.reply);
        AddResult(call, true);
    });
}

void RoverlyAccessoryHandler::SetLobrexInfo(MethodCall& call)
{
    if (!call.params.RequireParams())
        return;
    ParamReader& params = call.params;
    const rapidjson::Value* type = params.Optional("triggerType", ParamType::Int);
    const rapidjson::Value* distance = params.Optional("triggerDistanceValue", ParamType::Number);
    const rapidjson::Value* time = params.Optional("triggerTimeValue", ParamType::Number);
    EngineThreadRequest::Run(call, [&] {
        // The pointers are dereferenced only when all three are set. Distance and time may be
        // fractional, as Number is asked for, while triggerType has to be an integer.
        if (type && distance && time)
            Accessories().SetLobrexInfo(type->GetInt(), distance->GetDouble(), time->GetDouble());
        AddResult(call, false);
    });
}

void RoverlyAccessoryHandler::FireLobrex(MethodCall& call)
{
    EngineThreadRequest::Run(call, [&] {
        Accessories().FireLobrex();
        AddResult(call, false);
    });
}

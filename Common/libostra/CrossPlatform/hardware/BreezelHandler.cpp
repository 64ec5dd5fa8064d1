/*
 * Answers requests about the cart's fan output by passing them to RoverlyAccessories. handle finds
 * the method in kMethods and EngineThreadRequest calls it; the method then hands its work to
 * Answer, which checks the parameters and puts the returned bool under "result". Setting an
 * amplitude or the full settings also goes through a message counter, so that a late message can't
 * undo a newer one. That counter lives in the single static instance and is shared by the
 * requests.
 */
#include "hardware/BreezelHandler.h"

#include "engine/EngineThreadRequest.h"
#include "hardware/BreezelFan.h"
#include "hardware/RoverlyAccessories.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include "Xml/DomUtils.h"
#include "Zelka/IOutput.h"

BreezelHandler BreezelHandler::sInstance;

namespace {

// A counter this close to the top may wrap around to a small index.
constexpr quint32 kWrapFloor = 4294967245u;
// With the last index at 4294967290, a next index of 3 counts as newer, while 50 doesn't.
constexpr quint32 kWrapCeiling = 49u;

// The texts EngineThreadRequest is given for a request it can't parse and for a method it can't
// find.
const EngineThreadRequest::Texts kTexts = {"BreezelHandler::DoWork: error parsing jsonRequest",
                                           "!!!!!!!!!!!!! Unsupported Handler Function: "};

RoverlyAccessories& Cart()
{
    return RoverlyAccessories::sInstance;
}

// A key present with a value of a kind no request may carry refuses the request.
void RefuseMalformed(ParamReader& params)
{
    // Called for its effect on params alone: a messageIndex of the wrong kind marks the request as
    // refused.
    params.Find("messageIndex", ParamType::UInt);
    // Read as a plain number first, so that 2.5 is caught here and refused.
    const rapidjson::Value* kind = params.Optional("deviceType", ParamType::Number);
    if (kind && !kind->IsInt())
        params.Refuse();
}

// "fanEnabled" and "autoEnabled" as the enabled type; false when either is no bool.
bool EnabledType(ParamReader& params, Zelka::OutputEnabledType::Enum& type, bool& enabled)
{
    // Both keys are needed; with one missing the caller gets false and has to leave the output
    // alone.
    bool automatic = false;
    if (!ParamReader::Bool(params.Optional("fanEnabled", ParamType::Bool), enabled)
        || !ParamReader::Bool(params.Optional("autoEnabled", ParamType::Bool), automatic))
        return false;
    // Automatic wins over the switch: autoEnabled true with fanEnabled false gives Automatic, and
    // enabled still comes back false.
    type = automatic ? Zelka::OutputEnabledType::Automatic
                     : (enabled ? Zelka::OutputEnabledType::On : Zelka::OutputEnabledType::Off);
    return true;
}

const rapidjson::Value* Amplitude(ParamReader& params)
{
    return params.Optional("amplitude", ParamType::Number);
}

} // namespace

// The dispatch and MethodNames both read this table, so a new method needs just a row here and its
// function.
const MethodRow<BreezelHandler> BreezelHandler::kMethods[] = {
    {"getBZSupported", &BreezelHandler::OutputEnabled},
    {"getBZActive", &BreezelHandler::OutputEnabled},
    {"getBZSettings", &BreezelHandler::GetBZSettings},
    {"setBZAmplitude", &BreezelHandler::SetBZAmplitude},
    {"setBZState", &BreezelHandler::SetBZState},
    {"setBZSettings", &BreezelHandler::SetBZSettings},
    {"enumOutputDevices", &BreezelHandler::EnumOutputDevices},
};

std::vector<std::string> BreezelHandler::MethodNames()
{
    return ::MethodNames(kMethods);
}

void BreezelHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    // Requests share one instance because the last message index has to outlast a single request.
    sInstance.dohandle(*request, completion);
}

void BreezelHandler::dohandle(const PageRequest& request, HandlerCallbackFunction completion)
{
    EngineThreadRequest::Handle(request, completion, kTexts, *this, FindMethod(kMethods, request.Method()), kReplies);
}

// The common frame of the methods: without "params" it stops before any work is queued, and a
// malformed request gets no "result". Members that work adds to the reply come before "result".
void BreezelHandler::Answer(MethodCall& call, const std::function<bool(ParamReader& params)>& work)
{
    if (!call.params.RequireParams())
        return;
    // work and call are captured by reference, so Run has to finish the lambda before it returns.
    EngineThreadRequest::Run(call, [&] {
        RefuseMalformed(call.params);
        if (call.params.Refused())
            return;
        call.reply.AddMember("result", work(call.params), call.Allocator());
    });
}

void BreezelHandler::OutputEnabled(MethodCall& call)
{
    Answer(call, [](ParamReader& params) {
        Zelka::OutputDeviceType::Enum kind = Zelka::OutputDeviceType::BreezelFan;
        const ExperimentUID id = GetDeviceIDFromParams(params, kind);
        Zelka::IOutput* output = Cart().GetInterfaceAccessoryOutput(id, kind);
        // No matching output counts as false, not as an error.
        return output && output->IsOutputEnabled();
    });
}

void BreezelHandler::GetBZSettings(MethodCall& call)
{
    Answer(call, [this, &call](ParamReader& params) { return AddBreezelCurrentValues(params, call.reply); });
}

void BreezelHandler::SetBZAmplitude(MethodCall& call)
{
    Answer(call, [this](ParamReader& params) { return SetBreezelAmplitude(params); });
}

void BreezelHandler::SetBZState(MethodCall& call)
{
    Answer(call, [this](ParamReader& params) { return SetBreezelState(params); });
}

void BreezelHandler::SetBZSettings(MethodCall& call)
{
    Answer(call, [this](ParamReader& params) {
        SetBreezelSettings(params);
        return true;
    });
}

void BreezelHandler::EnumOutputDevices(MethodCall& call)
{
    Answer(call, [&call](ParamReader& params) {
        Zelka::OutputDeviceType::Enum kind = Zelka::OutputDeviceType::BreezelFan;
        // Called to fill in kind; the id isn't needed for a list.
        GetDeviceIDFromParams(params, kind);
        Cart().EnumerateRoverlyOutputDeviceNamesAndIDs(kind, call.reply);
        return true;
    });
}

// Gives the output's id and sets kind, which falls back to the fan when no deviceType is sent.
// Without a usable deviceID the id stays as it was constructed, and the lookup goes by kind.
ExperimentUID BreezelHandler::GetDeviceIDFromParams(ParamReader& params, Zelka::OutputDeviceType::Enum& kind)
{
    const rapidjson::Value* type = params.Optional("deviceType", ParamType::Int);
    kind = type ? Zelka::OutputDeviceType::Enum(type->GetInt()) : Zelka::OutputDeviceType::BreezelFan;
    ExperimentUID id;
    ParamReader::IdOf(params.Optional("deviceID", ParamType::String), id);
    return id;
}

// Tells whether the message is newer than the last accepted one. After 7, an 8 passes, while 7
// again or 6 is stale. A message without an index is taken as it comes.
bool BreezelHandler::IsInSequence(ParamReader& params) const
{
    const rapidjson::Value* index = params.Optional("messageIndex", ParamType::UInt);
    if (!index)
        return true;
    const quint32 next = index->GetUint();
    // The second test lets a counter that ran past its 32-bit top start again from small numbers.
    return next > mLastMessageIndex || (next <= kWrapCeiling && mLastMessageIndex >= kWrapFloor);
}

// Kept apart from IsInSequence so that a message turned down for other reasons doesn't move the
// counter. Without an index the counter stays as it is.
void BreezelHandler::Accept(ParamReader& params)
{
    if (const rapidjson::Value* index = params.Optional("messageIndex", ParamType::UInt))
        mLastMessageIndex = index->GetUint();
}

bool BreezelHandler::SetBreezelAmplitude(ParamReader& params)
{
    const rapidjson::Value* amplitude = Amplitude(params);
    if (!amplitude || !IsInSequence(params))
        return false;
    Zelka::OutputDeviceType::Enum kind = Zelka::OutputDeviceType::BreezelFan;
    const ExperimentUID id = GetDeviceIDFromParams(params, kind);
    const bool result = Cart().SetOutputValue(id, kind, amplitude->GetDouble());
    // The index is taken even if the cart returned false, so sending the same index again is
    // refused as stale.
    Accept(params);
    return result;
}

// Switches the output without touching the amplitude. The message counter is neither tested nor
// moved here.
bool BreezelHandler::SetBreezelState(ParamReader& params)
{
    Zelka::OutputEnabledType::Enum type = Zelka::OutputEnabledType::Off;
    bool enabled = false;
    if (!EnabledType(params, type, enabled))
        return false;
    Zelka::OutputDeviceType::Enum kind = Zelka::OutputDeviceType::BreezelFan;
    const ExperimentUID id = GetDeviceIDFromParams(params, kind);
    return Cart().SetOutputState(id, kind, type, enabled);
}

bool BreezelHandler::SetBreezelSettings(ParamReader& params)
{
    const rapidjson::Value* amplitude = Amplitude(params);
    Zelka::OutputEnabledType::Enum type = Zelka::OutputEnabledType::Off;
    bool enabled = false;
    // Everything is checked before the cart is called, so a refused message changes neither the
    // output nor the counter.
    if (!amplitude || !EnabledType(params, type, enabled) || !IsInSequence(params))
        return false;
    Zelka::OutputDeviceType::Enum kind = Zelka::OutputDeviceType::BreezelFan;
    const ExperimentUID id = GetDeviceIDFromParams(params, kind);
    const bool result = Cart().SetOutputSettings(id, kind, amplitude->GetDouble(), type, enabled);
    Accept(params);
    return result;
}

bool BreezelHandler::AddBreezelCurrentValues(ParamReader& params, JSONDocument& reply)
{
    Zelka::OutputDeviceType::Enum kind = Zelka::OutputDeviceType::BreezelFan;
    const ExperimentUID id = GetDeviceIDFromParams(params, kind);
    Zelka::IOutput* output = Cart().GetInterfaceAccessoryOutput(id, kind);
    // With no output the reply gets no settings, just the false result.
    if (!output)
        return false;
    BreezelFan& fan = BreezelFan::sInstance;
    // Settings still waiting from the experiment are sent before the values are read, so the reply
    // can show them. They belong to the fan, so another kind of output leaves them waiting.
    if (kind == Zelka::OutputDeviceType::BreezelFan && fan.mSavedSettingsPending)
        fan.ApplyCachedFanOutput(output->GetExperimentUID());

    const bool available = Cart().IsOutputAvailable(output);
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value settings(rapidjson::kObjectType);
    settings.AddMember("amplitude", output->GetOutputVoltage(), allocator);
    // 2 is also the value BreezelFan sends for a saved EnableOnRecord.
    settings.AddMember("autoState", int(output->GetOutputEnabledType()) == 2, allocator);
    settings.AddMember("active", output->IsOutputEnabled(), allocator);
    reply.AddMember("BZSettings", settings, allocator);
    reply.AddMember("deviceID", JSONText::Text(output->GetExperimentUID().toString(), allocator), allocator);
    reply.AddMember("deviceName", JSONText::Text(Cart().GetQualifiedOutputName(output), allocator), allocator);
    reply.AddMember("isAvailable", available, allocator);
    return true;
}

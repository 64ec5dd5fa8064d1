#include "hardware/BreezelHandler.h"

#include "engine/EngineThreadRequest.h"
#include "hardware/BreezelFan.h"
#include "hardware/RoverlyAccessories.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"
#include "request/MethodTable.h"

#include "JSON/JSONHelper.h"
#include "Xml/DomUtils.h"
#include "Zelka/IOutput.h"

BreezelHandler BreezelHandler::sInstance;

namespace {

// A counter this close to the top may wrap around to a small index.
constexpr quint32 kWrapFloor = 4294967245u;
constexpr quint32 kWrapCeiling = 49u;

const EngineThreadRequest::Texts kTexts = {"BreezelHandler::DoWork: error parsing jsonRequest",
                                           "!!!!!!!!!!!!! Unsupported Handler Function: "};

RoverlyAccessories& Cart()
{
    return RoverlyAccessories::sInstance;
}

using JSONHelper::FindMember;

// A key present with a value of a kind no request may carry.
bool Malformed(const rapidjson::Value& params)
{
    const rapidjson::Value* index = FindMember(params, "messageIndex");
    const rapidjson::Value* kind = FindMember(params, "deviceType");
    return (index && !index->IsUint()) || (kind && kind->IsNumber() && !kind->IsInt());
}

// "fanEnabled" and "autoEnabled" as the enabled type; false when either is no bool.
bool EnabledType(const rapidjson::Value& params, Zelka::OutputEnabledType::Enum& type, bool& enabled)
{
    const rapidjson::Value* fan = FindMember(params, "fanEnabled");
    const rapidjson::Value* automatic = FindMember(params, "autoEnabled");
    if (!fan || !fan->IsBool() || !automatic || !automatic->IsBool())
        return false;
    enabled = fan->GetBool();
    type = automatic->GetBool() ? Zelka::OutputEnabledType::Automatic
                                 : (enabled ? Zelka::OutputEnabledType::On : Zelka::OutputEnabledType::Off);
    return true;
}

const rapidjson::Value* Amplitude(const rapidjson::Value& params)
{
    const rapidjson::Value* amplitude = FindMember(params, "amplitude");
    return amplitude && amplitude->IsNumber() ? amplitude : nullptr;
}

} // namespace

namespace {

// Whether the output of the kind the request names is on.
bool OutputEnabled(BreezelHandler&, const rapidjson::Value& params, JSONDocument&)
{
    Zelka::OutputDeviceType::Enum kind = Zelka::OutputDeviceType::BreezelFan;
    const ExperimentUID id = BreezelHandler::GetDeviceIDFromParams(params, kind);
    Zelka::IOutput* output = Cart().GetInterfaceAccessoryOutput(id, kind);
    return output && output->IsOutputEnabled();
}

// Each method answers the reply's "result"; every one reads "params".
const struct
{
    const char* name;
    bool (*run)(BreezelHandler& handler, const rapidjson::Value& params, JSONDocument& reply);
} kMethods[] = {
        {"getBZSupported", &OutputEnabled},
        {"getBZActive", &OutputEnabled},
        {"getBZSettings",
         [](BreezelHandler& handler, const rapidjson::Value& params, JSONDocument& reply) {
             return handler.AddBreezelCurrentValues(params, reply);
         }},
        {"setBZAmplitude",
         [](BreezelHandler& handler, const rapidjson::Value& params, JSONDocument&) {
             return handler.SetBreezelAmplitude(params);
         }},
        {"setBZState",
         [](BreezelHandler& handler, const rapidjson::Value& params, JSONDocument&) {
             return handler.SetBreezelState(params);
         }},
        // Answers true whatever happened.
        {"setBZSettings",
         [](BreezelHandler& handler, const rapidjson::Value& params, JSONDocument&) {
             handler.SetBreezelSettings(params);
             return true;
         }},
        {"enumOutputDevices",
         [](BreezelHandler&, const rapidjson::Value& params, JSONDocument& reply) {
             Zelka::OutputDeviceType::Enum kind = Zelka::OutputDeviceType::BreezelFan;
             BreezelHandler::GetDeviceIDFromParams(params, kind);
             Cart().EnumerateRoverlyOutputDeviceNamesAndIDs(kind, reply);
             return true;
         }},
};

} // namespace

void BreezelHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    sInstance.dohandle(*request, completion);
}

void BreezelHandler::dohandle(const PageRequest& request, HandlerCallbackFunction completion)
{
    const auto* row = FindMethod(kMethods, request.Method());
    EngineThreadRequest::Handle(request, completion, kTexts, row != nullptr, true,
                                [this, row](const rapidjson::Value* params, JSONDocument& reply) {
                                    if (Malformed(*params))
                                        return false;
                                    const bool result = row->run(*this, *params, reply);
                                    reply.AddMember("result", result, reply.GetAllocator());
                                    return true;
                                });
}

ExperimentUID BreezelHandler::GetDeviceIDFromParams(const rapidjson::Value& params,
                                                    Zelka::OutputDeviceType::Enum& kind)
{
    const rapidjson::Value* type = FindMember(params, "deviceType");
    kind = type && type->IsInt() ? Zelka::OutputDeviceType::Enum(type->GetInt()) : Zelka::OutputDeviceType::BreezelFan;
    const rapidjson::Value* device = FindMember(params, "deviceID");
    if (!device || !device->IsString())
        return ExperimentUID();
    return ExperimentUID(QString::fromUtf8(device->GetString(), int(device->GetStringLength())));
}

bool BreezelHandler::IsInSequence(const rapidjson::Value& params) const
{
    const rapidjson::Value* index = FindMember(params, "messageIndex");
    if (!index || !index->IsUint())
        return true;
    const quint32 next = index->GetUint();
    return next > mLastMessageIndex || (next <= kWrapCeiling && mLastMessageIndex >= kWrapFloor);
}

void BreezelHandler::Accept(const rapidjson::Value& params)
{
    const rapidjson::Value* index = FindMember(params, "messageIndex");
    if (index && index->IsUint())
        mLastMessageIndex = index->GetUint();
}

bool BreezelHandler::SetBreezelAmplitude(const rapidjson::Value& params)
{
    const rapidjson::Value* amplitude = Amplitude(params);
    if (!amplitude || !IsInSequence(params))
        return false;
    Zelka::OutputDeviceType::Enum kind = Zelka::OutputDeviceType::BreezelFan;
    const ExperimentUID id = GetDeviceIDFromParams(params, kind);
    const bool result = Cart().SetOutputValue(id, kind, amplitude->GetDouble());
    Accept(params);
    return result;
}

bool BreezelHandler::SetBreezelState(const rapidjson::Value& params)
{
    Zelka::OutputEnabledType::Enum type = Zelka::OutputEnabledType::Off;
    bool enabled = false;
    if (!EnabledType(params, type, enabled))
        return false;
    Zelka::OutputDeviceType::Enum kind = Zelka::OutputDeviceType::BreezelFan;
    const ExperimentUID id = GetDeviceIDFromParams(params, kind);
    return Cart().SetOutputState(id, kind, type, enabled);
}

bool BreezelHandler::SetBreezelSettings(const rapidjson::Value& params)
{
    const rapidjson::Value* amplitude = Amplitude(params);
    Zelka::OutputEnabledType::Enum type = Zelka::OutputEnabledType::Off;
    bool enabled = false;
    if (!amplitude || !EnabledType(params, type, enabled) || !IsInSequence(params))
        return false;
    Zelka::OutputDeviceType::Enum kind = Zelka::OutputDeviceType::BreezelFan;
    const ExperimentUID id = GetDeviceIDFromParams(params, kind);
    const bool result = Cart().SetOutputSettings(id, kind, amplitude->GetDouble(), type, enabled);
    Accept(params);
    return result;
}

bool BreezelHandler::AddBreezelCurrentValues(const rapidjson::Value& params, JSONDocument& reply)
{
    Zelka::OutputDeviceType::Enum kind = Zelka::OutputDeviceType::BreezelFan;
    const ExperimentUID id = GetDeviceIDFromParams(params, kind);
    Zelka::IOutput* output = Cart().GetInterfaceAccessoryOutput(id, kind);
    if (!output)
        return false;
    BreezelFan& fan = BreezelFan::sInstance;
    if (kind == Zelka::OutputDeviceType::BreezelFan && fan.mSavedSettingsPending)
        fan.ApplyCachedFanOutput(output->GetExperimentUID());

    const bool available = Cart().IsOutputAvailable(output);
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value settings(rapidjson::kObjectType);
    settings.AddMember("amplitude", output->GetOutputVoltage(), allocator);
    settings.AddMember("autoState", int(output->GetOutputEnabledType()) == 2, allocator);
    settings.AddMember("active", output->IsOutputEnabled(), allocator);
    reply.AddMember("BZSettings", settings, allocator);
    reply.AddMember("deviceID", JSONText::Text(output->GetExperimentUID().toString(), allocator), allocator);
    reply.AddMember("deviceName", JSONText::Text(Cart().GetQualifiedOutputName(output), allocator), allocator);
    reply.AddMember("isAvailable", available, allocator);
    return true;
}

/*
 * Answers the page's signal-generator requests. dohandle finds the method's row, the method reads
 * its parameters on the calling thread and passes a lambda to Answer, and Answer runs it on the
 * data-engine thread and adds its outcome as "result". Getters append their own object to the
 * reply from inside that lambda, so it stands before "result". Frequency and amplitude changes
 * also pass through TakeMessage, which drops messages that arrive late.
 */
#include "hardware/SignalGeneratorHandler.h"

#include "hardware/SignalGenerator.h"
#include "hardware/VLSSigGenOutput.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"
#include "request/MethodTable.h"

#include <cstdio>
#include <functional>

SignalGeneratorHandler SignalGeneratorHandler::sInstance;

namespace {

// A counter that has wrapped: small indexes after the largest ones.
constexpr std::uint32_t kWrapLowest = 4294967245u; // 2^32 - 51
// With the constant above, this makes a window around the wrap: the last 51 values of the counter
// and the first 50, 0 to 49.
constexpr std::uint32_t kWrapHighest = 49;

// "min" and "max" when the range is known; the current value after them.
rapidjson::Value Caps(const VLSSigGenOutput& output, Zelka::OutputParameter::Enum parameter, const double* current,
                      rapidjson::Document::AllocatorType& allocator)
{
    rapidjson::Value caps(rapidjson::kObjectType);
    double min = 0.0;
    double max = 0.0;
    // An unknown range leaves out both members rather than sending zeros, so the page can tell the
    // two apart.
    if (output.GetOutputParameterInfo(parameter, min, max)) {
        caps.AddMember("min", min, allocator);
        caps.AddMember("max", max, allocator);
    }
    if (current)
        caps.AddMember("cur", *current, allocator);
    return caps;
}

} // namespace

const MethodRow<SignalGeneratorHandler> SignalGeneratorHandler::kMethods[] = {
    {"getSGSupported", &SignalGeneratorHandler::GetSGSupported},
    {"getSGActive", &SignalGeneratorHandler::GetSGActive},
    {"getSGCaps", &SignalGeneratorHandler::GetSGCaps},
    {"getSGInfo", &SignalGeneratorHandler::GetSGInfo},
    {"getSGConfig", &SignalGeneratorHandler::GetSGConfig},
    {"setSGWaveform", &SignalGeneratorHandler::SetSGWaveform},
    {"setSGFrequency", &SignalGeneratorHandler::SetSGFrequency},
    {"setSGAmplitude", &SignalGeneratorHandler::SetSGAmplitude},
    {"setSGMaxFrequency", &SignalGeneratorHandler::SetSGMaxFrequency},
    {"setSGState", &SignalGeneratorHandler::SetSGState},
    {"setSGConfig", &SignalGeneratorHandler::SetSGConfig},
    {"setSGSettings", &SignalGeneratorHandler::SetSGSettings},
};

std::vector<std::string> SignalGeneratorHandler::MethodNames()
{
    return ::MethodNames(kMethods);
}

void SignalGeneratorHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    sInstance.dohandle(*request, std::move(completion));
}

// A higher index is applied, an equal or lower one dropped: after 10, index 12 is applied and a
// late 11 is not. Around the wrap a low index also counts as newer: after 4294967290, index 3 is
// applied and becomes the last, but 60 is dropped because it lies above 49. The counter starts at
// 0, so the first index applied must be above 0. The load and the store are separate steps, so
// calls must not overlap; the setters call this inside their work, on the data-engine thread.
bool SignalGeneratorHandler::TakeMessage(std::uint32_t index)
{
    const std::uint32_t last = mLastMessageIndex;
    const bool apply = index > last || (index <= kWrapHighest && last >= kWrapLowest);
    if (apply)
        mLastMessageIndex = index;
    return apply;
}

bool SignalGeneratorHandler::AddSignalGeneratorCapabilities(VLSSigGenOutput* output, JSONDocument& reply)
{
    if (!output)
        return false;
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    // Held in locals because Caps takes the current value by pointer, null meaning none; the DC
    // voltage is sent without one.
    const double frequency = output->GetOutputFrequency();
    const double amplitude = output->GetOutputVoltage();
    rapidjson::Value caps(rapidjson::kObjectType);
    caps.AddMember("frequencyCaps", Caps(*output, Zelka::OutputParameter::Frequency, &frequency, allocator), allocator);
    caps.AddMember("amplitudeCaps", Caps(*output, Zelka::OutputParameter::Amplitude, &amplitude, allocator), allocator);
    caps.AddMember("dcVoltageCaps", Caps(*output, Zelka::OutputParameter::DCVoltage, nullptr, allocator), allocator);
    caps.AddMember("supportsRecordOutputOptions", output->getSupportsRecordOutputOptions(), allocator);
    reply.AddMember("SGCaps", caps, allocator);
    return true;
}

bool SignalGeneratorHandler::AddSignalGeneratorCurrentValues(VLSSigGenOutput* output, JSONDocument& reply)
{
    if (!output)
        return false;
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value info(rapidjson::kObjectType);
    // Sent as the enum's number, the same form in which setSGWaveform receives it.
    info.AddMember("waveform", int(output->GetOutputWaveform()), allocator);
    info.AddMember("frequency", output->GetOutputFrequency(), allocator);
    info.AddMember("amplitude", output->GetOutputVoltage(), allocator);
    info.AddMember("maxFrequency", output->mMaximumFrequency, allocator);
    info.AddMember("autoState", SignalGenerator::IsAutomatic(*output), allocator);
    info.AddMember("active", output->GetOutputEnabled(), allocator);
    reply.AddMember("SGInfo", info, allocator);
    return true;
}

bool SignalGeneratorHandler::GetSignalGeneratorConfiguration(VLSSigGenOutput* output, JSONDocument& reply)
{
    if (!output)
        return false;
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value config(rapidjson::kObjectType);
    config.AddMember("recordVoltage", output->getRecordOutputVoltage(), allocator);
    config.AddMember("recordCurrent", output->getRecordOutputCurrent(), allocator);
    config.AddMember("autoEnabled", SignalGenerator::IsAutomatic(*output), allocator);
    reply.AddMember("SGConfig", config, allocator);
    return true;
}

bool SignalGeneratorHandler::SetSignalGeneratorConfiguration(VLSSigGenOutput* output, bool recordVoltage,
                                                             bool recordCurrent, bool autoEnabled)
{
    if (!output)
        return false;
    // Read before the type is changed, since the last branch depends on the old type. Leaving
    // automatic while the output is enabled gives On, otherwise Off. If the type was not automatic
    // and is not to be, it is left alone, so saving only the record flags does not switch the
    // output.
    const bool wasAutomatic = SignalGenerator::IsAutomatic(*output);
    output->setRecordOutputVoltage(recordVoltage);
    output->setRecordOutputCurrent(recordCurrent);
    if (autoEnabled)
        output->SetOutputEnabledType(Zelka::OutputEnabledType::Automatic);
    else if (wasAutomatic)
        output->SetOutputEnabledType(output->GetOutputEnabled() ? Zelka::OutputEnabledType::On
                                                                : Zelka::OutputEnabledType::Off);
    return true;
}

void SignalGeneratorHandler::dohandle(const PageRequest& request, HandlerCallbackFunction completion)
{
    const std::string& method = request.Method();
    JSONDocument reply(request.Id());
    MethodCall call(request, reply, completion);

    // Parameters are read here; the work on the output runs on the engine thread.
    const MethodRow<SignalGeneratorHandler>* row = FindMethod(kMethods, method);
    // A missing row is only logged here; the null row still goes to AnswerCall, which replies by
    // the policy in kReplies. The flush makes the line show at once.
    if (!row) {
        std::printf("!!!!!!!!!!!!! Unsupported Handler Function: %s:%s\n", request.Object().c_str(), method.c_str());
        std::fflush(stdout);
    }
    AnswerCall(*this, row, kReplies, call);
}

void SignalGeneratorHandler::Answer(MethodCall& call, const Work& work)
{
    // Stays false when a parameter was refused or when the work could not run, so "result" is
    // present in each of these cases. Writing to it from the lambda is possible because WithOutput
    // waits.
    bool result = false;
    if (!call.params.Refused())
        SignalGenerator::WithOutput([&](VLSSigGenOutput& output) { result = work(output); });
    call.reply.AddMember("result", result, call.Allocator());
}

void SignalGeneratorHandler::GetSGSupported(MethodCall& call)
{
    // Needs both the device and the wrapper's own flag; this differs from getSGActive, which asks
    // whether the output is on now.
    Answer(call, [](VLSSigGenOutput& output) { return output.GetOutputDeviceExists() && output.mOutputEnabled; });
}

void SignalGeneratorHandler::GetSGActive(MethodCall& call)
{
    Answer(call, [](VLSSigGenOutput& output) { return output.GetOutputEnabled(); });
}

void SignalGeneratorHandler::GetSGCaps(MethodCall& call)
{
    Answer(call,
           [this, &call](VLSSigGenOutput& output) { return AddSignalGeneratorCapabilities(&output, call.reply); });
}

void SignalGeneratorHandler::GetSGInfo(MethodCall& call)
{
    Answer(call,
           [this, &call](VLSSigGenOutput& output) { return AddSignalGeneratorCurrentValues(&output, call.reply); });
}

void SignalGeneratorHandler::GetSGConfig(MethodCall& call)
{
    Answer(call,
           [this, &call](VLSSigGenOutput& output) { return GetSignalGeneratorConfiguration(&output, call.reply); });
}

void SignalGeneratorHandler::SetSGWaveform(MethodCall& call)
{
    ParamReader& params = call.params;
    // Read before Answer, as in the other setters: a missing or wrong value marks the parameters
    // as refused, and the lambda holding the placeholder value is then not run.
    const int waveform = params.RequiredInt("waveform");
    Answer(call,
           [=](VLSSigGenOutput& output) { return output.SetOutputWaveform(Zelka::OutputWaveType::Enum(waveform)); });
}

void SignalGeneratorHandler::SetSGFrequency(MethodCall& call)
{
    ParamReader& params = call.params;
    const double frequency = params.RequiredNumber("frequency");
    // The counter is shared with the amplitude, so the page must number both kinds in one
    // sequence: once frequency message 8 is applied, amplitude message 7 is dropped.
    const std::uint32_t index = params.RequiredUInt("messageIndex");
    Answer(call, [=](VLSSigGenOutput& output) {
        // A dropped message still succeeds.
        if (TakeMessage(index))
            output.SetOutputFrequency(frequency);
        // Also true when the output does not accept the frequency, as the setter's answer is not
        // looked at.
        return true;
    });
}

void SignalGeneratorHandler::SetSGAmplitude(MethodCall& call)
{
    ParamReader& params = call.params;
    const double amplitude = params.RequiredNumber("amplitude");
    const std::uint32_t index = params.RequiredUInt("messageIndex");
    // Unlike the frequency, a dropped message answers false here, and the short circuit keeps the
    // voltage as it is. The index counts as used even if the output then rejects the amplitude.
    Answer(call, [=](VLSSigGenOutput& output) { return TakeMessage(index) && output.SetOutputVoltage(amplitude); });
}

void SignalGeneratorHandler::SetSGMaxFrequency(MethodCall& call)
{
    ParamReader& params = call.params;
    const double maximum = params.RequiredNumber("maxFrequency");
    Answer(call, [=](VLSSigGenOutput& output) {
        // Changes only the wrapper's field, which getSGInfo reports and the experiment XML stores;
        // the present frequency is not adjusted here.
        output.mMaximumFrequency = maximum;
        return true;
    });
}

void SignalGeneratorHandler::SetSGState(MethodCall& call)
{
    ParamReader& params = call.params;
    const bool on = params.RequiredBool("signalEnabled");
    const bool automatic = params.RequiredBool("autoEnabled");
    Answer(call, [=](VLSSigGenOutput& output) {
        // The type is set first, and the output is switched only if its state still differs from
        // the wanted one. With automatic chosen, "signalEnabled" false and the output running, the
        // type becomes Automatic and the output is then turned off. The reply carries the result
        // of the last call made.
        const bool typeSet = output.SetOutputEnabledType(
                automatic ? Zelka::OutputEnabledType::Automatic
                          : (on ? Zelka::OutputEnabledType::On : Zelka::OutputEnabledType::Off));
        if (on != output.GetOutputEnabled())
            return output.SetOutputEnabled(on);
        return typeSet;
    });
}

void SignalGeneratorHandler::SetSGConfig(MethodCall& call)
{
    ParamReader& params = call.params;
    const bool voltage = params.RequiredBool("recordVoltage");
    const bool current = params.RequiredBool("recordCurrent");
    const bool automatic = params.RequiredBool("autoEnabled");
    Answer(call, [=](VLSSigGenOutput& output) {
        return SetSignalGeneratorConfiguration(&output, voltage, current, automatic);
    });
}

void SignalGeneratorHandler::SetSGSettings(MethodCall& call)
{
    ParamReader& params = call.params;
    // All seven values are read before any is applied, so one bad parameter leaves the whole
    // output unchanged.
    const int waveform = params.RequiredInt("waveform");
    const double frequency = params.RequiredNumber("frequency");
    const double amplitude = params.RequiredNumber("amplitude");
    const double maximum = params.RequiredNumber("maxFrequency");
    const bool voltage = params.RequiredBool("recordVoltage");
    const bool current = params.RequiredBool("recordCurrent");
    const bool automatic = params.RequiredBool("autoEnabled");
    Answer(call, [=](VLSSigGenOutput& output) {
        output.mMaximumFrequency = maximum;
        output.SetOutputWaveform(Zelka::OutputWaveType::Enum(waveform));
        output.SetOutputFrequency(frequency);
        output.SetOutputVoltage(amplitude);
        SetSignalGeneratorConfiguration(&output, voltage, current, automatic);
        // The single setters' answers are ignored: true means that the settings were handed to the
        // output, not that each was accepted.
        return true;
    });
}

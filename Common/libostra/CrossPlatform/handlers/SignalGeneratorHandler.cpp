/*
 * Reads and changes the signal generator output of the hardware shim for JSON requests, and saves
 * and restores part of its settings in an XML element. A request passes two stages in dohandle:
 * the calling thread picks the method and reads its parameters into a work closure, then
 * WithOutput runs that closure on the data-engine thread and waits for it. Because of that wait,
 * closures may write into the local reply. Frequency and amplitude requests share one message
 * counter, by which outdated ones are dropped. Save and Open reach the output through WithOutput
 * as well.
 */
#include "handlers/SignalGeneratorHandler.h"

#include "handlers/DataEngineParams.h"
#include "managers/TorvuLibShim.h"
#include "managers/VLSSigGenOutput.h"
#include "util/DataEngineController.h"
#include "util/JSONDocument.h"
#include "util/JSONText.h"

#include "Xml/DomUtils.h"

#include <QDomElement>

#include <cstdio>
#include <functional>

SignalGeneratorHandler SignalGeneratorHandler::sInstance;

namespace {

using DataEngineParams::ParamType;

// A counter that has wrapped: small indexes after the largest ones.
constexpr std::uint32_t kWrapLowest = 4294967245u; // 2^32 - 51
// With kWrapLowest this allows 51 values before the wrap (4294967245 to 4294967295) and 50 after
// it (0 to 49).
constexpr std::uint32_t kWrapHighest = 49;

// The request's parameters, each read once; any one missing or of another
// type makes the request fail without changing anything.
class Params
{
public:
    // A null pointer is accepted: every read then fails, while a method that reads no parameter
    // can still run.
    explicit Params(const rapidjson::Value* params) : mParams(params) {}

    bool Bool(const char* name)
    {
        // False stands for a false member as well as for a failed read, so the value counts only
        // once Valid() has confirmed all reads. The zeros returned by the other readers work the
        // same way.
        const rapidjson::Value* value = Find(name, ParamType::Bool);
        return value && value->GetBool();
    }
    int Int(const char* name)
    {
        const rapidjson::Value* value = Find(name, ParamType::Int);
        return value ? value->GetInt() : 0;
    }
    std::uint32_t UInt(const char* name)
    {
        const rapidjson::Value* value = Find(name, ParamType::UInt);
        return value ? value->GetUint() : 0;
    }
    double Number(const char* name)
    {
        const rapidjson::Value* value = Find(name, ParamType::Number);
        return value ? value->GetDouble() : 0.0;
    }
    // Ask after the last read: a single failed read clears the flag, and later good ones do not
    // set it again.
    bool Valid() const { return mValid; }

private:
    const rapidjson::Value* Find(const char* name, ParamType type)
    {
        const rapidjson::Value* value = mParams ? JSONText::FindMember(*mParams, name) : nullptr;
        if (!value || !DataEngineParams::HasType(*value, type)) {
            mValid = false;
            return nullptr;
        }
        return value;
    }

    const rapidjson::Value* mParams;
    bool mValid = true;
};

// Runs the work with the shim's output on the data-engine thread and waits;
// false when the engine or the shim is not there, the work then not run.
bool WithOutput(const std::function<void(VLSSigGenOutput&)>& work)
{
    // Tells a closure that ran but met no output from one that did its work. The lambda writes it
    // by reference, which relies on the call not returning before the lambda has finished.
    bool found = false;
    const bool ran = DataEngineController::RunWorkOnDataEngineThread([&] {
        TorvuLibShim* shim = TorvuLibShim::GetInstance();
        if (!shim || !shim->mSigGenOutput)
            return;
        found = true;
        work(*shim->mSigGenOutput);
    });
    return ran && found;
}

bool IsAutomatic(const VLSSigGenOutput& output)
{
    return output.GetOutputEnabledType() == Zelka::OutputEnabledType::Automatic;
}

// "min" and "max" when the range is known; the current value after them.
rapidjson::Value Caps(const VLSSigGenOutput& output, Zelka::OutputParameter::Enum parameter, const double* current,
                      rapidjson::Document::AllocatorType& allocator)
{
    rapidjson::Value caps(rapidjson::kObjectType);
    double min = 0.0;
    double max = 0.0;
    if (output.GetOutputParameterInfo(parameter, min, max)) {
        caps.AddMember("min", min, allocator);
        caps.AddMember("max", max, allocator);
    }
    // A null pointer leaves "cur" out, as for the DC voltage, where only the range is reported.
    if (current)
        caps.AddMember("cur", *current, allocator);
    return caps;
}

} // namespace

void SignalGeneratorHandler::handle(std::string request, HandlerCallbackFunction completion)
{
    sInstance.dohandle(std::move(request), std::move(completion));
}

// Decides whether a numbered message is newer than the last one applied, and remembers its index
// if so. With 10 as the last index, 11 and 15 pass while 10 and 9 are dropped. With 4294967290 as
// the last, 3 is smaller but passes through the wrap test, and 3 becomes the new last. A dropped
// message leaves the counter alone. dohandle calls this only inside work closures, so its calls
// use the counter on the data-engine thread.
bool SignalGeneratorHandler::TakeMessage(std::uint32_t index)
{
    const std::uint32_t last = mLastMessageIndex;
    const bool apply = index > last || (index <= kWrapHighest && last >= kWrapLowest);
    if (apply)
        mLastMessageIndex = index;
    return apply;
}

// Adds "SGCaps" at the top level of the reply, beside "result" and not inside it; the returned
// bool is what dohandle then adds as "result". A null output returns false with the reply
// untouched. The other two methods that fill a reply follow the same pattern.
bool SignalGeneratorHandler::AddSignalGeneratorCapabilities(VLSSigGenOutput* output, JSONDocument& reply)
{
    if (!output)
        return false;
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    // Held in locals because Caps takes the current value by address.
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
    // The waveform travels as the enum's integer, the same form that setSGWaveform and
    // setSGSettings take back.
    info.AddMember("waveform", int(output->GetOutputWaveform()), allocator);
    info.AddMember("frequency", output->GetOutputFrequency(), allocator);
    info.AddMember("amplitude", output->GetOutputVoltage(), allocator);
    info.AddMember("maxFrequency", output->mMaximumFrequency, allocator);
    // Reported apart from "active", since an automatic output can be on or off at the moment of
    // asking.
    info.AddMember("autoState", IsAutomatic(*output), allocator);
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
    config.AddMember("autoEnabled", IsAutomatic(*output), allocator);
    reply.AddMember("SGConfig", config, allocator);
    return true;
}

// Sets both recording flags and then the enabled type. Switching automatic off keeps the output in
// its present state: if it is running, the type becomes On, otherwise Off. When the type was not
// automatic and stays so, it is not touched, so saving the configuration does not disturb a manual
// On or Off.
bool SignalGeneratorHandler::SetSignalGeneratorConfiguration(VLSSigGenOutput* output, bool recordVoltage,
                                                             bool recordCurrent, bool autoEnabled)
{
    if (!output)
        return false;
    const bool wasAutomatic = IsAutomatic(*output);
    output->setRecordOutputVoltage(recordVoltage);
    output->setRecordOutputCurrent(recordCurrent);
    if (autoEnabled)
        output->SetOutputEnabledType(Zelka::OutputEnabledType::Automatic);
    else if (wasAutomatic)
        output->SetOutputEnabledType(output->GetOutputEnabled() ? Zelka::OutputEnabledType::On
                                                                : Zelka::OutputEnabledType::Off);
    return true;
}

// Text that does not parse gets no answer. Any other request is answered once through SendReply,
// after the work has finished or has been skipped.
void SignalGeneratorHandler::dohandle(std::string request, HandlerCallbackFunction completion)
{
    rapidjson::Document document;
    if (!JSONText::ParseRequest(document, request, "OTKHandler::DoWork: error parsing jsonRequest"))
        return;
    const JSONText::Envelope envelope = JSONText::ReadEnvelope(document);
    const std::string& method = envelope.method;
    const std::string& id = envelope.id;
    Params params(envelope.params);
    JSONDocument reply(id);

    // Parameters are read here; the work on the output runs on the engine thread.
    std::function<bool(VLSSigGenOutput&)> work;
    // An empty work function after this chain marks an unknown method. Closures that fill the
    // reply capture by reference; those that carry parameters copy them.
    if (method == "getSGSupported") {
        work = [](VLSSigGenOutput& output) { return output.GetOutputDeviceExists() && output.mOutputEnabled; };
    } else if (method == "getSGActive") {
        work = [](VLSSigGenOutput& output) { return output.GetOutputEnabled(); };
    } else if (method == "getSGCaps") {
        work = [&](VLSSigGenOutput& output) { return AddSignalGeneratorCapabilities(&output, reply); };
    } else if (method == "getSGInfo") {
        work = [&](VLSSigGenOutput& output) { return AddSignalGeneratorCurrentValues(&output, reply); };
    } else if (method == "getSGConfig") {
        work = [&](VLSSigGenOutput& output) { return GetSignalGeneratorConfiguration(&output, reply); };
    } else if (method == "setSGWaveform") {
        const int waveform = params.Int("waveform");
        // The setter's own answer becomes the "result" of the request.
        work = [=](VLSSigGenOutput& output) {
            return output.SetOutputWaveform(Zelka::OutputWaveType::Enum(waveform));
        };
    } else if (method == "setSGFrequency") {
        const double frequency = params.Number("frequency");
        const std::uint32_t index = params.UInt("messageIndex");
        work = [=](VLSSigGenOutput& output) {
            // A dropped message still succeeds.
            if (TakeMessage(index))
                output.SetOutputFrequency(frequency);
            return true;
        };
    } else if (method == "setSGAmplitude") {
        const double amplitude = params.Number("amplitude");
        const std::uint32_t index = params.UInt("messageIndex");
        // Unlike setSGFrequency, a dropped message answers false here. The order of the operands
        // matters, since the voltage must not be set for an outdated index. The counter is shared
        // with the frequency: after a frequency message with index 7 was applied, an amplitude
        // message with index 7 is dropped.
        work = [=](VLSSigGenOutput& output) { return TakeMessage(index) && output.SetOutputVoltage(amplitude); };
    } else if (method == "setSGMaxFrequency") {
        const double maximum = params.Number("maxFrequency");
        work = [=](VLSSigGenOutput& output) {
            output.mMaximumFrequency = maximum;
            return true;
        };
    } else if (method == "setSGState") {
        const bool on = params.Bool("signalEnabled");
        const bool automatic = params.Bool("autoEnabled");
        work = [=](VLSSigGenOutput& output) {
            // The type is set first and the output is asked afterwards, so it is switched only if
            // it still differs from the requested state. In that case the answer of the switch
            // replaces that of the type. With both parameters true and the output off, the type
            // becomes Automatic and the output is then switched on.
            const bool typeSet = output.SetOutputEnabledType(
                    automatic ? Zelka::OutputEnabledType::Automatic
                              : (on ? Zelka::OutputEnabledType::On : Zelka::OutputEnabledType::Off));
            if (on != output.GetOutputEnabled())
                return output.SetOutputEnabled(on);
            return typeSet;
        };
    } else if (method == "setSGConfig") {
        const bool voltage = params.Bool("recordVoltage");
        const bool current = params.Bool("recordCurrent");
        const bool automatic = params.Bool("autoEnabled");
        work = [=](VLSSigGenOutput& output) {
            return SetSignalGeneratorConfiguration(&output, voltage, current, automatic);
        };
    } else if (method == "setSGSettings") {
        const int waveform = params.Int("waveform");
        const double frequency = params.Number("frequency");
        const double amplitude = params.Number("amplitude");
        const double maximum = params.Number("maxFrequency");
        const bool voltage = params.Bool("recordVoltage");
        const bool current = params.Bool("recordCurrent");
        const bool automatic = params.Bool("autoEnabled");
        // Applies everything in one visit to the engine thread. The setters' answers are not
        // collected, so the result is true whenever the work ran. No message index is involved, so
        // the counter is neither consulted nor advanced.
        work = [=](VLSSigGenOutput& output) {
            output.mMaximumFrequency = maximum;
            output.SetOutputWaveform(Zelka::OutputWaveType::Enum(waveform));
            output.SetOutputFrequency(frequency);
            output.SetOutputVoltage(amplitude);
            SetSignalGeneratorConfiguration(&output, voltage, current, automatic);
            return true;
        };
    } else {
        // An unknown method is logged, and its reply goes out without a "result" member.
        std::printf("!!!!!!!!!!!!! Unsupported Handler Function: %s:%s\n",
                    JSONText::StringMember(document, "object").c_str(), method.c_str());
        std::fflush(stdout);
    }

    if (work) {
        // Stays false when a parameter was missing or of the wrong type, and when the engine or
        // the output was not there. The page sees the same false as for a setting that the output
        // refused.
        bool result = false;
        if (params.Valid())
            WithOutput([&](VLSSigGenOutput& output) { result = work(output); });
        reply.AddMember("result", result, reply.GetAllocator());
    }
    SendReply(completion, reply, id);
}

// Writes nothing when the output cannot be reached. Waveform, frequency, amplitude and the
// momentary on or off state are not stored. "EnableOnRecord" only says whether the type is
// automatic, so On and Off are both saved as false.
void SignalGeneratorHandler::Save(QDomElement& element)
{
    WithOutput([&](VLSSigGenOutput& output) {
        DomUtils::WriteBool(element, QStringLiteral("RecordVoltage"), output.getRecordOutputVoltage());
        DomUtils::WriteBool(element, QStringLiteral("RecordCurrent"), output.getRecordOutputCurrent());
        DomUtils::WriteBool(element, QStringLiteral("EnableOnRecord"), IsAutomatic(output));
        DomUtils::WriteDouble(element, QStringLiteral("MaximumFrequency"), output.mMaximumFrequency);
    });
}

// Restores what Save wrote, and changes nothing when the output cannot be reached.
void SignalGeneratorHandler::Open(QDomElement& element)
{
    WithOutput([&](VLSSigGenOutput& output) {
        bool recordVoltage = false;
        bool recordCurrent = false;
        bool enableOnRecord = false;
        DomUtils::ReadBool(element, QStringLiteral("RecordVoltage"), recordVoltage);
        DomUtils::ReadBool(element, QStringLiteral("RecordCurrent"), recordCurrent);
        DomUtils::ReadBool(element, QStringLiteral("EnableOnRecord"), enableOnRecord);
        double maximum = output.mMaximumFrequency;
        // The output keeps its present maximum when no value can be read.
        if (DomUtils::ReadDouble(element, QStringLiteral("MaximumFrequency"), maximum))
            output.mMaximumFrequency = maximum;
        output.setRecordOutputVoltage(recordVoltage);
        output.setRecordOutputCurrent(recordCurrent);
        // A false flag selects Off, so settings saved while the type was On come back as Off, and
        // opening them does not set the type to On.
        output.SetOutputEnabledType(enableOnRecord ? Zelka::OutputEnabledType::Automatic
                                                   : Zelka::OutputEnabledType::Off);
    });
}

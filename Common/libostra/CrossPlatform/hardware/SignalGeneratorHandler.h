#pragma once

#include "request/HandlerArgs.h"
#include "request/MethodTable.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class JSONDocument;
class VLSSigGenOutput;

// The page object "SignalGeneratorHandler": reads and sets the shim's one
// signal-generator output (waveform, frequency, amplitude, maximum frequency,
// on, off or on while recording, and whether the output's voltage and current
// are recorded). It owns no hardware state: the output wrapper holds every
// value, with or without a device attached, and the signal generator's model
// keeps them in the experiment XML.
//
// Requests run on pooled threads; their work on the wrapper runs on the
// data-engine thread, where the shim attaches and detaches devices, and the
// request waits for it. Without a started engine every method answers false.
class SignalGeneratorHandler
{
public:
    static SignalGeneratorHandler sInstance;

    // The dispatcher's entry: forwards to dohandle on sInstance.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    // The names of the methods it answers.
    static std::vector<std::string> MethodNames();
    void dohandle(const PageRequest& request, HandlerCallbackFunction completion);

    // Each appends its object ("SGCaps", "SGInfo", "SGConfig") and answers
    // true; nothing and false for a null output. Data-engine thread.
    bool AddSignalGeneratorCapabilities(VLSSigGenOutput* output, JSONDocument& reply);
    bool AddSignalGeneratorCurrentValues(VLSSigGenOutput* output, JSONDocument& reply);
    bool GetSignalGeneratorConfiguration(VLSSigGenOutput* output, JSONDocument& reply);
    // Record flags and on-while-recording; leaving on-while-recording keeps
    // the output as it is now. False for a null output.
    bool SetSignalGeneratorConfiguration(VLSSigGenOutput* output, bool recordVoltage, bool recordCurrent,
                                         bool autoEnabled);

    // The page numbers its frequency and amplitude messages with one counter;
    // a message older than the last applied one is dropped. Never reset.
    std::atomic<std::uint32_t> mLastMessageIndex{0};

private:
    // The work of one request on the output, data-engine thread; its result is the reply's.
    using Work = std::function<bool(VLSSigGenOutput&)>;
    // The methods the handler answers; each reads its parameters, then answers its work.
    static const MethodRow<SignalGeneratorHandler> kMethods[];
    // The methods answer a refused request themselves ("result": false); a name in no row gets the bare reply.
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::AsWritten, ReplyPolicy::Unknown::BareReply};

    void GetSGSupported(MethodCall& call);
    void GetSGActive(MethodCall& call);
    void GetSGCaps(MethodCall& call);
    void GetSGInfo(MethodCall& call);
    void GetSGConfig(MethodCall& call);
    void SetSGWaveform(MethodCall& call);
    void SetSGFrequency(MethodCall& call);
    void SetSGAmplitude(MethodCall& call);
    void SetSGMaxFrequency(MethodCall& call);
    void SetSGState(MethodCall& call);
    void SetSGConfig(MethodCall& call);
    void SetSGSettings(MethodCall& call);

    // "result": the work's answer on the output; false for a refused request,
    // whose work does not run.
    static void Answer(MethodCall& call, const Work& work);

    // True when the message is to be applied; it then becomes the last one.
    bool TakeMessage(std::uint32_t index);
};

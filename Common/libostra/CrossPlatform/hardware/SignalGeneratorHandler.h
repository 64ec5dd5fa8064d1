#pragma once

#include "request/HandlerArgs.h"
#include "request/ParamReader.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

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
    // Reads the request's parameters and answers its work.
    using Method = Work (SignalGeneratorHandler::*)(ParamReader& params, JSONDocument& reply);
    struct Row
    {
        const char* name;
        Method make;
    };
    // The methods the handler answers.
    static const Row kMethods[];

    Work GetSGSupported(ParamReader& params, JSONDocument& reply);
    Work GetSGActive(ParamReader& params, JSONDocument& reply);
    Work GetSGCaps(ParamReader& params, JSONDocument& reply);
    Work GetSGInfo(ParamReader& params, JSONDocument& reply);
    Work GetSGConfig(ParamReader& params, JSONDocument& reply);
    Work SetSGWaveform(ParamReader& params, JSONDocument& reply);
    Work SetSGFrequency(ParamReader& params, JSONDocument& reply);
    Work SetSGAmplitude(ParamReader& params, JSONDocument& reply);
    Work SetSGMaxFrequency(ParamReader& params, JSONDocument& reply);
    Work SetSGState(ParamReader& params, JSONDocument& reply);
    Work SetSGConfig(ParamReader& params, JSONDocument& reply);
    Work SetSGSettings(ParamReader& params, JSONDocument& reply);

    // True when the message is to be applied; it then becomes the last one.
    bool TakeMessage(std::uint32_t index);
};

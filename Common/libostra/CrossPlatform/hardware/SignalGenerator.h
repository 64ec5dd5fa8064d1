#pragma once

#include <functional>

class QDomElement;
class VLSSigGenOutput;

// The application's signal generator: the shim's one output wrapper, reached
// on the data-engine thread, and its settings in the experiment XML as
// "SigGenState".
class SignalGenerator
{
public:
    // Runs the work with the shim's output on the data-engine thread and
    // waits; false when the engine or the shim is not there, the work then
    // not run.
    static bool WithOutput(const std::function<void(VLSSigGenOutput&)>& work);
    // The output is on while recording.
    static bool IsAutomatic(const VLSSigGenOutput& output);

    // The "SigGenState" section; nothing without the shim.
    static void Save(QDomElement& element);
    static void Open(QDomElement& element);
};

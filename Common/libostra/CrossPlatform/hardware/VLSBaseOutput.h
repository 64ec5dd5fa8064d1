#pragma once

#include "Zelka/OutputDeviceType.h"

namespace Zelka {
class IInterface;
class IOutput;
}

// The shim's wrapper around one hardware output; it keeps its settings with
// or without a device attached.
class VLSBaseOutput
{
public:
    VLSBaseOutput() = default;
    virtual ~VLSBaseOutput() = default;

    virtual void Reset() {}
    virtual void Refresh() {}

    bool GetOutputDeviceExists() const { return mOutput != nullptr; }
    // An output is attached and the interface lists it.
    bool InterfaceOwnsOutput(Zelka::IInterface* interface);
    // Attaches the interface's first output of that device type; another
    // attached output makes that one ignored instead. False when none has the type.
    bool AssignMatchingOutput(Zelka::IInterface* interface, Zelka::OutputDeviceType::Enum type);

    bool GetOutputEnabled() const;
    bool SetOutputEnabled(bool enabled);
    Zelka::OutputEnabledType::Enum GetOutputEnabledType() const { return mOutputEnabledType; }
    bool SetOutputEnabledType(Zelka::OutputEnabledType::Enum type);
    // A null output also clears the output-available flag.
    void SetOutput(Zelka::IOutput* output);
    // Offered with the output's interface; nothing here asks for it yet.
    Zelka::IOutput* GetOutput() const { return mOutput; }
    // 0 without an output.
    Zelka::OutputDeviceType::Enum GetOutputDeviceType() const;
    // The device type of the interface's first output; false when it lists none.
    // Part of the operations this class offers; only the tests call it today.
    static bool QueryOutputDeviceType(Zelka::IInterface* interface, Zelka::OutputDeviceType::Enum& type);

    // The attached device output (not owned), or null.
    Zelka::IOutput* mOutput = nullptr;
    Zelka::OutputEnabledType::Enum mOutputEnabledType = Zelka::OutputEnabledType::Off;
    // The output-available flag: the owning interface is connected.
    bool mOutputEnabled = false;
};

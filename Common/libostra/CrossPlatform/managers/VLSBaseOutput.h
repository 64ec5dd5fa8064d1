#pragma once

#include "Zelka/OutputDeviceType.h"

namespace Zelka {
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

    // The attached device output (not owned), or null.
    Zelka::IOutput* mOutput = nullptr;
    Zelka::OutputEnabledType::Enum mOutputEnabledType = Zelka::OutputEnabledType::Enum(0);
    // The device's enabled state as last read; the shim also keeps it as the
    // output-available flag.
    bool mOutputEnabled = false;
};

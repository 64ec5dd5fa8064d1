#pragma once

#include "Zelka/AccessoryDeviceType.h"

namespace Zelka {

class IHardwareAsset;
class IInterface;
class IOutput;

// A thing plugged into an interface's accessory port.
class IHardwareAccessory
{
public:
    virtual ~IHardwareAccessory() = default;

    virtual AccessoryDeviceType::Enum GetAccessoryDeviceType() const = 0;
    virtual IHardwareAsset* GetHardwareAssetInterface() = 0;
    // The accessory as an output; null for accessories that are none.
    virtual IOutput* GetOutputInterface() = 0;
    virtual IInterface* GetAccessoryOwner() const = 0;
    virtual bool IsAccessoryConnected() const = 0;
};

} // namespace Zelka

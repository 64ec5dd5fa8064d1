#pragma once

#include "Hardware/TorvuHardwareAsset.h"
#include "Zelka/AccessoryDeviceType.h"
#include "Zelka/IHardwareAccessory.h"

namespace Zelka {
class IInterface;
class IOutput;
} // namespace Zelka

// An accessory of a wireless interface that is no output: the cart's launcher
// or the vector display. Block programs hold it by reference count.
class BLEAccessory : public Zelka::IHardwareAccessory, public TorvuHardwareAsset
{
public:
    BLEAccessory(Zelka::IInterface* owner, Zelka::AccessoryDeviceType::Enum type);
    ~BLEAccessory() override = default;
    BLEAccessory(const BLEAccessory&) = delete;
    BLEAccessory& operator=(const BLEAccessory&) = delete;

    // Zelka::IHardwareAccessory
    Zelka::AccessoryDeviceType::Enum GetAccessoryDeviceType() const override { return mType; }
    Zelka::IHardwareAsset* GetHardwareAssetInterface() override { return this; }
    Zelka::IOutput* GetOutputInterface() override { return nullptr; }
    // Offered with BLEAccessory's interface; only the tests ask for it.
    Zelka::IInterface* GetAccessoryOwner() const override { return mOwner; }
    bool IsAccessoryConnected() const override { return mConnected; }

    void SetConnected(bool connected) { mConnected = connected; }

private:
    Zelka::IInterface* mOwner;
    const Zelka::AccessoryDeviceType::Enum mType;
    bool mConnected = false;
};

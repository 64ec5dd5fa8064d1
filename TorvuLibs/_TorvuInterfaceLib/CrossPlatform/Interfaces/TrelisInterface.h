#pragma once

#include "Interfaces/TorvuInterface.h"

// A wired sensor-port link, logger or tablet (types 3 to 8, 16, 17, 21, 25, 26, 28).
class TrelisInterface : public TorvuInterface
{
public:
    explicit TrelisInterface(ZData::InterfaceType::Enum type);

    // The device it talks to over USB; not owned (its manager deletes it).
    void SetUsbDriver(UsbDriver* driver) override { mUsbDriver = driver; }
    UsbDriver* GetUsbDriver() const override { return mUsbDriver; }

private:
    UsbDriver* mUsbDriver = nullptr;
};

#pragma once

#include "Interfaces/TorvuInterface.h"

// A spectrometer (types 12 and 20).
class OOInterface : public TorvuInterface
{
public:
    explicit OOInterface(ZData::InterfaceType::Enum type);

    // The device it talks to over USB; not owned (its manager deletes it).
    void SetUsbDriver(UsbDriver* driver) override { mUsbDriver = driver; }
    UsbDriver* GetUsbDriver() const override { return mUsbDriver; }

private:
    UsbDriver* mUsbDriver = nullptr;
};

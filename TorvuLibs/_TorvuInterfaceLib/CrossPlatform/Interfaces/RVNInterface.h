#pragma once

#include "Interfaces/TorvuInterface.h"

// The RVN handheld logger (type 6).
class RVNInterface : public TorvuInterface
{
public:
    RVNInterface();

    // The device it talks to over USB; not owned (its manager deletes it).
    void SetUsbDriver(UsbDriver* driver) override { mUsbDriver = driver; }
    UsbDriver* GetUsbDriver() const override { return mUsbDriver; }

private:
    UsbDriver* mUsbDriver = nullptr;
};

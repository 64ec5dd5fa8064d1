#pragma once

#include "Interfaces/TorvuInterface.h"

// The Quenta and Halda universal interfaces (types 13 and 22).
class QuentaInterface : public TorvuInterface
{
public:
    explicit QuentaInterface(ZData::InterfaceType::Enum type);

    bool IsQuentaModel() const override { return mInterfaceType == ZData::InterfaceType::Enum(13); }

    // The device it talks to over USB; not owned (its manager deletes it).
    void SetUsbDriver(UsbDriver* driver) override { mUsbDriver = driver; }
    UsbDriver* GetUsbDriver() const override { return mUsbDriver; }

private:
    UsbDriver* mUsbDriver = nullptr;
};

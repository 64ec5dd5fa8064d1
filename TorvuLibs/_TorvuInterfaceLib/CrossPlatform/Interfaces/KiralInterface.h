#pragma once

#include "Interfaces/TorvuInterface.h"

// The older Kiral interface (type 9).
class KiralInterface : public TorvuInterface
{
public:
    KiralInterface();

    // The device it talks to over USB; not owned (its manager deletes it).
    void SetUsbDriver(UsbDriver* driver) override { mUsbDriver = driver; }
    UsbDriver* GetUsbDriver() const override { return mUsbDriver; }
    // The serial line it talks on; not owned.
    void SetSerialDriver(ISerialPort* port) override { mSerialPort = port; }
    ISerialPort* GetSerialDriver() const override { return mSerialPort; }

private:
    UsbDriver* mUsbDriver = nullptr;
    ISerialPort* mSerialPort = nullptr;
};

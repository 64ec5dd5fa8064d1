#pragma once

#include "Interfaces/TorvuInterface.h"

// The QZF digital function generator (type 11).
class QZFInterface : public TorvuInterface
{
public:
    QZFInterface();

    // The device it talks to over USB; not owned (its manager deletes it).
    void SetUsbDriver(UsbDriver* driver) override { mUsbDriver = driver; }
    UsbDriver* GetUsbDriver() const override { return mUsbDriver; }

private:
    UsbDriver* mUsbDriver = nullptr;
};

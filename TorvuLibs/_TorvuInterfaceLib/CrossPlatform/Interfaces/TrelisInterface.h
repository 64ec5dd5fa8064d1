#pragma once

#include "Interfaces/TorvuInterface.h"
#include "Trelis/TrelisDriver.h"

// A wired sensor-port link, logger or tablet (types 3 to 8, 16, 17, 21, 25, 26, 28).
class TrelisInterface : public TorvuInterface
{
public:
    // The sensor's user-calibration memory on the device.
    static constexpr int kUserCalBuffer = 197;

    explicit TrelisInterface(ZData::InterfaceType::Enum type);

    // The device it talks to over USB; not owned (its manager deletes it).
    void SetUsbDriver(UsbDriver* driver) override
    {
        mUsbDriver = driver;
        mDriver.mUsbDriver = driver;
    }
    UsbDriver* GetUsbDriver() const override { return mUsbDriver; }

    // Succeeds only when the whole length arrived.
    bool ReadRawUserCalDataFromSensor(int channelId, int length, void* data) override;
    // Length 0 without data is a valid (empty) write.
    bool WriteRawUserCalDataToSensor(int channelId, int length, const void* data) override;

private:
    UsbDriver* mUsbDriver = nullptr;
    // Requests only: sampling of wired devices is not driven from here.
    TrelisDriver mDriver{false};
};

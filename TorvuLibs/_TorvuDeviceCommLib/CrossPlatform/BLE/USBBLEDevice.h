#pragma once

#include "BLE/IBLEDevice.h"

#include <QThread>

#include <atomic>

class UsbDriver;

// A wireless sensor plugged in by USB, presented as a BLE device: its
// characteristics travel framed in bulk packets (OUT endpoint 0x03, IN
// endpoint 0x82). The USB link is always open and always delivers, so
// connecting and notifications need nothing. The read thread hands every
// received value to the sink. Owned by the driver that created it.
class USBBLEDevice : public IBLEDevice, public QThread
{
public:
    USBBLEDevice();
    ~USBBLEDevice() override;

    static constexpr int kOutEndpoint = 0x03;
    static constexpr int kInEndpoint = 0x82;
    static constexpr int kPacketSize = 64;
    static constexpr int kMaxPayload = 62;
    static constexpr int kCharacteristicFamily = 0x4A000000;

    // Detaches the current driver (ending the read thread) and attaches the
    // new one; null leaves the device detached. Not from the read thread.
    void SetUsbDriver(UsbDriver* driver);
    // The tests read the state through it; the product keeps it to itself.
    UsbDriver* GetUsbDriver() const { return mUsbDriver.load(); }

    bool Connect(int timeoutMs) override;
    bool Disconnect() override;
    bool IsConnected() override;
    bool EnableNotifications(int charId, bool enable) override;
    bool SendData(int charId, const void* data, int length, bool withResponse) override;
    bool RecvData(int charId, void* buffer, int size, int& received) override;
    bool RecvData(int charId, int parameter) override;

    // The bulk packets, as bytes.
    static int BuildWritePacket(int charId, const void* data, int length, unsigned char packet[kPacketSize]);
    static void BuildReadRequest(int charId, int parameter, unsigned char packet[3]);

protected:
    void run() override;

private:
    std::atomic<UsbDriver*> mUsbDriver{nullptr};
    std::atomic<bool> mStop{false};
};

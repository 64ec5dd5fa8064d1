#pragma once

#include "BLE/IBLEDeviceEvents.h"

#include <QByteArray>

class FakeUsbDriver;
class IBLEDevice;

// Puts a BLE peripheral fake behind a fake USB transport the way a wireless
// sensor's USB function carries its characteristics: bulk packets written to
// endpoint 0x03 become writes and read requests on the peripheral, and every
// value the peripheral sends comes back as a packet on endpoint 0x82.
class UsbBleBridge : public IBLEDeviceEvents
{
public:
    UsbBleBridge(FakeUsbDriver& usb, IBLEDevice& peripheral);
    ~UsbBleBridge() override;

    void OnRecvData(int charId, const void* data, int length) override;
    void OnError(int charId, int code) override;
    void OnError(int code) override;
    void OnConnected() override;
    void OnDisconnected(int reason) override;

private:
    void OnBulkWrite(int endpoint, const QByteArray& bytes);

    FakeUsbDriver& mUsb;
    IBLEDevice& mPeripheral;
};

#pragma once

#include "Threads/ZMutex.h"
#include <QVector>

#include "BLE/IBLEScanner.h"

// Shared device list, expiry, sleep and resume of the scanners.
class ZBLEScanner : public IBLEScanner
{
public:
    ZBLEScanner();
    ~ZBLEScanner() override;

    bool StartScan() override;
    bool StopScan() override;
    bool IsScanning() const override { return mScanning; }
    IBLEDevice* GetBLEDevice(const QString& name) override;
    void Reset() override;
    void Sleep() override;
    void Resume() override;
    void ClearDeviceList(IBLEDevice* device) override;
    bool IsBLEOnAndAuthorized() const override { return true; }

protected:
    // Called with mMutex held.
    void RemoveExpiredDevices();
    // Fills one record from a device; mConnected is the caller's choice.
    static BLEDeviceInfo MakeDeviceInfo(IBLEDevice* device, bool connected);
    // Sorts by name in UTF-16 code-unit order.
    static void SortByName(QVector<BLEDeviceInfo>& out);

    ZMutex mMutex;
    QVector<IBLEDevice*> mDevices;
    bool mScanning = false;
    bool mSleeping = false;
};

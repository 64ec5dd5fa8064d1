#pragma once

#include <QString>
#include <QThread>
#include <atomic>

#include "BLE/ZBLEScanner.h"

class LinuxBLECentral;
class LinuxBLEDevice;
class QBluetoothDeviceInfo;

// The scanner behind IBLEScanner::GetInstance: BLE peripherals seen through
// the system's Bluetooth stack (Qt Bluetooth over BlueZ). Its Qt objects live
// on a callback thread of their own; without an adapter it lists nothing.
class LinuxBLEScanner : public ZBLEScanner
{
public:
    static LinuxBLEScanner* GetInstance();
    static void FreeInstance();

    LinuxBLEScanner();
    ~LinuxBLEScanner() override;

    bool StartScan() override;
    bool StopScan() override;
    bool IsBLEOnAndAuthorized() const override;
    bool DoSyncAdvert(const QString& name) override;
    void GetAvailableDevices(QVector<BLEDeviceInfo>& out) override;

    // Used by the callback thread.
    LinuxBLEDevice* FindDevice(const QBluetoothDeviceInfo& info);
    void AddDevice(LinuxBLEDevice* device);
    void RemoveDevice(LinuxBLEDevice* device);
    void OnAdvertisement(const QBluetoothDeviceInfo& info);
    void OnPeripheralDisconnected(LinuxBLEDevice* device, int code);

private:
    static LinuxBLEScanner* sInstance;
    static std::atomic<bool> sScanning;

    QThread mCallbackThread;
    LinuxBLECentral* mCentral = nullptr;
};

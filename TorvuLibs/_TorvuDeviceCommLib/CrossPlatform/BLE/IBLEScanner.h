#pragma once

#include <QString>
#include <QVector>

#include "BLE/BLEDeviceInfo.h"

class IBLEDevice;

// The list of BLE devices one transport has seen.
class IBLEScanner
{
public:
    virtual ~IBLEScanner() = default;

    virtual bool StartScan() = 0;
    virtual bool StopScan() = 0;
    virtual bool IsScanning() const = 0;
    // Advertises a sequence of time-synchronisation names.
    virtual bool DoSyncAdvert(const QString& name) = 0;
    // Appends the listed devices to out (not emptied first) and sorts by name.
    virtual void GetAvailableDevices(QVector<BLEDeviceInfo>& out) = 0;
    // Claims the first device of that name; null when none.
    virtual IBLEDevice* GetBLEDevice(const QString& name) = 0;
    virtual void Reset() = 0;
    virtual void Sleep() = 0;
    virtual void Resume() = 0;
    virtual void ClearDeviceList(IBLEDevice* device) = 0;
    virtual bool IsBLEOnAndAuthorized() const = 0;

    // The system Bluetooth scanner, created on first use.
    static IBLEScanner* GetInstance();
    static void FreeInstance();
    // Puts another scanner in the system scanner's place (tests, other
    // transports) and returns the one installed before (null when none). The
    // caller keeps ownership; null puts the system scanner back.
    static IBLEScanner* ReplaceInstance(IBLEScanner* scanner);
};

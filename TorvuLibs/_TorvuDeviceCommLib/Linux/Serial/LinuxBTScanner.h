#pragma once

#include "Serial/IBTScanner.h"

// The paired devices that have a serial node (rfcomm, named through BlueZ).
// No radio inquiry is made; pairing is the system's business.
class LinuxBTScanner : public IBTScanner
{
public:
    LinuxBTScanner() = default;
    virtual ~LinuxBTScanner() = default;

    bool StartScan() override;
    bool StopScan() override;
    void GetAvailableDevices(QVector<BTDeviceInfo>& devices) override;
    ISerialPort* CreateSerialPort() override;

    static LinuxBTScanner* GetInstance();
    static void FreeInstance();
};

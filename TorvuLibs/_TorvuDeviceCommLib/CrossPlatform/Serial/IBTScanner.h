#pragma once

#include <QString>
#include <QVector>

class ISerialPort;

// One paired classic-Bluetooth serial device.
struct BTDeviceInfo
{
    QString mName;
    qint32 mReserved = 0;
    bool mAvailable = false;
    bool mReservedFlag = false;
};

// Lists the paired classic-Bluetooth serial devices and makes the ports
// through which they are opened by name.
class IBTScanner
{
public:
    virtual bool StartScan() = 0;
    virtual bool StopScan() = 0;
    virtual void GetAvailableDevices(QVector<BTDeviceInfo>& devices) = 0;
    // A new port the caller owns; OpenPort(deviceName) finds its node.
    virtual ISerialPort* CreateSerialPort() = 0;

    static IBTScanner* GetInstance();
    static void FreeInstance();

protected:
    ~IBTScanner() = default;
};

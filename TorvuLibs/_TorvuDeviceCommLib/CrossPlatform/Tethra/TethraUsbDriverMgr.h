#pragma once

#include <QStringList>
#include <vector>

#include "Usb/UsbDriverMgr.h"

class TethraUsbDriver;

// Connects Tethra adapters by their Bluetooth serial port names and reports
// them like any USB device. A driver reset without disconnecting is kept and
// announced again later.
class TethraUsbDriverMgr : public UsbDriverMgr
{
public:
    TethraUsbDriverMgr();
    ~TethraUsbDriverMgr() override;

    static TethraUsbDriverMgr* sInstance;

    bool CheckDevices(UsbDriverEventHandler* handler) override;
    bool Reset(UsbDriverEventHandler* handler, UsbDriver* driver) override;
    bool ResetAndDisconnect(UsbDriverEventHandler* handler, UsbDriver* driver) override;
    bool GetAllDevices(std::vector<UsbDriver*>& drivers, int filter) override;
    UsbDriver* ConnectDevice(UsbDriverEventHandler* handler, QString name) override;

    void AddDevice(const QString& name);
    bool IsPortAssigned(const QString& name);

private:
    bool Reset(UsbDriverEventHandler* handler, UsbDriver* driver, bool disconnect);

    QStringList mPendingPorts;
    std::vector<TethraUsbDriver*> mActive;
    std::vector<TethraUsbDriver*> mStashed;
};

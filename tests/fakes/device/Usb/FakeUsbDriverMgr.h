#pragma once

#include "Usb/UsbDriverMgr.h"

#include <QString>

#include <vector>

class UsbDriver;

// A USB manager for tests: devices are plugged and unplugged by the test and
// reported on the next CheckDevices; it owns the drivers it holds.
class FakeUsbDriverMgr : public UsbDriverMgr
{
public:
    ~FakeUsbDriverMgr() override;

    // Takes ownership; reported added on the next check.
    void Plug(UsbDriver* driver);
    // Reported removed (and deleted) on the next check.
    void Unplug(UsbDriver* driver);
    // The driver ConnectDevice answers for this name (null for none).
    void SetNamedDevice(const QString& name, UsbDriver* driver);

    int checks = 0;
    int connectCalls = 0;

    bool CheckDevices(UsbDriverEventHandler* handler) override;
    bool Reset(UsbDriverEventHandler* handler, UsbDriver* driver) override;
    bool ResetAndDisconnect(UsbDriverEventHandler* handler, UsbDriver* driver) override;
    bool GetAllDevices(std::vector<UsbDriver*>& drivers, int filter) override;
    UsbDriver* ConnectDevice(UsbDriverEventHandler* handler, QString name) override;

private:
    struct Entry
    {
        UsbDriver* driver = nullptr;
        bool reported = false;
        bool unplugged = false;
    };
    std::vector<Entry> mEntries;
    QString mName;
    UsbDriver* mNamed = nullptr;
};

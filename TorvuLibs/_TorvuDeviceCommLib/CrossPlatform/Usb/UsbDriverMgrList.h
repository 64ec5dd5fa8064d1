#pragma once

#include "Usb/UsbDriverMgr.h"

#include <QString>

#include <vector>

// The process-wide registry of USB managers. Every call is forwarded to each
// manager in list order. Owns the managers.
class UsbDriverMgrList
{
public:
    UsbDriverMgrList() = default;
    ~UsbDriverMgrList();

    static UsbDriverMgrList sInstance;

    // Fills an empty list once; a later call changes nothing. The second flag
    // leaves out the direct libusb manager; the first has no effect.
    bool Init(bool unused, bool withoutLibUsb);
    bool CheckDevices(UsbDriverEventHandler* handler);
    bool Reset(UsbDriverEventHandler* handler, UsbDriver* driver);
    bool ResetAndDisconnect(UsbDriverEventHandler* handler, UsbDriver* driver);
    // Empties the vector, then lets every manager append its drivers.
    bool GetAllDevices(std::vector<UsbDriver*>& drivers, int filter);
    // The first non-null driver a manager connects.
    UsbDriver* ConnectDevice(UsbDriverEventHandler* handler, QString name);

    // Takes ownership; appended at the end of the list.
    void AddManager(UsbDriverMgr* manager);
    // The tests read the state through it; the product keeps it to itself.
    const std::vector<UsbDriverMgr*>& GetManagers() const { return mManagers; }

private:
    UsbDriverMgrList(const UsbDriverMgrList&) = delete;
    UsbDriverMgrList& operator=(const UsbDriverMgrList&) = delete;

    std::vector<UsbDriverMgr*> mManagers;
    bool mInitialized = false;
};

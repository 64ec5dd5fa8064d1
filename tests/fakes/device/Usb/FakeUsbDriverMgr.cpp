/*
 * Keeps plugged drivers in a list and turns their flags into events. Plug and Unplug only change
 * entries; CheckDevices later reports them and deletes the unplugged drivers. Reset reports
 * removals but keeps the drivers, so the next check adds them again.
 */
#include "FakeUsbDriverMgr.h"

#include "Usb/UsbDriver.h"

FakeUsbDriverMgr::~FakeUsbDriverMgr()
{
    for (Entry& entry : mEntries)
        delete entry.driver;
}

void FakeUsbDriverMgr::Plug(UsbDriver* driver)
{
    mEntries.push_back(Entry{driver, false, false});
}

void FakeUsbDriverMgr::Unplug(UsbDriver* driver)
{
    for (Entry& entry : mEntries) {
        if (entry.driver == driver)
            entry.unplugged = true;
    }
}

// This driver does not join mEntries, so the destructor leaves it alone unless it was also
// plugged.
void FakeUsbDriverMgr::SetNamedDevice(const QString& name, UsbDriver* driver)
{
    mName = name;
    mNamed = driver;
}

bool FakeUsbDriverMgr::CheckDevices(UsbDriverEventHandler* handler)
{
    ++checks;
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        if (it->unplugged) {
            // A driver unplugged before any check reported it goes without a removal event. The
            // delete comes after the handler, which still receives a live pointer.
            if (it->reported && handler)
                handler->OnDeviceRemoved(it->driver);
            delete it->driver;
            it = mEntries.erase(it);
            continue;
        }
        if (!it->reported) {
            it->reported = true;
            if (handler)
                handler->OnDeviceAdded(it->driver);
        }
        ++it;
    }
    return true;
}

bool FakeUsbDriverMgr::Reset(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    for (Entry& entry : mEntries) {
        // A null driver resets every reported entry.
        if ((driver == nullptr || entry.driver == driver) && entry.reported) {
            if (handler)
                handler->OnDeviceRemoved(entry.driver);
            entry.reported = false;
        }
    }
    return true;
}

bool FakeUsbDriverMgr::ResetAndDisconnect(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    return Reset(handler, driver);
}

bool FakeUsbDriverMgr::GetAllDevices(std::vector<UsbDriver*>& drivers, int)
{
    for (const Entry& entry : mEntries) {
        if (!entry.unplugged)
            drivers.push_back(entry.driver);
    }
    return true;
}

UsbDriver* FakeUsbDriverMgr::ConnectDevice(UsbDriverEventHandler*, QString name)
{
    ++connectCalls;
    return name == mName ? mNamed : nullptr;
}

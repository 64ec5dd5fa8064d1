/*
 * Fans calls out to the registered USB managers in list order and discards their answers, so
 * checking, resetting and listing report true even for an empty list. ConnectDevice differs: it
 * stops at the first manager that delivers a driver. Init fills the list and the destructor
 * deletes whatever was added.
 */
#include "Usb/UsbDriverMgrList.h"

#include "Tethra/TethraUsbDriverMgr.h"
#include "Usb/LibUsbDriverMgr.h"


UsbDriverMgrList UsbDriverMgrList::sInstance;

UsbDriverMgrList::~UsbDriverMgrList()
{
    for (UsbDriverMgr* manager : mManagers)
        delete manager;
    mManagers.clear();
}

bool UsbDriverMgrList::Init(bool, bool withoutLibUsb)
{
    // Managers added through AddManager before Init also count as a filled list, so the default
    // ones are then left out.
    if (mInitialized || !mManagers.empty())
        return true;
    mInitialized = true;
    if (!withoutLibUsb)
        AddManager(new LibUsbDriverMgr());
    AddManager(new TethraUsbDriverMgr());
    return true;
}

void UsbDriverMgrList::AddManager(UsbDriverMgr* manager)
{
    if (manager)
        mManagers.push_back(manager);
}

bool UsbDriverMgrList::CheckDevices(UsbDriverEventHandler* handler)
{
    for (UsbDriverMgr* manager : mManagers)
        manager->CheckDevices(handler);
    return true;
}

bool UsbDriverMgrList::Reset(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    for (UsbDriverMgr* manager : mManagers)
        manager->Reset(handler, driver);
    return true;
}

bool UsbDriverMgrList::ResetAndDisconnect(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    for (UsbDriverMgr* manager : mManagers)
        manager->ResetAndDisconnect(handler, driver);
    return true;
}

bool UsbDriverMgrList::GetAllDevices(std::vector<UsbDriver*>& drivers, int filter)
{
    // Cleared once before the loop; a manager that emptied the vector itself would drop the
    // drivers of those before it.
    drivers.clear();
    for (UsbDriverMgr* manager : mManagers)
        manager->GetAllDevices(drivers, filter);
    return true;
}

UsbDriver* UsbDriverMgrList::ConnectDevice(UsbDriverEventHandler* handler, QString name)
{
    for (UsbDriverMgr* manager : mManagers) {
        if (UsbDriver* driver = manager->ConnectDevice(handler, name))
            return driver;
    }
    return nullptr;
}

#pragma once

#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareMgr.h"

#include "Threads/ZMutex.h"

// Puts records into a manager's list as arriving devices are listed, and
// takes them out as the removal of their device does, without a driver.
class TorvuFirmwareMgrAccess
{
public:
    // The manager owns the record from now on.
    static TorvuFirmwareDevice* Add(TorvuFirmwareMgr& manager, TorvuFirmwareDevice* device)
    {
        ZMutexLocker lock(&manager.mMutex);
        manager.mDevices.append(device);
        return device;
    }
    // Deletes the record once it is out of the list; false when it was not listed.
    static bool Remove(TorvuFirmwareMgr& manager, TorvuFirmwareDevice* device)
    {
        bool listed = false;
        {
            ZMutexLocker lock(&manager.mMutex);
            listed = manager.mDevices.removeOne(device);
        }
        if (listed)
            delete device;
        return listed;
    }
};

#pragma once

#include "Firmware/FakeTrelisUsbDevice.h"
#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareMgr.h"

#include "Threads/ZMutex.h"

// The manager's poll thread reads these under its lock.
inline void RequestUpdate(TorvuFirmwareMgr& manager, TorvuFirmwareDevice* record)
{
    ZMutexLocker lock(&manager.GetLock());
    record->mUpdateRequested = true;
    record->mState = TorvuFirmwareDevice::kGo;
}

inline int StateOf(TorvuFirmwareMgr& manager, const TorvuFirmwareDevice* record)
{
    ZMutexLocker lock(&manager.GetLock());
    return record->mState;
}

// One poll; true when the device restarted and was plugged in again.
inline bool PollOnce(TorvuFirmwareMgr& manager, FakeTrelisUsbDevice& device)
{
    manager.PollForUpgrade(nullptr);
    if (!device.TakeRestart())
        return false;
    manager.OnDeviceRemoved(&device.Usb(), nullptr);
    manager.OnDeviceAdded(&device.Usb(), nullptr);
    return true;
}

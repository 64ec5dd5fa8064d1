#pragma once

#include <QMutex>

#include <memory>
#include <vector>

class TorvuBLEDriver;
class TorvuFirmwareDevice;
class UsbDriver;
class UsbDriverEventHandler;

// The firmware-update manager: the devices registered for the firmware check
// and the upgrade in progress, if any. Thread-safe.
class TorvuFirmwareMgr
{
public:
    static TorvuFirmwareMgr* Instance();

    TorvuFirmwareMgr();
    ~TorvuFirmwareMgr();
    TorvuFirmwareMgr(const TorvuFirmwareMgr&) = delete;
    TorvuFirmwareMgr& operator=(const TorvuFirmwareMgr&) = delete;

    // Advances a running upgrade by one step; returns at once while none runs
    // or a step is in progress. The handler receives the re-enumerated device.
    void PollForUpgrade(UsbDriverEventHandler* handler);
    // Whether the device's unique id belongs to a device being upgraded.
    bool IsDeviceUpgrading(UsbDriver* driver);
    // Registers a device (a USB driver, a wireless driver or both) for the firmware check.
    bool OnDeviceAdded(UsbDriver* usbDriver, TorvuBLEDriver* bleDriver);
    // Forgets the device of a removed driver.
    void OnDeviceRemoved(UsbDriver* usbDriver, TorvuBLEDriver* bleDriver);
    TorvuFirmwareDevice* FindDevice(UsbDriver* driver);
    int DeviceCount();
    // The hardware shim turns it off while the hardware starts or resets.
    void SetPollForUpdates(bool poll) { mPollForUpdates = poll; }

    bool mPollForUpdates = true;

private:
    QMutex mLock;
    std::vector<std::unique_ptr<TorvuFirmwareDevice>> mDevices;
    bool mStepInProgress = false;
};

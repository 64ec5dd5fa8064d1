#pragma once

#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Upgrade/TorvuFirmwareInfo.h"

#include <QList>
#include "Threads/ZMutex.h"
#include <QString>

#include <functional>

class TorvuBLEDriver;
class TorvuFirmwareDevice;
class UsbDriver;
class UsbDriverEventHandler;

// Progress, start and end of an upgrade.
class TorvuFirmwareUpgradeStatusEventArgs : public ZEventArgs
{
public:
    QString mDeviceName;
    int mProductID = 0;
    int mPercent = 0; // -1 not started
    bool mDone = false;
    bool mFailed = false;
    bool mCancel = false; // set by a subscriber
    QString mPartName;
    int mFirmwareType = 0;
};

// Asks whether a device may be upgraded.
class TorvuFirmwareUpgradeRequestEventArgs : public ZEventArgs
{
public:
    TorvuFirmwareInfoList mFirmwareInfo;
    QString mPortName;
    int mProductID = 0;
    bool mAccepted = false; // set by a subscriber
    bool mRequired = false;
};

// Owner of what the firmware updater knows at run time: the connected
// devices with upgradable firmware and the events through which upgrades
// are asked for and followed. No thread of its own: a whole upgrade pass
// runs inside PollForUpgrade.
class TorvuFirmwareMgr
{
public:
    static TorvuFirmwareMgr* Instance();
    static void ExitInstance();

    TorvuFirmwareMgr();
    ~TorvuFirmwareMgr();
    TorvuFirmwareMgr(const TorvuFirmwareMgr&) = delete;
    TorvuFirmwareMgr& operator=(const TorvuFirmwareMgr&) = delete;

    ZEvent<TorvuFirmwareUpgradeRequestEventArgs&> UpgradeRequest;
    ZEvent<TorvuFirmwareUpgradeStatusEventArgs&> UpgradeStatus;

    void Reset();
    // Loads the firmware-type table's versions from "versions.txt" in the
    // firmware folder, once; always true.
    static bool InitFirmwareFileInfo();
    // The hardware shim turns it off while the hardware starts or resets.
    void SetPollForUpdates(bool poll) { mPollForUpdates = poll; }
    // A copy of the list; the records stay owned here.
    QList<TorvuFirmwareDevice*> GetPendingDevices();
    // Runs the visitor on the list under the lock, so that no record it sees
    // is deleted before it returns. The visitor must not call the manager.
    void VisitPendingDevices(const std::function<void(const QList<TorvuFirmwareDevice*>&)>& visitor);
    bool OnDeviceAdded(UsbDriver* usbDriver, TorvuBLEDriver* bleDriver);
    void OnDeviceRemoved(UsbDriver* usbDriver, TorvuBLEDriver* bleDriver);
    // One step of the upgrade machine; the handler receives a re-enumerated device.
    void PollForUpgrade(UsbDriverEventHandler* handler);
    TorvuFirmwareDevice* GetCurrentDevice();
    TorvuFirmwareDevice* FindDevice(UsbDriver* driver);
    TorvuFirmwareDevice* FindDevice(TorvuBLEDriver* driver);
    bool IsDeviceUpgrading(UsbDriver* driver);
    int DeviceCount();

    static int GetDeviceNameHash(const QString& name);
    void SetDeviceReadyState(const QString& name);
    bool GetUpdateAvailableForDevice(const QString& name);
    // The file version of the first table row of the type; 0 when none.
    static int GetFirmwareVersion(int type);
    static QString GetDisplayName(int productID);

    // Guards the list and every record's state and request flag; never held
    // across device I/O, an action or an event.
    ZMutex& GetLock() { return mMutex; }

    UsbDriver* mPendingUsbReset = nullptr;
    bool mUpdateModuleFirmware = false;
    bool mUpdateModuleSettings = false;
    bool mPollForUpdates = true;

private:
    // Tests put records into the list and take them out as a removed device would.
    friend class TorvuFirmwareMgrAccess;

    TorvuFirmwareDevice* CurrentDeviceLocked() const;
    void DeleteAll();

    static TorvuFirmwareMgr* sInstance;
    ZMutex mMutex;
    QList<TorvuFirmwareDevice*> mDevices;
    bool mPolling = false;
};

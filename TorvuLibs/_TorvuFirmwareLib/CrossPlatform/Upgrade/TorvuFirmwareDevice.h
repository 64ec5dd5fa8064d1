#pragma once

#include <QString>

class TorvuBLEDriver;
class TorvuFirmwareMgr;
class UsbDriver;

// One device registered for the firmware check: its drivers, its identity
// and the firmware version it reports. Not owning the drivers.
class TorvuFirmwareDevice
{
public:
    explicit TorvuFirmwareDevice(TorvuFirmwareMgr* manager);
    ~TorvuFirmwareDevice();
    TorvuFirmwareDevice(const TorvuFirmwareDevice&) = delete;
    TorvuFirmwareDevice& operator=(const TorvuFirmwareDevice&) = delete;

    void SetUsbDriver(UsbDriver* driver);
    void SetBleDriver(TorvuBLEDriver* driver);
    UsbDriver* GetUsbDriver() const { return mUsbDriver; }
    TorvuBLEDriver* GetBleDriver() const { return mBleDriver; }
    // The port name of the device, which tells it apart across re-enumeration.
    QString GetUniqueID() const { return mUniqueID; }
    // Reads the firmware version the device reports; false when it reports none.
    bool LoadFirmwareInfo();
    QString GetFirmwareVersionString() const { return mVersionString; }
    bool IsUpgrading() const { return mUpgrading; }

private:
    TorvuFirmwareMgr* mManager;
    UsbDriver* mUsbDriver = nullptr;
    TorvuBLEDriver* mBleDriver = nullptr;
    QString mUniqueID;
    QString mVersionString;
    bool mUpgrading = false;
};

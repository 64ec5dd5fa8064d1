#include "Upgrade/TorvuFirmwareDevice.h"

#include "TorvuBLE/TorvuBLEDriver.h"
#include "Usb/UsbDriver.h"

TorvuFirmwareDevice::TorvuFirmwareDevice(TorvuFirmwareMgr* manager) : mManager(manager) {}

TorvuFirmwareDevice::~TorvuFirmwareDevice() = default;

void TorvuFirmwareDevice::SetUsbDriver(UsbDriver* driver)
{
    mUsbDriver = driver;
    if (driver)
        mUniqueID = driver->GetPortName();
}

void TorvuFirmwareDevice::SetBleDriver(TorvuBLEDriver* driver)
{
    mBleDriver = driver;
    if (driver && !mUsbDriver)
        mUniqueID = driver->GetPortName();
}

bool TorvuFirmwareDevice::LoadFirmwareInfo()
{
    if (!mBleDriver)
        return false;
    int major = 0;
    int minor = 0;
    QString text;
    if (!mBleDriver->GetFirmwareVersion(major, minor, &text))
        return false;
    mVersionString = text.isEmpty() ? QStringLiteral("%1.%2").arg(major).arg(minor) : text;
    return true;
}

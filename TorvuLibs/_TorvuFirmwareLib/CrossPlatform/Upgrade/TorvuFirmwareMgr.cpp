#include "Upgrade/TorvuFirmwareMgr.h"

#include "Files/TorvuFirmwareFile.h"
#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareTypes.h"
#include "Usb/UsbDriver.h"

#include <QMutexLocker>

#include <algorithm>

TorvuFirmwareMgr* TorvuFirmwareMgr::Instance()
{
    static TorvuFirmwareMgr instance;
    return &instance;
}

TorvuFirmwareMgr::TorvuFirmwareMgr() = default;

TorvuFirmwareMgr::~TorvuFirmwareMgr() = default;

void TorvuFirmwareMgr::PollForUpgrade(UsbDriverEventHandler*)
{
    QMutexLocker lock(&mLock);
    if (mStepInProgress)
        return;
    // No upgrade is ever started here, so there is no step to take.
}

bool TorvuFirmwareMgr::IsDeviceUpgrading(UsbDriver* driver)
{
    if (!driver)
        return false;
    const QString id = driver->GetPortName();
    QMutexLocker lock(&mLock);
    return std::any_of(mDevices.begin(), mDevices.end(), [&id](const std::unique_ptr<TorvuFirmwareDevice>& device) {
        return device->IsUpgrading() && device->GetUniqueID() == id;
    });
}

bool TorvuFirmwareMgr::OnDeviceAdded(UsbDriver* usbDriver, TorvuBLEDriver* bleDriver)
{
    if (!usbDriver && !bleDriver)
        return false;
    QMutexLocker lock(&mLock);
    for (const std::unique_ptr<TorvuFirmwareDevice>& device : mDevices) {
        if ((usbDriver && device->GetUsbDriver() == usbDriver) || (bleDriver && device->GetBleDriver() == bleDriver))
            return true;
    }
    auto device = std::make_unique<TorvuFirmwareDevice>(this);
    device->SetUsbDriver(usbDriver);
    device->SetBleDriver(bleDriver);
    mDevices.push_back(std::move(device));
    return true;
}

void TorvuFirmwareMgr::OnDeviceRemoved(UsbDriver* usbDriver, TorvuBLEDriver* bleDriver)
{
    QMutexLocker lock(&mLock);
    mDevices.erase(std::remove_if(mDevices.begin(), mDevices.end(),
                                  [&](const std::unique_ptr<TorvuFirmwareDevice>& device) {
                                      return (usbDriver && device->GetUsbDriver() == usbDriver)
                                          || (bleDriver && device->GetBleDriver() == bleDriver);
                                  }),
                   mDevices.end());
}

TorvuFirmwareDevice* TorvuFirmwareMgr::FindDevice(UsbDriver* driver)
{
    QMutexLocker lock(&mLock);
    for (const std::unique_ptr<TorvuFirmwareDevice>& device : mDevices) {
        if (driver && device->GetUsbDriver() == driver)
            return device.get();
    }
    return nullptr;
}

int TorvuFirmwareMgr::DeviceCount()
{
    QMutexLocker lock(&mLock);
    return int(mDevices.size());
}

bool TorvuFirmwareMgr::InitFirmwareFileInfo()
{
    if (TorvuFirmwareTypes::GetRow(0).mFileVersion != 0)
        return true;
    const QList<TorvuFirmwareFile::VersionsEntry> entries =
            TorvuFirmwareFile::ReadVersionsFile(TorvuFirmwareFile::GetFirmwareFilePath(QStringLiteral("versions.txt")));
    for (int i = 0; i < TorvuFirmwareTypes::RowCount(); ++i) {
        const TorvuFirmwareTypeRow row = TorvuFirmwareTypes::GetRow(i);
        const TorvuFirmwareFile::VersionsEntry* entry =
                TorvuFirmwareFile::FindVersionsEntry(entries, QString::fromLatin1(row.mFileName));
        if (entry)
            TorvuFirmwareTypes::SetVersions(i, entry->mVersion, entry->mOptionalVersion);
    }
    return true;
}

int TorvuFirmwareMgr::GetFirmwareVersion(int type)
{
    TorvuFirmwareTypeRow row{};
    return TorvuFirmwareTypes::FindRow(type, &row) ? row.mFileVersion : 0;
}

// Upgrade actions of the devices whose processor a boot loader rewrites over
// the wired-port USB protocol.
#include "Upgrade/TorvuFirmwareDevice.h"

#include "Files/TorvuFirmwareFile.h"
#include "Programmer/TrelisProgrammer.h"
#include "Resources/ZHWResourceInfo.h"
#include "Trelis/TrelisDriver.h"
#include "Upgrade/TorvuFirmwarePass.h"
#include "Upgrade/TorvuFirmwareMgr.h"

#include <QtGlobal>

namespace {

constexpr unsigned int kArmImageBase = 0x3000;
constexpr unsigned int kProcessorImageBase = 0x6000;
constexpr unsigned int kImageRange = 0x20000;

} // namespace

bool TorvuFirmwareDevice::LoadImage(const QString& fileName, unsigned int base, unsigned int range,
                                    TrelisProgrammer& programmer)
{
    TorvuFirmwareFile file;
    const QString path = ZHWResourceInfo::Instance()->GetFirmwarePath() + fileName;
    if (!file.ReadFirmwareFromFile(path, base, range, 0)) {
        qWarning("Failed to find firmware %s", qPrintable(fileName));
        OnUpdateCompleted(true);
        return false;
    }
    programmer.SetFirmware(file);
    return true;
}

bool TorvuFirmwareDevice::DoArmDeviceUpgradeAction()
{
    const TorvuFirmwareInfo part = mFirmwareInfo.first();
    SetCurFirmware(part.mFirmwareType);
    TorvuFirmwarePass pass(this, mUsbDriver);
    if (mBootMode) {
        if (!LoadImage(part.mFileName, kArmImageBase, kImageRange, pass.Programmer()))
            return true;
        const bool written = pass.Programmer().WriteFirmwareToARMDevice();
        if (!written)
            qWarning("Failed to write firmware %sto device", qPrintable(part.mFileName));
        OnUpdateCompleted(!written);
        return true;
    }
    if (!WriteUniqueID()) {
        qWarning("Failed to write unique ID to %s", qPrintable(mDisplayName));
        OnUpdateCompleted(true);
        return true;
    }
    pass.Driver().GoBootLoader(0);
    return false;
}

bool TorvuFirmwareDevice::DoPSoCDeviceUpgradeAction()
{
    return DoBootLoadedDeviceUpgradeAction(true);
}

bool TorvuFirmwareDevice::DoTivaDeviceUpgradeAction()
{
    return DoBootLoadedDeviceUpgradeAction(false);
}

bool TorvuFirmwareDevice::DoBootLoadedDeviceUpgradeAction(bool psoc)
{
    const TorvuFirmwareInfo part = mFirmwareInfo.first();
    SetCurFirmware(part.mFirmwareType);
    if (!WriteUniqueID()) {
        qWarning("Failed to write unique ID to %s", qPrintable(mDisplayName));
        OnUpdateCompleted(true);
        return true;
    }
    TorvuFirmwarePass pass(this, mUsbDriver);
    const bool moduleOption = mManager && (mManager->mUpdateModuleFirmware || mManager->mUpdateModuleSettings);
    if (mBootMode) {
        if (!LoadImage(part.mFileName, kProcessorImageBase, kImageRange, pass.Programmer()))
            return true;
        const bool written = psoc ? pass.Programmer().WriteFirmwareToPSoCDevice()
                                  : pass.Programmer().WriteFirmwareToTivaDevice();
        if (!written) {
            qWarning("Failed to write firmware %sto device", qPrintable(part.mFileName));
            OnUpdateCompleted(true);
            return true;
        }
        if (psoc && moduleOption) {
            // The new application restarts; the module step follows.
            mModuleStepPending = true;
            return false;
        }
        OnUpdateCompleted(false);
        return true;
    }
    if (psoc && mModuleStepPending) {
        if (moduleOption) {
            // This build has no Bluetooth-module programming: a requested
            // module step cannot be reported as done.
            qWarning("Failed to update the Bluetooth module of %s", qPrintable(mDisplayName));
            OnUpdateCompleted(true);
        }
        return true;
    }
    pass.Driver().GoBootLoader(0);
    return false;
}

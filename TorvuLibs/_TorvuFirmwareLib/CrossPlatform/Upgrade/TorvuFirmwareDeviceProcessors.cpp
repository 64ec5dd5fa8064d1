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

// LoadImage passes these on to the file reader. DoArmDeviceUpgradeAction and the Tethra2 kind load
// at 0x3000, the PSoC and Tiva kinds at 0x6000.
constexpr unsigned int kArmImageBase = 0x3000;
constexpr unsigned int kProcessorImageBase = 0x6000;
constexpr unsigned int kImageRange = 0x20000;

} // namespace

// Reads an image into the programmer. On failure the completion has already been reported as
// failed, so the callers just return true and must not call OnUpdateCompleted again. Its argument
// means "failed", not "succeeded".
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

// Takes two passes. In application mode it sends the device to its boot loader and returns false,
// so the manager keeps the record waiting; when the device comes back with mBootMode set, the
// image is written and true ends the upgrade. The part list must not be empty, since first() is
// taken unchecked.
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
    // The ID has to be in the device before it restarts: the manager matches a returning device to
    // its waiting record by a nonzero unique ID.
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
    return DoBootLoadedDeviceUpgradeAction(BootLoaded::PSoC);
}

bool TorvuFirmwareDevice::DoTivaDeviceUpgradeAction()
{
    return DoBootLoadedDeviceUpgradeAction(BootLoaded::Tiva);
}

// Shared by three kinds of device; kind picks the load address, the write routine and whether a
// Bluetooth module step can follow. With that step there are three passes: application, boot
// loader, then the restarted application.
bool TorvuFirmwareDevice::DoBootLoadedDeviceUpgradeAction(BootLoaded kind)
{
    const TorvuFirmwareInfo part = mFirmwareInfo.first();
    SetCurFirmware(part.mFirmwareType);
    if (!WriteUniqueID()) {
        qWarning("Failed to write unique ID to %s", qPrintable(mDisplayName));
        OnUpdateCompleted(true);
        return true;
    }
    TorvuFirmwarePass pass(this, mUsbDriver);
    const bool withModule = kind != BootLoaded::Tiva;
    // The manager pointer may be null, as it is for the probe in IsDeviceUpgrading, and then the
    // module options count as off.
    const bool moduleOption = mManager && (mManager->mUpdateModuleFirmware || mManager->mUpdateModuleSettings);
    if (mBootMode) {
        const unsigned int base = kind == BootLoaded::Tethra2 ? kArmImageBase : kProcessorImageBase;
        if (!LoadImage(part.mFileName, base, kImageRange, pass.Programmer()))
            return true;
        bool written = false;
        switch (kind) {
        case BootLoaded::PSoC:
            written = pass.Programmer().WriteFirmwareToPSoCDevice();
            break;
        case BootLoaded::Tiva:
            written = pass.Programmer().WriteFirmwareToTivaDevice();
            break;
        case BootLoaded::Tethra2:
            written = pass.Programmer().WriteFirmwareToARMDevice();
            break;
        }
        if (!written) {
            qWarning("Failed to write firmware %sto device", qPrintable(part.mFileName));
            OnUpdateCompleted(true);
            return true;
        }
        if (withModule && moduleOption) {
            // The new application restarts; the module step follows.
            mModuleStepPending = true;
            return false;
        }
        OnUpdateCompleted(false);
        return true;
    }
    // This must be tested before GoBootLoader below. The restarted application arrives with
    // mBootMode false, just as on the first pass, and only the flag tells the two apart. Clearing
    // it first keeps a later pass from repeating the module step.
    if (withModule && mModuleStepPending) {
        mModuleStepPending = false;
        const bool tethra2 = kind == BootLoaded::Tethra2;
        // When both options are set, only the module firmware is updated and the settings are left
        // alone.
        if (mManager && mManager->mUpdateModuleFirmware) {
            SetCurFirmware(tethra2 ? 23 : 24);
            const bool done = UpdateBluetoothModuleFirmware(
                    tethra2 ? QStringLiteral("Tethra2Bluetooth.dfu") : QStringLiteral("OstraLinkAirBluetooth.dfu"));
            OnUpdateCompleted(!done);
        } else if (mManager && mManager->mUpdateModuleSettings) {
            const bool done = UpdateBluetoothModuleSettings(tethra2 ? QStringLiteral("Tethra2-%05d")
                                                                    : QStringLiteral("OstraLink Air %05d"));
            OnUpdateCompleted(!done);
        }
        return true;
    }
    pass.Driver().GoBootLoader(0);
    return false;
}

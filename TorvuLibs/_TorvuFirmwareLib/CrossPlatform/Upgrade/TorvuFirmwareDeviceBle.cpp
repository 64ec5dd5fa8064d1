// The wireless sensors: over the USB cable through the bridge chip and the
// radio module's ROM boot loader, or over the air.
#include "Enumerations/ZInterfaceType.h"
#include "Upgrade/TorvuFirmwareDevice.h"

#include "Files/TorvuFirmwareFile.h"
#include "Resources/ZHWResourceInfo.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Upgrade/TorvuFirmwarePass.h"

#include <QtGlobal>

namespace {

// Upgrades a wireless sensor, over the cable in several passes or over the air in one. The cable
// route is a small state machine kept in mBootMode and mRadioModuleNext: one pass sends the sensor
// to its boot loader, a boot-mode pass writes the bridge part, and a later one handles the radio
// module. Returning false between them leaves the device to come back for the next pass. Both
// routes read images through ReadImage and end through OnUpdateCompleted or EndFailed.
constexpr unsigned int kModuleRange1 = 0x20000;
constexpr unsigned int kModuleRange2 = 0xB0000;
constexpr int kConfigPage = 4096;
constexpr int kConfigPageOffset = 0xAF000;

QString FirmwarePath(const QString& name)
{
    return ZHWResourceInfo::Instance()->GetFirmwarePath() + name;
}

// A failed read is logged here, so callers go straight to OnUpdateCompleted(true) instead of
// EndFailed, which would log a second time.
bool ReadImage(TorvuFirmwareFile& file, const QString& name, unsigned int base, unsigned int range)
{
    if (file.ReadFirmwareFromFile(FirmwarePath(name), base, range, 0xFF))
        return true;
    qWarning("Failed to find firmware %s", qPrintable(name));
    return false;
}

// Keeps the used pages below the configuration page and moves that page
// right behind them.
void TrimModuleImage(QByteArray& image)
{
    // The scan starts just below the configuration page, so that page does not count as used. With
    // the last used byte at 0x12345, kept is 0x12346 and rounds up to 0x13000; the page lands
    // there and the image ends at 0x14000. A blank image gives kept 0 and leaves only the
    // configuration page.
    int last = kConfigPageOffset - 1;
    while (last >= 0 && static_cast<unsigned char>(image.at(last)) == 0xFF)
        --last;
    int kept = last + 1;
    if (kept % kConfigPage != 0)
        kept += kConfigPage - kept % kConfigPage;
    // The page is copied out before the image changes. The replace swaps equal lengths, so nothing
    // behind it shifts.
    const QByteArray page = image.mid(kConfigPageOffset, kConfigPage);
    image.replace(kept, kConfigPage, page);
    image.truncate(kept + kConfigPage);
}

} // namespace

bool TorvuFirmwareDevice::DoBleSensorUpgradeAction()
{
    // The cable wins when both drivers are present; the air route needs a BLE driver and no USB
    // driver.
    if (!mBleDriver || mUsbDriver)
        return DoBleSensorUsbPass();
    return DoBleSensorAirPass();
}

bool TorvuFirmwareDevice::DoBleSensorUsbPass()
{
    TorvuFirmwarePass pass(this, mUsbDriver);
    if (mBootMode) {
        // The bridge has been written by now and should be back in its application. Ending here
        // keeps a bridge that returns in boot mode from being rewritten pass after pass.
        if (mRadioModuleNext)
            return EndFailed(QStringLiteral("Unexpected event while updating UsbBridge firmware"));
        if (!WriteUniqueID())
            return EndFailed(QStringLiteral("Failed to write unique ID to ") + mDisplayName);
        if (mFirmwareInfo.size() < 2)
            return EndFailed(QStringLiteral("No USBBridge firmware specified for this device"));
        const TorvuFirmwareInfo bridge = mFirmwareInfo.at(1);
        // The bridge image covers 0xC000 to 0xDFFF for generation 2 and 0x2000 to 0x7FFF
        // otherwise.
        const bool second = bridge.mGeneration == 2;
        mStepStartPercent = 0;
        mStepEndPercent = 10;
        SetCurFirmware(bridge.mFirmwareType);
        TorvuFirmwareFile file;
        if (!ReadImage(file, bridge.mFileName, second ? 0xC000 : 0x2000, second ? 0x2000 : 0x6000)) {
            OnUpdateCompleted(true);
            return true;
        }
        pass.Programmer().SetFirmware(file);
        const bool written = second ? pass.Programmer().WriteFirmwareToUsbBridge2()
                                    : pass.Programmer().WriteFirmwareToUsbBridge();
        if (!written)
            return EndFailed(QStringLiteral("Failed to write firmware ") + bridge.mFileName + QStringLiteral("to device"));
        // The bridge restarts into its application; the module follows.
        mRadioModuleNext = true;
        return false;
    }
    if (mRadioModuleNext) {
        const TorvuFirmwareInfo module = mFirmwareInfo.first();
        // A module that is already current ends the upgrade as a success, unless an update was
        // requested. Clearing the flag lets a later upgrade start from the first pass again.
        if (!module.FileGtDeviceVersion() && !UpdateRequested()) {
            mRadioModuleNext = false;
            OnUpdateCompleted(false);
            return true;
        }
        mStepStartPercent = 10;
        mStepEndPercent = 100;
        SetCurFirmware(module.mFirmwareType);
        TorvuFirmwareFile file;
        if (!ReadImage(file, module.mFileName, 0, module.mGeneration == 2 ? kModuleRange2 : kModuleRange1)) {
            OnUpdateCompleted(true);
            return true;
        }
        if (mBleDriver)
            mBleDriver->SetUsbDriver(nullptr, true);
        pass.Programmer().SetFirmware(file);
        const bool cart = mProductID == ZData::InterfaceType::WirelessRoverly && module.mGeneration == 1;
        if (!pass.Programmer().WriteFirmwareToBleModuleViaBootloader(cart))
            return EndFailed(QStringLiteral("Failed to write firmware ") + module.mFileName + QStringLiteral(" to device"));
        if (mManager && mUsbDriver)
            mManager->mPendingUsbReset = mUsbDriver;
        mRadioModuleNext = false;
        OnUpdateCompleted(false);
        return true;
    }
    if (!WriteUniqueID())
        return EndFailed(QStringLiteral("Failed to write unique ID to ") + mDisplayName);
    pass.Driver().GoBootLoader(0);
    return false;
}

bool TorvuFirmwareDevice::DoBleSensorAirPass()
{
    TorvuFirmwarePass pass(this, nullptr);
    pass.Programmer().mTrelisDriver = nullptr;
    pass.Programmer().mBLEDriver = mBleDriver;
    const TorvuFirmwareInfo module = mFirmwareInfo.first();
    const bool second = module.mGeneration == 2;
    SetCurFirmware(module.mFirmwareType);
    TorvuFirmwareFile file;
    if (!ReadImage(file, module.mFileName, 0, second ? kModuleRange2 : kModuleRange1)) {
        OnUpdateCompleted(true);
        return true;
    }
    if (second) {
        // TrimModuleImage indexes up to the page at 0xAF000 without checking bounds, so only an
        // image of exactly 0xB0000 (720896) bytes may reach it.
        if (file.mImage.size() != int(kModuleRange2)) {
            qWarning("Firmware image size is incorrect: %d/%d", file.mImage.size(), int(kModuleRange2));
            OnUpdateCompleted(true);
            return true;
        }
        TrimModuleImage(file.mImage);
    }
    pass.Programmer().SetFirmware(file);
    const bool written = pass.Programmer().WriteFirmwareToBleModule(second);
    pass.Programmer().mBLEDriver = nullptr;
    if (!written)
        qWarning("Failed to write firmware %s to device", qPrintable(module.mFileName));
    // A failed write is reported through the argument; the result is true either way, as the air
    // route has no later pass.
    OnUpdateCompleted(!written);
    return true;
}

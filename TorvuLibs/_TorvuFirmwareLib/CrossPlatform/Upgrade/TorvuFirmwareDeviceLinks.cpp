// Upgrade actions of the wired links that need no logic programming.
#include "Upgrade/TorvuFirmwareDevice.h"

#include "Files/TorvuFirmwareFile.h"
#include "Quenta/QuentaDriver.h"
#include "Resources/ZHWResourceInfo.h"
#include "Upgrade/TorvuFirmwarePass.h"

#include <QtGlobal>

namespace {

constexpr unsigned int kLinkImageRange = 0x30000;
constexpr unsigned int kQuentaImageRange = 0x200000;
constexpr int kVoltrinWaitSteps = 25;
constexpr unsigned int kVoltrinWaitStepMs = 500;

QString FirmwareFilePath(const QString& name)
{
    return ZHWResourceInfo::Instance()->GetFirmwarePath() + name;
}

} // namespace

bool TorvuFirmwareDevice::DoVoltrinUpgradeAction()
{
    TorvuFirmwarePass pass(this, mUsbDriver);
    TorvuFirmwareFile file;
    if (!file.ReadFirmwareFromFile(FirmwareFilePath(QStringLiteral("Voltrin.s19")), 0, kLinkImageRange, 0)) {
        qWarning("Failed to get Voltrin firmware.");
        OnUpdateCompleted(true);
        return true;
    }
    BeginStep(0, 50, 7);
    pass.Programmer().SetFirmware(file);
    if (!pass.Programmer().WriteVoltrinFirmwareToFlash()) {
        qWarning("Failed to write Voltrin firmware to config EEPROM.");
        OnUpdateCompleted(true);
        return true;
    }
    // The link copies its RAM into flash and restarts meanwhile.
    mStepStartPercent = 50;
    mStepEndPercent = 100;
    for (int step = 0; step < kVoltrinWaitSteps; ++step) {
        OnProgrammerPercent(step * 4);
        Sleep(kVoltrinWaitStepMs);
    }
    OnUpdateCompleted(false);
    return true;
}

bool TorvuFirmwareDevice::DoQuentaUpgradeAction()
{
    const TorvuFirmwareInfo part = mFirmwareInfo.first();
    SetCurFirmware(part.mFirmwareType);
    OnProgrammerPercent(0);
    TorvuFirmwarePass pass(this, nullptr);
    QuentaDriver quenta;
    quenta.SetUsbDriver(mUsbDriver);
    pass.Programmer().mTrelisDriver = nullptr;
    pass.Programmer().mQuentaDriver = &quenta;
    TorvuFirmwareFile file;
    bool ok = file.ReadFirmwareFromFile(FirmwareFilePath(part.mFileName), 0, kQuentaImageRange, 0);
    if (!ok) {
        qWarning("Failed to get Halda/Quenta firmware.");
    } else {
        pass.Programmer().SetFirmware(file);
        ok = pass.Programmer().WriteFirmwareToQuentaConfigEeprom();
        if (ok) {
            OnProgrammerPercent(100);
            Sleep(1000);
        } else {
            qWarning("Failed to write Halda/Quenta firmware to config EEPROM.");
        }
    }
    pass.Programmer().mQuentaDriver = nullptr;
    quenta.SetUsbDriver(nullptr);
    OnUpdateCompleted(!ok);
    return true;
}

bool TorvuFirmwareDevice::DoOstraLinkUpgradeAction()
{
    const int type = mFirmwareInfo.isEmpty() ? 0 : mFirmwareInfo.first().mFirmwareType;
    if (type == 11)
        return DoArmDeviceUpgradeAction();
    if (type == 25)
        return DoPSoCDeviceUpgradeAction();
    qWarning("Failed due to invalid OstraLink type");
    OnUpdateCompleted(true);
    return true;
}

// Upgrade actions of the wired links and universal interfaces.
#include "Upgrade/TorvuFirmwareDevice.h"

#include "Files/TorvuFirmwareFile.h"
#include "Quenta/QuentaDriver.h"
#include "Stapl/CJam.h"
#include "Upgrade/TorvuFirmwarePass.h"
#include "Usb/UsbDriver.h"

#include <QFile>
#include <QtGlobal>

namespace {

// Runs the upgrade actions for links that take their image over USB, with the programmer and
// driver supplied by a TorvuFirmwarePass. Where a link also has a logic part, a helper program
// goes into its RAM first, a CJam player then programs and verifies the logic through it, and the
// main image comes last. Progress is mapped through the step's start and end percent on the device
// record, so these are set before each stage. An action ends through OnUpdateCompleted or
// EndFailed, or returns false when the link has to restart first.
constexpr unsigned int kLinkImageRange = 0x30000;
constexpr unsigned int kQuentaImageRange = 0x200000;
constexpr int kVoltrinWaitSteps = 25;
constexpr unsigned int kVoltrinWaitStepMs = 500;
constexpr int kLogicExpectedBlocks = 820;
constexpr int kBareRovantProductID = 0x2131;
constexpr int kRovantPowerRestart = 0x65;
constexpr int kRovantPowerDone = 0x54;
constexpr long kRovantLogicVersionAddress = 0x3FFF;

QString FirmwareFilePath(const QString& name)
{
    return TorvuFirmwareFile::GetFirmwareFilePath(name);
}

// Reads a link image (base 0) into the programmer; false when it cannot be read.
bool ReadLinkImage(const char* name, TrelisProgrammer& programmer)
{
    // The programmer receives the image only after a successful read, so a failure leaves whatever
    // it held before. One programmer can take several images in turn within a pass.
    TorvuFirmwareFile file;
    if (!file.ReadFirmwareFromFile(FirmwareFilePath(QString::fromLatin1(name)), 0, kLinkImageRange, 0))
        return false;
    programmer.SetFirmware(file);
    return true;
}

// One run of the logic program's action: true when it ended with exit code
// 0 and every transfer reached the link.
bool RunLogicProgram(CJam& player, const char* fileName, const char* action)
{
    // The player takes its arguments like a command line: a program name, the action joined to -a
    // (such as -aPROGRAM), and the file. The byte arrays are named locals because argv points into
    // their buffers, which must last until JAMmain returns.
    QByteArray exe("exe");
    QByteArray option = QByteArray("-a") + action;
    QByteArray path = QFile::encodeName(FirmwareFilePath(QString::fromLatin1(fileName)));
    char* argv[] = {exe.data(), option.data(), path.data()};
    const std::pair<int, int> result = player.JAMmain(3, argv);
    return result.first == 0 && player.mLinkOk;
}

} // namespace

bool TorvuFirmwareDevice::DoCordelUpgradeAction()
{
    // Devices at version 2.0 or later, and those in boot mode, take the ARM action; the rest of
    // this method serves older ones.
    if (mFirmwareInfo.first().CompareDeviceVersion(QStringLiteral("2.0")) >= 0 || mBootMode)
        return DoArmDeviceUpgradeAction();
    TorvuFirmwarePass pass(this, mUsbDriver, false);
    // A requested update runs the logic stage even when the device lists a single part.
    if ((mFirmwareInfo.size() >= 2 && PartNeedsWriting(1)) || UpdateRequested()) {
        SetCurFirmware(3);
        OnProgrammerPercent(0);
        if (!ReadLinkImage("mfgprog.hex", pass.Programmer()))
            return EndFailed("Failed to find mfgprog firmware.");
        if (!pass.Programmer().WriteFirmwareToAnchorRAM())
            return EndFailed("Failed to write mfgprog firmware to device.");
        // The manufacturing program answers with the letter M.
        long major = 0;
        long minor = 0;
        // The buffer starts zeroed, so a version call that leaves it untouched fails the check
        // below instead of passing on stale bytes.
        char letter[2] = {};
        pass.Driver().GetFirmwareVersion(major, minor, letter, 2);
        if (letter[0] != 'M')
            return EndFailed("Failed to run Cordel boot firmware.");
        CJam player(this, &pass.Driver());
        player.mExpectedBlocks = kLogicExpectedBlocks;
        mStepStartPercent = 0;
        mStepEndPercent = 50;
        if (!RunLogicProgram(player, "usb.jam", "PROGRAM"))
            return EndFailed("Failed to program CPLD.");
        // The same player is used again, so its counter restarts at 0 and the verify run is
        // counted by itself against the 820 expected blocks.
        player.mBlockCounter = 0;
        mStepStartPercent = 50;
        mStepEndPercent = 100;
        if (!RunLogicProgram(player, "usb.jam", "VERIFY"))
            return EndFailed("Failed to verify CPLD.");
    }

    // This comes after the logic stage because the link's RAM held the manufacturing program until
    // then; writing the main image earlier would have it overwritten.
    if (PartNeedsWriting(0)) {
        if (!ReadLinkImage("Cordel.hex", pass.Programmer()))
            return EndFailed("Failed to find new Cordel firmware.");
        if (!pass.Programmer().WriteFirmwareToAnchorRAM())
            return EndFailed("Failed to write Cordel firmware to device.");
    }
    OnUpdateCompleted(false);
    return true;
}

bool TorvuFirmwareDevice::DoRovantUpgradeAction()
{
    TorvuFirmwarePass pass(this, mUsbDriver);
    OnProgrammerPercent(0);
    // The product id tells the passes apart: anything but the bare chip is told to restart, and
    // only the bare chip goes on to the writing below.
    if (!mUsbDriver || mUsbDriver->GetProductID() != kBareRovantProductID) {
        // The handheld restarts as the bare chip and is handled at a later pass.
        pass.Driver().SendPowerCmd(kRovantPowerRestart);
        return false;
    }
    if (!ReadLinkImage("RovantBoot.hex", pass.Programmer()))
        return EndFailed("Failed to find Rovant boot programming firmware.");
    if (!pass.Programmer().WriteFirmwareToAnchorRAM())
        return EndFailed("Failed to write Rovant boot programming firmware to device.");

    bool logicRan = false;
    if (mFirmwareInfo.size() >= 2) {
        // The boot program reports the logic's revision as one byte.
        unsigned char revision = 0;
        // A lower byte means a newer revision: 0xA7 becomes 1.0 and 0xA5 becomes 1.2. After a
        // failed read or a byte outside 0xA5 to 0xAA, the part keeps the device version it had.
        int received = 0;
        if (pass.Driver().ReadXData(&revision, kRovantLogicVersionAddress, 1, &received) && received == 1
            && revision >= 0xA5 && revision <= 0xAA)
            mFirmwareInfo[1].SetDeviceVersion(1, 0xA7 - revision, 0, 0);

        // The reference is taken after the non-const index above, which may detach the shared list
        // and leave an earlier reference pointing at the old copy.
        const TorvuFirmwareInfo& main = mFirmwareInfo.first();
        // This tests the main part's file version, not the device's: 1.19 holds the logic back,
        // while 1.20 and 2.0 let it through. A requested update skips the test.
        const bool mainAllowsLogic = main.mFileVersion[0] > 1 || main.mFileVersion[1] >= 20;
        if ((mainAllowsLogic && mFirmwareInfo.at(1).FileGtDeviceVersion()) || UpdateRequested()) {
            CJam player(this, &pass.Driver());
            player.mExpectedBlocks = kLogicExpectedBlocks;
            BeginStep(0, 40, 6);
            if (!RunLogicProgram(player, "trvlog.jam", "PROGRAM"))
                return EndFailed("Failed to program Rovant CPLD.");
            player.mBlockCounter = 0;
            mStepStartPercent = 40;
            mStepEndPercent = 80;
            if (!RunLogicProgram(player, "trvlog.jam", "VERIFY"))
                return EndFailed("Failed to verify Rovant CPLD.");
            logicRan = true;
        }
    }

    if (PartNeedsWriting(0)) {
        // The main image gets the last fifth of the progress when the logic ran before it, and the
        // full range otherwise.
        BeginStep(logicRan ? 80 : 0, 100, 4);
        if (!ReadLinkImage("Rovant.hex", pass.Programmer()))
            return EndFailed("Failed to find Rovant firmware.");
        if (!pass.Programmer().WriteRovantFirmwareToFlash())
            return EndFailed("Failed to write Rovant firmware to device.");
    }
    OnUpdateCompleted(false);
    // Reached whether or not either part needed writing, and sent after the result has been
    // reported.
    pass.Driver().SendPowerCmd(kRovantPowerDone);
    return true;
}

bool TorvuFirmwareDevice::DoVoltrinUpgradeAction()
{
    TorvuFirmwarePass pass(this, mUsbDriver);
    if (!ReadLinkImage("Voltrin.s19", pass.Programmer()))
        return EndFailed("Failed to get Voltrin firmware.");
    BeginStep(0, 50, 7);
    if (!pass.Programmer().WriteVoltrinFirmwareToFlash())
        return EndFailed("Failed to write Voltrin firmware to config EEPROM.");
    // The link copies its RAM into flash and restarts meanwhile.
    mStepStartPercent = 50;
    mStepEndPercent = 100;
    // The link is not asked whether it is done; elapsed time is the only measure. The 25 steps of
    // 500 ms make 12.5 seconds and report 0, 4 and so on up to 96 within the second half.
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
    // This local is declared after pass and so destroyed before it, while the programmer holds its
    // address. Failures therefore run through ok instead of returning early, so that the pointers
    // are cleared at the end.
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
    // An empty part list gives type 0, which matches neither branch and ends as failed.
    const int type = mFirmwareInfo.isEmpty() ? 0 : mFirmwareInfo.first().mFirmwareType;
    if (type == 11)
        return DoArmDeviceUpgradeAction();
    if (type == 25)
        return DoPSoCDeviceUpgradeAction();
    return EndFailed("Failed due to invalid OstraLink type");
}

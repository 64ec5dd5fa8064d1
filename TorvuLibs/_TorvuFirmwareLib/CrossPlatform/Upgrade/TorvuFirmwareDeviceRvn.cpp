// The RVN logger: main firmware, FPGA configuration, power manager and the
// datasheet copy, over three passes with restarts between them.
#include "Upgrade/TorvuFirmwareDevice.h"

#include "Files/TorvuFirmwareFile.h"
#include "Locale/ZLocaleSettings.h"
#include "Resources/ZHWResourceInfo.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Upgrade/TorvuFirmwarePass.h"

#include <QDir>
#include <QFile>
#include "Threads/ZMutex.h"
#include <QtGlobal>

#include <algorithm>
#include <memory>

namespace {

// Without the C++ escapes this reads \\__flash\datasheets; the file names are appended after one
// more backslash.
const char kLoggerSheetFolder[] = "\\\\__flash\\datasheets";

constexpr int kCmdPowerState = 0x100;
constexpr int kCmdVersion = 0x101;
constexpr int kCmdBootWrite = 0x107;
constexpr int kCmdBootEnter = 0x108;
constexpr int kSheetChunk = 1024;
// Upper bound on the delete loop in WriteDatasheetsToRvn, so a listing that keeps returning
// entries still ends.
constexpr int kMaxLoggerEntries = 1000;

QString FirmwarePath(const char* name)
{
    return ZHWResourceInfo::Instance()->GetFirmwarePath() + QString::fromLatin1(name);
}

void PowerState(TrelisDriver& driver, unsigned char a, unsigned char b, unsigned char c)
{
    const unsigned char data[4] = {a, b, c, 0};
    driver.WriteRvnMSP430Cmd(kCmdPowerState, false, data, 4);
}

// True when a digit directly follows the prefix, whatever the case of the letters. "sensor12.sds"
// matches "sensor", but "JXSensors_enu.swr" does not match "JXSensor", because an "s" follows. The
// size test comes first so that at() stays inside the name.
bool IsNumberedName(const QString& name, const QString& prefix)
{
    const int at = prefix.size();
    return name.size() > at && name.startsWith(prefix, Qt::CaseInsensitive) && name.at(at).isDigit();
}

} // namespace

// A requested update forces the part, even one beyond the end of the list. Otherwise the part
// needs writing only when it is listed and its file version is strictly greater than the device's.
bool TorvuFirmwareDevice::PartNeedsWriting(int index) const
{
    if (UpdateRequested())
        return true;
    return mFirmwareInfo.size() > index && mFirmwareInfo.at(index).FileGtDeviceVersion();
}

// The mode flags and mUniqueID decide which pass this is. An application without an ID gets one
// and restarts; a boot loader, plain or extended, takes the three flash parts; an application with
// an ID gets the datasheets. False means a restart is expected and the record waits, true ends the
// upgrade.
bool TorvuFirmwareDevice::DoRvnUpgradeAction()
{
    TorvuFirmwarePass pass(this, mUsbDriver);
    TrelisDriver& driver = pass.Driver();
    TrelisProgrammer& programmer = pass.Programmer();
    // A cancel is reported as a failed completion. This function looks for it only between steps,
    // so a part whose writing has begun is not dropped here.
    auto cancelled = [this]() {
        OnUpdateCompleted(true);
        return true;
    };

    // The plain boot loader first gets the extended one, written to RAM. A device already in
    // extended mode skips both branches and goes straight on to the version check.
    if (mBootMode) {
        TorvuFirmwareFile file;
        if (!file.ReadFirmwareFromFile(FirmwarePath("rvnbootx.srec"), 0x20000000, 0x20000, 0))
            return EndFailed("Failed to find RVN extended bootloader firmware.");
        programmer.SetFirmware(file);
        if (!programmer.WriteFirmwareToRVNRAM())
            return EndFailed("Failed to write RVN extended bootloader firmware to device.");
    } else if (!mExtendedBootMode) {
        if (mUniqueID == 0) {
            mStepStartPercent = 0;
            mStepEndPercent = 100;
            mCurrentFirmwareType = 0;
            mCurrentPartName.clear();
            OnProgrammerPercent(0);
            WriteUniqueID();
            PowerState(driver, 1, 1, 3);
            return false;
        }
        // The steps share one progress scale: power manager 0 to 5, FPGA 5 to 20, main firmware 20
        // to 90, and the datasheets 90 to 100 on the last pass.
        BeginStep(90, 100, 17);
        bool copied = true;
        if (PartNeedsWriting(3))
            copied = WriteDatasheetsToRvn();
        OnUpdateCompleted(!copied);
        PowerState(driver, 1, 0, 1);
        return true;
    }

    Sleep(1000);
    if (mCancelRequested)
        return cancelled();

    long major = 0;
    long minor = 0;
    char letter[2] = {}; // one letter and its terminator
    // The letter X is the proof that the extended boot loader is answering. No part is written
    // before this check passes.
    if (!driver.GetFirmwareVersion(major, minor, letter, 2) || letter[0] != 'X')
        return EndFailed("Failed to get extended boot loader firmware version.");

    // Parts are addressed by their place in mFirmwareInfo: 0 main firmware, 1 FPGA, 2 power
    // manager, 3 datasheets. The three flash parts are written from the highest index down, so the
    // main firmware comes last.
    if (PartNeedsWriting(2)) {
        BeginStep(0, 5, 16);
        TorvuFirmwareFile file;
        if (!file.ReadFirmwareFromFile(FirmwarePath("rvnMsp430.srec"), 0x8000, 0x6000, 0))
            return EndFailed("Failed to read MSP430 PwrMgr firmware file.");
        // The power manager must be in its own boot mode before it is written. After the enter
        // command and a second's wait, a version query has to return 'B' in the third reply byte,
        // or the upgrade ends before the write.
        driver.WriteRvnMSP430Cmd(kCmdBootEnter, false, nullptr, 0);
        Sleep(1000);
        unsigned char reply[3] = {};
        long value = 0;
        int received = 0;
        if (!driver.WriteRvnMSP430Cmd(kCmdVersion, true, nullptr, 0)
            || !driver.ReadRvnMSP430Response(&value, reply, 3, &received))
            return EndFailed("Failed to get the MSP430 version.");
        if (reply[2] != 'B')
            return EndFailed("RVN is not in MSP430 boot mode.");
        programmer.SetFirmware(file);
        if (!programmer.WriteRovantRVNMSP430Firmware())
            return EndFailed("Failed to write the RVN MSP430 firmware.");
        driver.WriteRvnMSP430Cmd(kCmdBootWrite, false, nullptr, 0);
        Sleep(1000);
        driver.WriteRvnMSP430Cmd(kCmdVersion, true, nullptr, 0);
    }
    if (mCancelRequested)
        return cancelled();

    if (PartNeedsWriting(1)) {
        BeginStep(5, 20, 15);
        TorvuFirmwareFile file;
        if (!file.ReadDataFromRawBinaryFile(FirmwarePath("rvnFpga.rbf")))
            return EndFailed("Failed to read FPGA Configuration file.");
        programmer.SetFirmware(file);
        if (!programmer.WriteFPGAConfigDataToRVN())
            return EndFailed("Failed to write the RVN FPGA config to flash.");
    }
    if (mCancelRequested)
        return cancelled();

    if (PartNeedsWriting(0)) {
        BeginStep(20, 90, 14);
        TorvuFirmwareFile file;
        if (!file.ReadFirmwareFromFile(FirmwarePath("rvn.srec"), 0x10000000, 0x800000, 0))
            return EndFailed("Failed to read the RVN main firmware.");
        programmer.SetFirmware(file);
        if (!programmer.WriteRovantRVNFirmwareToFlash(false))
            return EndFailed("Failed to write the RVN main firmware to flash.");
        // New firmware wants the datasheets copied again. The page's handler
        // reads the parts under the manager's lock.
        if (mFirmwareInfo.size() >= 4) {
            // The lock sits in a pointer because there may be no manager to lock. It is released
            // at the end of this block, before any further device traffic.
            std::unique_ptr<ZMutexLocker> lock;
            if (mManager)
                lock = std::make_unique<ZMutexLocker>(&mManager->GetLock());
            mFirmwareInfo[3].SetDeviceVersion(0, 0, 0, 0);
        }
    }
    // A device that arrived in boot mode has not been through the ID pass. It needs an ID before
    // the restart, both for the manager to recognise it and because an application pass with ID 0
    // takes the first branch, not the datasheet one.
    if (mUniqueID == 0)
        WriteUniqueID();
    if (mCancelRequested)
        return cancelled();

    // Completion is reported here although false is returned; the false keeps the record waiting,
    // so the restarted application can still receive its datasheets.
    OnUpdateCompleted(false);
    PowerState(driver, 1, 0, 0);
    return false;
}

// Reads the local files into memory, then empties the logger's folder, then writes. A local file
// that can't be read is only logged and skipped; the result turns false only when a file can't be
// opened or written on the logger.
bool TorvuFirmwareDevice::WriteDatasheetsToRvn()
{
    TorvuFirmwarePass pass(this, mUsbDriver);
    TrelisDriver& driver = pass.Driver();
    const QString folder = ZHWResourceInfo::Instance()->GetSensorDataSheetPath();

    QStringList names = QDir(folder).entryList(QStringList() << QStringLiteral("*.sds"), QDir::Files);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const QString suffix = ZLocaleSettings::sLocaleSettingsInstance.GetCompleteFilenameSuffix();
    // A three-letter suffix such as "deu" adds JXSensors_deu.swr. "enu" is left out here because
    // its file is added for every locale just below, and would otherwise be copied twice.
    if (suffix.size() == 3 && suffix != QLatin1String("enu"))
        names << QStringLiteral("JXSensors_") + suffix + QStringLiteral(".swr");
    names << QStringLiteral("JXSensors_enu.swr") << QStringLiteral("datasheet.lang");

    struct Kept
    {
        QString name;
        QByteArray data;
    };
    QList<Kept> kept;
    qint64 total = 0;
    for (const QString& name : names) {
        if (IsNumberedName(name, QStringLiteral("sensor")) || IsNumberedName(name, QStringLiteral("JXSensor")))
            continue;
        const QString local = QDir(folder).filePath(name);
        QFile file(local);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("Could not open file %s", local.toUtf8().constData());
            continue;
        }
        const QByteArray data = file.readAll();
        if (data.isEmpty()) {
            qWarning("Could not read file %s", local.toUtf8().constData());
            continue;
        }
        kept.append(Kept{name, data});
        total += data.size();
    }

    const QString loggerFolder = QString::fromLatin1(kLoggerSheetFolder);
    const int directory = driver.FSOpen(loggerFolder, 0, 0, 0);
    // A folder that doesn't open is no error: there is nothing to delete, and the writing goes
    // ahead.
    if (directory > 0) {
        for (int i = 0; i < kMaxLoggerEntries; ++i) {
            const int entry = driver.FSGetNextFileInDir(directory);
            QString name;
            if (entry == 0 || !driver.FSGetFileInfo(entry, nullptr, nullptr, nullptr, nullptr, &name, false, false))
                break;
            const QString path = loggerFolder + QLatin1Char('\\') + name;
            if (!driver.FSDelete(path))
                qWarning("Unable to delete existing sensor file on RVN: %s", path.toUtf8().constData());
        }
        driver.FSClose(directory);
    }

    bool allWritten = true;
    qint64 written = 0;
    int threshold = 0;
    for (const Kept& file : kept) {
        const QString path = loggerFolder + QLatin1Char('\\') + file.name;
        // A handle of zero or below means failure. The file is given up, but the remaining ones
        // are still tried.
        const int handle = driver.FSOpen(path, 100, 100, 1);
        if (handle <= 0) {
            qWarning("Could not open file %s on the RVN", path.toUtf8().constData());
            allWritten = false;
            continue;
        }
        for (int at = 0; at < file.data.size(); at += kSheetChunk) {
            // The last chunk may be short: 2500 bytes go out as 1024, 1024 and 452.
            const int n = std::min(kSheetChunk, file.data.size() - at);
            written += n;
            const int percent = total > 0 ? int(written * 100 / total) : 0;
            // Progress is thinned out to spare the handlers. After a report at 1 percent the
            // threshold is 6, so the next report comes at 7 or later.
            if (percent > threshold) {
                OnProgrammerPercent(percent);
                threshold = percent + 5;
            }
            if (!driver.FSWrite(handle, file.data.constData() + at, n)) {
                qWarning("Could not write file %s data to RVN", path.toUtf8().constData());
                allWritten = false;
                // Leaves only the chunk loop, so the handle is still closed below and the next
                // file gets its turn.
                break;
            }
        }
        driver.FSClose(handle);
    }
    return allWritten;
}

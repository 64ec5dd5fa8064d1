/*
 * Runs firmware upgrades of single-processor devices against a fake USB device and checks the
 * final state, the bytes that land in the device, its restarts and the status reports. A test puts
 * an image into the temporary resource folder, builds a Flow, lets the device arrive, starts the
 * upgrade and polls. A part written from its boot loader takes a second poll, for which the
 * version line of the restarted device must be queued beforehand. Faults are injected by request
 * number, counted from the call that sets the fault, so the place of that call among the polls
 * chooses the pass under test.
 */
#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "Firmware/FakeTrelisUsbDevice.h"
#include "Firmware/IntelHexText.h"
#include "LogCapture.h"
#include "Quenta/QuentaProtocol.h"
#include "ManagerPolls.h"
#include "ResourceRootTest.h"
#include "UpgradeFlow.h"
#include "System/ZModuleInstance.h"
#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Usb/UsbVendorSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kVendor = 0x0945;

// The term i >> 6 keeps neighbouring 256-byte blocks apart: i * 31 alone repeats every 256 bytes,
// while here byte 0 is 7 and byte 256 is 11. A block written in its neighbour's place therefore
// shows up in a comparison. The whole pattern repeats after 16384 bytes.
QByteArray Image(int size)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 31 + 7 + (i >> 6)) & 0xFF);
    return image;
}

// Reads through unsigned char because a plain char may be signed, and a byte such as 0xFE would
// then set the upper bits of the result. The length is not checked, so the array must hold at
// least at + 4 bytes. The bytes 58 02 00 00 give 600.
quint32 LE32(const QByteArray& bytes, int at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// The ".cyacd" text of whole 288-byte rows from row 96 on.
QByteArray Cyacd(const QByteArray& image)
{
    QByteArray text = "1E9602AA0000\r\n";
    // Row 96 becomes the fields 00 and 0060, and 0120 is the row length 288 in hex. A partial last
    // row is filled up with zeros to 288 bytes. The closing 00 of a line is the same whatever the
    // data, and an empty image leaves the header line alone.
    for (int k = 0; k * 288 < image.size(); ++k) {
        const int row = 96 + k;
        text += ':' + QByteArray::number(row / 256, 16).rightJustified(2, '0').toUpper()
                + QByteArray::number(row % 256, 16).rightJustified(4, '0').toUpper() + "0120"
                + image.mid(k * 288, 288).leftJustified(288, '\0').toHex().toUpper() + "00\r\n";
    }
    return text;
}

using namespace FirmwareFlow;

class ProcessorFlowTest : public ResourceRootTest
{
protected:
    // The vendor has to be set in the constructor because gtest runs SetUp after it, and the base
    // SetUp is where mVendor is read.
    ProcessorFlowTest() { mVendor = kVendor; }
    void WriteFile(const QString& name, const QByteArray& text) { Write("Firmware/" + name, text); }
};

const QString kArmPart = QStringLiteral("FunctionGeneratorFirmware");

// Runs the second pass of a boot-loaded device with its n-th counted request
// failing, for every n of a clean pass; returns the n that did not end it
// failed. A pass that fails never ends finished.
std::vector<int> NonFatalRequests(int product, const FakeTrelisUsbDevice::Config& config, int requests,
                                  const QByteArray& text = "A1.0")
{
    std::vector<int> nonFatal;
    for (int n = 1; n <= requests; ++n) {
        // Each n gets its own device, manager and record, so nothing left over from one injected
        // failure can influence the next.
        Flow flow(product, text, config);
        flow.device.QueueRestart("B1.0");
        // The ASSERT macros need a void function, so a broken setup returns an empty list instead.
        // That still fails the test, because the callers here expect at least one number in the
        // list.
        if (!flow.Arrive())
            return {};
        flow.Start();
        if (!flow.Poll())
            return {};
        // Armed after the restart pass, so request 1 is the first request of the second pass.
        // Moving this above the first poll would test the id store and the restart instead.
        flow.device.FailAtRequest(n);
        flow.Poll();
        const int state = flow.State();
        const Status last = flow.statuses.mAll.back();
        if (state == TorvuFirmwareDevice::kFailed) {
            EXPECT_EQ(last, (Status{100, true, true, "", 0})) << n;
        } else {
            EXPECT_EQ(state, TorvuFirmwareDevice::kFinished) << n;
            EXPECT_EQ(last, (Status{100, true, false, "", 0})) << n;
            nonFatal.push_back(n);
        }
    }
    return nonFatal;
}

TEST_F(ProcessorFlowTest, EveryNeededRequestOfTheTivaAndPsocPassesIsFatal)
{
    // 2000 bytes make two blocks, which gives the Tiva pass its eight requests: 1 stores the id, 2
    // unlocks, 3 to 6 write and read back the blocks, 7 locks again and 8 starts the firmware.
    WriteFile("OstraQri3.hex", IntelHexText::File(Image(2000), 0x6000));
    WriteFile("OstraQri2.cyacd", Cyacd(Image(288 * 2)));
    FakeTrelisUsbDevice::Config tiva;
    tiva.mMemoryMapsFlash = false;
    // The id store, the unlock, the relock and the start are not needed;
    // writes and reads of both blocks are.
    EXPECT_EQ(NonFatalRequests(17, tiva, 8), (std::vector<int>{1, 2, 7, 8}));
    // The id store and the start are not needed; the validity check is.
    EXPECT_EQ(NonFatalRequests(16, FakeTrelisUsbDevice::Config(), 3), (std::vector<int>{1, 3}));
}

TEST_F(ProcessorFlowTest, AnUnpluggedArmDeviceEndsFailedMidWrite)
{
    WriteFile("QZF.hex", IntelHexText::File(Image(600), 0x3000));
    Flow flow(10, "A1.0");
    flow.device.QueueRestart("B1.0");
    ASSERT_TRUE(flow.Arrive());
    flow.Start();
    ASSERT_TRUE(flow.Poll());
    // Request 1 is the erase and 2 and 3 write and read back the first block, so the device goes
    // away at the write of the second block. The start request is then not reached, and the
    // restart list keeps just the entry of the first pass.
    flow.device.UnplugAtRequest(4);
    flow.Poll();
    EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kFailed);
    EXPECT_EQ(flow.statuses.mAll.back(), (Status{100, true, true, "", 0}));
    EXPECT_EQ(flow.device.Restarts(), QStringList{"bootloader 0"}) << "never started";
}


TEST_F(ProcessorFlowTest, AnArmDeviceIsWrittenAfterItsBootLoaderRestart)
{
    const QByteArray image = Image(600);
    WriteFile("qzf.HEX", IntelHexText::File(image, 0x3000)); // found ignoring case
    Flow flow(10, "A1.0");
    flow.device.QueueRestart("B1.0");
    ASSERT_TRUE(flow.Arrive());
    flow.Start();

    EXPECT_TRUE(flow.Poll()) << "the boot-loader request restarts the device";
    EXPECT_EQ(flow.device.Restarts(), QStringList{"bootloader 0"});
    // The id is what ties the two passes together: it is stored in the device before the restart,
    // and the manager matches the returning device to this record by it. Without the match the
    // device would be listed as a second one, as the lost id store below shows.
    const quint32 id = flow.record->mUniqueID;
    EXPECT_NE(id, 0u);
    EXPECT_EQ(LE32(flow.device.Sparse(0x7FD00000, 4), 0), id) << "the id is stored least significant first";
    EXPECT_EQ(flow.manager.DeviceCount(), 1) << "found again by its id";
    EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kGo);
    EXPECT_TRUE(flow.record->mBootMode);
    EXPECT_EQ(flow.record->mUsbDriver, &flow.device.Usb());

    EXPECT_FALSE(flow.Poll());
    EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kFinished);
    // 600 bytes need three blocks of 256, hence 768 bytes from the image's start address.
    const QByteArray flash = flow.device.Flash().mid(0x3000, 768);
    EXPECT_EQ(LE32(flash, 0x44), 600u);
    EXPECT_EQ(flash.mid(0x48, 600 - 0x48), image.mid(0x48));
    // The upgrade patches two words of the image while writing it: the length at 0x44 and the
    // checksum at 0x40. The sum is taken with the checksum word as zero and the length already in
    // place, 58 02 00 00 for 600, and its complement is stored. The bytes from 0x48 on must come
    // through unchanged.
    QByteArray summed = image;
    summed.replace(0x40, 8, QByteArray::fromHex("0000000058020000"));
    quint32 sum = 0;
    for (char c : summed)
        sum += quint8(c);
    EXPECT_EQ(LE32(flash, 0x40), ~sum);
    EXPECT_EQ(flow.device.Restarts(), (QStringList{"bootloader 0", "execute 0x0"}));

    // Both passes open with -1 and 0 without a part name. The restart pass adds nothing more, so
    // the third entry already belongs to the second pass. Its progress carries the part's name and
    // type, and the closing entry has done set and the name and type cleared.
    const std::vector<Status> expected{
        {-1, false, false, "", 0}, {0, false, false, "", 0},
        {-1, false, false, "", 0}, {0, false, false, "", 0},
        {0, false, false, kArmPart, 18}, {0, false, false, kArmPart, 18}, {25, false, false, kArmPart, 18},
        {50, false, false, kArmPart, 18}, {75, false, false, kArmPart, 18}, {100, false, false, kArmPart, 18},
        {100, true, false, "", 0},
    };
    EXPECT_EQ(flow.statuses.mAll, expected);
    for (int product : flow.statuses.mProducts)
        EXPECT_EQ(product, 10);

    EXPECT_FALSE(flow.Poll());
    EXPECT_EQ(flow.statuses.mAll.size(), expected.size()) << "a finished record is not polled";
}

TEST_F(ProcessorFlowTest, EveryFailedWriteRequestOfTheArmPassEndsFailed)
{
    const QByteArray image = Image(600);
    WriteFile("QZF.hex", IntelHexText::File(image, 0x3000));
    // Counted requests of the second pass: erase, write and read of three
    // blocks, the start. Only the start is not needed.
    for (int n = 1; n <= 8; ++n) {
        Flow flow(10, "A1.0");
        flow.device.QueueRestart("B1.0");
        ASSERT_TRUE(flow.Arrive());
        flow.Start();
        ASSERT_TRUE(flow.Poll());
        flow.device.FailAtRequest(n);
        // Created after the first pass, so the count below covers messages of the second pass
        // alone.
        LogCapture log;
        flow.Poll();
        const bool fatal = n < 8;
        EXPECT_EQ(flow.State(), fatal ? TorvuFirmwareDevice::kFailed : TorvuFirmwareDevice::kFinished) << n;
        EXPECT_EQ(flow.statuses.mAll.back(), (Status{100, true, fatal, "", 0})) << n;
        if (fatal)
            EXPECT_EQ(log.Count("Failed to write firmware QZF.hexto device"), 1) << n;
    }
}

TEST_F(ProcessorFlowTest, TheArmFirstPassRequestsAreNotChecked)
{
    // A lost id store: the device returns unrecognised, the record waits.
    Flow lostID(10, "A1.0");
    lostID.device.QueueRestart("B1.0");
    ASSERT_TRUE(lostID.Arrive());
    lostID.Start();
    // Armed before the first poll, so the numbers count the first pass: request 1 is the id store
    // and request 2 the restart.
    lostID.device.FailAtRequest(1);
    EXPECT_TRUE(lostID.Poll());
    EXPECT_EQ(lostID.State(), TorvuFirmwareDevice::kWaiting);
    EXPECT_EQ(lostID.manager.DeviceCount(), 2) << "the returned device is listed apart";

    // A refused restart: nothing comes back and nothing is reported done.
    Flow noRestart(10, "A1.0");
    noRestart.device.QueueRestart("B1.0");
    ASSERT_TRUE(noRestart.Arrive());
    noRestart.Start();
    // The queued restart is not used up here, because the refused request leaves the device
    // running. The poll returns false for that reason, and the record goes on waiting.
    noRestart.device.FailAtRequest(2);
    EXPECT_FALSE(noRestart.Poll());
    EXPECT_EQ(noRestart.State(), TorvuFirmwareDevice::kWaiting);
}

TEST_F(ProcessorFlowTest, AMissingImageEndsFailedWithNothingWritten)
{
    // The letter B means the device is already in its boot loader, so the first poll goes straight
    // to writing and no restart has to be queued. The image is looked up before anything is
    // erased, which leaves the old firmware in place when the file is absent.
    Flow flow(11, "B1.0");
    ASSERT_TRUE(flow.Arrive());
    flow.Start();
    LogCapture log;
    flow.Poll();
    EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kFailed);
    EXPECT_EQ(log.Count("Failed to find firmware " + flow.record->mFirmwareInfo.first().mFileName), 1);
    EXPECT_TRUE(flow.device.ErasedSectors().isEmpty());
    EXPECT_TRUE(flow.device.Restarts().isEmpty());
    EXPECT_EQ(flow.statuses.mAll.back(), (Status{100, true, true, "", 0}));
}

TEST_F(ProcessorFlowTest, APsocDeviceStoresItsIdInRow65OnEveryPass)
{
    const QByteArray image = Image(288 * 3);
    WriteFile("OstraQri2.cyacd", Cyacd(image));
    Flow flow(16, "A1.0");
    flow.device.QueueRestart("B1.0");
    ASSERT_TRUE(flow.Arrive());
    flow.Start();

    ASSERT_TRUE(flow.Poll());
    const quint32 first = flow.record->mUniqueID;
    // The key 256 + 65 splits like the rows in Cyacd: 1 for the division by 256 and 65 for the
    // remainder. The id takes the first four bytes of a 16-byte row.
    EXPECT_EQ(LE32(flow.device.PsocRows().value(256 + 65), 0), first);
    EXPECT_EQ(flow.device.PsocRows().value(256 + 65).size(), 16);
    EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kGo);

    EXPECT_FALSE(flow.Poll());
    EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kFinished);
    // Since the id changes between the passes, the first one has to be kept in a local before the
    // second poll.
    EXPECT_NE(flow.record->mUniqueID, first) << "a new id on the second pass";
    const QMap<int, QByteArray> rows = flow.device.PsocRows();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(rows.value(96 + k), image.mid(288 * k, 288)) << k;
    EXPECT_EQ(flow.device.Restarts(), (QStringList{"bootloader 0", "execute 0x0"}));
    EXPECT_EQ(flow.statuses.mAll.back(), (Status{100, true, false, "", 0}));
}

TEST_F(ProcessorFlowTest, APsocModuleStepWithoutOptionsEndsTheUpgradeDone)
{
    Flow flow(16, "A1.0");
    ASSERT_TRUE(flow.Arrive());
    // Set by hand before the start to send the record into the module step, which ends the upgrade
    // without a restart or a write. The record is finished although the last status report does
    // not have done set, so a listener cannot rely on that flag alone in this case.
    flow.record->mModuleStepPending = true;
    flow.Start();
    EXPECT_FALSE(flow.Poll());
    EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kFinished) << "marked done by the manager";
    EXPECT_FALSE(flow.statuses.mAll.back().done) << "no completion call";
    EXPECT_TRUE(flow.device.Restarts().isEmpty());
}

TEST_F(ProcessorFlowTest, ATivaDeviceIsWrittenAt0x6000)
{
    const QByteArray image = Image(2000);
    WriteFile("OstraQri3.hex", IntelHexText::File(image, 0x6000));
    FakeTrelisUsbDevice::Config config;
    config.mMemoryMapsFlash = false;
    Flow flow(17, "A1.0", config);
    flow.device.QueueRestart("B1.0");
    ASSERT_TRUE(flow.Arrive());
    flow.Start();
    ASSERT_TRUE(flow.Poll());
    EXPECT_EQ(LE32(flow.device.Sparse(0x20007FF0, 4), 0), flow.record->mUniqueID);
    EXPECT_FALSE(flow.Poll());
    EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kFinished);
    // 2000 bytes take two blocks of 1024, hence 2048 bytes. The word at 0x400, the start of the
    // second block, is replaced by a fixed marker during the write, so the image is compared up to
    // that offset.
    const QByteArray memory = flow.device.Memory().mid(0x6000, 2048);
    EXPECT_EQ(LE32(memory, 0x400), 0xF00DFACEu);
    EXPECT_EQ(memory.left(0x400), image.left(0x400));
    EXPECT_EQ(flow.statuses.mAll.back(), (Status{100, true, false, "", 0}));
}

TEST_F(ProcessorFlowTest, ADeviceWhoseIdCannotBeStoredIsNotRestarted)
{
    FakeTrelisUsbDevice::Config config;
    // With this generation the id store fails. Unlike a lost id store on the ARM path, which goes
    // unnoticed and leaves the record waiting, it ends the upgrade at once. A restart without a
    // stored id could not be matched to its record.
    config.mGeneration = 2;
    Flow flow(15, "A1.0", config);
    ASSERT_TRUE(flow.Arrive());
    flow.Start();
    LogCapture log;
    EXPECT_FALSE(flow.Poll());
    EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kFailed);
    EXPECT_EQ(log.Count("Failed to write unique ID to " + flow.record->mDisplayName), 1);
    EXPECT_TRUE(flow.device.Restarts().isEmpty());
}

TEST_F(ProcessorFlowTest, TheVoltrinWritesItsUpperImageThenWaitsForTheLink)
{
    const QByteArray image = Image(0x18000 + 4196);
    WriteFile("Voltrin.s19", IntelHexText::File(image, 0));
    FakeTrelisUsbDevice::Config config;
    // The RAM has to reach 0x30000 because the copy reads 98304 bytes, which is 0x18000, from
    // address 0x18000 on. The image itself puts just 4196 bytes there.
    config.mRamSize = 0x30000;
    Flow flow(5, "A1.3", config);
    ASSERT_TRUE(flow.Arrive());
    std::vector<int> sleeps;
    flow.record->SetSleepFunction([&sleeps](unsigned int ms) { sleeps.push_back(int(ms)); });
    flow.Start();
    EXPECT_FALSE(flow.Poll());
    EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kFinished);
    EXPECT_EQ(flow.device.Ram().mid(0x18000, 4196), image.mid(0x18000));
    EXPECT_EQ(flow.device.Copies(), QStringList{"flash 0x100000 0x18000 98304"});
    EXPECT_EQ(sleeps, std::vector<int>(25, 500)) << "12.5 s in all";

    const QString part = QStringLiteral("VoltrinFirmware");
    std::vector<Status> expected{{-1, false, false, "", 0}, {0, false, false, "", 0},
                                 {0, false, false, part, 7}, {0, false, false, part, 7},
                                 {0, false, false, part, 7}, {46, false, false, part, 7},
                                 {50, false, false, part, 7}};
    // One report for each of the 25 pauses: p runs from 0 to 96 in steps of 4 and maps the wait
    // onto the upper half of the scale, so p = 0 gives 50 and p = 96 gives 98.
    for (int p = 0; p <= 96; p += 4)
        expected.push_back(Status{50 + p / 2, false, false, part, 7});
    expected.push_back(Status{100, true, false, "", 0});
    EXPECT_EQ(flow.statuses.mAll, expected);
}

TEST_F(ProcessorFlowTest, ARefusedVoltrinCopyFails)
{
    // The image ends exactly at 0x18000, so there is no upper part to put into RAM and the first
    // counted request is the copy into flash.
    WriteFile("Voltrin.s19", IntelHexText::File(Image(0x18000), 0));
    FakeTrelisUsbDevice::Config config;
    config.mRamSize = 0x30000;
    Flow flow(5, "A1.3", config);
    ASSERT_TRUE(flow.Arrive());
    flow.record->SetSleepFunction([](unsigned int) {});
    flow.Start();
    flow.device.FailAtRequest(1);
    LogCapture log;
    flow.Poll();
    EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kFailed);
    EXPECT_EQ(log.Count("Failed to write Voltrin firmware to config EEPROM."), 1);
    EXPECT_EQ(flow.statuses.mAll.back(), (Status{100, true, true, "", 0}));
}

TEST_F(ProcessorFlowTest, OstraLinkHandsOverByPartType)
{
    // Below 2.0 the ARM path: the id at 0x7FD00000 and a boot-loader restart.
    Flow first(9, "A1.5");
    ASSERT_TRUE(first.Arrive());
    ASSERT_EQ(first.record->mFirmwareInfo.first().mFirmwareType, 11);
    first.Start();
    first.Poll();
    // No restart is queued for these devices, so they do not come back and the record stays
    // waiting. That is enough to tell the two paths apart by where the id was stored.
    EXPECT_EQ(first.State(), TorvuFirmwareDevice::kWaiting);
    EXPECT_EQ(LE32(first.device.Sparse(0x7FD00000, 4), 0), first.record->mUniqueID);
    EXPECT_EQ(first.device.Restarts(), QStringList{"bootloader 0"});

    // From 2.0 the PSoC path: the id in row 65.
    FakeTrelisUsbDevice::Config second;
    second.mFirmwareMajor = 2;
    Flow later(9, "A2.0", second);
    ASSERT_TRUE(later.Arrive());
    ASSERT_EQ(later.record->mFirmwareInfo.first().mFirmwareType, 25);
    later.Start();
    later.Poll();
    EXPECT_EQ(later.State(), TorvuFirmwareDevice::kWaiting);
    EXPECT_EQ(LE32(later.device.PsocRows().value(256 + 65), 0), later.record->mUniqueID);

    // Any other part type fails.
    Flow odd(9, "A1.0");
    ASSERT_TRUE(odd.Arrive());
    // Overwritten after arrival, because the type is filled in when the device is loaded and
    // neither version yields 12.
    odd.record->mFirmwareInfo.first().mFirmwareType = 12;
    odd.Start();
    LogCapture log;
    odd.Poll();
    EXPECT_EQ(odd.State(), TorvuFirmwareDevice::kFailed);
    EXPECT_EQ(log.Count("Failed due to invalid OstraLink type"), 1);
}

TEST_F(ProcessorFlowTest, AQuentaWithoutItsImageFails)
{
    Flow flow(12, "A1.0");
    ASSERT_TRUE(flow.Arrive());
    flow.Start();
    LogCapture log;
    flow.Poll();
    EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kFailed);
    EXPECT_EQ(log.Count("Failed to get Halda/Quenta firmware."), 1);
    EXPECT_EQ(flow.statuses.mAll.back(), (Status{100, true, true, "", 0}));
}

TEST_F(ProcessorFlowTest, AQuentaIsCopiedIntoItsConfigurationFlashAndAnswersAgain)
{
    WriteFile("quenta.HEX", IntelHexText::File(Image(5000), 0));
    Flow flow(12, "A1.0");
    // The interface allocates its staging RAM at 0x1000; the rest succeeds.
    flow.device.Usb().SetDefaultResults(true, true);
    flow.device.Usb().AddInReply(QuentaProtocol::AllocMemory, FakeUsbDriver::kAny, FakeUsbDriver::kAny,
                                 QByteArray::fromHex("00100000"));
    ASSERT_TRUE(flow.Arrive());
    std::vector<int> sleeps;
    flow.record->SetSleepFunction([&sleeps](unsigned int ms) { sleeps.push_back(int(ms)); });
    flow.Start();
    EXPECT_FALSE(flow.Poll());
    EXPECT_EQ(flow.State(), TorvuFirmwareDevice::kFinished);
    // Calls in both directions are recorded under the same request number, so the ones that read
    // are left out and just the copy command is counted.
    int copies = 0;
    for (const auto& call : flow.device.Usb().GetVendorCalls(QuentaProtocol::CopyRamToSerialFlash))
        copies += call.in ? 0 : 1;
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(sleeps, (std::vector<int>{1000, 1000})) << "the interface's restart, then the action's pause";

    const QString part = QStringLiteral("QuentaFirmware");
    const std::vector<Status> expected{
        {-1, false, false, "", 0},    {0, false, false, "", 0},     {0, false, false, part, 22},
        {0, false, false, part, 22},  {65, false, false, part, 22}, {100, false, false, part, 22},
        {100, false, false, part, 22}, {100, true, false, "", 0},
    };
    EXPECT_EQ(flow.statuses.mAll, expected);
}

TEST_F(ProcessorFlowTest, EveryRequestOfTheVoltrinPassIsFatal)
{
    WriteFile("Voltrin.s19", IntelHexText::File(Image(0x18000 + 4196), 0));
    FakeTrelisUsbDevice::Config config;
    config.mRamSize = 0x30000;
    // Write and read of two RAM blocks, then the copy into flash.
    for (int n = 1; n <= 6; ++n) {
        Flow flow(5, "A1.3", config);
        ASSERT_TRUE(flow.Arrive());
        flow.record->SetSleepFunction([](unsigned int) {});
        flow.Start();
        flow.device.FailAtRequest(n);
        flow.Poll();
        // A clean pass has five requests. The sixth round therefore injects a failure that is not
        // reached and must finish, which shows that no further request follows the copy.
        const bool fatal = n <= 5;
        EXPECT_EQ(flow.State(), fatal ? TorvuFirmwareDevice::kFailed : TorvuFirmwareDevice::kFinished) << n;
        EXPECT_EQ(flow.statuses.mAll.back(), (Status{100, true, fatal, "", 0})) << n;
    }
}

// The Quenta pass with its n-th request failing: a block write is tried
// again, the version is polled again and the logic's reload is not checked,
// so only the allocation of the staging RAM and the copy into flash end the
// upgrade failed.
TEST_F(ProcessorFlowTest, EveryNeededRequestOfTheQuentaPassIsFatal)
{
    WriteFile("quenta.HEX", IntelHexText::File(Image(5000), 0));
    auto run = [](int failAt, int* requests) {
        Flow flow(12, "A1.0");
        flow.device.Usb().SetDefaultResults(true, true);
        FakeTrelisUsbDevice& device = flow.device;
        // The handlers pass their calls through PassRequest so that these requests join the
        // device's own count and can be made to fail by number. They hold a reference to the
        // device, which is valid because the flow outlives the poll.
        flow.device.Usb().AddHandler(true, QuentaProtocol::AllocMemory, FakeUsbDriver::kAny, FakeUsbDriver::kAny,
                                     [&device](const FakeUsbDriver::VendorCall&, QByteArray& reply) {
                                         reply = QByteArray::fromHex("00100000");
                                         return device.PassRequest();
                                     });
        for (int request : {int(QuentaProtocol::CopyRamToSerialFlash), int(QuentaProtocol::ReconfigureFpga)})
            flow.device.Usb().AddHandler(false, request, FakeUsbDriver::kAny, FakeUsbDriver::kAny,
                                         [&device](const FakeUsbDriver::VendorCall&, QByteArray&) {
                                             return device.PassRequest();
                                         });
        // EXPECT and not ASSERT, since the lambda returns a value.
        EXPECT_TRUE(flow.Arrive());
        flow.record->SetSleepFunction([](unsigned int) {});
        flow.Start();
        // Arrival already sent requests, so the recorded calls are cleared and the count is taken
        // as a difference from here.
        flow.device.Usb().ClearVendorCalls();
        const int before = flow.device.RequestCount();
        flow.device.FailAtRequest(failAt);
        flow.Poll();
        *requests = flow.device.RequestCount() - before;
        const int state = flow.State();
        return std::make_pair(state, flow.statuses.mAll.back());
    };
    int requests = 0;
    // Request 0 does not exist, so this is the clean run that supplies the number of requests for
    // the loop below.
    ASSERT_EQ(run(0, &requests).first, TorvuFirmwareDevice::kFinished);
    // Allocation, two block writes, the copy, the version and the reload.
    ASSERT_EQ(requests, 6);
    std::vector<int> nonFatal;
    for (int n = 1; n <= requests; ++n) {
        // The count of a failing run is ignored: retries and an early end make it differ from the
        // clean run.
        int count = 0;
        const auto [state, last] = run(n, &count);
        if (state == TorvuFirmwareDevice::kFailed) {
            EXPECT_EQ(last, (Status{100, true, true, "", 0})) << n;
        } else {
            EXPECT_EQ(state, TorvuFirmwareDevice::kFinished) << n;
            EXPECT_EQ(last, (Status{100, true, false, "", 0})) << n;
            nonFatal.push_back(n);
        }
    }
    EXPECT_EQ(nonFatal, (std::vector<int>{2, 3, 5, 6}));
}

TEST_F(ProcessorFlowTest, EveryNeededRequestOfBothOstraLinkPassesIsFatal)
{
    WriteFile("OstraLink.hex", IntelHexText::File(Image(600), 0x3000));
    WriteFile("OstraLink2.cyacd", Cyacd(Image(288 * 2)));
    // Below 2.0 the ARM pass: erase, write and read of three blocks, the start.
    // Only the start is not needed.
    EXPECT_EQ(NonFatalRequests(9, FakeTrelisUsbDevice::Config(), 8), (std::vector<int>{8}));
    // From 2.0 the PSoC pass: of its three requests only the second is not needed.
    FakeTrelisUsbDevice::Config later;
    // Major version 2 in the configuration goes with the line "A2.0" passed below. The result is
    // the reverse of product 16, where the second of three requests is the one that is fatal.
    later.mFirmwareMajor = 2;
    EXPECT_EQ(NonFatalRequests(9, later, 3, "A2.0"), (std::vector<int>{2}));
}

} // namespace

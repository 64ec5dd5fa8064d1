/*
 * Tests the firmware upgrade of wireless sensors against fakes, over the air and over a USB cable.
 * DoBleSensorUpgradeAction does one pass per call: false means another pass has to follow, true
 * means the upgrade is over, and mState then tells finished from failed. An air upgrade takes one
 * pass. A cable upgrade takes three, and between them the test sets mBootMode by hand to play the
 * device coming back after its restart.
 */
#include "FakeBLEScanner.h"
#include "FakeBLESensor.h"
#include "Firmware/FakeCc26xxRom.h"
#include "Firmware/FakeTrelisUsbDevice.h"
#include "Firmware/IntelHexText.h"
#include "UpgradeFlow.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "LogCapture.h"
#include "ResourceRootTest.h"
#include "System/ZModuleInstance.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "Upgrade/TorvuFirmwareDevice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Gives data that cannot be mistaken for erased flash, as the remainder lies between 0 and 0xFE.
// This matters because unused pages are dropped from an image, and a 0xFF at the end of the data
// would blur where the used part stops. The values repeat after 255 bytes, since 7 and 255 share
// no factor.
QByteArray Bytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) % 0xFF); // never 0xFF
    return bytes;
}

// A connected fake sensor and a record ready for an air upgrade to a second generation part, whose
// image is read from Firmware/Wireless.hex. The record has no manager, so a test that looks at
// statuses has to build its own.
class BleAirTest : public ResourceRootTest
{
protected:
    void SetUp() override
    {
        ResourceRootTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be asked for
        // before going on.
        if (HasFatalFailure())
            return;
        mScanner = std::make_unique<FakeBLEScanner>();
        mScanner->Install();
        FakeBLESensorConfig config;
        mSensor = new FakeBLESensor(config);
        mScanner->AddSensor(mSensor);
        mDriver = std::make_unique<TorvuBLEDriver>();
        mDriver->SetTimingPercent(5);
        ASSERT_TRUE(mDriver->Connect(config.mName));
        mSensor->Flush();
        mRecord.SetBleDriver(mDriver.get());
        mRecord.SetSleepFunction([](unsigned int) {});
        mRecord.mState = TorvuFirmwareDevice::kGo;
        TorvuFirmwareInfo part;
        part.mFirmwareType = 1025 + 256;
        part.mGeneration = 2;
        part.mFileName = QStringLiteral("Wireless.hex");
        mRecord.mFirmwareInfo.append(part);
    }
    void TearDown() override
    {
        // mRecord is a member and outlives this function, so it lets go of the driver before the
        // driver is deleted. The scanner goes last, after the driver that found the sensor through
        // it.
        mSensor->Flush();
        mRecord.SetBleDriver(nullptr);
        mDriver.reset();
        mScanner.reset();
        ResourceRootTest::TearDown();
    }
    void WriteImage(const QByteArray& text) { Write("Firmware/Wireless.hex", text); }

    std::unique_ptr<FakeBLEScanner> mScanner;
    FakeBLESensor* mSensor = nullptr;
    std::unique_ptr<TorvuBLEDriver> mDriver;
    TorvuFirmwareDevice mRecord{nullptr};
};

TEST_F(BleAirTest, ASecondGenerationImageIsTrimmedToItsUsedPagesAndTheConfigurationPage)
{
    // The used bytes are kept up to the next multiple of 4096 and the configuration page from
    // 0xAF000 follows directly. 0x1234 bytes take two pages, so it lands at 0x2000. 0x50001 spills
    // one byte into a new page and gives 0x51000, while 0x50000 ends on a boundary and adds
    // nothing. With no used bytes the configuration page comes first, at 0.
    struct Case
    {
        int used;      // bytes from 0 that are not 0xFF
        int pageAt;    // where the configuration page lands
    };
    const Case cases[] = {{0x1234, 0x2000}, {0x50001, 0x51000}, {0x50000, 0x50000}, {0, 0}};
    for (const Case& c : cases) {
        const QByteArray page = Bytes(4096, 3);
        const QByteArray used = Bytes(c.used, 1);
        QList<QPair<quint32, QByteArray>> chunks;
        if (c.used > 0)
            chunks.append(qMakePair(0u, used));
        chunks.append(qMakePair(quint32(0xAF000), page));
        WriteImage(IntelHexText::File(chunks));
        mSensor->Flush();
        mRecord.mState = TorvuFirmwareDevice::kGo;
        EXPECT_TRUE(mRecord.DoBleSensorUpgradeAction());
        mSensor->Flush();
        EXPECT_EQ(mRecord.mState, TorvuFirmwareDevice::kFinished) << c.used;
        const QByteArray flash = mSensor->RadioFlash();
        // The image sits 16 bytes into the radio flash. The gap between the used bytes and the
        // configuration page has to read 0xFF: for the first case 0x2000 - 0x1234 = 0xDCC bytes.
        ASSERT_GE(flash.size(), 16 + c.pageAt + 4096) << c.used;
        EXPECT_EQ(flash.mid(16, c.used), used) << c.used;
        EXPECT_EQ(flash.mid(16 + c.used, c.pageAt - c.used), QByteArray(c.pageAt - c.used, '\xFF')) << c.used;
        EXPECT_EQ(flash.mid(16 + c.pageAt, 4096), page) << c.used;
    }
}

TEST_F(BleAirTest, AShortSecondGenerationImageIsRefusedBeforeAnythingIsSent)
{
    // The configuration page is one byte short: 0xAF000 + 4095 = 720895, where 0xAF000 + 4096 =
    // 720896 is required. The true result below only says that the upgrade is over; the failure
    // shows in mState.
    WriteImage(IntelHexText::File({qMakePair(0u, Bytes(100, 1)), qMakePair(quint32(0xAF000), Bytes(4095, 2))}));
    LogCapture log;
    EXPECT_TRUE(mRecord.DoBleSensorUpgradeAction());
    mSensor->Flush();
    EXPECT_EQ(mRecord.mState, TorvuFirmwareDevice::kFailed);
    EXPECT_EQ(log.Count("Firmware image size is incorrect: 720895/720896"), 1);
    EXPECT_TRUE(mSensor->FlashWrites().isEmpty());
}

TEST_F(BleAirTest, AMissingImageFails)
{
    LogCapture log;
    EXPECT_TRUE(mRecord.DoBleSensorUpgradeAction());
    EXPECT_EQ(mRecord.mState, TorvuFirmwareDevice::kFailed);
    EXPECT_EQ(log.Count("Failed to find firmware Wireless.hex"), 1);
}

// Over the cable: the bridge restarts into its boot loader, gets its image,
// restarts into its application and the module is written through its ROM.
TEST(BleUsbTest, ThreePassesWriteTheBridgeThenTheModule)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("Firmware"));
    // The resource path is shared by the whole process, so the old value is kept and put back at
    // the end of the test.
    const QString previous = ZModuleInstance::GetCommonResourcePath();
    ZModuleInstance::SetCommonResourcePath(root.path());
    const QByteArray bridgeImage = Bytes(0x1000, 4);
    const QByteArray moduleImage = Bytes(300, 5);
    for (const auto& file : {qMakePair(QStringLiteral("Bridge.hex"), IntelHexText::File({qMakePair(0x2000u, bridgeImage)})),
                             qMakePair(QStringLiteral("Module.hex"), IntelHexText::File({qMakePair(0u, moduleImage)}))}) {
        QFile out(root.path() + "/Firmware/" + file.first);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file.second);
    }

    FakeTrelisUsbDevice device(FakeTrelisUsbDevice::Config(), 0x0945, 1025);
    FakeCc26xxRom rom(device.Usb(), [&device] { return device.PassRequest(); });
    TorvuFirmwareMgr manager;
    TorvuFirmwareDevice record(&manager);
    record.SetUsbDriver(&device.Usb());
    record.SetSleepFunction([](unsigned int) {});
    record.mDisplayName = QStringLiteral("Wireless Temperature Sensor");
    record.mState = TorvuFirmwareDevice::kGo;
    record.mUpdateRequested = true;
    TorvuFirmwareInfo module;
    module.mFirmwareType = 1025;
    module.mGeneration = 1;
    module.mFileName = QStringLiteral("Module.hex");
    TorvuFirmwareInfo bridge;
    bridge.mFirmwareType = 29;
    bridge.mGeneration = 1;
    bridge.mFileName = QStringLiteral("Bridge.hex");
    // The module is listed first although the bridge is written first, so the order of this list
    // does not set the order of the passes.
    record.mFirmwareInfo << module << bridge;

    EXPECT_FALSE(record.DoBleSensorUpgradeAction()) << "pass 1";
    EXPECT_EQ(device.Restarts(), QStringList{"bootloader 0"});
    const QByteArray id = device.Sparse(0x100001FC, 4);
    EXPECT_EQ(quint32(quint8(id[0])) | (quint32(quint8(id[1])) << 8) | (quint32(quint8(id[2])) << 16)
                      | (quint32(quint8(id[3])) << 24),
              record.mUniqueID);

    // Setting true stands for the bridge coming back in its boot loader. After pass 2,
    // mRadioModuleNext remembers that the module is still due; without it pass 3 could not be told
    // from pass 1, as both run with mBootMode false.
    record.mBootMode = true;
    EXPECT_FALSE(record.DoBleSensorUpgradeAction()) << "pass 2";
    EXPECT_TRUE(record.mRadioModuleNext);
    EXPECT_EQ(device.Flash().mid(0x2000 + 0xC8, 0x1000 - 0xC8), bridgeImage.mid(0xC8));
    EXPECT_EQ(record.mCurrentFirmwareType, 29);

    // Coming back in boot mode with the module pending is not expected.
    TorvuFirmwareDevice odd(nullptr);
    odd.SetUsbDriver(&device.Usb());
    odd.mFirmwareInfo = record.mFirmwareInfo;
    odd.mState = TorvuFirmwareDevice::kGo;
    odd.mBootMode = true;
    odd.mRadioModuleNext = true;
    {
        LogCapture log;
        EXPECT_TRUE(odd.DoBleSensorUpgradeAction());
        EXPECT_EQ(log.Count("Unexpected event while updating UsbBridge firmware"), 1);
        EXPECT_EQ(odd.mState, TorvuFirmwareDevice::kFailed);
    }

    record.mBootMode = false;
    EXPECT_TRUE(record.DoBleSensorUpgradeAction()) << "pass 3";
    EXPECT_FALSE(record.mRadioModuleNext);
    EXPECT_EQ(record.mState, TorvuFirmwareDevice::kFinished);
    EXPECT_EQ(rom.Flash().left(300), moduleImage);
    EXPECT_EQ(manager.mPendingUsbReset, &device.Usb()) << "reset when the poll ends";
    // The poll that would carry out the reset does not run here, so the pointer to the local
    // device is dropped by hand.
    manager.mPendingUsbReset = nullptr;
    ZModuleInstance::SetCommonResourcePath(previous);
}

TEST(BleUsbTest, ABootModeRecordWithoutABridgePartFails)
{
    FakeTrelisUsbDevice device(FakeTrelisUsbDevice::Config(), 0x0945, 1025);
    TorvuFirmwareDevice record(nullptr);
    record.SetUsbDriver(&device.Usb());
    record.mState = TorvuFirmwareDevice::kGo;
    // In boot mode the bridge image, type 29, is due, and this record lists only the module, so
    // the upgrade has to end at once.
    record.mBootMode = true;
    TorvuFirmwareInfo module;
    module.mFirmwareType = 1025;
    module.mGeneration = 1;
    record.mFirmwareInfo << module;
    LogCapture log;
    EXPECT_TRUE(record.DoBleSensorUpgradeAction());
    EXPECT_EQ(log.Count("No USBBridge firmware specified for this device"), 1);
    EXPECT_EQ(record.mState, TorvuFirmwareDevice::kFailed);
}

// A wireless sensor on its cable: the bridge and module images in a fresh
// resource folder, the record on a real manager that reports its statuses.
class BleUsbFlowTest : public ResourceRootTest
{
protected:
    void SetUp() override
    {
        ResourceRootTest::SetUp();
        if (HasFatalFailure())
            return;
        Write("Firmware/Bridge.hex", IntelHexText::File({qMakePair(0x2000u, Bytes(0x1000, 4))}));
        Write("Firmware/Module.hex", IntelHexText::File({qMakePair(0u, Bytes(300, 5))}));
    }

    struct Flow
    {
        // The members are built in the order they are declared: device, rom, manager, statuses,
        // record. Keep that order, because rom uses device, and statuses and record use manager.
        Flow() : rom(device.Usb(), [this] { return device.PassRequest(); }), statuses(manager), record(&manager)
        {
            record.SetUsbDriver(&device.Usb());
            record.SetSleepFunction([](unsigned int) {});
            record.mDisplayName = QStringLiteral("Wireless Temperature Sensor");
            record.mState = TorvuFirmwareDevice::kGo;
            record.mUpdateRequested = true;
            TorvuFirmwareInfo module;
            module.mFirmwareType = 1025;
            module.mGeneration = 1;
            module.mFileName = QStringLiteral("Module.hex");
            TorvuFirmwareInfo bridge;
            bridge.mFirmwareType = 29;
            bridge.mGeneration = 1;
            bridge.mFileName = QStringLiteral("Bridge.hex");
            record.mFirmwareInfo << module << bridge;
        }
        ~Flow() { manager.mPendingUsbReset = nullptr; }
        // Runs pass 1..pass-1 cleanly, so the next call runs the given pass.
        void RunTo(int pass)
        {
            for (int p = 1; p < pass; ++p) {
                record.DoBleSensorUpgradeAction();
                // Only pass 1 ends in the boot loader, so mBootMode is true just for the call
                // after it. RunTo(3) makes two calls and leaves it false; RunTo(1) makes none.
                record.mBootMode = p == 1;
            }
        }
        FakeTrelisUsbDevice device{FakeTrelisUsbDevice::Config(), 0x0945, 1025};
        FakeCc26xxRom rom;
        TorvuFirmwareMgr manager;
        FirmwareFlow::Statuses statuses;
        TorvuFirmwareDevice record;
    };
};

TEST_F(BleUsbFlowTest, TheThreePassesReportTheBridgeThenTheModule)
{
    using FirmwareFlow::Status;
    Flow flow;
    for (int pass = 1; pass <= 3; ++pass) {
        const bool last = flow.record.DoBleSensorUpgradeAction();
        EXPECT_EQ(last, pass == 3) << pass;
        flow.record.mBootMode = pass == 1;
    }
    EXPECT_EQ(flow.record.mState, TorvuFirmwareDevice::kFinished);
    const QString bridge = QStringLiteral("UsbBridgeFirmware");
    const QString module = QStringLiteral("WirelessTemperatureFirmware");
    // The values are percent, ended, failed, part name and part type. The bridge fills 0 to 10
    // percent and the module the rest, so the percent does not fall back between the passes.
    std::vector<Status> expected{{0, false, false, bridge, 29}, {0, false, false, bridge, 29}};
    for (int p = 2; p <= 9; ++p)
        expected.insert(expected.end(), 2, Status{p, false, false, bridge, 29});
    expected.push_back(Status{10, false, false, bridge, 29});
    for (int p : {10, 10, 47, 86, 100, 100})
        expected.push_back(Status{p, false, false, module, 1025});
    // The second 100 in the list above only holds a place: the last status is the end of the
    // upgrade and carries no part name or type.
    expected.back() = Status{100, true, false, "", 0};
    EXPECT_EQ(flow.statuses.mAll, expected);
}

// Each pass with its n-th counted request failing, for every n of a clean
// pass. Not needed: the id store of the first two passes (as on any ARM
// bridge), the restarts ending them and a ROM packet that is sent again.
TEST_F(BleUsbFlowTest, EveryNeededRequestOfEachPassIsFatal)
{
    // requests is what a clean pass sends, and nonFatal lists the request numbers whose failure
    // the pass survives. Pass 2 sends 35: number 1, the id store, and number 35, the restart, may
    // fail, while 2 to 34 may not.
    const struct
    {
        int pass;
        int requests;
        std::vector<int> nonFatal;
    } cases[] = {{1, 2, {1, 2}}, {2, 35, {1, 35}}, {3, 17, {2}}};
    for (const auto& c : cases) {
        int requests = 0;
        {
            Flow clean;
            clean.RunTo(c.pass);
            const int before = clean.device.RequestCount();
            clean.record.DoBleSensorUpgradeAction();
            requests = clean.device.RequestCount() - before;
        }
        EXPECT_EQ(requests, c.requests) << c.pass;
        std::vector<int> nonFatal;
        for (int n = 1; n <= requests; ++n) {
            Flow flow;
            flow.RunTo(c.pass);
            // A new Flow per n keeps one failure from touching the next. The statuses of the clean
            // passes are dropped so that back() belongs to this pass, and n counts from the call
            // below, so n = 1 is the first request of the pass under test.
            flow.statuses.mAll.clear();
            flow.device.FailAtRequest(n);
            flow.record.DoBleSensorUpgradeAction();
            if (flow.record.mState == TorvuFirmwareDevice::kFailed) {
                ASSERT_FALSE(flow.statuses.mAll.empty()) << c.pass << " " << n;
                EXPECT_EQ(flow.statuses.mAll.back(), (FirmwareFlow::Status{100, true, true, "", 0}))
                        << c.pass << " " << n;
            } else {
                // Only the module's pass ends the upgrade.
                EXPECT_EQ(flow.record.mState == TorvuFirmwareDevice::kFinished, c.pass == 3) << c.pass << " " << n;
                nonFatal.push_back(n);
            }
        }
        EXPECT_EQ(nonFatal, c.nonFatal) << c.pass;
    }
}

// A sensor whose bridge arrives with it: one record holding both drivers, the
// module part first and the bridge part after it. A module at 0.0 over its
// bridge is asked its chip id for its generation, then given a second.
TEST_F(BleAirTest, ASensorAndItsBridgeArriveAsOneRecord)
{
    // Version 1.7 settles the generation without a wait, so chip stays 0 in that row. At 0.0 the
    // chip id decides: 0x80029000 gives generation 1 and 0x1002F000 generation 2, which also adds
    // 256 to the part's firmware type.
    struct Case
    {
        int major, minor;
        quint32 chip;
        int generation;   // of the module part
        bool waits;
    };
    const Case cases[] = {{1, 7, 0, 2, false}, {0, 0, 0x80029000u, 1, true}, {0, 0, 0x1002F000u, 2, true}};
    for (const Case& c : cases) {
        mSensor->config().mFirmwareMajor = c.major;
        mSensor->config().mFirmwareMinor = c.minor;
        FakeTrelisUsbDevice bridge(FakeTrelisUsbDevice::Config(), 0x0945, 0xFFFF);
        bridge.Usb().SetTransportType(1);
        FakeCc26xxRom rom(bridge.Usb());
        rom.SetChipId(c.chip);
        TorvuFirmwareMgr manager;
        // The record is created inside OnDeviceAdded, so no test sleep function can be set on it
        // beforehand and the wait is really spent. The two rows at 0.0 cost at least a second
        // each.
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(manager.OnDeviceAdded(&bridge.Usb(), mDriver.get())) << c.chip;
        const qint64 took = clock.elapsed();
        EXPECT_EQ(manager.DeviceCount(), 1) << c.chip;
        TorvuFirmwareDevice* record = manager.FindDevice(&bridge.Usb());
        ASSERT_TRUE(record) << c.chip;
        ASSERT_EQ(record->mFirmwareInfo.size(), 2) << c.chip;
        const int id = mDriver->GetInterfaceID();
        EXPECT_EQ(record->mFirmwareInfo.at(0).mFirmwareType, c.generation == 2 ? id + 256 : id) << c.chip;
        EXPECT_EQ(record->mFirmwareInfo.at(0).mGeneration, c.generation) << c.chip;
        EXPECT_FALSE(record->mFirmwareInfo.at(0).mWirelessOnly) << c.chip;
        EXPECT_EQ(record->mFirmwareInfo.at(1).mFirmwareType, 29) << c.chip;
        EXPECT_EQ(took >= 1000, c.waits) << c.chip << " " << took;
        record->SetBleDriver(nullptr);
        record->SetUsbDriver(nullptr);
    }
}

// The air pass with one of its writes refused: the first ones, one amid the
// image and the last ones. A data packet is sent again on the sensor's
// missing-packet answer and a burst whose end is refused is sent again; the
// final restart is not checked. The erase, the start of the burst and its copy
// into flash are needed.
TEST_F(BleAirTest, ARefusedWriteEndsTheAirPassFailed)
{
    mRecord.mFirmwareInfo[0].mGeneration = 1;
    mRecord.mFirmwareInfo[0].mFirmwareType = 1025;
    WriteImage(IntelHexText::File({qMakePair(0u, Bytes(3000, 1))}));
    mSensor->ClearWrites();
    EXPECT_TRUE(mRecord.DoBleSensorUpgradeAction());
    mSensor->Flush();
    ASSERT_EQ(mRecord.mState, TorvuFirmwareDevice::kFinished);
    const int writes = mSensor->Writes().size();
    ASSERT_EQ(writes, 227);
    std::vector<int> nonFatal;
    // With 227 writes in a clean pass, the loop refuses 1 to 5, 113, 225, 226 and 227. Fatal are
    // 1, the erase, 2, the start of the burst, and 226, its copy into flash. Number 225 is the end
    // of the burst and 227 the restart, and both are survived.
    for (int n : {1, 2, 3, 4, 5, writes / 2, writes - 2, writes - 1, writes}) {
        mSensor->Flush();
        // The refused write is numbered from the start of the round, so the earlier writes are
        // cleared first. Setting mRefuseWriteAt back to 0 afterwards turns the refusal off again.
        mSensor->ClearWrites();
        mSensor->config().mRefuseWriteAt = n;
        mRecord.mState = TorvuFirmwareDevice::kGo;
        LogCapture log;
        EXPECT_TRUE(mRecord.DoBleSensorUpgradeAction()) << n;
        mSensor->Flush();
        mSensor->config().mRefuseWriteAt = 0;
        if (mRecord.mState == TorvuFirmwareDevice::kFailed) {
            EXPECT_EQ(log.Count("Failed to write firmware Wireless.hex to device"), 1) << n;
        } else {
            EXPECT_EQ(mRecord.mState, TorvuFirmwareDevice::kFinished) << n;
            nonFatal.push_back(n);
        }
    }
    EXPECT_EQ(nonFatal, (std::vector<int>{3, 4, 5, 113, 225, 227}));
}

TEST_F(BleAirTest, TheAirPassReportsItsPartThenTheEnd)
{
    using FirmwareFlow::Status;
    WriteImage(IntelHexText::File({qMakePair(0u, Bytes(3000, 1))}));
    // mRecord has no manager to report to, so this test puts a record of its own on the same
    // driver.
    TorvuFirmwareMgr manager;
    FirmwareFlow::Statuses statuses(manager);
    TorvuFirmwareDevice record(&manager);
    record.SetBleDriver(mDriver.get());
    record.SetSleepFunction([](unsigned int) {});
    record.mState = TorvuFirmwareDevice::kGo;
    TorvuFirmwareInfo part;
    part.mFirmwareType = 1025;
    part.mGeneration = 1;
    part.mFileName = QStringLiteral("Wireless.hex");
    record.mFirmwareInfo.append(part);
    EXPECT_TRUE(record.DoBleSensorUpgradeAction());
    mSensor->Flush();
    record.SetBleDriver(nullptr);
    EXPECT_EQ(record.mState, TorvuFirmwareDevice::kFinished);
    const QString name = QStringLiteral("WirelessTemperatureFirmware");
    std::vector<Status> expected;
    for (int p : {0, 0, 16, 23, 30, 37, 43, 50, 57, 64, 71, 77, 84, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100})
        expected.push_back(Status{p, false, false, name, 1025});
    expected.push_back(Status{100, true, false, "", 0});
    EXPECT_EQ(statuses.mAll, expected);
}

} // namespace

#include "FakeBLEScanner.h"
#include "FakeBLESensor.h"
#include "Firmware/FakeCc26xxRom.h"
#include "Firmware/FakeTrelisUsbDevice.h"
#include "Firmware/IntelHexText.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "LogCapture.h"
#include "ResourceRootTest.h"
#include "System/ZModuleInstance.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "Upgrade/TorvuFirmwareDevice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray Bytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) % 0xFF); // never 0xFF
    return bytes;
}

class BleAirTest : public ResourceRootTest
{
protected:
    void SetUp() override
    {
        ResourceRootTest::SetUp();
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
        ASSERT_GE(flash.size(), 16 + c.pageAt + 4096) << c.used;
        EXPECT_EQ(flash.mid(16, c.used), used) << c.used;
        EXPECT_EQ(flash.mid(16 + c.used, c.pageAt - c.used), QByteArray(c.pageAt - c.used, '\xFF')) << c.used;
        EXPECT_EQ(flash.mid(16 + c.pageAt, 4096), page) << c.used;
    }
}

TEST_F(BleAirTest, AShortSecondGenerationImageIsRefusedBeforeAnythingIsSent)
{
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
    record.mFirmwareInfo << module << bridge;

    EXPECT_FALSE(record.DoBleSensorUpgradeAction()) << "pass 1";
    EXPECT_EQ(device.Restarts(), QStringList{"bootloader 0"});
    const QByteArray id = device.Sparse(0x100001FC, 4);
    EXPECT_EQ(quint32(quint8(id[0])) | (quint32(quint8(id[1])) << 8) | (quint32(quint8(id[2])) << 16)
                      | (quint32(quint8(id[3])) << 24),
              record.mUniqueID);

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
    manager.mPendingUsbReset = nullptr;
    ZModuleInstance::SetCommonResourcePath(previous);
}

TEST(BleUsbTest, ABootModeRecordWithoutABridgePartFails)
{
    FakeTrelisUsbDevice device(FakeTrelisUsbDevice::Config(), 0x0945, 1025);
    TorvuFirmwareDevice record(nullptr);
    record.SetUsbDriver(&device.Usb());
    record.mState = TorvuFirmwareDevice::kGo;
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

} // namespace

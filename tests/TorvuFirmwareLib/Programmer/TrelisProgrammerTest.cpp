/*
 * Checks the programmer's RAM clearing and its firmware updates of two USB bridge generations and
 * of the radio module, against fake devices. Wired jobs tie a programmer to a fake USB device, ROM
 * jobs put a fake boot loader chip on that same device, and radio jobs go through a BLE driver
 * connected to a fake sensor. A test loads an image, runs one routine and compares flash contents,
 * restarts, sleeps, progress values and the last error. The fixture keeps the bridge unlock value
 * in the user settings while a test runs. The failure sweeps count the requests of a good run,
 * then repeat it on new jobs with one request failing.
 */
#include "Programmer/TrelisProgrammer.h"

#include "Events/ZEventHandlerHost.h"
#include "FakeBLEScanner.h"
#include "FakeBLESensor.h"
#include "Files/TorvuFirmwareFile.h"
#include "Firmware/FakeCc26xxRom.h"
#include "Firmware/FakeTrelisUsbDevice.h"
#include "LogCapture.h"
#include "Settings/ZSettings.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "TorvuBLE/TorvuBLEProtocol.h"
#include "Trelis/TrelisDriver.h"
#include "WiredProgrammerJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kUnlockValue = 0x5AA5;

QByteArray Image(int size, int seed = 1)
{
    QByteArray image(size, '\0');
    // Without the i >> 8 term the pattern would repeat after 256 bytes, and a block written to the
    // wrong page could pass. With seed 1, byte 0 is 7 and byte 256 is 8.
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 13 + seed * 7 + (i >> 8)) & 0xFF);
    return image;
}

quint32 LE32(const QByteArray& bytes, int at)
{
    // The unsigned view stops bytes from 0x80 up being sign-extended into the higher bits. There
    // is no range check, so at + 4 must lie within the array.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// Adds the little-endian words modulo 2^32; up to three bytes left at the end are not counted.
quint32 WordSum(const QByteArray& bytes)
{
    quint32 sum = 0;
    for (int at = 0; at + 4 <= bytes.size(); at += 4)
        sum += LE32(bytes, at);
    return sum;
}

// A null value removes the key, which is how a test gets an unconfigured unlock value.
void SetUnlockSetting(const QVariant& value)
{
    ZSettings settings(QSettings::UserScope);
    if (value.isNull())
        settings.remove(QStringLiteral("Firmware/UsbBridge2UnlockValue"));
    else
        settings.setValue(QStringLiteral("Firmware/UsbBridge2UnlockValue"), value);
    // Writes the change out now, so that the programmer finds it when it reads the setting.
    settings.sync();
}

// Bridge images are loaded with all four banks.
struct WiredJob : WiredProgrammerJob
{
    using WiredProgrammerJob::WiredProgrammerJob;
    // Hides the base class Load, so wired tests need not pass the bank mask; 15 has the low four
    // bits set.
    void Load(const QByteArray& image) { WiredProgrammerJob::Load(image, 15); }
};

// For generation 2 the unlock value is read from the settings at the time of the call, so the
// setting must be in place, or removed, before the configuration is made.
FakeTrelisUsbDevice::Config BridgeConfig(int generation)
{
    FakeTrelisUsbDevice::Config config;
    config.mGeneration = generation;
    // The erase expectations follow from this: 8192 bytes are 16 sectors in generation 2, while a
    // short generation-1 image fits in one.
    config.mSectorSize = generation == 1 ? 4096 : 512;
    config.mFlashSize = 0x20000;
    config.mUnlockValue = generation == 2 ? TrelisProgrammer::GetUsbBridge2UnlockValue() : 0;
    return config;
}

class ProgrammerTest : public ::testing::Test
{
protected:
    // The value is stored as the text 0x5aa5, so reading it back also depends on hexadecimal text
    // being accepted. User settings outlast the process, which is why TearDown removes the key
    // again.
    void SetUp() override { SetUnlockSetting(QStringLiteral("0x%1").arg(kUnlockValue, 0, 16)); }
    void TearDown() override { SetUnlockSetting(QVariant()); }
};

TEST_F(ProgrammerTest, LastErrorAndImage)
{
    TrelisProgrammer programmer;
    EXPECT_EQ(programmer.mLastError, 0);
    EXPECT_EQ(programmer.mBankMask, 0u);
    EXPECT_TRUE(programmer.mFirmware.isEmpty());
    EXPECT_FALSE(programmer.mTrelisDriver || programmer.mQuentaDriver || programmer.mBLEDriver);

    LogCapture log;
    // SetLastError returns true just for 0 and logs just the other numbers.
    EXPECT_TRUE(programmer.SetLastError(0));
    EXPECT_TRUE(log.Lines().isEmpty());
    EXPECT_FALSE(programmer.SetLastError(7));
    EXPECT_EQ(programmer.mLastError, 7);
    EXPECT_EQ(log.Lines(), QStringList{"TrelisProgrammer error #7"});

    TorvuFirmwareFile file;
    file.mImage = "abc";
    file.mBankMask = 0x8F;
    programmer.SetFirmware(file);
    EXPECT_EQ(programmer.mFirmware, QByteArray("abc"));
    EXPECT_EQ(programmer.mBankMask, 0x8Fu);
}

TEST_F(ProgrammerTest, ClearRamStopsAtTheFirstFailedWrite)
{
    TrelisProgrammer alone;
    LogCapture log;
    EXPECT_FALSE(alone.ClearTrelisRAM());
    EXPECT_EQ(alone.mLastError, 2);
    EXPECT_TRUE(log.Lines().contains("TrelisProgrammer error #2"));

    WiredJob job;
    ASSERT_TRUE(job.programmer.ClearTrelisRAM());
    EXPECT_EQ(job.programmer.mLastError, 0);

    WiredJob failing;
    // The first two writes succeed and the third is refused. It is still recorded, so three calls
    // show both how far the routine got and that nothing followed. The addresses step by 0x1000,
    // the 4096 bytes of one block.
    failing.device.FailAtRequest(3);
    EXPECT_FALSE(failing.programmer.ClearTrelisRAM());
    EXPECT_EQ(failing.programmer.mLastError, 4);
    const auto calls = failing.device.Usb().GetVendorCalls(251);
    ASSERT_EQ(calls.size(), 3u);
    const int values[] = {0xC000, 0xD000, 0xE000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[size_t(i)].value, values[i]);
        EXPECT_EQ(calls[size_t(i)].index, 0x0301);
        EXPECT_EQ(calls[size_t(i)].data, QByteArray(4096, '\0'));
    }
}

// The 300-byte image is filled with 0xFF to 512 bytes, and the eight bytes from 0xC0 are replaced:
// the word at 0xC4 takes the filled length, 512, and the other makes the word sum 0xFFFFFFFF. The
// programmer changes its own mFirmware this way, so flash is compared with that and not with the
// loaded image alone.
TEST_F(ProgrammerTest, FirstGenerationBridge)
{
    WiredJob job(BridgeConfig(1));
    const QByteArray image = Image(300);
    job.Load(image);
    ASSERT_TRUE(job.programmer.WriteFirmwareToUsbBridge());
    EXPECT_EQ(job.programmer.mLastError, 0);
    EXPECT_EQ(job.percent.mValues, (std::vector<int>{0, 0, 25, 62, 100}));
    EXPECT_EQ(job.device.ErasedSectors(), QVector<int>{0x2000});

    const QByteArray flash = job.device.Flash().mid(0x2000, 512);
    EXPECT_EQ(flash, job.programmer.mFirmware);
    EXPECT_EQ(flash.left(0xC0), image.left(0xC0));
    EXPECT_EQ(flash.mid(0xC8, 300 - 0xC8), image.mid(0xC8));
    EXPECT_EQ(flash.mid(300), QByteArray(212, '\xFF'));
    EXPECT_EQ(LE32(flash, 0xC4), 512u);
    EXPECT_EQ(WordSum(flash), 0xFFFFFFFFu) << "the checksum word completes the sum";
    EXPECT_EQ(job.device.Restarts(), QStringList{"execute 0x0"});
    EXPECT_TRUE(job.device.UnlockValues().isEmpty());

    // A second run sends the image as the first left it.
    const QByteArray prepared = job.programmer.mFirmware;
    // Dropping the recorded calls makes the indexes below count from the start of the second run.
    // Its prepared image has to come out unchanged, so filling and checksum must give the same
    // result when applied twice.
    job.device.Usb().ClearVendorCalls();
    ASSERT_TRUE(job.programmer.WriteFirmwareToUsbBridge());
    EXPECT_EQ(job.programmer.mFirmware, prepared);
    const auto writes = job.device.Usb().GetVendorCalls(251);
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[1].data + writes[2].data, prepared);
}

TEST_F(ProgrammerTest, SecondGenerationBridge)
{
    WiredJob job(BridgeConfig(2));
    // Makes sure the fixture's setting was read as intended; otherwise the unlock checks below
    // would fail for an unrelated reason.
    ASSERT_EQ(TrelisProgrammer::GetUsbBridge2UnlockValue(), kUnlockValue);
    job.Load(Image(8192));
    ASSERT_TRUE(job.programmer.WriteFirmwareToUsbBridge2());
    QVector<int> sectors;
    // 8192 / 512 = 16 sectors, from 0xC000 up to 0xE000.
    for (int k = 0; k < 16; ++k)
        sectors.append(0xC000 + 512 * k);
    EXPECT_EQ(job.device.ErasedSectors(), sectors);
    // The first value unlocks the flash and the 0 locks it again after the work.
    EXPECT_EQ(job.device.UnlockValues(), (QVector<int>{kUnlockValue, 0}));
    EXPECT_FALSE(job.device.IsUnlocked());
    const QByteArray flash = job.device.Flash().mid(0xC000, 8192);
    EXPECT_EQ(flash, job.programmer.mFirmware);
    EXPECT_EQ(LE32(flash, 0x1F84), 8192u);
    EXPECT_EQ(WordSum(flash), 0xFFFFFFFFu);

    int reads = 0;
    int writes = 0;
    for (const auto& call : job.device.Usb().GetVendorCalls(160)) {
        (call.in ? reads : writes) += 1;
        EXPECT_EQ(call.length, 256);
    }
    // 32 transfers of 256 bytes cover the 8192 bytes once, for reading as for writing; the other
    // 16 reads match the number of sectors.
    EXPECT_EQ(reads, 16 + 32);
    EXPECT_EQ(writes, 32);
    ASSERT_FALSE(job.percent.mValues.empty());
    EXPECT_EQ(job.percent.mValues.front(), 0);
    EXPECT_EQ(job.percent.mValues.back(), 100);
    // Only the two ends and the rising order are fixed here, not the single steps.
    EXPECT_TRUE(std::is_sorted(job.percent.mValues.begin(), job.percent.mValues.end()));
}

TEST_F(ProgrammerTest, BridgeRefusalsBeforeAnyRequest)
{
    LogCapture log;
    TrelisProgrammer alone;
    alone.mFirmware = Image(300);
    EXPECT_FALSE(alone.WriteFirmwareToUsbBridge());
    EXPECT_EQ(alone.mLastError, 2);
    EXPECT_TRUE(log.Lines().contains("WriteFirmwareToUsbBridge: No driver specified"));

    const struct {
        const char* name;
        int generation;
        int size;
    } cases[] = {{"empty 1", 1, 0}, {"empty 2", 2, 0}, {"short 2", 2, 7936}};
    // The 7936 bytes of the short image end at 0x1F00, before the length word of a generation-2
    // image at 0x1F84. Error 3 has to come before the first request, so a bad image leaves the
    // bridge as it was.
    for (const auto& c : cases) {
        WiredJob job(BridgeConfig(c.generation));
        job.Load(Image(c.size));
        EXPECT_FALSE(c.generation == 1 ? job.programmer.WriteFirmwareToUsbBridge()
                                       : job.programmer.WriteFirmwareToUsbBridge2())
                << c.name;
        EXPECT_EQ(job.programmer.mLastError, 3) << c.name;
        EXPECT_TRUE(job.device.Usb().GetVendorCalls().empty()) << c.name;
    }

    // Without a configured unlock value a generation-2 bridge is not touched.
    SetUnlockSetting(QVariant());
    WiredJob unconfigured(BridgeConfig(2));
    unconfigured.Load(Image(8192));
    EXPECT_FALSE(unconfigured.programmer.WriteFirmwareToUsbBridge2());
    EXPECT_EQ(unconfigured.programmer.mLastError, 7);
    EXPECT_TRUE(unconfigured.device.Usb().GetVendorCalls().empty());
}

TEST_F(ProgrammerTest, RefusedUnlockLocksAgain)
{
    FakeTrelisUsbDevice::Config config = BridgeConfig(2);
    // The fake expects 0x1234 while the programmer sends 0x5AA5 from the settings, so the unlock
    // is refused. The closing 0 must be sent even then, and no sector may be erased.
    config.mUnlockValue = 0x1234;
    WiredJob job(config);
    job.Load(Image(8192));
    LogCapture log;
    EXPECT_FALSE(job.programmer.WriteFirmwareToUsbBridge2());
    EXPECT_EQ(job.programmer.mLastError, 7);
    EXPECT_EQ(job.device.UnlockValues(), (QVector<int>{kUnlockValue, 0}));
    EXPECT_TRUE(job.device.ErasedSectors().isEmpty());
    // The number in the message is the unlock value in decimal, 23205.
    EXPECT_TRUE(log.Lines().contains(
            QStringLiteral("WriteFirmwareToUsbBridge: Failed to unlock for generation %1 firmware").arg(kUnlockValue)));
}

TEST_F(ProgrammerTest, BridgeVerifyFailure)
{
    // A bridge whose memory request does not reach its flash reads back other bytes.
    FakeTrelisUsbDevice::Config config = BridgeConfig(1);
    // Erase and write go through, and only the comparison at the first address, 0x2000, finds the
    // difference. The bridge must then not be started.
    config.mMemoryMapsFlash = false;
    WiredJob job(config);
    job.Load(Image(300));
    LogCapture log;
    EXPECT_FALSE(job.programmer.WriteFirmwareToUsbBridge());
    EXPECT_EQ(job.programmer.mLastError, 6);
    EXPECT_TRUE(log.Lines().contains("WriteFirmwareToUsbBridge: Verify failed at addr=00002000"));
    EXPECT_TRUE(job.device.Restarts().isEmpty());
}

// Fails each request of a run in turn: requests whose result the routine
// tests end it with false; a generation-2 bridge is locked again on every
// exit after its unlock.
TEST_F(ProgrammerTest, BridgeFailureAtEveryRequest)
{
    for (int generation : {1, 2}) {
        WiredJob reference(BridgeConfig(generation));
        // 5000 bytes go past one 4096-byte sector, so the generation-1 sweep also covers failures
        // after the first sector.
        reference.Load(Image(generation == 1 ? 5000 : 8192));
        ASSERT_TRUE(generation == 1 ? reference.programmer.WriteFirmwareToUsbBridge()
                                    : reference.programmer.WriteFirmwareToUsbBridge2());
        const int total = reference.device.RequestCount();
        // The last requests are the relock (generation 2) and the start, whose results do not count.
        const int ignored = generation == 1 ? 1 : 2;
        for (int n = 1; n <= total; ++n) {
            WiredJob job(BridgeConfig(generation));
            job.Load(Image(generation == 1 ? 5000 : 8192));
            job.device.FailAtRequest(n);
            const bool ok = generation == 1 ? job.programmer.WriteFirmwareToUsbBridge()
                                            : job.programmer.WriteFirmwareToUsbBridge2();
            // With one ignored request only n == total may succeed; with two, total - 1 may as
            // well.
            EXPECT_EQ(ok, n > total - ignored) << "generation " << generation << " request " << n;
            if (!ok)
                EXPECT_NE(job.programmer.mLastError, 0);
            // Request 1 is left out, and so are the last two: a relock that fails itself cannot be
            // expected to lock the bridge.
            if (generation == 2 && n > 1 && n <= total - 2) {
                ASSERT_FALSE(job.device.UnlockValues().isEmpty());
                EXPECT_EQ(job.device.UnlockValues().last(), 0) << "request " << n;
                EXPECT_FALSE(job.device.IsUnlocked()) << "request " << n;
            }
        }
    }
}

// ---- the radio module over the air

class RadioJob
{
public:
    // The scanner has to be installed and know the sensor before the driver connects by name. The
    // programmer gets a plain pointer to the driver, which stays owned by this class.
    explicit RadioJob(int maxSendPacket = 40)
    {
        mScanner = std::make_unique<FakeBLEScanner>();
        mScanner->Install();
        FakeBLESensorConfig config;
        config.mMaxSendPacket = maxSendPacket;
        config.mMaxRecvPacket = maxSendPacket;
        mSensor = new FakeBLESensor(config);
        mScanner->AddSensor(mSensor);
        mDriver = std::make_unique<TorvuBLEDriver>();
        mDriver->SetTimingPercent(5);
        // The result is kept for the tests to check, since a fatal assertion cannot be used in a
        // constructor.
        mConnected = mDriver->Connect(config.mName);
        mSensor->Flush();
        programmer.mBLEDriver = mDriver.get();
        // Records the requested time and returns at once, so the ten seconds of waiting in a good
        // run cost nothing. The lambda holds this, which stays valid because the class can be
        // neither copied nor moved.
        programmer.SetSleepFunction([this](unsigned int ms) { sleeps.push_back(int(ms)); });
        percent.Attach(programmer);
    }
    // The driver is taken down while the scanner it connected through still exists.
    ~RadioJob()
    {
        mSensor->Flush();
        mDriver.reset();
        mScanner.reset();
    }

    bool mConnected = false;
    std::unique_ptr<FakeBLEScanner> mScanner;
    // Passed to the scanner as a raw pointer; this class does not delete it.
    FakeBLESensor* mSensor = nullptr;
    std::unique_ptr<TorvuBLEDriver> mDriver;
    TrelisProgrammer programmer;
    PercentRecorder percent;
    std::vector<int> sleeps;
};

TEST_F(ProgrammerTest, RadioModuleOverTheAir)
{
    for (bool kind : {false, true}) {
        RadioJob job;
        ASSERT_TRUE(job.mConnected);
        // The split into bursts checked below depends on this size.
        ASSERT_EQ(job.mDriver->GetRecommendedBurstSize(false), 512);
        const QByteArray image = Image(1000);
        job.programmer.mFirmware = image;
        job.programmer.mLastError = 42;
        ASSERT_TRUE(job.programmer.WriteFirmwareToBleModule(kind));
        job.mSensor->Flush();
        // Unlike the SPI sensor update, this one does not reset the number, so callers have to go
        // by the return value.
        EXPECT_EQ(job.programmer.mLastError, 42) << "success leaves the error number";

        EXPECT_EQ(job.mSensor->ErasedFlash(), QVector<quint32>{0});
        EXPECT_EQ(job.mSensor->EraseAreas(), QVector<int>{0});
        const auto bursts = job.mSensor->FlashWrites();
        // A 16-byte header goes before the image: 1016 bytes in total, sent as 512 + 504.
        ASSERT_EQ(bursts.size(), 2);
        EXPECT_EQ(bursts[0].first, 0u);
        EXPECT_EQ(bursts[0].second.size(), 512);
        EXPECT_EQ(bursts[1].first, 512u);
        EXPECT_EQ(bursts[1].second.size(), 504);

        const QByteArray flash = job.mSensor->RadioFlash();
        ASSERT_GE(flash.size(), 1016);
        // The flag changes just this first word of the header. The others are 0, the image length
        // and the complement of the image's word sum.
        EXPECT_EQ(LE32(flash, 0), kind ? 0x79A32F68u : 0xA965E24Du);
        EXPECT_EQ(LE32(flash, 4), 0u);
        EXPECT_EQ(LE32(flash, 8), 1000u);
        EXPECT_EQ(LE32(flash, 12), ~WordSum(image));
        EXPECT_EQ(flash.mid(16, 1000), image);
        EXPECT_EQ(job.mSensor->Installs(), QVector<quint32>{0});

        // After 90 the progress rises by one for each of the ten 1000 ms sleeps, which brings it
        // to 100.
        std::vector<int> expected = {0, 0, 50, 90};
        for (int p = 91; p <= 100; ++p)
            expected.push_back(p);
        EXPECT_EQ(job.percent.mValues, expected);
        EXPECT_EQ(job.sleeps, std::vector<int>(10, 1000));
    }
}

TEST_F(ProgrammerTest, RadioImageIsExtendedToWholeWords)
{
    RadioJob job;
    ASSERT_TRUE(job.mConnected);
    job.programmer.mFirmware = Image(1001);
    ASSERT_TRUE(job.programmer.WriteFirmwareToBleModule(false));
    job.mSensor->Flush();
    // The programmer's own image grows from 1001 to 1004 bytes, and the header gives the extended
    // length.
    EXPECT_EQ(job.programmer.mFirmware.size(), 1004);
    EXPECT_EQ(LE32(job.mSensor->RadioFlash(), 8), 1004u);
}

TEST_F(ProgrammerTest, RadioFailures)
{
    {
        TrelisProgrammer alone;
        PercentRecorder percent;
        percent.Attach(alone);
        alone.mFirmware = Image(10);
        EXPECT_FALSE(alone.WriteFirmwareToBleModule(false));
        EXPECT_EQ(alone.mLastError, 2);
        // The 0 shows that progress is reported before the driver is checked.
        EXPECT_EQ(percent.mValues, std::vector<int>{0});
    }
    {
        // No image is loaded here, and the empty one is refused with error 3.
        RadioJob job;
        EXPECT_FALSE(job.programmer.WriteFirmwareToBleModule(false));
        EXPECT_EQ(job.programmer.mLastError, 3);
    }
    // An erase failure sets its own number. A failed copy from RAM to flash leaves the planted 42,
    // so the number alone does not tell that the update failed.
    const struct {
        const char* name;
        int command;
        int error;
        const char* log;
    } cases[] = {
        {"erase", TorvuBLEProtocol::ERASE_FLASH, 7, "WriteFirmwareToBleModule: Erase failed at addr 0x00000000"},
        {"copy", TorvuBLEProtocol::XFER_BURST_RAM, 42, "Failed to copy burst of 512 bytes of data to flash addr 0x000000"},
    };
    for (const auto& c : cases) {
        RadioJob job;
        ASSERT_TRUE(job.mConnected);
        job.mSensor->config().mErrorCommands.insert(c.command);
        job.programmer.mFirmware = Image(1000);
        job.programmer.mLastError = 42;
        LogCapture log;
        EXPECT_FALSE(job.programmer.WriteFirmwareToBleModule(false)) << c.name;
        EXPECT_EQ(job.programmer.mLastError, c.error) << c.name;
        EXPECT_TRUE(log.Lines().contains(c.log)) << c.name << ": " << log.Lines().join("|").toStdString();
        EXPECT_TRUE(job.mSensor->Installs().isEmpty()) << c.name;
    }
    {
        RadioJob job;
        ASSERT_TRUE(job.mConnected);
        // The burst is rejected on its way into RAM, so the copy to flash must not happen. The
        // last error stays 0 although the routine returns false.
        job.mSensor->config().mBurstBadChecksum = true;
        job.programmer.mFirmware = Image(1000);
        LogCapture log;
        EXPECT_FALSE(job.programmer.WriteFirmwareToBleModule(false));
        EXPECT_EQ(job.programmer.mLastError, 0);
        EXPECT_TRUE(log.Lines().contains("Failed to send burst of 512 bytes of data to RAM"));
        EXPECT_TRUE(job.mSensor->FlashWrites().isEmpty());
    }
}

// ---- the radio module through its ROM boot loader

struct RomJob : WiredJob
{
    // The chip's requests pass through the device, so RequestCount and FailAtRequest cover them
    // together with the device's own. The base class is built first, so the device exists when the
    // chip is attached to it.
    RomJob() : rom(device.Usb(), [this] { return device.PassRequest(); }) {}
    FakeCc26xxRom rom;
};

TEST_F(ProgrammerTest, RadioModuleThroughTheRom)
{
    for (bool mode : {false, true}) {
        RomJob job;
        const QByteArray image = Image(300);
        job.Load(image);
        ASSERT_TRUE(job.programmer.WriteFirmwareToBleModuleViaBootloader(mode));
        // 300 = 128 + 128 + 44; the last block is sent short and not filled, which leaves the
        // bytes after it erased. The progress values follow: 128 / 300 gives 42 and 256 / 300
        // gives 85.
        EXPECT_EQ(job.rom.SendDataSizes(), (QVector<int>{128, 128, 44}));
        EXPECT_EQ(job.rom.BankErases(), 1);
        EXPECT_EQ(job.rom.DownloadAddress(), 0u);
        EXPECT_EQ(job.rom.DownloadSize(), 300u);
        EXPECT_EQ(job.rom.Flash().left(300), image);
        EXPECT_EQ(job.rom.Flash().mid(300, 4), QByteArray(4, '\xFF'));
        EXPECT_EQ(job.percent.mValues, (std::vector<int>{0, 0, 42, 85, 100}));
        // The flag selects boot loader request 1 or 2, and the reset at the end brings the module
        // out of its boot loader.
        EXPECT_EQ(job.device.Restarts(),
                  (QStringList{QStringLiteral("bootloader %1").arg(mode ? 1 : 2), QStringLiteral("reset")}));
        EXPECT_EQ(job.sleeps, std::vector<int>{500});
    }
}

TEST_F(ProgrammerTest, RomFlashErrorFailsTheRoutine)
{
    RomJob job;
    job.Load(Image(300));
    // The second block, at 128 or 0x80, is answered with an error status. No third block may
    // follow and no reset is made.
    job.rom.SetSendDataStatus(2, FakeCc26xxRom::kUnknownCommand);
    LogCapture log;
    EXPECT_FALSE(job.programmer.WriteFirmwareToBleModuleViaBootloader(false));
    EXPECT_EQ(job.rom.SendDataSizes(), (QVector<int>{128, 128}));
    EXPECT_TRUE(log.Lines().contains("Status 0x41 from send data at 0x00000080"));
    EXPECT_EQ(job.device.Restarts(), QStringList{"bootloader 2"}) << "left in its boot loader";
    EXPECT_EQ(job.percent.mValues, (std::vector<int>{0, 0}));

    RomJob refused;
    refused.Load(Image(300));
    // A download beyond the ROM's flash is refused by status.
    refused.programmer.mFirmware = Image(0x20001);
    EXPECT_FALSE(refused.programmer.WriteFirmwareToBleModuleViaBootloader(false));
    EXPECT_TRUE(refused.rom.SendDataSizes().isEmpty());
}

TEST_F(ProgrammerTest, RomFailureAtEveryRequest)
{
    RomJob reference;
    reference.Load(Image(300));
    ASSERT_TRUE(reference.programmer.WriteFirmwareToBleModuleViaBootloader(false));
    const int total = reference.device.RequestCount();
    // The number is fixed because the loop below names the auto-baud by its position. A change in
    // the request sequence has to be followed there.
    ASSERT_EQ(total, 17);
    for (int n = 1; n <= total; ++n) {
        RomJob job;
        job.Load(Image(300));
        job.device.FailAtRequest(n);
        const bool ok = job.programmer.WriteFirmwareToBleModuleViaBootloader(false);
        // A failed auto-baud (request 2) is retried once after a reset.
        EXPECT_EQ(ok, n == 2) << "request " << n;
        if (n == 2) {
            // The first reset belongs to the retry and the second ends the good run; the 500 ms
            // wait is repeated as well.
            EXPECT_EQ(job.device.Restarts(), (QStringList{"bootloader 2", "reset", "reset"}));
            EXPECT_EQ(job.sleeps, (std::vector<int>{500, 500}));
        }
    }
    RomJob deaf;
    deaf.Load(Image(300));
    // Refusing 0x55 makes the auto-baud fail on the retry too, and the routine then gives up.
    deaf.rom.RefuseCommand(0x55);
    LogCapture log;
    EXPECT_FALSE(deaf.programmer.WriteFirmwareToBleModuleViaBootloader(false));
    EXPECT_TRUE(log.Lines().contains("Failed to auto-set baud rate"));
}

TEST_F(ProgrammerTest, RomRefusalsBeforeAnyRequest)
{
    TrelisProgrammer alone;
    alone.mFirmware = Image(10);
    EXPECT_FALSE(alone.WriteFirmwareToBleModuleViaBootloader(false));
    // 0 stands for a chip ID that could not be read.
    EXPECT_EQ(alone.GetBleModuleChipID(), 0u);

    RomJob empty;
    EXPECT_FALSE(empty.programmer.WriteFirmwareToBleModuleViaBootloader(false));
    // The empty image is found before the module is sent into its boot loader, so it keeps
    // running.
    EXPECT_EQ(empty.device.RequestCount(), 0);
}

TEST_F(ProgrammerTest, ChipIdThroughTheRom)
{
    RomJob job;
    job.rom.SetChipId(0x3BB4102F);
    LogCapture log;
    EXPECT_EQ(job.programmer.GetBleModuleChipID(), 0x3BB4102Fu);
    EXPECT_TRUE(log.Lines().contains("CC26XX Chip ID: 0x3bb4102f"));
    EXPECT_EQ(job.device.Restarts(), (QStringList{"bootloader 2", "reset"}));
    // Reading the ID goes through the same boot loader entry and reset as an update, but reports
    // no progress.
    EXPECT_TRUE(job.percent.mValues.empty());

    RomJob silent;
    silent.rom.RefuseCommand(0x20);
    EXPECT_EQ(silent.programmer.GetBleModuleChipID(), 0u);
    // After a failed read the module stays in its boot loader, as it does after a failed update.
    EXPECT_EQ(silent.device.Restarts(), QStringList{"bootloader 2"}) << "not reset";
}

} // namespace

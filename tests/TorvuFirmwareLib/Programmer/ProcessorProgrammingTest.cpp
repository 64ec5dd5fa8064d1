/*
 * Tests how the programmer writes firmware to each kind of processor over USB. A test loads an
 * image into a job, runs one write routine and then inspects the fake device: its memories,
 * request list, restarts and copy commands, along with the progress and waits recorded by the job.
 * Failures are placed by request number, so they depend on the exact order of requests in a
 * routine. mLastError tells which step failed.
 */
#include "Programmer/TrelisProgrammer.h"

#include "Events/ZEventHandlerHost.h"
#include "Files/TorvuFirmwareFile.h"
#include "Quenta/QuentaDriver.h"
#include "Quenta/QuentaProtocol.h"
#include "Firmware/FakeTrelisUsbDevice.h"
#include "Settings/ZSettings.h"
#include "Trelis/TrelisDriver.h"
#include "WiredProgrammerJob.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The multiplier alone would repeat every 256 bytes; adding one per 128 bytes makes neighbouring
// blocks differ. Byte 0 is 3 and byte 256 is 5.
QByteArray Image(int size)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 29 + 3 + (i >> 7)) & 0xFF);
    return image;
}

// Reads a little-endian word independently of the host's byte order. The range is not checked, so
// at + 3 must lie inside the array.
quint32 LE32(const QByteArray& bytes, int at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

struct Job : WiredProgrammerJob
{
    using WiredProgrammerJob::WiredProgrammerJob;
    // Request 251 carries a sub-request in the high byte of its index, and this picks the calls of
    // one sub-request in order. The low byte is ignored because flash requests keep address bits
    // there.
    std::vector<FakeUsbDriver::VendorCall> Extended(int sub)
    {
        std::vector<FakeUsbDriver::VendorCall> calls;
        for (const auto& call : device.Usb().GetVendorCalls(251))
            if ((call.index >> 8) == sub)
                calls.push_back(call);
        return calls;
    }
};

// Keeps the memory behind request 160 apart from the flash, so a test can inspect it through
// Memory().
FakeTrelisUsbDevice::Config MemoryConfig()
{
    FakeTrelisUsbDevice::Config config;
    config.mMemoryMapsFlash = false;
    return config;
}

TEST(ArmProgramming, A257ByteImageErasesOneSectorAndWritesTwoBlocks)
{
    Job job;
    const QByteArray image = Image(257);
    job.Load(image);
    ASSERT_TRUE(job.programmer.WriteFirmwareToARMDevice());
    EXPECT_EQ(job.programmer.mLastError, 0);
    // The image goes to 0x3000, and 257 bytes lie well within one 4 KB sector.
    EXPECT_EQ(job.device.ErasedSectors(), QVector<int>{0x3000});
    EXPECT_EQ(job.Extended(0x05).size(), 2u);
    // 25 marks the end of erasing, and the two blocks share the other 75: 25 + 75 * 256 / 512 is
    // 62 after the first.
    EXPECT_EQ(job.percent.mValues, (std::vector<int>{0, 0, 25, 62, 100}));
    EXPECT_EQ(job.device.Restarts(), QStringList{"execute 0x0"});

    const QByteArray flash = job.device.Flash().mid(0x3000, 512);
    EXPECT_EQ(LE32(flash, 0x44), 257u);
    QByteArray summed = image;
    // Rebuilds the header as it was while being summed: a zero checksum word at 0x40, then the
    // length 257 = 0x101 at 0x44, low byte first. A checksum word that counted itself could not be
    // reproduced.
    summed.replace(0x40, 8, QByteArray::fromHex("0000000001010000"));
    quint32 sum = 0;
    for (char c : summed)
        sum += quint8(c);
    // The stored word is the complement of the byte sum.
    EXPECT_EQ(LE32(flash, 0x40), ~sum);
    // Compared from 0x48 on, because the two words before it replaced image bytes.
    EXPECT_EQ(flash.mid(0x48, 257 - 0x48), image.mid(0x48));
    EXPECT_EQ(flash.mid(257), QByteArray(255, '\xFF')) << "extended with 0xFF";
}

TEST(ArmProgramming, FailuresGiveTheirNumbers)
{
    struct Case
    {
        // 256 bytes are still refused with error 3, while the test above shows that 257 are
        // accepted.
        int size;
        int failAt; // request counted from the start of the routine; 0 none
        int error;
    };
    // Requests of a 4096-byte image: erase, then write and read per block.
    const Case cases[] = {
        {256, 0, 3}, {0, 0, 3}, {4096, 1, 7}, {4096, 2, 11}, {4096, 3, 10}, {4096, 33, 10},
    };
    for (const Case& c : cases) {
        Job job;
        job.Load(Image(c.size));
        job.device.FailAtRequest(c.failAt);
        EXPECT_FALSE(job.programmer.WriteFirmwareToARMDevice()) << c.size << " " << c.failAt;
        EXPECT_EQ(job.programmer.mLastError, c.error) << c.size << " " << c.failAt;
        EXPECT_TRUE(job.device.Restarts().isEmpty()) << "never started after a failure";
    }
    TrelisProgrammer alone;
    alone.mFirmware = Image(1000);
    // The image size is acceptable here, so error 2 comes from the missing driver.
    EXPECT_FALSE(alone.WriteFirmwareToARMDevice());
    EXPECT_EQ(alone.mLastError, 2);
}

TEST(ArmProgramming, AReadBackDifferenceIsAVerifyFailure)
{
    // Sectors of 2 KB: the second half of each 4 KB step stays unerased, and
    // programming only clears bits, so the block at 0x3800 reads back wrong.
    FakeTrelisUsbDevice::Config config;
    config.mSectorSize = 2048;
    Job job(config);
    job.Load(Image(2304));
    EXPECT_FALSE(job.programmer.WriteFirmwareToARMDevice());
    EXPECT_EQ(job.programmer.mLastError, 6);
    // Eight blocks of 256 bytes fill 0x3000 to 0x37FF and verify correctly; the ninth is the first
    // on unerased flash.
    EXPECT_EQ(job.Extended(0x05).size(), 9u) << "stops at the block at 0x3800";
    EXPECT_TRUE(job.device.Restarts().isEmpty());
}

TEST(TivaProgramming, TheImageCarriesItsMarkerLengthAndZeroSum)
{
    ZSettings settings(QSettings::UserScope);
    settings.setValue(QStringLiteral("Firmware/TivaUnlockValue"), QStringLiteral("0x1234"));
    // Written through before the programmer looks the value up in the settings.
    settings.sync();
    Job job(MemoryConfig());
    job.Load(Image(2000));
    ASSERT_TRUE(job.programmer.WriteFirmwareToTivaDevice());
    const QByteArray memory = job.device.Memory().mid(0x6000, 2048);
    // The marker sits at 0x400 and the image length right behind it.
    EXPECT_EQ(LE32(memory, 0x400), 0xF00DFACEu);
    EXPECT_EQ(LE32(memory, 0x404), 2000u);
    quint32 sum = 0;
    // Adds the 500 words of the image with 32-bit wraparound. The image carries a word that brings
    // this to 0, so changing another word without it breaks the sum.
    for (int at = 0; at < 2000; at += 4)
        sum += LE32(memory, at);
    EXPECT_EQ(sum, 0u);
    EXPECT_EQ(memory.mid(2000), QByteArray(48, '\xFF'));
    // The configured value unlocks before the first write and 0 locks again at the end.
    EXPECT_EQ(job.device.UnlockValues(), (QVector<int>{0x1234, 0}));
    EXPECT_EQ(job.percent.mValues, (std::vector<int>{0, 25, 62, 100}));
    EXPECT_EQ(job.device.Restarts(), QStringList{"execute 0x0"});
    // The null request follows the unlock, every write and every block.
    EXPECT_EQ(job.device.Usb().GetVendorCalls(0).size(), 5u);
    // The setting outlives the process, so it is removed again; without it the unlock value is 0.
    settings.remove(QStringLiteral("Firmware/TivaUnlockValue"));
    settings.sync();
    EXPECT_EQ(TrelisProgrammer::GetTivaUnlockValue(), 0);
}

TEST(TivaProgramming, ShortImagesAndFailuresRelock)
{
    Job tooShort(MemoryConfig());
    // 1000 bytes end before the marker's place at 0x400, so the image is refused before any unlock
    // is sent.
    tooShort.Load(Image(1000));
    EXPECT_FALSE(tooShort.programmer.WriteFirmwareToTivaDevice());
    EXPECT_EQ(tooShort.programmer.mLastError, 3);
    EXPECT_TRUE(tooShort.device.UnlockValues().isEmpty());

    // Counted requests: the unlock, then a write and a read per block.
    struct Case
    {
        int failAt;
        int error;
    };
    // The 2000-byte image takes two blocks: requests 2 and 4 are writes (error 11), 3 and 5 are
    // reads (error 10).
    for (const Case c : {Case{2, 11}, Case{3, 10}, Case{4, 11}, Case{5, 10}}) {
        Job job(MemoryConfig());
        job.Load(Image(2000));
        job.device.FailAtRequest(c.failAt);
        EXPECT_FALSE(job.programmer.WriteFirmwareToTivaDevice()) << c.failAt;
        EXPECT_EQ(job.programmer.mLastError, c.error) << c.failAt;
        // Relocking also has to happen on the failure paths, or the device would stay open to
        // writes.
        EXPECT_EQ(job.device.UnlockValues().last(), 0) << "relocked after " << c.failAt;
        EXPECT_TRUE(job.device.Restarts().isEmpty());
    }
}

TEST(PsocProgramming, A600ByteImageWritesTwoRows)
{
    Job job;
    const QByteArray image = Image(600);
    job.Load(image);
    ASSERT_TRUE(job.programmer.WriteFirmwareToPSoCDevice());
    const QMap<int, QByteArray> rows = job.device.PsocRows();
    // A row takes 288 bytes and the first one is number 96. 600 bytes give two full rows; the
    // remaining 24 get none.
    EXPECT_EQ(rows.keys(), (QList<int>{96, 97}));
    EXPECT_EQ(rows.value(96), image.mid(0, 288));
    EXPECT_EQ(rows.value(97), image.mid(288, 288));
    // 61 is 25 + 75 * 288 / 600, the share taken by the first row.
    EXPECT_EQ(job.percent.mValues, (std::vector<int>{0, 25, 61, 100}));
    EXPECT_EQ(job.device.Restarts(), QStringList{"execute 0x0"});
}

TEST(PsocProgramming, AnInvalidImageOrFailedRowFails)
{
    FakeTrelisUsbDevice::Config invalid;
    invalid.mFirmwareValid = false;
    Job job(invalid);
    job.Load(Image(600));
    // The rows are written but the device then calls its firmware invalid, which gives error 6 and
    // no start.
    EXPECT_FALSE(job.programmer.WriteFirmwareToPSoCDevice());
    EXPECT_EQ(job.programmer.mLastError, 6);
    EXPECT_TRUE(job.device.Restarts().isEmpty());

    Job failing;
    failing.Load(Image(600));
    // Three failures are queued so that they outlast the attempts made for the row, which then
    // ends with error 11.
    failing.device.Usb().FailNextBulkWrite(3);
    failing.device.Usb().FailNextBulkWrite(3);
    failing.device.Usb().FailNextBulkWrite(3);
    EXPECT_FALSE(failing.programmer.WriteFirmwareToPSoCDevice());
    EXPECT_EQ(failing.programmer.mLastError, 11);
}

TEST(AnchorProgramming, RamTakesUpTo8192BytesIn1008ByteChunks)
{
    Job job(MemoryConfig());
    const QByteArray image = Image(8192);
    job.Load(image);
    ASSERT_TRUE(job.programmer.WriteFirmwareToAnchorRAM());
    std::vector<int> lengths;
    for (const auto& call : job.device.Usb().GetVendorCalls(160))
        lengths.push_back(call.data.size());
    // The two single-byte writes hold and release the CPU around the load. Between them 8 * 1008 +
    // 128 = 8192 bytes travel.
    std::vector<int> expected{1};
    expected.insert(expected.end(), 8, 1008);
    expected.push_back(128);
    expected.push_back(1);
    EXPECT_EQ(lengths, expected);
    EXPECT_EQ(job.device.Memory().left(8192), image);
    EXPECT_EQ(job.device.Restarts(), (QStringList{"anchor 1", "anchor 0"}));

    Job tooLong(MemoryConfig());
    tooLong.Load(Image(8193));
    EXPECT_FALSE(tooLong.programmer.WriteFirmwareToAnchorRAM());
    EXPECT_EQ(tooLong.programmer.mLastError, 3);
    // The length is checked before the CPU is held, so an oversized image leaves the device
    // running.
    EXPECT_TRUE(tooLong.device.Usb().GetVendorCalls(160).empty());

    Job failing(MemoryConfig());
    failing.Load(Image(3000));
    // Request 1 holds the CPU, 2 writes the first chunk and 3 would write the second.
    failing.device.FailAtRequest(3);
    EXPECT_FALSE(failing.programmer.WriteFirmwareToAnchorRAM());
    EXPECT_EQ(failing.programmer.mLastError, 4);
    // Releasing it now would run a half-loaded program.
    EXPECT_EQ(failing.device.Restarts(), QStringList{"anchor 1"}) << "the CPU stays held";
}

TEST(AnchorProgramming, TheEepromBootMarkerIsWrittenLast)
{
    Job job;
    job.Load(QByteArray(1, '\x5A'));
    ASSERT_TRUE(job.programmer.WriteFirmwareToAnchorEEPROM());
    // A 7-byte header starting with the boot marker 0xB2, one record of length 1 at address 0 with
    // its data byte, and a closing 12-byte record: 7 + 4 + 1 + 12 = 24.
    const QByteArray expected = QByteArray::fromHex("B2000000000000" "00010000" "5A" "80017F92") + QByteArray(8, '\0');
    ASSERT_EQ(expected.size(), 24);
    EXPECT_EQ(job.device.Eeprom().left(24), expected);
    const auto writes = job.Extended(0x10);
    std::vector<std::pair<int, int>> pieces; // (address, length) of writes
    for (const auto& call : writes)
        if (!call.in)
            pieces.emplace_back(call.value, call.data.size());
    // The whole image goes first and then byte 0 by itself. The marker arrives with that second
    // write, so a broken update does not look bootable.
    EXPECT_EQ(pieces, (std::vector<std::pair<int, int>>{{0, 24}, {0, 1}}));
    // The last transfer is a read, so the routine looks at the EEPROM again after writing the
    // marker.
    EXPECT_EQ(writes.back().in, true);
    EXPECT_EQ(writes.back().length, 32);
    EXPECT_EQ(job.sleeps, (std::vector<int>{100, 100, 100}));

    // 1025 bytes are split into three records with a 4-byte head each, which gives 1056 bytes in
    // total.
    EXPECT_EQ(TrelisProgrammer::BuildAnchorEepromImage(Image(1025)).size(), 7 + 3 * 4 + 1025 + 12);

    Job failing;
    failing.Load(Image(100));
    failing.device.FailAtRequest(2);
    EXPECT_FALSE(failing.programmer.WriteFirmwareToAnchorEEPROM());
    EXPECT_EQ(failing.programmer.mLastError, 4);
    EXPECT_NE(failing.device.Eeprom().at(0), '\xB2') << "not bootable";
}

TEST(VoltrinProgramming, OnlyBytesAbove0x18000TravelAndTheCopyMustBeAccepted)
{
    FakeTrelisUsbDevice::Config config;
    // The image is staged in RAM from 0x18000 up, so the fake gets more RAM for these cases.
    config.mRamSize = 0x30000;
    Job exact(config);
    exact.Load(Image(0x18000));
    ASSERT_TRUE(exact.programmer.WriteVoltrinFirmwareToFlash());
    // With exactly 0x18000 bytes nothing lies above that limit, so no RAM write is made and the
    // copy command is the first request.
    EXPECT_TRUE(exact.Extended(0x03).empty());
    // The copy goes from RAM 0x18000 to flash 0x100000 and is 0x18000 = 98304 bytes long.
    EXPECT_EQ(exact.device.Copies(), QStringList{"flash 0x100000 0x18000 98304"});
    EXPECT_EQ(exact.percent.mValues, (std::vector<int>{0, 100}));

    Job longer(config);
    const QByteArray image = Image(0x18000 + 5000);
    longer.Load(image);
    ASSERT_TRUE(longer.programmer.WriteVoltrinFirmwareToFlash());
    EXPECT_EQ(longer.device.Ram().mid(0x18000, 5000), image.mid(0x18000));
    EXPECT_EQ(longer.device.Ram().left(16), QByteArray(16, '\0')) << "nothing below 0x18000";
    EXPECT_EQ(longer.percent.mValues, (std::vector<int>{0, 0, 77, 100}));

    Job refused(config);
    refused.Load(Image(0x18000));
    // For this size request 1 is the copy itself, so the error is 7 and not that of a failed RAM
    // write.
    refused.device.FailAtRequest(1);
    EXPECT_FALSE(refused.programmer.WriteVoltrinFirmwareToFlash());
    EXPECT_EQ(refused.programmer.mLastError, 7);

    Job tooLong(config);
    tooLong.Load(Image(0x30000));
    EXPECT_FALSE(tooLong.programmer.WriteVoltrinFirmwareToFlash());
    EXPECT_EQ(tooLong.programmer.mLastError, 3);
}

TEST(RovantProgramming, OnlyTheBanksOfTheMaskAreReadAndWritten)
{
    Job job;
    const QByteArray image = Image(0xC000);
    TorvuFirmwareFile file;
    file.mImage = image;
    // Bits 0 and 2 are set, which selects the first and third of the 0x4000-byte banks.
    file.mBankMask = 0x5;
    job.programmer.SetFirmware(file);
    ASSERT_TRUE(job.programmer.WriteRovantFirmwareToFlash());
    const QByteArray flash = job.device.Flash();
    EXPECT_EQ(flash.mid(0, 0x4000), image.mid(0, 0x4000));
    EXPECT_EQ(flash.mid(0x4000, 0x4000), QByteArray(0x4000, '\xFF')) << "bank 1 skipped";
    EXPECT_EQ(flash.mid(0x8000, 0x4000), image.mid(0x8000, 0x4000));
    for (const auto& call : job.Extended(0x04)) {
        // The low 16 address bits travel as the value and the next 8 in the low byte of the index.
        const int address = call.value | ((call.index & 0xFF) << 16);
        EXPECT_FALSE(address >= 0x4000 && address < 0x8000) << "the skipped bank is not read";
    }
    // The erase covers the whole flash whatever the mask says, so the skipped bank loses its old
    // content.
    EXPECT_EQ(job.device.WholeFlashErases(), 1);
    EXPECT_TRUE(job.sleeps.empty()) << "erased at the first look";
    // Each bank owns 25 points after the erase, in four steps of 6.25: bank 0 reports 25, 31, 37,
    // 43 and bank 2 reports 75, 81, 87, 93. The range from 50 belongs to the skipped bank.
    EXPECT_EQ(job.percent.mValues,
              (std::vector<int>{5, 25, 25, 31, 37, 43, 75, 81, 87, 93, 100}));
}

TEST(RvnProgramming, AStagedCopyWaitsForTheLoggerToBeginAndEnd)
{
    Job job;
    const QByteArray image = Image(1000);
    job.Load(image);
    // The first poll finds the copy still pending and the second finds it done, hence the single
    // wait of 1000 ms.
    job.device.SetCopyStatus({0x7FFFFFFF, 0});
    ASSERT_TRUE(job.programmer.WriteRovantRVNMSP430Firmware());
    EXPECT_EQ(job.percent.mValues, (std::vector<int>{0, 0, 0, 0, 100}));
    EXPECT_EQ(job.device.Sparse(0x20040000, 1000), image);
    // The image is staged at 0x20040000, and the copy command covers four bytes more than the
    // image.
    EXPECT_EQ(job.device.Copies(), QStringList{"msp430 0x8000 0x20040000 1004"});
    EXPECT_EQ(job.sleeps, std::vector<int>{1000});

    Job tooLong;
    // One byte over the limit; the next test shows that 32767 bytes are accepted.
    tooLong.Load(Image(32768));
    EXPECT_FALSE(tooLong.programmer.WriteRovantRVNMSP430Firmware());
    EXPECT_EQ(tooLong.programmer.mLastError, 3);
}

TEST(RvnProgramming, CopiesThatNeverEndDependOnTheTarget)
{
    // The MSP430 and FPGA copies count 40 unfinished polls as done, the
    // main flash fails with error 8.
    Job msp;
    msp.Load(Image(32767));
    // The last scripted status repeats, so the copy looks unfinished at each poll.
    msp.device.SetCopyStatus({500});
    EXPECT_TRUE(msp.programmer.WriteRovantRVNMSP430Firmware());
    EXPECT_EQ(msp.sleeps.size(), 40u);

    Job fpga;
    fpga.Load(Image(5000));
    fpga.device.SetCopyStatus({500});
    EXPECT_TRUE(fpga.programmer.WriteFPGAConfigDataToRVN());
    EXPECT_EQ(fpga.device.Copies(), QStringList{"fpga 0x0 0x20040000 5004"});

    Job main;
    main.Load(Image(5000));
    main.device.SetCopyStatus({500});
    EXPECT_FALSE(main.programmer.WriteRovantRVNFirmwareToFlash(false));
    EXPECT_EQ(main.programmer.mLastError, 8);
    // The main flash is polled up to 200 times, five times as long as the MSP430 copy, before
    // error 8.
    EXPECT_EQ(main.sleeps.size(), 200u);
    EXPECT_EQ(main.device.Copies(), QStringList{"flash 0x10000000 0x20040000 5004"});
    for (const auto& call : main.device.Usb().GetVendorCalls(160))
        EXPECT_FALSE(call.in) << "no read-back without verify";

    Job failed;
    failed.Load(Image(5000));
    // A negative status means that the copy failed, which gives error 7 and not the timeout's 8.
    failed.device.SetCopyStatus({-1});
    EXPECT_FALSE(failed.programmer.WriteRovantRVNFirmwareToFlash(false));
    EXPECT_EQ(failed.programmer.mLastError, 7);
}

TEST(RvnProgramming, BootCodeIsStartedFromRam)
{
    Job job;
    const QByteArray image = Image(5000);
    job.Load(image);
    ASSERT_TRUE(job.programmer.WriteFirmwareToRVNRAM());
    EXPECT_EQ(job.device.Sparse(0x20000000, 5000), image);
    // The code is started at the address it was loaded to, and no flash copy is involved.
    EXPECT_EQ(job.device.Restarts(), QStringList{"execute 0x20000000"});

    Job tooLong;
    // One byte above the 16 MB limit.
    tooLong.Load(QByteArray(0x1000001, '\0'));
    EXPECT_FALSE(tooLong.programmer.WriteFirmwareToRVNRAM());
    EXPECT_EQ(tooLong.programmer.mLastError, 3);

    FakeUsbDriver usb;
    // This fake accepts all requests without storing the data, which is enough for checking the
    // size limit.
    usb.SetDefaultResults(true, true);
    TrelisDriver driver(false);
    driver.mUsbDriver = &usb;
    TrelisProgrammer largest;
    largest.mTrelisDriver = &driver;
    largest.mFirmware = QByteArray(0x1000000, '\0');
    EXPECT_TRUE(largest.WriteFirmwareToRVNRAM()) << "16 MB is accepted";
    // 0x1000000 bytes in blocks of 4096 make 4096 requests.
    EXPECT_EQ(usb.GetVendorCalls(160).size(), 4096u);
    driver.mUsbDriver = nullptr;
}

// The Quenta interface answers its memory allocation; the copy and the
// version polls are scripted per case.
struct QuentaJob
{
    QuentaJob()
    {
        usb.SetDefaultResults(true, true);
        QByteArray address(4, '\0');
        address[1] = 0x10; // 0x1000
        // The allocation reply is the address, low byte first: 00 10 00 00 is 0x1000. The image is
        // sent there before the copy to flash.
        usb.AddInReply(QuentaProtocol::AllocMemory, FakeUsbDriver::kAny, FakeUsbDriver::kAny, address);
        quenta.SetUsbDriver(&usb);
        programmer.mQuentaDriver = &quenta;
        programmer.SetSleepFunction([this](unsigned int ms) { sleeps.push_back(int(ms)); });
        percent.Attach(programmer);
        // The image is already loaded, so a test just scripts its replies and runs the routine.
        programmer.mFirmware = Image(5000);
    }
    // Detaches the fake before the members are destroyed.
    ~QuentaJob() { quenta.SetUsbDriver(nullptr); }

    FakeUsbDriver usb{0x0945, 12};
    QuentaDriver quenta;
    TrelisProgrammer programmer;
    PercentRecorder percent;
    std::vector<int> sleeps;
};

TEST(QuentaProgramming, TheImageIsCopiedToFlashAndTheInterfaceAnswersAgain)
{
    QuentaJob job;
    ASSERT_TRUE(job.programmer.WriteFirmwareToQuentaConfigEeprom());
    // Had padding been needed, mFirmware itself would have grown; 5000 is 1250 whole words.
    EXPECT_EQ(job.programmer.mFirmware.size(), 5000) << "already whole words";
    EXPECT_EQ(job.percent.mValues, (std::vector<int>{0, 65, 100}));
    EXPECT_EQ(job.usb.GetVendorCalls(QuentaProtocol::CopyRamToSerialFlash).size(), 1u);
    // One second passes before the first version poll, which is answered at once.
    EXPECT_EQ(job.sleeps, std::vector<int>{1000});
    EXPECT_EQ(job.programmer.mLastError, 0);
}

TEST(QuentaProgramming, ARefusedCopyFailsBeforeTheVersionPolls)
{
    QuentaJob job;
    // The upload still succeeds and just the copy command is refused.
    job.usb.AddOutResult(QuentaProtocol::CopyRamToSerialFlash, FakeUsbDriver::kAny, FakeUsbDriver::kAny, false);
    EXPECT_FALSE(job.programmer.WriteFirmwareToQuentaConfigEeprom());
    // Polling after a refused copy would reach the old firmware and pass for success.
    EXPECT_TRUE(job.usb.GetVendorCalls(QuentaProtocol::GetFirmwareVersion).empty());
    EXPECT_NE(job.programmer.mLastError, 0);
    EXPECT_EQ(job.percent.mValues.back(), 65) << "never reports 100";
}

TEST(QuentaProgramming, AnInterfaceThatNeverAnswersTimesOutAfter20Polls)
{
    QuentaJob job;
    job.usb.AddInFailure(QuentaProtocol::GetFirmwareVersion);
    job.programmer.mLastError = 42;
    EXPECT_FALSE(job.programmer.WriteFirmwareToQuentaConfigEeprom());
    EXPECT_EQ(job.usb.GetVendorCalls(QuentaProtocol::GetFirmwareVersion).size(), 20u);
    // One wait before the first poll and one after each of the 20 polls.
    EXPECT_EQ(job.sleeps, std::vector<int>(21, 1000)) << "at least 20 s of waiting";
    // A caller has to go by the return value here, since the timeout sets no error number.
    EXPECT_EQ(job.programmer.mLastError, 42) << "left unchanged";
}

TEST(RvnProgramming, TheMainFlashIsReadBackWithVerify)
{
    Job job;
    const QByteArray image = Image(5000);
    job.Load(image);
    ASSERT_TRUE(job.programmer.WriteRovantRVNFirmwareToFlash(true));
    EXPECT_EQ(job.device.Sparse(0x10000000, 5000), image);
    // s = 5000: u = 120, L = 0, C = 0, E = 100; the flash read-back reports
    // 2L + E + C + L * p / s.
    EXPECT_EQ(job.percent.mValues, (std::vector<int>{0, 0, 0, 0, 0, 100, 100, 100}));
    int reads = 0;
    // Counts just the reads; the uploads use the same request 160 in the other direction. 5000
    // bytes need two blocks of up to 4096 per pass.
    for (const auto& call : job.device.Usb().GetVendorCalls(160))
        reads += call.in ? 1 : 0;
    EXPECT_EQ(reads, 4) << "two blocks from RAM, two from flash";
}

} // namespace

/*
 * Tests updating two parts behind a wireless sensor: a probe loaded over YMODEM and an AS7262
 * written page by page. Each test puts a fake of the part on the job's sensor, hands the image to
 * the programmer and runs one routine. The fake then shows what arrived on the wire or in flash,
 * while the job shows the waits and progress. Failure cases also check what state the part is left
 * in.
 */
#include "BleProgrammerJob.h"
#include "Firmware/FakeProbeLoaders.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

// The pattern repeats after 256 bytes except that it goes up by one every 512, so swapped or
// repeated blocks show up: byte 0 is 5 and byte 512 is 6. Another seed gives distinct pages.
QByteArray Image(int size, int seed = 5)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 17 + seed + (i >> 9)) & 0xFF);
    return image;
}

// The job comes first because the fake probe is built on its sensor; the reverse order would use a
// pointer not yet set.
struct ProbeJob
{
    ProbeJob()
        : probe(*ble.sensor)
    {
    }
    BleProgrammerJob ble;
    FakeYmodemProbe probe;
};

// Follows the same order rule as ProbeJob: the sensor has to exist before the chip is put on it.
struct ChipJob
{
    ChipJob()
        : chip(*ble.sensor)
    {
    }
    BleProgrammerJob ble;
    FakeAs7262 chip;
};

} // namespace

// Reads 1, 3 and 5 bring the three single C bytes. The empty reply and the double one are passed
// over without resetting the count.
TEST(ProbeProgrammingTest, TheProbeIsReadyAtTheThirdC)
{
    ProbeJob job;
    ASSERT_TRUE(job.ble.connected);
    job.probe.SetReadyReplies({"C", "", "C", "CC", "C", "C"});
    EXPECT_TRUE(job.ble.programmer.WaitForYModemReady());
    EXPECT_EQ(job.probe.Reads(), 5) << "two bytes at once do not count";
    // There is a wait between reads but none after the deciding one, so five reads give four
    // waits.
    EXPECT_EQ(job.ble.sleeps, std::vector<int>(4, 50));
}

TEST(ProbeProgrammingTest, AProbeThatNeverSaysCIsNotReady)
{
    ProbeJob job;
    QList<QByteArray> silence;
    // More silence than the routine will read, so the 200 below is its own limit and not the end
    // of the script.
    for (int i = 0; i < 250; ++i)
        silence << QByteArray();
    job.probe.SetReadyReplies(silence);
    EXPECT_FALSE(job.ble.programmer.WaitForYModemReady());
    EXPECT_EQ(job.probe.Reads(), 200);
}

TEST(ProbeProgrammingTest, AWinsenImageGoesOutAsYmodemBlocks)
{
    ProbeJob job;
    const QByteArray image = Image(3000);
    job.ble.programmer.mFirmware = image;
    LogCapture log;
    ASSERT_TRUE(job.ble.programmer.WriteFirmwareToWinsenProbe()) << log.Lines().join('|').toStdString();
    const QVector<FakeYmodemProbe::Block> blocks = job.probe.Blocks();
    // One header block and three of 1024 bytes, as 3000 bytes do not fit in two.
    ASSERT_EQ(blocks.size(), 4);
    // The header holds the file name, a zero, the size in decimal and a zero: 13 + 1 + 4 + 1 = 19
    // bytes, filled with zeros to 128.
    QByteArray first = QByteArray("WinsenCO2.bin", 13) + '\0' + "3000" + '\0';
    first = first.leftJustified(128, '\0');
    EXPECT_EQ(blocks[0].header, 1);
    EXPECT_EQ(blocks[0].number, 0);
    EXPECT_EQ(blocks[0].data, first);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(blocks[k].header, 2) << k;
        EXPECT_EQ(blocks[k].number, k);
        EXPECT_TRUE(blocks[k].valid);
    }
    EXPECT_EQ(blocks[1].data, image.left(1024));
    // The last block has 3000 - 2048 = 952 image bytes, leaving 72 to fill with 0xFF.
    EXPECT_EQ(blocks[3].data, image.mid(2048) + QByteArray(72, '\xFF'));

    // Byte for byte: header, data, CRC, each block; then two EOT in one write.
    QByteArray wire;
    for (const QByteArray& w : job.probe.Writes())
        wire += w;
    // Block type, block number and the number's complement, so 00 is followed by ff and 01 by fe.
    EXPECT_EQ(wire.left(3).toHex(' '), QByteArray("01 00 ff"));
    EXPECT_EQ(wire.mid(3, 128), first);
    // The CRC follows the data high byte first.
    EXPECT_EQ(wire.mid(131, 2).toHex(' '), QByteArray("19 a5"));
    EXPECT_EQ(FakeYmodemProbe::Crc(first), 0x19A5);
    EXPECT_EQ(wire.mid(133, 3).toHex(' '), QByteArray("02 01 fe"));
    // The header block takes 3 + 128 + 2 = 133 bytes on the wire and a data block 3 + 1024 + 2 =
    // 1029.
    EXPECT_EQ(wire.mid(133 + 1029, 3).toHex(' '), QByteArray("02 02 fd"));
    EXPECT_EQ(wire.mid(133 + 2 * 1029, 3).toHex(' '), QByteArray("02 03 fc"));
    EXPECT_EQ(job.probe.Writes().last(), QByteArray("\x04\x04", 2));
    EXPECT_EQ(log.Count(QString::asprintf("Writing ymodem block #0, crc = 0x%04x", 0x19A5)), 1);

    // The power cycle comes after the switch to 115200, and another follows the return to 9600.
    // The four flushes after the first cycle match the four blocks sent.
    EXPECT_EQ(job.probe.Events(), (QStringList{"flush", "baud 115200", "power off", "power on", "flush", "flush",
                                               "flush", "flush", "eot", "eot", "baud 9600", "power off", "power on"}));
}

TEST(ProbeProgrammingTest, ANakIsLoggedAndTheBlockIsSentAgain)
{
    ProbeJob job;
    job.ble.programmer.mFirmware = Image(1500);
    // Block 1 is refused once and then accepted.
    job.probe.NakBlock(1, 1);
    LogCapture log;
    ASSERT_TRUE(job.ble.programmer.WriteFirmwareToWinsenProbe());
    EXPECT_EQ(log.Count("ymodem response 0x15 (Nak)"), 1);
    const auto blocks = job.probe.Blocks();
    ASSERT_EQ(blocks.size(), 4) << "block 1 twice";
    EXPECT_EQ(blocks[1].number, 1);
    EXPECT_EQ(blocks[2].number, 1);
}

TEST(ProbeProgrammingTest, ABlockWithoutAckFailsAfterThreeAttempts)
{
    ProbeJob job;
    job.ble.programmer.mFirmware = Image(1500);
    // Far more refusals than the sender has attempts, so the three logged ones are its own limit.
    job.probe.NakBlock(1, 100);
    LogCapture log;
    EXPECT_FALSE(job.ble.programmer.WriteFirmwareToWinsenProbe());
    EXPECT_EQ(log.Count("ymodem response 0x15 (Nak)"), 3);
    EXPECT_EQ(log.Count("Failed to write ymodem packet #1"), 1);
    EXPECT_FALSE(job.probe.Events().contains("baud 9600")) << "the probe stays at 115200";

    ProbeJob silent;
    silent.ble.programmer.mFirmware = Image(100);
    silent.probe.SetSilent(true);
    LogCapture quiet;
    EXPECT_FALSE(silent.ble.programmer.WriteFirmwareToWinsenProbe());
    EXPECT_EQ(quiet.Count("Failed to write ymodem header packet"), 1);
    // The header is tried three times as well, and no data block follows it.
    EXPECT_EQ(silent.probe.Blocks().size(), 3);
    int waits = 0;
    // The 50 ms waits for readiness are in the same list, so just the 100 ms ones are counted: 3
    // attempts of 20 reads make 60.
    for (int ms : silent.ble.sleeps)
        waits += ms == 100 ? 1 : 0;
    EXPECT_EQ(waits, 60) << "20 reads of each attempt wait";
}

TEST(ProbeProgrammingTest, ProbeFailuresEndTheUpdate)
{
    QList<QByteArray> silence;
    // Exactly as many empty replies as WaitForYModemReady reads before it gives up.
    for (int i = 0; i < 200; ++i)
        silence << QByteArray();
    const struct {
        // An operation of -1 scripts no failure, and an empty ready list leaves the fake's own
        // replies in place.
        int operation;
        QList<QByteArray> ready;
        const char* log;
    } cases[] = {
            {-1, silence, "Failed to detect bootloader"},
            {0, {}, "Failed to send ymodem header"},
    };
    for (const auto& c : cases) {
        ProbeJob job;
        job.ble.programmer.mFirmware = Image(100);
        if (!c.ready.isEmpty())
            job.probe.SetReadyReplies(c.ready);
        if (c.operation >= 0)
            job.probe.FailOperation(c.operation);
        LogCapture log;
        EXPECT_FALSE(job.ble.programmer.WriteFirmwareToWinsenProbe()) << c.log;
        EXPECT_EQ(log.Count(c.log), 1) << log.Lines().join('|').toStdString();
    }
    // Without a driver both routines return false.
    TrelisProgrammer alone;
    EXPECT_FALSE(alone.WriteFirmwareToWinsenProbe());
    EXPECT_FALSE(alone.WaitForYModemReady());
}

TEST(ProbeProgrammingTest, TheAs7262IsWrittenTopDownWithTheMarkerPageLast)
{
    ChipJob job;
    ASSERT_TRUE(job.ble.connected);
    QByteArray image(0x80000, '\xFF');
    // Page 0 begins with the marker and the other two pages are spread over the chip; the rest
    // stays blank.
    image.replace(0, 256, "ams" + Image(253));
    image.replace(0x40000, 256, Image(256, 1));
    image.replace(0x7FF00, 256, Image(256, 2));
    job.ble.programmer.mFirmware = image;
    // Preset to show that a successful run leaves the error number alone.
    job.ble.programmer.mLastError = 42;
    LogCapture log;
    ASSERT_TRUE(job.ble.programmer.WriteFirmwareToAS7262()) << log.Lines().join('|').toStdString();
    EXPECT_EQ(job.chip.Erases().size(), 128);
    // 128 sectors of 0x1000 bytes cover the 0x80000 image, the last one starting at 0x7F000.
    EXPECT_EQ(job.chip.Erases().last(), 0x7F000);
    // Blank pages are skipped, since erased flash already reads 0xFF. With page 0 last, an
    // interrupted update leaves no marker behind.
    EXPECT_EQ(job.chip.PageWrites(), (QVector<int>{0x7FF00, 0x40000, 0}));
    EXPECT_EQ(job.chip.Flash(), image);
    // The chip is held once and then released.
    EXPECT_EQ(job.chip.Holds(), (QVector<int>{1, 0}));
    EXPECT_EQ(job.ble.programmer.mLastError, 42);
    const std::vector<int>& percent = job.ble.percent.mValues;
    // One initial report, one per erased sector and one per page actually written.
    ASSERT_EQ(percent.size(), size_t(1 + 128 + 3));
    EXPECT_EQ(percent.front(), 0);
    EXPECT_EQ(percent[128], 25 * 127 / 128);
    // Pages report 25 + 65 * (0x80000 - address) / 0x80000. For 0x7FF00 that is 25, for 0x40000 it
    // is 57 and for page 0 it is 90.
    EXPECT_EQ(percent[129], 25 + 65 * 0x100 / 0x80000);
    EXPECT_EQ(percent[130], 25 + 65 * 0x40000 / 0x80000);
    EXPECT_EQ(percent.back(), 90) << "no 100";

    EXPECT_TRUE(job.ble.programmer.DoesAS7262HaveFirmware());
    EXPECT_EQ(job.chip.RamLoads().last(), qMakePair(0, 5));
}

TEST(ProbeProgrammingTest, ABlankAs7262ImageErasesAndWritesNothing)
{
    ChipJob job;
    job.ble.programmer.mFirmware = QByteArray(0x80000, '\xFF');
    ASSERT_TRUE(job.ble.programmer.WriteFirmwareToAS7262());
    EXPECT_EQ(job.chip.Erases().size(), 128);
    EXPECT_TRUE(job.chip.PageWrites().isEmpty());
    LogCapture log;
    EXPECT_FALSE(job.ble.programmer.DoesAS7262HaveFirmware());
    EXPECT_EQ(log.Count("DoesAS7262HaveFirmware: Firmware not detected in flash"), 1);
    // The write and the later check each hold and release the chip themselves.
    EXPECT_EQ(job.chip.Holds(), (QVector<int>{1, 0, 1, 0}));
}

TEST(ProbeProgrammingTest, As7262FailuresReleaseTheChip)
{
    {
        ChipJob job;
        // One byte short of the required 0x80000. The size is refused after the first progress
        // report but before the chip is held.
        job.ble.programmer.mFirmware = QByteArray(0x7FFFF, '\xFF');
        EXPECT_FALSE(job.ble.programmer.WriteFirmwareToAS7262());
        EXPECT_EQ(job.ble.programmer.mLastError, 3);
        EXPECT_EQ(job.ble.percent.mValues, std::vector<int>{0});
        EXPECT_TRUE(job.chip.Holds().isEmpty());
    }
    const struct {
        int code;
        int occurrence;
        const char* log;
        // Error 0 means that this failure shows just in the return value and the log.
        int error;
        // If disabling the chip fails there is nothing to release; the later failures must still
        // end with the release.
        QVector<int> holds;
    } cases[] = {
            {TorvuBLEProtocol::CUSTOM_CMD, 1, "WriteFirmwareToAS7262: failed to disable the AS7262", 4, {}},
            {TorvuBLEProtocol::ERASE_FLASH, 5, "WriteFirmwareToAS7262: Erase failed at addr 0x00004000", 7, {1, 0}},
            {TorvuBLEProtocol::XFER_BURST_RAM, 2, "Failed to copy burst of 256 bytes of data to flash addr 0x7ff00", 0,
             {1, 0}},
    };
    for (const auto& c : cases) {
        ChipJob job;
        QByteArray image(0x80000, '\xFF');
        image.replace(0x7FF00, 256, Image(256));
        job.ble.programmer.mFirmware = image;
        job.chip.FailCommand(c.code, c.occurrence);
        LogCapture log;
        EXPECT_FALSE(job.ble.programmer.WriteFirmwareToAS7262()) << c.log;
        EXPECT_EQ(job.ble.programmer.mLastError, c.error) << c.log;
        EXPECT_EQ(log.Count(c.log), 1) << log.Lines().join('|').toStdString();
        EXPECT_EQ(job.chip.Holds(), c.holds) << c.log;
    }
    {
        ChipJob job;
        QByteArray image(0x80000, '\xFF');
        image.replace(0x7FF00, 256, Image(256));
        job.ble.programmer.mFirmware = image;
        // The damaged burst is noticed on its way into the sensor's RAM, so the page is never
        // written to flash.
        job.ble.sensor->config().mBurstBadChecksum = true;
        LogCapture log;
        EXPECT_FALSE(job.ble.programmer.WriteFirmwareToAS7262());
        EXPECT_EQ(log.Count("Failed to send burst of 256 bytes of data to RAM for flash addr 0x7ff00"), 1);
        EXPECT_EQ(job.chip.Holds(), (QVector<int>{1, 0}));
        EXPECT_TRUE(job.chip.PageWrites().isEmpty());
    }
    TrelisProgrammer alone;
    LogCapture log;
    EXPECT_FALSE(alone.DoesAS7262HaveFirmware());
    EXPECT_EQ(log.Count("DoesAS7262HaveFirmware: No driver specified"), 1);
}

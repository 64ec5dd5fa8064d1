/*
 * Runs the SPI sensor firmware update against a fake PIC sensor and checks what reached its flash.
 * A SpiJob loads an image into the programmer and seeds the fake with the same boot loader plus a
 * short header, so an unchanged job succeeds. Tests alter the programmer's image or the sensor
 * between construction and Run, then read back the commands, erases and writes that the fake
 * recorded. A LogCapture has to exist before Run for the log text to be counted.
 */
#include "Firmware/FakeSpiPicSensor.h"
#include "LogCapture.h"
#include "Programmer/TrelisProgrammer.h"
#include "WiredProgrammerJob.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kChannel = 2;
constexpr int kVersion = 0x0107;

// The sensor's whole flash as little-endian words: boot loader below start,
// the main firmware's markers and version above it.
QVector<quint16> ImageWords(int words, int start, int version = kVersion)
{
    QVector<quint16> image(words);
    // The mask keeps the fill within 14 bits; word 5, for instance, is 38, or 0x0026.
    for (int i = 0; i < words; ++i)
        image[i] = quint16((i * 7 + 3) & 0x3FFF);
    // These overwrite the fill, so the image needs at least start + 7 words.
    image[start + 2] = 0x0123;
    image[start + 3] = 0x0ABC;
    image[start + 6] = quint16(version);
    return image;
}

QByteArray ToBytes(const QVector<quint16>& words)
{
    QByteArray bytes;
    for (quint16 w : words) {
        // Low byte first: 0x0123 is stored as 23 01, so the high byte of word n is at 2 * n + 1.
        bytes += char(w & 0xFF);
        bytes += char(w >> 8);
    }
    return bytes;
}

// A programmer over a wired device whose channel holds a PIC sensor with
// the image's boot loader and a header of the given version.
struct SpiJob
{
    SpiJob(int words, int start, char mode = 'F', int headerVersion = kVersion)
        : image(ImageWords(words, start))
    {
        FakeSpiPicSensor::Config config;
        config.channel = kChannel;
        config.start = start;
        config.mode = mode;
        sensor = std::make_unique<FakeSpiPicSensor>(job.device.Usb(), config);
        // Flash below start equals the image, so the boot loader comparison stays quiet until a
        // test plants a different word.
        sensor->SetFlash(0, image.mid(0, start));
        QVector<quint16> header(8, 0x3FFF);
        header[6] = quint16(headerVersion);
        sensor->SetFlash(start, header);
        job.Load(ToBytes(image));
    }
    bool Run() { return job.programmer.WriteFirmwareToSpiPicDevice(kChannel); }

    // Members are destroyed in reverse order, so the sensor goes before the device it was built
    // on.
    WiredProgrammerJob job;
    QVector<quint16> image;
    std::unique_ptr<FakeSpiPicSensor> sensor;
};

} // namespace

TEST(SpiSensorProgrammingTest, ASensorRunningItsFirmwareIsRewrittenInItsBootLoader)
{
    SpiJob spi(1000, 0x40);
    // A stale error, planted to show that a successful run resets it to 0.
    spi.job.programmer.mLastError = 42;
    LogCapture log;
    ASSERT_TRUE(spi.Run()) << log.Lines().join('|').toStdString();
    EXPECT_EQ(spi.job.programmer.mLastError, 0);
    const QStringList commands = spi.sensor->Commands();
    ASSERT_GE(commands.size(), 5);
    // The version is asked before and after the boot request f3, giving the F and B log lines
    // below; 40 00 is the start address, low byte first.
    EXPECT_EQ(commands.mid(0, 5), (QStringList{"f2", "f3", "f2", "b7 6e", "b7 a1 08 40 00"}));
    EXPECT_EQ(spi.job.sleeps, std::vector<int>{500});
    EXPECT_EQ(log.Count("Sensor version 2.5(F)"), 1);
    EXPECT_EQ(log.Count("Sensor version 2.5(B)"), 1);
    EXPECT_EQ(log.Count("Sensor firmware start address = 0x40"), 1);
    EXPECT_EQ(log.Count("Successfully wrote firmware to SPI sensor"), 1);
    EXPECT_EQ(spi.sensor->Flash().mid(0, 1000), spi.image);
    EXPECT_EQ(spi.sensor->Reboots(), 1);

    const auto erases = spi.sensor->Erases();
    // The 936 words from 0x40 up to 1000 take 29.25 blocks of 32, rounded up to 30, so the erase
    // runs on to word 1024.
    ASSERT_EQ(erases.size(), 30);
    for (int k = 0; k < erases.size(); ++k)
        EXPECT_EQ(erases[k], qMakePair(0x40 + 32 * k, 32));
    const auto writes = spi.sensor->Writes();
    ASSERT_EQ(writes.size(), 8) << "W = 1000 needs no filler";
    EXPECT_EQ(writes.first(), qMakePair(0x40, 128));
    EXPECT_EQ(writes.last(), qMakePair(0x40 + 7 * 128, 1000 - 0x40 - 7 * 128));
}

TEST(SpiSensorProgrammingTest, AnOddImageEndsWithFillerWords)
{
    SpiJob spi(1001, 0x40);
    ASSERT_TRUE(spi.Run());
    const auto writes = spi.sensor->Writes();
    ASSERT_FALSE(writes.isEmpty());
    // 1001 is filled up to 1008, the next multiple of 8, by a write of its own holding 7 words, or
    // 14 bytes of 0xFF.
    EXPECT_EQ(writes.last(), qMakePair(1001, 7));
    EXPECT_EQ(spi.sensor->WriteData().last(), QByteArray(14, '\xFF'));
    EXPECT_EQ(spi.sensor->Flash().mid(0, 1001), spi.image);
}

TEST(SpiSensorProgrammingTest, ASensorInItsBootLoaderGetsNoBootRequest)
{
    SpiJob spi(600, 0x40, 'B');
    ASSERT_TRUE(spi.Run());
    EXPECT_FALSE(spi.sensor->Commands().contains("f3"));
    EXPECT_TRUE(spi.job.sleeps.empty());
}

TEST(SpiSensorProgrammingTest, RefusedImagesAndSensorsStopBeforeAnyErase)
{
    const struct {
        const char* name;
        std::function<void(SpiJob&)> change;
        const char* log;
        int error;
    } cases[] = {
            {"stays in its firmware",
             [](SpiJob& s) {
                 FakeSpiPicSensor::Config config;
                 config.channel = kChannel;
                 config.bootRequestWorks = false;
                 s.sensor = std::make_unique<FakeSpiPicSensor>(s.job.device.Usb(), config);
             },
             "Failed to go into boot mode", 16},
            {"2 bytes short", [](SpiJob& s) { s.job.programmer.mFirmware.truncate(2 * 0x40 + 14); },
             "Failed to validate new firmware", 6},
            {"first marker", [](SpiJob& s) { s.job.programmer.mFirmware[2 * (0x40 + 2)] = 0; },
             "Failed to validate new firmware", 6},
            {"second marker", [](SpiJob& s) { s.job.programmer.mFirmware[2 * (0x40 + 3) + 1] = 0; },
             "Failed to validate new firmware", 6},
            {"version", [](SpiJob& s) { s.job.programmer.mFirmware[2 * (0x40 + 6)] = 9; },
             "Failed because file version 265 does not match sensor version 263", 6},
    };
    for (const auto& c : cases) {
        SpiJob spi(600, 0x40);
        c.change(spi);
        LogCapture log;
        EXPECT_FALSE(spi.Run()) << c.name;
        EXPECT_EQ(spi.job.programmer.mLastError, c.error) << c.name;
        EXPECT_EQ(log.Count(c.log), 1) << c.name << ": " << log.Lines().join('|').toStdString();
        EXPECT_TRUE(spi.sensor->Erases().isEmpty()) << c.name;
    }
    {
        // Exactly 2 * start + 16 bytes is enough.
        SpiJob spi(0x40 + 8, 0x40);
        EXPECT_TRUE(spi.Run());
    }
}

TEST(SpiSensorProgrammingTest, AWordLeftAfterTheEraseStopsBeforeAnyWrite)
{
    SpiJob spi(600, 0x40);
    // 0x3FFE is one bit away from 0x3FFF, so a single unerased bit in word 0x45 has to be enough
    // to stop the run.
    spi.sensor->SetStuckWord(0x40 + 5, 0x3FFE);
    LogCapture log;
    EXPECT_FALSE(spi.Run());
    EXPECT_EQ(spi.job.programmer.mLastError, 5);
    EXPECT_EQ(log.Count("Blank check failed at addr 0x45"), 1);
    EXPECT_TRUE(spi.sensor->Writes().isEmpty());
}

TEST(SpiSensorProgrammingTest, ABootLoaderDifferenceIsOnlyAWarning)
{
    // The rows fit a comparison that ends 32 words below start: with start 0x40 word 32 is outside
    // it, and with start 32 nothing is left. Words 2 and 3 are skipped.
    const struct {
        int start;
        int word;
        bool warned;
    } cases[] = {
            {0x40, 5, true},
            {0x40, 2, false},
            {0x40, 3, false},
            {0x40, 0x40 - 32, false},  // beyond the compared words
            {32, 5, false},            // no comparison at all
    };
    for (const auto& c : cases) {
        SpiJob spi(600, c.start);
        spi.sensor->SetFlash(c.word, {0x1111});
        LogCapture log;
        EXPECT_TRUE(spi.Run()) << c.word;
        // Sensor word first, image word second: word 5 gives 0x5 (1111:0026).
        const QString warning = QString::asprintf("Warning: Bootloader differs at flash addr 0x%x (1111:%04x)", c.word,
                                                  spi.image[c.word]);
        EXPECT_EQ(log.Count(warning), c.warned ? 1 : 0) << c.start << " " << c.word;
    }
}

TEST(SpiSensorProgrammingTest, AFailedRequestAnywhereEndsTheUpdateButTheReboot)
{
    // A clean run gives the number of requests; the loop then fails them one at a time on a fresh
    // job.
    SpiJob reference(700, 0x40);
    ASSERT_TRUE(reference.Run());
    const int requests = reference.sensor->RequestCount();
    ASSERT_GT(requests, 20);
    for (int n = 1; n <= requests; ++n) {
        SpiJob spi(700, 0x40);
        spi.sensor->FailAtRequest(n);
        const bool ok = spi.Run();
        if (n == requests) {
            EXPECT_TRUE(ok) << "the reboot's result is not needed";
            continue;
        }
        EXPECT_FALSE(ok) << n;
        EXPECT_NE(spi.job.programmer.mLastError, 0) << n;
    }
}

TEST(SpiSensorProgrammingTest, WithoutADriverNothingIsSent)
{
    TrelisProgrammer programmer;
    programmer.mFirmware = ToBytes(ImageWords(600, 0x40));
    LogCapture log;
    EXPECT_FALSE(programmer.WriteFirmwareToSpiPicDevice(0));
    EXPECT_EQ(programmer.mLastError, 16);
    EXPECT_EQ(log.Count("Failed to request sensor version"), 1);
    EXPECT_EQ(programmer.GetSpiSensorFWStartAddr(0), -1);
}

/*
 * Tests how TrelisProgrammer writes firmware to accessories, with FakeAccessoryLoader answering as
 * the bootloader. A test builds an AccessoryJob for one kind of accessory, puts an image into
 * mFirmware, runs the matching write method, and then checks the commands, erases, writes and
 * flash content the loader recorded, along with the log. Failures are set on the loader before the
 * run, by command byte and occurrence. The fixture stores the guard value in the user settings
 * first, because without it no program mode command is sent.
 */
#include "BleProgrammerJob.h"
#include "Firmware/FakeAccessoryLoader.h"
#include "LogCapture.h"
#include "Settings/ZSettings.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Kind = FakeAccessoryLoader::Kind;

// Fills the image with a pattern that shifts by one every 128 bytes. Without the shift it would
// repeat every 256 bytes; with it, byte 0 is 3 and byte 256 is 5 for the default seed, so data
// written 256 bytes off shows up.
QByteArray Image(int size, int seed = 3)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 29 + seed + (i >> 7)) & 0xFF);
    return image;
}

// A null QVariant removes the key, which is how a test gets the state without a guard and how
// TearDown cleans up.
void SetGuard(const QVariant& value)
{
    ZSettings settings(QSettings::UserScope);
    if (value.isNull())
        settings.remove(QStringLiteral("Firmware/AccessoryProgramGuard"));
    else
        settings.setValue(QStringLiteral("Firmware/AccessoryProgramGuard"), value);
    // Writes the change out at once, so it does not wait for this object's destructor or the event
    // loop.
    settings.sync();
}

struct AccessoryJob
{
    // The loader attaches to the sensor inside ble, so ble has to stay declared before loader:
    // members are built in that order and destroyed in reverse.
    explicit AccessoryJob(Kind kind)
        : loader(*ble.sensor, kind)
    {
    }
    BleProgrammerJob ble;
    FakeAccessoryLoader loader;
};

class AccessoryProgrammingTest : public ::testing::Test
{
protected:
    void SetUp() override { SetGuard("0x12345678"); }
    void TearDown() override { SetGuard(QVariant()); }
};

} // namespace

// Follows one clean pass from start to end. The 4096 byte image stands for 0xF000 to 0xFFFF, and
// its first 0x200 bytes are left out, so image offset 0x200 lands at 0xF200.
TEST_F(AccessoryProgrammingTest, TheCartAccessoryIsWrittenAbove0xF200)
{
    AccessoryJob job(Kind::Cart);
    ASSERT_TRUE(job.ble.connected);
    const QByteArray image = Image(4096);
    job.ble.programmer.mFirmware = image;
    LogCapture log;
    ASSERT_TRUE(job.ble.programmer.WriteFirmwareToRoverlyAccessory()) << log.Lines().join('|').toStdString();
    const QStringList commands = job.loader.Commands();
    ASSERT_GE(commands.size(), 3);
    // The guard 0x12345678 follows the command byte with its low byte first. The address 0xF200 in
    // the C0 command below is sent the same way, as 00 f2.
    EXPECT_EQ(commands[0], QString("a7 78 56 34 12"));
    EXPECT_TRUE(commands[1].startsWith("c5 00"));
    EXPECT_TRUE(commands[2].startsWith("c0 00 f2 00"));
    EXPECT_EQ(job.loader.Guard(), 0x12345678);
    EXPECT_EQ(log.Count("Accessory found: ID=7, bootloader version=1.2"), 1);
    EXPECT_EQ(log.Count("WriteFirmwareToRoverlyAccessory: Updating firmware - Pass 0"), 1);

    const auto writes = job.loader.Writes();
    // 4096 - 512 = 3584 bytes in blocks of 16 make 224 writes, the last one at 0xFFF0. The same
    // range takes seven erases of 0x200 bytes.
    ASSERT_EQ(writes.size(), 224);
    for (int k = 0; k < 224; ++k) {
        EXPECT_EQ(writes[k].first, 0xF200 + 16 * k);
        EXPECT_EQ(writes[k].second, image.mid(0x200 + 16 * k, 16)) << k;
    }
    EXPECT_EQ(job.loader.Flash().mid(0x200), image.mid(0x200));
    EXPECT_EQ(job.loader.Flash().left(0x200), QByteArray(0x200, '\0')) << "the first 512 bytes are never sent";
    EXPECT_EQ(job.loader.Erases(), (QVector<int>{0xF200, 0xF400, 0xF600, 0xF800, 0xFA00, 0xFC00, 0xFE00}));
    // The address is set once for each phase: erase, blank check, program and verify. Blank check
    // and verify both read all 224 blocks, which makes 448 reads.
    EXPECT_EQ(job.loader.Count(0xC0), 4);
    EXPECT_EQ(job.loader.Count(0xC3), 448);
    EXPECT_EQ(job.loader.Count(0xC4), 1);
    // The cart gets its commands filled up with zeros, here 16 after the command byte.
    EXPECT_EQ(commands.last(), QString("c4 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(job.loader.Checks(), (QStringList{"off", "on"}));
    // Seven waits of 100 match the seven erased blocks, followed by a single one of 500.
    std::vector<int> sleeps(7, 100);
    sleeps.push_back(500);
    EXPECT_EQ(job.ble.sleeps, sleeps);
}

TEST_F(AccessoryProgrammingTest, AnImageOfAnotherSizeSendsNothing)
{
    // One byte below and one above the required 0x1000. The size is checked before anything
    // reaches the accessory, even before polling is switched off.
    for (int size : {4095, 4097}) {
        AccessoryJob job(Kind::Cart);
        job.ble.programmer.mFirmware = Image(size);
        LogCapture log;
        EXPECT_FALSE(job.ble.programmer.WriteFirmwareToRoverlyAccessory());
        EXPECT_EQ(job.ble.programmer.mLastError, 3);
        EXPECT_EQ(log.Count(QString::asprintf("WriteFirmwareToRoverlyAccessory: Invalid firmware size 0x%x/0x1000", size)),
                  1);
        EXPECT_TRUE(job.loader.Commands().isEmpty());
        EXPECT_TRUE(job.loader.Checks().isEmpty());
    }
    // This programmer has the right image size but was never connected to a device, so it stops
    // with error 2 instead of 3.
    TrelisProgrammer alone;
    alone.mFirmware = Image(4096);
    EXPECT_FALSE(alone.WriteFirmwareToActunaAccessory(1));
    EXPECT_EQ(alone.mLastError, 2);
}

// Each failure hits one occurrence of a command, so it spoils pass 0 and pass 1 runs through. The
// occurrence fixes the address in the log: the third erase is 0xF200 + 2 * 0x200 = 0xF600, and the
// fifth write is 0xF200 + 4 * 16 = 0xF240. Read 225 is the first one of the verify phase, as the
// blank check uses up 224.
TEST_F(AccessoryProgrammingTest, AFailedStepEndsThePassAndTheNextPassStartsOver)
{
    const struct {
        int command;
        int occurrence;
        int ack;  // -1: the request fails
        const char* log;
    } cases[] = {
            {0xC1, 3, 0x00, "WriteFirmwareToRoverlyAccessory: Failed to erase block at addr 0xf600, result=0x0"},
            {0xC1, 1, -1, "WriteFirmwareToRoverlyAccessory: Failed to erase block at addr 0xf200, result=0x0"},
            {0xC0, 1, 0x5A, "WriteFirmwareToRoverlyAccessory: Failed to set address for erase operation, result=0x5a"},
            {0xC0, 2, -1, "WriteFirmwareToRoverlyAccessory: Failed to set address for blank check operation, result=0x0"},
            {0xC0, 3, 0x01, "WriteFirmwareToRoverlyAccessory: Failed to set address for program operation, result=0x1"},
            {0xC0, 4, 0x01, "WriteFirmwareToRoverlyAccessory: Failed to set address for verify operation, result=0x1"},
            {0xC3, 2, -1, "WriteFirmwareToRoverlyAccessory: Failed to read firmware data for blank check at addr 0xf210"},
            {0xC2, 5, 0x10, "WriteFirmwareToRoverlyAccessory: Failed to write firmware data to addr 0xf240, result=0x16"},
            {0xC3, 225, -1, "WriteFirmwareToRoverlyAccessory: Failed to read firmware data at addr 0xf200"},
    };
    for (const auto& c : cases) {
        AccessoryJob job(Kind::Cart);
        job.ble.programmer.mFirmware = Image(4096);
        // A negative ack makes the request itself fail, while other values let it succeed with a
        // wrong answer. The log shows result 0x0 for a failed request.
        if (c.ack < 0)
            job.loader.FailCommand(c.command, c.occurrence);
        else
            job.loader.SetAck(c.command, c.occurrence, c.ack);
        LogCapture log;
        EXPECT_TRUE(job.ble.programmer.WriteFirmwareToRoverlyAccessory()) << c.log;
        EXPECT_EQ(log.Count(c.log), 1) << log.Lines().join('|').toStdString();
        EXPECT_EQ(log.Count("WriteFirmwareToRoverlyAccessory: Updating firmware - Pass 1"), 1) << c.log;
        // The retry has to rewrite the whole range, including blocks the broken pass had already
        // erased or programmed.
        EXPECT_EQ(job.loader.Flash().mid(0x200), job.ble.programmer.mFirmware.mid(0x200)) << c.log;
    }
}

// These two commands come before the passes, so a failure there ends the call at once. No address
// command may follow, but polling must still be switched back on.
TEST_F(AccessoryProgrammingTest, ProgramModeAndBootInfoAreNotRetried)
{
    const struct {
        int command;
        int ack;
        const char* log;
    } cases[] = {
            {0xA7, -1, "WriteFirmwareToRoverlyAccessory: Failed to tell device to go into program mode"},
            {0xC5, -1, "WriteFirmwareToRoverlyAccessory: Failed to get boot info, result=0x0"},
            {0xC5, 0x33, "WriteFirmwareToRoverlyAccessory: Failed to get boot info, result=0x33"},
    };
    for (const auto& c : cases) {
        AccessoryJob job(Kind::Cart);
        job.ble.programmer.mFirmware = Image(4096);
        if (c.ack < 0)
            job.loader.FailCommand(c.command, 1);
        else
            job.loader.SetAck(c.command, 1, c.ack);
        LogCapture log;
        EXPECT_FALSE(job.ble.programmer.WriteFirmwareToRoverlyAccessory());
        EXPECT_EQ(log.Count(c.log), 1) << log.Lines().join('|').toStdString();
        EXPECT_EQ(job.loader.Count(0xC0), 0);
        EXPECT_EQ(job.loader.Checks(), (QStringList{"off", "on"})) << "detection is on again";
    }
    // Removes the guard that SetUp stored. The call then fails without sending a command, although
    // polling has been switched off and on around it.
    SetGuard(QVariant());
    AccessoryJob unguarded(Kind::Cart);
    unguarded.ble.programmer.mFirmware = Image(4096);
    EXPECT_FALSE(unguarded.ble.programmer.WriteFirmwareToRoverlyAccessory());
    EXPECT_TRUE(unguarded.loader.Commands().isEmpty()) << "no program mode without its guard";
    EXPECT_EQ(unguarded.loader.Checks(), (QStringList{"off", "on"}));
}

// Polling that cannot be stopped does not block the update: the method logs the warning and
// carries on to success.
TEST_F(AccessoryProgrammingTest, AFailedPollingSwitchIsOnlyAWarning)
{
    AccessoryJob job(Kind::Cart);
    job.ble.programmer.mFirmware = Image(4096);
    job.loader.FailChecks(true);
    LogCapture log;
    EXPECT_TRUE(job.ble.programmer.WriteFirmwareToRoverlyAccessory());
    EXPECT_EQ(log.Count("WriteFirmwareToRoverlyAccessory: Warning! Failed to disable accessory polling loop"), 1);
}

// Verify reads stay corrupt here, so each of the passes 0 to 4 fails at the first block, 0xF200.
// The closing C4 command must not be sent for firmware that was never verified.
TEST_F(AccessoryProgrammingTest, AnActunaAccessoryWhoseVerifyAlwaysFailsGivesUpAfterFivePasses)
{
    AccessoryJob job(Kind::Actuna);
    job.ble.programmer.mFirmware = Image(4096);
    job.loader.CorruptVerifyReads(true);
    LogCapture log;
    EXPECT_FALSE(job.ble.programmer.WriteFirmwareToActunaAccessory(2));
    EXPECT_EQ(log.Count("WriteFirmwareToActunaAccessory: Failed due to validation failure at addr 0xf200"), 5);
    EXPECT_EQ(log.Count("WriteFirmwareToActunaAccessory: Failed to upgrade firmware"), 1);
    EXPECT_EQ(log.Count("WriteFirmwareToActunaAccessory: Updating firmware - Pass 4"), 1);
    EXPECT_EQ(job.loader.Count(0xC4), 0);
    EXPECT_EQ(job.loader.Checks(), (QStringList{"off", "on"}));
}

// Runs the same sequence as for the cart, but addressed to a port and without the zero filling:
// the address command is three bytes long and the closing one a single byte.
TEST_F(AccessoryProgrammingTest, AnActunaAccessoryTakesTheLongForm)
{
    AccessoryJob job(Kind::Actuna);
    const QByteArray image = Image(4096, 9);
    job.ble.programmer.mFirmware = image;
    ASSERT_TRUE(job.ble.programmer.WriteFirmwareToActunaAccessory(2));
    EXPECT_EQ(job.loader.Flash().mid(0x200), image.mid(0x200));
    EXPECT_EQ(job.loader.Commands().first(), QString("a7 78 56 34 12"));
    EXPECT_EQ(job.loader.Commands()[2], QString("c0 00 f2"));
    EXPECT_EQ(job.loader.Commands().last(), QString("c4"));
    for (int port : job.loader.Ports())
        EXPECT_EQ(port, 2);
    for (int parameter : job.loader.Parameters())
        ASSERT_EQ(parameter, 100);
}

// The image covers 0x20000 bytes and has data in pages 0 and 2 only. The whole range is erased,
// yet just those two pages are written, since the erased flash already holds 0xFF elsewhere.
TEST_F(AccessoryProgrammingTest, ACc2640AccessorySkipsBlankPagesAndEndsWithTheChecksum)
{
    AccessoryJob job(Kind::Cc2640);
    ASSERT_TRUE(job.ble.connected);
    // The page size is whatever burst size the driver recommends, so the expected values below are
    // computed from it and not fixed.
    const int page = job.ble.driver->GetRecommendedBurstSize(false);
    ASSERT_GT(page, 0);
    QByteArray image(0x20000, '\xFF');
    image.replace(0, page, Image(page, 1));
    image.replace(2 * page, page, Image(page, 2));
    job.ble.programmer.mFirmware = image;
    LogCapture log;
    ASSERT_TRUE(job.ble.programmer.WriteFirmwareToActunaAccessory2640(1)) << log.Lines().join('|').toStdString();
    QVector<int> sectors;
    // 0x20000 / 0x1000 gives 32 sectors, erased in rising order.
    for (int k = 0; k < 32; ++k)
        sectors << k * 0x1000;
    EXPECT_EQ(job.loader.Erases(), sectors);
    const auto writes = job.loader.Writes();
    ASSERT_EQ(writes.size(), 2);
    EXPECT_EQ(writes[0].first, 0);
    EXPECT_EQ(writes[1].first, 2 * page);
    EXPECT_EQ(job.loader.Reads(), QVector<int>{page}) << "page 0 is never read back";
    EXPECT_EQ(job.loader.Flash(), image);
    EXPECT_EQ(log.Count("Skip blank page"), 0x20000 / page - 2);

    // Adds the image up as little-endian 32-bit words, wrapping on overflow. A blank word is
    // 0xFFFFFFFF and so lowers the sum by one, which means skipped pages still count.
    quint32 sum = 0;
    for (int at = 0; at < image.size(); at += 4)
        sum += quint32(quint8(image[at])) | (quint32(quint8(image[at + 1])) << 8)
               | (quint32(quint8(image[at + 2])) << 16) | (quint32(quint8(image[at + 3])) << 24);
    // The closing data is four zero bytes, the image size 0x20000 with its low byte first (00 00
    // 02 00), and the inverted sum in the same byte order.
    QByteArray finish = QByteArray::fromHex("0000000000000200");
    for (int i = 0; i < 4; ++i)
        finish += char((~sum >> (8 * i)) & 0xFF);
    EXPECT_EQ(job.loader.Finish().toHex(), finish.toHex());

    // Erasing reports the sector number, 0 to 31. Writing then starts again at 10 and adds 80 *
    // offset / 0x20000, reported for the two written pages but not for the blank ones, so the
    // values drop from 31 back to 10.
    std::vector<int> percent;
    for (int k = 0; k < 32; ++k)
        percent.push_back(k);
    percent.push_back(10);
    percent.push_back(10 + 80 * 2 * page / 0x20000);
    EXPECT_EQ(job.ble.percent.mValues, percent);
    EXPECT_EQ(job.ble.sleeps, std::vector<int>{3000});
    EXPECT_EQ(job.loader.Checks(), (QStringList{"off", "on"}));
}

// Covers a failure in each stage from boot info to readback. Whatever the stage, polling has to
// come back on and the closing checksum must not be sent.
TEST_F(AccessoryProgrammingTest, Cc2640FailuresSwitchDetectionBackOn)
{
    const struct {
        int command;
        int occurrence;
        bool corrupt;
        const char* log;
        int error;
    } cases[] = {
            {0xC5, 1, false, "WriteFirmwareToActunaAccessory: Failed to get boot info", 0},
            {0xC1, 3, false, "WriteFirmwareToBleModule: Erase failed at addr 0x00002000", 7},
            {0xC2, 1, false, "Failed to copy burst of %1 bytes of data to flash addr 0x000000", 0},
            {0xC3, 1, false, "Readback failed", 0},
            {0, 0, true, "Readback verification failed", 0},
    };
    for (const auto& c : cases) {
        AccessoryJob job(Kind::Cc2640);
        const int page = job.ble.driver->GetRecommendedBurstSize(false);
        QByteArray image(0x20000, '\xFF');
        // Two pages hold data because page 0 is not read back; with page 1 blank the two readback
        // cases would never be reached.
        image.replace(0, 2 * page, Image(2 * page));
        job.ble.programmer.mFirmware = image;
        if (c.corrupt)
            job.loader.CorruptVerifyReads(true);
        else
            job.loader.FailCommand(c.command, c.occurrence);
        LogCapture log;
        EXPECT_FALSE(job.ble.programmer.WriteFirmwareToActunaAccessory2640(1)) << c.log;
        EXPECT_EQ(job.ble.programmer.mLastError, c.error) << c.log;
        // The burst message is the one with a %1, which takes the page size; arg() returns the
        // other texts unchanged.
        EXPECT_EQ(log.Count(QString::fromLatin1(c.log).arg(page)), 1) << log.Lines().join('|').toStdString();
        EXPECT_EQ(job.loader.Checks(), (QStringList{"off", "on"})) << c.log;
        EXPECT_TRUE(job.loader.Finish().isEmpty());
    }
    AccessoryJob wrongSize(Kind::Cc2640);
    // One byte short of 0x20000, which is refused with error 3 before any command goes out.
    wrongSize.ble.programmer.mFirmware = QByteArray(0x1FFFF, '\xFF');
    EXPECT_FALSE(wrongSize.ble.programmer.WriteFirmwareToActunaAccessory2640(1));
    EXPECT_EQ(wrongSize.ble.programmer.mLastError, 3);
    EXPECT_TRUE(wrongSize.loader.Commands().isEmpty());
}

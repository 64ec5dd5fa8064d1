// The firmware fakes answer the wired driver's requests from their memory model.
#include "Firmware/FakeTrelisUsbDevice.h"
#include "Trelis/TrelisDriver.h"

#include <gtest/gtest.h>

namespace {

// Joins the driver to the fake device's USB side. The device is declared first because the driver
// keeps a pointer into it, and members are destroyed in reverse order.
struct Wired
{
    explicit Wired(const FakeTrelisUsbDevice::Config& config = FakeTrelisUsbDevice::Config()) : device(config), driver(false)
    {
        driver.mUsbDriver = &device.Usb();
    }
    FakeTrelisUsbDevice device;
    TrelisDriver driver;
};

TEST(FakeTrelisUsbDevice, IdentityReplies)
{
    // These settings are what the driver must hand back, so the test covers both the fake's reply
    // layout and the driver's decoding.
    FakeTrelisUsbDevice::Config config;
    config.mFirmwareMajor = 3;
    config.mFirmwareMinor = 9;
    config.mFirmwareText = "X3.9 Jan 1 2024";
    config.mGeneration = 2;
    config.mFirmwareValid = false;
    Wired wired(config);
    long major = 0;
    long minor = 0;
    char text[32] = {};
    ASSERT_TRUE(wired.driver.GetFirmwareVersion(major, minor, text, sizeof(text)));
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 9);
    EXPECT_STREQ(text, "X3.9 Jan 1 2024");
    EXPECT_EQ(wired.driver.GetFirmwareGeneration(), 2);
    EXPECT_FALSE(wired.driver.IsFirmwareValid());
}

// Runs through the memories of one device in sequence. The steps depend on each other: the RAM
// bytes written first at 0x10 are the source of the flash copy near the end.
TEST(FakeTrelisUsbDevice, MemoriesAndCopies)
{
    FakeTrelisUsbDevice::Config config;
    config.mMemoryMapsFlash = false;
    Wired wired(config);
    TrelisDriver& d = wired.driver;

    ASSERT_TRUE(d.WriteRam("\x01\x02\x03\x04", 0x10, 4));
    char back[4] = {};
    int received = 0;
    ASSERT_TRUE(d.ReadRam(back, 0x10, 4, &received));
    EXPECT_EQ(QByteArray(back, received), QByteArray("\x01\x02\x03\x04"));

    // Flash: programming clears bits only; a sector erase sets its sector to 0xFF.
    ASSERT_TRUE(d.WriteFlash("\x0F", 0x1000, 1));
    // The sector has not been erased yet, so writing 0x0F cannot raise any bit and the byte stays
    // 0.
    EXPECT_EQ(wired.device.Flash()[0x1000], '\0');
    ASSERT_TRUE(d.EraseFlashSector(0x1800));
    // 0x1800 lies inside the 4 KB sector from 0x1000 to 0x1FFF; the fake records the sector's
    // start, not the address passed.
    EXPECT_EQ(wired.device.ErasedSectors(), QVector<int>{0x1000});
    ASSERT_TRUE(d.WriteFlash("\x0F", 0x1000, 1));
    ASSERT_TRUE(d.ReadFlash(back, 0x1000, 2, &received));
    // After the erase 0x0F is stored as written, and its neighbour still reads 0xFF.
    EXPECT_EQ(QByteArray(back, 2), QByteArray("\x0F\xFF"));
    ASSERT_TRUE(d.EraseFlash());
    EXPECT_EQ(wired.device.WholeFlashErases(), 1);
    EXPECT_EQ(wired.device.Flash(), QByteArray(0x20000, '\xFF'));

    // The request-160 memory of a device that does not map it onto its flash.
    ASSERT_TRUE(d.WriteMemory("\xAA\xBB", 0x20, 2));
    ASSERT_TRUE(d.ReadMemory(back, 0x20, 2, &received));
    EXPECT_EQ(QByteArray(back, 2), QByteArray("\xAA\xBB"));

    char eeprom[3] = {1, 2, 3};
    ASSERT_TRUE(d.WriteConvEEPROM(eeprom, 0x40, 3));
    EXPECT_EQ(wired.device.Eeprom().mid(0x40, 3), QByteArray("\x01\x02\x03"));
    ASSERT_TRUE(d.WriteXData("\x55", 0x2345, 1));
    ASSERT_TRUE(d.ReadXData(back, 0x2345, 1, &received));
    EXPECT_EQ(back[0], '\x55');

    // The statuses are handed out one per poll and the last one repeats, which is why the loop
    // below sees 0 twice.
    wired.device.SetCopyStatus({0x7FFFFFFF, 100, 0});
    ASSERT_TRUE(d.CopyRamToFlash(0x1000, 0x10, 4));
    EXPECT_EQ(wired.device.Copies(), QStringList{"flash 0x1000 0x10 4"});
    // The whole-flash erase above left 0xFF here, so the copied bits arrive unchanged.
    EXPECT_EQ(wired.device.Flash().mid(0x1000, 4), QByteArray("\x01\x02\x03\x04"));
    int status = -1;
    for (int expected : {0x7FFFFFFF, 100, 0, 0}) {
        ASSERT_TRUE(d.GetCopyStatus(&status));
        EXPECT_EQ(status, expected);
    }

    ASSERT_TRUE(d.AnchorReset(true));
    ASSERT_TRUE(d.GoBootLoader(2));
    ASSERT_TRUE(d.ExecuteCode(0x2000));
    ASSERT_TRUE(d.ResetHardware());
    // Restarts are recorded in call order with their argument, so tests can check the sequence
    // too.
    EXPECT_EQ(wired.device.Restarts(), (QStringList{"anchor 1", "bootloader 2", "execute 0x2000", "reset"}));
}

// With an unlock value configured, the flash refuses erases and writes until that value arrives,
// and sending 0 locks it again.
TEST(FakeTrelisUsbDevice, UnlockFailureAndUnplug)
{
    FakeTrelisUsbDevice::Config config;
    config.mUnlockValue = 0x1234;
    Wired wired(config);
    TrelisDriver& d = wired.driver;
    EXPECT_FALSE(d.EraseFlashSector(0)) << "locked";
    EXPECT_FALSE(d.UnlockUpgrade(0x1111));
    ASSERT_TRUE(d.UnlockUpgrade(0x1234));
    EXPECT_TRUE(wired.device.IsUnlocked());
    EXPECT_TRUE(d.EraseFlashSector(0));
    ASSERT_TRUE(d.UnlockUpgrade(0));
    EXPECT_FALSE(d.WriteFlash("\x00", 0, 1));
    // The rejected value is recorded as well, so this lists attempts, not successes.
    EXPECT_EQ(wired.device.UnlockValues(), (QVector<int>{0x1111, 0x1234, 0}));

    const int before = wired.device.RequestCount();
    // Counts from this call: the first request passes, the second fails and the third passes
    // again. The failed one still counts as a request.
    wired.device.FailAtRequest(2);
    EXPECT_TRUE(d.ResetHardware());
    EXPECT_FALSE(d.ResetHardware());
    EXPECT_TRUE(d.ResetHardware());
    EXPECT_EQ(wired.device.RequestCount(), before + 3);

    // Unlike a scripted failure, unplugging is not limited to one request.
    wired.device.Unplug();
    EXPECT_FALSE(d.ResetHardware());
    EXPECT_FALSE(d.IsFirmwareValid());
}

} // namespace

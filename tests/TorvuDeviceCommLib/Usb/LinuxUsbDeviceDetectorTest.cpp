/*
 * Exercises the detector as a single process-wide instance: starting and stopping it, arming its
 * notifications, and feeding its arrival and removal callbacks by hand. The callbacks raise one
 * shared flag that TakeDevicesChanged reads and clears, so a check must begin with the flag
 * already drained. The maker's vendor ID is global state too, and the tests that change it put the
 * old value back.
 */
#include "Usb/LinuxUsbDeviceDetector.h"
#include "Usb/UsbVendorSettings.h"

#include "TestEnvironment.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

constexpr int kMaker = 0x7A11;  // any id will do; the vendor is configured per deployment

// Sets the maker's ID for one scope. The initializer list saves the old ID before the constructor
// body overwrites it, and the destructor restores it even when an assertion leaves the test early.
class MakerVendor
{
public:
    MakerVendor() : mPrevious(UsbVendorSettings::GetMakerVendorID()) { UsbVendorSettings::SetMakerVendorID(kMaker); }
    ~MakerVendor() { UsbVendorSettings::SetMakerVendorID(mPrevious); }

private:
    int mPrevious;
};

} // namespace

TEST(LinuxUsbDeviceDetectorTest, OneInstanceStartsAndStopsCleanly)
{
    LinuxUsbDeviceDetector::StopUsbDeviceDetector();  // nothing to stop
    EXPECT_EQ(LinuxUsbDeviceDetector::sInstance, nullptr);

    LinuxUsbDeviceDetector::StartUsbDeviceDetector();
    LinuxUsbDeviceDetector* detector = LinuxUsbDeviceDetector::sInstance;
    ASSERT_NE(detector, nullptr);
    LinuxUsbDeviceDetector::StartUsbDeviceDetector();
    EXPECT_EQ(LinuxUsbDeviceDetector::sInstance, detector);
    // Starting only creates the instance; its thread is not running yet at this point.
    EXPECT_FALSE(detector->isRunning());

    EXPECT_TRUE(detector->RegisterForDeviceNotifications());
    EXPECT_TRUE(detector->RegisterForDeviceNotifications());
    // Whichever notification source this machine offers, an armed detector
    // has raised the flag once so that the first poll scans.
    OstranaTest::WaitUntil([&] { return detector->IsWatching() || detector->isFinished(); }, 2000);
    // A detector whose thread has finished is not watching, so the flag is checked only where
    // watching began.
    if (detector->IsWatching()) {
        EXPECT_TRUE(detector->TakeDevicesChanged());
    }

    QElapsedTimer clock;
    clock.start();
    LinuxUsbDeviceDetector::StopUsbDeviceDetector();
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_EQ(LinuxUsbDeviceDetector::sInstance, nullptr);
}

TEST(LinuxUsbDeviceDetectorTest, OnlyWatchedDevicesRaiseTheFlag)
{
    MakerVendor vendor;
    struct Case
    {
        int vendorID;
        int productID;
        bool watched;
    };
    const Case cases[] = {
        {0x0547, 0x2131, true},  {0x0547, 0x2132, false}, {kMaker, 1, true},       {kMaker, 2, true},
        {kMaker, 256, true},     {kMaker, 257, true},     {kMaker, 4, false},      {kMaker, 7, false},
        {0x2457, 0x1002, true},  {0x2457, 0x1030, true},  {0x2457, 0x1003, false}, {0x1234, 1, false},
    };
    LinuxUsbDeviceDetector::StartUsbDeviceDetector();
    LinuxUsbDeviceDetector* detector = LinuxUsbDeviceDetector::sInstance;
    for (const Case& c : cases) {
        // Drains whatever is still raised, so the next read shows this case alone.
        detector->TakeDevicesChanged();
        detector->DeviceAddedCallback(c.vendorID, c.productID);
        EXPECT_EQ(detector->TakeDevicesChanged(), c.watched) << std::hex << c.vendorID << " " << c.productID;
        EXPECT_FALSE(detector->TakeDevicesChanged());
        detector->DeviceRemovedCallback(c.vendorID, c.productID);
        EXPECT_EQ(detector->TakeDevicesChanged(), c.watched);
    }
    // Several arrivals before a poll read as one change.
    detector->DeviceAddedCallback(kMaker, 1);
    detector->DeviceAddedCallback(kMaker, 2);
    EXPECT_TRUE(detector->TakeDevicesChanged());
    EXPECT_FALSE(detector->TakeDevicesChanged());
    LinuxUsbDeviceDetector::StopUsbDeviceDetector();
}

TEST(LinuxUsbDeviceDetectorTest, WithoutConfiguredVendorTheMakersIdsAreNotWatched)
{
    const int previous = UsbVendorSettings::GetMakerVendorID();
    UsbVendorSettings::SetMakerVendorID(0);
    // Zero means that no vendor is configured, so a device reporting ID 0 must not match by plain
    // equality.
    EXPECT_FALSE(LinuxUsbDeviceDetector::IsWatchedDevice(0, 1));
    EXPECT_TRUE(LinuxUsbDeviceDetector::IsWatchedDevice(0x0547, 0x2131));
    UsbVendorSettings::SetMakerVendorID(previous);
}

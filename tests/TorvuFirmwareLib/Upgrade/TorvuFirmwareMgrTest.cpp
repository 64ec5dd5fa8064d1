#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Usb/FakeUsbDriver.h"

#include <gtest/gtest.h>

namespace {

TEST(FirmwareMgr, DevicesAreRegisteredOnceAndForgottenWhenRemoved)
{
    TorvuFirmwareMgr manager;
    FakeUsbDriver usb(0x0945, 12);
    FakeUsbDriver other(0x0945, 2);
    EXPECT_FALSE(manager.OnDeviceAdded(nullptr, nullptr));
    EXPECT_TRUE(manager.OnDeviceAdded(&usb, nullptr));
    EXPECT_TRUE(manager.OnDeviceAdded(&usb, nullptr));
    EXPECT_EQ(manager.DeviceCount(), 1);
    ASSERT_TRUE(manager.FindDevice(&usb));
    EXPECT_EQ(manager.FindDevice(&usb)->GetUsbDriver(), &usb);
    EXPECT_EQ(manager.FindDevice(&other), nullptr);
    EXPECT_FALSE(manager.IsDeviceUpgrading(&usb)) << "nothing is being upgraded";
    manager.PollForUpgrade(nullptr);
    manager.OnDeviceRemoved(&other, nullptr);
    EXPECT_EQ(manager.DeviceCount(), 1);
    manager.OnDeviceRemoved(&usb, nullptr);
    EXPECT_EQ(manager.DeviceCount(), 0);
}

TEST(FirmwareDevice, WithoutAWirelessDriverItReportsNoVersion)
{
    TorvuFirmwareDevice device(nullptr);
    EXPECT_FALSE(device.LoadFirmwareInfo());
    EXPECT_TRUE(device.GetFirmwareVersionString().isEmpty());
}

} // namespace

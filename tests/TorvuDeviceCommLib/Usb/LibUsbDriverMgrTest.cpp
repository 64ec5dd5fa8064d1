/*
 * Checks the libusb manager, the registry that owns it and the driver class with no matching
 * device attached, so scans find nothing and requests fail cleanly. A manager scans only while
 * mChecksPending is above zero and reports changes to the handler passed in. The tests share
 * process-wide state: sInstance, which is set while a manager lives, and the maker vendor ID,
 * which each test that changes it puts back.
 */
#include "Usb/LibUsbDriver.h"
#include "Usb/LibUsbDriverMgr.h"
#include "Usb/UsbDriverMgrList.h"
#include "Usb/UsbVendorSettings.h"

#include <gtest/gtest.h>

namespace {

class CountingHandler : public UsbDriverEventHandler
{
public:
    void OnDeviceAdded(UsbDriver*) override { ++added; }
    void OnDeviceRemoved(UsbDriver*) override { ++removed; }
    int added = 0;
    int removed = 0;
};

} // namespace

// Each CheckDevices call uses up one pending check, so three calls bring the count from 3 to 0. At
// 0 the call returns false and the count does not go negative.
TEST(LibUsbDriverMgrTest, ScansOnlyWhilePending)
{
    LibUsbDriverMgr manager;
    EXPECT_EQ(LibUsbDriverMgr::sInstance, &manager);
    CountingHandler handler;
    EXPECT_EQ(manager.mChecksPending.load(), 0);
    EXPECT_FALSE(manager.CheckDevices(&handler));
    EXPECT_EQ(manager.mChecksPending.load(), 0);

    manager.mChecksPending = 3;
    for (int i = 0; i < 3; ++i)
        manager.CheckDevices(&handler);
    EXPECT_EQ(manager.mChecksPending.load(), 0);
    EXPECT_FALSE(manager.CheckDevices(&handler));
    // Nothing of ours is plugged into this machine.
    EXPECT_EQ(handler.added, 0);
    EXPECT_EQ(handler.removed, 0);
    EXPECT_EQ(manager.GetDeviceCount(), 0);

    std::vector<UsbDriver*> drivers;
    EXPECT_TRUE(manager.GetAllDevices(drivers, 0));
    EXPECT_TRUE(drivers.empty());
    EXPECT_EQ(manager.ConnectDevice(&handler, QStringLiteral("anything")), nullptr);
    // Reset succeeds with a null driver and reports no removal.
    EXPECT_TRUE(manager.Reset(&handler, nullptr));
    EXPECT_EQ(handler.removed, 0);
}

TEST(LibUsbDriverMgrTest, RegistryStartsScansAndStopsWithoutDevices)
{
    {
        // The list sits in an inner block so that its destructor runs before the final check that
        // sInstance is null again.
        UsbDriverMgrList list;
        EXPECT_TRUE(list.Init(true, false));
        ASSERT_EQ(list.GetManagers().size(), 2u); // libusb, then the Tethra adapters
        ASSERT_NE(LibUsbDriverMgr::sInstance, nullptr);
        LibUsbDriverMgr::sInstance->mChecksPending = 3;
        CountingHandler handler;
        // The fourth call finds no check pending. The registry still returns true there, whereas
        // the manager on its own returns false.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(list.CheckDevices(&handler));
        EXPECT_EQ(handler.added, 0);
        std::vector<UsbDriver*> drivers;
        list.GetAllDevices(drivers, 0);
        EXPECT_TRUE(drivers.empty());
        EXPECT_EQ(list.ConnectDevice(&handler, QStringLiteral("x")), nullptr);
    }
    EXPECT_EQ(LibUsbDriverMgr::sInstance, nullptr);
}

TEST(LibUsbDriverMgrTest, ServedVendors)
{
    // The maker ID is static, so the old value is saved here and restored at the end to keep other
    // tests unaffected.
    const int previous = UsbVendorSettings::GetMakerVendorID();
    UsbVendorSettings::SetMakerVendorID(0);
    // These two vendors are served even with the maker ID at 0. Vendor 0 is not served, although
    // it equals that setting.
    EXPECT_TRUE(LibUsbDriverMgr::IsServedVendor(0x0547));
    EXPECT_TRUE(LibUsbDriverMgr::IsServedVendor(0x2457));
    EXPECT_FALSE(LibUsbDriverMgr::IsServedVendor(0));
    EXPECT_FALSE(LibUsbDriverMgr::IsServedVendor(0x1234));
    UsbVendorSettings::SetMakerVendorID(0x1234);
    EXPECT_TRUE(LibUsbDriverMgr::IsServedVendor(0x1234));
    UsbVendorSettings::SetMakerVendorID(previous);
}

// Runs the same requests on a driver with a device record and on one built from null. The record
// supplies only the IDs; without it the vendor ID reads 0.
TEST(LibUsbDriverTest, WithoutAnOpenDeviceEveryRequestFails)
{
    LibUsbDeviceRecord record;
    record.vendorID = 0x0547;
    record.productID = 0x2131;
    LibUsbDriver withRecord(&record);
    LibUsbDriver withoutRecord(nullptr);
    EXPECT_EQ(withRecord.GetVendorID(), 0x0547);
    EXPECT_EQ(withRecord.GetProductID(), 0x2131);
    EXPECT_EQ(withoutRecord.GetVendorID(), 0);
    for (LibUsbDriver* driver : {&withRecord, &withoutRecord}) {
        unsigned char buffer[4] = {};
        // Starts at 7 so that the check below proves the failed request reset the count to 0.
        int count = 7;
        EXPECT_FALSE(driver->VendorRequestIn(1, 0, 0, buffer, 4, &count));
        EXPECT_EQ(count, 0);
        EXPECT_FALSE(driver->VendorRequestOut(1, 0, 0, buffer, 4));
        EXPECT_FALSE(driver->BulkReadRequest(0x82, buffer, 4, &count));
        EXPECT_FALSE(driver->BulkWriteRequest(2, buffer, 4, &count));
        EXPECT_FALSE(driver->ClearEpStall(0x82));
        EXPECT_FALSE(driver->AbortEp(0x82));
        EXPECT_EQ(driver->GetCurrentFrame(), 0);
        EXPECT_EQ(driver->GetTransportType(), 1);
        EXPECT_EQ(driver->GetTransportDriver(), driver);
        EXPECT_FALSE(driver->IsHighSpeed());
    }
}

TEST(UsbVendorSettingsTest, ZeroMatchesNoDevice)
{
    const int previous = UsbVendorSettings::GetMakerVendorID();
    UsbVendorSettings::SetMakerVendorID(0);
    EXPECT_FALSE(UsbVendorSettings::IsMakerVendorID(0));
    // The setting keeps 16 bits, so 0x1ABCD is stored as 0xABCD.
    UsbVendorSettings::SetMakerVendorID(0x1ABCD);
    EXPECT_EQ(UsbVendorSettings::GetMakerVendorID(), 0xABCD);
    UsbVendorSettings::SetMakerVendorID(previous);
}

/*
 * Tests the Linux BLE scanner without radio hardware. One test goes through the shared scanner on
 * a machine that has no adapter, one checks how service ids are folded, and one feeds
 * advertisements straight into a scanner and tries the device it creates while unconnected.
 */
#include <gtest/gtest.h>

#include <QBluetoothLocalDevice>
#include <QElapsedTimer>

#include "BLE/IBLEScanner.h"
#include "BLE/LinuxBLEDevice.h"
#include "BLE/LinuxBLEScanner.h"
#include "TestEnvironment.h"
#include "TorvuBLE/TorvuBLEDriver.h"

namespace {

bool HasAdapter()
{
    return !QBluetoothLocalDevice::allDevices().isEmpty();
}

TEST(LinuxBLEScanner, WithoutAnAdapterTheScanIsEmptyAndNothingHangs)
{
    // The expectations below hold only without an adapter, so the test is skipped where one is
    // found.
    if (HasAdapter())
        GTEST_SKIP() << "a Bluetooth adapter is present";
    QElapsedTimer timer;
    timer.start();
    IBLEScanner* scanner = IBLEScanner::GetInstance();
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(scanner, IBLEScanner::GetInstance());
    EXPECT_FALSE(scanner->IsBLEOnAndAuthorized());
    EXPECT_TRUE(scanner->StartScan());
    EXPECT_TRUE(scanner->StartScan());
    // The scanning state of this scanner is its own, not the base's.
    EXPECT_FALSE(scanner->IsScanning());
    // The condition never becomes true, so this is a plain wait of 100 ms for late scan results.
    OstranaTest::WaitUntil([] { return false; }, 100);
    QVector<BLEDeviceInfo> devices;
    scanner->GetAvailableDevices(devices);
    EXPECT_TRUE(devices.isEmpty());
    EXPECT_EQ(scanner->GetBLEDevice("Temp 123-456"), nullptr);
    EXPECT_TRUE(scanner->DoSyncAdvert("sync"));
    scanner->Sleep();
    scanner->Resume();
    scanner->Reset();
    EXPECT_TRUE(scanner->StopScan());

    TorvuBLEDriver driver;
    EXPECT_FALSE(driver.Connect("Temp 123-456"));

    IBLEScanner::FreeInstance();
    EXPECT_LT(timer.elapsed(), 10000);
}

// A 16-bit id comes out with its bytes swapped: 0x180D becomes 0x0D18 = 3352 and 0x2A37 becomes
// 0x372A = 14122. IsAcceptedService expects ids in this folded form, which is why 3352 is
// accepted. A null UUID gives 0.
TEST(LinuxBLEScanner, UuidsFoldAsTheStackDeliversThem)
{
    EXPECT_EQ(LinuxBLEDevice::ConvertUuid(QBluetoothUuid(quint16(0x180D))), 3352);
    EXPECT_EQ(LinuxBLEDevice::ConvertUuid(QBluetoothUuid(quint16(0x2A37))), 14122);
    EXPECT_EQ(LinuxBLEDevice::ConvertUuid(QBluetoothUuid(QStringLiteral("{4a000102-0004-1000-8000-00805f9b34fb}"))),
              0x4A000204);
    EXPECT_EQ(LinuxBLEDevice::ConvertUuid(QBluetoothUuid()), 0);
    EXPECT_TRUE(LinuxBLEDevice::IsAcceptedService(0x4A000100));
    EXPECT_TRUE(LinuxBLEDevice::IsAcceptedService(0x70C399CD));
    EXPECT_TRUE(LinuxBLEDevice::IsAcceptedService(3352));
    EXPECT_FALSE(LinuxBLEDevice::IsAcceptedService(0x0F18));
}

TEST(LinuxBLEScanner, UnconnectedDeviceRefusesGattAccess)
{
    LinuxBLEScanner scanner;
    QBluetoothDeviceInfo info(QBluetoothAddress(QStringLiteral("00:11:22:33:44:55")),
                              QStringLiteral("Temp 123-456>X"), 0);
    info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    // The same advertisement twice must give one entry. Its name is listed only up to the '>', and
    // GetBLEDevice finds the device by that shortened name.
    scanner.OnAdvertisement(info);
    scanner.OnAdvertisement(info);
    QVector<BLEDeviceInfo> devices;
    scanner.GetAvailableDevices(devices);
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].mName, "Temp 123-456");
    EXPECT_EQ(devices[0].mInterfaceType, 1047);
    EXPECT_FALSE(devices[0].mConnected);

    IBLEDevice* device = scanner.GetBLEDevice("Temp 123-456");
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->SendData(0x4A000002, "x", 1, false));
    EXPECT_FALSE(device->RecvData(0x4A000001, 2));
    EXPECT_FALSE(device->EnableNotifications(0x4A000003, true));
    int received = 0;
    char buffer[4];
    EXPECT_FALSE(device->RecvData(0x4A000001, buffer, 4, received));
    EXPECT_FALSE(device->IsConnected());
    EXPECT_FALSE(device->Connect(-1));
    EXPECT_TRUE(device->Disconnect());

    QBluetoothDeviceInfo other(QBluetoothAddress(QStringLiteral("00:11:22:33:44:56")),
                               QStringLiteral("Unknown thing"), 0);
    other.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    scanner.OnAdvertisement(other);
    // Emptied so that the count comes from the second call alone. The device with the unknown name
    // is left out, and the first one stays listed.
    devices.clear();
    scanner.GetAvailableDevices(devices);
    EXPECT_EQ(devices.size(), 1);
}

} // namespace

/*
 * Runs the driver with a wireless sensor on its USB cable: commands go from TorvuBLEDriver into a
 * fake USB device, and a bridge passes them to the BLE fake. SetUsbDriver enters and leaves this
 * mode, and GetInterfaceID shows which state the driver is in. The name of the bridged device is
 * visible just in the log, so one test captures Qt messages while SetUsbDriver runs.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "FakeBLESensor.h"
#include "TestEnvironment.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "Usb/FakeUsbDriver.h"
#include "Usb/UsbBleBridge.h"

using namespace TorvuBLEProtocol;

namespace {

// A wireless sensor on its USB cable: the BLE fake behind a fake USB link.
struct CabledSensor
{
    explicit CabledSensor(const FakeBLESensorConfig& config = FakeBLESensorConfig())
        : usb(0x7A11, 0x0107), sensor(config)
    {
        usb.SetBulkReadTimeout(5000);
        usb.SetDefaultResults(false, true);
        usb.SetReadReleaseRequest(251, 0x3300, 0x82);
        bridge = std::make_unique<UsbBleBridge>(usb, sensor);
    }
    ~CabledSensor()
    {
        // Lets the sensor finish before the bridge goes; the bridge is built on usb and sensor, so
        // it must be destroyed before them.
        sensor.Flush();
        bridge.reset();
    }
    FakeUsbDriver usb;
    FakeBLESensor sensor;
    std::unique_ptr<UsbBleBridge> bridge;
};

// Qt's message handler is a plain function and cannot capture a local list, so the test hands its
// list over here.
QStringList* sLog = nullptr;
void CaptureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (sLog)
        sLog->append(text);
}

bool HasCall(FakeUsbDriver& usb, int value, int index)
{
    for (const auto& call : usb.GetVendorCalls(251)) {
        if (call.value == value && call.index == index)
            return true;
    }
    return false;
}

TEST(TorvuBLEUsbBridge, CommandsTravelOverTheCableAndTheNameIsRead)
{
    CabledSensor cable;
    {
        TorvuBLEDriver driver;
        driver.SetTimingPercent(5);
        driver.SetUsbDriver(&cable.usb, true);
        EXPECT_TRUE(HasCall(cable.usb, 0, 0x3500));
        // The ID is the product number given to the fake USB device, and it returns to 0 after the
        // driver is detached.
        EXPECT_EQ(driver.GetInterfaceID(), 0x0107);
        EXPECT_EQ(driver.GetRecommendedBurstSize(false), 256);
        int major = 0, minor = 0;
        ASSERT_TRUE(driver.GetFirmwareVersion(major, minor, nullptr));
        EXPECT_EQ(minor, 7);
        BleConnectionInfo info;
        ASSERT_TRUE(driver.GetBleConnectionInfo(info));
        EXPECT_EQ(info.mSerialNumber, 123456);

        driver.SetUsbDriver(nullptr, false);
        EXPECT_TRUE(HasCall(cable.usb, 1, 0x3500));
        EXPECT_EQ(driver.GetInterfaceID(), 0);
        EXPECT_FALSE(driver.SendNop());
    }
}

TEST(TorvuBLEUsbBridge, NameOfTheBridgedDevice)
{
    struct Case
    {
        QByteArray names[2];
        const char* expected;
        int reads;
    };
    // The second name is used up to its '>', so "T>x" adds "T", and one without '>' is used whole.
    // When the first name is empty, only the joining space is left and one more read is made.
    const Case cases[] = {
        {{"Temp 123-456", "T>x"}, "Temp 123-456 T", 2},
        {{"Temp 123-456", "plain"}, "Temp 123-456 plain", 2},
        {{"", "T>x"}, " ", 3},
    };
    for (const Case& c : cases) {
        FakeBLESensorConfig config;
        config.mDeviceNames[0] = c.names[0];
        config.mDeviceNames[1] = c.names[1];
        CabledSensor cable(config);
        TorvuBLEDriver driver;
        driver.SetTimingPercent(5);
        QStringList log;
        sLog = &log;
        QtMessageHandler previous = qInstallMessageHandler(CaptureLog);
        driver.SetUsbDriver(&cable.usb, true);
        qInstallMessageHandler(previous);
        // log is local to this pass, so the pointer must not outlive it.
        sLog = nullptr;
        EXPECT_TRUE(log.contains(QString("Device Name: '%1'").arg(c.expected))) << c.expected;
        cable.sensor.Flush();
        // Counted before GetDeviceName is called, to cover just the reads made by SetUsbDriver.
        EXPECT_EQ(cable.sensor.Commands(READ_DEVICE_NAME).size(), c.reads) << c.expected;
        EXPECT_EQ(driver.GetDeviceName(0), QString::fromLatin1(c.names[0])) << c.expected;
    }
}

TEST(TorvuBLEUsbBridge, ConnectLeavesTheBridge)
{
    CabledSensor cable;
    TorvuBLEDriver driver;
    driver.SetTimingPercent(5);
    driver.SetUsbDriver(&cable.usb, false);
    EXPECT_EQ(driver.GetInterfaceID(), 0x0107);
    // The connection fails, yet the driver has already left the cable: its interface ID is back to
    // 0.
    EXPECT_FALSE(driver.Connect(""));
    EXPECT_EQ(driver.GetInterfaceID(), 0);
    EXPECT_EQ(driver.GetRecommendedBurstSize(false), 256);
}

} // namespace

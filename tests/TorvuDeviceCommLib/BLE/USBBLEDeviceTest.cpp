/*
 * Exercises the USB transport of a BLE device against a fake driver, from packet layout to
 * replacing one driver with another. Passing a driver to SetUsbDriver starts a receive thread on
 * endpoint 0x82, and the chunks it reads reach the sink through OnRecvData. SendData and RecvData
 * go out as packets on endpoint 0x03. What the thread delivers arrives at its own pace, so the
 * tests poll for it with WaitUntil. SetUsbDriver(nullptr) ends the thread before it returns.
 */
#include "BLE/IBLEDeviceEvents.h"
#include "BLE/USBBLEDevice.h"
#include "TorvuBLE/TorvuBLEProtocol.h"

#include "FakeBLESensor.h"
#include "TestEnvironment.h"
#include "Usb/FakeUsbDriver.h"
#include "Usb/UsbBleBridge.h"

#include <QElapsedTimer>
#include "Threads/ZMutex.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Keeps what the device reports so that a test can compare it later. Callbacks may run on the
// receive thread while the test polls, hence the mutex; Values() and DeviceErrors() return copies,
// so a caller can walk the result without holding the lock.
class RecordingSink : public IBLEDeviceEvents
{
public:
    struct Value
    {
        int charId;
        QByteArray bytes;
    };
    void OnRecvData(int charId, const void* data, int length) override
    {
        ZMutexLocker lock(&mMutex);
        // The QByteArray constructor copies length bytes, so the record stays valid after the
        // caller reuses its buffer.
        values.push_back({charId, QByteArray(static_cast<const char*>(data), length)});
    }
    void OnError(int charId, int code) override
    {
        ZMutexLocker lock(&mMutex);
        charErrors.push_back({charId, code});
    }
    void OnError(int code) override
    {
        ZMutexLocker lock(&mMutex);
        deviceErrors.push_back(code);
    }
    void OnConnected() override {}
    void OnDisconnected(int) override {}

    std::vector<Value> Values()
    {
        ZMutexLocker lock(&mMutex);
        return values;
    }
    std::vector<int> DeviceErrors()
    {
        ZMutexLocker lock(&mMutex);
        return deviceErrors;
    }

    ZMutex mMutex;
    std::vector<Value> values;
    std::vector<std::pair<int, int>> charErrors;
    std::vector<int> deviceErrors;
};

} // namespace

TEST(USBBLEDeviceTest, PacketsOnTheWire)
{
    unsigned char packet[USBBLEDevice::kPacketSize];
    QByteArray payload(100, '\0');
    // Each byte equals its index, so a payload copied from a wrong offset would not compare equal.
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i);
    // A packet is two id bytes plus at most 62 payload bytes. The low half of 0x4A000203 gives 02
    // and 03, and of the 100 bytes only the first 62 fit, hence the result 64.
    EXPECT_EQ(USBBLEDevice::BuildWritePacket(0x4A000203, payload.constData(), payload.size(), packet), 64);
    EXPECT_EQ(packet[0], 0x02);
    EXPECT_EQ(packet[1], 0x03);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(packet + 2), 62), payload.left(62));
    unsigned char request[3];
    // A read request is three bytes: the first id byte with the top bit set, the second id byte
    // and the wanted length. For 0x4A000003 and 5 that is 00 | 80, 03, 05.
    USBBLEDevice::BuildReadRequest(0x4A000003, 5, request);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(request), 3).toHex(), QByteArray("800305"));
}

TEST(USBBLEDeviceTest, AttachDetachAndTraffic)
{
    FakeUsbDriver usb(0x7A11, 0x0107);
    usb.SetDefaultResults(false, true);
    usb.SetBulkReadTimeout(5000);
    usb.SetReadReleaseRequest(251, 0x3300, 0x82);
    RecordingSink sink;
    USBBLEDevice device;
    device.SetEventHandler(&sink);
    // Without a driver both sending and requesting must fail instead of reaching for one.
    EXPECT_FALSE(device.IsConnected());
    EXPECT_FALSE(device.SendData(0x4A000101, "x", 1, false));
    EXPECT_FALSE(device.RecvData(0x4A000101, 0));

    // Queued before the driver is attached, so the receive thread finds all three chunks in this
    // order. The first two bytes select the characteristic: 00 03 becomes 0x4A000003 and the ten
    // bytes after them are the value.
    usb.QueueBulkIn(0x82, Hex("0003") + Hex("00112233445566778899"));
    usb.QueueBulkIn(0x82, Hex("01"));  // too short to carry a value
    usb.QueueBulkIn(0x82, Hex("0104aa"));
    device.SetUsbDriver(&usb);
    EXPECT_TRUE(device.IsConnected());
    EXPECT_EQ(device.mInterfaceType, 0x0107);
    // Attaching clears a stall once on each of the two endpoints in use.
    EXPECT_EQ(usb.GetClearStallCount(0x82), 1);
    EXPECT_EQ(usb.GetClearStallCount(0x03), 1);
    EXPECT_TRUE(device.Connect(0));
    EXPECT_TRUE(device.EnableNotifications(0x4A000101, true));
    int received = 0;
    char buffer[4];
    // The overload that fills a caller's buffer reports failure even while connected; values come
    // through the sink instead.
    EXPECT_FALSE(device.RecvData(0x4A000101, buffer, 4, received));

    // Three chunks give two values. The short one is dropped without ending the loop, since the
    // chunk queued behind it still arrives.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return sink.Values().size() == 2; }, 2000));
    const auto values = sink.Values();
    EXPECT_EQ(values[0].charId, 0x4A000003);
    EXPECT_EQ(values[0].bytes.size(), 10);
    EXPECT_EQ(values[1].charId, 0x4A000104);
    EXPECT_EQ(values[1].bytes.toHex(), QByteArray("aa"));

    EXPECT_TRUE(device.SendData(0x4A000201, "\x01\x02", 2, true));
    EXPECT_TRUE(device.RecvData(0x4A000003, 5));
    const auto writes = usb.GetBulkWrites(0x03);
    ASSERT_EQ(writes.size(), 2u);
    // A short write is not padded: two id bytes, 02 01, then the two payload bytes.
    EXPECT_EQ(writes[0].toHex(), QByteArray("02010102"));
    EXPECT_EQ(writes[1].toHex(), QByteArray("800305"));

    usb.FailNextBulkWrite(0x03);
    EXPECT_FALSE(device.SendData(0x4A000201, "\x01", 1, false));
    usb.FailNextBulkWrite(0x03);
    EXPECT_FALSE(device.RecvData(0x4A000202, 1));
    // Read without waiting, so the errors must have been reported by the time the failed calls
    // returned. Each carries the full characteristic id and -1.
    ASSERT_EQ(sink.charErrors.size(), 2u);
    EXPECT_EQ(sink.charErrors[0], std::make_pair(0x4A000201, -1));
    EXPECT_EQ(sink.charErrors[1], std::make_pair(0x4A000202, -1));

    device.SetUsbDriver(nullptr);
    EXPECT_FALSE(device.IsConnected());
    EXPECT_FALSE(device.isRunning());
    // Detaching sends vendor request 251 once, with the index given to SetReadReleaseRequest
    // above.
    const auto detach = usb.GetVendorCalls(251);
    ASSERT_EQ(detach.size(), 1u);
    EXPECT_EQ(detach[0].index, 0x3300);
    EXPECT_EQ(detach[0].value, 0);
    EXPECT_TRUE(sink.DeviceErrors().empty());  // the detach is not a device error
}

// The read could wait 5000 ms by itself, so a detach that takes less than 1000 ms shows that the
// release request ended it.
TEST(USBBLEDeviceTest, DetachEndsAWaitingReadThroughTheDevice)
{
    FakeUsbDriver usb(0x7A11, 0x0107);
    usb.SetDefaultResults(false, true);
    usb.SetBulkReadTimeout(5000);
    usb.SetReadReleaseRequest(251, 0x3300, 0x82);
    USBBLEDevice device;
    device.SetUsbDriver(&usb);
    // Makes sure a read has been issued first; otherwise the detach might meet a thread that has
    // nothing to interrupt.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return usb.GetBulkReadCount(0x82) == 1; }, 2000));
    QElapsedTimer clock;
    clock.start();
    device.SetUsbDriver(nullptr);
    EXPECT_LT(clock.elapsed(), 1000);
}

// One failed read gives a single device error of -1 and finishes the thread. IsConnected() stays
// true because the driver is still set, so it says nothing about whether reception runs.
TEST(USBBLEDeviceTest, FailedReadEndsReceptionButKeepsTheDriver)
{
    FakeUsbDriver usb(0x7A11, 0x0107);
    RecordingSink sink;
    USBBLEDevice device;
    device.SetEventHandler(&sink);
    usb.SetBulkReadTimeout(2000);
    usb.QueueBulkInFailure(0x82, 20);
    device.SetUsbDriver(&usb);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return device.isFinished(); }, 3000));
    EXPECT_EQ(sink.DeviceErrors(), std::vector<int>{-1});
    EXPECT_TRUE(device.IsConnected());
    device.SetUsbDriver(nullptr);
}

// No release request is set up here, so the detach has to sit out the pending read until its chunk
// arrives.
TEST(USBBLEDeviceTest, DetachWaitsForThePendingRead)
{
    FakeUsbDriver usb(0x7A11, 0x0107);
    usb.SetBulkReadTimeout(5000);
    // Timed from the queueing, as the chunk's delay is: a busy machine may
    // start the read loop late and leave little of the 300 ms to wait out.
    QElapsedTimer clock;
    clock.start();
    usb.QueueBulkIn(0x82, Hex("000101"), 300);  // the pending read ends after 300 ms
    USBBLEDevice device;
    device.SetUsbDriver(&usb);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return usb.GetBulkReadCount(0x82) == 1; }, 2000));
    device.SetUsbDriver(nullptr);
    // Five milliseconds below the chunk's 300 allow for timer rounding.
    EXPECT_GE(clock.elapsed(), 295);
    EXPECT_FALSE(device.isRunning());
    EXPECT_EQ(usb.PendingBulkInChunks(0x82), 0);
}

TEST(USBBLEDeviceTest, AnotherDriverReplacesTheFirst)
{
    FakeUsbDriver first(0x7A11, 1);
    FakeUsbDriver second(0x7A11, 2);
    first.SetBulkReadTimeout(20);
    second.SetBulkReadTimeout(20);
    first.SetDefaultResults(false, true);
    // Declared after both drivers and therefore destroyed before them, so the detach in its
    // destructor still has a live driver to talk to.
    USBBLEDevice device;
    device.SetUsbDriver(&first);
    device.SetUsbDriver(&second);
    EXPECT_EQ(device.GetUsbDriver(), &second);
    EXPECT_EQ(device.mInterfaceType, 2);
    // Replacing a driver detaches the old one exactly as passing nullptr does, with one request
    // 251.
    EXPECT_EQ(first.GetVendorCalls(251).size(), 1u);
    // Destruction detaches.
}

// Runs both directions through a bridge that joins the fake USB driver to the fake BLE sensor: a
// command must arrive there as a BLE write with the same id and bytes, and streamed samples must
// come back unchanged.
TEST(USBBLEDeviceTest, CarriesTheSensorProtocolOfTheBleFake)
{
    FakeUsbDriver usb(0x7A11, 0x0107);
    usb.SetBulkReadTimeout(5000);
    usb.SetDefaultResults(false, true);
    usb.SetReadReleaseRequest(251, 0x3300, 0x82);
    FakeBLESensor sensor;
    UsbBleBridge bridge(usb, sensor);
    RecordingSink sink;
    USBBLEDevice device;
    device.SetEventHandler(&sink);
    device.SetUsbDriver(&usb);

    const QByteArray command = Hex("0102030405");
    EXPECT_TRUE(device.SendData(0x4A000102, command.constData(), command.size(), false));
    sensor.Flush();
    const auto writes = sensor.Writes();
    ASSERT_FALSE(writes.isEmpty());
    EXPECT_EQ(writes[0].mCharId, 0x4A000102u);
    EXPECT_EQ(writes[0].mBytes, command);

    const QVector<quint16> values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const int sampleChar = static_cast<int>(TorvuBLEProtocol::CharId(1, TorvuBLEProtocol::kIndexSamples));
    const int packets = sensor.StreamValues(0, values, 4);
    sensor.Flush();
    // Waits for as many sample chunks as the sensor says it sent; values of other characteristics
    // are not counted.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] {
        int samples = 0;
        for (const auto& v : sink.Values())
            samples += v.charId == sampleChar ? 1 : 0;
        return samples >= packets;
    }, 3000));
    QByteArray stream;
    for (const auto& v : sink.Values()) {
        if (v.charId == sampleChar)
            stream += v.bytes.mid(1);  // drop the sequence byte
    }
    QByteArray expected;
    for (quint16 value : values) {
        // Samples travel low byte first, so 10 becomes 0A 00.
        expected += static_cast<char>(value & 0xFF);
        expected += static_cast<char>(value >> 8);
    }
    EXPECT_EQ(stream, expected);
    device.SetUsbDriver(nullptr);
}

/*
 * Checks a serial port that uses USB vendor requests for its settings and bulk endpoints for its
 * data. A fake USB driver records what goes out, answers from scripted replies and hands over
 * queued bulk data. The port empties the bulk input into a queue in the background and ReadData
 * serves from that queue, so timing and the queue limit matter here. The fixture attaches the fake
 * in SetUp and stops the thread before either object is destroyed.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <vector>

#include "Serial/USBToSerialDriver.h"
#include "TestEnvironment.h"
#include "Usb/FakeUsbDriver.h"

namespace {

struct Call { int request; int value; };

std::vector<Call> OutCalls(const FakeUsbDriver& usb)
{
    std::vector<Call> calls;
    for (const auto& c : usb.GetVendorCalls()) {
        if (!c.in)
            calls.push_back({c.request, c.value});
    }
    return calls;
}

class UsbToSerial : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Results and the short bulk timeout are set before the fake is attached, since the port
        // may use it from then on.
        usb.SetDefaultResults(true, true);
        usb.SetBulkReadTimeout(20);
        port.SetUsbDriver(&usb);
    }
    void TearDown() override { port.KillThread(); }

    FakeUsbDriver usb{0x0945, 256};
    USBToSerialDriver port{true};
};

} // namespace

TEST_F(UsbToSerial, LineSettingsGoOutAsRequests)
{
    ASSERT_TRUE(port.SetParams(19200, ISerialPort::NoParity, 8, 1));
    auto calls = OutCalls(usb);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].request, 22);
    EXPECT_EQ(calls[0].value, 1);
    EXPECT_EQ(calls[1].request, 19);
    EXPECT_EQ(calls[1].value, 1);
    EXPECT_EQ(calls[2].request, 17);
    EXPECT_EQ(calls[2].value, 19200);
    EXPECT_EQ(calls[3].request, 16);

    // The divisor is 750000 / baud rounded down: 115200 gives 6.51 and so 6, 2400 gives 312.5 and
    // so 312. These rates go out as request 18, while 19200 went out unchanged as request 17.
    struct Rate { int baud; int divisor; };
    for (const Rate rate : {Rate{125000, 6}, Rate{115200, 6}, Rate{57600, 13}, Rate{2400, 312}}) {
        usb.ClearVendorCalls();
        ASSERT_TRUE(port.SetParams(rate.baud, ISerialPort::NoParity, 8, 1));
        calls = OutCalls(usb);
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[2].request, 18) << rate.baud;
        EXPECT_EQ(calls[2].value, rate.divisor) << rate.baud;
    }
}

TEST_F(UsbToSerial, RatesWithoutADivisorAreRefused)
{
    // 750001 gives a divisor of 0, and 5 gives 150000, too large for the 16-bit value of a USB
    // request.
    for (int baud : {0, -9600, 750001, 5}) {
        usb.ClearVendorCalls();
        EXPECT_FALSE(port.SetParams(baud, ISerialPort::NoParity, 8, 1)) << baud;
        for (const Call& c : OutCalls(usb))
            EXPECT_NE(c.request, 18) << baud;
    }
    EXPECT_EQ(USBToSerialDriver::DivisorFor(750000), 1);
}

TEST_F(UsbToSerial, FailedFlowControlStopsTheSettings)
{
    // Request 22 comes first, so a failure there must leave it as the only one sent.
    usb.AddOutResult(22, FakeUsbDriver::kAny, FakeUsbDriver::kAny, false);
    EXPECT_FALSE(port.SetParams(9600, ISerialPort::NoParity, 8, 1));
    EXPECT_EQ(OutCalls(usb).size(), 1u);
}

TEST_F(UsbToSerial, GettersNeedTheExactReplyLength)
{
    usb.AddInReply(24, FakeUsbDriver::kAny, FakeUsbDriver::kAny, QByteArray("\x05", 1));
    int bits = 0;
    bool first = false, second = true;
    ASSERT_TRUE(port.GetBits(&bits, &first, &second));
    EXPECT_EQ(bits, 8);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    // One byte is not the length of a rate reply, so the call fails and leaves the caller's 7
    // alone.
    usb.AddInReply(17, FakeUsbDriver::kAny, FakeUsbDriver::kAny, QByteArray("\x80", 1));
    int baud = 7;
    EXPECT_FALSE(port.GetBaudRate(&baud));
    EXPECT_EQ(baud, 7);
    // Two little-endian 16-bit counts: 10 00 is 16, and 02 01 is 0x0102, or 258.
    usb.AddInReply(23, FakeUsbDriver::kAny, FakeUsbDriver::kAny, QByteArray("\x10\x00\x02\x01", 4));
    int receive = 0, transmit = 0;
    ASSERT_TRUE(port.GetQueueStats(&receive, &transmit));
    EXPECT_EQ(receive, 16);
    EXPECT_EQ(transmit, 258);
}

TEST_F(UsbToSerial, BytesFlowThroughTheBulkEndpoints)
{
    ASSERT_TRUE(port.WriteData("\x01\x02\x03", 3));
    EXPECT_EQ(usb.GetBulkWritten(2), QByteArray("\x01\x02\x03", 3));

    usb.QueueBulkIn(0x82, QByteArray("0123456789"), 100);
    QElapsedTimer timer;
    timer.start();
    char buffer[16];
    int count = 0;
    // Ten bytes are asked for and ten come, so the read returns before its 500 ms are over.
    ASSERT_TRUE(port.ReadData(buffer, 10, &count, 500));
    EXPECT_EQ(count, 10);
    EXPECT_LT(timer.elapsed(), 450);
    EXPECT_EQ(QByteArray(buffer, count), QByteArray("0123456789"));

    usb.QueueBulkIn(0x82, QByteArray("abcd"));
    timer.restart();
    // With four of ten bytes the read waits out its timeout, then succeeds with what it has.
    ASSERT_TRUE(port.ReadData(buffer, 10, &count, 500));
    EXPECT_GE(timer.elapsed(), 450);
    EXPECT_EQ(QByteArray(buffer, count), QByteArray("abcd"));
}

TEST_F(UsbToSerial, OverflowFailsOneReadOnceTheQueueIsEmpty)
{
    const QByteArray chunk(2048, 'x');
    // 34 chunks are 69632 bytes, less than the 70000 byte buffer below, so the count is limited by
    // the queue: 31 chunks make 63488 bytes, 32 would make 65536.
    for (int i = 0; i < 34; ++i)
        usb.QueueBulkIn(0x82, chunk);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return usb.PendingBulkInChunks(0x82) == 0; }, 3000));
    std::vector<char> buffer(70000);
    int count = 0;
    ASSERT_TRUE(port.ReadData(buffer.data(), static_cast<int>(buffer.size()), &count, 0));
    EXPECT_EQ(count, 2048 * 31); // the 32nd chunk would pass 65525 bytes
    // The overflow is held back until the queued bytes have been read; it then fails one call and
    // is cleared.
    EXPECT_FALSE(port.ReadData(buffer.data(), 10, &count, 0));
    EXPECT_TRUE(port.ReadData(buffer.data(), 10, &count, 0));
    EXPECT_EQ(count, 0);
}

TEST_F(UsbToSerial, PlaceholderAndStopping)
{
    EXPECT_EQ(port.GetUsbDriver(), &usb);
    port.SetUsbDriver(nullptr);
    EXPECT_EQ(port.GetUsbDriver(), nullptr);
    EXPECT_FALSE(port.SetParams(9600, ISerialPort::NoParity, 8, 1));
    port.SetUsbDriver(&usb);
    usb.ClearVendorCalls();
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(port.KillThread());
    EXPECT_LT(timer.elapsed(), 1000);
    const auto calls = OutCalls(usb);
    ASSERT_FALSE(calls.empty());
    // Stopping ends with request 16, which also ends the line settings. IsPortOpen stays true
    // afterwards, so it does not tell whether the thread runs.
    EXPECT_EQ(calls.back().request, 16);
    EXPECT_TRUE(port.IsPortOpen());
    EXPECT_FALSE(port.StartRecvThread(nullptr));
}

/*
 * Tests the six-byte Kiral command blocks and the two drivers that send them. The USB driver turns
 * a block into one vendor request and, while sampling, has a thread fill a queue from bulk
 * endpoint 0x82; the serial driver writes the block unchanged and reads samples from the line. In
 * both, command 0x02 starts sampling and 0x05 ends it. Replies are scripted on a fake USB driver
 * or written by a handler behind a pseudo-terminal.
 */
#include "ByteList.h"
#include "Kiral/KiralProtocol.h"
#include "Kiral/KiralSerialDriver.h"
#include "Kiral/KiralUSBDriver.h"
#include "PtyDevice.h"
#include "Serial/SerialPort.h"
#include "TestEnvironment.h"
#include "Usb/FakeUsbDriver.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

using OstranaTest::Bytes;

QByteArray BlockBytes(const KiralProtocol::Block& block)
{
    return QByteArray(reinterpret_cast<const char*>(block.data()), 6);
}

// Builds the 36-byte reply: 8 zero bytes, the vendor at 8, the product at 16 and the revision at
// 32, padded with blanks. The kind replaces the first revision character, which decides whether
// the reply is accepted.
QByteArray InquiryReply(char kind)
{
    QByteArray reply(36, ' ');
    reply.replace(0, 8, QByteArray(8, '\0'));
    reply.replace(8, 8, "Torvu   ");
    reply.replace(16, 16, "Kiral Interface ");
    reply.replace(32, 4, "U1.2");
    reply[32] = kind;
    return reply;
}

} // namespace

// The frequency is sent in thousandths, high byte first: 1000.0 gives 1000000 = 0x000F4240 in
// bytes 1 to 4, while 0.0005 gives 0.5 and drops to 0. An amplitude of 2.5 gives 0x07FF = 2047;
// both 6 and -1 end at the limit 0x0FFF = 4095.
TEST(KiralProtocolTest, OutputBlocksAreByteExact)
{
    using namespace KiralProtocol;
    // Read as a signed 16-bit number with the high byte first, the DC value has its sign reversed:
    // 5 gives 0x8001 = -32767, and -10 would exceed the range and is held at 0x7FFF = 32767.
    const struct {
        const char* name;
        Block block;
        QByteArray bytes;
    } cases[] = {
        {"frequency 1000", OutputFrequencyBlock(1000.0), Bytes({0x0D, 0x00, 0x0F, 0x42, 0x40, 0x00})},
        {"frequency 0.0005", OutputFrequencyBlock(0.0005), Bytes({0x0D, 0, 0, 0, 0, 0})},
        {"amplitude 2.5", OutputACAmplitudeBlock(2.5), Bytes({0x0E, 0x07, 0xFF, 0, 0, 0})},
        {"amplitude 6", OutputACAmplitudeBlock(6.0), Bytes({0x0E, 0x0F, 0xFF, 0, 0, 0})},
        {"amplitude -1", OutputACAmplitudeBlock(-1.0), Bytes({0x0E, 0x0F, 0xFF, 0, 0, 0})},
        {"dc 5", OutputDCVoltageBlock(5.0), Bytes({0x11, 0x80, 0x01, 0, 0, 0})},
        {"dc -10", OutputDCVoltageBlock(-10.0), Bytes({0x11, 0x7F, 0xFF, 0, 0, 0})},
        {"dc 0", OutputDCVoltageBlock(0.0), Bytes({0x11, 0, 0, 0, 0, 0})},
        {"waveform", OutputWaveformBlock(3), Bytes({0x0F, 3, 0, 0, 0, 0})},
        {"off", OutputOffBlock(), Bytes({0x10, 0, 0, 0, 0, 0})},
        {"inquiry", InquiryBlock(), Bytes({0x12, 0, 0, 0, 0x24, 0})},
        {"setup", SetupBlock(), Bytes({0x0A, 0x80, 0, 0, 0x20, 0})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BlockBytes(c.block), c.bytes) << c.name;
}

TEST(KiralProtocolTest, InquiryReplyIsValidOnlyForUOrD)
{
    QString vendor, product, revision;
    QByteArray reply = InquiryReply('U');
    ASSERT_TRUE(KiralProtocol::ParseInquiry(reinterpret_cast<const unsigned char*>(reply.constData()), 36, vendor,
                                            product, revision));
    // The padding blanks are trimmed, and the revision keeps its kind letter.
    EXPECT_EQ(vendor, QStringLiteral("Torvu"));
    EXPECT_EQ(product, QStringLiteral("Kiral Interface"));
    EXPECT_EQ(revision, QStringLiteral("U1.2"));
    reply = InquiryReply('D');
    EXPECT_TRUE(KiralProtocol::ParseInquiry(reinterpret_cast<const unsigned char*>(reply.constData()), 36, vendor,
                                            product, revision));
    reply = InquiryReply('X');
    EXPECT_FALSE(KiralProtocol::ParseInquiry(reinterpret_cast<const unsigned char*>(reply.constData()), 36, vendor,
                                             product, revision));
}

class KiralUSBDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mUsb.SetDefaultResults(true, true);
        mUsb.SetBulkReadTimeout(300);
        mDriver.reset(new KiralUSBDriver);
        mDriver->SetUsbDriver(&mUsb);
    }
    // Destroys the driver while the fake is still there, since its sampling thread may be reading
    // from it.
    void TearDown() override { mDriver.reset(); }

    FakeUsbDriver mUsb{0x1234, 0x0001};
    std::unique_ptr<KiralUSBDriver> mDriver;
};

TEST_F(KiralUSBDriverTest, InquiryTravelsAsOneVendorRequest)
{
    // The index 0x2400 is made of block bytes 3 and 4, with byte 4 on top. Byte 4 holds the reply
    // length 0x24 = 36, which is also the length of the transfer.
    mUsb.AddInReply(0x12, 0, 0x2400, InquiryReply('U'));
    QString vendor, product, revision;
    ASSERT_TRUE(mDriver->Inquiry(vendor, product, revision));
    EXPECT_EQ(product, QStringLiteral("Kiral Interface"));
    const auto calls = mUsb.GetVendorCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].in);
    EXPECT_EQ(calls[0].length, 36);

    FakeUsbDriver other;
    other.AddInReply(0x12, 0, 0x2400, InquiryReply('X'));
    mDriver->SetUsbDriver(&other);
    EXPECT_FALSE(mDriver->Inquiry(vendor, product, revision));
}

TEST_F(KiralUSBDriverTest, OutputBlocksMapOntoValueAndIndex)
{
    ASSERT_TRUE(mDriver->SetOutputFrequency(1000.0));
    ASSERT_TRUE(mDriver->SetOutputDCVoltage(5.0));
    const auto calls = mUsb.GetVendorCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].in);
    EXPECT_EQ(calls[0].request, 0x0D);
    // Bytes 1 and 2 form the value and bytes 3 and 4 the index, low byte first. The block 0D 00 0F
    // 42 40 00 therefore gives value 0x0F00 and index 0x4042, with no data stage.
    EXPECT_EQ(calls[0].value, 0x0F00);
    EXPECT_EQ(calls[0].index, 0x4042);
    EXPECT_EQ(calls[0].length, 0);
    EXPECT_EQ(calls[1].request, 0x11);
    EXPECT_EQ(calls[1].value, 0x0180);
    EXPECT_EQ(calls[1].index, 0);
}

TEST_F(KiralUSBDriverTest, RefusedStartLeavesTheThreadIdle)
{
    mUsb.AddOutResult(0x02, 0, 0, false);
    mUsb.QueueBulkIn(0x82, Bytes({1, 2, 3}));
    EXPECT_FALSE(mDriver->DoCommand(0x02, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(mDriver->IsSampling());
    // Gives a wrongly started thread time to show itself: bytes are queued, so it would have made
    // at least one bulk read by then.
    QThread::msleep(50);
    EXPECT_EQ(mUsb.GetBulkReadCount(0x82), 0);
}

TEST_F(KiralUSBDriverTest, SamplesAreQueuedAndServedByTheLocalReadBlock)
{
    mUsb.QueueBulkIn(0x82, Bytes({1, 2, 3, 4}));
    mUsb.QueueBulkIn(0x82, Bytes({5, 6}), 20);
    ASSERT_TRUE(mDriver->DoCommand(0x02, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(mDriver->IsSampling());
    EXPECT_EQ(mUsb.GetClearStallCount(0x82), 1);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mDriver->GetQueueCount() == 6; }, 3000));

    // With byte 1 = 0 the block is answered from the queue and no vendor request goes out. The
    // call succeeds although 16 bytes are asked for and only 6 are there.
    const unsigned char readLocal[6] = {0x08, 0, 0, 0, 0, 0};
    unsigned char buf[16] = {};
    ASSERT_TRUE(mDriver->DoReadCommand(readLocal, buf, 16, 0));
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf), 6), Bytes({1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(mUsb.GetVendorCalls(0x08).empty());

    // Byte 1 = 1 is a device request.
    const unsigned char readDevice[6] = {0x08, 1, 0, 0, 0, 0};
    mUsb.AddInReply(0x08, 1, 0, Bytes({9}));
    ASSERT_TRUE(mDriver->DoReadCommand(readDevice, buf, 1, 0));
    EXPECT_EQ(buf[0], 9);
    EXPECT_EQ(mUsb.GetVendorCalls(0x08).size(), 1u);

    ASSERT_TRUE(mDriver->DoCommand(0x05, 0, 0, 0, 0, 0, 0));
    // The stop is accepted before the thread has ended, so the test has to wait for IsSampling to
    // drop.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !mDriver->IsSampling(); }, 3000));
    long got = -1;
    EXPECT_FALSE(mDriver->GetSampleData(buf, 16, &got));
    EXPECT_EQ(got, 0);
}

// Nothing is read until the run has ended, so the queue must fill up. 127 chunks of 2048 bytes
// fit; the 128th would bring it to 262144 and is dropped, and 15 bytes of 0x62 follow the samples
// instead. A reader that drains the queue thus finds the mark right after the last good sample.
TEST_F(KiralUSBDriverTest, OverflowEndsTheStreamWithTheEndMark)
{
    const QByteArray chunk(2048, '\x01');
    for (int i = 0; i < 128; ++i)
        mUsb.QueueBulkIn(0x82, chunk);
    ASSERT_TRUE(mDriver->DoCommand(0x02, 0, 0, 0, 0, 0, 0));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !mDriver->IsSampling(); }, 10000));
    EXPECT_TRUE(mDriver->IsOverflow());
    ASSERT_EQ(mDriver->GetQueueCount(), 127 * 2048 + 15);
    std::vector<unsigned char> all(127 * 2048 + 15);
    long got = 0;
    ASSERT_TRUE(mDriver->GetSampleData(all.data(), static_cast<long>(all.size()), &got));
    EXPECT_EQ(got, static_cast<long>(all.size()));
    EXPECT_EQ(all[127 * 2048 - 1], 0x01);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(all[127 * 2048 + i], 0x62);
}

TEST_F(KiralUSBDriverTest, ReadFailureStopsSamplingAndClearsTheStall)
{
    mUsb.QueueBulkInFailure(0x82);
    ASSERT_TRUE(mDriver->DoCommand(0x02, 0, 0, 0, 0, 0, 0));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !mDriver->IsSampling(); }, 3000));
    EXPECT_TRUE(mDriver->IsError());
    // One clear comes from the start of sampling, the second from the failed read.
    EXPECT_EQ(mUsb.GetClearStallCount(0x82), 2);
}

TEST(KiralUSBDriverDetachedTest, EveryRequestFailsWithoutADriver)
{
    KiralUSBDriver driver;
    // Connect has nothing to ask of the device here and succeeds even without a driver; the
    // requests after it fail.
    EXPECT_TRUE(driver.Connect());
    EXPECT_FALSE(driver.SetOutputOff());
    EXPECT_FALSE(driver.DoCommand(0x02, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(driver.ResetSamplePipe());
    QString v, p, r;
    EXPECT_FALSE(driver.Inquiry(v, p, r));
}

class KiralSerialDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDevice.IsOpen());
        ASSERT_TRUE(mPort.OpenPort(mDevice.PortName()));
        mDriver.SetSerialPort(&mPort);
    }
    // The port is closed before the device behind it stops, so the driver's end of the line goes
    // away first.
    void TearDown() override
    {
        mPort.ClosePort();
        mDevice.Stop();
    }

    PtyDevice mDevice;
    SerialPort mPort;
    KiralSerialDriver mDriver;
};

TEST_F(KiralSerialDriverTest, ConnectSetsTheLineAndIdentifies)
{
    mDevice.Start([](PtyDevice& device, const QByteArray& bytes) {
        if (bytes.contains('\x01'))
            device.Write(InquiryReply('U'));
    });
    EXPECT_TRUE(mDriver.Connect());
    EXPECT_EQ(mDevice.SlaveBaudRate(), 19200);
    // A single 0x01 is the whole request, and the 36-byte reply alone decides whether Connect
    // succeeds.
    EXPECT_EQ(mDevice.Received(), Bytes({0x01}));
}

TEST_F(KiralSerialDriverTest, ConnectFailsOnAnotherDevicesReply)
{
    mDevice.Start([](PtyDevice& device, const QByteArray& bytes) {
        if (bytes.contains('\x01'))
            device.Write(InquiryReply('X'));
    });
    EXPECT_FALSE(mDriver.Connect());
}

TEST_F(KiralSerialDriverTest, BlocksGoOutWhole)
{
    mDevice.Start();
    ASSERT_TRUE(mDriver.SetOutputFrequency(1000.0));
    ASSERT_TRUE(mDriver.SetOutputOff());
    ASSERT_TRUE(mDevice.WaitForReceived(12));
    EXPECT_EQ(mDevice.Received(), Bytes({0x0D, 0x00, 0x0F, 0x42, 0x40, 0x00, 0x10, 0, 0, 0, 0, 0}));
}

TEST_F(KiralSerialDriverTest, SetupDataNeedsAZeroStatus)
{
    std::mutex mutex;
    int total = 0;
    char status = 0;
    // The block and its data, 6 + 32 = 38 bytes, may arrive in pieces, so they are counted and the
    // status byte is sent only once all are in. Subtracting 38 keeps the bytes of a following
    // command in the count.
    mDevice.Start([&](PtyDevice& device, const QByteArray& bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        total += bytes.size();
        if (total >= 38) {
            total -= 38;
            device.Write(QByteArray(1, status));
        }
    });
    const QByteArray setup(32, '\x05');
    const KiralProtocol::Block block = KiralProtocol::SetupBlock();
    EXPECT_TRUE(mDriver.DoWriteCommand(block.data(), setup.constData(), 32, 1000));
    {
        // The handler reads status while the device is running, so the change is made under the
        // same lock.
        std::lock_guard<std::mutex> lock(mutex);
        status = 3;
    }
    EXPECT_FALSE(mDriver.DoWriteCommand(block.data(), setup.constData(), 32, 1000));
    EXPECT_EQ(mDevice.Received().left(38), BlockBytes(block) + setup);
}

TEST_F(KiralSerialDriverTest, SamplesAreReadFromTheLineWhileSampling)
{
    mDevice.Start();
    long got = 0;
    unsigned char buf[16];
    EXPECT_FALSE(mDriver.GetSampleData(buf, 16, &got));
    ASSERT_TRUE(mDriver.DoCommand(0x02, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(mDriver.IsSampling());
    mDevice.Write(Bytes({7, 8, 9}));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] {
        long n = 0;
        mDriver.GetSampleData(buf, 16, &n);
        return n == 3;
    }, 2000));
    EXPECT_EQ(buf[2], 9);
    ASSERT_TRUE(mDriver.DoCommand(0x05, 0, 0, 0, 0, 0, 0));
    // No wait is needed here: the serial driver has left sampling by the time the stop command
    // returns, unlike the USB driver with its thread.
    EXPECT_FALSE(mDriver.IsSampling());
    EXPECT_FALSE(mDriver.GetSampleData(buf, 16, &got));
}

TEST(KiralSerialDriverDetachedTest, EverythingFailsWithoutAPort)
{
    KiralSerialDriver driver;
    EXPECT_FALSE(driver.Connect());
    EXPECT_FALSE(driver.SetOutputOff());
    long got = 0;
    char buf[4];
    EXPECT_FALSE(driver.GetSampleData(buf, 4, &got));
}

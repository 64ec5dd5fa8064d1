/*
 * Tests the Quenta value encoders and the driver's vendor requests, parameter batching and sample
 * stream on a fake USB driver. Settings go out as request 97 one by one, or are collected and sent
 * together as request 98. StartSampling sends request 130 and a reader then fills a queue from
 * bulk endpoint 0x82, which GetSampleData drains, also after the run has ended. The fake records
 * each request and plays back scripted replies, failures and bulk chunks.
 */
#include "ByteList.h"
#include "Quenta/QuentaDriver.h"
#include "Quenta/QuentaProtocol.h"
#include "Usb/FakeUsbDriver.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstring>

#include <functional>
#include <memory>

namespace {

using OstranaTest::Bytes;

// Four bytes, low byte first, as the device's 32-bit fields are laid out. Negative values are
// passed as their two's complement, such as 0xFFFFFFFE for -2.
QByteArray Le32(quint32 v)
{
    return Bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}

class QuentaDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mUsb.SetDefaultResults(true, true);
        mUsb.SetBulkReadTimeout(20);
        mDriver.reset(new QuentaDriver);
        mDriver->SetUsbDriver(&mUsb);
    }
    void TearDown() override { mDriver.reset(); }

    // Gives a default-constructed call when none was recorded, since back() on an empty list is
    // undefined.
    FakeUsbDriver::VendorCall LastCall() const
    {
        const auto calls = mUsb.GetVendorCalls();
        return calls.empty() ? FakeUsbDriver::VendorCall() : calls.back();
    }

    FakeUsbDriver mUsb{0x1234, 0x0003};
    std::unique_ptr<QuentaDriver> mDriver;
};

} // namespace

// From 1 s up the period goes out in milliseconds with id 3, below that in nanoseconds with id 4;
// 2.5 s in nanoseconds would not fit a qint32. The unit is chosen before rounding: 0.9999999996 s
// is 999999999.6 ns, which rounds to 1000000000 but keeps id 4.
TEST(QuentaProtocolTest, SamplePeriodUnitsAndRounding)
{
    const struct {
        double seconds;
        int id;
        qint32 value;
    } cases[] = {
        {1.0, 3, 1000},
        {2.5, 3, 2500},
        {0.001, 4, 1000000},
        {0.9999999996, 4, 1000000000},
        {0.00002, 4, 20000},
    };
    for (const auto& c : cases) {
        const auto p = QuentaProtocol::EncodeSamplePeriod(c.seconds);
        EXPECT_EQ(p.id, c.id) << c.seconds;
        EXPECT_EQ(p.value, c.value) << c.seconds;
    }
    EXPECT_EQ(QuentaProtocol::SampleOffsetMicroseconds(0.0000015), 2);
}

// A turn is 360000 on input and 4294967295 on output. 90000 is negated to three quarters of a
// turn: 0.75 * 4294967295 = 3221225471.25, cut to 3221225471. Whole turns drop out first, so
// 450000 gives the same as 90000, and 360000 gives 0.
TEST(QuentaProtocolTest, OutputPhaseIsNegatedModuloATurn)
{
    EXPECT_EQ(QuentaProtocol::EncodeOutputPhase(90000), 3221225471u);
    EXPECT_EQ(QuentaProtocol::EncodeOutputPhase(0), 0u);
    EXPECT_EQ(QuentaProtocol::EncodeOutputPhase(-90000), 1073741823u);
    EXPECT_EQ(QuentaProtocol::EncodeOutputPhase(450000), 3221225471u);
    EXPECT_EQ(QuentaProtocol::EncodeOutputPhase(360000), 0u);
}

TEST(QuentaProtocolTest, SensorIdSearchNeedsFourEqualReadsAndStopsAtTheFourthFailure)
{
    {
        // OnRead returns a positive number while the search goes on and -1 when it is over. Only
        // then is Result checked.
        QuentaProtocol::SensorIdSearch s;
        EXPECT_EQ(s.OnRead(true, 1024), 50);
        EXPECT_EQ(s.OnRead(true, 1024), 50);
        EXPECT_EQ(s.OnRead(true, 1024), 50);
        EXPECT_EQ(s.OnRead(true, 1024), -1);
        EXPECT_EQ(s.Result(), 1024);
    }
    {
        // A different id restarts the count; a failure in between does not.
        QuentaProtocol::SensorIdSearch s;
        s.OnRead(true, 7);
        s.OnRead(true, 7);
        s.OnRead(true, 8);
        EXPECT_EQ(s.OnRead(false, 0), 100);
        s.OnRead(true, 8);
        s.OnRead(true, 8);
        // This is the fourth 8: one came before the failed read and three after it.
        EXPECT_EQ(s.OnRead(true, 8), -1);
        EXPECT_EQ(s.Result(), 8);
    }
    {
        QuentaProtocol::SensorIdSearch s;
        EXPECT_EQ(s.OnRead(false, 0), 100);
        EXPECT_EQ(s.OnRead(true, 5), 50);
        // Failures are counted over the whole search, and the good read in between does not reset
        // them. The third one returns 1000 instead of 100, and the fourth ends the search with id
        // 0.
        EXPECT_EQ(s.OnRead(false, 0), 100);
        EXPECT_EQ(s.OnRead(false, 0), 1000);
        EXPECT_EQ(s.OnRead(false, 0), -1);
        EXPECT_EQ(s.Result(), 0);
    }
}

// Each call must make exactly one request. A 32-bit address is split over two fields, the low half
// in value and the high half in index, so 0x12345678 gives 0x5678 and 0x1234. A setting has its
// channel in value, its parameter id in index and its number as four data bytes.
TEST_F(QuentaDriverTest, RequestsAreByteExact)
{
    struct Case {
        const char* name;
        std::function<void(QuentaDriver&)> call;
        bool in;
        int request, value, index, length;
        QByteArray data;
    };
    // Shared by the cases. WriteSerialFlash sends its first two bytes and expects zeros, so the
    // reads listed before it must leave them zero.
    unsigned char buf[64] = {};
    const Case cases[] = {
        {"ReadDataSheet", [&](QuentaDriver& d) { d.ReadDataSheet(3, buf, 64); }, true, 1, 3, 0, 64, {}},
        {"WriteDataSheet", [&](QuentaDriver& d) { d.WriteDataSheet(2, "ab", 2); }, false, 2, 2, 0, 2, "ab"},
        {"GetOneSample", [&](QuentaDriver& d) { int got; d.GetOneSample(1, buf, 6, &got); }, true, 33, 1, 0, 6, {}},
        {"ResetParams", [](QuentaDriver& d) { d.ResetParams(); }, false, 96, 0, 0, 0, {}},
        {"SetGain", [](QuentaDriver& d) { d.SetGain(2, -2); }, false, 97, 2, 6, 4, Le32(0xFFFFFFFE)},
        {"SetTriggerChannel", [](QuentaDriver& d) { d.SetTriggerChannel(3); }, false, 97, 3, 15, 4, Le32(0)},
        {"SetAverageSize", [](QuentaDriver& d) { d.SetAverageSize(8); }, false, 97, 4, 12, 4, Le32(8)},
        {"SetSamplePeriod", [](QuentaDriver& d) { d.SetSamplePeriod(1, 0.001); }, false, 97, 1, 4, 4, Le32(1000000)},
        {"SetOutputPhase", [](QuentaDriver& d) { d.SetOutputPhase(0, 90000); }, false, 97, 0, 118, 4, Le32(3221225471u)},
        {"SetAnalogSampleSources", [](QuentaDriver& d) { d.SetAnalogSampleSources("\x01\x02\x03", 3); }, false, 101, 0, 0, 3, Bytes({1, 2, 3})},
        {"WriteRawDac", [](QuentaDriver& d) { d.WriteRawDac(5, 6); }, false, 112, 5, 6, 0, {}},
        {"ReadAppleChip", [&](QuentaDriver& d) { d.ReadAppleChip(9, buf, 4); }, true, 113, 9, 0, 4, {}},
        {"WriteLEDs", [](QuentaDriver& d) { d.WriteLEDs(0x15); }, false, 114, 0x15, 0, 0, {}},
        {"ReadMemory", [&](QuentaDriver& d) { d.ReadMemory(0x12345678, buf, 16); }, true, 160, 0x5678, 0x1234, 16, {}},
        {"WriteSerialFlash", [&](QuentaDriver& d) { d.WriteSerialFlash(0xD41F0010, buf, 2); }, false, 161, 0x0010, 0xD41F, 2, Bytes({0, 0})},
        {"CopyRamToSerialFlash", [](QuentaDriver& d) { d.CopyRamToSerialFlash(0x100, 0x200, 16, -1); }, false, 162, 0, 0, 16,
         Le32(0x100) + Le32(0x200) + Le32(16) + Le32(0xFFFFFFFF)},
        {"FreeMemory", [](QuentaDriver& d) { d.FreeMemory(0x00020004); }, false, 164, 4, 2, 0, {}},
        {"ReconfigureFpga", [](QuentaDriver& d) { d.ReconfigureFpga(); }, false, 165, 0, 0, 0, {}},
        {"WriteSpiSensor", [](QuentaDriver& d) { d.WriteSpiSensor(2, "x", 1); }, false, 198, 2, 0, 1, "x"},
        {"ExecuteCode", [](QuentaDriver& d) { d.ExecuteCode(0x00011000); }, true, 243, 0x1000, 1, 0, {}},
        {"GetOutputOvercurrent", [](QuentaDriver& d) { d.GetOutputOvercurrent(); }, true, 97, 35, 117, 4, {}},
        {"GetDigitalStates", [](QuentaDriver& d) { d.GetDigitalStates(); }, true, 97, 0, 203, 4, {}},
    };
    for (const Case& c : cases) {
        mUsb.ClearVendorCalls();
        c.call(*mDriver);
        const auto calls = mUsb.GetVendorCalls();
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].in, c.in) << c.name;
        EXPECT_EQ(calls[0].request, c.request) << c.name;
        EXPECT_EQ(calls[0].value, c.value) << c.name;
        EXPECT_EQ(calls[0].index, c.index) << c.name;
        EXPECT_EQ(calls[0].length, c.length) << c.name;
        if (!c.in) {
            EXPECT_EQ(calls[0].data, c.data) << c.name;
        }
    }
}

TEST_F(QuentaDriverTest, BatchedParametersGoOutInOneRequest)
{
    mDriver->SetBatching(true);
    EXPECT_TRUE(mDriver->SetParam(1, 5, 100));
    EXPECT_TRUE(mDriver->SetGain(2, 3));
    EXPECT_TRUE(mDriver->SetTriggerMode(2));
    EXPECT_TRUE(mUsb.GetVendorCalls().empty());
    EXPECT_TRUE(mDriver->FlushParams());
    const auto calls = mUsb.GetVendorCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].request, 98);
    // Each setting takes eight bytes: channel + id * 65536, then the value. SetParam(1, 5, 100)
    // gives 0x00050001 and 100. The entries keep the order of the calls.
    EXPECT_EQ(calls[0].data, Le32(1 + 5 * 65536) + Le32(100) + Le32(2 + 6 * 65536) + Le32(3) + Le32(7 * 65536) + Le32(2));
    // Empty batch: nothing to send.
    EXPECT_TRUE(mDriver->FlushParams());
    EXPECT_EQ(mUsb.GetVendorCalls().size(), 1u);

    // A pending batch goes out before the next unbatched parameter.
    mDriver->SetParam(0, 9, 4);
    mDriver->SetBatching(false);
    mDriver->SetParam(0, 10, 5);
    const auto after = mUsb.GetVendorCalls();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].request, 98);
    EXPECT_EQ(after[1].data.size(), 8);
    EXPECT_EQ(after[2].request, 97);
    EXPECT_EQ(after[2].index, 10);
}

TEST_F(QuentaDriverTest, ParameterReadsDecodeLittleEndianAndFailAsZero)
{
    mUsb.AddInReply(97, 0, 2, Le32(0x00050003));
    EXPECT_EQ(mDriver->GetDetectedChannels(), 0x00050003);
    mUsb.AddInFailure(97, 1, 1);
    EXPECT_FALSE(mDriver->GetDetectedChannel(1));
    // Starts nonzero to show that a failed read sets the value to 0 instead of leaving it alone.
    int value = 77;
    EXPECT_FALSE(mDriver->GetParam(1, 1, value));
    EXPECT_EQ(value, 0);
    mUsb.AddInReply(163, 0x0100, 0, Le32(0x20001000));
    EXPECT_EQ(mDriver->AllocMemory(0x100), 0x20001000);
    mUsb.AddInFailure(163);
    // A failed allocation is reported as address 0.
    EXPECT_EQ(mDriver->AllocMemory(0x200), 0);
}

TEST_F(QuentaDriverTest, FirmwareVersionBytesAreSigned)
{
    // The three bytes are read as signed, so 0xFF becomes -1 and 0x81 becomes -127.
    mUsb.AddInReply(242, 0, 0, Bytes({2, 0xFF, 0x81}));
    int major = 9, minor = 9, build = 9;
    EXPECT_TRUE(mDriver->GetFirmwareVersion(major, minor, build));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, -1);
    EXPECT_EQ(build, -127);
    FakeUsbDriver silent;
    mDriver->SetUsbDriver(&silent);
    silent.AddInFailure(242);
    EXPECT_FALSE(mDriver->GetFirmwareVersion(major, minor, build));
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(build, 0);
}

TEST_F(QuentaDriverTest, SensorIdIsTheIdReadFourTimesInARow)
{
    // The id is the first two data sheet bytes, low byte first: 00 04 is 0x0400 = 1024. The one
    // scripted reply answers all four reads.
    mUsb.AddInReply(1, 2, 0, Bytes({0x00, 0x04}));
    EXPECT_EQ(mDriver->GetSensorID(2), 1024);
    EXPECT_EQ(mUsb.GetVendorCalls(1).size(), 4u);
    EXPECT_EQ(mUsb.GetVendorCalls(1)[0].length, 2);

    mUsb.ClearVendorCalls();
    // The ids alternate between 2 and 1, so no two reads in a row agree. The search must end by
    // itself, after ten reads, with id 0.
    for (int i = 0; i < 10; ++i)
        mUsb.AddInReply(1, 3, 0, Bytes({i % 2 ? 1 : 2, 0}));
    EXPECT_EQ(mDriver->GetSensorID(3), 0);
    EXPECT_EQ(mUsb.GetVendorCalls(1).size(), 10u);
}

TEST_F(QuentaDriverTest, FlashCalibrationNeedsMagicAndLength)
{
    // The record is 48 bytes: marker, length and 40 more, with the first mux offset as a double at
    // byte 16. Request 161 takes it from address 0xD41FF000, split into value 0xF000 and index
    // 0xD41F.
    QByteArray record = Le32(0xC0EDBABE) + Le32(48) + QByteArray(40, '\0');
    const double offset = 0.125;
    std::memcpy(record.data() + 16, &offset, sizeof(offset));
    mUsb.AddInReply(161, 0xF000, 0xD41F, record);
    HaldaFlashCalData data;
    EXPECT_TRUE(mDriver->ReadFlashCalData(data));
    EXPECT_DOUBLE_EQ(data.muxOffset[0], 0.125);
    EXPECT_EQ(LastCall().length, 48);

    // The marker is right and 48 bytes are delivered, but the length field says 40, so the record
    // is refused. The field is still copied into data, where a caller can see it.
    QByteArray shortRecord = Le32(0xC0EDBABE) + Le32(40) + QByteArray(40, '\0');
    FakeUsbDriver other;
    other.AddInReply(161, 0xF000, 0xD41F, shortRecord);
    mDriver->SetUsbDriver(&other);
    EXPECT_FALSE(mDriver->ReadFlashCalData(data));
    EXPECT_EQ(data.length, 40u);
}

TEST_F(QuentaDriverTest, DetachedDriverFailsWithoutTouchingTheDevice)
{
    mDriver->SetUsbDriver(nullptr);
    EXPECT_EQ(mDriver->GetUsbDriver(), nullptr);
    EXPECT_FALSE(mDriver->SetGain(0, 1));
    EXPECT_EQ(mDriver->GetDetectedChannels(), 0);
    EXPECT_FALSE(mDriver->StartSampling(0));
    EXPECT_FALSE(mDriver->IsSampling());
    EXPECT_TRUE(mUsb.GetVendorCalls().empty());
}

TEST_F(QuentaDriverTest, RefusedStartLeavesSamplingOff)
{
    mUsb.AddOutResult(130, 0, 0, false);
    EXPECT_FALSE(mDriver->StartSampling(0));
    EXPECT_FALSE(mDriver->IsSampling());
    int got = -1;
    // A refused start leaves nothing to read: the call fails and sets the count to 0.
    unsigned char buf[4];
    EXPECT_FALSE(mDriver->GetSampleData(buf, 4, &got));
    EXPECT_EQ(got, 0);
}

TEST_F(QuentaDriverTest, SampleStreamIsQueuedUntilTheDeviceGoesQuietAfterStop)
{
    mUsb.QueueBulkIn(0x82, Bytes({0xC3, 1, 4, 0, 1, 2, 3, 4}));
    mUsb.QueueBulkIn(0x82, Bytes({0xC3, 1, 4, 0, 5, 6, 7, 8}), 5);
    ASSERT_TRUE(mDriver->StartSampling(7));
    EXPECT_EQ(mUsb.GetVendorCalls(130).at(0).value, 7);
    EXPECT_EQ(mUsb.GetClearStallCount(0x82), 1);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mDriver->GetQueueCount() == 16; }, 3000));
    unsigned char buf[32] = {};
    int got = 0;
    // Reads may cross chunk borders. Ten bytes take the first chunk and two bytes of the second,
    // so buf[8] is the next 0xC3, and 6 of the 16 bytes remain.
    EXPECT_TRUE(mDriver->GetSampleData(buf, 10, &got));
    EXPECT_EQ(got, 10);
    EXPECT_EQ(buf[5], 2);
    EXPECT_EQ(buf[8], 0xC3);
    EXPECT_TRUE(mDriver->GetSampleData(buf, 32, &got));
    EXPECT_EQ(got, 6);

    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(mDriver->StopSampling());
    // The 20 ms bulk timeout set in SetUp lets the reader notice a quiet device quickly, so the
    // stop returns well within a second.
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(mDriver->IsSampling());
    EXPECT_EQ(mUsb.GetVendorCalls(131).size(), 1u);
    EXPECT_FALSE(mDriver->GetSampleData(buf, 32, &got));
}

// Sixteen chunks of 16384 bytes are offered and nothing is read meanwhile. Fifteen stay queued;
// the last would bring the total to 262144 and is dropped whole, so no partial chunk is left
// behind. Overflow is reported apart from a read error.
TEST_F(QuentaDriverTest, OverflowDropsTheChunkAndWindsTheRunDown)
{
    const QByteArray chunk(16384, '\x11');
    for (int i = 0; i < 16; ++i)
        mUsb.QueueBulkIn(0x82, chunk);
    ASSERT_TRUE(mDriver->StartSampling(0));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !mDriver->IsSampling(); }, 5000));
    EXPECT_TRUE(mDriver->IsOverflow());
    EXPECT_FALSE(mDriver->IsReadError());
    EXPECT_EQ(mDriver->GetQueueCount(), 15 * 16384);
    std::vector<unsigned char> buf(100000);
    long total = 0;
    int got = 0;
    // The queue outlives the run. It is drained as 100000, 100000 and 45760 bytes, and the call on
    // the empty queue returns false and ends the loop.
    while (mDriver->GetSampleData(buf.data(), static_cast<int>(buf.size()), &got))
        total += got;
    EXPECT_EQ(total, 15 * 16384);
}

// The read error stays set after the run has ended, so a caller can still tell a failure from a
// normal stop.
TEST_F(QuentaDriverTest, FailedBulkReadEndsTheRunWithReadError)
{
    mUsb.QueueBulkInFailure(0x82);
    ASSERT_TRUE(mDriver->StartSampling(0));
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !mDriver->IsSampling(); }, 3000));
    EXPECT_TRUE(mDriver->IsReadError());
    // The next start clears it.
    mUsb.SetBulkReadTimeout(300);
    ASSERT_TRUE(mDriver->StartSampling(0));
    EXPECT_FALSE(mDriver->IsReadError());
    EXPECT_TRUE(mDriver->IsSampling());
}

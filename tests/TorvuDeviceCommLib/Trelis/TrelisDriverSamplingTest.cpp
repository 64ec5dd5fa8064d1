/*
 * Runs a TrelisDriver against a fake USB device and checks how sampling starts, sorts its data and
 * ends. Framed data is a run of records: the byte c3, a channel byte, a two-byte length with the
 * low byte first, then the payload. Some tests set mSampling by hand and push bytes through
 * QueueMultichannelData, while others let the driver's thread read chunks queued on endpoint 0x82.
 * Either way the bytes land in per-channel queues, which CreateSampleQueues must set up first, and
 * Take drains them for comparison. The last test feeds the stream parser alone.
 */
#include "Trelis/TrelisDriver.h"
#include "Trelis/TrelisStreamParser.h"

#include "TestEnvironment.h"
#include "Usb/FakeUsbDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Drains up to max bytes of one channel. The block size of 1 means no odd byte stays behind, and
// received starts at 0, so a call that fails without writing it gives an empty array.
QByteArray Take(TrelisDriver& driver, long channel, int max = 4096)
{
    QByteArray bytes(max, '\0');
    long received = 0;
    driver.GetSampleData(channel, bytes.data(), bytes.size(), 1, &received);
    return bytes.left(static_cast<int>(received));
}

// Member order matters: driver is declared after device, so it is destroyed first, and a sample
// thread that is still running never outlives the device it reads from.
struct Rig
{
    explicit Rig(bool thread = false) : driver(thread) { driver.mUsbDriver = &device; }
    FakeUsbDriver device;
    TrelisDriver driver;
};

// 0xFFFF is the start word of a channel that stays off.
const unsigned short kAllOff[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

} // namespace

TEST(TrelisSamplingTest, StartWithEveryChannelOffSendsNothing)
{
    Rig rig;
    rig.driver.CreateSampleQueues(3);
    // Having nothing to start counts as success, so the result is true while IsSampling stays
    // false. Only the null pointer below is refused.
    EXPECT_TRUE(rig.driver.StartSampling(kAllOff));
    EXPECT_FALSE(rig.driver.IsSampling());
    EXPECT_TRUE(rig.device.GetVendorCalls().empty());
    EXPECT_FALSE(rig.driver.StartSampling(nullptr));

    Rig none;
    const unsigned short on[1] = {5};
    EXPECT_TRUE(none.driver.StartSampling(on));  // no queues: nothing to start
    EXPECT_TRUE(none.device.GetVendorCalls().empty());
}

// The request has two forms. A single channel puts its word in the value field and sends no data;
// several channels send value 0 and one two-byte word per channel as data.
TEST(TrelisSamplingTest, StartRequestCarriesTheStartWords)
{
    {
        Rig rig;
        rig.device.SetDefaultResults(true, true);
        rig.driver.CreateSampleQueues(1);
        const unsigned short words[1] = {0x0123};
        ASSERT_TRUE(rig.driver.StartSampling(words));
        EXPECT_TRUE(rig.driver.IsSampling());
        const auto calls = rig.device.GetVendorCalls(130);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].value, 0x0123);
        EXPECT_EQ(calls[0].index, 0);
        EXPECT_EQ(calls[0].length, 0);
        // A start clears the endpoint's stall once. ReadFailuresStopSamplingWithTheirCause counts
        // on this as the first of its two clears.
        EXPECT_EQ(rig.device.GetClearStallCount(0x82), 1);
    }
    {
        Rig rig;
        rig.device.SetDefaultResults(true, true);
        rig.driver.CreateSampleQueues(3);
        const unsigned short words[3] = {0x07FF, 0xFFFF, 0xFFFE};
        ASSERT_TRUE(rig.driver.StartSampling(words));
        const auto calls = rig.device.GetVendorCalls(130);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].value, 0);
        // Words go low byte first, so 0x07FF becomes ff07. The channel that is off keeps its ffff
        // slot, because a word's position tells which channel it belongs to.
        EXPECT_EQ(calls[0].data.toHex(), QByteArray("ff07fffffeff"));
    }
    {
        Rig rig;
        // SetDefaultResults is not called here, so the fake turns the start request down.
        rig.driver.CreateSampleQueues(2);
        const unsigned short words[2] = {1, 2};
        rig.driver.mLastSampleError = 3;
        EXPECT_FALSE(rig.driver.StartSampling(words));  // refused by the device
        EXPECT_FALSE(rig.driver.IsSampling());
    }
}

TEST(TrelisSamplingTest, StopRequestAndKdpDrain)
{
    struct Case
    {
        bool kdp;
        bool drain;
        const char* data;
        int drainReads;
    };
    const Case cases[] = {{false, false, "", 0}, {true, false, "00", 0}, {true, true, "00", 2}};
    for (const Case& c : cases) {
        Rig rig;
        rig.device.SetDefaultResults(true, true);
        // No bulk data is queued, so each drain read runs into the timeout; a small one keeps the
        // test quick.
        rig.device.SetBulkReadTimeout(1);
        rig.driver.mIsKDP = c.kdp;
        rig.driver.mKDPDrain = c.drain;
        EXPECT_TRUE(rig.driver.StopSampling(3, 0x1234));
        const auto calls = rig.device.GetVendorCalls(131);
        ASSERT_EQ(calls.size(), 1u);
        // Only the low 12 bits of the second argument are sent: 0x1234 becomes 0x234. The first
        // argument travels in the index.
        EXPECT_EQ(calls[0].value, 0x234);
        EXPECT_EQ(calls[0].index, 3);
        EXPECT_EQ(calls[0].data.toHex(), QByteArray(c.data));
        // The two drain reads need both flags; mIsKDP alone only adds the 00 data byte.
        EXPECT_EQ(rig.device.GetBulkReadCount(0x82), c.drainReads);
    }
}

TEST(TrelisSamplingTest, StreamRecordsGoToTheirChannels)
{
    Rig rig;
    rig.driver.CreateSampleQueues(2);
    // Takes the place of StartSampling, which would need a device that accepts the request. Bytes
    // that arrive while sampling is off are dropped.
    rig.driver.mSampling = true;
    // Three records: channel 1 with 3 bytes, channel 0 with 1 byte, and channel 0 with none. The
    // literal breaks in the middle of the first length, which does not change the bytes.
    const QByteArray stream = Hex("c30103" "00aabbcc" "c3000100dd" "c3000000");
    rig.driver.QueueMultichannelData(reinterpret_cast<const unsigned char*>(stream.constData()), stream.size());
    EXPECT_EQ(rig.driver.GetLastSampleError(), 0);
    EXPECT_TRUE(rig.driver.IsSampling());
    EXPECT_EQ(Take(rig.driver, 1).toHex(), QByteArray("aabbcc"));
    EXPECT_EQ(Take(rig.driver, 0).toHex(), QByteArray("dd"));
}

TEST(TrelisSamplingTest, AStreamSplitAtAnyByteDecodesTheSame)
{
    QByteArray stream = Hex("c3010300aabbcc" "c3000100dd" "c3000000" "c3020500");
    stream += Hex("0102030405");
    // The payload counts up and wraps after 255, so it contains the byte c3 at offset 195. The
    // parser must take that as data and not as the start of a record.
    QByteArray big(300, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i);
    stream += Hex("c3002c01") + big;  // 300 bytes, a length above one byte
    // One driver serves all the splits, so each round must leave the parser between records and
    // the queues empty, or the next round fails.
    Rig rig;
    rig.driver.CreateSampleQueues(3);
    rig.driver.mSampling = true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(stream.constData());
    // Split 0 and split stream.size() also cover a call with no bytes.
    for (int split = 0; split <= stream.size(); ++split) {
        rig.driver.QueueMultichannelData(bytes, split);
        rig.driver.QueueMultichannelData(bytes + split, stream.size() - split);
        ASSERT_EQ(rig.driver.GetLastSampleError(), 0) << split;
        // Channel 0 has two records in the stream, and their payloads join in order: 1 + 300
        // bytes.
        EXPECT_EQ(Take(rig.driver, 0), Hex("dd") + big) << split;
        EXPECT_EQ(Take(rig.driver, 1), Hex("aabbcc")) << split;
        EXPECT_EQ(Take(rig.driver, 2), Hex("0102030405")) << split;
    }
    // One byte per read.
    for (int i = 0; i < stream.size(); ++i)
        rig.driver.QueueMultichannelData(reinterpret_cast<const unsigned char*>(stream.constData()) + i, 1);
    EXPECT_EQ(Take(rig.driver, 0), Hex("dd") + big);
    EXPECT_EQ(Take(rig.driver, 2), Hex("0102030405"));
}

TEST(TrelisSamplingTest, MalformedStreamsStopSampling)
{
    struct Case
    {
        const char* stream;
        long queues;
        int error;
        const char* queue0;
    };
    // Error 4 covers a wrong first byte and a channel without a queue, such as channel 5 of 2 or
    // channel 0 of 0. Error 2 comes from f0 where the channel byte belongs. Data ahead of the
    // fault stays readable: in the fourth case aa is kept, while bb after the stray 55 is lost.
    const Case cases[] = {
        {"55c3000100aa", 2, 4, ""},
        {"c3000100aac3f0", 2, 2, "aa"},
        {"c3050100aa", 2, 4, ""},
        {"c3000100aa55c3000100bb", 2, 4, "aa"},
        {"c3000100aa", 0, 4, ""},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.driver.CreateSampleQueues(c.queues);
        rig.driver.mSampling = true;
        const QByteArray stream = Hex(c.stream);
        rig.driver.QueueMultichannelData(reinterpret_cast<const unsigned char*>(stream.constData()), stream.size());
        EXPECT_EQ(rig.driver.GetLastSampleError(), c.error) << c.stream;
        EXPECT_FALSE(rig.driver.IsSampling());
        if (c.queues > 0) {
            EXPECT_EQ(Take(rig.driver, 0).toHex(), QByteArray(c.queue0));
        }
        // Nothing more is parsed until the next start.
        rig.driver.QueueMultichannelData(reinterpret_cast<const unsigned char*>("\xc3\x00\x01\x00\xee"), 5);
        // The record just fed is well formed, so an empty queue shows that it was ignored because
        // sampling had ended.
        if (c.queues > 0) {
            EXPECT_TRUE(Take(rig.driver, 0).isEmpty());
        }
    }
}

TEST(TrelisSamplingTest, FullQueueLosesTheRestAndStops)
{
    Rig rig;
    rig.driver.CreateSampleQueues(2);
    rig.driver.mSampling = true;
    // 0xFFFF is the longest payload a two-byte length can state. Four such records hold 262140
    // bytes and must still fit; the 10 bytes that follow must not.
    QByteArray record = Hex("c301ffff") + QByteArray(0xFFFF, 'x');
    for (int i = 0; i < 4; ++i)
        rig.driver.QueueMultichannelData(reinterpret_cast<const unsigned char*>(record.constData()), record.size());
    EXPECT_EQ(rig.driver.GetLastSampleError(), 0);
    const QByteArray overflow = Hex("c3010a00") + QByteArray(10, 'y');
    rig.driver.QueueMultichannelData(reinterpret_cast<const unsigned char*>(overflow.constData()), overflow.size());
    EXPECT_EQ(rig.driver.GetLastSampleError(), 3);
    EXPECT_FALSE(rig.driver.IsSampling());
    // The limit of 300000 lies above the capacity, so the size returned is all the queue held. It
    // equals the capacity because the part of the last record that fits is kept.
    EXPECT_EQ(Take(rig.driver, 1, 300000).size(), static_cast<int>(TrelisDriver::kQueueCapacity));
}

TEST(TrelisSamplingTest, SampleDataReadsWholeBlocks)
{
    Rig rig;
    rig.driver.CreateSampleQueues(2);
    rig.driver.mSampling = true;
    // The temporary array lives only until this call ends, so the driver has to copy the payload
    // into its queue.
    rig.driver.QueueMultichannelData(reinterpret_cast<const unsigned char*>(Hex("c300070001020304050607").constData()),
                                     11);
    unsigned char buffer[16] = {};
    long received = 0;
    // With blocks of 2, the 7 queued bytes give 3 blocks, or 6 bytes, and the seventh waits for a
    // later call.
    EXPECT_TRUE(rig.driver.GetSampleData(0, buffer, 16, 2, &received));
    EXPECT_EQ(received, 6);
    EXPECT_TRUE(rig.driver.GetSampleData(0, buffer, 16, 2, &received));  // one byte left, no block: still sampling
    EXPECT_EQ(received, 0);
    // Once sampling is off, an empty queue returns false so that a reader knows to stop, but bytes
    // left over are still handed out with true.
    rig.driver.mSampling = false;
    EXPECT_FALSE(rig.driver.GetSampleData(1, buffer, 16, 1, &received));  // drained and ended
    EXPECT_TRUE(rig.driver.GetSampleData(0, buffer, 16, 1, &received));
    EXPECT_EQ(received, 1);
    // Channels outside 0 to 1 fail, whatever the state of sampling.
    EXPECT_FALSE(rig.driver.GetSampleData(2, buffer, 16, 1, &received));
    EXPECT_FALSE(rig.driver.GetSampleData(-1, buffer, 16, 1, &received));
}

TEST(TrelisSamplingTest, RecreatedQueuesAreEmpty)
{
    Rig rig;
    rig.driver.CreateSampleQueues(4);
    rig.driver.mSampling = true;
    rig.driver.QueueMultichannelData(reinterpret_cast<const unsigned char*>(Hex("c3010100aa").constData()), 5);
    // Channel 1 exists before and after, so the byte aa could only survive if the old queue were
    // reused.
    rig.driver.CreateSampleQueues(2);
    EXPECT_EQ(rig.driver.GetQueueCount(), 2);
    EXPECT_TRUE(Take(rig.driver, 1).isEmpty());
    rig.driver.CreateSampleQueues(0);
    EXPECT_EQ(rig.driver.GetQueueCount(), 0);
}

TEST(TrelisSamplingTest, SampleThreadQueuesTheStream)
{
    Rig rig(true);
    rig.device.SetDefaultResults(true, true);
    // Long enough that a busy machine cannot time the first read out before the data is queued.
    rig.device.SetBulkReadTimeout(500);
    rig.driver.CreateSampleQueues(2);
    const unsigned short words[2] = {0x10, 0x20};
    ASSERT_TRUE(rig.driver.StartSampling(words));
    // The chunks cut the first record inside its payload, and the second chunk ends with the c3 of
    // the next record, so the parser's state must carry over from one read to the next.
    rig.device.QueueBulkIn(0x82, Hex("c3010300aa"));
    rig.device.QueueBulkIn(0x82, Hex("bbccc3"), 20);
    rig.device.QueueBulkIn(0x82, Hex("000100dd"), 10);
    QByteArray q0;
    QByteArray q1;
    // Take removes what it returns, so each poll has to add to q0 and q1 rather than replace them.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] {
        q0 += Take(rig.driver, 0);
        q1 += Take(rig.driver, 1);
        return q0.size() == 1 && q1.size() == 3;
    }, 3000));
    EXPECT_EQ(q0.toHex(), QByteArray("dd"));
    EXPECT_EQ(q1.toHex(), QByteArray("aabbcc"));

    EXPECT_TRUE(rig.driver.StopSampling(0, 0));
    // The thread may notice the stop a little after StopSampling returns, hence the wait. A
    // requested stop must leave the error at 0.
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return !rig.driver.IsSampling(); }, 2000));
    EXPECT_EQ(rig.driver.GetLastSampleError(), 0);
}

// With a single queue the thread passes bytes on as they come. The data starts with c3 01 02,
// which would be taken for a record header if it were parsed.
TEST(TrelisSamplingTest, SingleChannelStreamIsUnframed)
{
    Rig rig(true);
    rig.device.SetDefaultResults(true, true);
    rig.device.SetBulkReadTimeout(500);
    rig.driver.CreateSampleQueues(1);
    const unsigned short words[1] = {7};
    ASSERT_TRUE(rig.driver.StartSampling(words));
    rig.device.QueueBulkIn(0x82, Hex("c30102"));
    rig.device.QueueBulkIn(0x82, Hex("55"), 5);
    QByteArray q0;
    EXPECT_TRUE(OstranaTest::WaitUntil([&] {
        q0 += Take(rig.driver, 0);
        return q0.size() == 4;
    }, 3000));
    EXPECT_EQ(q0.toHex(), QByteArray("c3010255"));
    EXPECT_EQ(rig.driver.GetLastSampleError(), 0);
}

TEST(TrelisSamplingTest, ReadFailuresStopSamplingWithTheirCause)
{
    struct Case
    {
        bool statusAnswers;
        const char* status;
        int error;
    };
    // After a failed read, the first byte of the reply to request 241 decides the cause: 02 gives
    // error 2, while 00 or no reply gives error 1.
    const Case cases[] = {{false, "", 1}, {true, "00", 1}, {true, "02", 2}};
    for (const Case& c : cases) {
        Rig rig(true);
        rig.device.SetDefaultResults(false, true);
        rig.device.SetBulkReadTimeout(20);
        if (c.statusAnswers)
            rig.device.AddInReply(241, 0, FakeUsbDriver::kAny, Hex(c.status) + QByteArray(15, '\0'));
        rig.driver.CreateSampleQueues(2);
        // One channel that is on is enough for a start; the second stays off.
        const unsigned short words[2] = {1, 0xFFFF};
        ASSERT_TRUE(rig.driver.StartSampling(words));
        rig.device.QueueBulkInStall(0x82);
        ASSERT_TRUE(OstranaTest::WaitUntil([&] { return !rig.driver.IsSampling(); }, 3000));
        EXPECT_EQ(rig.driver.GetLastSampleError(), c.error);
        EXPECT_FALSE(rig.device.IsStalled(0x82));  // the loop cleared the stall
        // One clear comes from StartSampling and one from the loop after the stall.
        EXPECT_EQ(rig.device.GetClearStallCount(0x82), 2);
    }
}

// No USB driver is set and no sampling was started, so the thread must be able to stop while idle,
// and to start again afterwards.
TEST(TrelisSamplingTest, SampleThreadStopsPromptly)
{
    TrelisDriver driver(true);
    EXPECT_TRUE(driver.StopSampleThread());
    driver.StartSampleThread();
    // The destructor ends the thread itself.
}

TEST(TrelisStreamParserTest, ZeroLengthRecordsAndStateResume)
{
    TrelisStreamParser parser;
    std::vector<std::pair<int, QByteArray>> out;
    // Feed asks has whether a channel exists and hands payload bytes to sink, so the parser needs
    // no queues of its own.
    const auto has = [](int channel) { return channel < 2; };
    const auto sink = [&](int channel, const unsigned char* bytes, long count) {
        out.emplace_back(channel, QByteArray(reinterpret_cast<const char*>(bytes), static_cast<int>(count)));
        return true;
    };
    const QByteArray first = Hex("c3000000c301");
    EXPECT_EQ(parser.Feed(reinterpret_cast<const unsigned char*>(first.constData()), first.size(), has, sink), 0);
    // The first chunk ends after the channel byte of the second record, so the parser waits for
    // the low length byte and remembers channel 1.
    EXPECT_EQ(parser.mParseState, TrelisStreamParser::LengthLow);
    EXPECT_EQ(parser.mStreamChannel, 1);
    const QByteArray second = Hex("0200abcd");
    EXPECT_EQ(parser.Feed(reinterpret_cast<const unsigned char*>(second.constData()), second.size(), has, sink), 0);
    // The record of length 0 never reaches the sink; only abcd does.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, 1);
    EXPECT_EQ(out[0].second.toHex(), QByteArray("abcd"));
    EXPECT_EQ(parser.mParseState, TrelisStreamParser::Signature);
}

/*
 * Streams a known list of samples from the fake sensor through the real receive path and expects
 * the same values back, whatever the packet size, order or loss. Pattern() supplies the samples,
 * the fake packs them and Read() fetches the decoded result. One test leaves out the driver and
 * checks the fake's compressor against the decoder, so a failure there points away from the link
 * handling. The remaining tests cover a link lost in mid-command and single-sample reads.
 */
#include "DriverFixture.h"

#include <QRandomGenerator>

#include "TorvuBLE/TorvuBLESensorInfo.h"

using namespace TorvuBLEProtocol;

namespace {

QVector<quint16> Pattern()
{
    QVector<quint16> v;
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    QRandomGenerator random(42);
    quint16 x = 500;
    for (int i = 0; i < 120; ++i) {
        // Each step size aims at a different delta code. The upper bound of bounded() is
        // exclusive, so (-3, 4) gives -3 to 3; negative steps and overflow wrap in 16 bits.
        switch (i % 6) {
        case 0: x += quint16(random.bounded(-3, 4)); break;    // Delta3 pairs
        case 1: x += quint16(random.bounded(-15, 16)); break;  // Delta5
        case 2: break;                                          // repeats
        case 3: x += quint16(random.bounded(-4000, 4000)); break; // Delta13
        case 4: x += quint16(random.bounded(-30000, 30000)); break; // Delta21
        default: x += 1; break;
        }
        v.append(x);
    }
    return v;
}

QVector<quint16> Read(TorvuBLEDriver& driver, int channel)
{
    QByteArray buffer(4096, 0);
    int count = 0;
    driver.ReadSampleData(channel, buffer.data(), buffer.size(), 2, count);
    QVector<quint16> out;
    // count is in bytes, two per sample.
    for (int i = 0; i < count; i += 2)
        out.append(GetU16(reinterpret_cast<const quint8*>(buffer.constData()) + i));
    return out;
}

TEST(FakeSensorStream, CompressionRoundTripsThroughTheDecoder)
{
    const QVector<quint16> values = Pattern();
    const QByteArray stream = FakeBLESensor::CompressValues(values);
    // The pattern must really shrink, or the round trip would say little about compression.
    EXPECT_LT(stream.size(), values.size() * 2);
    TorvuBLESensorInfo info;
    info.mCompressed = true;
    // One byte at a time: every header split from its extension bytes.
    for (char b : stream)
        info.ProcessData(reinterpret_cast<const quint8*>(&b), 1);
    QVector<quint16> decoded;
    for (int i = 0; i + 1 < info.mData.size(); i += 2)
        decoded.append(GetU16(reinterpret_cast<const quint8*>(info.mData.constData()) + i));
    EXPECT_EQ(decoded, values);
}

struct StreamCase
{
    const char* what;
    bool compressed;
    int bytesPerPacket;
    bool swap;
    // Sequence numbers the fake loses, which then have to be recovered through the acks.
    QSet<int> drops;
};

TEST_F(DriverTest, SamplePatternsArriveInOrderWhateverTheLink)
{
    const StreamCase cases[] = {
        {"plain", false, 16, false, {}},
        {"compressed, headers split", true, 7, false, {}},
        {"compressed, reordered", true, 9, true, {}},
        {"compressed, lost packets", true, 11, false, {2, 5}},
        {"plain, lost and reordered", false, 18, true, {3}},
    };
    const QVector<quint16> values = Pattern();
    for (const StreamCase& c : cases) {
        FakeBLESensorConfig config;
        config.mSamplePattern[2] = values;
        config.mStreamBytesPerPacket = c.bytesPerPacket;
        config.mSwapPairs = c.swap;
        config.mDropSequences = c.drops;
        // Ends the previous case before the next Start. The fixture runs TearDown again after the
        // test, so it has to cope with repeated calls.
        TearDown();
        ASSERT_TRUE(Start(config)) << c.what;
        ASSERT_TRUE(mDriver->SetCompressionParams(2, c.compressed, 0)) << c.what;
        ASSERT_TRUE(mDriver->StartSampling(nullptr, 0)) << c.what;
        // Flush runs on each poll, and the wait ends once 120 samples, or 240 bytes, are in. The
        // read comes afterwards because it takes just what has arrived.
        ASSERT_TRUE(OstranaTest::WaitUntil(
            [&] { mSensor->Flush(); return mDriver->GetSampleDataCount(2) >= values.size() * 2; }, 3000))
            << c.what << ": " << mDriver->GetSampleDataCount(2);
        EXPECT_EQ(Read(*mDriver, 2), values) << c.what;
    }
}

TEST_F(DriverTest, LinkDropDuringCommands)
{
    FakeBLESensorConfig config;
    config.mDropLinkAfterCommands = 1; // the connection-info request was the first
    ASSERT_TRUE(Start(config));
    mDriver->SetTimingPercent(100);
    // This command loses the link: the name comes back empty, the sink hears of the disconnect,
    // and later commands fail.
    EXPECT_EQ(mDriver->GetDeviceName(0), QString());
    EXPECT_TRUE(mSink.WaitFor("disconnected -1"));
    EXPECT_FALSE(mDriver->SendNop());
}

TEST_F(DriverTest, ReadOneSample)
{
    FakeBLESensorConfig config;
    config.mOneSample = QByteArray::fromHex("01020304");
    ASSERT_TRUE(Start(config));
    quint8 sample[4] = {};
    ASSERT_TRUE(mDriver->ReadOneSample(0, sample, 4));
    EXPECT_EQ(sample[3], 4);
    // The request's payload is the number of bytes wanted.
    EXPECT_EQ(mSensor->Commands(READ_ONE_SAMPLE).first(), QByteArray::fromHex("04"));
    quint8 more[8] = {};
    EXPECT_FALSE(mDriver->ReadOneSample(0, more, 8)); // fewer bytes than asked for
}

} // namespace

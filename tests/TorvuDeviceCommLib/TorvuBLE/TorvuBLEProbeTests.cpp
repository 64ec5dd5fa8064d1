/*
 * Runs the driver's CO2 and oxygen probe calls against a fake sensor and checks both directions:
 * the bytes sent through RW_CO2_RAW_CMD and the values decoded from the answers. Each test calls
 * Start() first, with a config where the fake needs queued replies or failing commands. Replies in
 * mProbeReplies are used up in order, so their order has to follow the driver calls below them.
 * What was sent is read back from mSensor, as bridge payloads or as probe writes.
 */
#include "DriverFixture.h"

#include <cstring>

using namespace TorvuBLEProtocol;

namespace {

QByteArray Hex(const char* hex)
{
    // fromHex skips characters that are not hex digits, so the spaces inside some literals do not
    // change the bytes.
    return QByteArray::fromHex(hex);
}

QByteArray WithCrc(QByteArray frame)
{
    // The CRC covers the frame as passed in, so it is taken before the append, and it is added low
    // byte first.
    const quint16 crc = CRC16(reinterpret_cast<const quint8*>(frame.constData()), frame.size());
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

QByteArray Floats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float f : values)
        PutFloat(out, f);
    return out;
}

// Bridge operations sent, as hex of the payload after command 53.
QStringList BridgeOps(FakeBLESensor* sensor)
{
    QStringList out;
    for (const QByteArray& p : sensor->Commands(RW_CO2_RAW_CMD))
        out.append(QString::fromLatin1(p.toHex()));
    return out;
}

TEST_F(DriverTest, CO2UartOperations)
{
    ASSERT_TRUE(Start());
    EXPECT_TRUE(mDriver->CO2ProbeCalSpan(2000));
    // The leading 00 is the bridge operation that carries a probe frame. 2000 is 0x07D0, high byte
    // first. a0 is the negated sum of the bytes after ff: 01 + 88 + 07 + d0 = 0x160, and 0x100 -
    // 0x60 = 0xA0.
    EXPECT_EQ(BridgeOps(mSensor), QStringList("00ff018807d0000000a000"));
    mSensor->ClearWrites();
    EXPECT_FALSE(mDriver->CO2ProbeSetBaudRate(19200));
    // An unsupported rate is refused before anything goes to the sensor.
    EXPECT_TRUE(BridgeOps(mSensor).isEmpty());
    EXPECT_TRUE(mDriver->CO2ProbeSetBaudRate(115200));
    EXPECT_TRUE(mDriver->CO2ProbePowerOn());
    EXPECT_TRUE(mDriver->CO2ProbePowerOff());
    EXPECT_TRUE(mDriver->CO2FlushData());
    EXPECT_TRUE(mDriver->CO2XferRamToUart(0x0102));
    // One operation per call, in call order; the transfer length 0x0102 goes out low byte first as
    // 02 01.
    EXPECT_EQ(BridgeOps(mSensor), QStringList({"04", "06", "05", "02", "080201"}));

    mSensor->ClearWrites();
    const QByteArray data(40, 'd');
    EXPECT_TRUE(mDriver->CO2WriteData(data.constData(), 40));
    const QVector<QByteArray> writes = mSensor->ProbeWrites();
    // 40 bytes are split as 16 + 16 + 8. The ASSERT protects the indexing that follows.
    ASSERT_EQ(writes.size(), 3);
    EXPECT_EQ(writes[0].size(), 16);
    EXPECT_EQ(writes[1].size(), 16);
    EXPECT_EQ(writes[2].size(), 8);
    mSensor->ClearWrites();
    EXPECT_TRUE(mDriver->CO2WriteRam(data.constData(), 20));
    EXPECT_EQ(mSensor->Commands(RW_CO2_RAW_CMD).size(), 2);
    // Unlike CO2WriteData, a raw command is not split: 60 bytes are refused, and the next command
    // still works.
    EXPECT_FALSE(mDriver->XferCO2ProbeRawCmd(0, reinterpret_cast<const quint8*>(data.constData()), 60));
    EXPECT_TRUE(mDriver->CO2ProbeCalZero());
}

TEST_F(DriverTest, CO2FirmwareVersion)
{
    FakeBLESensorConfig config;
    // The digits start at offset 2, so "0430" becomes 430. The second reply has a letter among
    // them and the third ends before them, so both reads must fail.
    config.mProbeReplies = {Hex("ff01") + QByteArray("0430") + Hex("000000"),
                            Hex("ff01") + QByteArray("04x0") + Hex("000000"),
                            Hex("ff01")};
    ASSERT_TRUE(Start(config));
    int version = 0;
    ASSERT_TRUE(mDriver->CO2ProbeGetFWVersion(&version));
    EXPECT_EQ(version, 430);
    EXPECT_FALSE(mDriver->CO2ProbeGetFWVersion(&version));
    EXPECT_FALSE(mDriver->CO2ProbeGetFWVersion(&version));
    EXPECT_FALSE(mDriver->CO2ProbeGetFWVersion(nullptr));
    // Just the first call's operations are compared; the failing calls add their own after them.
    // 02 is the same flush CO2FlushData sends, here ahead of the request.
    EXPECT_EQ(BridgeOps(mSensor).mid(0, 4), QStringList({"03", "02", "00ff01a00000000000" "5f", "0140"}));
}

TEST_F(DriverTest, OxygenProbeRegisterReads)
{
    FakeBLESensorConfig config;
    QByteArray serial = Hex("010310") + Hex("00") + QByteArray("SN12345") + QByteArray(5, 0);
    // 0x0180 is 384. This first reply ends in fixed zeros instead of a computed CRC and is still
    // accepted.
    config.mProbeReplies = {
        Hex("010304") + Hex("01800002") + Hex("0000"),
        WithCrc(serial),
        WithCrc(Hex("010308") + Floats({1.5f, 2.5f})),
        WithCrc(Hex("010308") + Floats({3.5f, 4.5f})),
        Hex("010304"), // too short for the values taken from it
    };
    ASSERT_TRUE(Start(config));
    int first = 0, second = 0;
    QString text;
    ASSERT_TRUE(mDriver->ODOGetVersions(first, second, text));
    EXPECT_EQ(first, 384);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(text, "SN12345");
    double a = 0, b = 0;
    ASSERT_TRUE(mDriver->ODOReadSample(a, b));
    // The sample's two floats come back swapped: the second one in the reply fills the first
    // argument.
    EXPECT_DOUBLE_EQ(a, 2.5);
    EXPECT_DOUBLE_EQ(b, 1.5);
    ASSERT_TRUE(mDriver->ODOGetUserCal(a, b));
    EXPECT_DOUBLE_EQ(a, 3.5);
    EXPECT_DOUBLE_EQ(b, 4.5);
    EXPECT_FALSE(mDriver->ODOGetUserCal(a, b));
    // A failed read leaves the caller's earlier values untouched.
    EXPECT_DOUBLE_EQ(a, 3.5);
    const QVector<QByteArray> writes = mSensor->ProbeWrites();
    ASSERT_GE(writes.size(), 2);
    EXPECT_EQ(writes[0], Hex("0103070000 02c57f"));
    EXPECT_EQ(writes[1], Hex("0103090000 070794"));
    // The five queued replies are used up by now, so the pressure does not come from
    // mProbeReplies.
    EXPECT_NEAR(mDriver->ODOGetPressure(), 1013.25, 1e-3);
}

TEST_F(DriverTest, OxygenCapCoefficients)
{
    FakeBLESensorConfig config;
    // Nine coefficients travel as groups of 5, 3 and 1 floats, hence the byte counts 0x14, 0x0c
    // and 0x04. Values of i + 0.5 are exact as float, which permits the exact comparison.
    const QByteArray part0 = WithCrc(Hex("010314") + Floats({0.5f, 1.5f, 2.5f, 3.5f, 4.5f}));
    const QByteArray part1 = WithCrc(Hex("01030c") + Floats({5.5f, 6.5f, 7.5f}));
    QByteArray part2 = WithCrc(Hex("010304") + Floats({8.5f}));
    part2[part2.size() - 1] = char(part2.at(part2.size() - 1) ^ 1); // wrong CRC: warning only
    // The second coefficient group arrives in two reads of 16 and 1 bytes.
    config.mProbeReplies = {part0, part1.left(16), part1.mid(16), part2,
                            WithCrc(Hex("01100f00000a")), WithCrc(Hex("011010000006")),
                            Hex("01")};
    ASSERT_TRUE(Start(config));
    double c[9] = {};
    ASSERT_TRUE(mDriver->ODOGetCapCoefficients(c));
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(c[i], i + 0.5) << i;

    mSensor->ClearWrites();
    ASSERT_TRUE(mDriver->ODOSetCapCoefficients(c));
    const QVector<QByteArray> writes = mSensor->ProbeWrites();
    // Frames are 7 header bytes, the floats and 2 CRC bytes: 29, 21 and 13. Cut at 16 they give 16
    // + 13, 16 + 5 and 13.
    ASSERT_EQ(writes.size(), 5);
    EXPECT_EQ(writes[0].size(), 16);
    EXPECT_EQ(writes[1].size(), 13);
    EXPECT_EQ(writes[2].size(), 16);
    EXPECT_EQ(writes[3].size(), 5);
    EXPECT_EQ(writes[4].size(), 13);
    EXPECT_EQ(writes[0] + writes[1], ModbusWriteCapCoefficients(0, c));
    EXPECT_EQ(writes[4], ModbusWriteCapCoefficients(2, c));
}

TEST_F(DriverTest, ProbeCommandFailures)
{
    FakeBLESensorConfig config;
    config.mErrorCommands.insert(RW_CO2_RAW_CMD);
    ASSERT_TRUE(Start(config));
    // A failed pressure read shows up as 0.0, since the call has no status to return.
    EXPECT_DOUBLE_EQ(mDriver->ODOGetPressure(), 0.0);
    double c[9] = {};
    EXPECT_FALSE(mDriver->ODOGetCapCoefficients(c));
    EXPECT_FALSE(mDriver->ODOSetCapCoefficients(c));
    int first, second;
    QString serial;
    EXPECT_FALSE(mDriver->ODOGetVersions(first, second, serial));
    // Starting at -1 proves that the driver itself sets the count to 0 on failure.
    int received = -1;
    char buffer[8];
    EXPECT_FALSE(mDriver->CO2ReadData(buffer, 8, &received));
    EXPECT_EQ(received, 0);
}

} // namespace

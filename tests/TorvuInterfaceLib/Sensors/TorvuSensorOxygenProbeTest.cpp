/*
 * Drives the oxygen probe functions of a sensor against a scripted serial link: sending the cap
 * coefficients as a binary block or as text, and exchanging command frames. The fixture builds a
 * sensor for a given ID on channel 6, and the test then compares the returned error code, the log
 * lines and the bytes written. Replies have to be scripted before a call, because a read with
 * nothing left in the script fails. Input that breaks a rule is expected to be refused before
 * anything is written to the probe.
 */
#include "FakeWiredInterface.h"
#include "LogCapture.h"

#include "Codecs/CRC16.h"
#include "Sensors/TorvuSensor.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>

using namespace OstranaTest;
using Code = Zelka::ODOCapCoeffErrorCode;

namespace {

// The probe's serial link as the interface offers it: writes are recorded, reads answer from a script.
class SpiInterface : public FakeWiredInterface
{
public:
    // Fails when the number of writes recorded so far equals mFailWriteAt. A refused write is not
    // recorded, so the count stays and the next one fails as well.
    bool WriteSpiDataToSensor(int channelId, int length, const void* bytes) override
    {
        if (mFailWriteAt == int(mWrites.size()))
            return false;
        mWrites.push_back(QByteArray(static_cast<const char*>(bytes), length));
        mChannelIds.push_back(channelId);
        return true;
    }
    // Notes the channel before looking at the script, so failed reads are listed too. Each entry
    // serves one read: one that is too short is used up and fails, and from a longer one the
    // surplus is dropped.
    bool ReadSpiDataFromSensor(int channelId, int length, void* buffer) override
    {
        mChannelIds.push_back(channelId);
        if (mReads.empty())
            return false;
        const QByteArray next = mReads.front();
        mReads.pop_front();
        if (next.size() < length)
            return false;
        std::memcpy(buffer, next.constData(), size_t(length));
        return true;
    }

    std::vector<QByteArray> mWrites;
    // Channels of writes and reads together, in the order of the calls.
    std::vector<int> mChannelIds;
    std::deque<QByteArray> mReads;
    // Index of the write to refuse, counted from 0. No count equals -1, so by default writes
    // succeed.
    int mFailWriteAt = -1;
};

class OxygenProbeTest : public ::testing::Test
{
protected:
    // Replaces the sensor of an earlier call in the same test. The sensor gets both its channel
    // and its interface, as the serial functions need a link to talk to.
    TorvuSensor& Probe(int id)
    {
        QDomDocument doc;
        doc.setContent(QStringLiteral(R"(<Sensor ID="%1" Name="DO">
            <Measurement ID="1" Name="Raw" Type="RawAnalog" DataSize="2"/></Sensor>)")
                           .arg(id));
        QDomElement e = doc.documentElement();
        mSensor = std::make_unique<TorvuSensor>();
        mSensor->BuildFromDatasheet(e);
        TorvuInterfaceChannel* channel = mInterface.AddChannel(6, QStringLiteral("CH 1"));
        channel->SetSensor(mSensor.get());
        mSensor->mChannels.append(channel);
        mSensor->mInterface = &mInterface;
        return *mSensor;
    }

    // The sensor is destroyed after this, and by then it should no longer refer to the interface.
    void TearDown() override
    {
        if (mSensor)
            mSensor->mInterface = nullptr;
    }

    SpiInterface mInterface;
    std::unique_ptr<TorvuSensor> mSensor;
};

// 21 bytes whose 8-bit sum is 0, with the manufacture bytes 16 and 17 and the serial number bytes 18 and 19.
QByteArray Block(quint8 b16, quint8 b17, quint8 b18 = 0x30, quint8 b19 = 0x39)
{
    // The first 16 bytes are 0x10 to 0x1F, which makes them easy to recognize in what is sent.
    QByteArray block;
    for (int i = 0; i < 16; ++i)
        block.append(char(0x10 + i));
    block.append(char(b16));
    block.append(char(b17));
    block.append(char(b18));
    block.append(char(b19));
    quint8 sum = 0;
    for (char c : qAsConst(block))
        sum = quint8(sum + quint8(c));
    // The negated sum completes the total to a multiple of 256. For 0x32, 0x40, 0x30 and 0x39 the
    // sum is 0x53, so the check byte is 0xAD.
    block.append(char(quint8(-sum)));
    return block;
}

// A 21-byte block becomes 42 uppercase digits and a terminating zero.
QByteArray HexText(const QByteArray& block)
{
    return block.toHex().toUpper() + '\0';
}

// The probe gets the command byte 0x34, then the 16 coefficient bytes followed by nine characters
// of serial text. Neither the check byte nor the packed date is sent as such.
TEST_F(OxygenProbeTest, ABlockIsSentWithItsSerialText)
{
    Probe(236);
    // Starts as a failure, so Success has to come from the call.
    Code::Enum error = Code::SendFailed;
    ASSERT_TRUE(mSensor->SetODOCapCoefficients(HexText(Block(0x32, 0x40)), error));
    EXPECT_EQ(error, Code::Success);
    ASSERT_EQ(mInterface.mWrites.size(), 2u);
    EXPECT_EQ(mInterface.mWrites[0], QByteArray("\x34", 1));
    const QByteArray sent = mInterface.mWrites[1];
    ASSERT_EQ(sent.size(), 25);
    EXPECT_EQ(sent.left(16), Block(0x32, 0x40).left(16));
    // Month 3 is the letter C, year 0x24 is 36, serial 0x3039 is 12345.
    EXPECT_EQ(sent.mid(16), QByteArray("36C012345"));
    // The month is the high half of byte 16; the year takes its low half and the high half of byte
    // 17. The remaining half byte and bytes 18 and 19 form the serial number, padded to six
    // digits.
    EXPECT_EQ(mInterface.mChannelIds, std::vector<int>({6, 6}));
}

// Each case breaks one rule and must give its own error code and exactly one matching log line.
TEST_F(OxygenProbeTest, BlockFormFailures)
{
    struct Case
    {
        const char* name;
        QByteArray data;
        Code::Enum error;
        const char* log;
    };
    QByteArray badDigit = HexText(Block(0x32, 0x40));
    badDigit[5] = 'g';
    QByteArray badSum = Block(0x32, 0x40);
    // The byte changes but the check byte does not, so the sum is 1 instead of 0.
    badSum[3] = char(badSum[3] + 1);
    // The dates follow from the packed halves: 0xD0 0x40 is month 13 and year 0x04, 0x36 0x40 is
    // month 3 and year 0x64, which is 100. In 0x4F 0x42 0x40 the serial number is 0xF4240, or
    // 1000000, one more than six digits can show.
    const Case cases[] = {
        {"a character that is no hexadecimal digit", badDigit, Code::InvalidHexDigit, "Invalid hex digits found."},
        {"41 digits and the terminator", HexText(Block(0x32, 0x40)).mid(1), Code::WrongLength,
         "Coefficient data must be 21 bytes: Attempted 20 bytes."},
        {"raw bytes of the wrong length", Block(0x32, 0x40).left(20), Code::WrongLength,
         "Coefficient data must be 21 bytes: Attempted 20 bytes."},
        {"a wrong check byte", HexText(badSum), Code::BadChecksum, "Invalid checksum in cap coefficients"},
        {"month 13", HexText(Block(0xD0, 0x40)), Code::BadSerialDate,
         "Serial number month or year is invalid in cap coefficients: m=13, y=4"},
        {"year 100", HexText(Block(0x36, 0x40)), Code::BadSerialDate,
         "Serial number month or year is invalid in cap coefficients: m=3, y=100"},
        {"a serial number of seven digits", HexText(Block(0x32, 0x4F, 0x42, 0x40)), Code::BadSerialDate,
         "Serial number is too large for the cap coefficients: s=1000000"},
    };
    Probe(267);
    for (const Case& c : cases) {
        // Created anew for each case, so the count does not include lines from earlier ones.
        LogCapture log;
        Code::Enum error = Code::Success;
        EXPECT_FALSE(mSensor->SetODOCapCoefficients(c.data, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(log.Count(QString::fromLatin1(c.log)), 1) << c.name << ": " << log.Lines().join('|').toStdString();
    }
    EXPECT_TRUE(mInterface.mWrites.empty()) << "nothing reaches the probe";

    // Nothing has been written so far, so index 1 is the second write of the next call: the
    // command byte goes through and the coefficients fail.
    mInterface.mFailWriteAt = 1;
    LogCapture log;
    Code::Enum error = Code::Success;
    EXPECT_FALSE(mSensor->SetODOCapCoefficients(Block(0x32, 0x40), error)) << "raw bytes are taken as they are";
    EXPECT_EQ(error, Code::SendFailed);
    EXPECT_EQ(log.Count("Failed to send cap coefficient"), 1);
}

// Sensor 2048 is refused outright. Sensor 2049 takes text: nine numbers and then a checksum in
// hexadecimal, separated by spaces.
TEST_F(OxygenProbeTest, OtherSensorsAndTheTextFormWithoutADriver)
{
    Probe(2048);
    Code::Enum error = Code::Success;
    EXPECT_FALSE(mSensor->SetODOCapCoefficients(HexText(Block(0x32, 0x40)), error));
    EXPECT_EQ(error, Code::NotAnODOSensor);

    Probe(2049);
    const double coefficients[9] = {1.5, -2.25, 3, 0.001, 40, 5e-5, 6, 7, 8};
    QByteArray digits;
    QByteArray text;
    for (double c : coefficients) {
        const float f = float(c);
        quint32 bits = 0;
        std::memcpy(&bits, &f, 4);
        // The checksum covers the float bit patterns written as eight uppercase digits each, not
        // the text that is sent. 1.5 contributes 3FC00000, and the nine numbers make 72
        // characters.
        digits += QByteArray::number(bits, 16).toUpper().rightJustified(8, '0');
        // Two spaces follow each number, so the parser must cope with repeated separators.
        text += QByteArray::number(c, 'g', 10) + "  ";
    }
    const quint16 crc = CRC16(reinterpret_cast<const unsigned char*>(digits.constData()), digits.size());
    // The text carries the checksum with its two bytes exchanged: 0x1234 would be written as 3412.
    const quint16 swapped = quint16((crc >> 8) | (crc << 8));
    struct Case
    {
        const char* name;
        QByteArray data;
        Code::Enum error;
    };
    // SendFailed marks the accepted texts here: parsing and checksum have passed, and the call
    // stops at the sending step. Flipping the lowest checksum bit keeps the token a valid number,
    // so that case reaches the comparison.
    const Case cases[] = {
        {"nine tokens", text + '\0', Code::MalformedText},
        {"a token that is no number", text + "x" + QByteArray::number(swapped, 16) + '\0', Code::MalformedText},
        {"a wrong checksum", text + QByteArray::number(quint16(swapped ^ 1), 16) + '\0', Code::BadChecksum},
        // A wired interface has no wireless driver to take them.
        {"the right checksum", text + QByteArray::number(swapped, 16) + '\0', Code::SendFailed},
        {"text after the terminator is ignored", text + QByteArray::number(swapped, 16) + '\0' + " 9 9", Code::SendFailed},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(mSensor->SetODOCapCoefficients(c.data, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// A command frame is 0x37, the number of data bytes, then the command with its low byte first:
// 0x0130 with two bytes gives 37 02 30 01, and the data follows as a second write. A reply starts
// with its data length and a two-byte code, also low byte first. Both code 1 and the command's own
// number are accepted.
TEST_F(OxygenProbeTest, CommandFramesAndTheirLimits)
{
    Probe(236);
    // A write of two bytes answered with code 1.
    mInterface.mReads = {QByteArray("\x00\x01\x00", 3)};
    unsigned char payload[2] = {0xAA, 0xBB};
    EXPECT_TRUE(mSensor->ExecuteODOCmd(0x0130, payload, 2, nullptr));
    ASSERT_EQ(mInterface.mWrites.size(), 2u);
    EXPECT_EQ(mInterface.mWrites[0], QByteArray("\x37\x02\x30\x01", 4));
    EXPECT_EQ(mInterface.mWrites[1], QByteArray("\xAA\xBB", 2));

    // A read whose response holds 10 bytes into a buffer of 4, answered with the command itself.
    mInterface.mWrites.clear();
    // The header announces 0x0A, or 10, data bytes. All are read from the probe, but the caller
    // gets the first 4 and a count of 4. The request itself carries the length 0, as the 4 passed
    // in is the size of the buffer here.
    mInterface.mReads = {QByteArray("\x0A\x30\x00", 3), QByteArray("0123456789")};
    char buffer[4] = {};
    int got = -1;
    EXPECT_TRUE(mSensor->ExecuteODOCmd(48, buffer, 4, &got));
    EXPECT_EQ(mInterface.mWrites, std::vector<QByteArray>({QByteArray("\x37\x00\x30\x00", 4)}));
    EXPECT_EQ(got, 4);
    EXPECT_EQ(QByteArray(buffer, 4), QByteArray("0123"));

    struct Case
    {
        const char* name;
        int length;
        std::deque<QByteArray> reads;
        const char* log;
        size_t writes;
    };
    // The writes column shows how far the call got: 33 request bytes are refused before the frame
    // goes out, the other failures appear after it. In the headers, 0x21 is 33 announced bytes,
    // and 0x05 promises data that the script does not hold.
    const Case cases[] = {
        {"33 data bytes", 33, {}, "ExecuteODOWriteCmd: Request data length is too large: 33", 0},
        {"a response of 33 bytes", 0, {QByteArray("\x21\x01\x00", 3)},
         "ExecuteODOWriteCmd: Response data length is too large: 33", 1},
        {"no response header", 0, {}, "ExecuteODOWriteCmd: Failed to read response header", 1},
        {"missing response data", 0, {QByteArray("\x05\x01\x00", 3)}, "ExecuteODOWriteCmd: Failed to read response data", 1},
        {"another command's code", 0, {QByteArray("\x00\x31\x00", 3)}, "ExecuteODOWriteCmd: Unexpected response code 0x31", 1},
    };
    for (const Case& c : cases) {
        mInterface.mWrites.clear();
        mInterface.mReads = c.reads;
        LogCapture log;
        // Larger than the 33 bytes of the first case, so the length passed never exceeds the
        // buffer.
        char data[40] = {};
        EXPECT_FALSE(mSensor->ExecuteODOCmd(48, data, c.length, nullptr)) << c.name;
        EXPECT_EQ(log.Count(QString::fromLatin1(c.log)), 1) << c.name << ": " << log.Lines().join('|').toStdString();
        EXPECT_EQ(mInterface.mWrites.size(), c.writes) << c.name;
    }
}

} // namespace

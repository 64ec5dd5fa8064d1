/*
 * Feeds hand-made packets into the receiver state of one sensor and checks the acks it asks for
 * and the bytes it delivers. A packet passes through ordering by sequence number first, then
 * optional delta decoding, and ends up in mData, from which ReadSampleData takes whole records.
 * Packets after a gap wait until the gap is filled, because the decoder builds each value on the
 * one before. The tests also set state fields directly to reach trigger mode and decoding on their
 * own.
 */
#include <gtest/gtest.h>

#include <QVector>

#include "TorvuBLE/TorvuBLESensorInfo.h"

namespace {

struct Ack
{
    bool sent;
    int sequence;
    quint32 mask;
};

Ack Feed(TorvuBLESensorInfo& info, const QByteArray& packet)
{
    // Values ReceivePacket would not produce here, so a sequence or mask it failed to fill stands
    // out.
    Ack ack{false, -1, 0xDEAD};
    ack.sent = info.ReceivePacket(reinterpret_cast<const quint8*>(packet.constData()),
                                  packet.size(), ack.sequence, ack.mask);
    return ack;
}

QByteArray Packet(int header, std::initializer_list<int> stream = {0x11})
{
    // The low five bits of the header hold the sequence number and 0x80 marks a retry; stream
    // bytes follow.
    QByteArray p(1, char(header));
    for (int b : stream)
        p.append(char(b));
    return p;
}

QVector<int> Values(TorvuBLESensorInfo& info)
{
    QVector<int> out;
    // Pairs are read low byte first as signed 16-bit values; an odd last byte is left out.
    for (int i = 0; i + 1 < info.mData.size(); i += 2)
        out.append(qint16(quint8(info.mData[i]) | quint8(info.mData[i + 1]) << 8));
    return out;
}

TEST(TorvuBLESensorInfo, EightInOrderPacketsGetOneAck)
{
    TorvuBLESensorInfo info;
    for (int s = 0; s < 7; ++s)
        EXPECT_FALSE(Feed(info, Packet(s, {s})).sent) << s;
    const Ack ack = Feed(info, Packet(7, {7}));
    // The eighth packet in order triggers the ack, and mask 0 says nothing is missing.
    ASSERT_TRUE(ack.sent);
    EXPECT_EQ(ack.sequence, 7);
    EXPECT_EQ(ack.mask, 0u);
    EXPECT_EQ(info.mData, QByteArray::fromHex("0001020304050607"));
}

TEST(TorvuBLESensorInfo, GapIsAskedForAndFilled)
{
    for (bool retryBit : {false, true}) {
        TorvuBLESensorInfo info;
        Feed(info, Packet(0, {0xA0}));
        Feed(info, Packet(1, {0xA1}));
        // Packet 3 arrives while 2 is missing: the ack goes out at once with bit 2 set, and a3 is
        // held back.
        Ack ack = Feed(info, Packet(3, {0xA3}));
        ASSERT_TRUE(ack.sent);
        EXPECT_EQ(ack.sequence, 3);
        EXPECT_EQ(ack.mask, 1u << 2);
        EXPECT_EQ(info.mData, QByteArray::fromHex("a0a1"));
        // The late packet releases the held one too, in order, whether or not it carries the retry
        // bit. The ack still names 3, the highest sequence received.
        ack = Feed(info, Packet(2 | (retryBit ? 0x80 : 0), {0xA2}));
        ASSERT_TRUE(ack.sent);
        EXPECT_EQ(ack.sequence, 3);
        EXPECT_EQ(ack.mask, 0u);
        EXPECT_EQ(info.mData, QByteArray::fromHex("a0a1a2a3"));
    }
}

TEST(TorvuBLESensorInfo, WrapDuplicatesRetriesAndEmptyPackets)
{
    TorvuBLESensorInfo info;
    for (int s = 0; s < 32; ++s)
        Feed(info, Packet(s, {s}));
    EXPECT_EQ(info.mLastProcessedSeq, 31);
    Feed(info, Packet(0, {0x40})); // 31 then 0 is in order
    EXPECT_EQ(info.mData.right(1), QByteArray::fromHex("40"));
    EXPECT_FALSE(Feed(info, Packet(0, {0x41})).sent); // duplicate
    EXPECT_FALSE(Feed(info, Packet(0x85, {0x42})).sent); // retry filling no gap
    EXPECT_EQ(info.mData.size(), 33);
    // A header without data gets an ack but adds nothing and does not advance the sequence, so the
    // ack names 0 and not 1.
    const Ack ack = Feed(info, QByteArray(1, char(1)));
    ASSERT_TRUE(ack.sent);
    EXPECT_EQ(ack.sequence, 0);
    EXPECT_EQ(ack.mask, 0u);
    EXPECT_EQ(info.mData.size(), 33);
}

TEST(TorvuBLESensorInfo, AckMaskListsEveryMissingPacket)
{
    TorvuBLESensorInfo info;
    Feed(info, Packet(0));
    Feed(info, Packet(2));
    const Ack ack = Feed(info, Packet(5));
    ASSERT_TRUE(ack.sent);
    EXPECT_EQ(ack.sequence, 5);
    // Bit n stands for sequence n. Packet 1 is listed again although the ack for packet 2 had
    // already asked for it.
    EXPECT_EQ(ack.mask, (1u << 1) | (1u << 3) | (1u << 4));
}

struct DeltaCase
{
    const char* name;
    int shift;
    int start;
    QByteArray stream;
    QVector<int> values;
};

TEST(TorvuBLESensorInfo, DeltaDecoding)
{
    // The top bits of a header byte select the code and its low bits start the delta, with
    // extension bytes above them. For 6c 09 00, 0x6c is 011 01100: low bits 12, plus 9 * 32 = 288,
    // gives 300. c7 is 11 000 111, two signed 3-bit deltas, 0 and -1. a2 0f is +2 and then 15
    // repeats, so 16 values. -100000 wraps to 131072 - 100000 = 31072.
    const DeltaCase cases[] = {
        {"Delta32 +3", 0, 0, QByteArray::fromHex("2300000000"), {3}},
        {"Delta32 negative", 0, 0, QByteArray::fromHex("3fffffffff"), {-1}},
        {"Delta5 +1", 0, 0, QByteArray::fromHex("a1"), {1}},
        {"Delta5 -1", 0, 0, QByteArray::fromHex("bf"), {-1}},
        {"Delta3 0 then -1", 0, 0, QByteArray::fromHex("c7"), {0, -1}},
        {"RLEZ 15", 0, 0, QByteArray::fromHex("a20f"), {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
        {"RLEZ bit 4 unused", 0, 0, QByteArray::fromHex("1f"), QVector<int>(15, 0)},
        {"Delta13 -2", 0, 0, QByteArray::fromHex("9eff"), {-2}},
        {"Delta21 +300", 0, 0, QByteArray::fromHex("6c0900"), {300}},
        {"Delta29 -100000 keeps low 16 bits", 0, 0, QByteArray::fromHex("40cbf3ff"), {31072}},
        {"shift 4", 4, 0, QByteArray::fromHex("a1"), {16}},
    };
    for (const DeltaCase& c : cases) {
        // A fresh object per case, since decoding adds to the previous value, which starts at 0.
        TorvuBLESensorInfo info;
        info.mCompressed = true;
        info.mShift = c.shift;
        info.ProcessData(reinterpret_cast<const quint8*>(c.stream.constData()), c.stream.size());
        EXPECT_EQ(Values(info), c.values) << c.name;
    }
}

TEST(TorvuBLESensorInfo, DeltaHeaderSplitAcrossPackets)
{
    TorvuBLESensorInfo info;
    info.mCompressed = true;
    Feed(info, QByteArray::fromHex("00a5")); // +5
    Feed(info, QByteArray::fromHex("0181"));  // Delta13 header, low bits 1 ...
    EXPECT_EQ(Values(info), QVector<int>({5}));
    // The decoder has to keep the unfinished header between packets. 1 + 1 * 32 = 33, and 5 + 33 =
    // 38.
    Feed(info, QByteArray::fromHex("0201")); // ... extension 1: delta 1 + 32
    EXPECT_EQ(Values(info), QVector<int>({5, 38}));
}

TEST(TorvuBLESensorInfo, UncompressedBytesPassUnchanged)
{
    TorvuBLESensorInfo info;
    // ff and e0 would be read as delta headers if compression were on.
    Feed(info, QByteArray::fromHex("00ff0102e0"));
    EXPECT_EQ(info.mData, QByteArray::fromHex("ff0102e0"));
}

TEST(TorvuBLESensorInfo, ReadWholeRecordsAndTriggeredBursts)
{
    TorvuBLESensorInfo info;
    info.mData = QByteArray(10, 'x');
    char buffer[16];
    int count = -1;
    // Just whole records are handed out: 10 bytes hold two of 4, and the remaining 2 wait for more
    // data. A record size of 0 yields nothing.
    info.ReadSampleData(buffer, 4096, 4, count);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(info.mData.size(), 2);
    info.ReadSampleData(buffer, 4096, 4, count);
    EXPECT_EQ(count, 0);
    info.ReadSampleData(buffer, 4096, 0, count);
    EXPECT_EQ(count, 0);

    info.Reset();
    info.mTriggerMode = true;
    info.mData = QByteArray(6, 'y');
    info.ReadSampleData(buffer, 4096, 2, count);
    // In trigger mode data is withheld until the burst is complete, even when whole records are
    // present.
    EXPECT_EQ(count, 0);
    info.mBurstComplete = true;
    info.ReadSampleData(buffer, 4096, 2, count);
    EXPECT_EQ(count, 6);
}

TEST(TorvuBLESensorInfo, ResetKeepsCompression)
{
    TorvuBLESensorInfo info;
    info.mCompressed = true;
    info.mShift = 3;
    info.mPrevValue = 77;
    info.mData = "abc";
    info.mPendingPackets[4] = "z";
    // Reset clears the stream state but keeps the compression settings. The last sequence becomes
    // 31 so that the next one expected is 0.
    info.Reset();
    EXPECT_TRUE(info.mCompressed);
    EXPECT_EQ(info.mShift, 3);
    EXPECT_EQ(info.mPrevValue, 0);
    EXPECT_TRUE(info.mData.isEmpty());
    EXPECT_TRUE(info.mPendingPackets[4].isEmpty());
    EXPECT_EQ(info.mLastProcessedSeq, 31);
    EXPECT_EQ(info.mBurstSize, -1);
}

} // namespace

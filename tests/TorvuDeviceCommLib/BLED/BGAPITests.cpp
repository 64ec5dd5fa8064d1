/*
 * Pins down the byte layout of BGAPI messages: encoding and decoding of headers, command payloads,
 * parsing of event payloads and the folding of UUIDs to integers. Every case is a pure function
 * compared with literal bytes, so no dongle is involved. The literals carry an explicit length
 * because many contain zero bytes, at which a plain C string would end.
 */
#include <gtest/gtest.h>

#include "BLED/BGAPI.h"
#include "BLED/BLEDDevice.h"

TEST(BGAPI, HeadersCarryTypeLengthClassAndId)
{
    EXPECT_EQ(BGAPI::EncodeHeader(false, 6, 7, 5), QByteArray("\x00\x05\x06\x07", 4));
    // The length has more than eight bits: its upper ones share the first byte with the event
    // flag. 0x1FF splits into 01 and FF, and 80 | 01 gives 81.
    EXPECT_EQ(BGAPI::EncodeHeader(true, 4, 5, 0x1FF), QByteArray("\x81\xFF\x04\x05", 4));
    const unsigned char bytes[4] = {0x80, 0x10, 0x06, 0x00};
    const BGAPI::Header header = BGAPI::DecodeHeader(bytes);
    EXPECT_TRUE(header.isEvent);
    EXPECT_EQ(header.payloadLength, 16);
    EXPECT_EQ(header.messageClass, 6);
    EXPECT_EQ(header.messageId, 0);
}

TEST(BGAPI, CommandPayloadsAreLittleEndian)
{
    EXPECT_EQ(BGAPI::GapSetScanParametersPayload(75, 50, 1), QByteArray("\x4B\x00\x32\x00\x01", 5));
    EXPECT_EQ(BGAPI::GapSetAdvParametersPayload(50, 50, 7), QByteArray("\x32\x00\x32\x00\x07", 5));
    EXPECT_EQ(BGAPI::GapSetModePayload(4, 0), QByteArray("\x04\x00", 2));
    EXPECT_EQ(BGAPI::GapSetAdvDataPayload(0, QByteArray("\x03\x09\x41\x30", 4)), QByteArray("\x00\x04\x03\x09\x41\x30", 6));
    const quint8 address[6] = {1, 2, 3, 4, 5, 6};
    // Words go low byte first, so 500 (0x01F4) becomes F4 01; the address is copied in the order
    // given.
    EXPECT_EQ(BGAPI::GapConnectDirectPayload(address, 1, 10, 50, 500, 0),
              QByteArray("\x01\x02\x03\x04\x05\x06\x01\x0A\x00\x32\x00\xF4\x01\x00\x00", 15));
    EXPECT_EQ(BGAPI::AttReadByGroupTypePayload(2, 1, 0xFFFF, QByteArray("\x00\x28", 2)),
              QByteArray("\x02\x01\x00\xFF\xFF\x02\x00\x28", 8));
    EXPECT_EQ(BGAPI::AttFindInformationPayload(2, 0x10, 0x20), QByteArray("\x02\x10\x00\x20\x00", 5));
    EXPECT_EQ(BGAPI::AttReadByHandlePayload(2, 0x0105), QByteArray("\x02\x05\x01", 3));
    EXPECT_EQ(BGAPI::AttWriteCommandPayload(2, 0x21, QByteArray("\x01\x00", 2)), QByteArray("\x02\x21\x00\x02\x01\x00", 6));
    EXPECT_EQ(BGAPI::ConnectionDisconnectPayload(3), QByteArray("\x03", 1));
}

TEST(BGAPI, ArraysAreReadWithinThePayload)
{
    BGAPI::ScanResponseEvent scan;
    // C4 is a signed byte, 196 - 256 = -60. The 02 before AA BB is the length of the array.
    const QByteArray good("\xC4\x00\x01\x02\x03\x04\x05\x06\x00\xFF\x02\xAA\xBB", 13);
    ASSERT_TRUE(BGAPI::Parse(good, scan));
    EXPECT_EQ(scan.rssi, -60);
    EXPECT_EQ(scan.data, QByteArray("\xAA\xBB", 2));
    // The array claims more bytes than arrived.
    EXPECT_FALSE(BGAPI::Parse(QByteArray("\xC4\x00\x01\x02\x03\x04\x05\x06\x00\xFF\x09\xAA", 12), scan));
    // Cut off right after the address, before the fixed fields are complete.
    EXPECT_FALSE(BGAPI::Parse(good.left(8), scan));

    BGAPI::AttributeValueEvent value;
    EXPECT_TRUE(BGAPI::Parse(QByteArray("\x01\x10\x00\x01\x01\x7F", 6), value));
    EXPECT_EQ(value.value, QByteArray("\x7F", 1));
    EXPECT_FALSE(BGAPI::Parse(QByteArray("\x01\x10\x00\x01\x05\x7F", 6), value));
    BGAPI::DisconnectedEvent disconnected;
    // The reason takes two bytes and only one is there.
    EXPECT_FALSE(BGAPI::Parse(QByteArray("\x01\x13", 2), disconnected));
}

TEST(BGAPI, UuidsAreReversedBeforeFolding)
{
    // The heart-rate service 0x180D arrives as 0D 18.
    EXPECT_EQ(BLEDDevice::FoldUuid(QByteArray("\x0D\x18", 2)), 3352);
    // 14122 is 0x372A, and 3352 above is 0x0D18: a two-byte UUID folds to its bytes in wire order,
    // so the ids used in code differ from the assigned numbers such as 0x180D.
    EXPECT_EQ(BLEDDevice::FoldUuid(QByteArray("\x37\x2A", 2)), 14122);
}

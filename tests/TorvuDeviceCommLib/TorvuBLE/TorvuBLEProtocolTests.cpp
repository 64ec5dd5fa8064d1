/*
 * Checks the protocol helpers as plain functions, with no driver or sensor: building packets and
 * acks, parsing responses and connection info, choosing burst sizes, and framing probe requests.
 * Inputs and expected results are mostly literal bytes, so a change in field order, byte order or
 * length limit shows up here first. The probe frames are the ones the driver tests expect to see
 * on the bridge, so both sets of tests must agree.
 */
#include <gtest/gtest.h>

#include "TorvuBLE/TorvuBLEProtocol.h"

using namespace TorvuBLEProtocol;

namespace {

QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}
// The pointer lasts only as long as the array. Passing a temporary works because it lives until
// the end of the full expression containing the call.
const quint8* U8(const QByteArray& a)
{
    return reinterpret_cast<const quint8*>(a.constData());
}

TEST(TorvuBLEProtocol, CommandNames)
{
    EXPECT_STREQ(GetGenericCmdName(0), "NOP                   ");
    EXPECT_STREQ(GetGenericCmdName(39), "GET_USB_BLE_INFO      ");
    EXPECT_STREQ(GetGenericCmdName(66), "UNLOCK_UPGRADE        ");
    EXPECT_STREQ(GetGenericCmdName(19), "IS_SPI_SENSOR_DETECTED");
    EXPECT_STREQ(GetGenericCmdName(26), "???                   ");
    EXPECT_STREQ(GetGenericCmdName(200), "???");
    for (int code = 0; code <= 66; ++code)
        EXPECT_EQ(strlen(GetGenericCmdName(code)), 22u) << code;
}

TEST(TorvuBLEProtocol, GenericPacketIsCutToTheLink)
{
    const QByteArray payload(200, 'x');
    // The code byte and 30 data bytes make 31, cut to the link's 20. On a link of 250 a fixed
    // limit of 144 applies instead.
    EXPECT_EQ(BuildGenericPacket(3, payload.constData(), 30, 20).size(), 20);
    EXPECT_EQ(BuildGenericPacket(3, payload.constData(), 200, 250).size(), 144);
    EXPECT_EQ(BuildGenericPacket(7, nullptr, 0, 20), Hex("07"));
    // The first argument lands in bits 8 and up, the second in the lowest byte.
    EXPECT_EQ(CharId(2, 4), 0x4A000204u);
}

TEST(TorvuBLEProtocol, ResponseLengths)
{
    Response r;
    // A response needs three header bytes, with the status second and the echoed command third;
    // the rest is data.
    EXPECT_FALSE(ParseResponse(U8(Hex("c000")), 2, r));
    ASSERT_TRUE(ParseResponse(U8(Hex("c00027")), 3, r));
    EXPECT_EQ(r.mStatus, 0);
    EXPECT_EQ(r.mEcho, 0x27);
    EXPECT_EQ(r.mLength, 0);
    // 147 data bytes still parse and keep their status, but the data length is reported as 0. The
    // 140 bytes further down are taken whole.
    QByteArray longMessage = Hex("c00415") + QByteArray(147, 'a');
    ASSERT_TRUE(ParseResponse(U8(longMessage), longMessage.size(), r));
    EXPECT_EQ(r.mStatus, 4);
    EXPECT_EQ(r.mLength, 0);
    QByteArray full = Hex("c00015") + QByteArray(140, 'b');
    ASSERT_TRUE(ParseResponse(U8(full), full.size(), r));
    EXPECT_EQ(r.mLength, 140);
    EXPECT_EQ(r.mData[139], 'b');
}

TEST(TorvuBLEProtocol, AckRecord)
{
    // The mask comes first as four little-endian bytes, followed by the sequence number.
    EXPECT_EQ(BuildAck(3, 0x4), Hex("0400000003"));
    EXPECT_EQ(BuildAck(7, 0), Hex("0000000007"));
}

TEST(TorvuBLEProtocol, ConnectionInfo)
{
    BleConnectionInfo info;
    // One byte holds just the reply flag, so the other fields take their defaults.
    ParseConnectionInfo(U8(Hex("01")), 1, info);
    EXPECT_EQ(info.mSerialNumber, 0);
    EXPECT_EQ(info.mMaxSendPacket, 20);
    // 40 e2 01 is little-endian 0x01E240, or 123456. Five bytes are too few for the extended form,
    // so b6 is not taken as a packet size.
    ParseConnectionInfo(U8(Hex("0140e201b6")), 5, info);
    EXPECT_TRUE(info.mReplyFlag);
    EXPECT_EQ(info.mSerialNumber, 123456);
    EXPECT_EQ(info.mMaxRecvPacket, 20);
    EXPECT_FALSE(info.mExtendedPackets);
    // Ten bytes are the extended form. The interval 0x0018 is 24 units of 1.25 ms, which makes 30
    // ms, and e8 03 is 1000.
    ParseConnectionInfo(U8(Hex("0040e201b6401800e803")), 10, info);
    EXPECT_EQ(info.mMaxRecvPacket, 0xB6);
    EXPECT_EQ(info.mMaxSendPacket, 0x40);
    EXPECT_EQ(info.mConnIntervalMs, 30);
    EXPECT_EQ(info.mHeap, 1000);
    EXPECT_TRUE(info.mExtendedPackets);
    // A peer reporting tiny packets gets the default size.
    ParseConnectionInfo(U8(Hex("0040e20100050000e803")), 10, info);
    EXPECT_EQ(info.mMaxRecvPacket, 20);
    EXPECT_EQ(info.mMaxSendPacket, 20);
}

TEST(TorvuBLEProtocol, BurstSizes)
{
    // Two bytes go to the code and sequence, so link 21 leaves 19. Link 20 gives 16 rather than
    // 18, and sizes stop at 128.
    struct { int link; int write; int read; } cases[] = {
        {20, 16, 16}, {21, 19, 19}, {66, 64, 64}, {130, 128, 128}, {131, 128, 128}, {251, 128, 128},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BurstWritePacketSize(c.link), c.write) << c.link;
        EXPECT_EQ(BurstReadPacketSize(c.link), c.read) << c.link;
        // every write packet (code, sequence, data) fits the link
        EXPECT_LE(BurstWritePacketSize(c.link) + 2, qMax(c.link, 20));
    }
    EXPECT_EQ(BurstPacketCount(256, 16), 16);
    EXPECT_EQ(BurstFullMask(16), 0x0000FFFFu);
    // 32 packets fill the whole mask; a plain 32-bit shift by 32 would be undefined.
    EXPECT_EQ(BurstFullMask(32), 0xFFFFFFFFu);
    const quint8 bytes[] = {1, 2, 3};
    // 1 + 2 + 3 = 6, and its 16-bit complement is 0xFFF9.
    EXPECT_EQ(BurstChecksum(bytes, 3), 0xFFF9);

    // Either flag setting in these first two lines holds the burst at 256 despite large packets.
    // Otherwise the first argument picks the deciding size: false the last one, true the one
    // before it. 33 gives 256, 34 gives 512 and 66 gives 1024.
    EXPECT_EQ(RecommendedBurstSize(false, true, true, 200, 200), 256);
    EXPECT_EQ(RecommendedBurstSize(false, false, false, 200, 200), 256);
    EXPECT_EQ(RecommendedBurstSize(false, true, false, 20, 66), 1024);
    EXPECT_EQ(RecommendedBurstSize(false, true, false, 20, 34), 512);
    EXPECT_EQ(RecommendedBurstSize(false, true, false, 200, 33), 256);
    EXPECT_EQ(RecommendedBurstSize(true, true, false, 66, 20), 1024);
}

TEST(TorvuBLEProtocol, SyncOffsetIsElevenBits)
{
    // The first argument counts hundredths: 101000 / 100 - 1000 = 10. A negative difference wraps
    // at 2048, so 1000 - 1010 becomes 2038.
    EXPECT_EQ(SyncOffset(100u * 1010u, 1000.0), 10);
    EXPECT_EQ(SyncOffset(100u * 1000u, 1010.4), 2038);
    EXPECT_EQ(SyncOffset(100u * 1000u, 999.5), 0); // 999.5 rounds to 1000
}

TEST(TorvuBLEProtocol, ProbeFramesCarryTheirChecksum)
{
    // The first argument is the high byte of the register address and the second the register
    // count; the CRC closes the frame.
    EXPECT_EQ(ModbusReadRequest(0x07, 2), Hex("0103070000 02c57f"));
    EXPECT_EQ(ModbusReadRequest(0x09, 7), Hex("01030900000707 94"));
    EXPECT_EQ(ModbusReadRequest(0x26, 4), Hex("010326000004 4f41"));
    EXPECT_EQ(ModbusReadRequest(0x11, 4), Hex("010311000004 4135"));
    EXPECT_EQ(ModbusReadRequest(0x0F, 10), Hex("01030f00000a c6d9"));
    EXPECT_EQ(ModbusReadRequest(0x10, 6), Hex("010310000006 c108"));
    EXPECT_EQ(ModbusReadRequest(0x0D, 2), Hex("01030d000002 c6a7"));

    EXPECT_EQ(CO2CalZeroFrame(), Hex("ff0187000000000078 00"));
    EXPECT_EQ(CO2CalSpanFrame(2000), Hex("ff018807d0000000a000"));
    EXPECT_EQ(CO2FirmwareVersionFrame(), Hex("ff01a00000000000 5f"));

    double coefficients[9];
    for (int i = 0; i < 9; ++i)
        coefficients[i] = i + 0.5;
    const QByteArray part0 = ModbusWriteCapCoefficients(0, coefficients);
    // 7 header bytes, 5 floats and 2 CRC bytes make 29. The header names 0x000a registers, two per
    // float, and 0x14 data bytes.
    EXPECT_EQ(part0.size(), 29);
    EXPECT_EQ(part0.left(7), Hex("01100f00000a14"));
    EXPECT_FLOAT_EQ(GetFloat(U8(part0) + 7), 0.5f);
    // The CRC covers the 27 bytes before it and is stored low byte first.
    EXPECT_EQ(CRC16(U8(part0), 27), GetU16(U8(part0) + 27));
    EXPECT_EQ(ModbusWriteCapCoefficients(1, coefficients).size(), 21);
    const QByteArray part2 = ModbusWriteCapCoefficients(2, coefficients);
    EXPECT_EQ(part2.size(), 13);
    EXPECT_FLOAT_EQ(GetFloat(U8(part2) + 7), 8.5f);
}

} // namespace

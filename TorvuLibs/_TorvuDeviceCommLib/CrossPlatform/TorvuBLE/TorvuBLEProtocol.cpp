/*
 * Converts between values and the byte layouts used on the link: command packets, replies,
 * acknowledgements, burst sizes and masks, and probe frames. The functions keep no state, so
 * callers supply the link sizes and clock values. Link fields go through the little-endian Get and
 * Put functions, which check no lengths themselves. Probe frames are built byte by byte instead,
 * with span and register counts high byte first, and carry a checksum or CRC.
 */
#include "TorvuBLE/TorvuBLEProtocol.h"

#include <cstring>

namespace TorvuBLEProtocol {

quint16 GetU16(const quint8* p)
{
    return quint16(p[0] | p[1] << 8);
}

quint32 GetU24(const quint8* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16;
}

quint32 GetU32(const quint8* p)
{
    // Without the casts, a byte shifted by 24 as a plain int could reach the sign bit.
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

float GetFloat(const quint8* p)
{
    const quint32 bits = GetU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void PutU16(QByteArray& out, quint32 value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

void PutU32(QByteArray& out, quint32 value)
{
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

void PutU64(QByteArray& out, quint64 value)
{
    PutU32(out, quint32(value & 0xFFFFFFFFu));
    PutU32(out, quint32(value >> 32));
}

void PutFloat(QByteArray& out, double value)
{
    const float f = float(value);
    quint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    PutU32(out, bits);
}

namespace {
const char* const kCmdNames[67] = {
    "NOP                   ", "SET_SAMPLE_PERIOD     ", "SET_SAMPLE_SIZE       ",
    "WRITE_DEVICE_NAME     ", "READ_DEVICE_NAME      ", "READ_ONE_SAMPLE       ",
    "START_SAMPLING        ", "STOP_SAMPLING         ", "REQUEST_SENSOR_ID     ",
    "START_BURST_XFER      ", "WRITE_BURST_DATA      ", "BURST_DATA_DONE       ",
    "RESEND_BURST_DATA     ", "ERASE_FLASH           ", "XFER_BURST_RAM        ",
    "XFER_TRL_SPI_DATA     ", "DO_FIRMWARE_UPGRADE   ", "DISCONNECT            ",
    "POWER_OFF             ", "IS_SPI_SENSOR_DETECTED", "SET_LEDS              ",
    "GET_FIRMWARE_VERSION  ", "TEST_WATCHDOG         ", "SET_IDLE_TIMEOUTS     ",
    "REQUEST_BATTERY_INFO  ", "LOG_START             ", "???                   ",
    "???                   ", "???                   ", "???                   ",
    "???                   ", "???                   ", "LOG_STOP              ",
    "LOG_DELETE            ", "LOG_STATUS            ", "SYNC                  ",
    "WRITE_NVR             ", "READ_NVR              ", "DELETE_NVR            ",
    "GET_USB_BLE_INFO      ", "SET_RANGE             ", "SET_TRIGGER_MODE      ",
    "XFER_ACCESSORY_CMD    ", "SET_ACCESSORY_PORT    ", "LOAD_FLASH_CAL_DATA   ",
    "ENABLE_RAW_DATA       ", "START_SYNC_SCAN       ", "STOP_SYNC_SCAN        ",
    "SEND_SYNC_EVTS        ", "SEND_SYNC_ADVERT      ", "READ_SYS_TSTAMP       ",
    "READ_SYNC_TSTAMPS0    ", "READ_SYNC_TSTAMPS1    ", "RW_CO2_RAW_CMD        ",
    "LIGHT_SOURCE_CMD      ", "CUSTOM_CMD            ", "LOCAL_CAL_CMD         ",
    "GPS_CMD               ", "SET_COMPRESSION       ", "LOCATE                ",
    "LOG_ERASE_MEM         ", "EXECUTE_TORVUCODE     ", "READ_TORVUCODE_STATUS ",
    "XFER_EXT_ACCESSORY_CMD", "ACK_EVENT             ", "GET_FW_GENERATION     ",
    "UNLOCK_UPGRADE        ",
};
}

const char* GetGenericCmdName(int code)
{
    if (code < 0 || code > 66)
        return "???";
    return kCmdNames[code];
}

QByteArray BuildGenericPacket(int code, const void* payload, int length, int maxSendPacket)
{
    // A 20-byte link leaves 19 payload bytes after the code, and a longer payload is cut without
    // notice. The last qMax turns the -1 from a link size of 0 back into 0.
    int n = qMax(0, length);
    n = qMin(n, maxSendPacket - 1);
    n = qMin(n, kMaxCommandPacket - 1);
    n = qMax(0, n);
    QByteArray packet;
    packet.reserve(n + 1);
    packet.append(char(code & 0xFF));
    if (n > 0 && payload)
        packet.append(static_cast<const char*>(payload), n);
    return packet;
}

bool ParseResponse(const quint8* data, int length, Response& out)
{
    if (!data || length < 3 || data[0] != kMsgResponse)
        return false;
    out.mStatus = data[1];
    out.mEcho = data[2];
    // A message of 143 bytes gives 140 payload bytes, which fit mData. A longer one still returns
    // true with status and echo, but with no payload.
    out.mLength = (length >= 4 && length <= 143) ? length - 3 : 0;
    if (out.mLength > 0)
        std::memcpy(out.mData, data + 3, size_t(out.mLength));
    return true;
}

QByteArray BuildAck(int sequence, quint32 mask)
{
    QByteArray ack;
    PutU32(ack, mask);
    ack.append(char(sequence & 0xFF));
    return ack;
}

void ParseConnectionInfo(const quint8* data, int length, BleConnectionInfo& info)
{
    info = BleConnectionInfo();
    if (!data || length < 4)
        return;
    info.mReplyFlag = data[0] != 0;
    info.mSerialNumber = qint32(GetU24(data + 1));
    // A reply of 4 to 9 bytes gives the flag and serial number alone; packet sizes stay at 20 and
    // mExtendedPackets stays false.
    if (length < 10)
        return;
    // A peer that reports less than the default would give empty packets.
    info.mMaxRecvPacket = qMax<int>(kDefaultPacketSize, data[4]);
    info.mMaxSendPacket = qMax<int>(kDefaultPacketSize, data[5]);
    // Multiplying by 5 / 4 converts units of 1.25 ms: 24 becomes 30, and 9 becomes 11 because the
    // fraction is dropped.
    info.mConnIntervalMs = GetU16(data + 6) * 5 / 4;
    info.mHeap = GetU16(data + 8);
    info.mExtendedPackets = true;
}

int BurstWritePacketSize(int maxSendPacket)
{
    if (maxSendPacket <= kDefaultPacketSize)
        return 16;
    // Code and sequence bytes come before the data.
    return qMin(maxSendPacket - 2, 128);
}

int BurstReadPacketSize(int maxRecvPacket)
{
    if (maxRecvPacket < 21)
        return 16;
    if (maxRecvPacket <= 130)
        return maxRecvPacket - 2;
    return 128;
}

int BurstPacketCount(int size, int packetSize)
{
    if (packetSize <= 0)
        return 0;
    // Rounds up so that a short last packet counts: 100 bytes in packets of 16 give 115 / 16 = 7.
    return (size + packetSize - 1) / packetSize;
}

quint32 BurstFullMask(int packets)
{
    if (packets <= 0)
        return 0;
    // Shifting a 32-bit value by 32 is undefined, so a full window is answered here. Below that, 7
    // packets give 0x7F.
    if (packets >= 32)
        return 0xFFFFFFFFu;
    return (1u << packets) - 1u;
}

quint16 BurstChecksum(const void* data, int size)
{
    const quint8* p = static_cast<const quint8*>(data);
    quint32 sum = 0;
    for (int i = 0; i < size; ++i)
        sum += p[i];
    // The sum is inverted: bytes 01 02 give 0xFFFC, and size 0 gives 0xFFFF.
    return quint16(~sum & 0xFFFF);
}

int RecommendedBurstSize(bool read, bool extendedPackets, bool usbBridge, int maxRecvPacket,
                         int maxSendPacket)
{
    if (!extendedPackets || usbBridge)
        return 256;
    // The steps keep the packet count low: a 34-byte link carries 32 data bytes per packet and a
    // 66-byte link 64, so 512 and 1024 bytes both take 16 packets, inside the 32 bits of
    // BurstFullMask.
    const int m = read ? maxRecvPacket : maxSendPacket;
    if (m > 65)
        return 1024;
    if (m > 33)
        return 512;
    return 256;
}

int SyncOffset(quint32 deviceStamp, double nowMs)
{
    // The subtraction may wrap, and the mask keeps 0 to 2047. A stamp of 500000 is 5000 ms, so at
    // 4990 ms the offset is 10; a device 10 ms behind gives 2038.
    const quint32 now = quint32(qint64(nowMs + 0.5));
    return int((deviceStamp / 100u - now) & 0x7FFu);
}


namespace {
QByteArray CO2Frame(quint8 command, quint8 d3, quint8 d4)
{
    QByteArray f;
    f.append(char(0xFF));
    f.append(char(0x01));
    f.append(char(command));
    f.append(char(d3));
    f.append(char(d4));
    f.append(3, char(0));
    // The leading 0xFF is left out of the sum. The check byte brings bytes 1 to 7 to a multiple of
    // 256: 0x01 + 0x87 = 0x88 gives 0x78. The outer remainder turns 256 into 0.
    quint32 sum = 0;
    for (int i = 1; i <= 7; ++i)
        sum += quint8(f.at(i));
    f.append(char((256 - sum % 256) % 256));
    return f;
}
}

QByteArray CO2CalZeroFrame()
{
    QByteArray f = CO2Frame(0x87, 0, 0);
    f.append(char(0));
    return f;
}

QByteArray CO2CalSpanFrame(int span)
{
    QByteArray f = CO2Frame(0x88, quint8((span >> 8) & 0xFF), quint8(span & 0xFF));
    f.append(char(0));
    return f;
}

QByteArray CO2FirmwareVersionFrame()
{
    return CO2Frame(0xA0, 0, 0);
}

namespace {
void AppendCrc(QByteArray& f)
{
    // The CRC covers the whole frame so far and goes out low byte first, so this must be the last
    // append.
    const quint16 crc = CRC16(reinterpret_cast<const quint8*>(f.constData()), f.size());
    f.append(char(crc & 0xFF));
    f.append(char(crc >> 8));
}
}

QByteArray ModbusReadRequest(int registerHigh, int count)
{
    QByteArray f;
    f.append(char(0x01));
    f.append(char(0x03));
    f.append(char(registerHigh));
    f.append(char(0x00));
    f.append(char((count >> 8) & 0xFF));
    f.append(char(count & 0xFF));
    AppendCrc(f);
    return f;
}

CapCoefficientPart CapCoefficientLayout(int part)
{
    // A float takes two 16-bit registers, so the register count is twice mCount. The groups cover
    // coefficients 0 to 4, 5 to 7 and 8; a part other than 0 or 1 gets the last group.
    switch (part) {
    case 0: return {0x0F, 10, 0, 5};
    case 1: return {0x10, 6, 5, 3};
    default: return {0x0D, 2, 8, 1};
    }
}

QByteArray ModbusWriteCapCoefficients(int part, const double* coefficients)
{
    const CapCoefficientPart p = CapCoefficientLayout(part);
    QByteArray f;
    f.append(char(0x01));
    f.append(char(0x10));
    f.append(char(p.mRegisterHigh));
    f.append(char(0x00));
    f.append(char(0x00));
    f.append(char(p.mRegisterCount));
    f.append(char(2 * p.mRegisterCount));
    // mFirst indexes the full set, so the caller passes the array of nine coefficients and not the
    // group's slice.
    for (int i = 0; i < p.mCount; ++i)
        PutFloat(f, coefficients[p.mFirst + i]);
    AppendCrc(f);
    return f;
}

} // namespace TorvuBLEProtocol

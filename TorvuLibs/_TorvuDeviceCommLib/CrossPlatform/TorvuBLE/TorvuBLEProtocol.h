#pragma once

#include "Codecs/CRC16.h"

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

struct BleConnectionInfo
{
    bool mReplyFlag = false;
    qint32 mSerialNumber = 0;
    qint32 mMaxRecvPacket = 20;
    qint32 mMaxSendPacket = 20;
    qint32 mConnIntervalMs = 0;
    qint32 mHeap = 0;
    bool mExtendedPackets = false;
};

// Wire layout of the maker's BLE sensor protocol: building and parsing of the
// packets as small functions over bytes, without a device.
namespace TorvuBLEProtocol {

enum CharIndex { kIndexInterfaceId = 1, kIndexCommand = 2, kIndexEvents = 3, kIndexSamples = 4,
                 kIndexAck = 5 };

enum GenericCmd {
    NOP = 0, SET_SAMPLE_PERIOD = 1, SET_SAMPLE_SIZE = 2, WRITE_DEVICE_NAME = 3,
    READ_DEVICE_NAME = 4, READ_ONE_SAMPLE = 5, START_SAMPLING = 6, STOP_SAMPLING = 7,
    REQUEST_SENSOR_ID = 8, START_BURST_XFER = 9, WRITE_BURST_DATA = 10, BURST_DATA_DONE = 11,
    RESEND_BURST_DATA = 12, ERASE_FLASH = 13, XFER_BURST_RAM = 14, XFER_TRL_SPI_DATA = 15,
    DO_FIRMWARE_UPGRADE = 16, DISCONNECT = 17, POWER_OFF = 18, IS_SPI_SENSOR_DETECTED = 19,
    SET_LEDS = 20, GET_FIRMWARE_VERSION = 21, TEST_WATCHDOG = 22, SET_IDLE_TIMEOUTS = 23,
    REQUEST_BATTERY_INFO = 24, LOG_START = 25, LOG_STOP = 32, LOG_DELETE = 33, LOG_STATUS = 34,
    SYNC = 35, WRITE_NVR = 36, READ_NVR = 37, DELETE_NVR = 38, GET_USB_BLE_INFO = 39,
    SET_RANGE = 40, SET_TRIGGER_MODE = 41, XFER_ACCESSORY_CMD = 42, SET_ACCESSORY_PORT = 43,
    LOAD_FLASH_CAL_DATA = 44, ENABLE_RAW_DATA = 45, START_SYNC_SCAN = 46, STOP_SYNC_SCAN = 47,
    SEND_SYNC_EVTS = 48, SEND_SYNC_ADVERT = 49, READ_SYS_TSTAMP = 50, READ_SYNC_TSTAMPS0 = 51,
    READ_SYNC_TSTAMPS1 = 52, RW_CO2_RAW_CMD = 53, LIGHT_SOURCE_CMD = 54, CUSTOM_CMD = 55,
    LOCAL_CAL_CMD = 56, GPS_CMD = 57, SET_COMPRESSION = 58, LOCATE = 59, LOG_ERASE_MEM = 60,
    EXECUTE_TORVUCODE = 61, READ_TORVUCODE_STATUS = 62, XFER_EXT_ACCESSORY_CMD = 63,
    ACK_EVENT = 64, GET_FW_GENERATION = 65, UNLOCK_UPGRADE = 66
};

// Device message codes on the events characteristic.
enum MessageCode {
    kMsgBurstData = 0x0A, kMsgBurstStatus = 0x0B, kMsgResponse = 0xC0, kMsgSync = 0x81,
    kMsgSensorIds = 0x82, kMsgError = 0x83, kMsgBattery = 0x85, kMsgBurstBegin = 0x86,
    kMsgBurstEnd = 0x87, kMsgAccessory = 0x88, kMsgOverload = 0x89, kMsgTorvucode = 0x8A,
    kMsgMeltTemp = 0x8B, kMsgGeiger = 0x8C
};

const int kDefaultPacketSize = 20;
const int kMaxCommandPacket = 144;
const int kMaxResponsePayload = 140;
const int kMaxBurstSize = 1024;
const int kMaxBurstPackets = 32;

inline quint32 CharId(int channel, int index)
{
    return 0x4A000000u | (quint32(channel & 0xFF) << 8) | quint32(index & 0xFF);
}
inline bool IsProtocolCharId(quint32 id) { return (id >> 24) == 0x4A; }
inline int ChannelOf(quint32 id) { return (id >> 8) & 0xFF; }
inline int IndexOf(quint32 id) { return id & 0xFF; }

// Little-endian access.
quint16 GetU16(const quint8* p);
quint32 GetU24(const quint8* p);
quint32 GetU32(const quint8* p);
float GetFloat(const quint8* p);
void PutU16(QByteArray& out, quint32 value);
void PutU32(QByteArray& out, quint32 value);
void PutU64(QByteArray& out, quint64 value);
void PutFloat(QByteArray& out, double value);

const char* GetGenericCmdName(int code);

// Code byte then payload, payload cut to maxSendPacket - 1 bytes (and the
// packet to 144 bytes).
QByteArray BuildGenericPacket(int code, const void* payload, int length, int maxSendPacket);

struct Response
{
    int mStatus = -1;
    int mEcho = -1;
    int mLength = 0;
    quint8 mData[kMaxCommandPacket] = {};
};
// False for a message too short to hold status and echo.
bool ParseResponse(const quint8* data, int length, Response& out);

// The 5-byte sample acknowledgement: u32 missing mask, u8 sequence.
QByteArray BuildAck(int sequence, quint32 mask);

// Fills the record from a GET_USB_BLE_INFO reply; sizes below 20 read as 20.
void ParseConnectionInfo(const quint8* data, int length, BleConnectionInfo& info);

// Burst packet payload sizes for a link; every burst packet fits the link.
int BurstWritePacketSize(int maxSendPacket);
int BurstReadPacketSize(int maxRecvPacket);
int BurstPacketCount(int size, int packetSize);
quint32 BurstFullMask(int packets);
quint16 BurstChecksum(const void* data, int size);
int RecommendedBurstSize(bool read, bool extendedPackets, bool usbBridge, int maxRecvPacket,
                         int maxSendPacket);

// 11-bit clock offset of a sync message (device stamp in 1/100 ms).
int SyncOffset(quint32 deviceStamp, double nowMs);

// Probe tunnel frames (checksummed with CRC16 of Codecs/CRC16.h).
QByteArray CO2CalZeroFrame();
QByteArray CO2CalSpanFrame(int span);
QByteArray CO2FirmwareVersionFrame();
QByteArray ModbusReadRequest(int registerHigh, int count);
// Cap coefficient group 0, 1 or 2: register high byte, register count, first coefficient.
struct CapCoefficientPart
{
    int mRegisterHigh;
    int mRegisterCount;
    int mFirst;
    int mCount;
};
CapCoefficientPart CapCoefficientLayout(int part);
QByteArray ModbusWriteCapCoefficients(int part, const double* coefficients);

} // namespace TorvuBLEProtocol

#pragma once

#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "BLE/IBLEDevice.h"
#include "FakeWorkThread.h"

// Answers a generic command: fill reply and status and return true, or
// return false to let the fake answer as usual.
using FakeBLECommandHandler =
        std::function<bool(int channel, int code, const QByteArray& payload, QByteArray& reply,
                           int& status)>;

// How a fake sensor answers, and which faults it shows.
struct FakeBLESensorConfig
{
    QString mName = QStringLiteral("Temp 123-456");
    int mInterfaceType = 1047;
    // Sensor ids (datasheet ids) per sensor channel, sent as message 0x82.
    QVector<quint16> mSensorIds[4] = {{1234}, {}, {}, {}};
    int mSerialNumber = 123456;
    int mMaxRecvPacket = 20;
    int mMaxSendPacket = 20;
    bool mExtendedInfo = true; // connection info reply of 10 bytes
    int mConnInterval = 24;    // units of 1.25 ms
    int mHeap = 5000;
    int mFirmwareMajor = 1;
    int mFirmwareMinor = 7;
    QByteArray mFirmwareText = "1.7.0";
    QByteArray mDeviceNames[2] = {"Temp 123-456", "T>x"};
    int mFirmwareGeneration = 2;
    int mBatteryValue1 = 3900, mBatteryPercent = 87;
    quint8 mBatteryFlags = 0;
    // Device memory. Off: memory transfers report 0 bytes. On: the records (mRecords; one
    // never written reads as no bytes), memory area 3 (records by number) and area 4 (the
    // log of tagged blocks) behind the burst RAM, the log status, and a wired sensor on
    // each channel answering the sensor-port adapter's memory frames.
    bool mDeviceMemory = false;
    QByteArray mLogMemory;
    bool mLogActive = false;
    int mLogMemoryKiB = 128;            // 0: the status leaves the size out
    QByteArray mSpiUserCal[4];          // the wired sensor's user-calibration memory
    QByteArray mSpiFactoryCal[4];       // what a factory-calibration read returns
    // Faults
    bool mConnectFails = false;
    QSet<quint32> mRefusedNotifications; // EnableNotifications answers false
    QSet<int> mSilentCommands;           // never answered
    QSet<int> mErrorCommands;            // answered with status 5
    int mRefuseWrites = 0;               // the next n writes are refused
    int mRefuseWriteAt = 0;              // the n-th write from now is refused
    quint32 mBurstDropMask = 0;          // write: packets "lost" on the first pass
    bool mBurstBadChecksum = false;
    quint32 mBurstReadDropMask = 0;      // read: packets not sent on the first pass
    QByteArray mBurstReadData;           // what a burst read returns
    bool mBurstReadOversizeLast = false; // last packet carries extra bytes
    QVector<quint32> mSyncStamps;        // device time stamps of the sync messages
    bool mResendOnAck = true;            // answers missing-packet masks with retries
    FakeBLECommandHandler mHandler;
    // Probe: bytes the UART hands out on read operations, one entry per read.
    QVector<QByteArray> mProbeReplies;
    // Sample patterns: raw 16-bit values each sensor channel streams once on
    // START_SAMPLING, delta-compressed when SET_COMPRESSION enabled it.
    QVector<quint16> mSamplePattern[4];
    int mStreamBytesPerPacket = 16;      // stream bytes per sample packet
    QSet<int> mDropSequences;            // first sending lost; resent on the ack's mask
    bool mSwapPairs = false;             // packets 2k+1 sent before 2k
    QByteArray mOneSample;               // READ_ONE_SAMPLE reply
    int mDropLinkAfterCommands = -1;     // the link drops after that many commands
    // First byte of the connection info: the device is also connected over BLE.
    bool mAlsoConnectedOverBle = true;
    // Time sync: when not negative and no mSyncStamps are given, the device's
    // clock runs this many milliseconds (mod 2048) ahead of the host's.
    int mSyncOffsetMs = -1;
    int mSyncEventCount = 3;
    // SPI responder of a wired sensor on the sensor-port adapter (type 1024).
    quint32 mSpiTriggerIndex = 0;        // trigger status (0x0B): sample index of the trigger
    int mSpiBurstLength = -1;            // burst length (0x0C): bytes 2-3 of the reply; < 0 echoes the request
    QByteArray mSpiValidity;             // validity (0x40) reply
    QByteArray mSpiSample;               // a read without command bytes: one raw record
    QByteArray mLogStatusReply;          // LOG_STATUS reply; null: logging active with 16 records
    // Device records (non-volatile) by id; WRITE_NVR and DELETE_NVR change them. A record that is
    // not there reads as zeros, or fails with status 5 when mMissingRecordsFail is set.
    QMap<int, QByteArray> mRecords;
    bool mMissingRecordsFail = false;
    // Accessory port of a cart. SET_ACCESSORY_PORT answers this byte (< 0: no byte); accessory
    // frames come back as sent, except that the identify frame (A5 ...) reports mAccessoryType in
    // its byte 1 (SetAccessoryType changes it while the fake runs).
    int mAccessoryPortReply = -1;
    int mAccessoryType = 0;
};

// A wireless sensor behind IBLEDevice that speaks the maker's BLE sensor
// protocol byte for byte. Every reply and event comes from the fake's own
// thread, right after the write that caused it.
class FakeBLESensor : public IBLEDevice
{
public:
    struct Written
    {
        quint32 mCharId;
        QByteArray mBytes;
    };

    using CommandHandler = FakeBLECommandHandler;

    using Config = FakeBLESensorConfig;

    explicit FakeBLESensor(const Config& config = Config());
    ~FakeBLESensor() override;

    bool Connect(int timeoutMs) override;
    bool Disconnect() override;
    bool IsConnected() override;
    bool EnableNotifications(int charId, bool enable) override;
    bool SendData(int charId, const void* data, int length, bool withResponse) override;
    bool RecvData(int charId, int parameter) override;

    Config& config() { return mConfig; }

    // Sends a message on a characteristic from the fake's thread.
    void Notify(quint32 charId, const QByteArray& bytes);
    // One sample packet: header (sequence | retry bit) then stream bytes.
    void SendSamplePacket(int sensorChannel, int sequence, const QByteArray& stream,
                          bool retry = false);
    // Values as an uncompressed little-endian 16-bit stream, split into
    // packets of at most perPacket values, numbered from firstSequence.
    int StreamValues(int sensorChannel, const QVector<quint16>& values, int perPacket,
                     int firstSequence = 0, const QSet<int>& skip = QSet<int>());
    // The link drops (reason as the transport reports it).
    void DropLink(int reason);
    // Waits until the fake's thread has handled everything queued so far.
    void Flush();

    QVector<Written> Writes() const;
    QVector<Written> WritesTo(int index) const;
    QVector<QByteArray> Commands(int code) const; // payloads of generic command `code`
    void ClearWrites();
    QVector<QByteArray> ProbeWrites() const;      // data of bridge write operations
    QByteArray BurstWritten() const;
    int BurstPasses() const;

    // What the driver configured, per sensor channel.
    struct ChannelSetup
    {
        quint32 mPeriodUs = 0;
        int mSampleSize = 0;
        bool mCompressed = false;
        int mShift = 0;
        int mTriggerMode = 0;
    };
    ChannelSetup Setup(int sensorChannel) const;
    bool IsSampling() const;
    // Bytes written to the wired sensor of a channel by SPI transfers, one entry per transfer.
    QVector<QByteArray> SpiWrites(int sensorChannel) const;
    // Start words of every START_SAMPLING command.
    QVector<quint16> StartWords() const;
    // Ranges set per channel, in order.
    QVector<int> Ranges(int sensorChannel) const;
    // A device record as the device holds it now (null when absent).
    QByteArray Record(int id) const;
    // Program flash (area 1): start addresses of the erased pages, and each burst copied to it, in order.
    QVector<quint32> ErasedFlash() const;
    QVector<QPair<quint32, QByteArray>> FlashWrites() const;
    // The radio flash as erases and copies left it (bytes never erased read 0),
    // the area byte of each erase, and the values of the install commands.
    QByteArray RadioFlash() const;
    QVector<int> EraseAreas() const;
    QVector<quint32> Installs() const;
    // The accessory port reports itself active or not (accessory message).
    void ReportAccessoryPort(bool active);
    // The kind the identify frame reports from now on.
    void SetAccessoryType(int type);
    // Raw accessory frames the driver sent, in order.
    QVector<QByteArray> AccessoryFrames() const;

    // Device memory (with mDeviceMemory).
    bool HasRecord(int record) const;
    void SetRecord(int record, const QByteArray& bytes);
    QByteArray LogMemory() const;
    void SetLogMemory(const QByteArray& log);
    bool IsLogging() const;
    QByteArray SpiUserCal(int sensorChannel) const;
    int SpiTares(int sensorChannel) const;
    // One log block: tag, length byte (0 for 256) and payload.
    static QByteArray LogBlock(int tag, const QByteArray& payload);

private:
    void Post(std::function<void()> work);
    void Handle(quint32 charId, const QByteArray& bytes);
    void HandleCommand(int channel, int code, const QByteArray& payload);
    void Respond(int channel, int code, int status, const QByteArray& payload);
    void DeliverLocked(quint32 charId, const QByteArray& bytes);
    void HandleAck(int channel, const QByteArray& bytes);
    void SendBurstRead(quint32 mask);
    void StreamPattern(int sensorChannel);
    bool HandleMemoryCommand(int channel, int code, const QByteArray& payload);
    // The sensor-port frames of a wired sensor's memory; false when out is none of them.
    bool HandleSpiMemory(int sensorChannel, const QByteArray& out);

public:
    // The delta-compressed stream the sensor sends for raw values (shift 0).
    static QByteArray CompressValues(const QVector<quint16>& values);

private:

    Config mConfig;
    mutable std::mutex mMutex;
    FakeWorkThread mWorker;

    QVector<Written> mWrites;
    QVector<QByteArray> mProbeWrites;
    QByteArray mSentPackets[4][32];
    // burst state (fake thread only)
    bool mBurstRead = false;
    int mBurstSize = 0;
    int mBurstPacket = 16;
    QByteArray mBurstBuffer;
    quint32 mBurstReceived = 0;
    int mBurstPasses = 0;
    int mProbeReadIndex = 0;
    bool mCompressed[4] = {};
    int mCommandCount = 0;
    ChannelSetup mSetup[4];
    bool mSampling = false;
    QVector<QByteArray> mSpiWrites[4];
    QVector<int> mRanges[4];
    QVector<quint32> mErasedFlash;                      // under mMutex
    QVector<QPair<quint32, QByteArray>> mFlashWrites;   // under mMutex
    QByteArray mRadioFlash;                             // under mMutex
    QVector<int> mEraseAreas;                           // under mMutex
    QVector<quint32> mInstalls;                         // under mMutex
    QByteArray HandleSpi(int sensorChannel, int inLength, const QByteArray& out);
    // device memory state (fake thread, under mMutex)
    QByteArray mSpiPending[4];          // bytes the wired sensor sends on the next reads
    int mSpiWriteLeft[4] = {};          // user-calibration bytes still to come
    int mSpiTares[4] = {};
};

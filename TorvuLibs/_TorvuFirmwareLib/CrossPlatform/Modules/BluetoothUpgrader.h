#pragma once

#include "Events/ZEvent.h"

#include <cstdio>
#include <functional>

class TrelisDriver;

// Rewrites the firmware of a link's Bluetooth module through the link's
// serial FIFO: a BCSP packet link (SLIP framing, header checksum, CRC
// trailer and the link-establishment messages) to the module's loader.
class BluetoothUpgrader
{
public:
    static constexpr int kMaxPayload = 2048;

    struct Packet
    {
        unsigned char payload[kMaxPayload] = {};
        int length = 0;
        int channel = 0;
        int seq = 0;
        int ack = 0;
        bool reliable = false;
        bool crcPresent = false;

        void InitHdr(bool reliable, bool crc, unsigned seq, unsigned ack, unsigned channel, unsigned length);
        // An unreliable packet with CRC and no payload that acknowledges ack.
        void InitAckHdr(unsigned ack);
    };

    BluetoothUpgrader();
    ~BluetoothUpgrader();
    BluetoothUpgrader(const BluetoothUpgrader&) = delete;
    BluetoothUpgrader& operator=(const BluetoothUpgrader&) = delete;

    // Progress of the module update in percent.
    ZEvent<int> UpgradePercent;

    void Init(TrelisDriver* driver);
    // Reads the FIFO three times and drops what came.
    void Flush();
    // The DFU suffix (the last 16 bytes) is not sent.
    bool OpenFile(const char* path);
    bool DoUpgrade();

    int ReadSerialChar();
    bool WriteSerialBuf(const void* data, int length);
    bool ReadPacket(Packet& packet);
    bool WritePacket(const Packet& packet);
    static unsigned short CalcCrc(unsigned char byte, unsigned short crc);
    // The CRC of bytes as it goes on the wire (bit-reversed).
    static unsigned short FrameCrc(const unsigned char* bytes, int length);

    // One step of the module update.
    bool ProcessPackets();
    // The tests read the state through these; the product keeps it to itself.
    int GetStep() const { return mStep; }
    long GetBytesToSend() const { return mBytesToSend; }
    long GetBytesSent() const { return mBytesSent; }
    bool IsLinkUp() const { return mLinkState == kLinkUp; }

    // Pauses while the FIFO is empty; replaceable in tests.
    void SetSleepFunction(std::function<void(unsigned int ms)> sleep);

    bool mVerboseSerial = false;
    bool mVerboseDfu = false;

private:
    static constexpr int kLinkUp = 7;

    void ClearReceiveState();
    void ClearLinkState();
    void CloseFile();
    void Sleep(unsigned int ms);

    TrelisDriver* mDriver = nullptr;
    // Room for a packet whose every byte is escaped, and its delimiters.
    unsigned char mOutput[2 * (4 + kMaxPayload + 2) + 2] = {};
    unsigned char mInput[kMaxPayload] = {};
    int mInputCount = 0;
    int mInputIndex = 0;
    // Receive state of the frame in progress.
    int mByteCount = 0;
    unsigned short mCrc = 0xFFFF;
    unsigned short mReceivedCrc = 0;
    unsigned int mHeaderSum = 0;
    bool mInFrame = false;
    bool mEscape = false;
    // Link counters.
    int mTxSeq = 0;
    int mRxSeq = 0;
    int mLinkState = 0;
    int mStep = 0;
    std::FILE* mFile = nullptr;
    long mBytesToSend = 0;
    long mBytesSent = 0;
    std::function<void(unsigned int)> mSleep;
};

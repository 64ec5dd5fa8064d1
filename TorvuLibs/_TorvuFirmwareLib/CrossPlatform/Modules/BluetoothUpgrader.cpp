/*
 * Exchanges framed packets with a Bluetooth module's boot loader over the link's serial FIFO.
 * WritePacket adds header, checksum and CRC, escapes the bytes and encloses them in delimiters;
 * ReadPacket undoes this one byte at a time. ProcessPackets is a step machine to be called
 * repeatedly: it first boots the module into its loader and then answers the link messages. Init
 * has to supply the driver before that, and it also resets the receive, link and file state.
 * OpenFile only opens and measures a firmware file, and DoUpgrade reports failure because no
 * download takes place.
 */
#include "Modules/BluetoothUpgrader.h"

#include "System/ZSystemUtility.h"
#include "Trelis/TrelisDriver.h"

#include <QtGlobal>

#include <cstring>

namespace {

// A delimiter byte inside a frame is sent as 0xDB 0xDC and an escape byte as 0xDB 0xDD, so a bare
// 0xC0 on the line always marks a frame boundary.
constexpr unsigned char kDelimiter = 0xC0;
constexpr unsigned char kEscape = 0xDB;
constexpr unsigned char kEscapedDelimiter = 0xDC;
constexpr unsigned char kEscapedEscape = 0xDD;
constexpr int kDfuSuffix = 16;

constexpr unsigned short kCrcTable[16] = {0x0000, 0x1081, 0x2102, 0x3183, 0x4204, 0x5285, 0x6306, 0x7387,
                                          0x8408, 0x9489, 0xA50A, 0xB58B, 0xC60C, 0xD68D, 0xE70E, 0xF78F};

// SYNC, SYNC RESP, CONF, CONF RESP.
constexpr unsigned char kLinkMessages[4][4] = {
        {0xDA, 0xDC, 0xED, 0xED},
        {0xAC, 0xAF, 0xEF, 0xEE},
        {0xAD, 0xEF, 0xAC, 0xED},
        {0xDE, 0xAD, 0xD0, 0xD0},
};
// Index of the last row of kLinkMessages; it must follow any change to the order of the rows.
constexpr int kConfResp = 3;

// Moves the lowest bit of value into reversed sixteen times, so the first bit out ends up highest:
// 0x0001 becomes 0x8000.
unsigned short Reverse16(unsigned short value)
{
    unsigned short reversed = 0;
    for (int bit = 0; bit < 16; ++bit) {
        reversed = static_cast<unsigned short>((reversed << 1) | (value & 1));
        value = static_cast<unsigned short>(value >> 1);
    }
    return reversed;
}

void DumpBytes(const void* data, int length)
{
    qHexDump(data, length);
}

} // namespace

// Cuts each number to the width it has in the packet header: sequence and acknowledge numbers wrap
// at 8, so 9 becomes 1, and the channel keeps four bits. The payload itself is not touched.
void BluetoothUpgrader::Packet::InitHdr(bool isReliable, bool crc, unsigned seqNumber, unsigned ackNumber,
                                       unsigned channelNumber, unsigned payloadLength)
{
    reliable = isReliable;
    crcPresent = crc;
    seq = int(seqNumber & 7);
    ack = int(ackNumber & 7);
    channel = int(channelNumber & 0xF);
    // Compared as unsigned before the conversion, so a huge length is limited to kMaxPayload and
    // cannot turn negative.
    length = int(payloadLength > unsigned(kMaxPayload) ? unsigned(kMaxPayload) : payloadLength);
}

// Offered with Packet's interface; only the tests ask for it.
void BluetoothUpgrader::Packet::InitAckHdr(unsigned ackNumber)
{
    InitHdr(false, true, 0, ackNumber, 0, 0);
}

BluetoothUpgrader::BluetoothUpgrader()
{
    ClearReceiveState();
    ClearLinkState();
    Flush();
}

BluetoothUpgrader::~BluetoothUpgrader()
{
    CloseFile();
}

void BluetoothUpgrader::SetSleepFunction(std::function<void(unsigned int)> sleep)
{
    mSleep = std::move(sleep);
}

void BluetoothUpgrader::Sleep(unsigned int ms)
{
    if (mSleep)
        mSleep(ms);
    else
        ZSystemUtility::SleepMilliseconds(ms);
}

void BluetoothUpgrader::ClearReceiveState()
{
    mInputCount = 0;
    mInputIndex = 0;
    mByteCount = 0;
    // The same start value as in FrameCrc and at every delimiter in ReadPacket; all three must
    // agree for the CRCs to match.
    mCrc = 0xFFFF;
    mReceivedCrc = 0;
    mHeaderSum = 0;
    mInFrame = false;
    mEscape = false;
}

void BluetoothUpgrader::ClearLinkState()
{
    mTxSeq = 0;
    mRxSeq = 0;
    mLinkState = 0;
}

// Can be called repeatedly, as the pointer is cleared after closing. The object owns mFile, and
// Init, OpenFile and the destructor all release it here.
void BluetoothUpgrader::CloseFile()
{
    if (mFile)
        std::fclose(mFile);
    mFile = nullptr;
    mBytesToSend = 0;
    mBytesSent = 0;
}

// The driver is stored first because Flush reads through it. An open file is closed, so OpenFile
// has to come after Init.
void BluetoothUpgrader::Init(TrelisDriver* driver)
{
    mDriver = driver;
    ClearReceiveState();
    ClearLinkState();
    CloseFile();
    mStep = 0;
    Flush();
}

// Discards waiting input with up to three reads, using mInput as scratch space. Zeroing the
// counters afterwards makes ReadSerialChar start with a fresh read.
void BluetoothUpgrader::Flush()
{
    if (!mDriver)
        return;
    for (int i = 0; i < 3; ++i) {
        int received = 0;
        mDriver->ReadSerialFifo(mInput, kMaxPayload, &received);
    }
    mInputCount = 0;
    mInputIndex = 0;
}

bool BluetoothUpgrader::OpenFile(const char* path)
{
    CloseFile();
    if (!path)
        return false;
    mFile = std::fopen(path, "rb");
    if (!mFile)
        return false;
    // Stays 0 if the seek fails, and a result of -1 from ftell also ends up as 0 bytes to send
    // through the comparison below.
    long size = 0;
    if (std::fseek(mFile, 0, SEEK_END) == 0)
        size = std::ftell(mFile);
    std::fseek(mFile, 0, SEEK_SET);
    // The last 16 bytes are not counted as data: a file of 1000 bytes leaves 984 to send, one of
    // 16 or fewer leaves 0.
    mBytesToSend = size > kDfuSuffix ? size - kDfuSuffix : 0;
    mBytesSent = 0;
    return true;
}

bool BluetoothUpgrader::DoUpgrade()
{
    UpgradePercent.Raise(0);
    Flush();
    // The loader's DFU requests over the link are not built, so nothing of
    // the file reaches the module: the update cannot be reported as done.
    qWarning("Bluetooth module firmware download is not supported");
    return false;
}

// Hands out buffered bytes and refills mInput once it is used up. The result is -1 when nothing
// arrived, the read failed or there is no driver; the short pause before it keeps a polling caller
// from spinning.
int BluetoothUpgrader::ReadSerialChar()
{
    if (mInputIndex >= mInputCount) {
        mInputIndex = 0;
        mInputCount = 0;
        int received = 0;
        if (mDriver && mDriver->ReadSerialFifo(mInput, kMaxPayload, &received) && received > 0)
            mInputCount = qMin(received, kMaxPayload);
        if (mInputCount == 0) {
            Sleep(10);
            return -1;
        }
        if (mVerboseSerial) {
            qDebug("Read %d bytes from the BT module", mInputCount);
            DumpBytes(mInput, mInputCount);
        }
    }
    return mInput[mInputIndex++];
}

bool BluetoothUpgrader::WriteSerialBuf(const void* data, int length)
{
    if (mVerboseSerial) {
        qDebug("Write %d bytes to the BT module", length);
        DumpBytes(data, length);
    }
    return mDriver && mDriver->WriteSerialFifo(data, length);
}

// Feeds one byte into the CRC, low four bits first, with one table lookup for each half. Starting
// from 0xFFFF, a zero byte gives 0xF870 after the first step and 0x0F87 after the second.
unsigned short BluetoothUpgrader::CalcCrc(unsigned char byte, unsigned short crc)
{
    crc = static_cast<unsigned short>((crc >> 4) ^ kCrcTable[(crc ^ byte) & 0xF]);
    crc = static_cast<unsigned short>((crc >> 4) ^ kCrcTable[(crc ^ (byte >> 4)) & 0xF]);
    return crc;
}

unsigned short BluetoothUpgrader::FrameCrc(const unsigned char* bytes, int length)
{
    unsigned short crc = 0xFFFF;
    for (int i = 0; i < length; ++i)
        crc = CalcCrc(bytes[i], crc);
    // The running CRC works from the lowest bit up, so it is mirrored before it goes into the
    // frame. ReadPacket mirrors its own value in the same way before comparing.
    return Reverse16(crc);
}

// Returns true only for a complete frame with a matching CRC, and false as soon as no more input
// is available. Damaged frames are dropped and the search goes on.
bool BluetoothUpgrader::ReadPacket(Packet& packet)
{
    for (;;) {
        const int c = ReadSerialChar();
        if (c < 0)
            return false;
        unsigned char byte = static_cast<unsigned char>(c);
        // A delimiter restarts the frame whatever the state, so reception recovers after lost
        // bytes. The closing delimiter of one frame therefore also opens the next, and two in a
        // row merely start an empty frame.
        if (byte == kDelimiter) {
            mByteCount = 0;
            packet.length = 0;
            mInFrame = true;
            mCrc = 0xFFFF;
            mHeaderSum = 0;
            mEscape = false;
            continue;
        }
        if (byte == kEscape) {
            mEscape = true;
            continue;
        }
        // Decoded after the delimiter test, so a 0xC0 restored here counts as data and not as a
        // boundary. Other bytes after an escape pass unchanged.
        if (mEscape) {
            mEscape = false;
            if (byte == kEscapedDelimiter)
                byte = kDelimiter;
            else if (byte == kEscapedEscape)
                byte = kEscape;
        }
        if (!mInFrame) {
            qDebug(".");
            continue;
        }
        // Position within the unescaped frame: 0 to 3 are the header, then comes the payload, then
        // the two CRC bytes.
        const int at = mByteCount++;
        if (at < 4) {
            mCrc = CalcCrc(byte, mCrc);
            mHeaderSum += byte;
            switch (at) {
            case 0:
                packet.reliable = (byte & 0x80) != 0;
                packet.crcPresent = (byte & 0x40) != 0;
                packet.ack = (byte >> 3) & 7;
                packet.seq = byte & 7;
                break;
            case 1:
                packet.channel = byte & 0xF;
                packet.length = byte >> 4;
                break;
            case 2:
                // The length has 12 bits, the low four in the upper half of byte 1 and the rest in
                // byte 2. For 300, or 0x12C, byte 1 carries 0xC and byte 2 is 0x12.
                packet.length |= int(byte) << 4;
                // Abandoning the frame here keeps the payload index below within kMaxPayload.
                if (packet.length > kMaxPayload)
                    mInFrame = false;
                break;
            default:
                // The fourth header byte is the complement of the sum of the first three, so all
                // four add up to 0xFF in the low eight bits.
                if ((mHeaderSum & 0xFF) != 0xFF)
                    mInFrame = false;
                break;
            }
        } else if (at < 4 + packet.length) {
            mCrc = CalcCrc(byte, mCrc);
            packet.payload[at - 4] = byte;
        } else if (packet.crcPresent && at == 4 + packet.length) {
            mReceivedCrc = static_cast<unsigned short>(byte << 8);
        } else if (packet.crcPresent && at == 5 + packet.length) {
            mReceivedCrc = static_cast<unsigned short>(mReceivedCrc | byte);
            // The frame is finished with its last CRC byte, so anything before the next delimiter
            // is ignored.
            mInFrame = false;
            const unsigned short computed = Reverse16(mCrc);
            if (computed == mReceivedCrc)
                return true;
            qWarning("Pkt Failed CRC: %04x/%04x", mReceivedCrc, computed);
        }
        // Without a CRC the frame never completes; its bytes are dropped.
    }
}

bool BluetoothUpgrader::WritePacket(const Packet& packet)
{
    // Fields can be set without InitHdr, so the length is checked again before the copy into
    // frame.
    if (packet.length < 0 || packet.length > kMaxPayload)
        return false;
    unsigned char frame[4 + kMaxPayload + 2];
    frame[0] = static_cast<unsigned char>((packet.reliable ? 0x80 : 0) | (packet.crcPresent ? 0x40 : 0)
                                          | ((packet.ack & 7) << 3) | (packet.seq & 7));
    frame[1] = static_cast<unsigned char>(((packet.length & 0xF) << 4) | (packet.channel & 0xF));
    frame[2] = static_cast<unsigned char>((packet.length >> 4) & 0xFF);
    // For the header bytes 0xC8, 0x41 and 0x00 the sum is 0x109 and the checksum 0xF6; together
    // they give 0x1FF, whose low byte is 0xFF.
    frame[3] = static_cast<unsigned char>(~(frame[0] + frame[1] + frame[2]) & 0xFF);
    std::memcpy(frame + 4, packet.payload, size_t(packet.length));
    int count = 4 + packet.length;
    if (packet.crcPresent) {
        // Covers header and payload before escaping, just as the receiver computes it after
        // unescaping. The high byte is sent first.
        const unsigned short crc = FrameCrc(frame, count);
        frame[count++] = static_cast<unsigned char>(crc >> 8);
        frame[count++] = static_cast<unsigned char>(crc & 0xFF);
    }
    // Every frame byte may turn into two, so mOutput needs room for 2 * (4 + kMaxPayload + 2)
    // bytes plus the two delimiters.
    int out = 0;
    mOutput[out++] = kDelimiter;
    for (int i = 0; i < count; ++i) {
        if (frame[i] == kDelimiter) {
            mOutput[out++] = kEscape;
            mOutput[out++] = kEscapedDelimiter;
        } else if (frame[i] == kEscape) {
            mOutput[out++] = kEscape;
            mOutput[out++] = kEscapedEscape;
        } else {
            mOutput[out++] = frame[i];
        }
    }
    mOutput[out++] = kDelimiter;
    return WriteSerialBuf(mOutput, out);
}

// Offered with BluetoothUpgrader's interface; only the tests ask for it.
bool BluetoothUpgrader::ProcessPackets()
{
    if (!mDriver)
        return false;
    // A result of true means that the caller should keep calling, false that the process has ended
    // or failed.
    switch (mStep) {
    case 0: {
        if (!mDriver->SetParity(0)) {
            qWarning("Error!!!: Set Parity off failed");
            return false;
        }
        Flush();
        static const char kBoot[] = "BOOT 000" "1" "\r\n";
        // The text command goes out with parity off and even parity is set only afterwards for the
        // loader's packets. The 11 bytes are nine characters and the line end, without the
        // terminator.
        WriteSerialBuf(kBoot, 11);
        if (!mDriver->SetParity(2)) {
            qWarning("Error!!!: Set Parity even failed");
            return false;
        }
        if (!mDriver->SetIAPState(false)) {
            qWarning("Error!!!: Set iAP state failed");
            return false;
        }
        // Reached only if every call above succeeded, so after a failure the next call repeats the
        // whole step.
        mStep = 1;
        return true;
    }
    case 1: {
        Packet packet;
        if (!ReadPacket(packet))
            return true;
        // The comparison below reads four bytes, so a shorter packet cannot be a link message and
        // is ignored.
        if (packet.length < 4)
            return true;
        for (int m = 0; m < 4; ++m) {
            if (std::memcmp(packet.payload, kLinkMessages[m], 4) != 0)
                continue;
            // A recognised link message is sent back unchanged; other packets get no answer.
            WritePacket(packet);
            if (m == kConfResp) {
                // Has to come before mLinkState is set, because it resets that field along with
                // both sequence numbers.
                ClearLinkState();
                mLinkState = kLinkUp;
                // The detach and the download that follow are DFU class
                // requests over the link, which this build does not send.
                qWarning("Error!!!: DFU requests to the Bluetooth module are not supported");
                return false;
            }
            break;
        }
        return true;
    }
    case 2:
    case 3:
        qWarning("Error!!!: DFU requests to the Bluetooth module are not supported");
        return false;
    default:
        return true;
    }
}

// Feeds arbitrary sample packets to one sensor channel's receive window and
// stream decoder, as the BLE link hands them over, and every packet to the
// reply parsers too.
//
// Input: one configuration byte (bit 0 compression, bits 1-5 the shift, bit 6
// a single-byte split of the stream for the second decoder), then packets,
// each a length byte and that many bytes. A configuration byte of 0xFF plays
// a lossy link instead: each further byte is one step of the sensor.
#include "TorvuBLE/TorvuBLEProtocol.h"
#include "TorvuBLE/TorvuBLESensorInfo.h"

#include <QVector>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void QuietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// Most queue bytes one stream byte can give: an RLEZ header repeats 15 values.
const int kMostBytesPerStreamByte = 30;

void CheckWindow(const TorvuBLESensorInfo& info)
{
    Check(info.mLastProcessedSeq >= 0 && info.mLastProcessedSeq <= 31);
    Check(info.mLastReceivedSeq >= 0 && info.mLastReceivedSeq <= 31);
    for (int q = 0; q < 32; ++q) {
        const QByteArray& slot = info.mPendingPackets[q];
        if (!slot.isEmpty())
            Check((quint8(slot.at(0)) & 31) == q);
    }
}

void CheckReplies(const quint8* data, int length)
{
    using namespace TorvuBLEProtocol;
    Response response;
    if (ParseResponse(data, length, response)) {
        Check(length >= 3);
        Check(response.mLength >= 0 && response.mLength <= length - 3);
        Check(response.mLength <= kMaxCommandPacket);
        Check(std::memcmp(response.mData, data + 3, size_t(response.mLength)) == 0);
    }
    BleConnectionInfo info;
    ParseConnectionInfo(data, length, info);
    Check(info.mMaxRecvPacket >= kDefaultPacketSize && info.mMaxRecvPacket <= 255);
    Check(info.mMaxSendPacket >= kDefaultPacketSize && info.mMaxSendPacket <= 255);
    Check(BurstWritePacketSize(info.mMaxSendPacket) <= info.mMaxSendPacket - 2 || info.mMaxSendPacket <= 20);
    Check(BurstReadPacketSize(info.mMaxRecvPacket) <= 128);
}

// A sensor sending an uncompressed stream over a link that loses packets:
// it keeps every packet until acknowledged, sends new ones within the window,
// sends again (bit 7 set) what an acknowledgement's mask asks for and, as
// first sent, what came after the acknowledged packet.
class LossyLink
{
public:
    explicit LossyLink(TorvuBLESensorInfo& window) : mWindow(window) {}

    void Run(const uint8_t* data, size_t size)
    {
        size_t at = 0;
        while (at < size && mPackets.size() < 2000) {
            const quint8 action = data[at++];
            const bool lost = (action & 0x30) == 0x30;
            switch (action & 3) {
            case 0:
            case 1:
                SendNew(lost);
                break;
            case 2:
                Resend(lost);
                break;
            default:
                AskForAck();
                break;
            }
            CheckPrefix();
        }
        // Whatever the losses, the stream completes once the link is good.
        for (int round = 0; round < 64 && mAcked + 1 < mPackets.size(); ++round) {
            AskForAck();
            Resend(false);
        }
        Check(mAcked + 1 == mPackets.size());
        Check(mWindow.mData == mStream);
    }

private:
    QByteArray Payload(int index) const
    {
        const int length = 1 + index % 5;
        QByteArray payload;
        for (int i = 0; i < length; ++i)
            payload.append(char((index * 7 + i) & 0xFF));
        return payload;
    }

    void SendNew(bool lost)
    {
        // Beyond the window the sensor waits for an acknowledgement.
        if (mPackets.size() - mAcked > 28) {
            AskForAck();
            return;
        }
        const int index = mPackets.size();
        const QByteArray payload = Payload(index);
        mPackets.append(payload);
        mSentAt.append(0);
        mStream.append(payload);
        Transmit(index, char(index & 31), lost);
    }

    // Once per acknowledgement: the packets in its mask again with bit 7,
    // those after its sequence number as they were first sent; a packet sent
    // again since the acknowledgement was written is not sent once more.
    void Resend(bool lost)
    {
        const QVector<int> missing = mMissing;
        const QVector<int> after = mAfter;
        const int ackTime = mAckTime;
        mAckTime = mClock;
        mMissing.clear();
        mAfter.clear();
        for (int index : missing) {
            if (mSentAt.at(index) <= ackTime)
                Transmit(index, char((index & 31) | 0x80), lost);
        }
        for (int index : after) {
            if (mSentAt.at(index) <= ackTime)
                Transmit(index, char(index & 31), lost);
        }
    }

    void Transmit(int index, char header, bool lost)
    {
        mSentAt[index] = ++mClock;
        if (!lost)
            Deliver(header + mPackets.at(index));
    }

    void AskForAck() { Deliver(QByteArray(1, char(mPackets.size() & 31))); }

    void Deliver(const QByteArray& packet)
    {
        QByteArray copy(packet.constData(), packet.size());
        copy.detach();
        int sequence = -1;
        quint32 mask = 0;
        if (mWindow.ReceivePacket(reinterpret_cast<const quint8*>(copy.constData()), copy.size(), sequence, mask))
            OnAck(sequence, mask);
    }

    // The acknowledged sequence number names the newest packet sent with it;
    // every packet up to it not in the mask has arrived.
    void OnAck(int sequence, quint32 mask)
    {
        // Before the first packet the window stands at sequence number 31.
        int newest = -2;
        for (int i = mPackets.size() - 1; i >= mAcked && i >= mPackets.size() - 32; --i) {
            if ((i & 31) == sequence) {
                newest = i;
                break;
            }
        }
        if (newest < mAcked)
            return;
        mAckTime = mClock;
        mMissing.clear();
        mAfter.clear();
        for (int i = newest + 1; i < mPackets.size(); ++i)
            mAfter.append(i);
        int contiguous = mAcked;
        bool gap = false;
        for (int i = mAcked + 1; i <= newest; ++i) {
            if (mask & (1u << (i & 31))) {
                mMissing.append(i);
                gap = true;
            } else if (!gap) {
                contiguous = i;
            }
        }
        mAcked = contiguous;
    }

    // What the queue holds is always the stream's beginning, in order.
    void CheckPrefix() const { Check(mStream.startsWith(mWindow.mData)); }

    TorvuBLESensorInfo& mWindow;
    QVector<QByteArray> mPackets;
    QVector<int> mMissing;
    QVector<int> mAfter;
    QVector<int> mSentAt;
    int mClock = 0;
    int mAckTime = 0;
    QByteArray mStream;
    int mAcked = -1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (qInstallMessageHandler(QuietMessages), true);
    (void)quiet;
    if (size < 1)
        return 0;
    const quint8 config = data[0];
    if (config == 0xFF) {
        TorvuBLESensorInfo window;
        LossyLink(window).Run(data + 1, size - 1);
        return 0;
    }
    TorvuBLESensorInfo window;
    window.mCompressed = (config & 1) != 0;
    window.mShift = (config >> 1) & 31;
    // The same stream bytes straight into a second decoder, split otherwise.
    TorvuBLESensorInfo whole;
    whole.mCompressed = window.mCompressed;
    whole.mShift = window.mShift;
    const bool byteByByte = (config & 0x40) != 0;

    qint64 streamBytes = 0;
    qint64 queued = 0;
    size_t at = 1;
    while (at < size) {
        const int length = data[at++];
        if (size - at < size_t(length))
            break;
        // An exact-size copy, so any read beyond the packet is caught.
        QByteArray packet(reinterpret_cast<const char*>(data + at), length);
        packet.detach();
        at += size_t(length);
        const quint8* bytes = reinterpret_cast<const quint8*>(packet.constData());

        CheckReplies(bytes, length);

        const int before = window.GetSampleDataCount();
        int sequence = -1;
        quint32 mask = 0;
        if (window.ReceivePacket(bytes, length, sequence, mask)) {
            Check(sequence >= 0 && sequence <= 31);
            // The packet acknowledged is never asked for again.
            Check((mask & (1u << sequence)) == 0);
        }
        CheckWindow(window);
        queued += window.GetSampleDataCount() - before;
        if (length > 1)
            streamBytes += length - 1;
        if (window.mCompressed)
            Check(queued <= streamBytes * kMostBytesPerStreamByte);
        else
            Check(queued <= streamBytes);

        if (length > 1) {
            if (byteByByte) {
                for (int i = 1; i < length; ++i)
                    whole.ProcessData(bytes + i, 1);
            } else {
                whole.ProcessData(bytes + 1, length - 1);
            }
        }

        // Whole records only, never more than asked for.
        if (packet.size() > 2 && (bytes[1] & 0x80)) {
            const int record = 1 + (bytes[1] & 7);
            const int maxLength = bytes[2];
            QByteArray buffer(maxLength, '\0');
            int count = -1;
            window.ReadSampleData(buffer.data(), maxLength, record, count);
            Check(count >= 0 && count <= maxLength && count % record == 0);
            queued -= count;
        }
    }

    // A stream decodes alike however it is split: packets in sequence order
    // from a reset reach the queue exactly as the one-piece decoder's.
    TorvuBLESensorInfo inOrder;
    inOrder.mCompressed = whole.mCompressed;
    inOrder.mShift = whole.mShift;
    TorvuBLESensorInfo reference;
    reference.mCompressed = whole.mCompressed;
    reference.mShift = whole.mShift;
    at = 1;
    int sequence = 0;
    while (at < size) {
        const int length = data[at++];
        if (size - at < size_t(length))
            break;
        QByteArray packet(reinterpret_cast<const char*>(data + at), length);
        at += size_t(length);
        if (length < 2)
            continue;
        packet[0] = char(sequence);
        sequence = (sequence + 1) & 31;
        int ackSequence = 0;
        quint32 mask = 0;
        inOrder.ReceivePacket(reinterpret_cast<const quint8*>(packet.constData()), packet.size(),
                              ackSequence, mask);
        reference.ProcessData(reinterpret_cast<const quint8*>(packet.constData()) + 1, packet.size() - 1);
    }
    Check(inOrder.mData == reference.mData);
    Check(whole.mData == reference.mData);
    return 0;
}

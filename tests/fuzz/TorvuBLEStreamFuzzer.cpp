// Feeds arbitrary sample packets to one sensor channel's receive window and
// stream decoder, as the BLE link hands them over, and every packet to the
// reply parsers too.
//
// Input: one configuration byte (bit 0 compression, bits 1-5 the shift, bit 6
// a single-byte split of the stream for the second decoder), then packets,
// each a length byte and that many bytes.
#include "TorvuBLE/TorvuBLEProtocol.h"
#include "TorvuBLE/TorvuBLESensorInfo.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (qInstallMessageHandler(QuietMessages), true);
    (void)quiet;
    if (size < 1)
        return 0;
    const quint8 config = data[0];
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

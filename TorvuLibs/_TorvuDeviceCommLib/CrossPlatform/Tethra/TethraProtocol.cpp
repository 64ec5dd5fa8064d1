/*
 * Wraps vendor requests in checksummed packets for the Tethra adapter and unwraps what comes back.
 * BuildRequest makes an outgoing packet, Assembler cuts an incoming byte stream into packets, and
 * Parse checks one whole packet and sorts it by kind. Only Assembler keeps state between calls.
 * The frame's own length is sent high byte first, the numbers inside the tunnel data low byte
 * first.
 */
#include "Tethra/TethraProtocol.h"

namespace TethraProtocol {

namespace {

const unsigned char kStart = 0x55;
// Opens the tunnel data in both directions; Parse rejects a 0x42 packet without it.
const unsigned char kMark[3] = {0xAF, 0x78, 0xE6};

// A plain char may be signed, so bytes from 0x80 up would otherwise spoil sums and lengths.
int U8(const QByteArray& b, int at) { return static_cast<quint8>(b.at(at)); }

} // namespace

QByteArray BuildRequest(bool deviceToHost, int request, int length, int value, int index,
                        const void* data, quint16 transaction, bool toggle)
{
    // A read sends no data, yet its length field still carries the number of bytes wanted.
    const int n = deviceToHost ? 0 : length;
    // Counts from the byte after the length field through the data sum. Start, marker, two length
    // bytes and checksum add 5: three data bytes give 22 and a packet of 27.
    const int total = 19 + n;
    QByteArray p;
    p.reserve(total + 5);
    p.append(static_cast<char>(kStart));
    p.append('\0');
    p.append(static_cast<char>((total >> 8) & 0xFF));
    p.append(static_cast<char>(total & 0xFF));
    p.append('\0');
    p.append('\x43');
    p.append(static_cast<char>(transaction >> 8));
    p.append(static_cast<char>(transaction & 0xFF));
    p.append('\0');
    p.append('\x01');
    p.append(reinterpret_cast<const char*>(kMark), 3);
    // The low three bits count the 16-bit words after the length, here value and index. A read
    // with toggle set gives 0xD2.
    const int flags = (deviceToHost ? 0x80 : 0) | 0x40 | (toggle ? 0x10 : 0) | 2;
    p.append(static_cast<char>(flags));
    p.append(static_cast<char>(request & 0xFF));
    p.append(static_cast<char>(length & 0xFF));
    p.append(static_cast<char>((length >> 8) & 0xFF));
    p.append(static_cast<char>(value & 0xFF));
    p.append(static_cast<char>((value >> 8) & 0xFF));
    p.append(static_cast<char>(index & 0xFF));
    p.append(static_cast<char>((index >> 8) & 0xFF));
    int headerSum = 0;
    // Bytes 13 to 20 run from the flags to the index, so a field added before them shifts these
    // bounds.
    for (int i = 13; i <= 20; ++i)
        headerSum += U8(p, i);
    p.append(static_cast<char>(headerSum & 0xFF));
    int dataSum = 0;
    if (n > 0 && data) {
        p.append(static_cast<const char*>(data), n);
        for (int i = 0; i < n; ++i)
            dataSum += static_cast<const unsigned char*>(data)[i];
    }
    p.append(static_cast<char>(dataSum & 0xFF));
    // The start byte is left out. The last byte brings the sum to 0 modulo 256: a sum of 0x1F4
    // gives 0x0C.
    int sum = 0;
    for (int i = 1; i < p.size(); ++i)
        sum += U8(p, i);
    p.append(static_cast<char>((-sum) & 0xFF));
    return p;
}

// Goes by the packet's size and does not compare its length field, so pass exactly one frame.
Message Parse(const QByteArray& packet)
{
    Message message;
    // Start, one length byte and the checksum at the least.
    if (packet.size() < 3) {
        message.kind = Message::BadHeader;
        return message;
    }
    int sum = 0;
    for (int i = 1; i < packet.size(); ++i)
        sum += U8(packet, i);
    if ((sum & 0xFF) != 0) {
        message.kind = Message::ChecksumFailed;
        return message;
    }
    // Payload: after the start and one length byte, or the 0 marker and a
    // 16-bit length; the checksum byte follows it.
    const bool shortForm = U8(packet, 1) != 0;
    const int payloadStart = shortForm ? 2 : 4;
    const int payloadEnd = packet.size() - 1;
    // Makes sure the command byte can be read before the checksum.
    if (payloadEnd - payloadStart < 2) {
        message.kind = Message::BadHeader;
        return message;
    }
    message.command = U8(packet, payloadStart + 1);
    if (message.command == 0x38) {
        message.kind = Message::Ignored;
        return message;
    }
    // Answers carry 0x42, while BuildRequest sends 0x43.
    if (message.command != 0x42) {
        message.kind = Message::UnexpectedCommand;
        return message;
    }
    // Lingo, command, transaction and session come before the tunnel data.
    const int tunnel = payloadStart + 6;
    // The length test must come first, as it guards the reads after it. The 8 bytes are mark,
    // flags, code, body length and header sum.
    if (tunnel + 8 > payloadEnd || U8(packet, tunnel) != kMark[0] || U8(packet, tunnel + 1) != kMark[1]
        || U8(packet, tunnel + 2) != kMark[2]) {
        message.kind = Message::BadHeader;
        return message;
    }
    const int flags = U8(packet, tunnel + 3);
    const int words = flags & 7;
    message.code = U8(packet, tunnel + 4);
    const int bodyLength = U8(packet, tunnel + 5) | (U8(packet, tunnel + 6) << 8);
    const int bodyStart = tunnel + 8 + 2 * words;
    // The adapter's body length is trusted only as far as bytes arrived.
    const int available = payloadEnd - bodyStart;
    // Negative when the word count points past the payload; exactly 0 gives an empty body.
    if (available < 0) {
        message.kind = Message::BadHeader;
        return message;
    }
    message.body = packet.mid(bodyStart, qMin(bodyLength, available));
    message.kind = (flags & 0x40) ? Message::Request : Message::Answer;
    return message;
}

// Takes one byte at a time and skips everything up to a start byte. A complete packet stays in
// mPacket until the next start byte clears it.
Assembler::Result Assembler::Feed(unsigned char byte)
{
    if (!mInside) {
        if (byte != kStart)
            return Pending;
        mInside = true;
        mTotal = 0;
        mPacket.clear();
        mPacket.append(static_cast<char>(byte));
        return Pending;
    }
    mPacket.append(static_cast<char>(byte));
    const int size = mPacket.size();
    // The total covers the whole frame: a length byte of 10 gives 13, and the long form 00 01 04
    // gives 260 + 5 = 265.
    if (size == 2 && byte != 0)
        mTotal = byte + 3;
    else if (size == 4 && U8(mPacket, 1) == 0)
        mTotal = U8(mPacket, 2) * 256 + U8(mPacket, 3) + 5;
    // An oversized length is refused as soon as it is known, before its bytes are gathered.
    if (size > kMaxPacket - 1 || mTotal > kMaxPacket) {
        mDroppedCount = mTotal > kMaxPacket ? mTotal : size;
        mInside = false;
        return Dropped;
    }
    // mTotal is 0 until the length has arrived, so it cannot match early.
    if (size >= 4 && mTotal > 0 && size == mTotal) {
        mInside = false;
        return Complete;
    }
    return Pending;
}

} // namespace TethraProtocol

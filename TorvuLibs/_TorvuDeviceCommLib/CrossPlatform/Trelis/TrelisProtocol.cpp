/*
 * Converts between plain integers and the little-endian byte layouts of the tunnel and sensor
 * requests. The builders and parsers keep no state and rest on the four byte helpers, so a field's
 * place is given only by its offset here. Byte order comes from shifts, not from the host's memory
 * layout. The functions take bare pointers, so the caller must supply buffers of the full fixed
 * size.
 */
#include "Trelis/TrelisProtocol.h"

namespace TrelisProtocol {

std::uint16_t ReadLE16(const unsigned char* bytes)
{
    // The low byte comes first: 0x57, 0x13 reads as 0x1357.
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t ReadLE32(const unsigned char* bytes)
{
    // Each byte is widened before its shift, because a plain byte promotes to signed int and a top
    // byte of 0x80 or more would not fit there after shifting by 24.
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void WriteLE16(unsigned char* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<unsigned char>(value & 0xFF);
    bytes[1] = static_cast<unsigned char>(value >> 8);
}

void WriteLE32(unsigned char* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

void BuildTunnelCommand(unsigned char packet[kTunnelCommandSize], std::uint16_t sequence, bool in, int request,
                        int value, int index, int length)
{
    WriteLE16(packet, kTunnelCommandMagic);
    WriteLE16(packet + 2, sequence);
    packet[4] = static_cast<unsigned char>(in ? kDirectionIn : kDirectionOut);
    packet[5] = static_cast<unsigned char>(request & 0xFF);
    WriteLE16(packet + 6, static_cast<std::uint16_t>(value & 0xFFFF));
    WriteLE16(packet + 8, static_cast<std::uint16_t>(index & 0xFFFF));
    WriteLE16(packet + 10, static_cast<std::uint16_t>(length & 0xFFFF));
}

bool ParseTunnelReply(const unsigned char* header, int received, TunnelReply& reply)
{
    // Clearing first means a rejected reply leaves length and status at 0 and not at values from
    // an earlier call.
    reply = TunnelReply();
    // The size test must stay first: it keeps ReadLE16 from reading a header that did not fully
    // arrive.
    if (received != kTunnelReplySize || ReadLE16(header) != kTunnelReplyMagic)
        return false;
    reply.length = ReadLE16(header + 4);
    reply.status = ReadLE16(header + 6);
    return true;
}

CommandWords PackSensorCommand(int channel, const unsigned char* command, int count)
{
    CommandWords words;
    words.index = channel & 0xFF;
    switch (count) {
    case 1:
        words.value = command[0];
        break;
    case 2:
        words.value = command[0] * 256 + command[1];
        break;
    case 3:
        // With three bytes the first moves into the high half of the index. Channel 2 with 0x10,
        // 0x20, 0x30 gives value 0x2030 and index 0x1002.
        words.value = command[1] * 256 + command[2];
        words.index = (channel + command[0] * 256) & 0xFFFF;
        break;
    default:
        // A count of 0 reads no command byte, so command may be null then; the index still names
        // the channel.
        words.value = 0;
        break;
    }
    return words;
}

ChannelStatus ParseChannelStatus(const unsigned char status[kChannelStatusSize])
{
    ChannelStatus parsed;
    // The signed cast matters: a byte of 0xFF becomes -1, not 255. The words below are
    // sign-extended the same way.
    parsed.state = static_cast<std::int8_t>(status[0]);
    parsed.present = status[1] != 0;
    parsed.word2 = static_cast<std::int16_t>(ReadLE16(status + 2));
    parsed.word4 = static_cast<std::int16_t>(ReadLE16(status + 4));
    parsed.word8 = static_cast<std::int16_t>(ReadLE16(status + 8));
    parsed.word6 = static_cast<std::int16_t>(ReadLE16(status + 6));
    parsed.flag11 = status[11] != 0;
    parsed.flag12 = status[12] != 0;
    parsed.flag13 = status[13] != 0;
    parsed.ready = status[10] != 0;
    parsed.byte14 = static_cast<std::int8_t>(status[14]);
    return parsed;
}

QByteArray BuildSampleConfig(int period, int size, int flagA, int flagB, int periodInMs, int extra)
{
    unsigned char record[8];
    WriteLE16(record, static_cast<std::uint16_t>(period & 0xFFFF));
    WriteLE16(record + 2, static_cast<std::uint16_t>(size & 0xFFFF));
    record[4] = static_cast<unsigned char>(flagA);
    record[5] = static_cast<unsigned char>(flagB);
    record[6] = static_cast<unsigned char>(periodInMs);
    record[7] = static_cast<unsigned char>(extra);
    return QByteArray(reinterpret_cast<const char*>(record), 8);
}

} // namespace TrelisProtocol

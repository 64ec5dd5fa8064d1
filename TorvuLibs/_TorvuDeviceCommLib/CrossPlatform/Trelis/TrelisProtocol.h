#pragma once

#include <QByteArray>

#include <cstdint>

// The wired-port USB protocol as bytes: tunnelled command packets and their
// reply headers, sensor command packing, channel status and the sample
// configuration record. No device or thread here.
namespace TrelisProtocol {

constexpr int kTunnelCommandSize = 12;
constexpr int kTunnelReplySize = 8;
constexpr std::uint16_t kTunnelCommandMagic = 0x1357;
constexpr std::uint16_t kTunnelReplyMagic = 0x2468;
constexpr int kDirectionIn = 0x80;
constexpr int kDirectionOut = 0x00;

// The 12-byte command packet written to the command OUT endpoint.
void BuildTunnelCommand(unsigned char packet[kTunnelCommandSize], std::uint16_t sequence, bool in, int request,
                        int value, int index, int length);

struct TunnelReply
{
    int length = 0;
    int status = 0;
};
// True when exactly 8 bytes with the reply magic arrived.
bool ParseTunnelReply(const unsigned char* header, int received, TunnelReply& reply);

// Value and index of request 198 for one to three command bytes (count 0..3).
struct CommandWords
{
    int value = 0;
    int index = 0;
};
CommandWords PackSensorCommand(int channel, const unsigned char* command, int count);

// The 16-byte channel status of request 241.
constexpr int kChannelStatusSize = 16;
constexpr int kStateFifoOverflow = 2;
struct ChannelStatus
{
    std::int8_t state = 0;      // byte 0
    bool present = false;       // byte 1
    std::int16_t word2 = 0;     // bytes 2-3
    std::int16_t word4 = 0;     // bytes 4-5
    std::int16_t word8 = 0;     // bytes 8-9
    std::int16_t word6 = 0;     // bytes 6-7
    bool flag11 = false;
    bool flag12 = false;
    bool flag13 = false;
    bool ready = false;         // byte 10
    std::int8_t byte14 = 0;
};
ChannelStatus ParseChannelStatus(const unsigned char status[kChannelStatusSize]);

// The 8-byte record of request 129.
QByteArray BuildSampleConfig(int period, int size, int flagA, int flagB, int periodInMs, int extra);

std::uint16_t ReadLE16(const unsigned char* bytes);
std::uint32_t ReadLE32(const unsigned char* bytes);
void WriteLE16(unsigned char* bytes, std::uint16_t value);
void WriteLE32(unsigned char* bytes, std::uint32_t value);

} // namespace TrelisProtocol

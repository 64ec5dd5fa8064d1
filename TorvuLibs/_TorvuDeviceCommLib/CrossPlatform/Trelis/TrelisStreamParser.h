#pragma once

#include <cstdint>
#include <functional>

// Splits the multichannel sample stream into channels: records of 0xC3,
// the channel number (0xF0: hardware FIFO overflow), a little-endian 16-bit
// count and that many bytes, split anywhere across reads.
class TrelisStreamParser
{
public:
    enum Error { NoError = 0, FifoOverflow = 2, QueueFull = 3, Malformed = 4 };
    enum State { Data = 0, LengthHigh = 1, LengthLow = 2, Channel = 3, Signature = 4 };

    static constexpr unsigned char kSignature = 0xC3;
    static constexpr unsigned char kOverflowChannel = 0xF0;

    // Adds one channel's bytes; false when they did not all fit.
    using Sink = std::function<bool(int channel, const unsigned char* bytes, long count)>;
    // True when the channel has a queue.
    using ChannelCheck = std::function<bool(int channel)>;

    void Reset();
    // Parses one read; stops at the first error (the rest of the read is
    // dropped) and returns its code, logging the reason.
    int Feed(const unsigned char* bytes, long count, const ChannelCheck& hasChannel, const Sink& sink);

    std::int64_t mParseState = Signature;
    std::int64_t mRemaining = 0;
    std::uint8_t mStreamChannel = 0;
};

/*
 * Runs a byte-at-a-time state machine over the record headers and hands payload to the sink in the
 * largest runs available. The state, the bytes left and the current channel live in members, so a
 * record may break off at any byte and go on in the next Feed. An error return leaves that state
 * where it stood, so Reset has to come before a fresh stream.
 */
#include "Trelis/TrelisStreamParser.h"

#include <QtDebug>

#include <algorithm>

void TrelisStreamParser::Reset()
{
    mParseState = Signature;
    mRemaining = 0;
    mStreamChannel = 0;
}

int TrelisStreamParser::Feed(const unsigned char* bytes, long count, const ChannelCheck& hasChannel,
                             const Sink& sink)
{
    long offset = 0;
    while (offset < count) {
        const unsigned char byte = bytes[offset];
        switch (mParseState) {
        case Signature:
            if (byte != kSignature) {
                qWarning("Bad Trelis stream channel signature");
                return Malformed;
            }
            mParseState = Channel;
            ++offset;
            break;
        case Channel:
            if (byte == kOverflowChannel) {
                qWarning("Trelis Hardware FIFO overflow");
                return FifoOverflow;
            }
            if (!hasChannel(byte)) {
                qWarning("Bad Trelis stream channel number");
                return Malformed;
            }
            mStreamChannel = byte;
            mParseState = LengthLow;
            ++offset;
            break;
        case LengthLow:
            mRemaining = byte;
            mParseState = LengthHigh;
            ++offset;
            break;
        case LengthHigh:
            mRemaining += byte * 256;
            // An empty record goes straight back to Signature, so the sink gets no call for it.
            mParseState = mRemaining == 0 ? Signature : Data;
            ++offset;
            break;
        default: {
            // With 512 bytes due and 300 left in this read, 300 go to the sink now and the other
            // 212 stay in mRemaining for the next Feed.
            const long take = static_cast<long>(std::min<std::int64_t>(count - offset, mRemaining));
            if (!sink(mStreamChannel, bytes + offset, take)) {
                qWarning("Trelis stream fifo overflow %ld", take);
                return QueueFull;
            }
            offset += take;
            mRemaining -= take;
            if (mRemaining == 0)
                mParseState = Signature;
            break;
        }
        }
    }
    return NoError;
}

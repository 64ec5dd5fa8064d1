#pragma once

#include <QByteArray>
#include <QtGlobal>

// The adapter's accessory-protocol packets that carry USB vendor requests
// and bulk data over its serial link.
namespace TethraProtocol {

const int kMaxData = 8192;
const int kMaxPacket = 8192;

// One request packet: 24 bytes plus the data of a host-to-device request.
QByteArray BuildRequest(bool deviceToHost, int request, int length, int value, int index,
                        const void* data, quint16 transaction, bool toggle);

// What one complete packet from the adapter holds.
struct Message
{
    enum Kind { ChecksumFailed, Ignored, UnexpectedCommand, BadHeader, Request, Answer };
    Kind kind = BadHeader;
    int command = 0;
    int code = 0;
    QByteArray body; // never longer than what the packet carried
};

Message Parse(const QByteArray& packet);

// Gathers packets from a byte stream; its state survives between reads.
class Assembler
{
public:
    enum Result { Pending, Complete, Dropped };
    // Complete: packet() holds a whole packet until the next byte.
    Result Feed(unsigned char byte);
    const QByteArray& packet() const { return mPacket; }
    int droppedCount() const { return mDroppedCount; }

private:
    bool mInside = false;
    int mTotal = 0;
    int mDroppedCount = 0;
    QByteArray mPacket;
};

} // namespace TethraProtocol

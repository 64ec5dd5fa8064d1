/*
 * Acts as the adapter end of a serial link, so that client code can open it like a real node. The
 * constructor publishes the pseudo-terminal's path through SerialNodeDirectory and then starts the
 * device, which hands incoming bytes to OnBytes. There they are cut into packets, decoded,
 * recorded and offered to the handler, whose answer is framed by TunnelPacket and written back.
 * mMutex guards the handler and the records, which tests touch while traffic is running.
 */
#include "FakeTethraAdapter.h"

#include <chrono>
#include <thread>

#include "Serial/SerialNodeDirectory.h"

namespace {

// Goes through quint8 because char may be signed: 0xFF would otherwise count as -1 and spoil
// lengths and sums.
int B(const QByteArray& b, int at) { return static_cast<quint8>(b.at(at)); }

} // namespace

FakeTethraAdapter::FakeTethraAdapter(const QString& deviceName)
    : mName(deviceName)
{
    const QString path = mDevice.SlavePath();
    const QString node = QStringLiteral("cu.") + deviceName;
    // The source replaces any earlier one, so two of these fakes cannot be listed at the same
    // time. It holds copies of the strings and does not depend on this object.
    SerialNodeDirectory::SetSource([path, node] {
        SerialNode entry;
        entry.name = node;
        entry.path = path;
        return QVector<SerialNode>{entry};
    });
    mDevice.Start([this](PtyDevice&, const QByteArray& bytes) { OnBytes(bytes); });
}

FakeTethraAdapter::~FakeTethraAdapter()
{
    // The device callback uses this, so it is stopped before the members go.
    mDevice.Stop();
    SerialNodeDirectory::SetSource({});
}

void FakeTethraAdapter::SetHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mHandler = std::move(handler);
}

QVector<FakeTethraAdapter::Request> FakeTethraAdapter::Requests() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

QVector<QByteArray> FakeTethraAdapter::Packets() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackets;
}

void FakeTethraAdapter::ClearRequests()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mRequests.clear();
    mPackets.clear();
}

QByteArray FakeTethraAdapter::TunnelPacket(bool fromAdapterRequest, int code, const QByteArray& body, int words,
                                           int claimedLength)
{
    QByteArray payload("\x00\x42\x00\x07\x00\x01", 6);
    QByteArray tunnel("\xAF\x78\xE6", 3);
    // The field holds three bits while 2 * words bytes are appended below, so words must stay
    // within 0 to 7.
    tunnel.append(static_cast<char>((fromAdapterRequest ? 0x40 : 0x00) | (words & 7)));
    tunnel.append(static_cast<char>(code));
    const int length = claimedLength >= 0 ? claimedLength : body.size();
    tunnel.append(static_cast<char>(length & 0xFF));
    tunnel.append(static_cast<char>((length >> 8) & 0xFF));
    tunnel.append(QByteArray(2 * words, '\x01'));
    tunnel.append('\x00'); // header sum, not checked
    tunnel.append(body);
    payload.append(tunnel);
    QByteArray packet(1, '\x55');
    // Up to 255 the payload size takes one byte; above that a zero byte comes first, then the size
    // with its high byte leading, so 300 becomes 00 01 2C.
    if (payload.size() <= 255) {
        packet.append(static_cast<char>(payload.size()));
    } else {
        packet.append('\0');
        packet.append(static_cast<char>(payload.size() >> 8));
        packet.append(static_cast<char>(payload.size() & 0xFF));
    }
    packet.append(payload);
    int sum = 0;
    for (int i = 1; i < packet.size(); ++i)
        sum += B(packet, i);
    // Makes all bytes after the start byte add up to 0 modulo 256: a sum of 0x1234 gives 0xCC, and
    // 0x34 + 0xCC = 0x100.
    packet.append(static_cast<char>((-sum) & 0xFF));
    return packet;
}

void FakeTethraAdapter::SendInParts(const QByteArray& packet, int parts)
{
    // Rounded up so that no tail is lost: 10 bytes in 3 parts go out as 4, 4 and 2. parts must be
    // at least 1.
    const int step = (packet.size() + parts - 1) / parts;
    for (int at = 0; at < packet.size(); at += step) {
        mDevice.Write(packet.mid(at, step));
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

void FakeTethraAdapter::OnBytes(const QByteArray& bytes)
{
    // A read may end inside a packet or hold several, so the remainder waits here for the next
    // call.
    mPending.append(bytes);
    for (;;) {
        const int start = mPending.indexOf('\x55');
        if (start < 0) {
            mPending.clear();
            return;
        }
        mPending.remove(0, start);
        if (mPending.size() < 4)
            return;
        // Requests carry a two-byte size, high byte first. The 5 covers the start byte, the byte
        // after it, the size itself and the checksum, so a size of 19 makes 24 bytes.
        const int total = B(mPending, 2) * 256 + B(mPending, 3) + 5;
        if (mPending.size() < total)
            return;
        const QByteArray packet = mPending.left(total);
        mPending.remove(0, total);

        Request request;
        int sum = 0;
        for (int i = 1; i < packet.size(); ++i)
            sum += B(packet, i);
        // The sum includes the checksum byte, so an intact packet gives 0. Shorter packets are
        // still recorded, with their fields left at the defaults.
        request.checksumOk = (sum & 0xFF) == 0 && total >= 24;
        if (total >= 24) {
            request.transaction = B(packet, 6) * 256 + B(packet, 7);
            const int flags = B(packet, 13);
            request.deviceToHost = (flags & 0x80) != 0;
            request.toggle = (flags & 0x10) != 0;
            request.request = B(packet, 14);
            request.length = B(packet, 15) | (B(packet, 16) << 8);
            request.value = B(packet, 17) | (B(packet, 18) << 8);
            request.index = B(packet, 19) | (B(packet, 20) << 8);
            request.data = packet.mid(22, total - 24);
        }
        Handler handler;
        {
            // The lock ends before the handler runs, so a handler may call Requests or SetHandler
            // without deadlock. Recording comes before the answer, so a test that has received the
            // answer also finds its request.
            std::lock_guard<std::mutex> lock(mMutex);
            mRequests.append(request);
            mPackets.append(packet);
            handler = mHandler;
        }
        QByteArray body;
        if (handler && handler(request, body))
            mDevice.Write(TunnelPacket(false, request.request, body));
    }
}

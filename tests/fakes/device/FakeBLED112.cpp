/*
 * Plays a serial Bluetooth dongle on a pseudo-terminal. Bytes from the host collect in mPending,
 * are cut into frames, logged in mCommands and answered by Handle, which sends a response and then
 * the events that a connection or a discovery brings. A test adds its peripherals first, drives
 * the host code, then checks the log or pushes events of its own. mMutex guards the log and the
 * peripheral list, which the device callback shares with the test.
 */
#include "FakeBLED112.h"

#include <chrono>
#include <thread>

#include "Serial/SerialNodeDirectory.h"

namespace {

void U8(QByteArray& out, int v) { out.append(static_cast<char>(v & 0xFF)); }
void U16(QByteArray& out, int v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
}
// The casts to quint8 keep a byte of 0x80 or more from being sign-extended: FF 01 reads as 0x01FF,
// 511. Both at and at + 1 must lie inside b.
int ReadU16(const QByteArray& b, int at)
{
    return static_cast<quint8>(b.at(at)) | (static_cast<quint8>(b.at(at + 1)) << 8);
}

} // namespace

FakeBLED112::FakeBLED112()
{
    const QString path = mDevice.SlavePath();
    SerialNodeDirectory::SetSource([path] {
        SerialNode node;
        node.name = QStringLiteral("cu.ttyACM0");
        node.path = path;
        node.usbVendorId = 0x2458;
        node.usbProductId = 1;
        return QVector<SerialNode>{node};
    });
    mDevice.Start([this](PtyDevice&, const QByteArray& bytes) { OnBytes(bytes); });
}

FakeBLED112::~FakeBLED112()
{
    // The device callback captures this, so the device is stopped before the members it uses are
    // destroyed. The source that lists the fake node is replaced afterwards.
    mDevice.Stop();
    SerialNodeDirectory::SetSource({});
}

void FakeBLED112::AddPeripheral(const Peripheral& peripheral)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPeripherals.append(peripheral);
}

void FakeBLED112::Send(bool event, quint8 cls, quint8 id, const QByteArray& payload)
{
    QByteArray message;
    // The length has 11 bits, and its top three share the first byte with the event flag: an event
    // with 300 bytes of payload (0x12C) starts 81 2C.
    U8(message, (event ? 0x80 : 0) | ((payload.size() >> 8) & 7));
    U8(message, payload.size());
    U8(message, cls);
    U8(message, id);
    message.append(payload);
    mDevice.Write(message);
}

void FakeBLED112::SendEvent(quint8 cls, quint8 id, const QByteArray& payload)
{
    Send(true, cls, id, payload);
}

void FakeBLED112::SendScanResponse(qint8 rssi, const QByteArray& address, quint8 addressType, const QByteArray& advData)
{
    QByteArray p;
    U8(p, rssi);
    U8(p, 0);
    p.append(address);
    U8(p, addressType);
    U8(p, 0xFF);
    U8(p, advData.size());
    p.append(advData);
    SendEvent(6, 0, p);
}

void FakeBLED112::SendAttributeValue(quint8 connection, quint16 handle, const QByteArray& value)
{
    QByteArray p;
    U8(p, connection);
    U16(p, handle);
    U8(p, 1);
    U8(p, value.size());
    p.append(value);
    SendEvent(4, 5, p);
}

void FakeBLED112::SendDisconnected(quint8 connection, quint16 reason)
{
    QByteArray p;
    U8(p, connection);
    U16(p, reason);
    SendEvent(3, 4, p);
}

QVector<FakeBLED112::Command> FakeBLED112::Commands() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCommands;
}

void FakeBLED112::ClearCommands()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mCommands.clear();
}

int FakeBLED112::CountOf(quint8 cls, quint8 id) const
{
    int n = 0;
    for (const Command& c : Commands())
        n += (c.cls == cls && c.id == id) ? 1 : 0;
    return n;
}

bool FakeBLED112::WaitForCommands(quint8 cls, quint8 id, int count, int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (CountOf(cls, id) >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One more look after the deadline counts a command that came during the last sleep, and gives
    // a zero timeout a single check.
    return CountOf(cls, id) >= count;
}

void FakeBLED112::OnBytes(const QByteArray& bytes)
{
    mPending.append(bytes);
    // One read may end inside a frame or hold several. With a length byte of 3 and only 6 bytes
    // pending, 6 < 7 leaves everything in mPending until the next read.
    while (mPending.size() >= 4) {
        const int length = static_cast<quint8>(mPending.at(1)) | ((static_cast<quint8>(mPending.at(0)) & 7) << 8);
        if (mPending.size() < 4 + length)
            return;
        Command command{static_cast<quint8>(mPending.at(2)), static_cast<quint8>(mPending.at(3)), mPending.mid(4, length)};
        mPending.remove(0, 4 + length);
        {
            // The lock ends before Handle, which takes the same non-recursive mutex. Logging first
            // means that a command is already counted when its response goes out.
            std::lock_guard<std::mutex> lock(mMutex);
            mCommands.append(command);
        }
        Handle(command);
    }
}

void FakeBLED112::Handle(const Command& c)
{
    std::unique_lock<std::mutex> lock(mMutex);
    if (c.cls == 6 && c.id == 3 && c.payload.size() >= 6) {
        const quint8 connection = mNextConnection++;
        int index = -1;
        for (int i = 0; i < mPeripherals.size(); ++i) {
            // The search has no break, so of two peripherals with the same address the last one
            // added wins.
            if (mPeripherals[i].address == c.payload.left(6))
                index = i;
        }
        while (mConnectionPeripheral.size() <= connection)
            mConnectionPeripheral.append(-1);
        mConnectionPeripheral[connection] = index;
        // An unknown address (index -1) or a refusing peripheral still gets a response with a
        // fresh handle; only the connected event is left out, so the host sees an attempt that
        // never completes.
        const bool accepts = index >= 0 && mPeripherals[index].acceptsConnection;
        lock.unlock();
        QByteArray rsp;
        U16(rsp, 0);
        U8(rsp, connection);
        Send(false, 6, 3, rsp);
        if (accepts) {
            QByteArray ev;
            U8(ev, connection);
            U8(ev, 0x05);
            ev.append(c.payload.left(6));
            U8(ev, c.payload.size() > 6 ? c.payload.at(6) : 0);
            U16(ev, 40);
            U16(ev, 500);
            U16(ev, 0);
            U8(ev, 0xFF);
            SendEvent(3, 0, ev);
        }
        return;
    }
    if (c.cls == 4 && (c.id == 1 || c.id == 3) && c.payload.size() >= 5) {
        const quint8 connection = static_cast<quint8>(c.payload.at(0));
        const int start = ReadU16(c.payload, 1);
        const int end = ReadU16(c.payload, 3);
        const int index = connection < mConnectionPeripheral.size() ? mConnectionPeripheral[connection] : -1;
        // Copied under the lock so that the events below can go out without it. A handle with no
        // peripheral gives an empty one, and the discovery then brings just the completion event.
        const Peripheral peripheral = index >= 0 ? mPeripherals[index] : Peripheral();
        lock.unlock();
        QByteArray rsp;
        U8(rsp, connection);
        U16(rsp, 0);
        Send(false, 4, c.id, rsp);
        if (c.id == 1) {
            for (const Service& s : peripheral.services) {
                QByteArray ev;
                U8(ev, connection);
                U16(ev, s.start);
                U16(ev, s.end);
                U8(ev, s.uuid.size());
                ev.append(s.uuid);
                SendEvent(4, 2, ev);
            }
        } else {
            for (const Characteristic& ch : peripheral.characteristics) {
                // Only characteristics are filtered by the requested handle range; the service
                // listing above sends all services whatever range was asked for.
                if (ch.handle < start || ch.handle > end)
                    continue;
                QByteArray ev;
                U8(ev, connection);
                U16(ev, ch.handle);
                U8(ev, ch.uuid.size());
                ev.append(ch.uuid);
                SendEvent(4, 4, ev);
            }
        }
        QByteArray done;
        U8(done, connection);
        U16(done, 0);
        U16(done, 0);
        SendEvent(4, 1, done);
        return;
    }
    if (c.cls == 4 && c.id == 4 && c.payload.size() >= 3) {
        // Only the response is sent here. A test that wants a value to follow sends it with
        // SendAttributeValue.
        const quint16 result = mReadResult;
        lock.unlock();
        QByteArray rsp;
        U8(rsp, c.payload.at(0));
        U16(rsp, result);
        Send(false, 4, 4, rsp);
        return;
    }
    if (c.cls == 3 && c.id == 0 && c.payload.size() >= 1) {
        lock.unlock();
        QByteArray rsp;
        U8(rsp, c.payload.at(0));
        U16(rsp, 0);
        Send(false, 3, 0, rsp);
        SendDisconnected(static_cast<quint8>(c.payload.at(0)), 0x0216);
        return;
    }
    lock.unlock();
    QByteArray rsp;
    // Class 4 responses carry the connection byte ahead of the result; other commands that end up
    // here get just a zero result word.
    if (c.cls == 4)
        U8(rsp, c.payload.isEmpty() ? 0 : c.payload.at(0));
    U16(rsp, 0);
    Send(false, c.cls, c.id, rsp);
}

// Bursts, flash and firmware, non-volatile records, logging and time sync.
#include "TorvuBLE/TorvuBLEDriver.h"

#include <QDeadlineTimer>
#include <QDebug>
#include "Threads/ZMutex.h"
#include <cstring>

#include "System/ZSystemUtility.h"

using namespace TorvuBLEProtocol;

// Announces a burst: a direction byte (1 for a read), the size in 16 bits and the packet size in
// one byte. True means only that the command went out. It does not take mMutex; the two DoBurst
// methods call it while holding that lock, after they have set up the burst fields, because data
// or a status may follow at once.
bool TorvuBLEDriver::StartBurstXfer(bool read, int size, int packetSize)
{
    QByteArray p;
    p.append(char(read ? 1 : 0));
    PutU16(p, quint32(size));
    p.append(char(packetSize));
    return SendNoWait(0, START_BURST_XFER, p);
}

// Sends one packet as its sequence byte followed by the data. The sequence number is what lets a
// lost packet be sent again on its own; with no data, the sequence byte goes alone.
bool TorvuBLEDriver::WriteBurstData(int sequence, const void* data, int length)
{
    if (length < 0 || length > kMaxCommandPacket)
        return false;
    QByteArray p;
    p.append(char(sequence));
    if (length > 0 && data)
        p.append(static_cast<const char*>(data), length);
    return SendNoWait(0, WRITE_BURST_DATA, p);
}

bool TorvuBLEDriver::BurstXferDone(int value)
{
    QByteArray p;
    PutU32(p, quint32(value));
    return SendNoWait(0, BURST_DATA_DONE, p);
}

// The answer depends on the current packet limits and on whether USB mode is on, so a value kept
// from an earlier connection may no longer fit.
int TorvuBLEDriver::GetRecommendedBurstSize(bool read)
{
    return RecommendedBurstSize(read, mExtendedPackets, mUsbDriver != nullptr, mMaxRecvPacket,
                                mMaxSendPacket);
}

// Sends the block in numbered packets, asks the device which ones are missing, and repeats only
// those until none is left and the checksums agree. Bit k of the mask stands for packet k. Blocks
// the caller, and holds mMutex throughout, so no command that takes that lock can slip in between
// the packets.
bool TorvuBLEDriver::DoBurstWriteTransfer(const void* data, int size)
{
    if (size <= 0 || size > kMaxBurstSize || !data)
        return false;
    ZMutexLocker lock(&mMutex);
    const int packetSize = BurstWritePacketSize(mMaxSendPacket);
    const int packets = BurstPacketCount(size, packetSize);
    if (packets > kMaxBurstPackets) {
        qDebug("Burst of %d bytes needs %d packets; at most %d fit one transfer", size, packets,
               kMaxBurstPackets);
        return false;
    }
    // The last packet carries the remainder, or a full packet when the size divides evenly: with
    // 16-byte packets, 100 bytes end in a packet of 4 and 96 bytes in one of 16.
    const int lastLength = size % packetSize == 0 ? packetSize : size % packetSize;
    const quint32 fullMask = BurstFullMask(packets);
    {
        ZMutexLocker respLock(&mRespMutex);
        // Set before the start command, so that an early status finds the new state. The null read
        // buffer marks this as a write: OnRecvBurstStatus then takes the mask from the device, and
        // OnRecvBurstData drops whatever comes in.
        mBurstPacketSize = packetSize;
        mBurstPending = fullMask;
        mBurstReadBuffer = nullptr;
        mBurstReadSize = 0;
    }
    if (!StartBurstXfer(false, size, packetSize)) {
        qDebug("Failed to start burst write transfer");
        return false;
    }
    const quint8* bytes = static_cast<const quint8*>(data);
    int reports = 0;
    for (;;) {
        quint32 pending;
        {
            ZMutexLocker respLock(&mRespMutex);
            // Cleared before the packets go out, so that the status of the previous round cannot
            // end this one.
            mBurstDone = false;
            pending = mBurstPending;
        }
        for (int k = 0; k < packets; ++k) {
            // The first round sends every packet, later rounds only the reported ones. If mask
            // 0x04 comes back, only packet 2 is repeated, from offset 32 with 16-byte packets.
            if (!(pending & (1u << k)))
                continue;
            const int length = k == packets - 1 ? lastLength : packetSize;
            // Counted afresh for each packet: two refusals are followed by a pause and another
            // try, the third ends the transfer.
            int refusals = 0;
            while (!WriteBurstData(k, bytes + k * packetSize, length)) {
                if (++refusals >= 3) {
                    qDebug("Failed write burst transfer due to excessive BLE write failures");
                    return false;
                }
                Pause(20);
            }
        }
        bool done;
        {
            ZMutexLocker respLock(&mRespMutex);
            // The device may already have reported while the packets were going out; then no
            // request is needed.
            done = mBurstDone;
        }
        // Asks up to three times. The request is sent without mRespMutex, so the receiving side
        // can store its answer, and an answer that arrives before the wait begins is still seen
        // through mBurstDone. The one deadline per attempt keeps unrelated wake-ups from extending
        // the wait.
        for (int attempt = 0; !done && attempt < 3; ++attempt) {
            BurstXferDone(0);
            ZMutexLocker respLock(&mRespMutex);
            QDeadlineTimer deadline(ScaledWait(1000));
            while (!mBurstDone && !mLinkLost) {
                if (!mRespCondition.wait(&mRespMutex, deadline))
                    break;
            }
            done = mBurstDone;
        }
        if (!done) {
            qDebug("Failed write burst transfer due to DONE request not being received");
            return false;
        }
        quint32 missing;
        int checksum;
        {
            ZMutexLocker respLock(&mRespMutex);
            // Bits beyond the last packet are masked off; otherwise they would keep the loop going
            // with nothing to send.
            missing = mBurstPending & fullMask;
            mBurstPending = missing;
            checksum = mBurstChecksum;
        }
        if (missing != 0) {
            qDebug("Not all burst packets made it to the device.  Retrying: 0x%08x/%08x", missing,
                   fullMask);
            // The fifth incomplete report ends the transfer, so a packet is sent in at most five
            // rounds.
            if (++reports >= 5)
                return false;
            continue;
        }
        // Compared only once nothing is missing, since the checksum covers the whole block.
        const quint16 own = BurstChecksum(data, size);
        if (checksum != own) {
            qDebug("Failed write burst transfer due to checksum failure: %04x/%04x", checksum, own);
            return false;
        }
        return true;
    }
}

// Lets OnRecvBurstData copy packets straight into the caller's buffer while this thread waits for
// the status that closes each round. The buffer must hold size bytes and stay valid until the
// return; after a failure it may be partly filled.
bool TorvuBLEDriver::DoBurstReadTransfer(void* buffer, int size)
{
    if (size <= 0 || size > kMaxBurstSize || !buffer)
        return false;
    ZMutexLocker lock(&mMutex);
    const int packetSize = BurstReadPacketSize(mMaxRecvPacket);
    const int packets = BurstPacketCount(size, packetSize);
    if (packets > kMaxBurstPackets) {
        qDebug("Burst of %d bytes needs %d packets; at most %d fit one transfer", size, packets,
               kMaxBurstPackets);
        return false;
    }
    const quint32 fullMask = BurstFullMask(packets);
    {
        ZMutexLocker respLock(&mRespMutex);
        mBurstPacketSize = packetSize;
        mBurstPending = fullMask;
        mBurstReadBuffer = static_cast<quint8*>(buffer);
        mBurstReadSize = size;
        mBurstDone = false;
    }
    // Data that comes after the read has returned must never reach the buffer.
    auto finish = [this](bool result) {
        ZMutexLocker respLock(&mRespMutex);
        mBurstReadBuffer = nullptr;
        mBurstReadSize = 0;
        return result;
    };
    if (!StartBurstXfer(true, size, packetSize)) {
        qDebug("Failed to start burst read transfer");
        return finish(false);
    }
    int reports = 0;
    for (;;) {
        quint32 pending;
        {
            ZMutexLocker respLock(&mRespMutex);
            QDeadlineTimer deadline(ScaledWait(3000));
            // A status or a lost link ends the wait; the deadline covers the whole round, packets
            // included.
            while (!mBurstDone && !mLinkLost) {
                if (!mRespCondition.wait(&mRespMutex, deadline))
                    break;
            }
            if (!mBurstDone) {
                // finish locks mRespMutex itself, so it has to be released here first.
                respLock.unlock();
                qDebug("Failed read burst transfer due to DONE request not being received");
                return finish(false);
            }
            pending = mBurstPending;
        }
        if (pending == 0)
            return finish(true);
        qDebug("Not all burst packets made it from the device.  Retrying: 0x%08x/%08x", pending,
               fullMask);
        if (++reports >= 5)
            return finish(false);
        {
            ZMutexLocker respLock(&mRespMutex);
            // Cleared before the request, so that the wait above needs a new status. mBurstPending
            // is left alone: packets already received stay ticked off.
            mBurstDone = false;
        }
        if (!BurstXferDone(0)) {
            qDebug("Failed to request resending of missing packets for burst read transfer");
            return finish(false);
        }
    }
}

void TorvuBLEDriver::OnRecvBurstData(const quint8* data, int length)
{
    ZMutexLocker lock(&mRespMutex);
    const int packetSize = mBurstPacketSize;
    const int dataLength = length - 2;
    // Without a read in progress the packet is dropped. finish clears the buffer under the same
    // mutex, so a copy is either complete before the read returns or never begins.
    if (mBurstReadSize == 0 || !mBurstReadBuffer || packetSize <= 0 || dataLength > packetSize)
        return;
    // Five bits give packets 0 to 31, which keeps the shift within the 32-bit mask.
    const int s = data[1] & 0x1F;
    mBurstPending &= ~(1u << s);
    const int last = (mBurstReadSize - 1) / packetSize;
    const int lastLength = mBurstReadSize % packetSize == 0 ? packetSize
                                                             : mBurstReadSize % packetSize;
    // Keeps the copy from running past the buffer's end. For 100 bytes in 16-byte packets, last is
    // 6 and lastLength 4: packet 6 may bring up to 4 bytes for offset 96, and packet 7 is ignored.
    if (s < last || (s == last && dataLength <= lastLength))
        std::memcpy(mBurstReadBuffer + s * packetSize, data + 2, size_t(dataLength));
}

// Takes the mask from bytes 1 to 4 and the checksum from bytes 5 and 6, so it needs at least seven
// bytes.
void TorvuBLEDriver::OnRecvBurstStatus(const quint8* data, int)
{
    ZMutexLocker lock(&mRespMutex);
    // In a read the driver's own tally of arrived packets counts, so the device's mask must not
    // replace it.
    if (!mBurstReadBuffer)
        mBurstPending = GetU32(data + 1);
    mBurstChecksum = GetU16(data + 5);
    mBurstDone = true;
    mRespCondition.wakeOne();
}

// ---------------------------------------------------------------------------
// Flash and firmware

bool TorvuBLEDriver::EraseFlash(quint32 address, int length, int area)
{
    QByteArray p;
    PutU32(p, address);
    PutU16(p, quint32(length));
    p.append(char(area));
    ZMutexLocker lock(&mMutex);
    return SendAndCheck(0, ERASE_FLASH, p, 5000, "erasing flash");
}

bool TorvuBLEDriver::XferBurstRam(bool toRam, int area, quint32 address, int size, int* result)
{
    QByteArray p;
    // The top bit gives the direction and the lower seven the area: area 3 towards RAM becomes
    // 0x83.
    p.append(char((area & 0x7F) | (toRam ? 0x80 : 0)));
    PutU32(p, address);
    PutU16(p, quint32(size));
    ZMutexLocker lock(&mMutex);
    // Cleared first, so a failed command or a reply shorter than two bytes leaves 0.
    if (result)
        *result = 0;
    if (!SendAndCheck(0, XFER_BURST_RAM, p, 1000, "reading flash into RAM"))
        return false;
    // Fetched while mMutex is still held, because the next command's reply goes into the same
    // slot.
    const QByteArray reply = ResponsePayload();
    if (result && reply.size() >= 2)
        *result = GetU16(reinterpret_cast<const quint8*>(reply.constData()));
    return true;
}

// Does not wait for a reply: true says the request was sent, not that the installation worked.
bool TorvuBLEDriver::InstallFirmware(int value)
{
    QByteArray p;
    PutU32(p, quint32(value));
    ZMutexLocker lock(&mMutex);
    return SendNoWait(0, DO_FIRMWARE_UPGRADE, p);
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::UnlockUpgrade(int code)
{
    ZMutexLocker lock(&mMutex);
    return SendNoWait(0, UNLOCK_UPGRADE, QByteArray(1, char(code & 0xFF)));
}

// ---------------------------------------------------------------------------
// Non-volatile records

bool TorvuBLEDriver::WriteNVR(int id, const void* data, int count)
{
    if (count < 1 || count > 16 || !data) {
        qDebug("Invalid count %d while writing NVR", count);
        return false;
    }
    QByteArray p(1, char(id));
    p.append(static_cast<const char*>(data), count);
    ZMutexLocker lock(&mMutex);
    return SendAndCheck(0, WRITE_NVR, p, 1000, "while writing NVR");
}

// Reads up to 16 bytes of a record. A shorter reply still succeeds: asking for 16 and getting 6
// sets received to 6, and an empty reply gives true with 0, so callers must check received. A null
// buffer yields just the length.
bool TorvuBLEDriver::ReadNVR(int id, void* buffer, int count, int& received)
{
    received = 0;
    if (count < 1 || count > 16) {
        qDebug("Invalid count %d while reading NVR", count);
        return false;
    }
    QByteArray p;
    p.append(char(id));
    p.append(char(count));
    ZMutexLocker lock(&mMutex);
    if (SendThenWait(0, READ_NVR, p, 1000) != 0)
        return false;
    const QByteArray reply = ResponsePayload();
    received = qMin(count, reply.size());
    if (buffer && received > 0)
        std::memcpy(buffer, reply.constData(), size_t(received));
    return true;
}

bool TorvuBLEDriver::DeleteNVR(int id)
{
    ZMutexLocker lock(&mMutex);
    return SendAndCheck(0, DELETE_NVR, QByteArray(1, char(id)), 1000, "while writing NVR");
}

// ---------------------------------------------------------------------------
// Logging

bool TorvuBLEDriver::StartLogging(qint64 startTime, bool flag)
{
    QByteArray p;
    PutU64(p, quint64(startTime));
    p.append(char(flag ? 1 : 0));
    ZMutexLocker lock(&mMutex);
    return SendAndCheck(0, LOG_START, p, 1000, "while starting logging");
}

bool TorvuBLEDriver::StopLogging()
{
    ZMutexLocker lock(&mMutex);
    return SendAndCheck(0, LOG_STOP, QByteArray(), 1000, "while stopping logging");
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::DeleteLoggedData()
{
    ZMutexLocker lock(&mMutex);
    return SendAndCheck(0, LOG_DELETE, QByteArray(), 1000, "while deleting logged data");
}

bool TorvuBLEDriver::GetLogStatus(bool& active, bool& nvrFlag, int& count, int& memoryBytes)
{
    quint8 flag = 0;
    int received = 0;
    // ReadNVR takes mMutex itself. A failed or empty read of the record counts as false and does
    // not fail the whole query.
    nvrFlag = ReadNVR(31, &flag, 1, received) && received == 1 && flag != 0;
    if (!SendWaitInside(0, LOG_STATUS, QByteArray(), 2000))
        return false;
    const QByteArray reply = ResponsePayload();
    const quint8* b = reinterpret_cast<const quint8*>(reply.constData());
    // Bytes 4 and 5 give the memory in units of 1024 bytes, so 256 means 262144. Shorter replies
    // get 131072, which is set even when the reply is too short for the rest and the method
    // returns false.
    memoryBytes = reply.size() >= 6 ? GetU16(b + 4) * 1024 : 131072;
    if (reply.size() < 4)
        return false;
    count = int(GetU24(b + 1));
    active = (b[0] & 1) != 0;
    return true;
}

bool TorvuBLEDriver::EraseLogMemory()
{
    ZMutexLocker lock(&mMutex);
    const qint64 start = ZSystemUtility::GetTickCountMilliseconds();
    // The wait is up to ten seconds at normal timing, and other commands that need mMutex are held
    // up for as long.
    if (!SendWaitInside(0, LOG_ERASE_MEM, QByteArray(), 10000))
        return false;
    qDebug("Erase log memory took %d ms", int(ZSystemUtility::GetTickCountMilliseconds() - start));
    return true;
}

// ---------------------------------------------------------------------------
// Time synchronisation

bool TorvuBLEDriver::SyncStartScan(const QString& name)
{
    ZMutexLocker lock(&mMutex);
    return SendWaitInside(0, START_SYNC_SCAN, name.toUtf8(), 1000);
}

bool TorvuBLEDriver::SyncStopScan()
{
    ZMutexLocker lock(&mMutex);
    return SendWaitInside(0, STOP_SYNC_SCAN, QByteArray(), 1000);
}

bool TorvuBLEDriver::SyncStartSyncEvents(int a, int b, int c)
{
    // Back to the values the fields start with, before the command goes out, so that results of an
    // earlier run are not taken for this one's.
    mSyncResult = -1;
    mSyncMaxOffset = 0;
    mSyncMinOffset = 1000000;
    QByteArray p;
    p.append(char(a));
    PutU32(p, quint32(b));
    PutU32(p, quint32(c));
    return SendWaitInside(0, SEND_SYNC_EVTS, p, 1000);
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
bool TorvuBLEDriver::SyncReadSysTStamp(quint32* first, quint32* second)
{
    ZMutexLocker lock(&mMutex);
    if (!SendWaitInside(0, READ_SYS_TSTAMP, QByteArray(), 1000))
        return false;
    const QByteArray reply = ResponsePayload();
    // Just the exact length of two 32-bit stamps is accepted; otherwise the outputs stay
    // untouched. Either pointer may be null.
    if (reply.size() != 8)
        return false;
    const quint8* b = reinterpret_cast<const quint8*>(reply.constData());
    if (first)
        *first = GetU32(b);
    if (second)
        *second = GetU32(b + 4);
    return true;
}

// Appends four stamps to the list without clearing it, so a caller can gather both sets in one
// vector by calling twice. On failure nothing is added.
bool TorvuBLEDriver::SyncReadScanTStamps(bool second, QVector<quint32>& stamps)
{
    ZMutexLocker lock(&mMutex);
    if (!SendWaitInside(0, second ? READ_SYNC_TSTAMPS1 : READ_SYNC_TSTAMPS0, QByteArray(), 1000))
        return false;
    const QByteArray reply = ResponsePayload();
    if (reply.size() != 16)
        return false;
    const quint8* b = reinterpret_cast<const quint8*>(reply.constData());
    for (int i = 0; i < 4; ++i)
        stamps.append(GetU32(b + 4 * i));
    return true;
}

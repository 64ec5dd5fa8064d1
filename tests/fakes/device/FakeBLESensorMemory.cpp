// The device memory of the fake sensor: records, memory areas, the log and the
// wired sensors behind the sensor-port adapter.
#include "FakeBLESensor.h"

#include "TorvuBLE/TorvuBLEProtocol.h"

using namespace TorvuBLEProtocol;

namespace {

// Sent as the reply status when a payload is too short or a transfer names an area other than 3
// and 4.
const int kStatusError = 5;

} // namespace

bool FakeBLESensor::HasRecord(int record) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mConfig.mRecords.contains(record);
}

void FakeBLESensor::SetRecord(int record, const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mConfig.mRecords[record] = bytes;
}

// Returns a snapshot taken under the lock, so later log writes from the fake's thread do not alter
// what the caller holds.
QByteArray FakeBLESensor::LogMemory() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mConfig.mLogMemory;
}

void FakeBLESensor::SetLogMemory(const QByteArray& log)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mConfig.mLogMemory = log;
}

bool FakeBLESensor::IsLogging() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mConfig.mLogActive;
}

QByteArray FakeBLESensor::SpiUserCal(int sensorChannel) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // The mask keeps the index within the four channels: 5 reads entry 1.
    return mConfig.mSpiUserCal[sensorChannel & 3];
}

int FakeBLESensor::SpiTares(int sensorChannel) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSpiTares[sensorChannel & 3];
}

// Keep payloads to 1 to 256 bytes: an empty one gets the same length byte, 0, as one of 256.
QByteArray FakeBLESensor::LogBlock(int tag, const QByteArray& payload)
{
    QByteArray block;
    block.append(char(tag));
    block.append(char(payload.size() & 0xFF));
    block.append(payload);
    return block;
}

bool FakeBLESensor::HandleMemoryCommand(int channel, int code, const QByteArray& payload)
{
    const quint8* p = reinterpret_cast<const quint8*>(payload.constData());
    QByteArray reply;
    int status = 0;
    std::unique_lock<std::mutex> lock(mMutex);
    switch (code) {
    case WRITE_NVR:
        // One byte of record number plus at least one data byte: 07 41 42 stores the two bytes 41
        // 42 as record 7.
        if (payload.size() < 2) {
            status = kStatusError;
            break;
        }
        mConfig.mRecords[p[0]] = payload.mid(1);
        break;
    // The second payload byte caps the reply: 07 04 on a record of 10 bytes answers the first 4,
    // and a shorter record comes back whole.
    case READ_NVR:
        // A record never written reads as no bytes.
        if (payload.size() < 2)
            status = kStatusError;
        else
            reply = mConfig.mRecords.value(p[0]).left(p[1]);
        break;
    // Status stays 0 even when the payload is empty or the record is absent.
    case DELETE_NVR:
        if (!payload.isEmpty())
            mConfig.mRecords.remove(p[0]);
        break;
    case XFER_BURST_RAM: {
        if (payload.size() < 7) {
            status = kStatusError;
            break;
        }
        // The top bit picks the direction and the low seven bits the area: 0x84 copies log bytes
        // out for a burst read, 0x03 stores the written burst as a record.
        const bool toRam = (p[0] & 0x80) != 0;
        const int area = p[0] & 0x7F;
        const int address = int(GetU32(p + 1));
        const int length = GetU16(p + 5);
        if (area != 3 && area != 4) {
            status = kStatusError;
            break;
        }
        // For area 3 the address is a record number, for area 4 a byte offset. The reply gives the
        // bytes really copied: 32 asked at offset 90 of a 100-byte log reports 10.
        if (toRam) {
            QByteArray copied;
            if (area == 3) {
                copied = mConfig.mRecords.value(address).left(length);
            } else {
                copied = mConfig.mLogMemory.mid(address, length);
            }
            mConfig.mBurstReadData = copied;
            PutU16(reply, quint32(copied.size()));
        } else {
            const QByteArray data = mBurstBuffer.left(length);
            if (area == 3) {
                mConfig.mRecords[address] = data;
            } else {
                // Grown first so that the replaced range lies inside the log: 8 bytes at offset 20
                // of a 10-byte log make it 28 bytes long.
                if (mConfig.mLogMemory.size() < address + data.size())
                    mConfig.mLogMemory.resize(address + data.size());
                mConfig.mLogMemory.replace(address, data.size(), data);
            }
            PutU16(reply, quint32(data.size()));
        }
        break;
    }
    case LOG_START:
        mConfig.mLogActive = true;
        break;
    case LOG_STOP:
        mConfig.mLogActive = false;
        break;
    // Both codes empty the log but leave mLogActive alone, so a running log stays running.
    case LOG_DELETE:
    case LOG_ERASE_MEM:
        mConfig.mLogMemory.clear();
        break;
    case LOG_STATUS: {
        // The used size goes out in three bytes, low byte first: 0x012345 is sent as 45 23 01.
        const int used = mConfig.mLogMemory.size();
        reply.append(char(mConfig.mLogActive ? 1 : 0));
        reply.append(char(used & 0xFF));
        reply.append(char((used >> 8) & 0xFF));
        reply.append(char((used >> 16) & 0xFF));
        if (mConfig.mLogMemoryKiB > 0)
            PutU16(reply, quint32(mConfig.mLogMemoryKiB));
        break;
    }
    default:
        // Nothing has been answered yet, so the caller can still treat the code as its own; the
        // lock is released on return.
        return false;
    }
    // Respond runs without mMutex held, because the mutex is not recursive and must stay free for
    // code that locks it.
    lock.unlock();
    Respond(channel, code, status, reply);
    return true;
}

// The wired sensor's memory frames. Command frames queue the sensor's answer
// for the reads that follow; a write frame takes the bytes of the next transfers.
bool FakeBLESensor::HandleSpiMemory(int c, const QByteArray& out)
{
    const quint8* o = reinterpret_cast<const quint8*>(out.constData());
    // An open write comes before frame decoding, so data that happens to start with CB C5 is still
    // stored as data. With 10 bytes left, a 16-byte transfer stores 10 and drops 6.
    if (mSpiWriteLeft[c] > 0 && !out.isEmpty()) {
        const QByteArray part = out.left(mSpiWriteLeft[c]);
        mConfig.mSpiUserCal[c].append(part);
        mSpiWriteLeft[c] -= part.size();
        return true;
    }
    if (out.size() >= 4 && o[0] == 0xCB && o[1] == 0xC5) {
        const int count = GetU16(o + 2);
        mSpiPending[c] = mConfig.mSpiUserCal[c].left(count);
        // The answer has exactly the requested length: 3 stored bytes and a request for 8 give
        // those 3 and five 0xFF.
        mSpiPending[c].append(QByteArray(count - mSpiPending[c].size(), char(0xFF)));
        return true;
    }
    if (out.size() >= 4 && o[0] == 0xC3 && o[1] == 0xC5) {
        // The old calibration goes at once, before any new byte arrives. A count of 0 leaves it
        // empty and the next transfer is decoded as a frame.
        mSpiWriteLeft[c] = GetU16(o + 2);
        mConfig.mSpiUserCal[c].clear();
        return true;
    }
    if (out.size() >= 3 && o[0] == 0xCB && o[1] == 0x01) {
        const int count = o[2];
        mSpiPending[c] = mConfig.mSpiFactoryCal[c].left(count);
        // Padded with zeros here, not with 0xFF as for the user calibration.
        mSpiPending[c].append(QByteArray(count - mSpiPending[c].size(), char(0)));
        return true;
    }
    if (out.size() == 1 && o[0] == 0x0E) {
        ++mSpiTares[c];
        return true;
    }
    if (out.size() == 1 && o[0] == 0x21) {
        mSpiPending[c] = mConfig.mSpiSample;
        return true;
    }
    return false;
}

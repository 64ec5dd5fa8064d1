/*
 * Packs the numbers of vendor requests into the bytes and 16-bit halves that travel over USB, and
 * unpacks the replies. Integers are little-endian whatever the host's byte order. The functions
 * keep no state; only the sensor id search remembers earlier reads, and its caller does the
 * reading and waiting.
 */
#include "Quenta/QuentaProtocol.h"

#include <cmath>

namespace QuentaProtocol {

int AddressValue(quint32 address)
{
    return static_cast<int>(address & 0xFFFFu);
}

// Address 0xD41FF000 splits into value 0xF000 and index 0xD41F.
int AddressIndex(quint32 address)
{
    return static_cast<int>((address >> 16) & 0xFFFFu);
}

QByteArray EncodeInt32(qint32 value)
{
    const quint32 v = static_cast<quint32>(value);
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
}

qint32 DecodeInt32(const unsigned char* bytes)
{
    // The top byte is widened first, since 0x80 << 24 would overflow an int.
    const quint32 v = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<quint32>(bytes[3]) << 24);
    return static_cast<qint32>(v);
}

void AppendBatchEntry(QVector<qint32>& batch, int channel, int id, qint32 value)
{
    batch.append(static_cast<qint32>(static_cast<quint32>(channel) + static_cast<quint32>(id) * 65536u));
    batch.append(value);
}

QByteArray EncodeBatch(const QVector<qint32>& batch)
{
    QByteArray bytes;
    bytes.reserve(batch.size() * 4);
    for (qint32 v : batch)
        bytes.append(EncodeInt32(v));
    return bytes;
}

ParamValue EncodeSamplePeriod(double seconds)
{
    // An int32 holds only about 2.1 s in nanoseconds, so 2.5 s goes out as 2500 ms.
    if (seconds >= 1.0)
        return {SamplePeriodMs, static_cast<qint32>(seconds * 1000.0 + 0.5)};
    return {SamplePeriodNs, static_cast<qint32>(seconds * 1e9 + 0.5)};
}

qint32 SampleOffsetMicroseconds(double seconds)
{
    return static_cast<qint32>(seconds * 1e6 + 0.5);
}

quint32 EncodeOutputPhase(int millidegrees)
{
    const int r = millidegrees % 360000;
    // 90000 leaves a turn of 270000, which scales to 3221225471, just under three quarters of
    // 2^32. A negative angle only needs its sign dropped.
    const qint64 turn = r > 0 ? 360000 - r : -static_cast<qint64>(r);
    const qint64 value = static_cast<qint64>(static_cast<double>(turn) * 11930.46471);
    return static_cast<quint32>(value & 0xFFFFFFFFll);
}

QByteArray EncodeCopyToFlash(qint32 ram, qint32 flash, qint32 count, qint32 checksum)
{
    return EncodeInt32(ram) + EncodeInt32(flash) + EncodeInt32(count) + EncodeInt32(checksum);
}

void DecodeFirmwareVersion(const unsigned char* bytes, int& major, int& minor, int& build)
{
    major = static_cast<signed char>(bytes[0]);
    minor = static_cast<signed char>(bytes[1]);
    build = static_cast<signed char>(bytes[2]);
}

int SensorIdSearch::OnRead(bool ok, int value)
{
    if (mDone)
        return -1;
    ++mAttempts;
    int wait = 0;
    if (ok) {
        if (value == mPrevious) {
            // Three repeats make four equal reads; a failed read in between does not reset the
            // count.
            if (++mRepeats >= 3) {
                mDone = true;
                mResult = value;
                return -1;
            }
        } else {
            mRepeats = 0;
        }
        mPrevious = value;
        wait = 50;
    } else {
        ++mFailures;
        // Failures add up over the whole search and successes do not clear them.
        if (mFailures >= 4) {
            mDone = true;
            mResult = 0;
            return -1;
        }
        wait = mFailures == 3 ? 1000 : 100;
    }
    // Tested last, so a tenth read that completes the run still counts.
    if (mAttempts >= kMaxAttempts) {
        mDone = true;
        mResult = 0;
        return -1;
    }
    return wait;
}

} // namespace QuentaProtocol

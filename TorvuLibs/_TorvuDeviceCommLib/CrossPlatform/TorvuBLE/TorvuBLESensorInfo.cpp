/*
 * Turns one channel's numbered packets into an ordered byte queue. ReceivePacket orders packets in
 * a 32-slot ring and passes their payload to ProcessData, which copies it or decodes it through
 * ApplyDelta into mData; ReadSampleData takes whole records out at the other end. Decoding builds
 * on the value and any half-read delta left by earlier bytes, so payload must come in stream
 * order. ProcessData and ApplyDelta don't lock mMutex themselves; ReceivePacket holds it around
 * them.
 */
#include "TorvuBLE/TorvuBLESensorInfo.h"

#include <QDebug>
#include "Threads/ZMutex.h"
#include <cstring>

namespace {
// Kinds 6 and 7 share a name because the bit that tells them apart belongs to the first 3-bit
// delta.
const char* const kKindNames[8] = {"RLEZ", "Delta32", "Delta29", "Delta21",
                                   "Delta13", "Delta5", "Delta3", "Delta3"};
}

TorvuBLESensorInfo::TorvuBLESensorInfo()
{
    Reset();
}

const char* TorvuBLESensorInfo::KindName(int kind)
{
    return kKindNames[kind & 7];
}

void TorvuBLESensorInfo::Reset()
{
    mTriggerMode = false;
    mBurstComplete = false;
    mPrevValue = 0;
    mExtBytesExpected = 0;
    mExtBytesReceived = 0;
    mBurstSize = -1;
    // Starting at 31 makes sequence 0 the next one expected, since (31 + 1) & 31 is 0.
    mLastProcessedSeq = 31;
    mLastReceivedSeq = 31;
    mPacketsSinceAck = 0;
    mWindowSize = 32;
    mSeqMask = 31;
    ZMutexLocker lock(&mMutex);
    for (QByteArray& slot : mPendingPackets)
        slot.clear();
    mData.clear();
}

void TorvuBLESensorInfo::ApplyDelta()
{
    // The lowest set bit of mSignMask is the delta's sign bit. With the kind 5 mask 0xFFFFFFF0,
    // 0x1E becomes -2 while 0x0F stays 15.
    if (quint32(mDelta) & mSignMask)
        mDelta = qint32(quint32(mDelta) | mSignMask);
    const quint32 next = quint32(mPrevValue) + (quint32(mDelta) << (quint32(mShift) & 31u));
    qDebug("Delta: noext=%d, ext=%d, data: prev=%d, new=%d", mExtBytesExpected, mExtBytesReceived,
           mPrevValue, qint32(next));
    // The queue gets the low 16 bits, low byte first, while mPrevValue keeps all 32 for the next
    // delta.
    mData.append(char(next & 0xFF));
    mData.append(char((next >> 8) & 0xFF));
    mPrevValue = qint32(next);
}

void TorvuBLESensorInfo::ProcessData(const quint8* bytes, int length)
{
    if (!bytes || length <= 0)
        return;
    if (!mCompressed) {
        mData.append(reinterpret_cast<const char*>(bytes), length);
        return;
    }
    for (int i = 0; i < length; ++i) {
        const quint8 b = bytes[i];
        if (mExtBytesReceived < mExtBytesExpected) {
            qDebug("Additional delta bits: 0x%02x", b);
            // The header gave bits 0 to 4, so the extra bytes land at bits 5, 13, 21 and 29. The
            // counters outlive the call, so a delta may end in a later packet.
            const int shift = 8 * mExtBytesReceived + 5;
            if (shift < 32)
                mDelta = qint32(quint32(mDelta) | (quint32(b) << shift));
            ++mExtBytesReceived;
            if (mExtBytesReceived == mExtBytesExpected)
                ApplyDelta();
            continue;
        }
        const int kind = b >> 5;
        const int low = b & 0x1F;
        qDebug("Comp Hdr %d (%s): data=0x%02x", kind, KindName(kind), low);
        switch (kind) {
        case 0: {
            mSignMask = 0;
            mDelta = 0;
            mExtBytesExpected = 0;
            // With a delta of 0, a header of 0x03 queues the previous value three more times.
            const int repeat = b & 0x0F;
            for (int r = 0; r < repeat; ++r)
                ApplyDelta();
            break;
        }
        case 1:
        case 2:
        case 3:
        case 4: {
            static const quint32 masks[5] = {0, 0, 0xF0000000u, 0xFFF00000u, 0xFFFFF000u};
            mExtBytesExpected = 5 - kind;
            mExtBytesReceived = 0;
            mSignMask = masks[kind];
            mDelta = low;
            break;
        }
        case 5:
            mExtBytesExpected = 0;
            mSignMask = 0xFFFFFFF0u;
            mDelta = low;
            ApplyDelta();
            break;
        default:
            mExtBytesExpected = 0;
            mSignMask = 0xFFFFFFFCu;
            // One byte holds two deltas: 0xCF carries 001 and 111, which give +1 and then -1.
            mDelta = (b >> 3) & 7;
            ApplyDelta();
            mDelta = b & 7;
            ApplyDelta();
            break;
        }
    }
}

void TorvuBLESensorInfo::ComputeAck(int& ackSequence, quint32& ackMask) const
{
    const int p = mLastProcessedSeq;
    const int r = mLastReceivedSeq;
    const int m = mSeqMask;
    ackMask = 0;
    if (p == r) {
        ackSequence = p;
    } else if (((p + 1) & m) == (r & m)) {
        ackSequence = r;
    } else {
        // A mask bit stands for a missing sequence number: with 4 processed, 7 received and 6
        // held, only 1 << 5 is set.
        ackSequence = r;
        for (int q = (p + 1) & m; q != (r & m); q = (q + 1) & m) {
            if (mPendingPackets[q].isEmpty())
                ackMask |= 1u << q;
        }
    }
}

bool TorvuBLESensorInfo::ReceivePacket(const quint8* data, int length, int& ackSequence,
                                       quint32& ackMask)
{
    if (!data || length <= 0)
        return false;
    // A packet with a header alone draws an acknowledgement and moves neither sequence number.
    if (length == 1) {
        ComputeAck(ackSequence, ackMask);
        mPacketsSinceAck = 0;
        return true;
    }
    const int m = mSeqMask;
    const int w = mWindowSize;
    const int s = data[0] & m;
    int& p = mLastProcessedSeq;
    int& r = mLastReceivedSeq;

    // True when s lies strictly between the processed and received numbers on the ring. With p =
    // 30 and r = 2 that means 31, 0 or 1.
    const bool fillsGap = (r < p) ? (s < r || s > p) : (s < r && s > p);
    if (fillsGap) {
        {
            ZMutexLocker lock(&mMutex);
            mPendingPackets[s] = QByteArray(reinterpret_cast<const char*>(data), length);
        }
        // Decodes forward until the first empty slot: with 4 processed and 6 and 7 held, packet 5
        // releases all three. Slots are cleared because an empty one is what ComputeAck counts as
        // missing.
        for (int q = (p + 1) & m; q != ((r + 1) & m); q = (q + 1) & m) {
            ZMutexLocker lock(&mMutex);
            QByteArray& slot = mPendingPackets[q];
            if (slot.isEmpty())
                break;
            ProcessData(reinterpret_cast<const quint8*>(slot.constData()) + 1, slot.size() - 1);
            p = quint8(slot.at(0)) & m;
            slot.clear();
        }
        ComputeAck(ackSequence, ackMask);
        mPacketsSinceAck = 0;
        return true;
    }
    // A retry that fills no gap has to stop here, or the distance check below could take it for a
    // new packet ahead.
    if (data[0] & 0x80) {
        qDebug("Ignoring unexpected retry packet %02x", s);
        return false;
    }
    int d = s - r;
    if (d < 0)
        d += w;
    // The normal case, the next packet with no gap open. Every eighth one in a row is
    // acknowledged; the others return false.
    if (d == 1 && r == p) {
        ++mPacketsSinceAck;
        {
            ZMutexLocker lock(&mMutex);
            ProcessData(data + 1, length - 1);
        }
        p = s;
        r = s;
        if (mPacketsSinceAck < 8)
            return false;
    } else if (r == p && (d < 2 || d >= w - 3)) {
        // With no gap open, a distance of 0 or of 29 to 31 is the last packet again or one up to
        // three before it.
        qDebug("Ignoring duplicate packet %02x", s);
        return false;
    } else {
        // The packet is held because something before it is missing. Acknowledging at once reports
        // the gap: after 4, packet 7 gives a mask of 0x60 for 5 and 6.
        ZMutexLocker lock(&mMutex);
        mPendingPackets[s] = QByteArray(reinterpret_cast<const char*>(data), length);
        r = s;
    }
    ComputeAck(ackSequence, ackMask);
    mPacketsSinceAck = 0;
    return true;
}

void TorvuBLESensorInfo::ReadSampleData(void* buffer, int maxLength, int recordSize, int& count)
{
    count = 0;
    if (mTriggerMode && !mBurstComplete)
        return;
    if (recordSize <= 0)
        return;
    ZMutexLocker lock(&mMutex);
    int n = qMin(maxLength, mData.size());
    if (n < recordSize)
        return;
    // Takes whole records only: 25 bytes with a record size of 10 give 20 and leave 5 queued. With
    // a null buffer the bytes are still counted and removed.
    n -= n % recordSize;
    count = n;
    if (buffer)
        std::memcpy(buffer, mData.constData(), size_t(n));
    mData.remove(0, n);
}

int TorvuBLESensorInfo::GetSampleDataCount()
{
    ZMutexLocker lock(&mMutex);
    // Counts bytes, not records, and includes those that ReadSampleData still holds back in
    // trigger mode.
    return mData.size();
}

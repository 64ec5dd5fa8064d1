/*
 * Keeps a small ring of signal readings and computes averages and extremes from it on request.
 * Pushes fill the ring first and then overwrite the oldest entry, and the public methods share one
 * mutex.
 */
#include "BLE/RSSIAveragingBuffer.h"

#include "Threads/ZMutex.h"

RSSIAveragingBuffer::RSSIAveragingBuffer()
{
    mSamples.reserve(kCapacity);
}

void RSSIAveragingBuffer::PushLocked(int rssi, int txPower)
{
    if (mSamples.size() < kCapacity)
        mSamples.append(qMakePair(rssi, txPower));
    else
        mSamples[mNextIndex] = qMakePair(rssi, txPower);
    // Once five readings are held, this index points at the oldest one, which the next push
    // replaces.
    mNextIndex = (mNextIndex + 1) % kCapacity;
}

void RSSIAveragingBuffer::PushValue(int rssi, int txPower)
{
    if (rssi == 127) // no reading
        return;
    ZMutexLocker lock(&mMutex);
    // The mutex is already held, which PushLocked relies on because it takes no lock itself.
    PushLocked(rssi, txPower);
}

int RSSIAveragingBuffer::GetAverageRSSI() const
{
    ZMutexLocker lock(&mMutex);
    if (mSamples.isEmpty())
        return -64;
    int sum = 0;
    for (const auto& s : mSamples)
        sum += s.first;
    // Integer division drops the fraction towards zero: -61 and -62 average to -61.
    return sum / mSamples.size();
}

int RSSIAveragingBuffer::GetAverageTXPower() const
{
    ZMutexLocker lock(&mMutex);
    if (mSamples.isEmpty())
        return -1;
    int sum = 0;
    for (const auto& s : mSamples)
        sum += s.second;
    return sum / mSamples.size();
}

RSSIBufferStats RSSIAveragingBuffer::GetBufferStats() const
{
    ZMutexLocker lock(&mMutex);
    RSSIBufferStats stats;
    if (mSamples.isEmpty())
        return stats;
    int sum = 0;
    int lo = 127;
    int hi = -128;
    for (const auto& s : mSamples) {
        sum += s.first;
        lo = qMin(lo, s.first);
        hi = qMax(hi, s.first);
    }
    stats.mCount = mSamples.size();
    stats.mAverage = sum / mSamples.size();
    stats.mMinimum = lo;
    stats.mMaximum = hi;
    return stats;
}

void RSSIAveragingBuffer::Clear()
{
    ZMutexLocker lock(&mMutex);
    if (mSamples.isEmpty()) {
        mNextIndex = 0;
        return;
    }
    // The newest reading lies just before the write index, wrapping at zero: index 3 means slot 2,
    // index 0 means slot 4. It is copied out before the ring is emptied.
    const int last = mNextIndex == 0 ? kCapacity - 1 : mNextIndex - 1;
    const QPair<int, int> keep = mSamples.value(qMin(last, mSamples.size() - 1));
    mNextIndex = 0;
    mSamples.clear();
    mSamples.reserve(kCapacity);
    PushLocked(keep.first, keep.second);
}

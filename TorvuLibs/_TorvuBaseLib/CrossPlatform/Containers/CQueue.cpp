/*
 * Keeps bytes in a circular buffer with separate write and read positions that step forward and
 * wrap at the end. The bulk calls go through the single-byte ones, so wrapping and counting happen
 * in one place. The count, not the positions, decides whether the queue is empty or full.
 */
#include "Containers/CQueue.h"

#include <cstddef>

CQueue::CQueue(long capacity)
    : mBufferStart(nullptr)
    , mWrite(nullptr)
    , mRead(nullptr)
    , mBufferEnd(nullptr)
    , mCapacity(capacity > 0 ? capacity : 0)
    , mCount(0)
{
    // At least one byte is allocated, though with capacity 0 the full check stops any write to it.
    mBufferStart = new unsigned char[std::size_t(mCapacity > 0 ? mCapacity : 1)];
    mBufferEnd = mBufferStart + mCapacity;
    mWrite = mBufferStart;
    mRead = mBufferStart;
}

CQueue::~CQueue()
{
    delete[] mBufferStart;
}

void CQueue::Clear()
{
    mWrite = mBufferStart;
    mRead = mBufferStart;
    mCount = 0;
}

bool CQueue::IsEmpty() const
{
    return mCount == 0;
}

bool CQueue::IsFull() const
{
    // The two positions coincide both when empty and when full, so only the count tells these
    // apart.
    return mCount == mCapacity;
}

long CQueue::GetCount() const
{
    return long(mCount);
}

bool CQueue::Add(unsigned char byte)
{
    if (IsFull())
        return false;
    *mWrite++ = byte;
    if (mWrite == mBufferEnd)
        mWrite = mBufferStart;
    ++mCount;
    return true;
}

bool CQueue::Add(void* source, long count, long* added)
{
    if (added)
        *added = 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(source);
    if (!bytes && count > 0)
        return false;
    for (long i = 0; i < count; ++i) {
        // Bytes accepted before the queue filled stay in it.
        if (!Add(bytes[i]))
            return false;
        if (added)
            ++*added;
    }
    return true;
}

bool CQueue::Remove(unsigned char* byte)
{
    if (!byte || IsEmpty())
        return false;
    *byte = *mRead++;
    if (mRead == mBufferEnd)
        mRead = mBufferStart;
    --mCount;
    return true;
}

int CQueue::Remove()
{
    unsigned char byte = 0;
    if (!Remove(&byte))
        return -1;
    return byte;
}

bool CQueue::Remove(void* destination, long wanted, long* removed, int blockSize)
{
    if (removed)
        *removed = 0;
    if (blockSize < 1)
        return false;
    long long n = wanted < mCount ? wanted : mCount;
    if (n <= 0)
        return true;
    // With 10 bytes queued, 20 wanted and blocks of 4, 8 leave and 2 stay.
    n -= n % blockSize;
    unsigned char* out = static_cast<unsigned char*>(destination);
    for (long long i = 0; i < n; ++i) {
        // A null destination fails on the first byte, before anything is removed.
        if (!Remove(out ? out + i : nullptr))
            return false;
        if (removed)
            ++*removed;
    }
    return true;
}

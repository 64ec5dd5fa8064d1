/*
 * Fills the sliding window: AppendDataValues checks a whole batch before changing anything, drops
 * the oldest values to make room and pushes the new ones, while Grow enlarges the ring on demand.
 */
#include "Evaluation/ZCalcDataSpan.h"

ZCalcDataSpan::ZCalcDataSpan(uint64_t span)
{
    SetDataSpan(span);
}

void ZCalcDataSpan::SetDataSpan(uint64_t span)
{
    Clear();
    mSpan = span;
}

void ZCalcDataSpan::Grow()
{
    size_t capacity = mCapacity < 8 ? 16 : 2 * mCapacity;
    if (capacity > mSpan)
        capacity = size_t(mSpan);
    std::vector<ZDataValue> ring(2 * capacity);
    for (size_t k = 0; k < mCount; ++k)
        ring[k] = ring[k + capacity] = mRing[mHead + k];
    mRing.swap(ring);
    mCapacity = capacity;
    mHead = 0;
}

bool ZCalcDataSpan::AppendDataValues(unsigned int index, const std::vector<ZDataValue>& values)
{
    if (values.size() > mSpan)
        return false;
    if (values.empty())
        return true;
    if (mCount == 0)
        mFirstIndex = index;
    else if (index != GetNextExpectedIndex())
        return false;
    const uint64_t total = mCount + values.size();
    if (total > mSpan) {
        // With a span of 5 holding indexes 10 to 13, three values at 14 make 7, so 2 go and the
        // window becomes 12 to 16.
        const size_t surplus = size_t(total - mSpan);
        DropOldest(surplus);
        mFirstIndex += unsigned(surplus);
    }
    for (const ZDataValue& value : values)
        Push(value);
    return true;
}

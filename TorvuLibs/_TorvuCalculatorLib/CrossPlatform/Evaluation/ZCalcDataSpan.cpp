/*
 * Keeps the latest values of a series in a ring, together with the index of the oldest, so that
 * code needing the last mSpan values can go on from them instead of computing them anew. A caller
 * first asks AdjustIndicesForAppend which part of a range is not held yet, computes that part and
 * hands it to the append methods, which refuse an index that does not follow the last one held. A
 * span of 0, the default, accepts no values.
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

void ZCalcDataSpan::Clear()
{
    mHead = 0;
    mCount = 0;
    mFirstIndex = 0xFFFFFFFFu;
}

void ZCalcDataSpan::Grow()
{
    // The first allocation holds 16 values, then the capacity doubles, but not past the span: with
    // a span of 40 it goes 16, 32, 40.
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

bool ZCalcDataSpan::AdjustIndicesForAppend(unsigned int& from, unsigned int& to, bool& needed)
{
    if (to < from || uint64_t(to - from) + 1 > mSpan)
        return false;
    needed = true;
    if (mCount == 0)
        return true;
    const unsigned int first = mFirstIndex;
    const unsigned int end = GetNextExpectedIndex();
    if (mCount == mSpan) {
        if (from == first && to + 1 == end) {
            needed = false;
            return true;
        }
        // A full window of 5 from index 10, asked for 11 to 15, leaves just 15 to compute.
        if (from == first + 1 && to == end) {
            from = to;
            return true;
        }
    } else {
        if (from == first && to >= end) {
            from = end;
            return true;
        }
        if (from > first && from < end) {
            DropOldest(from - first);
            mFirstIndex = from;
            from = end;
            return true;
        }
    }
    Clear();
    return true;
}

bool ZCalcDataSpan::AppendDataValue(unsigned int index, const ZDataValue& value)
{
    if (mSpan == 0)
        return false;
    if (mCount == 0)
        mFirstIndex = index;
    else if (index != GetNextExpectedIndex())
        return false;
    if (mCount >= mSpan) {
        DropOldest(1);
        ++mFirstIndex;
    }
    Push(value);
    return true;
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
        const size_t surplus = size_t(total - mSpan);
        DropOldest(surplus);
        mFirstIndex += unsigned(surplus);
    }
    for (const ZDataValue& value : values)
        Push(value);
    return true;
}

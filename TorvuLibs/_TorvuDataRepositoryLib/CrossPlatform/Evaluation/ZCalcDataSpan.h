#pragma once

#include "Values/ZDataValue.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A sliding window of consecutive values by data index.
class ZCalcDataSpan
{
public:
    explicit ZCalcDataSpan(uint64_t span = 0);

    void SetDataSpan(uint64_t span);
    uint64_t GetDataSpan() const { return mSpan; }
    unsigned int GetNextExpectedIndex() const { return mFirstIndex + unsigned(mCount); }
    bool GetIndexRange(unsigned int& first, unsigned int& end) const
    {
        if (mCount == 0)
            return false;
        first = mFirstIndex;
        end = GetNextExpectedIndex();
        return true;
    }
    // Narrows [from, to] to the indexes still to compute; needed tells whether any are.
    bool AdjustIndicesForAppend(unsigned int& from, unsigned int& to, bool& needed)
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
    bool AppendDataValue(unsigned int index, const ZDataValue& value)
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
    bool AppendDataValues(unsigned int index, const std::vector<ZDataValue>& values);
    void Clear()
    {
        mHead = 0;
        mCount = 0;
        mFirstIndex = 0xFFFFFFFFu;
    }

    // The values held, oldest first: a copy, and the run they lie in.
    // Read by the tests; the core never asks.
    std::vector<ZDataValue> GetValues() const { return std::vector<ZDataValue>(GetData(), GetData() + mCount); }
    const ZDataValue* GetData() const { return mRing.data() + mHead; }
    size_t GetCount() const { return mCount; }
    unsigned int GetFirstIndex() const { return mFirstIndex; }
    bool IsEmpty() const { return mCount == 0; }

private:
    void Grow();
    void Push(const ZDataValue& value)
    {
        if (mCount == mCapacity)
            Grow();
        size_t slot = mHead + mCount;
        if (slot >= mCapacity)
            slot -= mCapacity;
        mRing[slot] = value;
        mRing[slot + mCapacity] = value;
        ++mCount;
    }
    void DropOldest(size_t count)
    {
        mHead += count;
        if (mHead >= mCapacity)
            mHead -= mCapacity;
        mCount -= count;
    }

    unsigned int mFirstIndex = 0xFFFFFFFFu;
    uint64_t mSpan = 0;
    // A ring of mCapacity values in which slot k and slot k + mCapacity hold
    // the same value, so that the mCount values held always lie in one run
    // from mHead. It grows up to the span as values arrive.
    std::vector<ZDataValue> mRing;
    size_t mCapacity = 0;
    size_t mHead = 0;
    size_t mCount = 0;
};

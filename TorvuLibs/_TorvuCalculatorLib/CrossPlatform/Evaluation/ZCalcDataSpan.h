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
    bool AdjustIndicesForAppend(unsigned int& from, unsigned int& to, bool& needed);
    bool AppendDataValue(unsigned int index, const ZDataValue& value);
    bool AppendDataValues(unsigned int index, const std::vector<ZDataValue>& values);
    void Clear();

    // The values held, oldest first: a copy, and the run they lie in.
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

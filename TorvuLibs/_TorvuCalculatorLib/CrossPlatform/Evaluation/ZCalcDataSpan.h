#pragma once

#include "Values/ZDataValue.h"

#include <cstdint>
#include <vector>

// A sliding window of consecutive values by data index.
class ZCalcDataSpan
{
public:
    explicit ZCalcDataSpan(uint64_t span = 0);

    void SetDataSpan(uint64_t span);
    uint64_t GetDataSpan() const { return mSpan; }
    unsigned int GetNextExpectedIndex() const { return mFirstIndex + unsigned(mValues.size()); }
    bool GetIndexRange(unsigned int& first, unsigned int& end) const;
    // Narrows [from, to] to the indexes still to compute; needed tells whether any are.
    bool AdjustIndicesForAppend(unsigned int& from, unsigned int& to, bool& needed);
    bool AppendDataValue(unsigned int index, const ZDataValue& value);
    bool AppendDataValues(unsigned int index, const std::vector<ZDataValue>& values);
    void Clear();

    const std::vector<ZDataValue>& GetValues() const { return mValues; }
    unsigned int GetFirstIndex() const { return mFirstIndex; }
    bool IsEmpty() const { return mValues.empty(); }

private:
    unsigned int mFirstIndex = 0xFFFFFFFFu;
    uint64_t mSpan = 0;
    std::vector<ZDataValue> mValues;
};

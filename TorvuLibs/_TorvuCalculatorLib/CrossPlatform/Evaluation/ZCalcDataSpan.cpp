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
    mValues.clear();
    mFirstIndex = 0xFFFFFFFFu;
}

bool ZCalcDataSpan::GetIndexRange(unsigned int& first, unsigned int& end) const
{
    if (mValues.empty())
        return false;
    first = mFirstIndex;
    end = GetNextExpectedIndex();
    return true;
}

bool ZCalcDataSpan::AdjustIndicesForAppend(unsigned int& from, unsigned int& to, bool& needed)
{
    if (to < from || uint64_t(to - from) + 1 > mSpan)
        return false;
    needed = true;
    if (mValues.empty())
        return true;
    const unsigned int first = mFirstIndex;
    const unsigned int end = GetNextExpectedIndex();
    if (mValues.size() == mSpan) {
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
            mValues.erase(mValues.begin(), mValues.begin() + (from - first));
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
    if (mValues.empty())
        mFirstIndex = index;
    else if (index != GetNextExpectedIndex())
        return false;
    if (mValues.size() >= mSpan) {
        mValues.erase(mValues.begin());
        ++mFirstIndex;
    }
    mValues.push_back(value);
    return true;
}

bool ZCalcDataSpan::AppendDataValues(unsigned int index, const std::vector<ZDataValue>& values)
{
    if (values.size() > mSpan)
        return false;
    if (values.empty())
        return true;
    if (mValues.empty())
        mFirstIndex = index;
    else if (index != GetNextExpectedIndex())
        return false;
    const uint64_t total = mValues.size() + values.size();
    if (total > mSpan) {
        const size_t surplus = size_t(total - mSpan);
        mValues.erase(mValues.begin(), mValues.begin() + surplus);
        mFirstIndex += unsigned(surplus);
    }
    mValues.insert(mValues.end(), values.begin(), values.end());
    return true;
}

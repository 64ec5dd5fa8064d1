/*
 * Serves as the top of an adapter chain from two parallel in-memory arrays, so that a test can
 * control the data and see how it was read. Tests fill the arrays through Ramp or directly, then
 * read through the adapters below. The string reads go through the numeric ones and are therefore
 * counted alike, while reads of x leave the counters alone. Edits end in Store, which changes the
 * arrays but raises no event; a test that needs one calls Change itself.
 */
#pragma once

#include "AdapterTestSupport.h"

#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"

#include <QVector>

#include <algorithm>
#include <utility>
#include <vector>

// A source adapter over arrays of independent (x) and dependent (y) values.
// It counts what it is asked to read and keeps the last edit it received;
// preview values are the values from `mKept` on.
class ArraySourceAdapter : public ProbeAdapter
{
public:
    ArraySourceAdapter() : ProbeAdapter(ZData::DataAdapterType::DataSet, 0, true) {}

    // y = first, first + 1, ...; x = 0, 1, ...; all kept.
    void Ramp(unsigned int count, double first = 0.0)
    {
        mX.clear();
        mY.clear();
        for (unsigned int i = 0; i < count; ++i) {
            mX.append(ZDataValue(double(i)));
            mY.append(ZDataValue(first + i));
        }
        // Edits do not move this mark: after Ramp(3) and one append the size is 4 and the kept
        // count still 3, so the new value counts as preview.
        mKept = count;
    }

    unsigned int GetDataSize() override { return unsigned(mY.size()); }
    void GetPreviewDataInfo(unsigned int& size, unsigned int& nonPreviewSize) override
    {
        size = unsigned(mY.size());
        // Capped because mKept is set independently of the arrays: 5 kept of 3 values reports 3.
        nonPreviewSize = std::min(mKept, size);
    }
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override
    {
        // Counted before the bounds check, so failed reads count too.
        ++mSingleReads;
        if (index >= unsigned(mY.size()))
            return ZData::DataError::InvalidIndex;
        value = mY[int(index)];
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) override
    {
        ZDataValue v;
        const auto result = GetDataAtIndex(index, v);
        if (result == ZData::DataError::NoError)
            value = ZStringValue(v);
        return result;
    }
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override
    {
        // Logs the count as asked, before it is clipped and even when the read then fails.
        mRangeReads.emplace_back(first, count);
        if (mFailRanges)
            return ZData::DataError::StorageBufferError;
        if (first >= unsigned(mY.size()))
            return ZData::DataError::InvalidIndex;
        // The check above keeps this subtraction from wrapping. With 10 values, first 8 and count
        // 5, the caller gets count 2.
        count = std::min(count, unsigned(mY.size()) - first);
        values = mY.mid(int(first), int(count));
        // Adds what was delivered, not what was asked for.
        mFetched += count;
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& values) override
    {
        QVector<ZDataValue> numbers;
        const auto result = GetDataRangeAtIndex(first, count, numbers);
        // Cleared on failure as well, so the caller is left with an empty vector.
        values.clear();
        for (const ZDataValue& v : numbers)
            values.append(ZStringValue(v));
        return result;
    }
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned int index, ZDataValue& value) override
    {
        if (index >= unsigned(mX.size()))
            return ZData::DataError::InvalidIndex;
        value = mX[int(index)];
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                          QVector<ZDataValue>& values) override
    {
        if (first >= unsigned(mX.size()))
            return ZData::DataError::InvalidIndex;
        count = std::min(count, unsigned(mX.size()) - first);
        values = mX.mid(int(first), int(count));
        return ZData::DataError::NoError;
    }
    // The first index whose x is not below the asked x.
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override
    {
        // A linear scan that needs mY to be at least as long as mX. After Ramp(3), x = 1.5 gives
        // index 2; x = 5 gives 0xFFFFFFFF and leaves the value untouched.
        for (int i = 0; i < mX.size(); ++i)
            if (mX[i].GetValue() >= x.GetValue()) {
                index = unsigned(i);
                value = mY[i];
                return ZData::DataError::NoError;
            }
        index = 0xFFFFFFFFu;
        return ZData::DataError::ValueNotFound;
    }
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override
    {
        if (mY.isEmpty())
            return ZData::DataError::InvalidIndex;
        value = mY.last();
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override
    {
        unsigned int index = 0;
        // Takes the value at the next x without interpolating: after Ramp(3, 10.0), x = 0.5 yields
        // 11.
        return GetDataByIndependentVar(x, index, value);
    }

    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& x, const ZDataValue& y) override
    {
        return Store(index, x, y);
    }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& x, const ZDataValue& y) override
    {
        return Store(index, x, y);
    }
    ZData::DataError::Enum AppendDataValue(const ZDataValue& x, const ZDataValue& y) override
    {
        return Store(unsigned(mY.size()), x, y);
    }
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& y) override
    {
        // Existing points keep their x. Past the end QVector::value supplies a default ZDataValue,
        // so two values at index 2 of 3 points overwrite the last one and append another with that
        // default x.
        for (int k = 0; k < y.size(); ++k)
            Store(index + unsigned(k), mX.value(int(index) + k), y[k]);
        return ZData::DataError::NoError;
    }
    using ProbeAdapter::AppendDataValue;
    using ProbeAdapter::GetCurrentDataValue;
    using ProbeAdapter::GetDataAtIndex;
    using ProbeAdapter::GetDataByIndependentVar;
    using ProbeAdapter::GetDataRangeAtIndex;
    using ProbeAdapter::ModifyDataAtIndex;
    using ProbeAdapter::ModifyDataRangeAtIndex;
    using ProbeAdapter::SetDataAtIndex;

    // Values counted through range reads since the last reset.
    unsigned int TakeFetched()
    {
        const unsigned int n = mFetched;
        // Resets this counter alone; mSingleReads and mRangeReads keep accumulating.
        mFetched = 0;
        return n;
    }

    QVector<ZDataValue> mX;
    QVector<ZDataValue> mY;
    unsigned int mKept = 0;
    // Makes the range reads of y fail with StorageBufferError, while single reads and reads of x
    // go on working.
    bool mFailRanges = false;
    unsigned int mSingleReads = 0;
    unsigned int mFetched = 0;
    std::vector<std::pair<unsigned int, unsigned int>> mRangeReads;

private:
    // Overwrites an existing point or, when index equals the size, appends one. A larger index is
    // refused, so no gap arises, and both arrays change together to stay the same length.
    ZData::DataError::Enum Store(unsigned int index, const ZDataValue& x, const ZDataValue& y)
    {
        if (index > unsigned(mY.size()))
            return ZData::DataError::InvalidIndex;
        if (index == unsigned(mY.size())) {
            mX.append(x);
            mY.append(y);
        } else {
            mX[int(index)] = x;
            mY[int(index)] = y;
        }
        return ZData::DataError::NoError;
    }
};

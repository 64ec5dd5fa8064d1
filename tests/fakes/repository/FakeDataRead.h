/*
 * Serves one array of values through the reading interface and describes it through the
 * information interface, with a single object playing both parts. The number overloads do the
 * reading, and the text overloads call them and convert the result. Range reads also pass through
 * a log and a failure switch, which let a test check what was asked for and how a caller copes
 * with an error. The fields are public, so values and switches can be changed between reads.
 */
#pragma once

#include "StubDataInfo.h"

#include <QVector>

#include <algorithm>
#include <utility>
#include <vector>

// The values of a data set held in an array, read as a data set reads them
// (ranges cut to what is available), with the range reads it was asked for.
class FakeDataRead : public StubDataRead, public StubDataInfo
{
public:
    FakeDataRead() = default;
    explicit FakeDataRead(const QVector<ZDataValue>& values) : mValues(values) {}
    // Values 0, 1, ... count - 1 plus an offset.
    static QVector<ZDataValue> Ramp(unsigned count, double offset = 0.0)
    {
        // Ramp(3, 0.5) gives 0.5, 1.5, 2.5; a count of zero gives an empty array.
        QVector<ZDataValue> v;
        for (unsigned i = 0; i < count; ++i)
            v.append(ZDataValue(offset + i));
        return v;
    }

    // IDataRead
    ZData::IDataInfo* GetDataInfo() override { return mHasInfo ? this : nullptr; }
    unsigned int GetDataSize() override { return unsigned(mValues.size()); }
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override
    {
        if (index >= unsigned(mValues.size())) {
            value.SetEmpty();
            return ZData::DataError::InvalidIndex;
        }
        value = mValues[int(index)];
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) override
    {
        ZDataValue v;
        const auto result = GetDataAtIndex(index, v);
        // The value is assigned on failure too: the number overload has emptied v by then, so an
        // index past the end does not leave the caller's old text in place.
        value = v;
        return result;
    }
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override
    {
        // Logged before any check, so failed reads appear as well, with the count the caller asked
        // for and not the one it got.
        mRangeReads.emplace_back(first, count);
        if (mFailReads)
            return ZData::DataError::StorageBufferError;
        // A start equal to the size is already invalid, so an empty set refuses every range read.
        // On both error paths count and values keep what the caller had in them.
        if (first >= unsigned(mValues.size()))
            return ZData::DataError::InvalidIndex;
        // With 5 values, a read of 4 from index 3 gives min(4, 5 - 3) = 2 values and sets count to
        // 2. The check above keeps the unsigned subtraction from wrapping.
        count = std::min(count, unsigned(mValues.size()) - first);
        values = mValues.mid(int(first), int(count));
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& values) override
    {
        QVector<ZDataValue> numbers;
        // Going through the number overload means a text read is logged once and obeys mFailReads
        // too. Unlike that overload, this one clears the caller's array even when the read fails.
        const auto result = GetDataRangeAtIndex(first, count, numbers);
        values.clear();
        for (const ZDataValue& v : numbers)
            values.append(ZStringValue(v));
        return result;
    }
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override
    {
        if (mValues.isEmpty()) {
            value.SetEmpty();
            return ZData::DataError::InvalidIndex;
        }
        value = mValues.last();
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue& value) override
    {
        // The set text wins over the array and works even when the array is empty. The number
        // overload does not look at it, so the two can give different answers.
        if (!mCurrentText.isEmpty()) {
            value = ZStringValue(mCurrentText);
            return ZData::DataError::NoError;
        }
        ZDataValue v;
        const auto result = GetCurrentDataValue(v);
        value = v;
        return result;
    }

    // IDataInfo
    QString GetName() const override { return QStringLiteral("fake"); }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override { return ZData::DataParameter::DataGroup::Run; }
    unsigned int GetDataGroupNumber() const override { return 1; }
    bool IsCollectingPreviewData() const override { return mCollectingPreview; }
    ZData::IDataRead* GetDataRead() override { return this; }

    QVector<ZDataValue> mValues;
    QString mCurrentText;
    // When false, GetDataInfo returns null, which lets a test try a reader that has no
    // information.
    bool mHasInfo = true;
    bool mCollectingPreview = false;
    // Makes range reads fail; reads of a single index and of the current value still succeed.
    bool mFailReads = false;
    std::vector<std::pair<unsigned, unsigned>> mRangeReads;
};

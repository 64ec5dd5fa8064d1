/*
 * Represents a column of evenly spaced numbers by a start, an interval and a count, so that a read
 * is computed from the index and no single number takes up memory. Attribute bits are kept by
 * index in mAttributes, which also answers the exclusion queries and supplies the preview count.
 * Inserting a range and writing text are refused outright with InvalidOperation, and looking up a
 * text finds nothing. The count and the attribute list refer to the same indexes, so a change to
 * one bears on the answers drawn from the other.
 */
#pragma once

#include "Storage/ZAttributeExceptionList.h"

class ZDataCache;

// Values start + index x interval: the time axis of data sampled at a fixed
// rate, a few bytes for any number of values. Attribute bits of single values
// live in an exception list.
class ZIntervalCache : public IDataStorage
{
public:
    ZIntervalCache();
    explicit ZIntervalCache(double interval);

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    ZData::DataStorageType::Enum GetStorageType() const override { return ZData::DataStorageType::IntervalCache; }
    bool IsComputed() const override { return true; }
    bool IsTextStorage() const override { return false; }
    bool HasRegularInterval() const override { return true; }
    double GetRegularInterval() const override { return mInterval; }
    // Needs no scan: with a positive interval the values grow with the index, whatever the count.
    bool IsSortedAscending() override { return true; }
    void ConvertAllPreviewDataToKeptData(unsigned int& first, unsigned int& last) override;
    void DeleteAllPreviewData(unsigned int& first, unsigned int& last) override;
    double GetEpsilon() const override { return mEpsilon; }
    void SetEpsilon(double epsilon) override { mEpsilon = epsilon; }
    IDataStorage* Clone() override;
    void ClearCache() override;
    // Changes the count alone; start, interval and attribute bits stay. Going from 3 to 5
    // therefore adds start + 3 x interval and start + 4 x interval without writing a number.
    void SetDataSize(unsigned int size) override { mCount = size; }
    unsigned int GetDataSize() const override { return mCount; }
    // The attribute list counts the preview values, so there is no second counter to keep in step:
    // 10 values with 4 of them preview give 6. The subtraction is unsigned, so the list must not
    // report more preview values than mCount.
    unsigned int GetNonPreviewDataSize() const override { return mCount - mAttributes.GetPreviewCount(); }
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& values) const override;
    quint32 GetIndexOfData(const ZDataValue& value) override;
    // A text cannot equal a computed number, so the search ends at once.
    quint32 GetIndexOfData(const ZStringValue&) override { return kNoIndex; }
    quint32 GetIndexOfAnyData(const ZDataValue& value) override;
    // Read by the tests; the core never asks.
    quint32 GetIndexOfAnyData(const ZStringValue&) override { return kNoIndex; }
    quint32 GetNearestIndexOfAnyData(const ZDataValue& value, bool next, bool mustExist) override;
    quint32 FindIndexForValue(const ZDataValue& value, bool& found) override;
    ZData::DataError::Enum AddData(const ZDataValue& value) override;
    // The refusal leaves the count and the attributes as they were.
    ZData::DataError::Enum AddData(const ZStringValue&) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum AddDataRange(QVector<ZDataValue>& values) override;
    ZData::DataError::Enum AddDataRange(QVector<ZStringValue>&) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum AddRawDataRange(double* begin, double* end, int count, int stride,
                                           unsigned int attributes) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& value) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int, const ZStringValue&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    // A block of free values in the middle would break the rule that a value follows from its
    // index, so it is refused and the vector is left untouched.
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int, QVector<ZDataValue>&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int, QVector<ZStringValue>&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum SetIntervalEndValue(const ZDataValue& end, bool preview) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& value) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int, const ZStringValue&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int first, QVector<ZDataValue>& values) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int, QVector<ZStringValue>&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    void OffsetValues(double offset) override;
    // Adding one amount to all values is the same as moving the start, so the axis keeps its form:
    // start 2 and interval 0.5, offset by 1, read 3, 3.5, 4.
    bool CanOffsetValues() const override { return true; }
    double GetCurrentValueOffset() const override;
    ZData::DataError::Enum DeleteDataAtIndex(unsigned int index) override;
    ZData::DataError::Enum DeleteDataRange(unsigned int first, unsigned int last) override;
    // Used by the tests; nothing in the core calls it.
    ZData::DataError::Enum EvaluateAt(const ZDataValue&, ZDataValue&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum ExcludeDataRange(unsigned int first, unsigned int count,
                                            QVector<IncludeExcludeRecoveryRec>& records) override;
    ZData::DataError::Enum IncludeDataRange(unsigned int first, unsigned int count,
                                            QVector<IncludeExcludeRecoveryRec>& records) override;
    bool HasExcludedData() const override { return mAttributes.HasExcludedValue(0, mCount - 1); }
    bool HasExcludedDataInRange(unsigned int first, unsigned int last) const override
    {
        // Both bounds are indexes and go on unclipped; mCount is not consulted here.
        return mAttributes.HasExcludedValue(first, last);
    }
    bool HasNonExcludedDataInRange(unsigned int first, unsigned int last) const override
    {
        return mAttributes.HasNonExcludedValue(first, last);
    }

    // Empties the storage and takes a new interval.
    void SetInterval(double interval);
    // A numeric cache with the same values; the caller owns it (null when it cannot be mapped).
    ZDataCache* ToDataCache() const;
    quint32 GetIndexFromData(const ZDataValue& value) const;
    bool IsValidValue(const ZDataValue& value) const;
    // Whether x is a whole multiple of the interval.
    bool IsValidOffset(double x) const;
    // Read by the tests; the core never asks.
    const ZDataValue& GetStartValue() const { return mStart; }

private:
    bool IsStartUsable() const;
    // The start's number: NaN for an imaginary start, the stored number otherwise.
    double StartNumber() const { return mStart.GetValue(); }
    ZDataValue ValueAt(unsigned int index) const;

    // A full value rather than a double, so it carries a state besides its number.
    ZDataValue mStart;
    double mInterval = 0.0;
    // Includes the preview values; valid indexes run from 0 to mCount - 1.
    unsigned int mCount = 0;
    int mSignificantDigits = 0;
    // Tolerance handed out by GetEpsilon; SetEpsilon replaces it without a range check.
    double mEpsilon = 0.0;
    // Keyed by index, not by value, so moving the start does not by itself detach a bit from its
    // position.
    ZAttributeExceptionList mAttributes;
};

/*
 * Supplies the numbers 0, 1, 2 and so on as a read and write storage without holding any of them.
 * The single count decides which indexes exist; reads derive the value from the index and lookups
 * derive the index from the value. Adding, inserting, modifying and deleting numbers move the
 * count or leave it alone, while text writes are refused because text cannot be an index. Preview
 * state, exclusion and offsets have no place to be kept, so those members do nothing or answer
 * with fixed results.
 */
#pragma once

#include "Storage/IDataStorage.h"

// Values equal to their index: the independent storage of data numbered by entry.
class ZIndexCache : public IDataStorage
{
public:
    ZIndexCache() = default;

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    ZData::DataStorageType::Enum GetStorageType() const override { return ZData::DataStorageType::IndexCache; }
    bool IsComputed() const override { return true; }
    bool IsTextStorage() const override { return false; }
    bool HasRegularInterval() const override { return true; }
    // Fixed at 1, since neighbouring entries differ by exactly one.
    double GetRegularInterval() const override { return 1.0; }
    // Holds by construction, because the value grows with the index.
    bool IsSortedAscending() override { return true; }
    void ConvertAllPreviewDataToKeptData(unsigned int&, unsigned int&) override {}
    void DeleteAllPreviewData(unsigned int&, unsigned int&) override {}
    double GetEpsilon() const override { return 1.0; }
    // Ignored, as the epsilon is fixed at 1.0 and the lookups compare exactly, without a
    // tolerance.
    void SetEpsilon(double) override {}
    // The caller owns the copy, which needs no more than the count.
    IDataStorage* Clone() override;
    void ClearCache() override { mCount = 0; }
    // Growing the size makes new entries readable at once: going from 3 to 5 adds the values 3 and
    // 4 with no write.
    void SetDataSize(unsigned int size) override { mCount = size; }
    unsigned int GetDataSize() const override { return mCount; }
    // Equal to GetDataSize because no entry can be marked as preview. For the same reason the two
    // preview calls above leave their arguments as they were.
    unsigned int GetNonPreviewDataSize() const override { return mCount; }
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) const override;
    // Count is cut to the entries available from first, so it must be read back after the call. If
    // first is past the end, both count and values stay untouched.
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& values) const override;
    quint32 GetIndexOfData(const ZDataValue& value) override;
    // Text can be read out of this storage but is not matched against it, so a search by text
    // gives kNoIndex even for digits.
    quint32 GetIndexOfData(const ZStringValue&) override { return kNoIndex; }
    quint32 GetIndexOfAnyData(const ZDataValue& value) override;
    // Read by the tests; the core never asks.
    quint32 GetIndexOfAnyData(const ZStringValue&) override { return kNoIndex; }
    // Next picks the upper neighbour for a value between two indexes; mustExist turns an answer at
    // or past the count into kNoIndex.
    quint32 GetNearestIndexOfAnyData(const ZDataValue& value, bool next, bool mustExist) override;
    quint32 FindIndexForValue(const ZDataValue&, bool& found) override
    {
        found = false;
        return kNoIndex;
    }
    ZData::DataError::Enum AddData(const ZDataValue&) override;
    // Refused with the count unchanged, unlike the number overload, which adds an entry whatever
    // the number is.
    ZData::DataError::Enum AddData(const ZStringValue&) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum AddDataRange(QVector<ZDataValue>& values) override;
    ZData::DataError::Enum AddDataRange(QVector<ZStringValue>&) override { return ZData::DataError::InvalidOperation; }
    // The pointers are not read, so they may be null; a positive count is what adds entries.
    ZData::DataError::Enum AddRawDataRange(double* begin, double* end, int count, int stride,
                                           unsigned int attributes) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& value) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int, const ZStringValue&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    // Ranges cannot be inserted, although a single number can.
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int, QVector<ZDataValue>&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int, QVector<ZStringValue>&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    // The end value is the last index, so the count becomes end plus 1: an end of 9 gives 10
    // entries. The preview flag has no effect.
    ZData::DataError::Enum SetIntervalEndValue(const ZDataValue& end, bool preview) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& value) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int, const ZStringValue&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    // Can lengthen the storage when the range reaches past the end, but never shortens it.
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int first, QVector<ZDataValue>& values) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int, QVector<ZStringValue>&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    // A shift would break the rule that a value equals its index, so it is ignored and
    // CanOffsetValues says so.
    void OffsetValues(double) override {}
    bool CanOffsetValues() const override { return false; }
    double GetCurrentValueOffset() const override { return 0.0; }
    ZData::DataError::Enum DeleteDataAtIndex(unsigned int index) override;
    // Both ends are inclusive. A last index past the end is accepted, but a first one is not.
    ZData::DataError::Enum DeleteDataRange(unsigned int first, unsigned int last) override;
    // Used by the tests; nothing in the core calls it.
    ZData::DataError::Enum EvaluateAt(const ZDataValue&, ZDataValue&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum ExcludeDataRange(unsigned int, unsigned int, QVector<IncludeExcludeRecoveryRec>&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum IncludeDataRange(unsigned int, unsigned int, QVector<IncludeExcludeRecoveryRec>&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    bool HasExcludedData() const override { return false; }
    bool HasExcludedDataInRange(unsigned int, unsigned int) const override { return false; }
    bool HasNonExcludedDataInRange(unsigned int, unsigned int) const override { return false; }

private:
    // Both value kinds are read the same way.
    template <typename Value>
    ZData::DataError::Enum ReadRange(unsigned int first, unsigned int& count, QVector<Value>& values) const;

    // The whole state: the valid indexes, and so the values, run from 0 to mCount - 1.
    unsigned int mCount = 0;
};

/*
 * Presents a fixed numeric range through the general storage interface, with points computed on
 * reading. Several editing calls do nothing and still return NoError, so that result is no sign
 * that a value has changed; others return InvalidOperation. The exclusion calls do take effect, on
 * the attribute list, whose indexes run from 0 to mSteps. The numbers behind the range are set by
 * a constructor or by Open, and the size and the lookups follow from them.
 */
#pragma once

#include "Storage/ZAttributeExceptionList.h"

// The independent axis of a calculator model range: begin, begin + increment,
// ... up to the value at index steps (end itself when the last value is end).
// Its values never change; only their attribute bits do.
class ZModelRangeCache : public IDataStorage
{
public:
    ZModelRangeCache();
    // The type of the third argument picks the meaning: 5u is a number of steps, 5.0 an increment.
    // A plain 5 is ambiguous and does not compile.
    ZModelRangeCache(double begin, double end, unsigned int steps);
    ZModelRangeCache(double begin, double end, double increment);
    // The two-point range of a calculated model.
    ZModelRangeCache(double begin, double end);

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    ZData::DataStorageType::Enum GetStorageType() const override { return ZData::DataStorageType::ModelRangeCache; }
    bool IsComputed() const override { return true; }
    bool IsTextStorage() const override { return false; }
    bool HasRegularInterval() const override { return true; }
    // Is 0 for a two-point range, so test it before dividing by it.
    double GetRegularInterval() const override { return mIncrement; }
    // Decided by the two ends and not by the increment; equal ends give false.
    bool IsSortedAscending() override { return mEnd > mBegin; }
    // No point here counts as preview data, so there is nothing to convert, and both indexes stay
    // as the caller set them.
    void ConvertAllPreviewDataToKeptData(unsigned int&, unsigned int&) override {}
    void DeleteAllPreviewData(unsigned int&, unsigned int&) override {}
    double GetEpsilon() const override { return mEpsilon; }
    void SetEpsilon(double epsilon) override { mEpsilon = epsilon; }
    IDataStorage* Clone() override;
    // Drops the attribute bits only; the range and its size remain.
    void ClearCache() override { mAttributes.Clear(); }
    // The size follows from mSteps alone, so the request is ignored.
    void SetDataSize(unsigned int) override {}
    // One more point than steps: 4 steps have 5 points. mSteps has to stay below 4294967295, or
    // the sum wraps to 0.
    unsigned int GetDataSize() const override { return mSteps + 1; }
    unsigned int GetNonPreviewDataSize() const override { return mSteps + 1; }
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& values) const override;
    quint32 GetIndexOfData(const ZDataValue& value) override;
    quint32 GetIndexOfData(const ZStringValue&) override { return kNoIndex; }
    quint32 GetIndexOfAnyData(const ZDataValue& value) override;
    // Read by the tests; the core never asks.
    quint32 GetIndexOfAnyData(const ZStringValue&) override { return kNoIndex; }
    quint32 GetNearestIndexOfAnyData(const ZDataValue& value, bool next, bool mustExist) override;
    // Reports no match without looking at the value; GetIndexOfData and GetNearestIndexOfAnyData
    // do the searching on the grid.
    quint32 FindIndexForValue(const ZDataValue&, bool& found) override
    {
        found = false;
        return kNoIndex;
    }
    // The value is discarded, and the size is the same afterwards.
    ZData::DataError::Enum AddData(const ZDataValue&) override { return ZData::DataError::NoError; }
    ZData::DataError::Enum AddData(const ZStringValue&) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum AddDataRange(QVector<ZDataValue>&) override { return ZData::DataError::NoError; }
    ZData::DataError::Enum AddDataRange(QVector<ZStringValue>&) override { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum AddRawDataRange(double*, double*, int, int, unsigned int) override
    {
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum InsertDataAtIndex(unsigned int, const ZDataValue&) override
    {
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum InsertDataAtIndex(unsigned int, const ZStringValue&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    // Inserting a range is refused with an error, while inserting a single number above is
    // silently ignored.
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int, QVector<ZDataValue>&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int, QVector<ZStringValue>&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    // Ignored, so end stays as the constructor or Open set it.
    ZData::DataError::Enum SetIntervalEndValue(const ZDataValue&, bool) override { return ZData::DataError::NoError; }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int, const ZDataValue&) override
    {
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int, const ZStringValue&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int, QVector<ZDataValue>&) override
    {
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int, QVector<ZStringValue>&) override
    {
        return ZData::DataError::NoError;
    }
    void OffsetValues(double) override {}
    // Ask this first: OffsetValues does nothing here and has no result to tell the caller so.
    bool CanOffsetValues() const override { return false; }
    double GetCurrentValueOffset() const override { return 0.0; }
    // Removes nothing, so a loop that deletes until the storage is empty would not end.
    ZData::DataError::Enum DeleteDataAtIndex(unsigned int) override { return ZData::DataError::NoError; }
    ZData::DataError::Enum DeleteDataRange(unsigned int, unsigned int) override { return ZData::DataError::NoError; }
    // Used by the tests; nothing in the core calls it.
    ZData::DataError::Enum EvaluateAt(const ZDataValue&, ZDataValue&) override
    {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum ExcludeDataRange(unsigned int first, unsigned int count,
                                            QVector<IncludeExcludeRecoveryRec>& records) override;
    ZData::DataError::Enum IncludeDataRange(unsigned int first, unsigned int count,
                                            QVector<IncludeExcludeRecoveryRec>& records) override;
    // mSteps is the last index and not a count, so the whole range is covered, even when it is a
    // single point.
    bool HasExcludedData() const override { return mAttributes.HasExcludedValue(0, mSteps); }
    bool HasExcludedDataInRange(unsigned int first, unsigned int last) const override
    {
        return mAttributes.HasExcludedValue(first, last);
    }
    bool HasNonExcludedDataInRange(unsigned int first, unsigned int last) const override
    {
        return mAttributes.HasNonExcludedValue(first, last);
    }

    // Separate from the general read because the value at index mSteps may be end itself instead
    // of a computed point.
    void GetDataAtLastIndex(ZDataValue& value) const;
    // Part of the operations this class offers; only the tests call it today.
    ZData::DataError::Enum IsValueInRange(const ZDataValue& value) const;

    double GetBegin() const { return mBegin; }
    double GetEnd() const { return mEnd; }
    // Read by the tests; the core never asks.
    double GetIncrement() const { return mIncrement; }
    unsigned int GetSteps() const { return mSteps; }
    // Read by the tests; the core never asks.
    bool GetLastValueIsEnd() const { return mLastValueIsEnd; }

private:
    double mBegin = 0.0;
    double mEnd = 0.0;
    // Negative for a falling range; 0 means there is no grid to divide by.
    double mIncrement = 0.0;
    // Number of gaps between points, and so also the index of the last point.
    unsigned int mSteps = 0;
    // Has no initializer, so each constructor must set it.
    double mEpsilon;
    // When set, index mSteps reads mEnd without comparing it with the grid.
    bool mLastValueIsEnd = false;
    ZAttributeExceptionList mAttributes;
};

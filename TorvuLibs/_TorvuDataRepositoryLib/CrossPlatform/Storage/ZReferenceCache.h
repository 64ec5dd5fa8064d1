#pragma once

#include "Storage/ZStorageCacheBase.h"

namespace ZData {
class IDataRead;
}

// The aligned buffer of a bundle input: position k holds a reference (a record
// with bit 0x200 whose number is an index) into the values of a data set, and
// reading the cache reads that data set. A record without the bit is a gap.
// The data must outlive the cache; the cache is never saved.
class ZReferenceCache : public ZStorageCacheBase
{
public:
    explicit ZReferenceCache(ZData::IDataRead* data);
    ~ZReferenceCache() override;

    void Save(QDomElement&) override {}
    void Open(QDomElement&) override {}

    ZData::DataStorageType::Enum GetStorageType() const override { return ZData::DataStorageType::ReferenceCache; }
    void ConvertAllPreviewDataToKeptData(unsigned int&, unsigned int&) override {}
    void DeleteAllPreviewData(unsigned int&, unsigned int&) override {}
    IDataStorage* Clone() override { return nullptr; }
    unsigned int GetNonPreviewDataSize() const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int, ZStringValue&) const override { return Refused(); }
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int, unsigned int&, QVector<ZStringValue>&) const override
    {
        return Refused();
    }
    quint32 GetIndexOfData(const ZDataValue&) override { return kNoIndex; }
    quint32 GetIndexOfData(const ZStringValue&) override { return kNoIndex; }
    quint32 GetIndexOfAnyData(const ZDataValue&) override { return kNoIndex; }
    quint32 GetIndexOfAnyData(const ZStringValue&) override { return kNoIndex; }
    quint32 GetNearestIndexOfAnyData(const ZDataValue&, bool, bool) override { return kNoIndex; }
    quint32 FindIndexForValue(const ZDataValue&, bool& found) override
    {
        found = false;
        return kNoIndex;
    }
    ZData::DataError::Enum AddData(const ZDataValue& value) override { return AppendRecords(&value, 1, mCount); }
    ZData::DataError::Enum AddData(const ZStringValue&) override { return Refused(); }
    ZData::DataError::Enum AddDataRange(QVector<ZDataValue>& values) override
    {
        return AppendRecords(values.constData(), unsigned(values.size()), mCount + unsigned(values.size()));
    }
    ZData::DataError::Enum AddDataRange(QVector<ZStringValue>&) override { return Refused(); }
    // n records behind the others in one write.
    ZData::DataError::Enum AddDataRange(const ZDataValue* values, unsigned int n)
    {
        return AppendRecords(values, n, mCount + n);
    }
    ZData::DataError::Enum AddRawDataRange(double*, double*, int, int, unsigned int) override { return Refused(); }
    ZData::DataError::Enum InsertDataAtIndex(unsigned int, const ZDataValue&) override { return Refused(); }
    ZData::DataError::Enum InsertDataAtIndex(unsigned int, const ZStringValue&) override { return Refused(); }
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int, QVector<ZDataValue>&) override { return Refused(); }
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int, QVector<ZStringValue>&) override { return Refused(); }
    ZData::DataError::Enum SetIntervalEndValue(const ZDataValue&, bool) override { return Refused(); }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int, const ZDataValue&) override { return Refused(); }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int, const ZStringValue&) override { return Refused(); }
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int, QVector<ZDataValue>&) override { return Refused(); }
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int, QVector<ZStringValue>&) override { return Refused(); }
    void OffsetValues(double) override {}
    bool CanOffsetValues() const override { return false; }
    ZData::DataError::Enum DeleteDataAtIndex(unsigned int) override { return Refused(); }
    ZData::DataError::Enum DeleteDataRange(unsigned int first, unsigned int last) override
    {
        return DeleteRecords(first, last);
    }
    ZData::DataError::Enum EvaluateAt(const ZDataValue&, ZDataValue&) override { return Refused(); }
    ZData::DataError::Enum ExcludeDataRange(unsigned int, unsigned int, QVector<IncludeExcludeRecoveryRec>&) override
    {
        return Refused();
    }
    ZData::DataError::Enum IncludeDataRange(unsigned int, unsigned int, QVector<IncludeExcludeRecoveryRec>&) override
    {
        return Refused();
    }
    bool HasExcludedData() const override { return false; }
    bool HasExcludedDataInRange(unsigned int, unsigned int) const override { return false; }
    bool HasNonExcludedDataInRange(unsigned int, unsigned int) const override { return false; }

    ZStorageCacheBase* CreateLikeCache() const override { return new ZReferenceCache(mData); }
    void DeleteTrailingEmptyValues() override {}

    // The data-set index of the first reference at or after (forward) or at or before a position.
    quint32 GetReferenceIndexAtIndex(unsigned int position, bool forward) const;
    quint32 GetLastValidReferenceIndex() const;
    quint32 GetLastValidReferenceIndex(unsigned int position) const;
    // The last position whose reference equals the index within epsilon.
    quint32 GetIndexOfValidReference(const ZDataValue& index) const;
    ZData::IDataRead* GetData() const { return mData; }
    // The reader the references are read through from now on.
    void SetData(ZData::IDataRead* data) { mData = data; }

    // A record's referenced index: its number truncated toward zero (by the conversion itself,
    // no library call per record); 0 for an imaginary record, NaN or a negative number (a
    // fraction above -1 included), all ones from 2^32 - 1 up.
    static quint32 ReferenceNumber(const ZDataValue& record)
    {
        if (record.IsImaginary())
            return 0;
        const double x = record.GetNumber();
        if (!(x >= 0.0))
            return 0;
        return x >= 4294967295.0 ? 0xFFFFFFFFu : quint32(x);
    }
    static bool IsReference(const ZDataValue& record) { return (record.GetState() & 0x200u) != 0; }

private:
    static ZData::DataError::Enum Refused() { return ZData::DataError::InvalidOperation; }

    ZData::IDataRead* mData;
};

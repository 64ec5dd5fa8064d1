/*
 * Stands in for a working buffer and refuses chosen kinds of operation. Each override looks at its
 * flag first: when it is set, the error comes back and the base class is not called, otherwise the
 * arguments go on unchanged to ZDataCache. With all flags at their default of false it therefore
 * behaves as the base does, and a test can switch a failure on or off between two calls. The using
 * declarations keep the base overloads visible that the overrides of the same name would otherwise
 * hide.
 */
#pragma once

#include "Storage/ZDataCache.h"

// A numeric buffer whose writes fail on demand with FileSystemError, as a full
// disk would make them fail. An insertion past the end may first leave its
// empty fillers behind, as a buffer that runs out of room half way does.
class FailingStorage : public ZDataCache
{
public:
    FailingStorage() : ZDataCache(false) { Initialize(0); }

    bool mFailAdd = false;
    bool mFailInsert = false;
    bool mFailModify = false;
    bool mFailDelete = false;
    bool mFailRead = false;
    // Has an effect only together with mFailInsert, and only on the single-value insertion.
    bool mFillBeforeFailing = false;

    using ZDataCache::AddData;
    using ZDataCache::GetDataRangeAtIndex;
    using ZDataCache::InsertDataAtIndex;
    using ZDataCache::ModifyDataAtIndex;
    using ZDataCache::ModifyDataRangeAtIndex;

    ZData::DataError::Enum AddData(const ZDataValue& v) override { return mFailAdd ? Fail() : ZDataCache::AddData(v); }
    ZData::DataError::Enum AddDataRange(QVector<ZDataValue>& v) override
    {
        return mFailAdd ? Fail() : ZDataCache::AddDataRange(v);
    }
    ZData::DataError::Enum AddRawDataRange(double* b, double* e, int n, int s, unsigned int a) override
    {
        return mFailAdd ? Fail() : ZDataCache::AddRawDataRange(b, e, n, s, a);
    }
    ZData::DataError::Enum InsertDataAtIndex(unsigned int i, const ZDataValue& v) override
    {
        if (!mFailInsert)
            return ZDataCache::InsertDataAtIndex(i, v);
        // With 2 values stored and an insertion at 5, three empty values are added before the
        // error is returned, and v itself is never stored. An index within the present size adds
        // nothing. The qualified call skips the override above, so mFailAdd cannot stop the
        // fillers.
        while (mFillBeforeFailing && GetDataSize() < i)
            ZDataCache::AddData(ZDataValue());
        return Fail();
    }
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int i, QVector<ZDataValue>& v) override
    {
        return mFailInsert ? Fail() : ZDataCache::InsertDataRangeAtIndex(i, v);
    }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int i, const ZDataValue& v) override
    {
        return mFailModify ? Fail() : ZDataCache::ModifyDataAtIndex(i, v);
    }
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int i, QVector<ZDataValue>& v) override
    {
        return mFailModify ? Fail() : ZDataCache::ModifyDataRangeAtIndex(i, v);
    }
    ZData::DataError::Enum DeleteDataAtIndex(unsigned int i) override
    {
        return mFailDelete ? Fail() : ZDataCache::DeleteDataAtIndex(i);
    }
    ZData::DataError::Enum DeleteDataRange(unsigned int f, unsigned int l) override
    {
        return mFailDelete ? Fail() : ZDataCache::DeleteDataRange(f, l);
    }
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int f, unsigned int& n,
                                               QVector<ZDataValue>& v) const override
    {
        // A failed read reports StorageBufferError, not the FileSystemError of the writes, and
        // leaves n and v as the caller passed them.
        return mFailRead ? ZData::DataError::StorageBufferError : ZDataCache::GetDataRangeAtIndex(f, n, v);
    }

private:
    static ZData::DataError::Enum Fail() { return ZData::DataError::FileSystemError; }
};

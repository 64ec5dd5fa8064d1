/*
 * Resolves each index to its record, takes the group number and the preset bit from that record,
 * and passes the read or write on to the matching virtual function of the subclass. Single
 * accesses go through GetReferenceIndex, which rejects bad indexes and gaps before a group is
 * asked for. Range reads fetch the records first and then replace them with values one by one.
 * Inserting and deleting work on the records themselves and leave the groups alone.
 */
#include "Storage/ZBaseReferenceCache.h"

#include "Enumerations/ZDataFixedIDs.h"

#include <algorithm>
#include <cmath>

using ZData::DataError;

ZBaseReferenceCache::ZBaseReferenceCache() : ZStorageCacheBase(false)
{
    mRemoveFileOnDestroy = false;
    Initialize(0);
    mEpsilon = ZData::MaxMeasurementResolution / 10.0;
}

unsigned int ZBaseReferenceCache::GroupNumber(const ZDataValue& record)
{
    if (record.IsImaginary())
        return 0;
    const double x = std::trunc(record.GetNumber());
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up as
    // 0; converting NaN to unsigned would be undefined.
    if (!(x >= 0.0))
        return 0;
    // The limit is tested before the cast because converting a double outside the unsigned range
    // is undefined.
    return x >= 4294967295.0 ? 0xFFFFFFFFu : unsigned(x);
}

// Sets the epsilon on the copy through the storage interface; a null result from the base class is
// passed on.
IDataStorage* ZBaseReferenceCache::Clone()
{
    IDataStorage* clone = ZStorageCacheBase::Clone();
    if (clone)
        clone->SetEpsilon(mEpsilon);
    return clone;
}

// On success the caller gets the raw record, not the group's value. On failure the record is
// emptied, so no stale group number can be used.
DataError::Enum ZBaseReferenceCache::GetReferenceIndex(unsigned int index, ZDataValue& record) const
{
    if (index >= mCount) {
        record.SetEmpty();
        return DataError::InvalidIndex;
    }
    record = RecordAt(index);
    if (!IsReference(record)) {
        record.SetEmpty();
        return DataError::UndefinedResult;
    }
    return DataError::NoError;
}

DataError::Enum ZBaseReferenceCache::GetReferenceIndexRange(unsigned int first, unsigned int& count,
                                                            QVector<ZDataValue>& records) const
{
    return RecordsAt(first, count, records);
}

DataError::Enum ZBaseReferenceCache::GetDataAtIndex(unsigned int index, ZDataValue& value) const
{
    // In this mode the record is itself the value, so neither the reference bit nor a group is
    // looked at.
    if (ReadsStoredValues()) {
        if (index >= mCount) {
            value.SetEmpty();
            return DataError::InvalidIndex;
        }
        value = RecordAt(index);
        return DataError::NoError;
    }
    ZDataValue record;
    const DataError::Enum found = GetReferenceIndex(index, record);
    value.SetEmpty();
    if (found != DataError::NoError)
        return found;
    const DataError::Enum result = IsPreset(record) ? GetDoublePresetValueForRunNumber(GroupNumber(record), value)
                                                    : GetDoubleValueForRunNumber(GroupNumber(record), value);
    // A group whose value is invalid reads as an empty value without an error; other results go
    // back to the caller as they are.
    if (result == DataError::InvalidValue) {
        value.SetEmpty();
        return DataError::NoError;
    }
    return result;
}

DataError::Enum ZBaseReferenceCache::GetDataAtIndex(unsigned int index, ZStringValue& value) const
{
    ZDataValue record;
    const DataError::Enum found = GetReferenceIndex(index, record);
    value.SetEmpty();
    if (found != DataError::NoError)
        return found;
    return IsPreset(record) ? GetStringPresetValueForRunNumber(GroupNumber(record), value)
                            : GetStringValueForRunNumber(GroupNumber(record), value);
}

DataError::Enum ZBaseReferenceCache::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                         QVector<ZDataValue>& values) const
{
    DataError::Enum result = GetReferenceIndexRange(first, count, values);
    if (result != DataError::NoError)
        return result;
    for (ZDataValue& v : values) {
        // The records arrive in the same vector that returns the values, so each one is copied
        // before its slot is emptied and overwritten.
        const ZDataValue record = v;
        // A gap ends the whole range read. The slots after it still hold raw records, so the
        // contents must not be used as values after this error.
        if (!IsReference(record))
            return DataError::ValueNotFound;
        v.SetEmpty();
        if (IsPreset(record)) {
            result = GetDoublePresetValueForRunNumber(GroupNumber(record), v);
            continue;
        }
        result = GetDoubleValueForRunNumber(GroupNumber(record), v);
        // An invalid value becomes an empty slot and the loop goes on, while another error from a
        // run value stops it.
        if (result == DataError::InvalidValue) {
            v.SetEmpty();
            continue;
        }
        if (result != DataError::NoError)
            return result;
    }
    return result;
}

DataError::Enum ZBaseReferenceCache::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                         QVector<ZStringValue>& values) const
{
    QVector<ZDataValue> records;
    DataError::Enum result = GetReferenceIndexRange(first, count, records);
    if (result != DataError::NoError)
        return result;
    // Text needs a vector of its own, sized to the number of records actually read rather than to
    // the count asked for.
    values.resize(records.size());
    for (int i = 0; i < records.size(); ++i) {
        const ZDataValue& record = records[i];
        values[i].SetEmpty();
        if (IsPreset(record)) {
            result = GetStringPresetValueForRunNumber(GroupNumber(record), values[i]);
            continue;
        }
        if (!IsReference(record))
            return DataError::ValueNotFound;
        result = GetStringValueForRunNumber(GroupNumber(record), values[i]);
        if (result != DataError::NoError)
            return result;
    }
    return result;
}

DataError::Enum ZBaseReferenceCache::InsertDataAtIndex(unsigned int index, const ZDataValue& value)
{
    // Room is made first, so a failure to grow is reported before a record is moved.
    if (!EnsureCapacity(std::max(mCount, index)))
        return DataError::FileSystemError;
    return InsertRecords(index, &value, 1);
}

DataError::Enum ZBaseReferenceCache::DeleteDataAtIndex(unsigned int index)
{
    if (index >= mCount)
        return DataError::InvalidIndex;
    return DeleteRecords(index, index);
}

// With text storage the number replaces the record at the index; otherwise the record stays as it
// is and the number goes to the group it names.
DataError::Enum ZBaseReferenceCache::ModifyDataAtIndex(unsigned int index, const ZDataValue& value)
{
    if (IsTextStorage()) {
        // Text records: the number goes into the record itself.
        if (index >= mCount)
            return DataError::InvalidIndex;
        ZDataValue current;
        // Only the result of this read matters. An index that cannot be read is refused before its
        // record is overwritten.
        const DataError::Enum read = GetDataAtIndex(index, current);
        if (read != DataError::NoError)
            return read;
        WriteRecord(index, value);
        return DataError::NoError;
    }
    ZDataValue record;
    const DataError::Enum found = GetReferenceIndex(index, record);
    if (found != DataError::NoError)
        return found;
    return IsPreset(record) ? SetDoublePresetValueForGroupNumber(GroupNumber(record), value)
                            : SetDoubleValueForGroupNumber(GroupNumber(record), value);
}

// The record must already be known to be a reference, because the bit is not tested here; a gap
// would be taken for a group number.
DataError::Enum ZBaseReferenceCache::WriteToGroup(const ZDataValue& record, const ZStringValue& value)
{
    return IsPreset(record) ? SetStringPresetValueForGroupNumber(GroupNumber(record), value)
                            : SetStringValueForGroupNumber(GroupNumber(record), value);
}

DataError::Enum ZBaseReferenceCache::ModifyDataAtIndex(unsigned int index, const ZStringValue& value)
{
    ZDataValue record;
    const DataError::Enum found = GetReferenceIndex(index, record);
    if (found != DataError::NoError)
        return found;
    return WriteToGroup(record, value);
}

// Hands the texts to the references from first onwards, not to fixed positions. With a gap at 5,
// two texts starting at 4 go to the groups of records 4 and 6. Texts left over when the records
// end are not written.
DataError::Enum ZBaseReferenceCache::ModifyDataRangeAtIndex(unsigned int first, QVector<ZStringValue>& values)
{
    if (values.isEmpty() || first >= mCount)
        return DataError::InvalidOperation;
    DataError::Enum result = DataError::NoError;
    int next = 0;
    for (unsigned int p = first; p < mCount && next < values.size(); ++p) {
        const ZDataValue record = RecordAt(p);
        if (!IsReference(record))
            continue; // the same value goes to the next reference
        result = WriteToGroup(record, values[next++]);
    }
    return result;
}

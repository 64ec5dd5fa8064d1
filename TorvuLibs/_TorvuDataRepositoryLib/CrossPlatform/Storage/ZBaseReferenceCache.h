/*
 * Splits the storage interface into three kinds of call. Adding, inserting and deleting numbers
 * act on the records through the base class, single values and texts are read and written through
 * the group functions that a subclass supplies, and operations that make no sense for references
 * are refused, ignored or answered with a fixed result. A subclass has to provide the referenced
 * ID and the getters and setters for run and preset values. The static helpers decode a record and
 * are shared by both sides.
 */
#pragma once

#include "Identifiers/ExperimentUID.h"
#include "Storage/ZStorageCacheBase.h"

// A storage whose records name groups: a record with bit 0x200 holds a run or
// trial number, and reading it fetches the value that belongs to that group;
// bit 0x1000 marks a trial that has no run yet (its preset value). A record
// without 0x200 is a gap. The subclasses say where the values come from.
class ZBaseReferenceCache : public ZStorageCacheBase
{
public:
    // Tested before a group number is used; a record without this bit may hold a number that names
    // no group.
    static constexpr unsigned int kReference = 0x200u;
    // Chooses between the two families of virtual functions: with the bit set the number goes to
    // the preset functions as a trial, without it to the run functions as a group.
    static constexpr unsigned int kPreset = 0x1000u;

    ZBaseReferenceCache();

    // The type reported unless a subclass overrides it.
    ZData::DataStorageType::Enum GetStorageType() const override
    {
        return ZData::DataStorageType::RunParameterReferenceCache;
    }
    // Records have no preview state to convert or delete here, so both calls leave the two
    // arguments as the caller set them.
    void ConvertAllPreviewDataToKeptData(unsigned int&, unsigned int&) override {}
    void DeleteAllPreviewData(unsigned int&, unsigned int&) override {}
    // A copied data set keeps its references.
    IDataStorage* Clone() override;
    // Returns the group's value as a rule, but the record itself when ReadsStoredValues is true.
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) const override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) const override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& values) const override;
    // The values live in the groups and not in the records, so a search by value has nothing to
    // compare with and each of these lookups answers kNoIndex.
    quint32 GetIndexOfData(const ZDataValue&) override { return kNoIndex; }
    quint32 GetIndexOfData(const ZStringValue&) override { return kNoIndex; }
    quint32 GetIndexOfAnyData(const ZDataValue&) override { return kNoIndex; }
    quint32 GetIndexOfAnyData(const ZStringValue&) override { return kNoIndex; }
    quint32 GetNearestIndexOfAnyData(const ZDataValue&, bool, bool) override { return kNoIndex; }
    quint32 FindIndexForValue(const ZDataValue&, bool& found) override
    {
        // The flag is set explicitly, so a caller that tests it instead of the index also sees a
        // miss.
        found = false;
        return kNoIndex;
    }
    ZData::DataError::Enum AddData(const ZDataValue& value) override { return AppendRecords(&value, 1, mCount); }
    // Text cannot be a record, as a record needs a number and state bits; adding or inserting text
    // is therefore refused.
    ZData::DataError::Enum AddData(const ZStringValue&) override { return Refused(); }
    // The values are appended as records just as they are. Each needs the kReference bit in its
    // state to be read later as a reference; without it, it becomes a gap.
    ZData::DataError::Enum AddDataRange(QVector<ZDataValue>& values) override
    {
        return AppendRecords(values.constData(), unsigned(values.size()), mCount + unsigned(values.size()));
    }
    ZData::DataError::Enum AddDataRange(QVector<ZStringValue>&) override { return Refused(); }
    ZData::DataError::Enum AddRawDataRange(double*, double*, int, int, unsigned int) override { return Refused(); }
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& value) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int, const ZStringValue&) override { return Refused(); }
    // These are records too, so inserting shifts references and does not change the value of a
    // group.
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& values) override
    {
        return InsertRecords(index, values.constData(), unsigned(values.size()));
    }
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int, QVector<ZStringValue>&) override { return Refused(); }
    // Interval ends belong to storages that compute their values, so this is refused.
    ZData::DataError::Enum SetIntervalEndValue(const ZDataValue&, bool) override { return Refused(); }
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& value) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZStringValue& value) override;
    // Unlike the single numeric ModifyDataAtIndex, which normally writes to the group, this
    // replaces the records themselves. Values passed here must carry the reference bits, or the
    // references are lost.
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int first, QVector<ZDataValue>& values) override
    {
        return ModifyRecords(first, values.constData(), unsigned(values.size()));
    }
    // Text does go to the groups, one text for each reference found from first onwards.
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int first, QVector<ZStringValue>& values) override;
    // Adding an offset to the records would change which groups they name, so the call does
    // nothing and CanOffsetValues says so beforehand.
    void OffsetValues(double) override {}
    bool CanOffsetValues() const override { return false; }
    ZData::DataError::Enum DeleteDataAtIndex(unsigned int index) override;
    ZData::DataError::Enum DeleteDataRange(unsigned int first, unsigned int last) override
    {
        return DeleteRecords(first, last);
    }
    // Used by the tests; nothing in the core calls it.
    ZData::DataError::Enum EvaluateAt(const ZDataValue&, ZDataValue&) override { return Refused(); }
    // Exclusion is not kept for references. Both calls refuse and leave the recovery records
    // untouched, in line with HasExcludedData answering false.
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
    // A gap at the end is a record like the others and is kept.
    void DeleteTrailingEmptyValues() override {}

    virtual ExperimentUID GetReferencedID() const = 0;
    // When a subclass returns true, the single numeric read gives back the stored record without
    // asking a group. The text read and the range reads do not look at this.
    virtual bool ReadsStoredValues() const { return false; }
    // Part of the operations this class offers; only the tests call it today.
    virtual bool IsRunReference() const { return false; }
    // InvalidValue has a special meaning to the numeric reads: they turn it into an empty value. A
    // subclass should return another error when the read itself has failed.
    virtual ZData::DataError::Enum GetDoubleValueForRunNumber(unsigned int group, ZDataValue& value) const = 0;
    virtual ZData::DataError::Enum GetStringValueForRunNumber(unsigned int group, ZStringValue& value) const = 0;
    // The argument comes from the same field of the record as a run number does; only the kPreset
    // bit tells that it counts trials.
    virtual ZData::DataError::Enum GetDoublePresetValueForRunNumber(unsigned int trial, ZDataValue& value) const = 0;
    virtual ZData::DataError::Enum GetStringPresetValueForRunNumber(unsigned int trial,
                                                                    ZStringValue& value) const = 0;
    // The setters change the value of the group, so every record that names the same group reads
    // the new value afterwards.
    virtual ZData::DataError::Enum SetDoubleValueForGroupNumber(unsigned int group, const ZDataValue& value) = 0;
    virtual ZData::DataError::Enum SetStringValueForGroupNumber(unsigned int group, const ZStringValue& value) = 0;
    virtual ZData::DataError::Enum SetDoublePresetValueForGroupNumber(unsigned int trial,
                                                                      const ZDataValue& value) = 0;
    virtual ZData::DataError::Enum SetStringPresetValueForGroupNumber(unsigned int trial,
                                                                      const ZStringValue& value) = 0;

    // The record at an index; UndefinedResult and an empty record when it is no reference.
    ZData::DataError::Enum GetReferenceIndex(unsigned int index, ZDataValue& record) const;
    // Returns the records without checking that each is a reference, so callers have to test
    // IsReference themselves.
    ZData::DataError::Enum GetReferenceIndexRange(unsigned int first, unsigned int& count,
                                                  QVector<ZDataValue>& records) const;

    // Gives 0 for numbers that cannot name a group, so 0 does not prove that the record held a
    // zero.
    static unsigned int GroupNumber(const ZDataValue& record);
    // Looks at the preset bit alone and says nothing about whether the record is a reference.
    static bool IsPreset(const ZDataValue& record) { return (record.GetState() & kPreset) != 0; }
    static bool IsReference(const ZDataValue& record) { return (record.GetState() & kReference) != 0; }

protected:
    // The one answer for operations that references do not support, kept in one place so that they
    // all report the same error.
    static ZData::DataError::Enum Refused() { return ZData::DataError::InvalidOperation; }
    ZData::DataError::Enum WriteToGroup(const ZDataValue& record, const ZStringValue& value);
};

#pragma once

#include "DataSets/ZDataBlock.h"
#include "Enumerations/ZDataError.h"
#include "Enumerations/ZDataKinds.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"
#include "Xml/ISavable.h"

#include <QVector>

// One run of values whose exclusion changed: action 1 excluded, 2 included,
// 0 not yet decided; first and last inclusive.
struct IncludeExcludeRecoveryRec
{
    quint32 mAction = 0;
    quint32 mFirst = 0xFFFFFFFFu;
    quint32 mLast = 0xFFFFFFFFu;

    bool operator==(const IncludeExcludeRecoveryRec& o) const
    {
        return mAction == o.mAction && mFirst == o.mFirst && mLast == o.mLast;
    }
};

// An indexed sequence of values that a data segment owns: kept in a file
// (buffer storages) or computed from a few parameters. Exclusion takes a first
// index and a count; deletion and the exclusion tests take first and last.
class IDataStorage : public ISavable
{
public:
    static constexpr quint32 kNoIndex = 0xFFFFFFFFu;

    ~IDataStorage() override = default;

    virtual ZData::DataStorageType::Enum GetStorageType() const = 0;
    virtual bool IsComputed() const = 0;
    virtual bool IsTextStorage() const = 0;
    virtual bool HasRegularInterval() const = 0;
    virtual double GetRegularInterval() const = 0;
    virtual bool IsSortedAscending() = 0;
    virtual void ConvertAllPreviewDataToKeptData(unsigned int& first, unsigned int& last) = 0;
    virtual void DeleteAllPreviewData(unsigned int& first, unsigned int& last) = 0;
    virtual double GetEpsilon() const = 0;
    virtual void SetEpsilon(double epsilon) = 0;
    // A new storage of the same class with the same values; the caller owns it.
    virtual IDataStorage* Clone() = 0;
    virtual void ClearCache() = 0;
    virtual void SetDataSize(unsigned int size) = 0;
    virtual unsigned int GetDataSize() const = 0;
    virtual unsigned int GetNonPreviewDataSize() const = 0;
    virtual ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) const = 0;
    virtual ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) const = 0;
    virtual ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                       QVector<ZDataValue>& values) const = 0;
    virtual ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                       QVector<ZStringValue>& values) const = 0;
    // The values first.. handed to the sink in blocks, in order (count: wanted
    // on entry, handed over on return); a block lives until the call returns.
    // Buffer storages hand out their records where they lie; the others copy.
    virtual ZData::DataError::Enum ReadBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) const;
    virtual quint32 GetIndexOfData(const ZDataValue& value) = 0;
    virtual quint32 GetIndexOfData(const ZStringValue& value) = 0;
    virtual quint32 GetIndexOfAnyData(const ZDataValue& value) = 0;
    virtual quint32 GetIndexOfAnyData(const ZStringValue& value) = 0;
    virtual quint32 GetNearestIndexOfAnyData(const ZDataValue& value, bool next, bool mustExist) = 0;
    virtual quint32 FindIndexForValue(const ZDataValue& value, bool& found) = 0;
    virtual ZData::DataError::Enum AddData(const ZDataValue& value) = 0;
    virtual ZData::DataError::Enum AddData(const ZStringValue& value) = 0;
    virtual ZData::DataError::Enum AddDataRange(QVector<ZDataValue>& values) = 0;
    virtual ZData::DataError::Enum AddDataRange(QVector<ZStringValue>& values) = 0;
    // Every stride-th double from begin up to end, as real values with the attribute bits.
    virtual ZData::DataError::Enum AddRawDataRange(double* begin, double* end, int count, int stride,
                                                   unsigned int attributes) = 0;
    virtual ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& value) = 0;
    virtual ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZStringValue& value) = 0;
    virtual ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& values) = 0;
    virtual ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int index, QVector<ZStringValue>& values) = 0;
    virtual ZData::DataError::Enum SetIntervalEndValue(const ZDataValue& end, bool preview) = 0;
    virtual ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& value) = 0;
    virtual ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZStringValue& value) = 0;
    virtual ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int first, QVector<ZDataValue>& values) = 0;
    virtual ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int first, QVector<ZStringValue>& values) = 0;
    // Replaces the offset of all values; it does not add to it.
    virtual void OffsetValues(double offset) = 0;
    virtual bool CanOffsetValues() const = 0;
    virtual double GetCurrentValueOffset() const = 0;
    virtual ZData::DataError::Enum DeleteDataAtIndex(unsigned int index) = 0;
    virtual ZData::DataError::Enum DeleteDataRange(unsigned int first, unsigned int last) = 0;
    virtual ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) = 0;
    virtual ZData::DataError::Enum ExcludeDataRange(unsigned int first, unsigned int count,
                                                    QVector<IncludeExcludeRecoveryRec>& records) = 0;
    virtual ZData::DataError::Enum IncludeDataRange(unsigned int first, unsigned int count,
                                                    QVector<IncludeExcludeRecoveryRec>& records) = 0;
    virtual bool HasExcludedData() const = 0;
    virtual bool HasExcludedDataInRange(unsigned int first, unsigned int last) const = 0;
    virtual bool HasNonExcludedDataInRange(unsigned int first, unsigned int last) const = 0;
};

/*
 * Declares the write side of a data set as a pure interface: setting, appending, inserting and
 * modifying points, and clearing, deleting or excluding them by index. A point is an independent
 * value with a dependent one, and several single-point calls have a second overload for text
 * values. The editing calls answer with a DataError code, so a caller checks the result before
 * relying on the change. Deleting and excluding ranges also involve an id, which ties them to the
 * calls that recover or reverse them.
 */
#pragma once

#include "Enumerations/ZDataError.h"
#include "Identifiers/ExperimentUID.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"

#include <QVector>

namespace ZData {

class IDataInfo;

// The index of a point in a data set or storage; 0xFFFFFFFF for none.
using ZDataIndex = quint32;
// Names one undo record of a data set.
using ZDeletedDataTransactionID = ExperimentUID;

// Changing a data set's values. Every operation refuses a read-only set
// (DataIsReadOnly) unless the set's own forced form is used.
class IDataEdit
{
public:
    virtual IDataInfo* GetDataInfo() = 0;
    virtual DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                           const ZDataValue& dependent) = 0;
    virtual DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                           const ZStringValue& dependent) = 0;
    // Takes no index, so the place of the point has to follow from the independent value.
    virtual DataError::Enum SetDataByOrderedIndependentValue(const ZDataValue& independent,
                                                             const ZDataValue& dependent) = 0;
    virtual DataError::Enum AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent) = 0;
    virtual DataError::Enum AppendDataValue(const ZDataValue& independent, const ZStringValue& dependent) = 0;
    // The vectors pair up by position, so fill them in step. They are non-const references: a
    // temporary cannot be passed, and a caller should not count on finding them unchanged.
    virtual DataError::Enum AppendDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent) = 0;
    virtual DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                              const ZDataValue& dependent) = 0;
    virtual DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                              const ZStringValue& dependent) = 0;
    virtual DataError::Enum InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                   QVector<ZDataValue>& dependent) = 0;
    virtual DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                              const ZDataValue& dependent) = 0;
    virtual DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                              const ZStringValue& dependent) = 0;
    virtual DataError::Enum ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& dependent) = 0;
    virtual DataError::Enum ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                   QVector<ZDataValue>& dependent) = 0;
    virtual DataError::Enum ClearDataAtIndex(ZDataIndex index) = 0;
    // Both ends are unsigned, so an empty range cannot be written as first + count - 1: with 0 and
    // 0 that wraps to 0xFFFFFFFF. Skip the call when there are no points.
    virtual DataError::Enum ClearDataRangeAtIndex(ZDataIndex first, ZDataIndex last) = 0;
    virtual DataError::Enum ClearAllData() = 0;
    virtual DataError::Enum DeleteDataAtIndex(ZDataIndex index) = 0;
    // The id is a non-const reference that the call can fill, and its type is the one
    // RecoverDeletedDataBlock takes.
    virtual DataError::Enum DeleteDataRange(ExperimentUID& id, ZDataIndex first, ZDataIndex last, bool keep) = 0;
    virtual DataError::Enum RecoverDeletedDataBlock(const ZDeletedDataTransactionID& id) = 0;
    virtual DataError::Enum ExcludeDataRange(ExperimentUID& id, ZDataIndex first, ZDataIndex last) = 0;
    virtual DataError::Enum IncludeDataRange(ExperimentUID& id, ZDataIndex first, ZDataIndex last) = 0;
    virtual DataError::Enum ReverseIncludeExcludeTransaction(const ExperimentUID& id) = 0;

protected:
    // Never deleted through this interface.
    ~IDataEdit() = default;
};

} // namespace ZData

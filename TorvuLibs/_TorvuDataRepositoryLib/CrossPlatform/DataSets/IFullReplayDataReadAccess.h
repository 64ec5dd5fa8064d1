/*
 * Declares reads that mirror part of IDataRead but ignore the replay time, for callers that need
 * the whole set while other readers see only its replayed part. Indexes and sizes from here can
 * therefore lie beyond what IDataRead reports during a replay, so the two should not be mixed.
 */
#pragma once

#include "Enumerations/ZDataError.h"
#include "Values/ZDataValue.h"

#include <QVector>

namespace ZData {

// The readers of a data set that see every point, also while it replays.
class IFullReplayDataReadAccess
{
public:
    virtual unsigned int GetDataSizeFullAccess() = 0;
    virtual DataError::Enum GetDataAtIndexFullAccess(unsigned int index, ZDataValue& value) = 0;
    // As count is a reference, set it before each call and read it again afterwards.
    virtual DataError::Enum GetDataRangeAtIndexFullAccess(unsigned int first, unsigned int& count,
                                                          QVector<ZDataValue>& values) = 0;
    virtual DataError::Enum GetDataByIndependentVarFullAccess(const ZDataValue& x, unsigned int& index,
                                                              ZDataValue& value) = 0;
    virtual DataError::Enum GetIndependentValueAtIndexFullAccess(unsigned int index, ZDataValue& value) = 0;
    virtual DataError::Enum GetIndependentDataRangeAtIndexFullAccess(unsigned int first, unsigned int& count,
                                                                     QVector<ZDataValue>& values) = 0;

protected:
    // Never deleted through this interface.
    ~IFullReplayDataReadAccess() = default;
};

} // namespace ZData

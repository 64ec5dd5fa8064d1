#pragma once

#include "Enumerations/ZDataError.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"

#include <QVector>

namespace ZData {

class IDataInfo;

// The values of a data set as its readers see them. Readers take the set's
// read lock; every result is a DataError.
class IDataRead
{
public:
    virtual ~IDataRead() = default;
    virtual IDataInfo* GetDataInfo() = 0;
    virtual DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) = 0;
    virtual DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) = 0;
    // count is cut to what is available.
    virtual DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                QVector<ZDataValue>& values) = 0;
    virtual DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                QVector<ZStringValue>& values) = 0;
    // The last visible dependent value.
    virtual DataError::Enum GetCurrentDataValue(ZDataValue& value) = 0;
    virtual DataError::Enum GetCurrentDataValue(ZStringValue& value) = 0;
};

} // namespace ZData

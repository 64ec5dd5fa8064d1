#pragma once

#include "Enumerations/ZDataError.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"

#include <QVector>

namespace ZData {
class IDataInfo;
}

// The index axis: the point at position i has the value i + 1, generated,
// not stored. The reads its data-set adapter serves.
class ZIndexMeasurement
{
public:
    virtual ~ZIndexMeasurement() = default;

    virtual ZData::IDataInfo* GetDataInfo() = 0;
    virtual unsigned int GetDataSize() = 0;
    virtual unsigned int GetNonPreviewDataSize() = 0;
    virtual ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) = 0;
    virtual ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) = 0;
    virtual ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                       QVector<ZDataValue>& values) = 0;
    virtual ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                           ZDataValue& value) = 0;
    virtual ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                           ZStringValue& value) = 0;
    virtual ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) = 0;
    virtual ZData::DataError::Enum GetCurrentDataValue(ZStringValue& value) = 0;
    virtual ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) = 0;
    virtual unsigned int GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter, bool onlyExisting) = 0;
};

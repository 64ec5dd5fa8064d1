/*
 * Declares an abstract reading interface for an axis whose values are asked for by index, by
 * independent value or as the current one, each as a number or as text. The implementer hands the
 * value back through a reference and the outcome as the returned error code; EvaluateAt has a
 * numeric form alone. The only state held here is a static name.
 */
#pragma once

#include "Enumerations/ZDataError.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"

#include <QString>

namespace ZData {
class IDataInfo;
}

// The frequency axis of a spectrum: generated values that no data set
// stores. Only the reads its data-set adapter serves.
class ZFrequencyMeasurement
{
public:
    virtual ~ZFrequencyMeasurement() = default;

    // The class-wide name of frequency axes.
    static QString GetDefaultName() { return sDefaultName; }
    static void SetDefaultName(const QString& name) { sDefaultName = name; }

    virtual ZData::IDataInfo* GetDataInfo() = 0;
    virtual unsigned int GetDataSize() = 0;
    virtual ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) = 0;
    virtual ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) = 0;
    virtual ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                           ZDataValue& value) = 0;
    virtual ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                           ZStringValue& value) = 0;
    virtual ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) = 0;
    virtual ZData::DataError::Enum GetCurrentDataValue(ZStringValue& value) = 0;
    virtual ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) = 0;

private:
    // One string serves the whole program, and it stays empty until SetDefaultName is called.
    static inline QString sDefaultName;
};

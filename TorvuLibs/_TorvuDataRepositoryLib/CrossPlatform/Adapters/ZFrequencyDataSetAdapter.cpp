/*
 * Makes the frequency source read-only by answering each editing call with InvalidOperation. The
 * arguments are ignored and no state changes, so an edit fails the same way with or without a
 * measurement. Reads are not handled here; they come from the ZDataReadForwarder base.
 */
#include "Adapters/ZFrequencyDataSetAdapter.h"

using ZData::DataError;

// Stores the pointer without taking ownership. The 0 is the rank given to the base.
ZFrequencyDataSetAdapter::ZFrequencyDataSetAdapter(ZFrequencyMeasurement* measurement)
    : ZDataReadForwarder(0), mMeasurement(measurement)
{
}

DataError::Enum ZFrequencyDataSetAdapter::SetDataAtIndex(unsigned int, const ZDataValue&, const ZDataValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZFrequencyDataSetAdapter::SetDataAtIndex(unsigned int, const ZDataValue&, const ZStringValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZFrequencyDataSetAdapter::AppendDataValue(const ZDataValue&, const ZDataValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZFrequencyDataSetAdapter::AppendDataValue(const ZDataValue&, const ZStringValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZFrequencyDataSetAdapter::InsertDataAtIndex(unsigned int, const ZDataValue&, const ZDataValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZFrequencyDataSetAdapter::InsertDataAtIndex(unsigned int, const ZDataValue&, const ZStringValue&)
{
    return DataError::InvalidOperation;
}

// The two vectors arrive as non-const references but are left untouched, so the caller keeps its
// values.
DataError::Enum ZFrequencyDataSetAdapter::InsertDataRangeAtIndex(unsigned int, QVector<ZDataValue>&,
                                                                 QVector<ZDataValue>&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZFrequencyDataSetAdapter::ModifyDataAtIndex(unsigned int, const ZDataValue&, const ZDataValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZFrequencyDataSetAdapter::ModifyDataAtIndex(unsigned int, const ZDataValue&, const ZStringValue&)
{
    return DataError::InvalidOperation;
}

// The index is not examined, so even an index out of range gives InvalidOperation.
DataError::Enum ZFrequencyDataSetAdapter::ClearDataAtIndex(ZData::ZDataIndex) { return DataError::InvalidOperation; }

DataError::Enum ZFrequencyDataSetAdapter::DeleteDataAtIndex(ZData::ZDataIndex) { return DataError::InvalidOperation; }

/*
 * Refuses edits to an index data set: the editing calls return InvalidOperation at once and touch
 * neither their arguments nor the measurement. The parameters stay unnamed because no overload
 * looks at them, so a valid and an invalid index get the same answer. The constructor alone stores
 * something, the measurement that reads go to.
 */
#include "Adapters/ZIndexDataSetAdapter.h"

using ZData::DataError;

// The pointer is stored unchecked, so the measurement has to outlive the adapter or be dropped
// through DisconnectFromDataSet first.
ZIndexDataSetAdapter::ZIndexDataSetAdapter(ZIndexMeasurement* measurement)
    : ZDataReadForwarder(0), mMeasurement(measurement)
{
}

DataError::Enum ZIndexDataSetAdapter::SetDataAtIndex(unsigned int, const ZDataValue&, const ZDataValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZIndexDataSetAdapter::SetDataAtIndex(unsigned int, const ZDataValue&, const ZStringValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZIndexDataSetAdapter::AppendDataValue(const ZDataValue&, const ZDataValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZIndexDataSetAdapter::AppendDataValue(const ZDataValue&, const ZStringValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZIndexDataSetAdapter::InsertDataAtIndex(unsigned int, const ZDataValue&, const ZDataValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZIndexDataSetAdapter::InsertDataAtIndex(unsigned int, const ZDataValue&, const ZStringValue&)
{
    return DataError::InvalidOperation;
}

// The vectors come in by non-const reference but keep what the caller put in them; the range is
// refused as a whole.
DataError::Enum ZIndexDataSetAdapter::InsertDataRangeAtIndex(unsigned int, QVector<ZDataValue>&, QVector<ZDataValue>&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZIndexDataSetAdapter::ModifyDataAtIndex(unsigned int, const ZDataValue&, const ZDataValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZIndexDataSetAdapter::ModifyDataAtIndex(unsigned int, const ZDataValue&, const ZStringValue&)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZIndexDataSetAdapter::ClearDataAtIndex(ZData::ZDataIndex) { return DataError::InvalidOperation; }

DataError::Enum ZIndexDataSetAdapter::DeleteDataAtIndex(ZData::ZDataIndex) { return DataError::InvalidOperation; }

// The identifier is not written, so after this result it still holds what the caller passed in.
DataError::Enum ZIndexDataSetAdapter::ExcludeDataRange(ExperimentUID&, ZData::ZDataIndex, ZData::ZDataIndex)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZIndexDataSetAdapter::IncludeDataRange(ExperimentUID&, ZData::ZDataIndex, ZData::ZDataIndex)
{
    return DataError::InvalidOperation;
}

DataError::Enum ZIndexDataSetAdapter::ReverseIncludeExcludeTransaction(const ExperimentUID&)
{
    return DataError::InvalidOperation;
}

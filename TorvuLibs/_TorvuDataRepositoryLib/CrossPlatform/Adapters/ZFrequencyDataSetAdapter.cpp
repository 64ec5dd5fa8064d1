#include "Adapters/ZFrequencyDataSetAdapter.h"

#include "Sources/ZFrequencyMeasurement.h"

using ZData::DataError;

namespace {

constexpr DataError::Enum kNoData = DataError::NoDataConnection;

} // namespace

ZFrequencyDataSetAdapter::ZFrequencyDataSetAdapter(ZFrequencyMeasurement* measurement)
    : ZDataAdapter(0), mMeasurement(measurement)
{
}

ZData::IDataInfo* ZFrequencyDataSetAdapter::GetDataInfo()
{
    return mMeasurement ? mMeasurement->GetDataInfo() : nullptr;
}

unsigned int ZFrequencyDataSetAdapter::GetDataSize() { return mMeasurement ? mMeasurement->GetDataSize() : 0; }

ZData::DataError::Enum ZFrequencyDataSetAdapter::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    return mMeasurement ? mMeasurement->GetDataAtIndex(index, value) : kNoData;
}

ZData::DataError::Enum ZFrequencyDataSetAdapter::GetDataAtIndex(unsigned int index, ZStringValue& value)
{
    return mMeasurement ? mMeasurement->GetDataAtIndex(index, value) : kNoData;
}

ZData::DataError::Enum ZFrequencyDataSetAdapter::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                                         ZDataValue& value)
{
    return mMeasurement ? mMeasurement->GetDataByIndependentVar(x, index, value) : kNoData;
}

ZData::DataError::Enum ZFrequencyDataSetAdapter::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                                         ZStringValue& value)
{
    return mMeasurement ? mMeasurement->GetDataByIndependentVar(x, index, value) : kNoData;
}

ZData::DataError::Enum ZFrequencyDataSetAdapter::GetCurrentDataValue(ZDataValue& value)
{
    return mMeasurement ? mMeasurement->GetCurrentDataValue(value) : kNoData;
}

ZData::DataError::Enum ZFrequencyDataSetAdapter::GetCurrentDataValue(ZStringValue& value)
{
    return mMeasurement ? mMeasurement->GetCurrentDataValue(value) : kNoData;
}

ZData::DataError::Enum ZFrequencyDataSetAdapter::EvaluateAt(const ZDataValue& x, ZDataValue& value)
{
    return mMeasurement ? mMeasurement->EvaluateAt(x, value) : kNoData;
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

DataError::Enum ZFrequencyDataSetAdapter::ClearDataAtIndex(ZData::ZDataIndex) { return DataError::InvalidOperation; }

DataError::Enum ZFrequencyDataSetAdapter::DeleteDataAtIndex(ZData::ZDataIndex) { return DataError::InvalidOperation; }

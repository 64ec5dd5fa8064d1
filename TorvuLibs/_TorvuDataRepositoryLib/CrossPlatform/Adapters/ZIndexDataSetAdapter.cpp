#include "Adapters/ZIndexDataSetAdapter.h"

#include "Sources/ZIndexMeasurement.h"

using ZData::DataError;

namespace {

constexpr unsigned int kNoIndex = 0xFFFFFFFFu;
constexpr DataError::Enum kNoData = DataError::NoDataConnection;

} // namespace

ZIndexDataSetAdapter::ZIndexDataSetAdapter(ZIndexMeasurement* measurement) : ZDataAdapter(0), mMeasurement(measurement)
{
}

ZData::IDataInfo* ZIndexDataSetAdapter::GetDataInfo() { return mMeasurement ? mMeasurement->GetDataInfo() : nullptr; }

unsigned int ZIndexDataSetAdapter::GetDataSize() { return mMeasurement ? mMeasurement->GetDataSize() : 0; }

unsigned int ZIndexDataSetAdapter::GetNonPreviewDataSize()
{
    return mMeasurement ? mMeasurement->GetNonPreviewDataSize() : 0;
}

ZData::DataError::Enum ZIndexDataSetAdapter::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    return mMeasurement ? mMeasurement->GetDataAtIndex(index, value) : kNoData;
}

ZData::DataError::Enum ZIndexDataSetAdapter::GetDataAtIndex(unsigned int index, ZStringValue& value)
{
    return mMeasurement ? mMeasurement->GetDataAtIndex(index, value) : kNoData;
}

ZData::DataError::Enum ZIndexDataSetAdapter::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                                 QVector<ZDataValue>& values)
{
    return mMeasurement ? mMeasurement->GetDataRangeAtIndex(first, count, values) : kNoData;
}

ZData::DataError::Enum ZIndexDataSetAdapter::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                                     ZDataValue& value)
{
    return mMeasurement ? mMeasurement->GetDataByIndependentVar(x, index, value) : kNoData;
}

ZData::DataError::Enum ZIndexDataSetAdapter::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                                     ZStringValue& value)
{
    return mMeasurement ? mMeasurement->GetDataByIndependentVar(x, index, value) : kNoData;
}

ZData::DataError::Enum ZIndexDataSetAdapter::GetCurrentDataValue(ZDataValue& value)
{
    return mMeasurement ? mMeasurement->GetCurrentDataValue(value) : kNoData;
}

ZData::DataError::Enum ZIndexDataSetAdapter::GetCurrentDataValue(ZStringValue& value)
{
    return mMeasurement ? mMeasurement->GetCurrentDataValue(value) : kNoData;
}

ZData::DataError::Enum ZIndexDataSetAdapter::EvaluateAt(const ZDataValue& x, ZDataValue& value)
{
    return mMeasurement ? mMeasurement->EvaluateAt(x, value) : kNoData;
}

unsigned int ZIndexDataSetAdapter::GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter,
                                                                     bool onlyExisting)
{
    return mMeasurement ? mMeasurement->GetIndexOfNearestIndependentValue(x, atOrAfter, onlyExisting) : kNoIndex;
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

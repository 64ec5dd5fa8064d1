#pragma once

#include "Adapters/ZDataAdapter.h"

class ZIndexMeasurement;

// The source of a chain over the index measurement's single data set;
// rank 0, type DataSet. Its caller owns it.
class ZIndexDataSetAdapter : public ZDataAdapter
{
public:
    explicit ZIndexDataSetAdapter(ZIndexMeasurement* measurement);

    // Later reads answer as without a measurement.
    void DisconnectFromDataSet() { mMeasurement = nullptr; }
    ZIndexMeasurement* GetMeasurement() const { return mMeasurement; }

    ZData::IDataInfo* GetDataInfo() override;
    unsigned int GetDataSize() override;
    unsigned int GetNonPreviewDataSize() override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    using ZDataAdapter::GetDataRangeAtIndex;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZStringValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue& value) override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override;
    unsigned int GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter, bool onlyExisting) override;

    // Generated values cannot be edited: InvalidOperation.
    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZDataValue& dependent) override;
    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZStringValue& dependent) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZStringValue& dependent) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZDataValue& dependent) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZStringValue& dependent) override;
    ZData::DataError::Enum InsertDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                  QVector<ZDataValue>& dependent) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZDataValue& dependent) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZStringValue& dependent) override;
    ZData::DataError::Enum ClearDataAtIndex(ZData::ZDataIndex index) override;
    ZData::DataError::Enum DeleteDataAtIndex(ZData::ZDataIndex index) override;
    ZData::DataError::Enum ExcludeDataRange(ExperimentUID& id, ZData::ZDataIndex first,
                                            ZData::ZDataIndex last) override;
    ZData::DataError::Enum IncludeDataRange(ExperimentUID& id, ZData::ZDataIndex first,
                                            ZData::ZDataIndex last) override;
    ZData::DataError::Enum ReverseIncludeExcludeTransaction(const ExperimentUID& id) override;

    ZDataAdapter* CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::DataSet; }
    ZAdapterToken GetAdapterToken() const override { return PlainAdapterToken(ZData::DataAdapterType::DataSet); }
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 0; }
    bool PreservesRegularInterval() override { return true; }
    // A source accepts no upstream adapter.
    void AddUpstreamAdapter(ZDataAdapter*) override {}
    void RemoveAdapter() override { DetachDownstreamAdapter(); }

protected:
    ZIndexMeasurement* mMeasurement;
};

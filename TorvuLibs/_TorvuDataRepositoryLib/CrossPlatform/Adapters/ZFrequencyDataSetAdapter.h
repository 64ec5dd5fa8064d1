#pragma once

#include "Adapters/ZDataAdapter.h"

class ZFrequencyMeasurement;

// The source of a chain over the generated frequencies of a spectrum;
// rank 0, type DataSet. Its caller owns it.
class ZFrequencyDataSetAdapter : public ZDataAdapter
{
public:
    explicit ZFrequencyDataSetAdapter(ZFrequencyMeasurement* measurement);

    // Later reads answer as without a measurement.
    void DisconnectFromDataSet() { mMeasurement = nullptr; }
    ZFrequencyMeasurement* GetMeasurement() const { return mMeasurement; }

    ZData::IDataInfo* GetDataInfo() override;
    unsigned int GetDataSize() override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZStringValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue& value) override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override;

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
    ZFrequencyMeasurement* mMeasurement;
};

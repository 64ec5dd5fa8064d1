#pragma once

#include "Adapters/ZDataAdapter.h"

namespace ZData {
class IDataParameterReferenceMeasurementAccess;
}

// The source of a chain over the value of one run or one trial of a data
// parameter: a read-only data set of one point. Its caller owns it.
class ZDataParameterBaseAdapter : public ZDataAdapter
{
public:
    ZDataParameterBaseAdapter();
    explicit ZDataParameterBaseAdapter(ZData::IDataParameterReferenceMeasurementAccess* access);

    // Later reads answer as without a parameter.
    void DisconnectFromDataSet() { mAccess = nullptr; }

    unsigned int GetDataSize() override { return 1; }
    unsigned int GetNonPreviewDataSize() override { return GetDataSize(); }
    // The point's value, whatever x is.
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue& value) override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override;
    // Appends the point's value count times; the vector is not cleared first.
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    using ZDataAdapter::GetDataRangeAtIndex;
    // The point at index 0, whatever x is.
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZStringValue& value) override;

    // The value is read-only: InvalidOperation.
    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZDataValue& dependent) override;
    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZStringValue& dependent) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZStringValue& dependent) override;
    using ZDataAdapter::AppendDataRange;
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
    ZData::IDataParameterReferenceMeasurementAccess* mAccess;
};

// The value of one run of a run parameter.
class ZDataParameterMeasurementRunAdapter : public ZDataParameterBaseAdapter
{
public:
    ZDataParameterMeasurementRunAdapter();
    ZDataParameterMeasurementRunAdapter(ZData::IDataParameterReferenceMeasurementAccess* access, unsigned int run);
    void Initialize(ZData::IDataParameterReferenceMeasurementAccess* access, unsigned int run);
    // Read by the tests; the core never asks.
    unsigned int GetNumber() const { return mNumber; }

    ZData::IDataInfo* GetDataInfo() override;
    // The run's value at any index.
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) override;

private:
    unsigned int mNumber = 0;
};

// The value of one trial of a trial parameter.
class ZDataParameterMeasurementTrialAdapter : public ZDataParameterBaseAdapter
{
public:
    ZDataParameterMeasurementTrialAdapter();
    ZDataParameterMeasurementTrialAdapter(ZData::IDataParameterReferenceMeasurementAccess* access, unsigned int trial);
    void Initialize(ZData::IDataParameterReferenceMeasurementAccess* access, unsigned int trial);
    // Read by the tests; the core never asks.
    unsigned int GetNumber() const { return mNumber; }

    ZData::IDataInfo* GetDataInfo() override;
    // The trial's value at any index.
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) override;

private:
    unsigned int mNumber = 0;
};

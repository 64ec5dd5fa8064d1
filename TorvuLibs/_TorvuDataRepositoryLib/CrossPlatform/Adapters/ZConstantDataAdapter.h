#pragma once

#include "Adapters/ZDataAdapter.h"

class ZSingleValueDataSource;

namespace ZData {
class IDataSource;
class ISingleValueDataSource;
class ZDataSourceDeletedEventArgs;
class ZSingleValueChangedEventArgs;
} // namespace ZData

// The source of a chain over a single value (a constant or an immediate
// calculation): a data set of one point at the independent value 0.0, whose
// edits are written back into the source. Its caller owns it.
class ZConstantDataAdapter : public ZDataAdapter
{
public:
    explicit ZConstantDataAdapter(ZSingleValueDataSource* source);
    ~ZConstantDataAdapter() override;

    // Read by the tests; the core never asks.
    ZSingleValueDataSource* GetSource() const { return mSource; }
    // Forgets the source: every read and edit that needs it answers NoDataConnection.
    void DisconnectFromDataSource();
    void OnDataSourceDeleted(ZData::IDataSource& source, ZData::ZDataSourceDeletedEventArgs& args);
    void OnDataValueChanged(ZData::ISingleValueDataSource& source, ZData::ZSingleValueChangedEventArgs& args);
    using ZDataAdapter::OnDataValuesChanged;

    ZData::IDataInfo* GetDataInfo() override { return nullptr; }
    unsigned int GetDataSize() override { return 1; }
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
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                          QVector<ZDataValue>& values) override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override;

    // Only the point at index 0 of an editable (user-defined) source can change.
    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZDataValue& dependent) override;
    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZStringValue& dependent) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZDataValue& dependent) override;
    ZData::DataError::Enum ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZStringValue& dependent) override;
    using ZDataAdapter::ModifyDataRangeAtIndex;
    // A single value takes no points: InvalidOperation.
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZStringValue& dependent) override;
    using ZDataAdapter::AppendDataRange;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZDataValue& dependent) override;
    ZData::DataError::Enum InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                             const ZStringValue& dependent) override;
    ZData::DataError::Enum ClearDataAtIndex(ZData::ZDataIndex index) override;
    ZData::DataError::Enum DeleteDataAtIndex(ZData::ZDataIndex index) override;
    ZData::DataError::Enum ExcludeDataRange(ExperimentUID& id, ZData::ZDataIndex first,
                                            ZData::ZDataIndex last) override;
    ZData::DataError::Enum IncludeDataRange(ExperimentUID& id, ZData::ZDataIndex first,
                                            ZData::ZDataIndex last) override;
    ZData::DataError::Enum ReverseIncludeExcludeTransaction(const ExperimentUID& id) override;

    ZDataAdapter* CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::Constant; }
    ZAdapterToken GetAdapterToken() const override { return PlainAdapterToken(ZData::DataAdapterType::Constant); }
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 0; }
    bool PreservesRegularInterval() override { return true; }

protected:
    ZSingleValueDataSource* mSource;

private:
    // The source's events, taken once: the source may be in its destructor when it tells its deletion.
    ZData::ISingleValueDataSource* mEvents = nullptr;

    ZData::DataError::Enum ReadValue(ZDataValue& value) const;
    // The checks every edit of the point makes; NoError lets it go ahead.
    ZData::DataError::Enum EditAllowed(unsigned int index) const;
};

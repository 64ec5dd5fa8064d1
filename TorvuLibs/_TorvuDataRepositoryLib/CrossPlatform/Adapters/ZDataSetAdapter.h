#pragma once

#include "Adapters/ZDataAdapter.h"
#include "Adapters/ZDataSetReadAccess.h"

#include <QMap>

class ZDataSet;

namespace ZData {
class ZDataSetDeletedEventArgs;
}

// The source at the top of a chain over one data set: rank 0, no upstream
// adapter. Reads go through the current read strategy (what the set shows,
// its completed frame or every value during a replay); edits go to the set;
// the set's change and frame events leave as the adapter's own. Its caller
// owns it.
class ZDataSetAdapter : public ZDataAdapter
{
public:
    explicit ZDataSetAdapter(ZDataSet* dataSet);
    ~ZDataSetAdapter() override;

    // Forgets the set: reads answer as without one, edits NoDataConnection.
    void DisconnectFromDataSet();
    // Unknown modes leave the adapter without a strategy until a known one is set.
    void SetDataAccessMode(ZDataSetAdapterAccessMode::Enum mode);
    ZDataSet* GetDataSet() const { return mDataSet; }

    void OnDataValuesChanged(ZDataSet& set, ZData::ZDataChangedEventArgs& args);
    void OnFrameBegin(ZDataSet& set);
    void OnFrameEnd(ZDataSet& set);
    void OnDataSetDeleted(ZDataSet& set, ZData::ZDataSetDeletedEventArgs& args);
    void OnDataSetCleared(ZDataSet& set, ZData::ZDataChangedEventArgs& args);
    using ZDataAdapter::OnDataValuesChanged;
    using ZDataAdapter::OnFrameBegin;
    using ZDataAdapter::OnFrameEnd;

    ZData::IDataInfo* GetDataInfo() override;
    unsigned int GetDataSize() override;
    unsigned int GetNonPreviewDataSize() override;
    void GetPreviewDataInfo(unsigned int& size, unsigned int& nonPreviewSize) override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetDataAtIndex(unsigned int index, ZStringValue& value) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZDataValue>& values) override;
    ZData::DataError::Enum GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                               QVector<ZStringValue>& values) override;
    ZData::DataError::Enum ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) override;
    ZData::DataError::Enum ReadIndependentBlocks(unsigned int first, unsigned int& count,
                                                 ZDataBlockSink& sink) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZDataValue& value) override;
    ZData::DataError::Enum GetDataByIndependentVar(const ZDataValue& x, unsigned int& index,
                                                   ZStringValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentDataValue(ZStringValue& value) override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZDataValue& value) override;
    ZData::DataError::Enum GetCurrentPreviewDataValue(ZStringValue& value) override;
    ZData::DataError::Enum EvaluateAt(const ZDataValue& x, ZDataValue& value) override;
    ZData::DataError::Enum GetIndependentValueAtIndex(unsigned int index, ZDataValue& value) override;
    ZData::DataError::Enum GetIndependentDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                          QVector<ZDataValue>& values) override;
    unsigned int GetIndexOfNearestIndependentValue(const ZDataValue& x, bool atOrAfter, bool onlyExisting) override;
    unsigned int GetIndexOfIndependentData(const ZDataValue& x) override;
    ZData::DataError::Enum GetAbsoluteDataTime(unsigned int index, ZDataValue& value) override;

    ZDataAdapter* CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() override { return ZData::DataAdapterType::DataSet; }
    ZAdapterToken GetAdapterToken() const override { return PlainAdapterToken(ZData::DataAdapterType::DataSet); }
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 0; }
    bool PreservesRegularInterval() override { return true; }
    // A source accepts no upstream adapter.
    void AddUpstreamAdapter(ZDataAdapter*) override {}
    // Only lets the downstream neighbour go.
    void RemoveAdapter() override;

    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZDataValue& dependent) override;
    ZData::DataError::Enum SetDataAtIndex(unsigned int index, const ZDataValue& independent,
                                          const ZStringValue& dependent) override;
    ZData::DataError::Enum SetDataByOrderedIndependentValue(const ZDataValue& independent,
                                                            const ZDataValue& dependent) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZDataValue& dependent) override;
    ZData::DataError::Enum AppendDataValue(const ZDataValue& independent, const ZStringValue& dependent) override;
    ZData::DataError::Enum AppendDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent) override;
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
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& dependent) override;
    ZData::DataError::Enum ModifyDataRangeAtIndex(unsigned int index, QVector<ZDataValue>& independent,
                                                  QVector<ZDataValue>& dependent) override;
    ZData::DataError::Enum ClearDataAtIndex(ZData::ZDataIndex index) override;
    ZData::DataError::Enum ClearDataRangeAtIndex(ZData::ZDataIndex first, ZData::ZDataIndex last) override;
    ZData::DataError::Enum ClearAllData() override;
    ZData::DataError::Enum DeleteDataAtIndex(ZData::ZDataIndex index) override;
    ZData::DataError::Enum DeleteDataRange(ExperimentUID& id, ZData::ZDataIndex first, ZData::ZDataIndex last,
                                           bool keep) override;
    ZData::DataError::Enum RecoverDeletedDataBlock(const ZData::ZDeletedDataTransactionID& id) override;
    ZData::DataError::Enum ExcludeDataRange(ExperimentUID& id, ZData::ZDataIndex first,
                                            ZData::ZDataIndex last) override;
    ZData::DataError::Enum IncludeDataRange(ExperimentUID& id, ZData::ZDataIndex first,
                                            ZData::ZDataIndex last) override;
    ZData::DataError::Enum ReverseIncludeExcludeTransaction(const ExperimentUID& id) override;

    // The current strategy; null while an unknown mode is set.
    ZDataSetReadAccess* GetDataAccess() const { return mCurrentAccess; }

protected:
    ZDataSet* mDataSet;
    ZDataSetReadAccess* mCurrentAccess = nullptr;
    // Owned; each strategy made once and kept.
    QMap<int, ZDataSetReadAccess*> mAccessModes;
};

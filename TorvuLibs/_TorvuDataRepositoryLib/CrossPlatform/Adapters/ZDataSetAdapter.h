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
class ZDataSetAdapter
    : public ZDataReadForwarder<ZDataSetAdapter, ZDataAdapter, ZDataSetReadAccess,
                                ZDataReads::All & ~(ZDataReads::PreviewDataInfo | ZDataReads::DefaultData
                                                    | ZDataReads::TransformOut)>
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

    // Without a strategy the outputs stay as they are.
    void GetPreviewDataInfo(unsigned int& size, unsigned int& nonPreviewSize) override;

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

private:
    template <typename, typename, typename, quint32> friend class ZDataReadForwarder;
    ZDataSetReadAccess* ReadTarget() const { return mCurrentAccess; }
};

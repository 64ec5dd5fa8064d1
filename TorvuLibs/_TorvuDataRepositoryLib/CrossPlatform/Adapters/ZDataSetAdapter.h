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
// its completed frame or every value during a replay); edits go to the set
// (NoDataConnection once it is forgotten); the set's change and frame events
// leave as the adapter's own. Its caller owns it.
class ZDataSetAdapter
    : public ZDataEditForwarder<
          ZDataSetAdapter,
          ZDataReadForwarder<ZDataSetAdapter, ZDataAdapter, ZDataSetReadAccess,
                             ZDataReads::All
                                 & ~(ZDataReads::PreviewDataInfo | ZDataReads::DefaultData | ZDataReads::TransformOut)>,
          ZDataSet>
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

    // The current strategy; null while an unknown mode is set.
    ZDataSetReadAccess* GetDataAccess() const { return mCurrentAccess; }

protected:
    ZDataSet* mDataSet;
    ZDataSetReadAccess* mCurrentAccess = nullptr;
    // Owned; each strategy made once and kept.
    QMap<int, ZDataSetReadAccess*> mAccessModes;

private:
    template <typename, typename, typename, quint32> friend class ZDataReadForwarder;
    template <typename, typename, typename>
    friend class ZDataEditForwarder;
    ZDataSetReadAccess* ReadTarget() const { return mCurrentAccess; }
    ZDataSet* EditTarget() const { return mDataSet; }
};

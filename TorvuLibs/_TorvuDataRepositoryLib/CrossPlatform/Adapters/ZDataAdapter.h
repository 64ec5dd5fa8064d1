#pragma once

#include "Adapters/ZDataEditForwarder.h"
#include "Adapters/ZDataReadForwarder.h"
#include "DataSets/IDataEdit.h"
#include "Enumerations/ZDataKinds.h"
#include "Events/ZEventHandlerHost.h"
#include "Statistics/ZAdapterToken.h"
#include "Xml/ISavable.h"

#include <QVariant>

// One link of the chain between a data set and a bundle input. An adapter
// reads the adapter above it (upstream), may change the values, and offers
// the result to the adapter below it (downstream); edits travel upwards.
// Adapters stay sorted by rank, the lowest (the source) at the top. The base
// forwards every read and edit unchanged (an edit without an upstream
// neighbour is NoDataConnection) and passes the upstream events on;
// nobody owns an adapter through the links.
class ZDataAdapter : public ZDataReadForwarder<ZDataAdapter, ZData::IDataRead, ZData::IDataRead,
                                               ZDataReads::All & ~ZDataReads::BlockReads>,
                     public ZDataEditForwarder<ZDataAdapter, ZData::IDataEdit, ZData::IDataEdit>,
                     public ISavable,
                     public ZEventHandlerHost
{
public:
    // The rank of the bundle input, the last adapter of every chain.
    static constexpr unsigned int kDataInputRank = 2147483647u;

    explicit ZDataAdapter(unsigned int rank);
    ~ZDataAdapter() override;
    ZDataAdapter(const ZDataAdapter&) = delete;
    ZDataAdapter& operator=(const ZDataAdapter&) = delete;

    // Reads go upstream through ZDataReadForwarder, which also gives the answers without an
    // upstream neighbour; GetDataInfo is named again so that the edit side answers the same.
    ZData::IDataInfo* GetDataInfo() override { return ZDataReadForwarder::GetDataInfo(); }

    // A new adapter of the same kind and settings; null where the kind is not copied.
    virtual ZDataAdapter* CopyAdapter() = 0;
    virtual ZData::DataAdapterType::Enum GetAdapterType() = 0;
    virtual ZAdapterToken GetAdapterToken() const = 0;
    // Whether the chain may remove and delete this adapter.
    virtual bool IsRemovable() = 0;
    // How many parameters an edit token may change (0 to 3).
    virtual int GetNumberOfAdapterParameters() = 0;
    // Whether regularly spaced values stay regularly spaced after this adapter.
    virtual bool PreservesRegularInterval() = 0;
    virtual void SetAdapterParameter1(const QVariant& value);
    virtual void SetAdapterParameter2(const QVariant& value);
    // Part of the operations this class offers; only the tests call it today.
    virtual void SetAdapterParameter3(const QVariant& value);

    // Places the adapter upstream of this one at the place its rank gives.
    virtual void AddUpstreamAdapter(ZDataAdapter* adapter);
    virtual void AddDownstreamAdapter(ZDataAdapter* adapter);
    // Takes this adapter out of its chain, linking its neighbours; does not delete it.
    virtual void RemoveAdapter();

    // Handlers of the upstream neighbour's events; each passes the event on.
    virtual void OnDataValuesChanged(ZData::IDataRead& reader, ZData::ZDataChangedEventArgs& args);
    virtual void OnFrameBegin(ZData::IDataRead& reader);
    virtual void OnFrameEnd(ZData::IDataRead& reader);
    virtual void OnStatsCalculationComplete(ZData::IDataRead& reader, ZData::ZDataStatsEventArgs& args);

    // "DataAdapterRank" on the adapter's element; subclasses add their own attributes after it.
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    // The saved form of the chain above an input: one "DataAdapter" child of the
    // input's element per adapter whose type is neither DataSet nor Constant, from
    // the input upwards, each with "DataAdapterType" and what the adapter saves.
    static void SaveChainAdapters(ZDataAdapter& input, QDomElement& inputElement);

    // Makes the adapter the upstream neighbour of this one (null unlinks).
    virtual void InsertAdapter(ZDataAdapter* upstream);
    virtual void DisconnectFromUpstreamAdapter();

    unsigned int GetRank() const { return mRank; }
    // Only while the adapter is linked to nothing.
    void SetRank(unsigned int rank);
    // The first adapter of that type, this one included, walking up or down the chain.
    ZDataAdapter* FindDataAdapter(ZData::DataAdapterType::Enum type, bool upstream);
    // The end of the chain in that direction (this one when it has no neighbour there).
    ZDataAdapter* GetLastAdapter(bool upstream);
    // Null when there is no upstream neighbour or it is a reader but no adapter.
    ZDataAdapter* GetUpstreamAdapter() const;
    // Read by the tests; the core never asks.
    ZDataAdapter* GetDownstreamAdapter() const { return mDownstreamAdapter; }

protected:
    // The upstream neighbour's block reads as they are, for adapters that pass
    // the values on unchanged (NoDataConnection without a neighbour).
    ZData::DataError::Enum ReadUpstreamDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink)
    {
        return ForwardDataBlocks(first, count, sink);
    }
    ZData::DataError::Enum ReadUpstreamIndependentBlocks(unsigned int first, unsigned int& count,
                                                         ZDataBlockSink& sink)
    {
        return ForwardIndependentBlocks(first, count, sink);
    }
    // The plain description: kind 0, this adapter's type and rank, default parameters.
    ZAdapterToken PlainAdapterToken(ZData::DataAdapterType::Enum type) const;
    // Raise this adapter's events, only when somebody listens.
    void RaiseDataValuesChanged(ZData::ZDataChangedEventArgs& args);
    void RaiseFrameBegin();
    void RaiseFrameEnd();
    // What a source does on RemoveAdapter: lets the downstream neighbour go.
    void DetachDownstreamAdapter();

    ZData::IDataRead* mUpstreamReader = nullptr;
    ZData::IDataEdit* mUpstreamEditor = nullptr;
    ZDataAdapter* mDownstreamAdapter = nullptr;
    unsigned int mRank;

private:
    template <typename, typename, typename, quint32> friend class ZDataReadForwarder;
    template <typename, typename, typename>
    friend class ZDataEditForwarder;
    ZData::IDataRead* ReadTarget() const { return mUpstreamReader; }
    ZData::IDataEdit* EditTarget() const { return mUpstreamEditor; }

    void SubscribeToUpstream(ZDataAdapter* upstream);
    void UnsubscribeFromUpstream(ZData::IDataRead* upstream);
};

/*
 * Maintains a two-way linked chain of adapters sorted by rank and relays events down it.
 * InsertAdapter makes a link: it sets the reader and editor pointers, subscribes to the
 * neighbour's events and sets that neighbour's downstream pointer. DisconnectFromUpstreamAdapter
 * undoes all but the last, so its callers must correct the downstream pointer themselves. An event
 * raised by one adapter runs the handlers of the adapter below, which raise it again as their own.
 */
#include "Adapters/ZDataAdapter.h"

#include "Events/ZDelegate.h"

#include <QDomDocument>
#include <QDomElement>
#include <QtGlobal>

namespace {

// These names are part of the saved form. If the rank's name changed, Open would not find the
// attribute in existing documents and would read 0.
const QString kDataAdapter = QStringLiteral("DataAdapter");
const QString kDataAdapterType = QStringLiteral("DataAdapterType");
const QString kDataAdapterRank = QStringLiteral("DataAdapterRank");

using ChangedDelegate = ZTwoArgDelegate<ZDataAdapter, ZDataAdapter, ZData::IDataRead&, ZData::ZDataChangedEventArgs&>;
using FrameDelegate = ZOneArgDelegate<ZDataAdapter, ZDataAdapter, ZData::IDataRead&>;
using StatsDelegate = ZTwoArgDelegate<ZDataAdapter, ZDataAdapter, ZData::IDataRead&, ZData::ZDataStatsEventArgs&>;

} // namespace

ZDataAdapter::ZDataAdapter(unsigned int rank) : mRank(rank) {}

ZDataAdapter::~ZDataAdapter()
{
    // Taken before the disconnection, which clears the pointer it is derived from. The neighbour
    // below is not relinked here; RemoveAdapter does that and has to run before an adapter inside
    // a chain is deleted.
    ZDataAdapter* upstream = GetUpstreamAdapter();
    ZDataAdapter::DisconnectFromUpstreamAdapter();
    // Leave no link to this adapter behind in the neighbour above.
    if (upstream && upstream->mDownstreamAdapter == this)
        upstream->mDownstreamAdapter = nullptr;
}

// ---- chain ----

void ZDataAdapter::SetRank(unsigned int rank)
{
    // A linked adapter silently keeps its rank, because a new one could break the sorted order
    // that the Add methods rely on.
    if (mUpstreamReader || mDownstreamAdapter)
        return;
    mRank = rank;
}

// The cast gives null for a reader that is not an adapter, so walks up the chain end there.
ZDataAdapter* ZDataAdapter::GetUpstreamAdapter() const { return dynamic_cast<ZDataAdapter*>(mUpstreamReader); }

ZDataAdapter* ZDataAdapter::FindDataAdapter(ZData::DataAdapterType::Enum type, bool upstream)
{
    for (ZDataAdapter* a = this; a; a = upstream ? a->GetUpstreamAdapter() : a->mDownstreamAdapter) {
        if (a->GetAdapterType() == type)
            return a;
    }
    return nullptr;
}

ZDataAdapter* ZDataAdapter::GetLastAdapter(bool upstream)
{
    ZDataAdapter* a = this;
    for (;;) {
        ZDataAdapter* next = upstream ? a->GetUpstreamAdapter() : a->mDownstreamAdapter;
        if (!next)
            return a;
        a = next;
    }
}

// Climbs until the rank fits. With ranks 0, 10 and 2147483647, adding rank 5 at the last adapter
// moves on to 10, since 5 < 10, and there links 5 between 0 and 10.
void ZDataAdapter::AddUpstreamAdapter(ZDataAdapter* adapter)
{
    if (!adapter)
        return;
    // Equal ranks are refused too: an adapter directly above this one must have a strictly lower
    // rank.
    if (adapter->mRank >= mRank) {
        qDebug("ERROR: ZDataAdapter::AddUpstreamAdapter: my pri = %ud, added pri = %ud", mRank, adapter->mRank);
        return;
    }
    if (!mUpstreamReader) {
        InsertAdapter(adapter);
        return;
    }
    ZDataAdapter* upstream = GetUpstreamAdapter();
    // The reader above is not an adapter, so there is no rank to compare and the chain stays as it
    // is.
    if (!upstream)
        return;
    if (adapter->mRank < upstream->mRank) {
        upstream->AddUpstreamAdapter(adapter);
        return;
    }
    // An adapter whose rank equals the upstream one lands here, below it. The first call replaces
    // this adapter's upstream link, and the second ties the new adapter to the saved neighbour and
    // corrects that neighbour's downstream pointer.
    InsertAdapter(adapter);
    adapter->InsertAdapter(upstream);
}

// Used by the tests; nothing in the core calls it.
void ZDataAdapter::AddDownstreamAdapter(ZDataAdapter* adapter)
{
    if (!adapter)
        return;
    if (!mDownstreamAdapter) {
        adapter->InsertAdapter(this);
        return;
    }
    // A lower rank belongs between this adapter and the next; an equal or higher one moves on
    // down, so equal ranks keep the order in which they were added.
    if (adapter->mRank < mDownstreamAdapter->mRank)
        mDownstreamAdapter->AddUpstreamAdapter(adapter);
    else
        mDownstreamAdapter->AddDownstreamAdapter(adapter);
}

void ZDataAdapter::RemoveAdapter()
{
    ZDataAdapter* upstream = GetUpstreamAdapter();
    if (mDownstreamAdapter) {
        ZDataAdapter* downstream = mDownstreamAdapter;
        mDownstreamAdapter = nullptr;
        // Drops the neighbour's subscription to this adapter and links it to the one above. With
        // ranks 0, 5 and 9, removing 5 leaves 9 reading from 0; with nothing above, the neighbour
        // ends up unlinked.
        downstream->InsertAdapter(upstream);
    } else if (upstream && upstream->mDownstreamAdapter == this) {
        upstream->mDownstreamAdapter = nullptr;
    }
    DisconnectFromUpstreamAdapter();
}

void ZDataAdapter::DetachDownstreamAdapter()
{
    if (!mDownstreamAdapter)
        return;
    ZDataAdapter* downstream = mDownstreamAdapter;
    mDownstreamAdapter = nullptr;
    downstream->DisconnectFromUpstreamAdapter();
}

void ZDataAdapter::InsertAdapter(ZDataAdapter* upstream)
{
    // The old neighbour's subscriptions must go first, or its events would keep arriving here
    // beside those of the new one.
    if (mUpstreamReader)
        DisconnectFromUpstreamAdapter();
    mUpstreamReader = upstream;
    mUpstreamEditor = upstream;
    if (upstream) {
        SubscribeToUpstream(upstream);
        upstream->mDownstreamAdapter = this;
    }
}

void ZDataAdapter::DisconnectFromUpstreamAdapter()
{
    if (!mUpstreamReader)
        return;
    UnsubscribeFromUpstream(mUpstreamReader);
    mUpstreamReader = nullptr;
    mUpstreamEditor = nullptr;
}

void ZDataAdapter::SubscribeToUpstream(ZDataAdapter* upstream)
{
    upstream->DataValuesChanged.Subscribe(ChangedDelegate(this, &ZDataAdapter::OnDataValuesChanged));
    upstream->FrameBegin.Subscribe(FrameDelegate(this, &ZDataAdapter::OnFrameBegin));
    upstream->FrameEnd.Subscribe(FrameDelegate(this, &ZDataAdapter::OnFrameEnd));
    upstream->StatsCalculationComplete.Subscribe(StatsDelegate(this, &ZDataAdapter::OnStatsCalculationComplete));
}

// Takes the plain reader type because that is what mUpstreamReader holds. The handlers must mirror
// those in SubscribeToUpstream, so a new event has to be added to both.
void ZDataAdapter::UnsubscribeFromUpstream(ZData::IDataRead* upstream)
{
    upstream->DataValuesChanged.Unsubscribe(ChangedDelegate(this, &ZDataAdapter::OnDataValuesChanged));
    upstream->FrameBegin.Unsubscribe(FrameDelegate(this, &ZDataAdapter::OnFrameBegin));
    upstream->FrameEnd.Unsubscribe(FrameDelegate(this, &ZDataAdapter::OnFrameEnd));
    upstream->StatsCalculationComplete.Unsubscribe(StatsDelegate(this, &ZDataAdapter::OnStatsCalculationComplete));
}

// ---- events ----

void ZDataAdapter::RaiseDataValuesChanged(ZData::ZDataChangedEventArgs& args)
{
    if (DataValuesChanged.HasDelegates())
        DataValuesChanged.Raise(*this, args);
}

void ZDataAdapter::RaiseFrameBegin()
{
    if (FrameBegin.HasDelegates())
        FrameBegin.Raise(*this);
}

void ZDataAdapter::RaiseFrameEnd()
{
    if (FrameEnd.HasDelegates())
        FrameEnd.Raise(*this);
}

// Raised again with this adapter as the sender, so a listener sees its direct neighbour and not
// the adapter where the change began. The same args object travels down the whole chain.
void ZDataAdapter::OnDataValuesChanged(ZData::IDataRead&, ZData::ZDataChangedEventArgs& args)
{
    RaiseDataValuesChanged(args);
}

void ZDataAdapter::OnFrameBegin(ZData::IDataRead&) { RaiseFrameBegin(); }

void ZDataAdapter::OnFrameEnd(ZData::IDataRead&) { RaiseFrameEnd(); }

void ZDataAdapter::OnStatsCalculationComplete(ZData::IDataRead&, ZData::ZDataStatsEventArgs& args)
{
    if (StatsCalculationComplete.HasDelegates())
        StatsCalculationComplete.Raise(*this, args);
}

// ---- parameters, token, persistence ----

void ZDataAdapter::SetAdapterParameter1(const QVariant&) {}

// The base drops the value; a subclass that has such a parameter must override the setter.
void ZDataAdapter::SetAdapterParameter2(const QVariant&) {}

void ZDataAdapter::SetAdapterParameter3(const QVariant&) {}

ZAdapterToken ZDataAdapter::PlainAdapterToken(ZData::DataAdapterType::Enum type) const
{
    // The highest rank in use, kDataInputRank, is 2147483647 and just fits a 32-bit int.
    return ZAdapterToken(ZAdapterToken::Describe, type, int(mRank));
}

void ZDataAdapter::Save(QDomElement& element) { element.setAttribute(kDataAdapterRank, QString::number(mRank)); }

// Sets the rank without the link check of SetRank, so it should run before the adapter joins a
// chain.
void ZDataAdapter::Open(QDomElement& element)
{
    // A missing or unreadable rank reads as 0.
    mRank = element.attribute(kDataAdapterRank).toUInt();
}

void ZDataAdapter::SaveChainAdapters(ZDataAdapter& input, QDomElement& inputElement)
{
    // Starts above the input, which is therefore not written itself.
    for (ZDataAdapter* a = input.GetUpstreamAdapter(); a; a = a->GetUpstreamAdapter()) {
        const ZData::DataAdapterType::Enum type = a->GetAdapterType();
        // Skips the source but goes on walking, so the loop ends only where no adapter is left
        // above.
        if (type == ZData::DataAdapterType::DataSet || type == ZData::DataAdapterType::Constant)
            continue;
        QDomElement element = inputElement.ownerDocument().createElement(kDataAdapter);
        element.setAttribute(kDataAdapterType, QString::number(int(type)));
        a->Save(element);
        inputElement.appendChild(element);
    }
}

/*
 * Connects a chain of adapters to one data set: it listens to the set's events and sends them on
 * with itself as the sender. Reads go to the current strategy object, chosen by access mode, made
 * on first use and then kept in mAccessModes. The set is not owned, so the adapter drops its
 * pointer, and that of each strategy, when the set reports its deletion or the adapter is
 * destroyed.
 */
#include "Adapters/ZDataSetAdapter.h"

#include "DataSets/ZDataSet.h"
#include "Events/ZDelegate.h"

namespace {

using ChangedDelegate = ZTwoArgDelegate<ZDataSetAdapter, ZDataSetAdapter, ZDataSet&, ZData::ZDataChangedEventArgs&>;
using FrameDelegate = ZOneArgDelegate<ZDataSetAdapter, ZDataSetAdapter, ZDataSet&>;
using DeletedDelegate = ZTwoArgDelegate<ZDataSetAdapter, ZDataSetAdapter, ZDataSet&, ZData::ZDataSetDeletedEventArgs&>;

} // namespace

// A null set is accepted: nothing is subscribed, but the read strategy is still made, so
// mCurrentAccess is valid from the start.
ZDataSetAdapter::ZDataSetAdapter(ZDataSet* dataSet) : ZDataEditForwarder(0), mDataSet(dataSet)
{
    if (mDataSet) {
        mDataSet->DataSetValuesChanged.Subscribe(ChangedDelegate(this, &ZDataSetAdapter::OnDataValuesChanged));
        mDataSet->DataSetFrameStarted.Subscribe(FrameDelegate(this, &ZDataSetAdapter::OnFrameBegin));
        mDataSet->DataSetFrameEnded.Subscribe(FrameDelegate(this, &ZDataSetAdapter::OnFrameEnd));
        mDataSet->DataSetDeleted.Subscribe(DeletedDelegate(this, &ZDataSetAdapter::OnDataSetDeleted));
        mDataSet->DataSetCleared.Subscribe(ChangedDelegate(this, &ZDataSetAdapter::OnDataSetCleared));
    }
    mCurrentAccess = new ZDataSetReadAccess(mDataSet);
    mAccessModes.insert(ZDataSetAdapterAccessMode::ReadAccess, mCurrentAccess);
}

ZDataSetAdapter::~ZDataSetAdapter()
{
    // Must come before the deletion, since it still walks the strategies, and it ends the
    // subscriptions that point to this object.
    DisconnectFromDataSet();
    qDeleteAll(mAccessModes);
}

void ZDataSetAdapter::DisconnectFromDataSet()
{
    // Makes a repeated call harmless, as when the set is deleted first and the adapter afterwards.
    if (!mDataSet)
        return;
    // Each delegate is built anew from the same object and method as in the constructor, so the
    // two lists must be kept in step.
    mDataSet->DataSetValuesChanged.Unsubscribe(ChangedDelegate(this, &ZDataSetAdapter::OnDataValuesChanged));
    mDataSet->DataSetFrameStarted.Unsubscribe(FrameDelegate(this, &ZDataSetAdapter::OnFrameBegin));
    mDataSet->DataSetFrameEnded.Unsubscribe(FrameDelegate(this, &ZDataSetAdapter::OnFrameEnd));
    mDataSet->DataSetDeleted.Unsubscribe(DeletedDelegate(this, &ZDataSetAdapter::OnDataSetDeleted));
    mDataSet->DataSetCleared.Unsubscribe(ChangedDelegate(this, &ZDataSetAdapter::OnDataSetCleared));
    mDataSet = nullptr;
    // The const view keeps the loop from detaching the map. Entries can be null after an unknown
    // mode was set.
    for (ZDataSetReadAccess* access : qAsConst(mAccessModes)) {
        if (access)
            access->SetDataSet(nullptr);
    }
}

void ZDataSetAdapter::SetDataAccessMode(ZDataSetAdapterAccessMode::Enum mode)
{
    if (mCurrentAccess && mCurrentAccess->GetAccessMode() == mode)
        return;
    // Going from FullReplay to ReadAccess and back to FullReplay reuses the first replay object.
    // After a disconnect, a newly made strategy starts with a null set.
    if (!mAccessModes.contains(mode)) {
        ZDataSetReadAccess* access = nullptr;
        switch (mode) {
        case ZDataSetAdapterAccessMode::FullReplay:
            access = new ZFullReplayDataAccess(mDataSet);
            break;
        case ZDataSetAdapterAccessMode::CompletedBuffer:
            access = new ZCompletedBufferAccess(mDataSet);
            break;
        case ZDataSetAdapterAccessMode::ReadAccess:
            access = new ZDataSetReadAccess(mDataSet);
            break;
        }
        // An unknown mode gets an empty entry: no strategy until a known mode is set.
        mAccessModes.insert(mode, access);
    }
    mCurrentAccess = mAccessModes.value(mode);
}

void ZDataSetAdapter::RemoveAdapter() { DetachDownstreamAdapter(); }

// ---- the set's events ----

void ZDataSetAdapter::OnDataValuesChanged(ZDataSet&, ZData::ZDataChangedEventArgs& args)
{
    // The explicit base call picks the overload that takes an adapter as sender, so downstream
    // sees this adapter and not the set.
    ZDataAdapter::OnDataValuesChanged(*this, args);
}

// Clearing has no event of its own downstream; it leaves as an ordinary change of values.
void ZDataSetAdapter::OnDataSetCleared(ZDataSet&, ZData::ZDataChangedEventArgs& args)
{
    ZDataAdapter::OnDataValuesChanged(*this, args);
}

void ZDataSetAdapter::OnFrameBegin(ZDataSet&) { ZDataAdapter::OnFrameBegin(*this); }

void ZDataSetAdapter::OnFrameEnd(ZDataSet&) { ZDataAdapter::OnFrameEnd(*this); }

void ZDataSetAdapter::OnDataSetDeleted(ZDataSet&, ZData::ZDataSetDeletedEventArgs&) { DisconnectFromDataSet(); }

// ---- reads, through the current strategy ----

// Read by the tests; the core never asks.
void ZDataSetAdapter::GetPreviewDataInfo(unsigned int& size, unsigned int& nonPreviewSize)
{
    if (mCurrentAccess)
        mCurrentAccess->GetPreviewDataInfo(size, nonPreviewSize);
}

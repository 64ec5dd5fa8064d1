/*
 * Subscribes one association to the events of a measurement and of the data sets it covers, and
 * passes what arrives on to its container. SetMeasurement connects the measurement first and then
 * either one specific set or the listed sets; sets that appear later are connected by
 * OnDataSetAdded and OnDataSetUndeleted. The handlers share mSpecificDataSetID, which decides what
 * is covered, and mContainer, which the relays test before use. ClearMeasurement undoes the
 * subscriptions while the measurement pointers are still set, since disconnecting looks the sets
 * up through them.
 */
#include "Sources/ZDataAssociation.h"

#include "DataSets/ZDataSet.h"
#include "Events/ZDelegate.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ITrialMeasurement.h"
#include "Sources/ZDataMeasurement.h"

namespace {

using Host = ZDataAssociation;

template <class Sender, class Args>
using Handler = ZTwoArgDelegate<Host, Host, Sender, Args>;

// Goes from the interface to the implementing object through two repository lookups. A source that
// is not a ZDataMeasurement yields null, and the data-set functions below then find nothing to
// connect.
ZDataMeasurement* ActualMeasurementOf(ZData::IDataMeasurement* measurement)
{
    ZDataSource* source = ZDataRepository::GetActualDataMeasurement(ZDataRepository::GetActualDataSource(measurement));
    return dynamic_cast<ZDataMeasurement*>(source);
}

} // namespace

ZDataAssociation::ZDataAssociation(ZDataAssociationContainer* container) : mContainer(container) {}

bool ZDataAssociation::IsBoundTo(const ZDataToken& token) const
{
    // An association whose specific ID is NullSetID matches only a token that carries NullSetID
    // too.
    return mMeasurement && mMeasurement->GetID() == token.GetDataSourceID()
           && mSpecificDataSetID == token.GetDataSetID();
}

ZDataAssociation::~ZDataAssociation()
{
    mFrameCompleted = true;
    // The delegates on the events hold this object's address, so they are taken off while it still
    // exists.
    ClearMeasurement();
    mContainer = nullptr;
}

void ZDataAssociation::SetMeasurement(ZData::IDataMeasurement* measurement)
{
    // Null is ignored, not taken as a request to unbind.
    if (!measurement || mMeasurement)
        return;
    // Both pointers are set before anything is connected: ConnectMeasurement dereferences the
    // first and ConnectToDataSet needs the second.
    mMeasurement = measurement;
    mActualMeasurement = ActualMeasurementOf(measurement);
    ConnectMeasurement(true);
    // An ID chosen before binding takes effect here, because SetSpecificDataSetID merely stores it
    // while there is no measurement.
    if (mSpecificDataSetID == ZData::NullSetID)
        ConnectToAllDataSets();
    else
        ConnectToDataSet(mSpecificDataSetID);
    // The source type and the cast must both agree before the trial events are used.
    // ClearMeasurement goes by mTrialMeasurement alone when it decides whether to unsubscribe
    // them.
    if (ZData::DataSourceType::IsTrialParameterDataSource(measurement->GetDataSourceType()))
        if (auto* trials = dynamic_cast<ZData::ITrialMeasurement*>(measurement)) {
            using TrialHandler = Handler<ZData::ITrialMeasurement&, ZData::TrialEventArgs&>;
            trials->TrialAdded.Subscribe(TrialHandler(this, &Host::OnTrialAdded));
            trials->TrialDeleted.Subscribe(TrialHandler(this, &Host::OnTrialDeleted));
            trials->TrialUndeleted.Subscribe(TrialHandler(this, &Host::OnTrialUndeleted));
            mTrialMeasurement = trials;
        }
}

void ZDataAssociation::ClearMeasurement()
{
    if (!mMeasurement)
        return;
    // Both steps need the pointers that are nulled at the end: one dereferences mMeasurement, the
    // other lists the sets through mActualMeasurement.
    ConnectMeasurement(false);
    DisconnectFromAllDataSets();
    if (ZData::ITrialMeasurement* trials = mTrialMeasurement) {
        using TrialHandler = Handler<ZData::ITrialMeasurement&, ZData::TrialEventArgs&>;
        trials->TrialAdded.Unsubscribe(TrialHandler(this, &Host::OnTrialAdded));
        trials->TrialDeleted.Unsubscribe(TrialHandler(this, &Host::OnTrialDeleted));
        trials->TrialUndeleted.Unsubscribe(TrialHandler(this, &Host::OnTrialUndeleted));
        mTrialMeasurement = nullptr;
    }
    // The choice of set ends with the binding, so the next measurement is covered as a whole
    // unless an ID is set again. mSpecificRunNumber is left as it was.
    mSpecificDataSetID = ZData::NullSetID;
    mMeasurement = nullptr;
    mActualMeasurement = nullptr;
}

// One list serves both directions, so a handler added here is subscribed and unsubscribed alike.
// The delegates are built anew on each call, so unsubscribing depends on a match by object and
// method. mMeasurement must not be null.
void ZDataAssociation::ConnectMeasurement(bool subscribe)
{
    using namespace ZData;
    IDataMeasurement& m = *mMeasurement;
    ConnectEvent(subscribe, m.SourceDeletedEvent,
            Handler<IDataSource&, ZDataSourceDeletedEventArgs&>(this, &Host::OnDataSourceDeleted));
    ConnectEvent(subscribe, m.SourceUndeletedEvent,
            Handler<IDataSource&, ZDataSourceUndeletedEventArgs&>(this, &Host::OnDataSourceUndeleted));
    ConnectEvent(subscribe, m.DataSetAddedEvent,
            Handler<IDataMeasurement&, ZDataSetAddedEventArgs&>(this, &Host::OnDataSetAdded));
    ConnectEvent(subscribe, m.DataSetRemovedEvent,
            Handler<IDataMeasurement&, ZDataSetDeletedEventArgs&>(this, &Host::OnDataSetDeleted));
    ConnectEvent(subscribe, m.DataSetRecoveredEvent,
            Handler<IDataMeasurement&, ZDataSetUndeletedEventArgs&>(this, &Host::OnDataSetUndeleted));
    ConnectEvent(subscribe, m.DefaultUnitChangedEvent,
            Handler<IDataSource&, ZUnitChangedEventArgs&>(this, &Host::OnDefaultUnitChanged));
    ConnectEvent(subscribe, m.BaseUnitChangedEvent,
            Handler<IDataSource&, ZUnitChangedEventArgs&>(this, &Host::OnBaseUnitChanged));
    ConnectEvent(subscribe, m.DataSetsTrackRunsChangedEvent,
            Handler<IDataMeasurement&, ZDataSetsTrackRunsChangedEventArgs&>(this, &Host::OnDataSetsTrackRunsChanged));
    ConnectEvent(subscribe, m.DataSetSingletonValueChangedEvent,
            Handler<IDataMeasurement&, ZDataSetSingletonValueChangedEventArgs&>(
                this, &Host::OnDataSetSingletonValueChanged));
}

void ZDataAssociation::SetSpecificDataSetID(const ExperimentUID& id)
{
    if (id == mSpecificDataSetID)
        return;
    // Goes over the measurement's list and not just the former ID, because a set that was replaced
    // in OnDataSetAdded can still be subscribed.
    DisconnectFromAllDataSets();
    mSpecificDataSetID = id;
    if (id == ZData::NullSetID)
        ConnectToAllDataSets();
    else
        ConnectToDataSet(id);
}

ZDataSet* ZDataAssociation::GetSpecificDataSet() const
{
    if (mSpecificDataSetID == ZData::NullSetID || !mActualMeasurement)
        return nullptr;
    return mActualMeasurement->GetDataSet(mSpecificDataSetID);
}

// Gives an empty list while unbound, which turns the connect and disconnect loops into no-ops.
QList<ExperimentUID> ZDataAssociation::GetDataSetIDList(ZData::DataSetFilter::Enum filter) const
{
    QList<ExperimentUID> ids;
    if (mActualMeasurement)
        mActualMeasurement->GetDataSetIDList(ids, filter);
    return ids;
}

ZDataSet* ZDataAssociation::GetDataSet(const ExperimentUID& id) const
{
    return mActualMeasurement ? mActualMeasurement->GetDataSet(id) : nullptr;
}

// ---- data-set connections ----

void ZDataAssociation::ConnectToDataSet(const ExperimentUID& id)
{
    if (!mActualMeasurement || id == ZData::NullSetID)
        return;
    ZDataSet* set = mActualMeasurement->GetDataSet(id);
    // An ID that is not listed yet is passed over; the set gets its handlers when OnDataSetAdded
    // reports it.
    if (!set)
        return;
    using ChangeHandler = Handler<ZDataSet&, ZData::ZDataChangedEventArgs&>;
    using FrameHandler = ZOneArgDelegate<Host, Host, ZDataSet&>;
    set->DataSetValuesChanged.Subscribe(ChangeHandler(this, &Host::OnDataChanged));
    set->DataSetCleared.Subscribe(ChangeHandler(this, &Host::OnDataSetCleared));
    set->DataSetFrameStarted.Subscribe(FrameHandler(this, &Host::OnFrameStarted));
    set->DataSetFrameEnded.Subscribe(FrameHandler(this, &Host::OnFrameEnded));
}

void ZDataAssociation::ConnectToAllDataSets()
{
    for (const ExperimentUID& id : GetDataSetIDList(ZData::DataSetFilter::AllSets))
        ConnectToDataSet(id);
}

// Takes the set itself because a removed set is already off the measurement's list when
// OnDataSetDeleted runs, and a lookup by ID would miss it. The four handlers must mirror those in
// ConnectToDataSet.
void ZDataAssociation::DisconnectFromDataSet(ZDataSet* set)
{
    if (!set)
        return;
    using ChangeHandler = Handler<ZDataSet&, ZData::ZDataChangedEventArgs&>;
    using FrameHandler = ZOneArgDelegate<Host, Host, ZDataSet&>;
    set->DataSetValuesChanged.Unsubscribe(ChangeHandler(this, &Host::OnDataChanged));
    set->DataSetCleared.Unsubscribe(ChangeHandler(this, &Host::OnDataSetCleared));
    set->DataSetFrameStarted.Unsubscribe(FrameHandler(this, &Host::OnFrameStarted));
    set->DataSetFrameEnded.Unsubscribe(FrameHandler(this, &Host::OnFrameEnded));
}

void ZDataAssociation::DisconnectFromDataSet(const ExperimentUID& id)
{
    if (mActualMeasurement && id != ZData::NullSetID)
        DisconnectFromDataSet(mActualMeasurement->GetDataSet(id));
}

void ZDataAssociation::DisconnectFromAllDataSets()
{
    for (const ExperimentUID& id : GetDataSetIDList(ZData::DataSetFilter::AllSets))
        DisconnectFromDataSet(id);
}

// ---- relays ----

void ZDataAssociation::OnDataSourceDeleted(ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs& args)
{
    // The container may delete this association: nothing may follow the call.
    if (mContainer)
        mContainer->NotifyDataSourceDeleted(*this, args);
}

// Deletion does not unbind by itself, so unless the container cleared the association the same
// binding simply goes on.
void ZDataAssociation::OnDataSourceUndeleted(ZData::IDataSource&, ZData::ZDataSourceUndeletedEventArgs& args)
{
    if (mContainer)
        mContainer->NotifyDataSourceUndeleted(*this, args);
}

void ZDataAssociation::OnDataSetAdded(ZData::IDataMeasurement&, ZData::ZDataSetAddedEventArgs& args)
{
    if (!mContainer)
        return;
    // Suppose the specific set is A and the run number is 3. A new set B of run 3 takes the second
    // branch and becomes the specific set; a new set of run 4 matches neither branch and is
    // dropped.
    if (mSpecificDataSetID == ZData::NullSetID || args.mDataSetID == mSpecificDataSetID) {
        ConnectToDataSet(args.mDataSetID);
        mContainer->NotifyDataSetAdded(*this, args);
    } else if (mSpecificRunNumber != 0 && args.mDataSet
               && args.mDataSet->GetDataGroupNumber() == mSpecificRunNumber) {
        ConnectToDataSet(args.mDataSetID);
        // The ID changes before the container is told, so a container that asks for the specific
        // set during the call gets the new one.
        mSpecificDataSetID = args.mDataSetID;
        mContainer->NotifyDataSetReplaced(*this, args);
    }
}

void ZDataAssociation::OnDataSetDeleted(ZData::IDataMeasurement&, ZData::ZDataSetDeletedEventArgs& args)
{
    // There is no coverage test here: a container that follows one set is told of other sets'
    // deletions too and can compare args.mDataSetID.
    if (mContainer)
        mContainer->NotifyDataSetDeleted(*this, args);
    // The set is still alive even when it is deleted for good, since the measurement destroys it
    // after the event returns.
    DisconnectFromDataSet(dynamic_cast<ZDataSet*>(args.mDataSet));
}

void ZDataAssociation::OnDataSetUndeleted(ZData::IDataMeasurement&, ZData::ZDataSetUndeletedEventArgs& args)
{
    if (!mContainer)
        return;
    if (mSpecificDataSetID != ZData::NullSetID && args.mDataSetID != mSpecificDataSetID)
        return;
    // The deletion took the handlers off, so a recovered set has to be subscribed again.
    ConnectToDataSet(args.mDataSetID);
    mContainer->NotifyDataSetUndeleted(*this, args);
}

// The measurement-level relays drop the sender; the container gets the association instead and can
// reach the measurement through it.
void ZDataAssociation::OnDefaultUnitChanged(ZData::IDataSource&, ZData::ZUnitChangedEventArgs& args)
{
    if (mContainer)
        mContainer->NotifyDefaultUnitChanged(*this, args);
}

void ZDataAssociation::OnBaseUnitChanged(ZData::IDataSource&, ZData::ZUnitChangedEventArgs& args)
{
    if (mContainer)
        mContainer->NotifyBaseUnitChanged(*this, args);
}

void ZDataAssociation::OnDataSetsTrackRunsChanged(ZData::IDataMeasurement&,
                                                  ZData::ZDataSetsTrackRunsChangedEventArgs& args)
{
    if (mContainer)
        mContainer->NotifyDataSetsTrackRunsChanged(*this, args);
}

void ZDataAssociation::OnDataSetSingletonValueChanged(ZData::IDataMeasurement&,
                                                      ZData::ZDataSetSingletonValueChangedEventArgs& args)
{
    if (mContainer)
        mContainer->NotifyDataSetSingletonValueChanged(*this, args);
}

// The trial relays are subscribed only when SetMeasurement found the trial interface.
void ZDataAssociation::OnTrialAdded(ZData::ITrialMeasurement&, ZData::TrialEventArgs& args)
{
    if (mContainer)
        mContainer->NotifyTrialAdded(*this, args);
}

void ZDataAssociation::OnTrialDeleted(ZData::ITrialMeasurement&, ZData::TrialEventArgs& args)
{
    if (mContainer)
        mContainer->NotifyTrialDeleted(*this, args);
}

void ZDataAssociation::OnTrialUndeleted(ZData::ITrialMeasurement&, ZData::TrialEventArgs& args)
{
    if (mContainer)
        mContainer->NotifyTrialUndeleted(*this, args);
}

void ZDataAssociation::OnDataChanged(ZDataSet& set, ZData::ZDataChangedEventArgs& args)
{
    if (!mContainer || (!mPassCollectionChanges && args.mIsCollectionChange))
        return;
    mContainer->NotifyDataChanged(*this, set, args);
}

// Filters by the current ID, so a set that stays subscribed after a replacement no longer gets
// through the handlers that ask here.
bool ZDataAssociation::CoversSet(const ZDataSet& set) const
{
    return mSpecificDataSetID == ZData::NullSetID || set.GetSetID() == mSpecificDataSetID;
}

void ZDataAssociation::OnDataSetCleared(ZDataSet& set, ZData::ZDataChangedEventArgs& args)
{
    if (mContainer && CoversSet(set))
        mContainer->NotifyDataSetCleared(*this, set, args);
}

void ZDataAssociation::OnFrameStarted(ZDataSet& set)
{
    if (!CoversSet(set))
        return;
    // The flag changes before the container is called, so the container reads the state being
    // announced. It changes without a container as well.
    mFrameCompleted = false;
    if (mContainer)
        mContainer->NotifyFrameStarted(*this, set);
}

void ZDataAssociation::OnFrameEnded(ZDataSet& set)
{
    if (!CoversSet(set))
        return;
    mFrameCompleted = true;
    if (mContainer)
        mContainer->NotifyFrameEnded(*this, set);
}

/*
 * Watches one data source for the undo or the final loss of something a bundle input showed, and
 * passes the news to the owner. The four ListenFor methods go through Listen, which drops earlier
 * subscriptions, takes over the saved state and subscribes to the events its mode needs; the
 * handlers filter those events and call the owner. The subscription count tells whether
 * mDataSource may still be used. SuspendListening and RestoreListening switch just the reversal
 * event off and on.
 */
#include "Bundles/ZRecoverableDataListener.h"

#include "Bundles/IRecoverableDataListenerOwner.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Events/ZDelegate.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"

#include <QDomDocument>

namespace {

template <typename S, typename A>
using Handler = ZTwoArgDelegate<ZRecoverableDataListener, ZRecoverableDataListener, S&, A&>;

using SourceDeleted = Handler<ZData::IDataSource, ZData::ZDataSourceDeletedEventArgs>;
using SourceUndeleted = Handler<ZData::IDataSource, ZData::ZDataSourceUndeletedEventArgs>;
using TypeChanging = Handler<ZData::IDataSource, ZData::ZDataSourceTypeChangingArgs>;
using UnitChanged = Handler<ZData::IDataSource, ZData::ZUnitChangedEventArgs>;
using SetUndeleted = Handler<ZData::IDataMeasurement, ZData::ZDataSetUndeletedEventArgs>;
using SetDeleted = Handler<ZData::IDataMeasurement, ZData::ZDataSetDeletedEventArgs>;

} // namespace

ZRecoverableDataListener::ZRecoverableDataListener(IRecoverableDataListenerOwner* owner, unsigned int inputIndex)
    : mOwner(owner), mInputIndex(inputIndex), mDataSetID(ZData::NullSetID)
{
}

ZRecoverableDataListener::~ZRecoverableDataListener()
{
    // Has to come before the pointers are cleared, because it reaches the events through them.
    DisconnectFromDataSource();
    mOwner = nullptr;
    mDataSource = nullptr;
    mDataMeasurement = nullptr;
    delete mSavedState;
    mSavedState = nullptr;
}

void ZRecoverableDataListener::ListenForDataSetRecovery(ZData::IDataSource* source, const ExperimentUID& dataSetID,
                                                        QDomDocument* savedState)
{
    Listen(DataSetRecovery, source, dataSetID, savedState, ZData::UnitType::None);
}

void ZRecoverableDataListener::ListenForDataSourceRecovery(ZData::IDataSource* source, ExperimentUID dataSetID,
                                                           QDomDocument* savedState)
{
    // The data set ID is not watched in this mode; it is kept for GetDataToken.
    Listen(DataSourceRecovery, source, dataSetID, savedState, ZData::UnitType::None);
}

void ZRecoverableDataListener::ListenForDataTypeChangeReversal(ZData::IDataSource* source, QDomDocument* savedState)
{
    Listen(DataTypeChangeReversal, source, ZData::NullSetID, savedState, ZData::UnitType::None);
}

void ZRecoverableDataListener::ListenForBaseUnitChangeReversal(ZData::IDataSource* source,
                                                               ZData::UnitType::Enum unit)
{
    // Passing null as the saved state also frees a document left from an earlier mode.
    Listen(BaseUnitChangeReversal, source, ZData::NullSetID, nullptr, unit);
}

void ZRecoverableDataListener::Listen(ListenMode mode, ZData::IDataSource* source,
                                      const ExperimentUID& dataSetID, QDomDocument* savedState,
                                      ZData::UnitType::Enum unit)
{
    mListenMode = mode;
    mSuspended = false;
    // mListenMode already names the new mode here, so DisconnectFromDataSource must not use it to
    // choose what to remove.
    if (mDataSource)
        DisconnectFromDataSource();
    // The state is ours from here on, also when there is nothing to watch.
    if (savedState != mSavedState) {
        // Reached only for a different document, so handing in the current one again does not
        // delete it.
        delete mSavedState;
        mSavedState = savedState;
    }
    // A null source leaves the previous source, data set ID and unit in place, but without
    // subscriptions IsWatching is false and GetDataToken gives the empty token.
    if (!source)
        return;
    mDataSource = source;
    mDataMeasurement = dynamic_cast<ZData::IDataMeasurement*>(source);
    mDataSetID = dataSetID;
    mUnit = mode == BaseUnitChangeReversal ? unit : ZData::UnitType::None;
    SubscribeForMode();
}

// Each mode that subscribes also watches the deletion of the source, the last step here. Data set
// recovery without a measurement, and the mode None, return before it and so watch nothing.
void ZRecoverableDataListener::SubscribeForMode()
{
    ZData::IDataSource* s = mDataSource;
    switch (mListenMode) {
    case DataSetRecovery:
        // Only a measurement has data sets to watch.
        if (!mDataMeasurement)
            return;
        mDataMeasurement->DataSetRecoveredEvent.Subscribe(
            SetUndeleted(this, &ZRecoverableDataListener::OnDataSetUndeleted));
        mDataMeasurement->DataSetRemovedEvent.Subscribe(SetDeleted(this, &ZRecoverableDataListener::OnDataSetDeleted));
        break;
    case DataSourceRecovery:
        s->SourceUndeletedEvent.Subscribe(SourceUndeleted(this, &ZRecoverableDataListener::OnDataSourceUndeleted));
        break;
    case DataTypeChangeReversal:
    case BaseUnitChangeReversal:
        SubscribeReversal();
        break;
    default:
        return;
    }
    s->SourceDeletedEvent.Subscribe(SourceDeleted(this, &ZRecoverableDataListener::OnDataSourceDeleted));
}

// Shared by the first subscription and RestoreListening. UnsubscribeReversal mirrors it branch by
// branch, so a new reversal mode needs a branch in both.
void ZRecoverableDataListener::SubscribeReversal()
{
    if (mListenMode == DataTypeChangeReversal)
        mDataSource->DataSourceTypeChangingEvent.Subscribe(
            TypeChanging(this, &ZRecoverableDataListener::OnDataSourceTypeChanging));
    else if (mListenMode == BaseUnitChangeReversal)
        mDataSource->BaseUnitChangedEvent.Subscribe(UnitChanged(this, &ZRecoverableDataListener::OnBaseUnitChanged));
}

void ZRecoverableDataListener::UnsubscribeReversal()
{
    if (mListenMode == DataTypeChangeReversal)
        mDataSource->DataSourceTypeChangingEvent.Unsubscribe(
            TypeChanging(this, &ZRecoverableDataListener::OnDataSourceTypeChanging));
    else if (mListenMode == BaseUnitChangeReversal)
        mDataSource->BaseUnitChangedEvent.Unsubscribe(
            UnitChanged(this, &ZRecoverableDataListener::OnBaseUnitChanged));
}

void ZRecoverableDataListener::DisconnectFromDataSource()
{
    if (!IsWatching())
        return;
    // Removes the handlers of all modes, including those not subscribed in the current one. A
    // handler added in SubscribeForMode needs its counterpart here, or its subscription would
    // outlast this call.
    ZData::IDataSource* s = mDataSource;
    s->SourceUndeletedEvent.Unsubscribe(SourceUndeleted(this, &ZRecoverableDataListener::OnDataSourceUndeleted));
    s->SourceDeletedEvent.Unsubscribe(SourceDeleted(this, &ZRecoverableDataListener::OnDataSourceDeleted));
    s->DataSourceTypeChangingEvent.Unsubscribe(TypeChanging(this, &ZRecoverableDataListener::OnDataSourceTypeChanging));
    s->BaseUnitChangedEvent.Unsubscribe(UnitChanged(this, &ZRecoverableDataListener::OnBaseUnitChanged));
    if (mDataMeasurement) {
        mDataMeasurement->DataSetRecoveredEvent.Unsubscribe(
            SetUndeleted(this, &ZRecoverableDataListener::OnDataSetUndeleted));
        mDataMeasurement->DataSetRemovedEvent.Unsubscribe(
            SetDeleted(this, &ZRecoverableDataListener::OnDataSetDeleted));
    }
}

void ZRecoverableDataListener::SuspendListening()
{
    // In the recovery modes the call has no effect, and mSuspended stays false.
    if (mListenMode != DataTypeChangeReversal && mListenMode != BaseUnitChangeReversal)
        return;
    mSuspended = true;
    if (IsWatching())
        UnsubscribeReversal();
}

void ZRecoverableDataListener::RestoreListening()
{
    if (mListenMode != DataTypeChangeReversal && mListenMode != BaseUnitChangeReversal)
        return;
    mSuspended = false;
    // The deleted handler stays subscribed while suspended: without it the source is gone.
    if (IsWatching())
        SubscribeReversal();
}

// Works on a local copy of the source's current token. Listen keeps a unit just for base-unit
// mode, so in the other modes asking with UnitType::None yields a token with UnitType::None; a
// real unit overrides the kept one.
ZDataToken ZRecoverableDataListener::GetDataToken(ZData::UnitType::Enum unit) const
{
    if (!IsWatching())
        return ZDataToken::EMPTY_TOKEN;
    ZDataToken token = mDataSource->GetDataToken();
    token.SetDataSetID(mDataSetID);
    token.SetUnitOfMeasure(unit == ZData::UnitType::None ? mUnit : unit);
    return token;
}

// ---- handlers: each may end with the owner deleting this listener ----

void ZRecoverableDataListener::OnDataSetUndeleted(ZData::IDataMeasurement&, ZData::ZDataSetUndeletedEventArgs& args)
{
    if (mOwner && args.mDataSetID == mDataSetID)
        mOwner->NotifyDataSetRecovered(*this, args);
}

void ZRecoverableDataListener::OnDataSetDeleted(ZData::IDataMeasurement&, ZData::ZDataSetDeletedEventArgs& args)
{
    // A removal with mKept set is passed over, so the listener goes on waiting for the recovery.
    if (mOwner && args.mDataSetID == mDataSetID && !args.mKept)
        mOwner->NotifyRecoverableDataSetPermanentlyDeleted(*this, args);
}

void ZRecoverableDataListener::OnDataSourceDeleted(ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs& args)
{
    // A deletion that can still be undone changes nothing here.
    if (!mOwner || args.mRecoverable)
        return;
    // In DataSourceRecovery mode the source itself was awaited, so its final deletion ends the
    // wait. In the other modes the awaited data set or reversal goes with it, and the owner gets a
    // different call.
    if (mListenMode == DataSourceRecovery)
        mOwner->NotifyRecoverableDataSourcePermanentlyDeleted(*this, args);
    else
        mOwner->NotifyRecoverableDataListenerDataSourceDeleted(*this, args);
}

void ZRecoverableDataListener::OnDataSourceUndeleted(ZData::IDataSource&, ZData::ZDataSourceUndeletedEventArgs& args)
{
    if (mOwner)
        mOwner->NotifyDataSourceRecovered(*this, args);
}

void ZRecoverableDataListener::OnDataSourceTypeChanging(ZData::IDataSource&, ZData::ZDataSourceTypeChangingArgs& args)
{
    // A type change not marked as a reversal is ignored and leaves the listener waiting.
    if (mOwner && args.mReversal)
        mOwner->NotifyDataTypeChangeReversal(*this, args);
}

void ZRecoverableDataListener::OnBaseUnitChanged(ZData::IDataSource&, ZData::ZUnitChangedEventArgs& args)
{
    // Unit changes without mCallerFlag are ignored, and the subscription stays. The new unit is
    // not compared with mUnit here; the owner receives the args.
    if (mOwner && args.mCallerFlag)
        mOwner->NotifyBaseUnitChangeReversal(*this, args);
}

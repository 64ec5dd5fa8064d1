/*
 * Binds the input to a data source and one of its data sets, and takes that binding apart again.
 * ConnectToData sends constants and measurements down separate paths; both release the old source
 * before they subscribe to the new one and take a reference on it. The chain changes under the
 * write lock, and the bundle's independent measurements are told after it is released. Source
 * events are mostly passed to the owner; the formatter and accuracy events are handled here, and
 * without an owner a deleted source or data set is disconnected directly.
 */
#include "Bundles/ZDataInput.h"

#include "Adapters/ZConstantDataAdapter.h"
#include "Adapters/ZDataSetAdapter.h"
#include "DataSets/IDataInfo.h"
#include "Events/ZDelegate.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IIndependentMeasurement.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Sources/ZSingleValueDataSource.h"
#include "Threads/ZRecursiveReadWriteLock.h"

using ZData::DataError;
using ZData::DataSourceType;

namespace {

// The one media type ConnectToData lets through; for the others it returns at once and the present
// connection stays.
constexpr int kPlayableMedia = DataSourceType::VideoSnapshotDataSource;

bool IsMedia(DataSourceType::Enum type) { return type >= 200 && type <= 202; }

bool SupportsMeasurements(DataSourceType::Enum type)
{
    // Type 201 counts as media above but is not accepted here on that ground; it passes only if
    // IsDataMeasurement says so.
    return type == 200 || type == 202 || DataSourceType::IsDataMeasurement(type);
}

// Unsubscribing builds a new delegate from the same object and method instead of keeping the
// subscribed one, so both lists must name the same handlers.
template <typename S, typename A>
using Handler = ZTwoArgDelegate<ZDataInput, ZDataInput, S&, A&>;

// The data-type event exists on user-entered columns only.
ZData::IUserEnteredDataMeasurement* UserEnteredColumn(ZData::IDataMeasurement* m)
{
    if (!m || m->GetDataSourceType() != ZData::DataSourceType::UserEnteredDataMeasurement)
        return nullptr;
    return dynamic_cast<ZData::IUserEnteredDataMeasurement*>(m);
}

} // namespace

// ---- connecting ----

void ZDataInput::ConnectToData(ZData::IDataSource* source, const ExperimentUID& dataSetID, bool keepChain)
{
    if (source && IsMedia(source->GetDataSourceType()) && source->GetDataSourceType() != kPlayableMedia)
        return;
    // The chain changes: no worker reads through it meanwhile.
    ZRecursiveWriteLocker locker(mLock);
    // Taken before anything is disconnected, since the associations of the old source are later
    // found by this token.
    const ZDataToken oldToken = GetDataToken();
    bool sourceChanged = false;
    bool dataChanged = false;
    // A null source means disconnect, and then the type of the present source decides which path
    // undoes it.
    const bool constant = (source && DataSourceType::IsConstant(source->GetDataSourceType()))
        || (!source && mDataSource && DataSourceType::IsConstant(mDataSource->GetDataSourceType()));
    if (constant)
        ConnectToSingleValueDataSource(source, sourceChanged, dataChanged);
    else
        ConnectToDataMeasurement(source, dataSetID, sourceChanged, dataChanged, keepChain);

    // Decided after connecting because it depends on the new mDataInfo; a constant has none and so
    // goes without the block cache.
    mUseBlockCache = IsConnectedToData() && mDataInfo && mDataInfo->IndependentDataIsEverIncreasing();
    if (sourceChanged || dataChanged) {
        if (sourceChanged)
            mUsingDefaultFormatter = true;
        _ClearReadCachBuffers();
    }
    // The measurements are other objects with their own reactions, so they are called after this
    // method has given up its hold on the lock.
    locker.unlock();
    NotifyIndependentMeasurements(oldToken, sourceChanged, dataChanged);
}

// Moves the associations of the independent measurements from the old token to the new one. A new
// source means remove and add; a new data set of the same source only updates the set id.
void ZDataInput::NotifyIndependentMeasurements(const ZDataToken& oldToken, bool sourceChanged, bool dataChanged)
{
    if (!mOwner || (!sourceChanged && !dataChanged))
        return;
    QList<ZData::IIndependentMeasurement*> measurements;
    mOwner->GetListOfIndependentTypeMeasurements(measurements);
    ZData::IDataMeasurement* own = mDataMeasurement;
    for (ZData::IIndependentMeasurement* m : measurements) {
        if (!m)
            continue;
        // A measurement is not associated with itself. This is also false when the input has no
        // measurement, so after a disconnect or with a constant only the old association is
        // removed.
        const bool other = own && static_cast<ZData::IDataMeasurement*>(m) != own;
        if (sourceChanged) {
            if (oldToken.GetDataSourceID() != ZData::NullDataSourceID)
                m->RemoveAssociation(oldToken);
            if (other)
                m->AddAssociation(mDataInfo ? mDataInfo->GetDataToken() : own->GetDataToken());
        } else if (dataChanged && other) {
            m->UpdateAssociationDataSet(oldToken, mDataInfo ? mDataInfo->GetSetID() : ZData::NullSetID);
        }
    }
}

// Connects in two steps: first the measurement, when it differs from the present one, then the
// data set. The two flags are only ever set to true here, so the caller must start them at false.
// With keepChain the other adapters, the error inputs and the number formatter survive a change of
// source.
void ZDataInput::ConnectToDataMeasurement(ZData::IDataSource* source, const ExperimentUID& dataSetID,
                                          bool& sourceChanged, bool& dataChanged, bool keepChain)
{
    if (source && !SupportsMeasurements(source->GetDataSourceType()))
        return;
    ZRecursiveWriteLocker locker(mLock);
    ZData::IDataMeasurement* measurement = dynamic_cast<ZData::IDataMeasurement*>(source);
    bool changedHere = false;
    if (!mDataMeasurement || mDataMeasurement != measurement) {
        if (mDataSource) {
            sourceChanged = true;
            changedHere = true;
            // Has to come before DisconnectFromDataSource, which clears mDataSource.
            mDataSource->RemoveMeasurementReference();
        }
        if (mDataSource || mDataMeasurement) {
            // Asked before the disconnect, which would make the answer false.
            if (IsConnectedToData())
                dataChanged = true;
            DisconnectFromData();
            DisconnectFromDataSource(keepChain);
        }
        mDataSource = source;
        mDataMeasurement = measurement;
        // A null source ends here, with the old one fully disconnected.
        if (!measurement)
            return;
        sourceChanged = true;
        changedHere = true;
        SubscribeToSource();
        if (!keepChain)
            SetDefaultNumberFormatter();
        mDataSource->AddMeasurementReference();
    }
    // Same measurement and same set: the chain and the aligned rows stay as they are.
    if (!changedHere && mDataInfo && mDataInfo->GetSetID() == dataSetID)
        return;
    // Another set of the same measurement: only the data-set adapter and the buffered rows go,
    // while the adapters below it wait for the next one.
    if (mDataInfo && mDataInfo->GetSetID() != dataSetID) {
        dataChanged = true;
        DisconnectFromData();
    }
    // A null id leaves the input bound to the source and its events but without data.
    if (dataSetID == ZData::NullSetID)
        return;
    // An information-only input gets the description of the set but no adapter, so no values flow
    // through it. An id that is not found is kept as pending.
    if (mInfoOnly) {
        mDataInfo = mDataMeasurement->GetDataInfo(dataSetID);
        mPendingDataSetID = mDataInfo ? ZData::NullSetID : dataSetID;
        return;
    }
    if (ZDataAdapter* adapter = mDataMeasurement->GetDataSetAdapter(dataSetID)) {
        AddUpstreamAdapter(adapter);
        dataChanged = true;
        mDataInfo = mDataMeasurement->GetDataInfo(dataSetID);
        mPendingDataSetID = ZData::NullSetID;
    } else {
        // The set does not exist yet: the bundle reconnects when it is added.
        mPendingDataSetID = dataSetID;
    }
}

// Binds a constant, or disconnects one when source is null. The whole chain of the old source is
// dropped, as there is no keepChain here.
void ZDataInput::ConnectToSingleValueDataSource(ZData::IDataSource* source, bool& sourceChanged, bool& dataChanged)
{
    if (source && !DataSourceType::IsConstant(source->GetDataSourceType()))
        return;
    if (source == mDataSource)
        return;
    ZRecursiveWriteLocker locker(mLock);
    if (mDataSource) {
        sourceChanged = true;
        mDataSource->RemoveMeasurementReference();
        if (IsConnectedToData())
            dataChanged = true;
        DisconnectFromData();
        DisconnectFromDataSource(false);
    }
    mDataSource = source;
    // Cleared before subscribing, so that SubscribeToSource leaves out the events only a
    // measurement has.
    mDataMeasurement = nullptr;
    if (!source)
        return;
    sourceChanged = true;
    SubscribeToSource();
    if (auto* single = dynamic_cast<ZSingleValueDataSource*>(source)) {
        if (ZConstantDataAdapter* constant = single->GetDataConstantAdapter())
            AddUpstreamAdapter(constant);
    }
    SetDefaultNumberFormatter();
    source->AddMeasurementReference();
}

// ---- disconnecting ----

void ZDataInput::DisconnectFromData()
{
    ZRecursiveWriteLocker locker(mLock);
    // The topmost adapter, or this input itself when the chain is empty.
    ZDataAdapter* top = GetLastAdapter(true);
    if (top != this) {
        const ZData::DataAdapterType::Enum type = top->GetAdapterType();
        // Only the adapter that supplies the data is removed; any other adapter at the top stays
        // in the chain.
        if (type == ZData::DataAdapterType::DataSet || type == ZData::DataAdapterType::Constant)
            RemoveAndDeleteAdapter(top);
    }
    mDataInfo = nullptr;
    mPendingDataSetID = ZData::NullSetID;
    // The aligned rows may be references to indexes in the old data set, so they mean nothing for
    // the next one.
    DeleteBufferedStorage();
}

// Lets go of the source but not of its measurement reference, which the connect methods release
// before they call this. They also call DisconnectFromData first.
void ZDataInput::DisconnectFromDataSource(bool keepChain)
{
    ZRecursiveWriteLocker locker(mLock);
    if (!keepChain)
        DeleteAllAdapters();
    mPendingDataSetID = ZData::NullSetID;
    if (mDataSource) {
        // Needs both pointers to find the events, so it runs before they are cleared.
        UnsubscribeFromSource();
        mDataMeasurement = nullptr;
        mDataSource = nullptr;
    }
    if (!keepChain) {
        DisconnectErrorInputs();
        SetDefaultNumberFormatter();
    }
}

void ZDataInput::DeleteAllAdapters()
{
    ZRecursiveWriteLocker locker(mLock);
    // Each removal unlinks the top adapter, removable or not.
    for (ZDataAdapter* top = GetLastAdapter(true); top != this; top = GetLastAdapter(true))
        RemoveAndDeleteAdapter(top);
}

void ZDataInput::DisconnectErrorInputs()
{
    // Either error input may be missing. Those that exist are only disconnected, not deleted, and
    // can be connected again.
    for (ZDataInput* errorInput : {mMaxErrorInput, mMinErrorInput}) {
        if (!errorInput)
            continue;
        errorInput->DisconnectFromData();
        errorInput->DisconnectFromDataSource(false);
    }
}

// Switches between a full connection and one that only knows its data set. The flag is set first
// because ConnectToDataMeasurement branches on it.
void ZDataInput::SetInfoOnly(bool infoOnly)
{
    if (mInfoOnly == infoOnly)
        return;
    mInfoOnly = infoOnly;
    if (infoOnly) {
        // Connecting with the null id clears mDataInfo, so it is put back afterwards; it also
        // tells the later switch back which set to connect.
        ZData::IDataInfo* remembered = mDataInfo;
        ConnectToData(mDataSource, ZData::NullSetID, false);
        mDataInfo = remembered;
        DeleteStats();
    } else if (mDataInfo) {
        const ExperimentUID id = mDataInfo->GetSetID();
        // Cleared so that the connect does not see the same set already in place and return before
        // adding the adapter.
        mDataInfo = nullptr;
        ConnectToData(mDataSource, id, false);
    }
}

// ---- subscriptions ----

void ZDataInput::SubscribeToSource()
{
    // The first four events are there for every source, constants included; the rest need a
    // measurement.
    ZData::IDataSource* s = mDataSource;
    s->DataSourceTypeChangingEvent.Subscribe(
        Handler<ZData::IDataSource, ZData::ZDataSourceTypeChangingArgs>(this, &ZDataInput::OnDataSourceChangingType));
    s->BaseUnitChangedEvent.Subscribe(
        Handler<ZData::IDataSource, ZData::ZUnitChangedEventArgs>(this, &ZDataInput::OnBaseUnitChanged));
    s->SourceDeletedEvent.Subscribe(
        Handler<ZData::IDataSource, ZData::ZDataSourceDeletedEventArgs>(this, &ZDataInput::OnDataSourceDeleted));
    s->DefaultNumberFormatterEvent.Subscribe(Handler<ZData::IDataSource, ZData::ZNumberFormatterChangedEventArgs>(
        this, &ZDataInput::OnDefaultNumberFormatterChanged));
    ZData::IDataMeasurement* m = mDataMeasurement;
    if (!m)
        return;
    s->DefaultErrorChangedEvent.Subscribe(
        Handler<ZData::IDataSource, ZData::ZErrorChangedEventArgs>(this, &ZDataInput::OnDefaultErrorChanged));
    m->DataSetAddedEvent.Subscribe(
        Handler<ZData::IDataMeasurement, ZData::ZDataSetAddedEventArgs>(this, &ZDataInput::OnDataSetAdded));
    m->DataSetRemovedEvent.Subscribe(
        Handler<ZData::IDataMeasurement, ZData::ZDataSetDeletedEventArgs>(this, &ZDataInput::OnDataSetDeleted));
    m->DataSetSingletonValueChangedEvent.Subscribe(
        Handler<ZData::IDataMeasurement, ZData::ZDataSetSingletonValueChangedEventArgs>(
            this, &ZDataInput::OnDataSetSingletonValueChanged));
    m->IndependentVariableTypeChangedEvent.Subscribe(
        Handler<ZData::IDataMeasurement, ZData::ZIndependentVariableTypeChangedEventArgs>(
            this, &ZDataInput::OnMeasurementIndependentVariableTypeChanged));
    if (ZData::IUserEnteredDataMeasurement* column = UserEnteredColumn(m))
        column->DataTypeChangedEvent.Subscribe(
            Handler<ZData::IUserEnteredDataMeasurement, ZData::ZDataTypeChangedEventArgs>(
                this, &ZDataInput::OnUsageDataTypeChanged));
}

void ZDataInput::UnsubscribeFromSource()
{
    // Mirrors SubscribeToSource and must run while mDataSource and mDataMeasurement still hold
    // what was subscribed to. An event added there has to be added here too, or the source keeps a
    // handler to this input.
    ZData::IDataSource* s = mDataSource;
    s->DataSourceTypeChangingEvent.Unsubscribe(
        Handler<ZData::IDataSource, ZData::ZDataSourceTypeChangingArgs>(this, &ZDataInput::OnDataSourceChangingType));
    s->BaseUnitChangedEvent.Unsubscribe(
        Handler<ZData::IDataSource, ZData::ZUnitChangedEventArgs>(this, &ZDataInput::OnBaseUnitChanged));
    s->SourceDeletedEvent.Unsubscribe(
        Handler<ZData::IDataSource, ZData::ZDataSourceDeletedEventArgs>(this, &ZDataInput::OnDataSourceDeleted));
    s->DefaultNumberFormatterEvent.Unsubscribe(Handler<ZData::IDataSource, ZData::ZNumberFormatterChangedEventArgs>(
        this, &ZDataInput::OnDefaultNumberFormatterChanged));
    ZData::IDataMeasurement* m = mDataMeasurement;
    if (!m)
        return;
    s->DefaultErrorChangedEvent.Unsubscribe(
        Handler<ZData::IDataSource, ZData::ZErrorChangedEventArgs>(this, &ZDataInput::OnDefaultErrorChanged));
    m->DataSetAddedEvent.Unsubscribe(
        Handler<ZData::IDataMeasurement, ZData::ZDataSetAddedEventArgs>(this, &ZDataInput::OnDataSetAdded));
    m->DataSetRemovedEvent.Unsubscribe(
        Handler<ZData::IDataMeasurement, ZData::ZDataSetDeletedEventArgs>(this, &ZDataInput::OnDataSetDeleted));
    m->DataSetSingletonValueChangedEvent.Unsubscribe(
        Handler<ZData::IDataMeasurement, ZData::ZDataSetSingletonValueChangedEventArgs>(
            this, &ZDataInput::OnDataSetSingletonValueChanged));
    m->IndependentVariableTypeChangedEvent.Unsubscribe(
        Handler<ZData::IDataMeasurement, ZData::ZIndependentVariableTypeChangedEventArgs>(
            this, &ZDataInput::OnMeasurementIndependentVariableTypeChanged));
    if (ZData::IUserEnteredDataMeasurement* column = UserEnteredColumn(m))
        column->DataTypeChangedEvent.Unsubscribe(
            Handler<ZData::IUserEnteredDataMeasurement, ZData::ZDataTypeChangedEventArgs>(
                this, &ZDataInput::OnUsageDataTypeChanged));
}

// ---- source events ----

void ZDataInput::OnDataSourceChangingType(ZData::IDataSource&, ZData::ZDataSourceTypeChangingArgs& args)
{
    if (mOwner)
        mOwner->NotifyDataSourceTypeChanging(*this, args);
}

void ZDataInput::OnBaseUnitChanged(ZData::IDataSource&, ZData::ZUnitChangedEventArgs& args)
{
    if (mOwner)
        mOwner->NotifyBaseUnitChanged(*this, args);
}

void ZDataInput::OnDataSourceDeleted(ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs& args)
{
    // The owner decides what becomes of the input; without one it disconnects itself, data first
    // and then the source.
    if (mOwner) {
        mOwner->NotifyDataSourceDeleted(*this, args);
        return;
    }
    DisconnectFromData();
    DisconnectFromDataSource(false);
}

void ZDataInput::OnDefaultNumberFormatterChanged(ZData::IDataSource&, ZData::ZNumberFormatterChangedEventArgs&)
{
    // A formatter that was chosen explicitly is left alone.
    if (mUsingDefaultFormatter)
        SetDefaultNumberFormatter();
}

void ZDataInput::OnDefaultErrorChanged(ZData::IDataSource&, ZData::ZErrorChangedEventArgs&)
{
    // With accuracy settings of its own the input ignores the source's new default.
    if (mUsingGlobalDefaultAccuracy)
        UpdateUncertaintyFromDataSource();
}

void ZDataInput::OnDataSetAdded(ZData::IDataMeasurement&, ZData::ZDataSetAddedEventArgs& args)
{
    // Every added set is reported, not just the one in mPendingDataSetID; picking the right one is
    // left to the owner.
    if (mOwner)
        mOwner->NotifyDataSetAdded(*this, args);
}

void ZDataInput::OnDataSetDeleted(ZData::IDataMeasurement&, ZData::ZDataSetDeletedEventArgs& args)
{
    // Sets other than the connected one do not matter. An information-only input passes this check
    // too, as it keeps its mDataInfo.
    if (!mDataInfo || mDataInfo->GetSetID() != args.mDataSetID)
        return;
    if (mOwner)
        mOwner->NotifyDataSetDeleted(*this, args);
    else
        DisconnectFromData();
}

void ZDataInput::OnDataSetSingletonValueChanged(ZData::IDataMeasurement&,
                                                ZData::ZDataSetSingletonValueChangedEventArgs& args)
{
    // Nothing is changed in the input itself, so without an owner the event has no effect.
    if (mOwner)
        mOwner->NotifyMeasurementDataSetSingletonValueChanged(*this, args);
}

void ZDataInput::OnMeasurementIndependentVariableTypeChanged(ZData::IDataMeasurement&,
                                                             ZData::ZIndependentVariableTypeChangedEventArgs& args)
{
    if (mOwner)
        mOwner->NotifyMeasurementIndependentVariableTypeChanged(*this, args);
}

void ZDataInput::OnUsageDataTypeChanged(ZData::IUserEnteredDataMeasurement&, ZData::ZDataTypeChangedEventArgs& args)
{
    // The input's caches and formatter are not touched here; reacting to the new value type is up
    // to the owner.
    if (mOwner)
        mOwner->NotifyUsageDataTypeChanged(*this, args);
}

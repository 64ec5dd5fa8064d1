/*
 * Keeps a list of inputs, each able to hold a data source and one of its data sets, and moves them
 * as callers and repository events ask. Adding, reconnecting and removing inputs meet in the long
 * ConnectInputToData overload, which picks the set, connects, notifies, refits converters and
 * resets the alignment. Time, index and similar sources are replaced by proxies that the bundle
 * gets from the repository and gives back during cleanup. One timer serves alignment, another
 * works through queued tasks. What the constructor subscribes to has to be undone in
 * _InitialDestructorCleanup.
 */
#include "Bundles/ZDataBundle.h"

#include "Bundles/IDataBundle.h"
#include "Bundles/ZDataInput.h"
#include "Bundles/ZRecoverableDataListener.h"
#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Events/ZDelegate.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Repository/ZDataRepository.h"
#include "Repository/ZRepositoryEventArgs.h"
#include "Selections/ZSelectionManager.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"
#include "Sources/ISingleValueDataSource.h"
#include "Sources/ZDataSource.h"
#include "Sources/ZSingleValueDataSource.h"

namespace {

using TimerDelegate = ZTwoArgDelegate<ZDataBundle, ZDataBundle, ZTimer&, ZTimerElapsedEventArgs&>;
using RecordingDelegate =
    ZTwoArgDelegate<ZDataBundle, ZDataBundle, ZData::IRepository&, ZData::DataCollectionEventArgs&>;
using TargetsDelegate = ZTwoArgDelegate<ZDataBundle, ZDataBundle, ZData::IRepository&,
                                        const ZData::ManualSamplingTargetsChangedEventArgs&>;
using SourceDeletedDelegate =
    ZTwoArgDelegate<ZDataBundle, ZDataBundle, ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs&>;

// AddDataInput returns this when it makes no input. It can't be mistaken for a position, because
// GetInput rejects whatever is not below the list size.
constexpr unsigned int kNone = 0xFFFFFFFFu;

// The source is asked for its own kind first, so a kind the switch doesn't list, such as DateTime,
// still comes through. The switch serves sources without that interface. A null source fails the
// cast and ends as Undefined, so callers need no null check.
ZData::IndependentMeasurementType::Enum IndependentKindOf(ZData::IDataSource* source)
{
    auto* independent = dynamic_cast<ZData::IIndependentMeasurement*>(source);
    if (independent)
        return independent->GetIndependentMeasurementType();
    switch (source ? source->GetDataSourceType() : ZData::DataSourceType::Undefined) {
    case ZData::DataSourceType::TimeMeasurement:
        return ZData::IndependentMeasurementType::Time;
    case ZData::DataSourceType::IndexMeasurement:
        return ZData::IndependentMeasurementType::Index;
    case ZData::DataSourceType::WavelengthMeasurement:
        return ZData::IndependentMeasurementType::Wavelength;
    default:
        return ZData::IndependentMeasurementType::Undefined;
    }
}

ExperimentUID NewID() { return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(); }

} // namespace

// The record vector is allocated here and belongs to this object until its destructor deletes it.
ZDataBundle::DataSetTransactionReversal::DataSetTransactionReversal()
    : mID(NewID()), mRecords(new QVector<DataSetTransactionReversalRec>)
{
}

ZDataBundle::DataSetTransactionReversal::~DataSetTransactionReversal() { delete mRecords; }

// ---- construction and destruction ----

ZDataBundle::ZDataBundle(ZData::IDataBundleOwner* owner)
    : mTaskTimer(TimerRepeat::Repeating), mSelectionScopeID(ZData::NullSelectionID),
      mTimeTolerance(ZData::MaxMeasurementResolution), mAlignTimer(TimerRepeat::Repeating), mOwner(owner)
{
    mBundleID = NewID();
    mAlignTimer.Stop();
    mAlignTimer.SetInterval(1);
    // Unsubscribing builds an equal delegate from the same object and method. A handler added here
    // therefore needs its twin in _InitialDestructorCleanup, or the event would call into a
    // deleted bundle.
    mAlignTimer.Elapsed.Subscribe(TimerDelegate(this, &ZDataBundle::OnTimerElapsed));
    mTaskTimer.SetInterval(10);
    mTaskTimer.Elapsed.Subscribe(TimerDelegate(this, &ZDataBundle::OnTaskTimerElapsed));
    mCurrentAligningMode = mAlignmentMode;
    // An index of -1 stands for no sampling target; the handlers for stopped recordings and
    // changed targets go back to it.
    mManualSampleTarget = ZDataAddress(ZDataToken(), -1);
    if (ZData::IRepository* repository = ZData::Repository()) {
        repository->StartedRecordingData.Subscribe(
            RecordingDelegate(this, &ZDataBundle::OnRepositoryStartedRecordingData));
        repository->StoppedRecordingData.Subscribe(
            RecordingDelegate(this, &ZDataBundle::OnRepositoryStoppedRecordingData));
        repository->ManualSamplingTargetsChanged.Subscribe(
            TargetsDelegate(this, &ZDataBundle::OnManualSamplingTargetsChanged));
        // A bundle made during a recording has missed the start event, so it has to ask for the
        // mode.
        mCollectionState.mRecordingMode = repository->GetCurrentRecordingMode();
    }
}

// Inputs are freed directly and not through _RemoveDataInput, which would renumber them and raise
// connection events. DetailDeleted comes last, when the input list is already empty, so its
// handlers can't look up inputs any more.
ZDataBundle::~ZDataBundle()
{
    // A kind that skipped its share of the cleanup still leaves nothing behind.
    if (!mInitialCleanupDone)
        _InitialDestructorCleanup();
    // The kind's hooks are gone by now: what is left goes without events.
    for (ZDataInput* input : mInputs) {
        // Cleared before the disconnect, so the input has no bundle to report to while that bundle
        // is being taken apart.
        input->mOwner = nullptr;
        input->ConnectToData(nullptr, ZData::NullSetID, false);
        delete input;
    }
    mInputs.clear();
    if (mIndependentInput) {
        mIndependentInput->ConnectToData(nullptr, ZData::NullSetID, false);
        delete mIndependentInput;
        mIndependentInput = nullptr;
    }
    if (DetailDeleted.HasDelegates())
        DetailDeleted.Raise(*this);
}

// A derived destructor can call this while its own overrides still work; inside the base
// destructor virtual calls no longer reach them. The flag set at the end keeps the base destructor
// from doing it all a second time.
void ZDataBundle::_InitialDestructorCleanup()
{
    mDestroying = true;
    ClearAligningTasks();
    EndAligningData();
    // Timers and repository events are cut off before the tasks and listeners are deleted, so a
    // late tick can't pick up a task that is already gone.
    mTaskTimer.Stop();
    mAlignTimer.Stop();
    mAlignTimer.Elapsed.Unsubscribe(TimerDelegate(this, &ZDataBundle::OnTimerElapsed));
    mTaskTimer.Elapsed.Unsubscribe(TimerDelegate(this, &ZDataBundle::OnTaskTimerElapsed));
    if (ZData::IRepository* repository = ZData::Repository()) {
        repository->StartedRecordingData.Unsubscribe(
            RecordingDelegate(this, &ZDataBundle::OnRepositoryStartedRecordingData));
        repository->StoppedRecordingData.Unsubscribe(
            RecordingDelegate(this, &ZDataBundle::OnRepositoryStoppedRecordingData));
        repository->ManualSamplingTargetsChanged.Unsubscribe(
            TargetsDelegate(this, &ZDataBundle::OnManualSamplingTargetsChanged));
    }
    // Tasks still waiting are dropped without being performed. qDeleteAll frees the objects but
    // leaves their pointers in the list, hence the clear.
    qDeleteAll(mTasks);
    mTasks.clear();
    ReleaseInterpolationController();
    DeleteUndoHistories();
    UnsubscribeSelectionScope();
    qDeleteAll(mRecoverableListeners);
    mRecoverableListeners.clear();
    ReleaseIndependentMeasurements();
    mInitialCleanupDone = true;
}

void ZDataBundle::DeleteUndoHistories()
{
    // takeLast removes the pointer before the delete, so the history holds no dangling entry at
    // any point, and the newest step goes first.
    while (!mDeleteHistory.isEmpty())
        delete mDeleteHistory.takeLast();
    while (!mIncludeExcludeHistory.isEmpty())
        delete mIncludeExcludeHistory.takeLast();
}

void ZDataBundle::ReleaseIndependentMeasurements()
{
    // Each proxy leaves the list and loses its subscription before it is released. A deletion
    // event raised by the release then can't come back to OnIndependentMeasurementDeleted and
    // change the list under this loop. Without a repository the list is still emptied.
    ZDataRepository* repository = ZDataRepository::Instance();
    while (!mIndependentMeasurements.isEmpty()) {
        ZData::IIndependentMeasurement* proxy = mIndependentMeasurements.takeFirst();
        proxy->SourceDeletedEvent.Unsubscribe(
            SourceDeletedDelegate(this, &ZDataBundle::OnIndependentMeasurementDeleted));
        if (repository)
            repository->ReleaseIndependentMeasurementType(proxy);
    }
}

// ---- inputs ----

ZDataInput* ZDataBundle::GetInput(unsigned int position) const
{
    // Gives null for a position past the end, for example 2 with two inputs, and the callers turn
    // that into no action or a neutral answer. It takes no lock itself; GetDataSourceAccess holds
    // the list lock around the call.
    return position < unsigned(mInputs.size()) ? mInputs[int(position)] : nullptr;
}

void ZDataBundle::ListInput(ZDataInput* input)
{
    // GetDataSourceAccess reads the list under the same lock, so the append must not overlap with
    // it.
    ZWriteLocker locker(&mInputListLock);
    mInputs.append(input);
}

// Sets up an input with the bundle's present settings but doesn't list it. The position has to be
// the current list size, so that mBundleIndex equals the place ListInput then gives it.
ZDataInput* ZDataBundle::CreateInput(unsigned int position)
{
    auto* input = new ZDataInput(this);
    input->mBundleIndex = position;
    input->mTrackingMode = ZData::InputLatestDataSetTrackingMode::Enum(mAllInputsTrackingMode);
    input->SetInfoOnly(mInformationOnly);
    if (mStatisticsDisabled)
        input->DeleteStats();
    return input;
}

// Returns the position of the new input, or kNone if the source is unknown, is media or gets no
// proxy. Those checks come before CreateInput, so a refusal leaves the input list as it was. A
// token without a source makes an empty input that can be connected later.
unsigned int ZDataBundle::AddDataInput(const ZDataToken& token)
{
    ZDataInput* input = nullptr;
    if (token.GetDataSourceID() == ZData::NullDataSourceID) {
        input = CreateInput(unsigned(mInputs.size()));
        ListInput(input);
    } else {
        ZDataRepository* repository = ZDataRepository::Instance();
        ZData::IDataSource* source = repository ? repository->GetDataSource(token.GetDataSourceID()) : nullptr;
        if (!source)
            return kNone;
        // The input gets the bundle's own proxy of that kind, shared with the other inputs that
        // use it, in place of the source named by the token.
        if (ZData::DataSourceType::IsIndependentMeasurementType(source->GetDataSourceType()))
            source = CreateIndependentMeasurement(IndependentKindOf(source));
        if (!source || ZData::DataSourceType::IsMedia(source->GetDataSourceType()))
            return kNone;
        input = CreateInput(unsigned(mInputs.size()));
        // Listed before it is connected, because connecting can create a time proxy, and that
        // collects its associations from mInputs.
        ListInput(input);
        ConnectInputToData(input, source, token.GetDataSetID(), false, true, false, false);
        // The token's unit comes after the connection, since connecting inserts the default unit
        // converter.
        if (token.GetUnitOfMeasure() != ZData::UnitType::None)
            SetUnitForInput(input, token.GetUnitOfMeasure());
        if (!mRemovingAllInputs && mNumberOfTimeAlignedInputs >= 2 && !HasTimeIndependentMeasurement())
            CreateIndependentMeasurement(ZData::IndependentMeasurementType::Time);
    }
    if (!mStatisticsDisabled) {
        input->SetInputForStats(nullptr);
        input->SetBundleForStats(GetDataBundleInterface());
    }
    return input->mBundleIndex;
}

void ZDataBundle::BeginBatchAdd() { mBatchAdding = true; }

void ZDataBundle::EndBatchAdd(bool suppressReset)
{
    // Cleared first, so the reset below no longer counts as part of the batch. With suppressReset
    // the reset is still called, but with Undefined as its cause. If no input has data there is
    // nothing to align and the call is left out.
    mBatchAdding = false;
    if (AtLeastOneInputConnectedToData())
        ResetAlignment(suppressReset ? ZData::BundleDataChangeAction::Undefined
                                     : ZData::BundleDataChangeAction::InputAddedRemoved,
                       ZData::DataValueChangeAction::Undefined, false);
}

// The reset is kept out of _RemoveDataInput so that _RemoveAllDataInputs can call that in a loop
// without realigning after each step.
void ZDataBundle::RemoveDataInput(unsigned int position)
{
    _RemoveDataInput(position);
    ResetAlignment(ZData::BundleDataChangeAction::InputAddedRemoved, ZData::DataValueChangeAction::Undefined, true);
}

// Later inputs move down by one, and their numbers are lowered to match. Removing 1 from inputs 0,
// 1 and 2 turns number 2 into 1, which agrees with the list again once removeAt has run. The
// caller has to reset the alignment.
void ZDataBundle::_RemoveDataInput(unsigned int position)
{
    if (position >= unsigned(mInputs.size()))
        return;
    // An undo must never restore into the input that took this one's place.
    RenumberRecoverableListeners(position);
    for (int i = int(position) + 1; i < mInputs.size(); ++i)
        if (mInputs[i]->mBundleIndex > 0)
            --mInputs[i]->mBundleIndex;
    ZDataInput* input = mInputs[int(position)];
    CancelInterpolationForInput(input);
    input->KillStats();
    // Uses the normal connection path, so listeners hear of the disconnect while the input still
    // exists and carries its old position.
    ConnectInputToData(input, nullptr, ZData::NullSetID, true, true, false, false);
    {
        // The input leaves the list under the write lock and is deleted afterwards, so a reader
        // holding the read lock can't find a deleted one.
        ZWriteLocker locker(&mInputListLock);
        mInputs.removeAt(int(position));
    }
    // This pointer doesn't own the input and would dangle after the delete.
    if (mAligningInput == input)
        mAligningInput = nullptr;
    delete input;
}

void ZDataBundle::_RemoveAllDataInputs()
{
    // Keeps ConnectInputToData from creating a time proxy on behalf of inputs that are about to
    // go. The proxies are told to treat the whole removal as one batch.
    mRemovingAllInputs = true;
    for (ZData::IIndependentMeasurement* proxy : mIndependentMeasurements)
        proxy->BeginBatchAddRemove();
    KillAllStatistics();
    // Position 0 is removed again and again because the rest shift down each time; a rising index
    // would skip every second input.
    while (!mInputs.isEmpty())
        _RemoveDataInput(0);
    if (mIndependentInput) {
        mIndependentInput->ConnectToData(nullptr, ZData::NullSetID, false);
        delete mIndependentInput;
        mIndependentInput = nullptr;
    }
    for (ZData::IIndependentMeasurement* proxy : mIndependentMeasurements)
        proxy->EndBatchAddRemove();
    mAligningInput = nullptr;
    mNumberOfTimeAlignedInputs = 0;
    mRemovingAllInputs = false;
    mInputsRemoved = true;
}

ZData::DataError::Enum ZDataBundle::ConnectInputToData(unsigned int position, const ZDataToken& token)
{
    ZDataInput* input = GetInput(position);
    if (!input)
        return ZData::DataError::InputIndexInvalid;
    ZData::IDataSource* source = nullptr;
    // This special ID keeps the input's source and changes just the set. Any other ID is looked
    // up, and a source that isn't found is passed on as null.
    if (token.GetDataSourceID() == ZData::UseCurrentSourceID) {
        source = input->GetDataSource();
    } else if (ZDataRepository* repository = ZDataRepository::Instance()) {
        source = repository->GetDataSource(token.GetDataSourceID());
    }
    ConnectInputToData(input, source, token.GetDataSetID(), false, true, false, false);
    if (token.GetUnitOfMeasure() != ZData::UnitType::None)
        SetUnitForInput(input, token.GetUnitOfMeasure());
    return ZData::DataError::NoError;
}

void ZDataBundle::DisconnectInputFromData(unsigned int position)
{
    if (ZDataInput* input = GetInput(position))
        ConnectInputToData(input, nullptr, ZData::NullSetID, true, true, false, false);
}

// Switches the source but asks for the set the input is on now. If it has none, NullSetID leaves
// the choice to ChooseDataSetID.
void ZDataBundle::ChangeInputMeasurementConnection(unsigned int position, const ExperimentUID& sourceID)
{
    ZDataInput* input = GetInput(position);
    if (!input)
        return;
    ZDataRepository* repository = ZDataRepository::Instance();
    ZData::IDataSource* source = repository ? repository->GetDataSource(sourceID) : nullptr;
    ZData::IDataInfo* info = input->GetDataInfo();
    const ExperimentUID setID = info ? info->GetSetID() : ZData::NullSetID;
    ConnectInputToData(input, source, setID, false, true, false, false);
}

// The source stays, and the given set is used as it is, even NullSetID, because useGivenSet skips
// ChooseDataSetID.
void ZDataBundle::ChangeInputDataConnection(unsigned int position, const ExperimentUID& setID)
{
    if (ZDataInput* input = GetInput(position))
        ConnectInputToData(input, input->GetDataSource(), setID, true, true, false, false);
}

void ZDataBundle::ConnectInputToData(ZDataInput* input, ZData::IDataSource* source, const ExperimentUID& setID,
                                     bool useGivenSet, bool raiseEvents, bool replaced, bool flag)
{
    if (!input)
        return;
    // A proxy already in this bundle's list passes unchanged; another source of an independent
    // type is exchanged for the bundle's proxy of that kind.
    if (source && ZData::DataSourceType::IsIndependentMeasurementType(source->GetDataSourceType())
        && !FindIndependentProxy(source))
        source = CreateIndependentMeasurement(IndependentKindOf(source));
    const ExperimentUID set = useGivenSet ? setID : ChooseDataSetID(input, source, setID, false);
    // Remembered before the connection, because everything further down compares old with new.
    // Connecting again to the same source and set leaves both equal, so no change is notified, no
    // event raised and no alignment reset.
    ZData::IDataSource* oldSource = input->GetDataSource();
    ZData::IDataInfo* oldInfo = input->GetDataInfo();
    // Interpolation and statistics work on the old data, so both are halted before it is
    // exchanged.
    CancelInterpolationForInput(input);
    input->StopCalculatingStats();

    mConnecting = true;
    input->ConnectToData(source, set, replaced);
    mConnecting = false;

    // Read back from the input and not taken from the arguments, since the input decides what it
    // is really connected to.
    ZData::IDataSource* newSource = input->GetDataSource();
    ZData::IDataInfo* newInfo = input->GetDataInfo();
    // A constant has no data set but still has statistics, hence the second test. After a
    // disconnect neither part holds and the statistics stay stopped.
    if (newInfo || (newSource && ZData::DataSourceType::IsConstant(newSource->GetDataSourceType())))
        input->RestartStats();

    bool changed = false;
    if (newSource != oldSource || newInfo != oldInfo) {
        // Time values are tied to the other inputs through the proxy's associations, so time
        // values cached before this change are dropped.
        if (mIndependentInput)
            mIndependentInput->ClearReadCacheBuffers();
        for (ZDataInput* other : mInputs)
            if (other != input && other->GetDataSource()
                && other->GetDataSource()->GetDataSourceType() == ZData::DataSourceType::TimeMeasurement)
                other->ClearReadCacheBuffers();
        if (newSource != oldSource)
            NotifyDataSourceChanged(*input, oldSource, replaced, flag);
        if (newInfo != oldInfo)
            NotifyDataSetChanged(*input, oldInfo);
        changed = true;
    }

    // Source events come before set events. Going straight from source A to source B raises one
    // connected event that carries both, without a disconnect in between; a disconnect is raised
    // when nothing takes the old one's place.
    if (raiseEvents) {
        const unsigned int position = input->mBundleIndex;
        if (newSource && newSource != oldSource) {
            ZData::ZInputDataSourceChangedEventArgs args(position, newSource, oldSource);
            RaiseInputConnectedToDataSourceEvent(args);
        } else if (!newSource && oldSource) {
            ZData::ZInputDataSourceChangedEventArgs args(position, newSource, oldSource);
            RaiseInputDisconnectedFromDataSourceEvent(args);
        }
        if (newInfo && newInfo != oldInfo) {
            ZData::ZInputDataSetChangedEventArgs args(position, newInfo->GetSetID(), newInfo, oldInfo);
            RaiseInputConnectedToDataSetEvent(args);
        } else if (oldInfo && !newInfo) {
            ZData::ZInputDataSetChangedEventArgs args(position, ZData::NullSetID, newInfo, oldInfo);
            RaiseInputDisconnectedFromDataSetEvent(args);
        }
    }

    // Adapter, unit converter and access mode are brought into line even if nothing changed, so a
    // plain reconnect also restores the defaults.
    CheckDateTimeOffsetAdapter(*input);
    InsertInputDefaultUnitConverter(*input);
    input->SetDataAccessMode(GetCurrentDataAccessMode());

    // Two time-aligned inputs call for a common time source, so the bundle makes one unless a Time
    // or DateTime proxy already exists.
    if (!mRemovingAllInputs && mNumberOfTimeAlignedInputs >= 2 && !HasTimeIndependentMeasurement())
        CreateIndependentMeasurement(ZData::IndependentMeasurementType::Time);
    // Comes last, so the alignment starts with converters and access mode in place. A disconnected
    // input causes no reset here; RemoveDataInput does that itself.
    if (changed && input->IsConnectedToData())
        ResetAlignment(ZData::BundleDataChangeAction::InputChangedDataConnection,
                       ZData::DataValueChangeAction::Undefined, false);
}

ZData::IIndependentMeasurement* ZDataBundle::FindIndependentProxy(ZData::IDataSource* source) const
{
    // Compared by address, so a proxy of the same kind that isn't in this bundle's list doesn't
    // count.
    for (ZData::IIndependentMeasurement* proxy : mIndependentMeasurements)
        if (static_cast<ZData::IDataSource*>(proxy) == source)
            return proxy;
    return nullptr;
}

// ---- data-set choice ----

ExperimentUID ZDataBundle::ChooseDataSetID(ZDataInput* input, ZData::IDataSource* source,
                                           const ExperimentUID& requested, bool noLatestFallback) const
{
    // A set named by the caller is final. The rules below apply when NullSetID leaves the choice
    // open.
    if (!input || !source || requested != ZData::NullSetID)
        return requested;
    const ZData::DataSourceType::Enum type = source->GetDataSourceType();
    // Types without the measurement interface get no set, while index and frequency types have one
    // fixed set each. The mode bits play no part for these.
    if (!ZData::DataSourceType::SupportsIDataMeasurement(type))
        return ZData::NullSetID;
    if (type == ZData::DataSourceType::IndexMeasurement)
        return ZData::IndexSetID;
    if (type == ZData::DataSourceType::FrequencyMeasurement)
        return ZData::FrequencySetID;
    auto* measurement = dynamic_cast<ZData::IDataMeasurement*>(source);
    ZData::IDataSource* previous = input->GetDataSource();
    ExperimentUID result = ZData::NullSetID;
    // The bits of mGenericTokenMode are tried in the order 2, 1, 4, and a later one counts only
    // while no set has been found. With mode 5 (4 + 1), an input without a source gets the latest
    // set, and one that already has a source stays on its current set.
    if (mGenericTokenMode & 2)
        result = GetBestMatchDataSetIDForInput(input, source);
    // Limited to inputs that have no source yet, so an input in use doesn't jump to the latest
    // set. Error inputs pass noLatestFallback to leave this step out.
    if (result == ZData::NullSetID && (mGenericTokenMode & 1) && !previous && !noLatestFallback && measurement)
        result = measurement->GetLatestDataSetID();
    if (result == ZData::NullSetID && (mGenericTokenMode & 4)) {
        ZData::IDataInfo* info = input->GetDataInfo();
        result = info ? info->GetSetID() : ZData::NullSetID;
    }
    // The source changes and the bits gave no set: the current set is kept if the new measurement
    // has it too, otherwise its latest one is taken. Mode 0 turns this off and the result stays
    // NullSetID.
    if (result == ZData::NullSetID && previous && previous != source && mGenericTokenMode != 0) {
        ZData::IDataInfo* info = input->GetDataInfo();
        const ExperimentUID current = info ? info->GetSetID() : ZData::NullSetID;
        if (measurement && measurement->GetDataInfo(current))
            result = current;
        else if (measurement)
            result = measurement->GetLatestDataSetID();
    }
    return result;
}

ExperimentUID ZDataBundle::GetBestMatchDataSetIDForInput(const ZDataInput* input, ZData::IDataSource* source) const
{
    // Matching means finding the set that pairs with the other input, which has a clear meaning
    // with exactly two inputs.
    if (!input || !source || mInputs.size() != 2)
        return ZData::NullSetID;
    // An input that isn't in the list, such as an error input, is matched against input 0.
    const ZDataInput* other = mInputs[0] == input ? mInputs[1] : mInputs[0];
    ZData::IDataInfo* otherInfo = const_cast<ZDataInput*>(other)->GetDataInfo();
    // When the sets of both sources follow the runs, the other input's set ID is valid for this
    // source as well.
    if (other->GetDataSource() && other->GetDataSource()->DataSetsTrackRuns() && source->DataSetsTrackRuns())
        return otherInfo ? otherInfo->GetSetID() : ZData::NullSetID;
    ZDataRepository* repository = ZDataRepository::Instance();
    ZDataSource* actual = repository ? repository->GetActualDataMeasurement(source->GetID()) : nullptr;
    auto* measurement = actual ? dynamic_cast<ZData::IDataMeasurement*>(actual->GetDataSourceInterface()) : nullptr;
    if (!measurement)
        return ZData::NullSetID;
    const unsigned int count = measurement->GetNumberOfDataSets(ZData::DataSetFilter::NormalSets);
    // A single normal set is the match whatever the other input shows.
    if (count == 1) {
        QList<ExperimentUID> ids;
        measurement->GetDataSetIDList(ids, ZData::DataSetFilter::NormalSets);
        return ids.isEmpty() ? ZData::NullSetID : ids.first();
    }
    if (count > 1) {
        // With several sets the group number decides. If the other input is on number 3, number 3
        // of this source's data group is looked up; an other input without data counts as 0.
        const unsigned int number = otherInfo ? otherInfo->GetDataGroupNumber() : 0;
        ZData::IDataInfo* info = measurement->GetDataInfo(source->GetDataGroup(), number);
        return info ? info->GetSetID() : ZData::NullSetID;
    }
    return ZData::NullSetID;
}

// ---- tracking ----

void ZDataBundle::LockInputDataSetTracking(unsigned int position)
{
    if (ZDataInput* input = GetInput(position))
        input->mTrackingMode = ZData::InputLatestDataSetTrackingMode::Locked;
}

// Sets TrackLatest in every case; a different mode that was in force before the lock is not
// brought back.
void ZDataBundle::UnlockInputDataSetTracking(unsigned int position)
{
    if (ZDataInput* input = GetInput(position))
        input->mTrackingMode = ZData::InputLatestDataSetTrackingMode::TrackLatest;
}

bool ZDataBundle::IsInputTrackingDataSets(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    // Any mode except 0 counts as tracking, not just TrackLatest.
    return input && input->mTrackingMode != 0;
}

void ZDataBundle::SetLatestDataSetTrackingModeForInput(unsigned int position, int mode)
{
    if (ZDataInput* input = GetInput(position))
        input->mTrackingMode = ZData::InputLatestDataSetTrackingMode::Enum(mode);
}

int ZDataBundle::GetLatestDataSetTrackingModeForInput(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return input ? int(input->mTrackingMode) : 0;
}

void ZDataBundle::SetAllInputsTrackingModeForLatestDataSet(int mode)
{
    // Remembered as well as applied, because CreateInput gives this mode to inputs added later.
    mAllInputsTrackingMode = mode;
    for (ZDataInput* input : mInputs)
        input->mTrackingMode = ZData::InputLatestDataSetTrackingMode::Enum(mode);
}

// ---- matching ----

ZDataInput* ZDataBundle::FindMatchingInput(const ZDataToken& token, ZData::MatchCriteria::Enum criteria) const
{
    ZDataRepository* repository = ZDataRepository::Instance();
    // A token without a source matches nothing, not even an empty input.
    if (!repository || token.GetDataSourceID() == ZData::NullDataSourceID)
        return nullptr;
    // The first match in list order wins, so with two inputs on the same source the lower position
    // is found.
    for (ZDataInput* input : mInputs)
        if (input && repository->CompareTokens(token, input->GetDataToken(), criteria))
            return input;
    return nullptr;
}

bool ZDataBundle::ContainsMatch(const ZDataToken& token, ZData::MatchCriteria::Enum criteria) const
{
    return FindMatchingInput(token, criteria) != nullptr;
}

bool ZDataBundle::SyncTokenUnit(ZDataToken& token) const
{
    // Three criteria are tried in turn, so an input on the same source wins over one that merely
    // shares the generic type. If none fits, the token keeps its unit and the result is false.
    ZDataInput* input = FindMatchingInput(token, ZData::MatchCriteria::Enum(48));
    if (!input)
        input = FindMatchingInput(token, ZData::MatchCriteria::SameDataSource);
    if (!input)
        input = FindMatchingInput(token, ZData::MatchCriteria::SameGenericType);
    if (!input)
        return false;
    ZDataRepository::SetTokenUnit(token, GetCurrentUnitForInput(input->mBundleIndex));
    return true;
}

// ---- state queries ----

bool ZDataBundle::IsInputEmpty(unsigned int position) const
{
    // A position past the end counts as empty, so callers can test a position before the input
    // exists.
    ZDataInput* input = GetInput(position);
    return !input || !input->GetDataSource();
}

bool ZDataBundle::IsInputDiscreteData(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return !input || input->IsDiscreteData();
}

// One input that isn't discrete is enough for false. A bundle without inputs gives true, in line
// with IsInputDiscreteData, which also says true for a missing input.
bool ZDataBundle::IsDiscreteData() const
{
    for (ZDataInput* input : mInputs)
        if (!input->IsDiscreteData())
            return false;
    return true;
}

bool ZDataBundle::IsInputConnectedToDataSource(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return input && input->GetDataSource();
}

bool ZDataBundle::IsInputConnectedToData(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return input && input->IsConnectedToData();
}

bool ZDataBundle::AtLeastOneInputConnectedToData() const
{
    for (ZDataInput* input : mInputs)
        if (input->IsConnectedToData())
            return true;
    return false;
}

bool ZDataBundle::IsInputARunTrackedMeasurement(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return input && input->GetDataSource() && input->GetDataSource()->DataSetsTrackRuns();
}

// Inputs that are there for information are passed over, so a bundle made up of just those reports
// false even while their sets are being recorded.
bool ZDataBundle::IsActivelyCollectingData() const
{
    for (ZDataInput* input : mInputs) {
        if (input->IsInfoOnly())
            continue;
        ZData::IDataInfo* info = input->GetDataInfo();
        if (info && info->IsCollectingData())
            return true;
    }
    return false;
}

bool ZDataBundle::IsActivelyReplayingData() const
{
    for (ZDataInput* input : mInputs) {
        if (input->IsInfoOnly())
            continue;
        ZData::IDataInfo* info = input->GetDataInfo();
        if (info && info->IsReplayingData())
            return true;
    }
    return false;
}

unsigned int ZDataBundle::GetMaxDataSizeOfAllInputs(bool nonPreview) const
{
    // Stays 0 without inputs; sizes of 100 and 250 give 250.
    unsigned int largest = 0;
    for (ZDataInput* input : mInputs)
        largest = qMax(largest, nonPreview ? input->GetNonPreviewDataSize() : input->GetDataSize());
    return largest;
}

// Also true for a bundle without inputs. The handler for stopped recordings marks each input's
// frame as complete, so this holds once a recording has ended.
bool ZDataBundle::AllInputFramesHaveCompleted() const
{
    for (ZDataInput* input : mInputs)
        if (!input->mFrameComplete)
            return false;
    return true;
}

bool ZDataBundle::HasTimeIndependentMeasurement() const
{
    for (ZData::IIndependentMeasurement* proxy : mIndependentMeasurements) {
        // DateTime counts as time too, which keeps ConnectInputToData from adding a Time proxy
        // next to it.
        const ZData::IndependentMeasurementType::Enum kind = proxy->GetIndependentMeasurementType();
        if (kind == ZData::IndependentMeasurementType::Time || kind == ZData::IndependentMeasurementType::DateTime)
            return true;
    }
    return false;
}

// ---- typed access ----

ZData::DataSourceType::Enum ZDataBundle::GetSourceTypeOfInput(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return input && input->GetDataSource() ? input->GetDataSource()->GetDataSourceType()
                                           : ZData::DataSourceType::Undefined;
}

namespace {

// Goes from the input's source to the actual measurement the repository keeps under the same ID.
// The type must be exactly the one asked for. An empty input, a wrong type, no repository or a
// failed lookup all give null.
ZData::IDataMeasurement* ActualMeasurementOf(ZDataInput* input, ZData::DataSourceType::Enum type)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!input || !input->GetDataSource() || !repository || input->GetDataSource()->GetDataSourceType() != type)
        return nullptr;
    ZDataSource* actual = repository->GetActualDataMeasurement(input->GetDataSource()->GetID());
    return actual ? dynamic_cast<ZData::IDataMeasurement*>(actual->GetDataSourceInterface()) : nullptr;
}

} // namespace

ZData::IDataMeasurement* ZDataBundle::GetSensorMeasurementAccess(unsigned int position) const
{
    return ActualMeasurementOf(GetInput(position), ZData::DataSourceType::SensorMeasurement);
}

ZData::IDataMeasurement* ZDataBundle::GetCalculationMeasurementAccess(unsigned int position) const
{
    return ActualMeasurementOf(GetInput(position), ZData::DataSourceType::CalculationMeasurement);
}

ZData::IDataMeasurement* ZDataBundle::GetUserEnteredDataMeasurementAccess(unsigned int position) const
{
    return ActualMeasurementOf(GetInput(position), ZData::DataSourceType::UserEnteredDataMeasurement);
}

ZData::ISingleValueDataSource* ZDataBundle::GetSingleValueAccess(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!input || !input->GetDataSource() || !repository
        || !ZData::DataSourceType::IsConstant(input->GetDataSource()->GetDataSourceType()))
        return nullptr;
    // Constants are found through a lookup of their own, which is why ActualMeasurementOf isn't
    // used here.
    ZSingleValueDataSource* actual = repository->GetActualSingleValueSource(input->GetDataSource()->GetID());
    return actual ? actual->GetSingleValueDataSourceInterface() : nullptr;
}

ZData::IDataMeasurement* ZDataBundle::GetDataMeasurementAccess(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!input || !repository)
        return nullptr;
    // Takes a source of any type, unlike the typed getters above, and leaves it to the repository
    // to answer for an empty input's null ID.
    return repository->GetDataMeasurement(input->GetDataSource() ? input->GetDataSource()->GetID()
                                                                 : ZData::NullDataSourceID);
}

ZData::IDataSource* ZDataBundle::GetDataSourceAccess(unsigned int position) const
{
    // Held across both the lookup and the read, so _RemoveDataInput can't unlist and delete the
    // input in between.
    ZReadLocker locker(&mInputListLock);
    ZDataInput* input = GetInput(position);
    return input ? input->GetDataSourceLocked() : nullptr;
}

ZData::IDataInfo* ZDataBundle::GetInputDataInfo(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return input ? input->GetDataInfo() : nullptr;
}

// ---- number formatters ----

void ZDataBundle::SetNumberFormatterForInput(unsigned int position, const ZNumberFormatter& formatter)
{
    if (ZDataInput* input = GetInput(position))
        input->SetNumberFormatter(formatter, false);
}

ZNumberFormatter ZDataBundle::GetCurrentNumberFormatterForInput(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return input ? input->GetNumberFormatter() : ZNumberFormatter();
}

ZNumberFormatter ZDataBundle::GetDefaultNumberFormatterForInput(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    // Asks the source and not the input, so the default can be seen even while the input uses a
    // formatter of its own.
    return input && input->GetDataSource() ? input->GetDataSource()->GetNumberFormatter() : ZNumberFormatter();
}

void ZDataBundle::SetDefaultNumberFormatterForInput(unsigned int position)
{
    if (ZDataInput* input = GetInput(position))
        input->SetDefaultNumberFormatter();
}

bool ZDataBundle::IsInputUsingDefaultFormatter(unsigned int position) const
{
    ZDataInput* input = GetInput(position);
    return input && input->IsUsingDefaultFormatter();
}

void ZDataBundle::KillAllStatistics()
{
    for (ZDataInput* input : mInputs)
        input->KillStats();
}

// ---- proxies ----

ZData::IIndependentMeasurement*
ZDataBundle::FindIndepedentMeasurementInList(ZData::IndependentMeasurementType::Enum kind) const
{
    // The kind must match exactly: Time and DateTime are two different entries here, although
    // HasTimeIndependentMeasurement accepts either.
    for (ZData::IIndependentMeasurement* proxy : mIndependentMeasurements)
        if (proxy->GetIndependentMeasurementType() == kind)
            return proxy;
    return nullptr;
}

// Hands back the existing proxy if there is one, so the list holds at most one of each kind. A new
// proxy is registered with this bundle as its user and has to go back through
// ReleaseIndependentMeasurements. Null means the repository supplied none.
ZData::IDataSource* ZDataBundle::CreateIndependentMeasurement(ZData::IndependentMeasurementType::Enum kind)
{
    if (ZData::IIndependentMeasurement* existing = FindIndepedentMeasurementInList(kind))
        return existing;
    ZDataRepository* repository = ZDataRepository::Instance();
    ZData::IDataSource* made = repository ? repository->AddProxyIndependentMeasurement(kind, this) : nullptr;
    auto* proxy = dynamic_cast<ZData::IIndependentMeasurement*>(made);
    if (!proxy)
        return nullptr;
    proxy->SourceDeletedEvent.Subscribe(SourceDeletedDelegate(this, &ZDataBundle::OnIndependentMeasurementDeleted));
    proxy->SetInformationOnly(mInformationOnly);
    // The proxy learns of the inputs that already have a source, in one batch. A bundle that is
    // there for information makes no associations.
    if (!mInformationOnly) {
        proxy->BeginBatchAddRemove();
        for (ZDataInput* input : mInputs)
            if (input->GetDataSource())
                proxy->AddAssociation(input->GetDataToken());
        proxy->EndBatchAddRemove();
    }
    mIndependentMeasurements.append(proxy);
    if (kind == ZData::IndependentMeasurementType::Time || kind == ZData::IndependentMeasurementType::DateTime) {
        // A hidden input without an owner reads the time proxy. It is made once and reused, so a
        // later DateTime proxy takes the place of a Time proxy on it. It isn't in mInputs, so
        // _RemoveAllDataInputs and the destructor delete it separately.
        if (!mIndependentInput)
            mIndependentInput = new ZDataInput(nullptr);
        mIndependentInput->SetInfoOnly(mInformationOnly);
        mIndependentInput->ConnectToData(proxy, ZData::AutoSetID, false);
        // Locked, so that this input stays on the automatic set and isn't moved when new sets
        // arrive.
        mIndependentInput->mTrackingMode = ZData::InputLatestDataSetTrackingMode::Locked;
    }
    return proxy;
}

// The source is already being deleted, so the proxy is just unsubscribed and unlisted, not
// released to the repository.
void ZDataBundle::OnIndependentMeasurementDeleted(ZData::IDataSource& source, ZData::ZDataSourceDeletedEventArgs&)
{
    for (int i = 0; i < mIndependentMeasurements.size(); ++i) {
        if (mIndependentMeasurements[i]->GetID() == source.GetID()) {
            mIndependentMeasurements[i]->SourceDeletedEvent.Unsubscribe(
                SourceDeletedDelegate(this, &ZDataBundle::OnIndependentMeasurementDeleted));
            mIndependentMeasurements.removeAt(i);
            // Leaves at once, as the index no longer fits the shortened list and a kind has one
            // entry at most.
            return;
        }
    }
}

void ZDataBundle::GetListOfIndependentTypeMeasurements(QList<ZData::IIndependentMeasurement*>& list) const
{
    // Replaces what the caller's list held. The caller gets its own list, but the proxies in it
    // stay in the bundle's care.
    list = mIndependentMeasurements;
}

ExperimentUID ZDataBundle::GetDataSetForErrorInput(unsigned int inputIndex, ZData::ErrorUncertaintyValue::Enum side,
                                                   ZDataToken token) const
{
    ZDataInput* input = GetInput(inputIndex);
    if (!input)
        return ZData::NullSetID;
    ZDataRepository* repository = ZDataRepository::Instance();
    ZData::IDataSource* source = repository ? repository->GetDataSource(token.GetDataSourceID()) : nullptr;
    // GetErrorInput is asked for Upper (0) or Lower (1) and nothing else. For another side, or
    // without an error input, ChooseDataSetID gets null and returns the token's set unchanged.
    // Nothing is connected here; the method only works out the set.
    ZDataInput* errorInput = side == 0 || side == 1 ? input->GetErrorInput(side) : nullptr;
    return ChooseDataSetID(errorInput, source, token.GetDataSetID(), true);
}

// ---- recording state ----

void ZDataBundle::OnRepositoryStartedRecordingData(ZData::IRepository&, ZData::DataCollectionEventArgs& args)
{
    if (mInformationOnly)
        return;
    // Copied before the switch, which reads the fixed-length flag and may overwrite the preview
    // length.
    mCollectionState.mRecordingMode = args.mRecordingMode;
    mCollectionState.mPreviousRecordingMode = args.mPreviousRecordingMode;
    mCollectionState.mPreviewLength = args.mCountdownTime;
    mCollectionState.mFixedLength = args.mCountdown;
    mCollectionState.mRecordingSetID = args.mDataSetID;
    if (mPreviewEnabled) {
        switch (args.mRecordingMode) {
        case ZData::RecordingMode::PreStart:
            if (mCollectionState.mFixedLength && mXYPreviewMode == 1)
                mCollectionState.mPreviewLength = 0.0;
            // Waiting alignment work is thrown away and its timer stopped before the preview
            // adapters are checked for the recording to come.
            ClearAligningTasks();
            mAlignTimer.Stop();
            for (ZDataInput* input : mInputs)
                CheckPreviewAdaptersforInput(*input);
            break;
        case ZData::RecordingMode::Manual:
            for (ZDataInput* input : mInputs)
                CheckPreviewAdaptersforInput(*input);
            break;
        case ZData::RecordingMode::Continuous:
            // Drops waiting tasks from the front up to the first one that removes previews, as
            // that one still has to run. A queue of A, B, RemovePreviews, C becomes
            // RemovePreviews, C. If both inputs are parameters or index, nothing is dropped.
            while (!mAligningTasks.isEmpty() && !(mAligningTasks.first()->mFlags & AligningTransaction::RemovePreviews)
                   && !BothInputsAreDataParametersOrIndex())
                delete mAligningTasks.takeFirst();
            // Stopped only when the queue is empty; otherwise the tasks that were kept would not
            // be run.
            if (mAligningTasks.isEmpty())
                mAlignTimer.Stop();
            break;
        default:
            break;
        }
    }
    // Done for every recording mode, and also when previews are turned off.
    for (ZDataInput* input : mInputs)
        CheckDateTimeOffsetAdapter(*input);
}

void ZDataBundle::OnRepositoryStoppedRecordingData(ZData::IRepository&, ZData::DataCollectionEventArgs& args)
{
    if (mInformationOnly)
        return;
    for (ZDataInput* input : mInputs) {
        // No more data will come, so each frame counts as complete, even one cut short. In
        // CompleteFrame mode double buffering ends as well, since there is no further frame to
        // wait for.
        input->mFrameComplete = true;
        if (mFrameMode == ZData::FrameMode::CompleteFrame)
            input->EndDoubleBuffering();
    }
    RemoveAllPreviewAdapters();
    mCollectionState.mRecordingMode = args.mRecordingMode;
    mCollectionState.mPreviousRecordingMode = args.mPreviousRecordingMode;
    mCollectionState.mPreviewLength = args.mCountdownTime;
    mCollectionState.mFixedLength = args.mCountdown;
    // The recording set and the sampling targets belong to a single recording, so they are emptied
    // here while the other fields take the values from the event.
    mCollectionState.mRecordingSetID = ZData::NullUniqueGroupID;
    mCollectionState.mManualSamplingTargets.clear();
    mManualSampleTarget = ZDataAddress(ZDataToken(), -1);
}

void ZDataBundle::OnManualSamplingTargetsChanged(ZData::IRepository&,
                                                 const ZData::ManualSamplingTargetsChangedEventArgs& args)
{
    if (mInformationOnly)
        return;
    mCollectionState.mManualSamplingTargets = args.mTargets;
    qint32 index = -1;
    // The first target whose source belongs to an input supplies the index. With targets A at 4
    // and B at 7 and only B in the bundle, the result is 7; with neither it stays -1.
    for (const ZDataAddress& target : args.mTargets) {
        if (FindMatchingInput(target.mToken, ZData::MatchCriteria::SameDataSource)) {
            index = target.mIndex;
            break;
        }
    }
    // Only the index is carried over, not the target's token. The adapters are told even when it
    // is -1, which clears an earlier target.
    mManualSampleTarget.mIndex = index;
    SetAdapterManualSampleTargetValue(mManualSampleTarget);
}

// ---- task timer ----

void ZDataBundle::OnTaskTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    // One task is performed per tick, so a long queue doesn't block the thread in one go: three
    // tasks take three ticks, and the third tick stops the timer.
    if (!mTasks.isEmpty()) {
        // Taken off the queue before it runs, so a task that queues more work or clears the queue
        // doesn't touch the one in hand.
        BundleTask* task = mTasks.takeFirst();
        PerformOneTask(task);
        delete task;
    }
    // Checked after the task has run, so work it has just added keeps the timer going.
    if (mTasks.isEmpty())
        mTaskTimer.Stop();
}

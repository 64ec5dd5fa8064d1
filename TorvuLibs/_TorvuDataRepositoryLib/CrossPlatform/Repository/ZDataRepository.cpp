/*
 * Runs the life cycle of the one repository: creating it, listening to the hardware manager,
 * building the clocks, and emptying everything on reset or stop. Startup and Reset both build
 * their contents through CommonInit, and Shutdown and Reset both empty them through
 * RemoveAllDataSources, so the starting state and the teardown order are each kept in one place.
 * Released bundles and independent measurements wait in lists until a timer or a direct call to
 * DoGarbageCollection deletes them. A second timer delays the storage overflow notice, which is
 * not repeated while its flag stays set.
 */
#include "Repository/ZDataRepository.h"

#include "Bundles/ZDataBundle.h"
#include "Events/ZDelegate.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Parameters/ZDataParameterManager.h"
#include "Repository/SurrogateTimeSync.h"
#include "Selections/ZSelectionManager.h"
#include "Sources/IIndependentMeasurement.h"
#include "Sources/ZDataSource.h"
#include "Sources/ZDataTimer.h"
#include "Sources/ZTimeMeasurement.h"
#include "Storage/ZStorageCacheBase.h"
#include "Symbols/ZDataSymbol.h"
#include "System/ZModuleInstance.h"
#include "Units/ZUnitManager.h"
#include "Zelka/IZelka.h"

#include <QDebug>

ZDataRepository* ZDataRepository::sInstance = nullptr;

namespace {

using TimerDelegate = ZTwoArgDelegate<ZDataRepository, ZDataRepository, ZTimer&, ZTimerElapsedEventArgs&>;

// Subscribing and unsubscribing build the delegate from the same repository and handler, so an
// unsubscription names the same target as the subscription before it. Args is deduced from the
// event and the handler together, so a handler with the wrong argument type does not compile.
template <typename Args>
void Connect(bool subscribe, ZEvent<Zelka::IZelka&, Args&>& event, ZDataRepository* repository,
             void (ZDataRepository::*handler)(Zelka::IZelka&, Args&))
{
    ConnectEvent(subscribe, event,
                 ZTwoArgDelegate<ZDataRepository, ZDataRepository, Zelka::IZelka&, Args&>(repository, handler));
}

} // namespace

void ZData::StartRepository() { ZDataRepository::Start(); }

void ZData::StopRepository() { ZDataRepository::Stop(); }

ZData::IRepositoryRunControl* ZData::RepositoryRunControl()
{
    return ZDataRepository::Instance();
}

ZData::IRepositoryTrialControl* ZData::RepositoryTrialControl()
{
    return ZDataRepository::Instance();
}

ZDataRepository::ZDataRepository()
    : mRepositoryTaskTimer(TimerRepeat::Repeating), mGarbageCollectionTimer(TimerRepeat::Repeating)
{
}

ZDataRepository::~ZDataRepository()
{
    Shutdown();
    // Bundles still held go with the repository.
    const QList<ZDataBundle*> bundles = mBundles.values();
    // The bundles were copied to a list and the map is emptied before they are deleted, so the
    // deletion runs over a list that a bundle's destructor cannot change through mBundles.
    mBundles.clear();
    qDeleteAll(bundles);
    DoGarbageCollection();
}

// Does nothing once the instance has started. An instance that exists but has not started goes
// through the setup below without being made again.
void ZDataRepository::Initialize()
{
    if (!sInstance) {
        sInstance = new ZDataRepository;
        // Registered before Startup, so code that runs during the setup can already reach the
        // repository through ZData::Repository().
        ZData::RegisterRepository(sInstance);
    } else if (sInstance->mStarted) {
        return;
    }
    ZStorageCacheBase::InitTempFiles(ZModuleInstance::GetModuleName());
    ZUnitManager::Initialize();
    ZDataParameterManager::Start();
    ZSelectionManager::Initialize();
    sInstance->Startup();
}

// May be called when there is no instance; the parameter manager is stopped either way.
void ZDataRepository::Stop()
{
    if (ZDataRepository* instance = sInstance) {
        // Checked before the delete, while the pointer is still valid, so that the registration is
        // cleared only if it names this instance. A different registered repository stays in
        // place.
        const bool registered = ZData::Repository() == instance;
        // Sources still reach the repository while they are destroyed.
        delete instance;
        sInstance = nullptr;
        if (registered)
            ZData::RegisterRepository(nullptr);
    }
    ZDataParameterManager::Stop();
}

void ZDataRepository::Startup()
{
    if (mStarted)
        return;
    mGarbageCollectionTimer.Elapsed.Subscribe(TimerDelegate(this, &ZDataRepository::OnGarbageCollectionTimerElapsed));
    mGarbageCollectionTimer.Stop();
    mGarbageCollectionTimer.SetInterval(1);
    mRepositoryTaskTimer.Stop();
    mRepositoryTaskTimer.SetInterval(1);
    mRepositoryTaskTimer.Elapsed.Subscribe(TimerDelegate(this, &ZDataRepository::OnRepositoryTaskTimerElapsed));
    // The masters and the data timer are made before the hardware events are connected, so the
    // first measurement event already finds them.
    CommonInit();
    // Before the hardware manager starts there is nothing to listen to.
    if (Zelka::IZelka* hardware = Zelka::Hardware()) {
        ConnectHardwareEvents(*hardware, true);
        // Kept so that Shutdown can tell whether the running manager is still the one subscribed
        // to here.
        mSubscribedHardware = hardware;
    } else {
        qWarning("ZDataRepository: started before the hardware manager; sensors connected later get no "
                 "measurements in the repository");
    }
    mStarted = true;
}

// One list serves both directions, so what Startup connects is exactly what Shutdown disconnects.
// A new hardware event needs a single line here.
void ZDataRepository::ConnectHardwareEvents(Zelka::IZelka& hardware, bool subscribe)
{
    Connect(subscribe, hardware.MeasurementAdded, this, &ZDataRepository::OnMeasurementAdded);
    Connect(subscribe, hardware.MeasurementRemoved, this, &ZDataRepository::OnMeasurementRemoved);
    Connect(subscribe, hardware.MeasurementRestored, this, &ZDataRepository::OnMeasurementRestored);
    Connect(subscribe, hardware.CanRemoveMeasurement, this, &ZDataRepository::OnCanRemoveMeasurement);
    Connect(subscribe, hardware.MeasurementValid, this, &ZDataRepository::OnMeasurementValid);
    Connect(subscribe, hardware.MeasurementInvalid, this, &ZDataRepository::OnMeasurementInvalid);
    Connect(subscribe, hardware.BeginAddingMeasurements, this, &ZDataRepository::OnBeginAddingMeasurementsHandler);
    Connect(subscribe, hardware.EndAddingMeasurements, this, &ZDataRepository::OnEndAddingMeasurementsHandler);
    Connect(subscribe, hardware.BeginRemovingMeasurements, this,
            &ZDataRepository::OnBeginRemovingMeasurementsHandler);
    Connect(subscribe, hardware.EndRemovingMeasurements, this, &ZDataRepository::OnEndRemovingMeasurementsHandler);
    Connect(subscribe, hardware.SensorAdded, this, &ZDataRepository::OnSensorAdded);
    Connect(subscribe, hardware.CanRemoveSensor, this, &ZDataRepository::OnCanRemoveSensor);
    Connect(subscribe, hardware.ChannelIDNameChanged, this, &ZDataRepository::OnSensorChannelIDNameChanged);
    Connect(subscribe, hardware.VideoSensorAdded, this, &ZDataRepository::OnVideoSensorAdded);
    Connect(subscribe, hardware.VideoSensorRemoved, this, &ZDataRepository::OnVideoSensorRemoved);
    Connect(subscribe, hardware.VideoSensorRestored, this, &ZDataRepository::OnVideoSensorRestored);
    Connect(subscribe, hardware.VideoSensorConnected, this, &ZDataRepository::OnVideoSensorConnected);
    Connect(subscribe, hardware.VideoSensorDisconnected, this, &ZDataRepository::OnVideoSensorDisconnected);
    Connect(subscribe, hardware.VideoMeasurementAdded, this, &ZDataRepository::OnVideoMeasurementAdded);
    Connect(subscribe, hardware.VideoMeasurementRemoved, this, &ZDataRepository::OnVideoMeasurementRemoved);
    Connect(subscribe, hardware.VideoMeasurementRestored, this, &ZDataRepository::OnVideoMeasurementRestored);
    Connect(subscribe, hardware.CanRemoveVideoSensor, this, &ZDataRepository::OnCanRemoveVideoSensor);
    Connect(subscribe, hardware.SensorConnected, this, &ZDataRepository::OnSensorConnectedOrDisconnected);
    Connect(subscribe, hardware.SensorDisconnected, this, &ZDataRepository::OnSensorConnectedOrDisconnected);
    Connect(subscribe, hardware.InterfaceSubtypeChanged, this, &ZDataRepository::OnInterfaceSubtypeChanged);
}

// Puts the collection state back to idle and makes new clocks. It must run after any collection
// has ended and the old sources are gone, because it overwrites mDataTimer without deleting what
// the pointer held.
void ZDataRepository::CommonInit()
{
    ZDataValue::InitializeEnvironment();
    CreateMasterMeasurements();
    mPredictionSetCounter = 0;
    mCurrentRecordingMode = ZData::RecordingMode::None;
    mPreviousRecordingMode = ZData::RecordingMode::None;
    mCollectionDataSetID = ExperimentUID();
    mCollectionDataGroup = ZData::DataParameter::DataGroup::Enum(0);
    mCountdownTime = 0.0;
    mCountdown = false;
    mManualSamplingTargets.clear();
    mRunStopTime = ZData::MaxTimeValue;
    mCollectionKind = CollectionKind::None;
    // The master run clock, after the masters it follows.
    mDataTimer = new ZDataTimer(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), mMasterTime);
    // The repository takes a reference of its own, so the timer counts as in use before any client
    // asks for it.
    mDataTimer->AddMeasurementReference();
    mDataSources.append(mDataTimer);
}

void ZDataRepository::Shutdown()
{
    if (!mStarted)
        return;
    // Cleared first, so a call that comes back here during the teardown returns at the check
    // above.
    mStarted = false;
    mResetInProgress = true;
    mRepositoryTaskTimer.Stop();
    mRepositoryTaskTimer.Elapsed.Unsubscribe(TimerDelegate(this, &ZDataRepository::OnRepositoryTaskTimerElapsed));
    // Collection ends before RemoveAllDataSources, while the sources taking part in it still
    // exist.
    if (IsCollectingData())
        StopDataCollection();
    // A manager that stopped running is left alone; its events let go of us when either side goes.
    if (mSubscribedHardware && Zelka::IsZelkaSubsystemRunning() && Zelka::Hardware() == mSubscribedHardware)
        ConnectHardwareEvents(*mSubscribedHardware, false);
    mSubscribedHardware = nullptr;
    mGarbageCollectionTimer.Stop();
    mGarbageCollectionTimer.Elapsed.Unsubscribe(
        TimerDelegate(this, &ZDataRepository::OnGarbageCollectionTimerElapsed));
    DoGarbageCollection();
    RemoveAllDataSources();
    ZSelectionManager::Shutdown();
    mResetInProgress = false;
}

// Replaces the contents but keeps the object, its hardware subscriptions and its started state, so
// pointers to the repository stay valid while pointers to its sources do not.
void ZDataRepository::Reset()
{
    mUnitFormatForDefaultUnits = ZData::UnitFormat::Enum(-1);
    mResetInProgress = true;
    if (IsCollectingData())
        StopDataCollection();
    DoGarbageCollection();
    ZSelectionManager::Instance()->Reset();
    RemoveAllDataSources();
    if (ZDataParameterManager* parameters = ZDataParameterManager::Instance())
        parameters->Reset();
    // The subscribers go only after the old sources have been removed and before CommonInit builds
    // new ones. Clients of these five events have to subscribe again after a reset.
    DataSourceAdded.RemoveAllDelegates();
    DataSourceDeleted.RemoveAllDelegates();
    DataSourceUndeleted.RemoveAllDelegates();
    StartedRecordingData.RemoveAllDelegates();
    StoppedRecordingData.RemoveAllDelegates();
    CommonInit();
    // Comes after CommonInit, so the constants join the newly built repository rather than the one
    // just emptied.
    AddRegisteredSystemConstants();
    ZDataSymbol::Reset();
    mResetInProgress = false;
}

// Removes the sources in order of dependence. With a sensor, a master time, the data timer, a
// calculation and a non-master axis in the list, the calculation goes first, then the data timer,
// the master time, the axis and last the sensor. The final loop ends only because
// RemoveListedSource takes its source out of mDataSources.
void ZDataRepository::RemoveAllDataSources()
{
    for (ZDataBundle* bundle : mBundles)
        bundle->SetRepositoryRemovingAllSources(true);
    // These lists hold plain pointers, and removing one source may take others with it. Each entry
    // is therefore looked up in mDataSources, by address alone, before it is used.
    QList<ZDataSource*> calculations;
    QList<ZDataSource*> proxies;
    for (ZDataSource* source : mDataSources) {
        // Every source is marked before the first one is removed, so a removal that touches other
        // sources finds them marked too.
        source->SetTearDownBegun();
        const ZData::DataSourceType::Enum type = source->GetDataSourceType();
        auto* axis = ZData::DataSourceType::IsIndependentMeasurementType(type)
            ? dynamic_cast<ZData::IIndependentMeasurement*>(source->GetDataSourceInterface())
            : nullptr;
        if (axis)
            axis->BeginBatchAddRemove();
        // The calculation test comes first, so a calculation that is also an axis is removed with
        // the calculations. Master axes are left out of both lists and go with the clocks.
        if (type == ZData::DataSourceType::CalculationMeasurement
            || ZData::DataSourceType::IsParameterBasedCalculation(type))
            calculations.append(source);
        else if (axis && !axis->IsMaster())
            proxies.append(source);
    }
    // Calculations go first: they read the sources below while they are taken apart.
    for (ZDataSource* calculation : calculations)
        if (mDataSources.contains(calculation))
            RemoveListedSource(calculation, false);
    // Frees what the calculations released now, instead of on a later timer tick, so it is gone
    // before the clocks are.
    DoGarbageCollection();
    // Cleared before the timer is destroyed, so the member does not point to a deleted object
    // during the removals that follow.
    mDataTimer = nullptr;
    // Then the clocks: the data timer and the time masters.
    QList<ZDataSource*> clocks;
    for (ZDataSource* source : mDataSources)
        if (source->GetDataSourceType() == ZData::DataSourceType::DataTimer)
            clocks.append(source);
    // The masters are added after the data timer because the timer was built on mMasterTime and
    // has to go before it.
    for (ZDataSource* master : {static_cast<ZDataSource*>(mMasterTime), static_cast<ZDataSource*>(mMasterDateTime)})
        if (master)
            clocks.append(master);
    for (ZDataSource* clock : clocks)
        if (mDataSources.contains(clock))
            RemoveListedSource(clock, false);
    for (ZDataSource* proxy : proxies)
        if (mDataSources.contains(proxy))
            RemoveListedSource(proxy, false);
    DoGarbageCollection();
    // Then everything else in list order, deleted sources included; also what
    // listeners register while the others go.
    while (!mDataSources.isEmpty())
        RemoveListedSource(mDataSources.first(), false);
    DoGarbageCollection();
}

// Each kind of collection has its own way to end, so the stop is chosen by the kind recorded in
// mCollectionKind. With None there is nothing to do.
void ZDataRepository::StopDataCollection()
{
    switch (mCollectionKind) {
    case CollectionKind::RunData:
        StopCollectingRunData();
        break;
    case CollectionKind::RemoteRunData:
        StopCollectingRemoteRunData();
        break;
    case CollectionKind::LoggedData:
        StopCollectingLoggedData();
        break;
    case CollectionKind::Replay:
        StopDataReplay();
        break;
    case CollectionKind::None:
        break;
    }
}

// Each object leaves its list before it is deleted. If its destructor releases another object of
// the same kind, that one joins the list and the same loop deletes it too. Stopping the repeating
// timer first makes each start of it lead to one pass.
void ZDataRepository::DoGarbageCollection()
{
    mGarbageCollectionTimer.Stop();
    while (!mReleasedBundles.isEmpty())
        delete mReleasedBundles.takeFirst();
    while (!mReleasedIndependentMeasurements.isEmpty())
        delete mReleasedIndependentMeasurements.takeFirst();
}

void ZDataRepository::OnGarbageCollectionTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    DoGarbageCollection();
}

// Only starts a timer, so listeners are not called from inside the storage operation that failed.
// Three failures before the timer elapses lead to one notice.
void ZDataRepository::NotifyDataStorageOverflow()
{
    // Started once, never pushed back: failures closer together than the period would keep the notice away.
    if (!mStorageOverflowNotified && !mRepositoryTaskTimer.IsActive())
        mRepositoryTaskTimer.Start();
}

void ZDataRepository::OnRepositoryTaskTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    ReportStorageOverflow();
}

// Delivers a waiting notice at once instead of at the next tick; an active task timer is the sign
// that one is waiting.
void ZDataRepository::ReportPendingStorageOverflow()
{
    if (mRepositoryTaskTimer.IsActive())
        ReportStorageOverflow();
}

void ZDataRepository::ReportStorageOverflow()
{
    // The timer repeats, so it is stopped before listeners run; otherwise it would go on ticking
    // after the notice.
    mRepositoryTaskTimer.Stop();
    if (mStorageOverflowNotified)
        return;
    // Set before the subscriber check, so an overflow counts as reported even when nobody listens.
    // Being set before the event is raised, it also keeps a failure during a listener's work from
    // starting the timer again.
    mStorageOverflowNotified = true;
    if (!RepositoryError.HasDelegates())
        return;
    ZData::RepositoryErrorEventArgs args(ZData::RepositoryErrorEventArgs::StorageOverflow);
    RepositoryError.Raise(*this, args);
}

/*
 * Runs the recording state machine: StartRecording prepares the sensors, creates the run in the
 * repository, starts sampling and moves to Waiting or Recording, and StopActivity leads back to
 * Idle through FinishStop. Condition triggers, finished bursts and storage overflows arrive inside
 * other objects' event calls, so their handlers just set pending flags, which OnDeferred acts on
 * later from a timer. The class also owns the settings sets, keeps their sensors in step with the
 * hardware and passes on changes of the current set. Hardware and repository are looked up when
 * needed and may be null.
 */
#include "ExperimentControl/ZExperimentControl.h"

#include "Conditions/ZConditionTriggeredEventArgs.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZDataParameter.h"
#include "Events/ZDelegate.h"
#include "Namespaces/Namespace.h"
#include "Namespaces/ZNamespaceFactory.h"
#include "Parameters/ZDataParameterManager.h"
#include "Repository/IRepository.h"
#include "Repository/ZRepositoryEventArgs.h"
#include "Sources/IDataTimer.h"
#include "Tokens/ZDataToken.h"
#include "Zelka/HardwareEventArgs.h"
#include "Zelka/IFrameMode.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"
#include "Zelka/SensorEventArgs.h"

#include <QDomElement>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace ExperimentControls {

const QString State::names[5] = {
    QStringLiteral("Idle"),     QStringLiteral("Waiting"),    QStringLiteral("Recording"),
    QStringLiteral("Playback"), QStringLiteral("Monitoring"),
};

namespace {

using Group = ZData::DataParameter::DataGroup;

// Relative slack for comparing periods. Values built with std::pow may differ from a sensor's
// limit in the last bits, and a standard period equal to the limit would then be dropped.
constexpr double kPeriodTolerance = 1e-9;
// The repository's own rows (monitoring and the like) take numbers at the top of the range.
constexpr unsigned int kFirstReservedRunNumber = 0xFFFFFF00u;

// Unsubscribing hands over a newly built delegate, not the one subscribed, so both sides must name
// the same object and method to match.
template <class Args>
using HardwareDelegate = ZTwoArgDelegate<ZExperimentControl, ZExperimentControl, Zelka::IZelka&, Args&>;
using RepositoryErrorDelegate = ZTwoArgDelegate<ZExperimentControl, ZExperimentControl, ZData::IRepository&,
                                                ZData::RepositoryErrorEventArgs&>;
using SettingsDelegate
    = ZTwoArgDelegate<ZExperimentControl, ZExperimentControl, IExperimentSettings&, ZEventArgs&>;
using ConditionDelegate = ZTwoArgDelegate<ZExperimentControl, ZExperimentControl, Conditions::ICondition&,
                                          Conditions::ZConditionTriggeredEventArgs&>;

// The default target for manual samples, used by StartRecording and KeepSample when the repository
// has none.
ZDataToken WildCardToken()
{
    return ZDataToken(ZDataToken::WildCardDataSourceID, ZData::NullSetID, ZData::DataSourceType::Undefined,
                      ZData::UnitType::None);
}

// A sensor counts only when it is connected and also enabled and on; a null manager counts as no
// sensor.
bool HasConnectedSensorOn(Zelka::IZelka* hardware)
{
    if (!hardware)
        return false;
    for (Zelka::ISensor* sensor : hardware->GetConnectedSensors())
        if (sensor && sensor->IsSensorConnected() && sensor->IsSensorEnabledAndOn())
            return true;
    return false;
}

// A unit other than milliseconds is taken as seconds: 250 ms gives 0.25, and a value of 2 in
// seconds stays 2.
double Seconds(const ZDuration& duration)
{
    return duration.GetUnit() == ZData::UnitType::Milliseconds ? duration.GetValue() / 1000.0 : duration.GetValue();
}

} // namespace

ZExperimentControl* ZExperimentControl::sInstance = nullptr;

IExperimentControl* ExperimentControl()
{
    return ZExperimentControl::Instance();
}

ZExperimentControl* ZExperimentControl::Instance()
{
    if (!sInstance)
        sInstance = new ZExperimentControl();
    return sInstance;
}

void ZExperimentControl::DestroyInstance()
{
    delete sInstance;
    sInstance = nullptr;
}

ZExperimentControl::ZExperimentControl()
{
    // With interval 0 the handler is due as soon as the timer can run, but outside the event call
    // that started it.
    mDeferredTimer.SetInterval(0);
    mDeferredTimer.Elapsed.Subscribe(ZTwoArgDelegate<ZExperimentControl, ZExperimentControl, ZTimer&,
                                                     ZTimerElapsedEventArgs&>(this, &ZExperimentControl::OnDeferred));
}

ZExperimentControl::~ZExperimentControl()
{
    // mTestingStart and mTestingStop point to conditions of the settings, so testing ends before
    // the settings are deleted.
    StopTesting();
    UnsubscribeHardware();
    DestroyAllSettings();
    if (sInstance == this)
        sInstance = nullptr;
}

// ---- subsystem ----

void ZExperimentControl::Startup()
{
    SubscribeHardware();
    SubscribeRepository();
}

// Listeners are told and the activity is stopped while the delegates are still attached, so they
// hear of a deleted run and of the move to Idle. The settings go after the stop, because the state
// event carries the id of the current set.
void ZExperimentControl::Reset()
{
    ZEventArgs resetting;
    ResettingEvent.Raise(*this, resetting);
    StopActivity();
    ErrorEvent.RemoveAllDelegates();
    StateChangedEvent.RemoveAllDelegates();
    RecordingModeChangedEvent.RemoveAllDelegates();
    RunCreatedEvent.RemoveAllDelegates();
    RunDeletedEvent.RemoveAllDelegates();
    SamplingRateChangedEvent.RemoveAllDelegates();
    DestroyAllSettings();
    mRunningCode = false;
    mRecordingError = 0;
    mPendingStorageFull = false;
    mCurrentRun = Namespaces::ZNumberedObjectID();
}

// The stop comes first, while the hardware can still announce its flushed buffers here.
void ZExperimentControl::Shutdown()
{
    StopActivity();
    UnsubscribeHardware();
    UnsubscribeRepository();
}

void ZExperimentControl::SubscribeRepository()
{
    // Subscribing again keeps the one subscription; a repository that went took it along.
    if (ZData::IRepository* repository = ZData::Repository())
        repository->RepositoryError.Subscribe(RepositoryErrorDelegate(this, &ZExperimentControl::OnRepositoryError));
}

void ZExperimentControl::UnsubscribeRepository()
{
    if (ZData::IRepository* repository = ZData::Repository())
        repository->RepositoryError.Unsubscribe(
            RepositoryErrorDelegate(this, &ZExperimentControl::OnRepositoryError));
}

// Does nothing for the manager already subscribed to, so StartRecording can call it each time to
// catch a manager that was replaced since Startup.
void ZExperimentControl::SubscribeHardware()
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (hardware == mHardware)
        return;
    // The current manager differs from mHardware at this point, so this just forgets the old
    // pointer and calls nothing on it.
    UnsubscribeHardware();
    mHardware = hardware;
    if (!hardware)
        return;
    hardware->DataBuffersFlushed.Subscribe(
        HardwareDelegate<ZEventArgs>(this, &ZExperimentControl::OnDataBuffersFlushed));
    hardware->Error.Subscribe(HardwareDelegate<Zelka::ErrorEventArgs>(this, &ZExperimentControl::OnHardwareError));
    hardware->BurstDone.Subscribe(ZOneArgDelegate<ZExperimentControl, ZExperimentControl, int>(
        this, &ZExperimentControl::OnBurstDone));
    hardware->SensorAdded.Subscribe(HardwareDelegate<Zelka::SensorEventArgs>(this, &ZExperimentControl::OnSensorAdded));
    hardware->SensorRemoved.Subscribe(
        HardwareDelegate<Zelka::SensorEventArgs>(this, &ZExperimentControl::OnSensorRemoved));
    // Sensors connected before the subscription raise no SensorAdded here, so they are added by
    // hand.
    for (Zelka::ISensor* sensor : hardware->GetConnectedSensors())
        AddSensorToSettings(sensor);
}

// mHardware is compared with the current manager before it is used, so a pointer to a replaced
// manager is never followed.
void ZExperimentControl::UnsubscribeHardware()
{
    // A manager that was replaced has taken our delegates with it.
    // Unsubscribing (not dropping the host's delegates) also takes the events off our host's list.
    if (mHardware && Zelka::Hardware() == mHardware) {
        mHardware->DataBuffersFlushed.Unsubscribe(
            HardwareDelegate<ZEventArgs>(this, &ZExperimentControl::OnDataBuffersFlushed));
        mHardware->Error.Unsubscribe(
            HardwareDelegate<Zelka::ErrorEventArgs>(this, &ZExperimentControl::OnHardwareError));
        mHardware->BurstDone.Unsubscribe(ZOneArgDelegate<ZExperimentControl, ZExperimentControl, int>(
            this, &ZExperimentControl::OnBurstDone));
        mHardware->SensorAdded.Unsubscribe(
            HardwareDelegate<Zelka::SensorEventArgs>(this, &ZExperimentControl::OnSensorAdded));
        mHardware->SensorRemoved.Unsubscribe(
            HardwareDelegate<Zelka::SensorEventArgs>(this, &ZExperimentControl::OnSensorRemoved));
    }
    mHardware = nullptr;
}

// The sensor goes into every settings set, not just the current one, so SetCurrentSettings can
// switch sets without looking for sensors again.
void ZExperimentControl::AddSensorToSettings(Zelka::ISensor* sensor)
{
    if (!sensor)
        return;
    for (ZExperimentSettings* settings : qAsConst(mSettings))
        settings->AddSensor(*sensor);
}

void ZExperimentControl::OnSensorAdded(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    AddSensorToSettings(args.mSensor);
}

void ZExperimentControl::OnSensorRemoved(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    if (!args.mSensor)
        return;
    for (ZExperimentSettings* settings : qAsConst(mSettings))
        settings->RemoveSensor(args.mSensor->GetUniqueID());
}

// ---- settings ----

void ZExperimentControl::CreateSettings(unsigned int id, bool makeCurrent)
{
    // An id that exists keeps its set and contents; the call can then still make it current.
    ZExperimentSettings* settings = mSettings.value(id, nullptr);
    if (!settings) {
        settings = new ZExperimentSettings(id);
        // The flag may have been set before this set existed, so it is passed on from the stored
        // copy.
        settings->SetDisableCommonSamplingRateForSingleSensor(mDisableCommonForSingleSensor);
        AdoptSettings(settings);
        if (Zelka::IZelka* hardware = Zelka::Hardware())
            for (Zelka::ISensor* sensor : hardware->GetConnectedSensors())
                if (sensor)
                    settings->AddSensor(*sensor);
    }
    // The first set becomes current even when makeCurrent is false, so there is a current set as
    // soon as one exists.
    if (makeCurrent || !mCurrentSettings)
        mCurrentSettings = settings;
}

// Refused outside Idle, because a recording keeps reading the current set: OnDeferred takes the
// stop condition from it and KeepSample the mode.
bool ZExperimentControl::SetCurrentSettings(unsigned int id)
{
    ZExperimentSettings* settings = mSettings.value(id, nullptr);
    if (!settings || mState != State::Idle)
        return false;
    mCurrentSettings = settings;
    return true;
}

bool ZExperimentControl::DeleteSettings(unsigned int id, bool)
{
    ZExperimentSettings* settings = mSettings.value(id, nullptr);
    // The current set stays while a recording is under way, since its conditions may be under
    // test; other sets can go in any state.
    if (!settings || (settings == mCurrentSettings && mState != State::Idle))
        return false;
    DestroySettings(settings);
    // DestroySettings clears mCurrentSettings when it deletes the current set, so the first set
    // left takes its place.
    if (!mCurrentSettings && !mSettings.isEmpty())
        mCurrentSettings = mSettings.first();
    return true;
}

// Takes ownership: the set is deleted in DestroySettings, which must undo each subscription made
// here.
void ZExperimentControl::AdoptSettings(ZExperimentSettings* settings)
{
    mSettings.insert(settings->GetSettingsID(), settings);
    settings->CommonSamplingRateChanged.Subscribe(SettingsDelegate(this, &ZExperimentControl::OnSettingsRateChanged));
    settings->SensorSamplingRateChanged.Subscribe(SettingsDelegate(this, &ZExperimentControl::OnSettingsRateChanged));
    settings->RecordingModeChanged.Subscribe(
        SettingsDelegate(this, &ZExperimentControl::OnSettingsRecordingModeChanged));
}

// The set leaves the map and the current pointer before it is deleted, so no lookup can return it
// meanwhile.
void ZExperimentControl::DestroySettings(ZExperimentSettings* settings)
{
    mSettings.remove(settings->GetSettingsID());
    if (settings == mCurrentSettings)
        mCurrentSettings = nullptr;
    // Unsubscribing takes the events off this host's list before they go.
    settings->CommonSamplingRateChanged.Unsubscribe(SettingsDelegate(this, &ZExperimentControl::OnSettingsRateChanged));
    settings->SensorSamplingRateChanged.Unsubscribe(SettingsDelegate(this, &ZExperimentControl::OnSettingsRateChanged));
    settings->RecordingModeChanged.Unsubscribe(
        SettingsDelegate(this, &ZExperimentControl::OnSettingsRecordingModeChanged));
    delete settings;
}

void ZExperimentControl::DestroyAllSettings()
{
    StopTesting();
    // A copy of the values, because DestroySettings removes entries from the map during the loop.
    const QList<ZExperimentSettings*> all = mSettings.values();
    for (ZExperimentSettings* settings : all)
        DestroySettings(settings);
    mCurrentSettings = nullptr;
}

void ZExperimentControl::OnSettingsRateChanged(IExperimentSettings& settings, ZEventArgs&)
{
    // All sets are subscribed to, but listeners are told of changes to the current one alone.
    if (&settings != mCurrentSettings)
        return;
    ZEventArgs args;
    SamplingRateChangedEvent.Raise(*this, args);
}

void ZExperimentControl::OnSettingsRecordingModeChanged(IExperimentSettings& settings, ZEventArgs&)
{
    if (&settings != mCurrentSettings)
        return;
    // Fast monitoring lets the sensors take their burst periods, also while sampling.
    if (Zelka::IZelka* hardware = Zelka::Hardware())
        if (Zelka::IFrameMode* trigger = hardware->GetTriggerState())
            trigger->SetFastMonitorMode(settings.GetRecordingMode() == ZData::RecordingMode::FastMonitor);
    ZEventArgs args;
    RecordingModeChangedEvent.Raise(*this, args);
}

void ZExperimentControl::DeleteAllSettings(bool flag)
{
    // DeleteSettings refuses the current set outside Idle, so the activity must end first.
    StopActivity();
    // The ids are copied because the map shrinks in the loop. With sets 1, 2 and 3 and 1 current,
    // deleting 1 makes 2 current, then 3, and the last deletion leaves none.
    const QList<unsigned int> ids = mSettings.keys();
    for (unsigned int id : ids)
        DeleteSettings(id, flag);
}

void ZExperimentControl::SetDisableCommonSamplingRateForSingleSensor(bool disable)
{
    // Kept for sets created later; CreateSettings hands it to them.
    mDisableCommonForSingleSensor = disable;
    for (ZExperimentSettings* settings : qAsConst(mSettings))
        settings->SetDisableCommonSamplingRateForSingleSensor(disable);
}

// Ten powers of ten with steps 1, 2 and 5 give 30 periods in rising order, from 0.000001 to 5000
// seconds.
QVector<double> ZExperimentControl::StandardPeriods()
{
    QVector<double> periods;
    for (int exponent = -6; exponent <= 3; ++exponent) {
        const double scale = std::pow(10.0, exponent);
        for (double step : {1.0, 2.0, 5.0})
            periods.append(step * scale);
    }
    return periods;
}

// The fastest rate is the smallest period, so it is the lower bound. A sensor with limits 0.01 and
// 1 second gets the periods 1, 0.5, 0.2, 0.1, 0.05, 0.02 and 0.01, in that order. A null sensor
// gets an empty list.
QVector<SamplingRate> ZExperimentControl::GetAllSamplingRates(Zelka::ISensor* sensor) const
{
    QVector<SamplingRate> rates;
    if (!sensor)
        return rates;
    const double fastest = sensor->GetFastestSamplePeriod(true, false);
    const double slowest = SlowestPeriodOf(*sensor);
    QVector<double> periods = StandardPeriods();
    // Slowest first.
    std::reverse(periods.begin(), periods.end());
    for (double period : qAsConst(periods))
        if (period >= fastest * (1.0 - kPeriodTolerance) && period <= slowest * (1.0 + kPeriodTolerance))
            rates.append(RateOfPeriod(period));
    return rates;
}

// ---- state ----

bool ZExperimentControl::IsValidMove(State::Enum from, State::Enum to)
{
    // Staying in the same state is not a move, so MoveTo raises no event for it. Waiting can be
    // skipped but not returned to from Recording.
    switch (from) {
    case State::Idle:
        return to == State::Waiting || to == State::Recording;
    case State::Waiting:
        return to == State::Recording || to == State::Idle;
    case State::Recording:
        return to == State::Idle;
    // No row leads to these two states, and none leads out of them.
    case State::Playback:
    case State::Monitoring:
        return false;
    }
    return false;
}

// The state changes before the event is raised, so a listener that calls GetState sees the new
// one; the arguments carry both. A refused move changes nothing and raises nothing.
bool ZExperimentControl::MoveTo(State::Enum next)
{
    if (!IsValidMove(mState, next))
        return false;
    const State::Enum previous = mState;
    mState = next;
    ZExperimentControlEventArgs args(mCurrentSettings ? mCurrentSettings->GetSettingsID() : 0, mCurrentRun.GetValue(),
                                     previous, next);
    StateChangedEvent.Raise(*this, args);
    return true;
}

// Only reports: the state and mRecordingError are left to the caller.
void ZExperimentControl::RaiseError(int code, int hardwareCode)
{
    ZExperimentControlErrorEventArgs args(code, hardwareCode);
    ErrorEvent.Raise(*this, args);
}

// ---- recording ----

bool ZExperimentControl::GetCanStartRecording() const
{
    // Running code allows a recording without a sensor. The move to Recording is valid from
    // Waiting too, so this can be true there, while StartRecording itself insists on Idle.
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!(HasConnectedSensorOn(hardware) || mRunningCode) || !IsValidMove(mState, State::Recording))
        return false;
    return (mCurrentSettings && mCurrentSettings->GetRemoteRecording()) || HasConnectedSensorOn(hardware)
        || mRunningCode;
}

// Sets the periods first, then reads back what the sensors took, and deals with the hardware
// trigger last.
void ZExperimentControl::PrepareHardware(ZExperimentSettings& settings, bool armTrigger)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return;
    hardware->SetIgnoreIncomingData(false);
    Zelka::IFrameMode* trigger = hardware->GetTriggerState();
    // Sensors that share a period are set together.
    QMap<double, Zelka::SensorCollection> groups;
    const Zelka::SensorCollection sensors = hardware->GetConnectedSensors();
    for (Zelka::ISensor* sensor : sensors) {
        if (!sensor)
            continue;
        // A period of zero or less leaves the sensor out of the groups, and so at the period it
        // has.
        const double period = settings.PeriodForSensor(*sensor);
        // Sensors at 0.1, 0.1 and 0.5 seconds make two groups and so two SetSamplePeriod calls.
        // The key is the exact double, so periods differing in the last bit form separate groups.
        if (period > 0.0)
            groups[period].append(sensor);
    }
    if (trigger)
        for (auto it = groups.begin(); it != groups.end(); ++it)
            trigger->SetSamplePeriod(it.value(), it.key());
    // Read after the periods are set, since a sensor may run at another period than the one asked
    // for; the settings then hold the rate in use.
    for (Zelka::ISensor* sensor : sensors)
        if (ZSensorSettings* own = sensor ? settings.FindSensorSettings(sensor->GetUniqueID()) : nullptr)
            own->SetTrueSamplingRate(RateOfPeriod(sensor->GetSamplePeriod(true)));
    // A trigger left from an earlier recording is cleared, so a run without a hardware condition
    // does not start under it.
    if (trigger && trigger->IsHardwareConditionTriggering())
        DisarmHardwareTrigger();
    if (armTrigger)
        ArmHardwareTrigger(*settings.StartCondition());
}

// Hands the start condition to the device, so that no condition tester is needed for it. The two
// flags set at the end tell OnBurstDone and FinishStop that this object armed the trigger.
void ZExperimentControl::ArmHardwareTrigger(const ZStartStopCondition& condition)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::IFrameMode* trigger = hardware ? hardware->GetTriggerState() : nullptr;
    if (!trigger)
        return;
    const Conditions::ConditionBuffers lengths = condition.GetDataLength();
    // The pre-trigger length counts only when its data is to be kept; otherwise the device gets 0,
    // whatever length is stored.
    const double pre = condition.GetKeepPreTriggeredData() ? Seconds(lengths.mPreTrigger) : 0.0;
    trigger->SetHardwareConditionTriggering(true);
    trigger->SetMode(condition.GetBehavior(), hardware->GetMeasurement(condition.GetDataSourceID()),
                     condition.GetOneShot(), condition.GetValueThreshold().GetValue(), pre,
                     Seconds(lengths.mPostTrigger));
    mArmedHardwareTrigger = true;
    mOneShotHardwareTrigger = condition.GetOneShot();
}

void ZExperimentControl::DisarmHardwareTrigger()
{
    // The flags are cleared before the hardware is looked up, so they end false even when the
    // manager is gone.
    mArmedHardwareTrigger = false;
    mOneShotHardwareTrigger = false;
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::IFrameMode* trigger = hardware ? hardware->GetTriggerState() : nullptr;
    if (!trigger)
        return;
    trigger->SetHardwareConditionTriggering(false);
    trigger->SetMode(ZData::TriggerMode::None, nullptr, false, 0.0, 0.0, 0.0);
}

// Order matters: hardware is prepared, the run is created in the repository, sampling starts, and
// only then do listeners hear of the run and the state moves. The run exists before sampling so
// that the first values have somewhere to go. runID is written on success only.
bool ZExperimentControl::StartRecording(Namespaces::ZNumberedObjectID& runID)
{
    SubscribeHardware();
    SubscribeRepository();
    ZExperimentSettings* settings = Current();
    ZData::IRepositoryRunControl* runs = ZData::RepositoryRunControl();
    if (!settings || !runs || mState != State::Idle)
        return false;
    const bool remote = settings->GetRemoteRecording();
    // A remote recording gets its data from elsewhere, so it needs no local sensor.
    if (!remote && !GetCanStartRecording())
        return false;
    ZStartStopCondition* start = settings->StartCondition();
    // With a hardware condition the device does the testing and the run goes straight to
    // Recording. Only a condition tested here passes through Waiting, and a remote recording uses
    // neither.
    const bool hardwareTrigger = !remote && start->GetActive() && start->GetUseHardwareConditionTriggering();
    const bool waits = !remote && start->GetActive() && !hardwareTrigger;
    const ZData::RecordingMode::Enum mode = settings->GetRecordingMode();

    mRecordingError = 0;
    if (!remote)
        PrepareHardware(*settings, hardwareTrigger);
    // Raised while the state is still Idle and mCurrentRun still names the run before this one.
    ZEventArgs prepared;
    PrepareHardwareForRecording.Raise(*this, prepared);

    const Namespaces::ZNumberedObjectID id = Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::Run);
    const QString name = Namespaces::ZNamespaceFactory::Instance()->GetDefaultName(id);
    if (remote)
        runs->StartCollectingRemoteRunData(Group::Run, id.GetValue(), name, mode);
    else
        runs->StartCollectingRunData(Group::Run, id.GetValue(), name, waits ? ZData::RecordingMode::PreStart : mode,
                                     0.0, false, ZData::MaxTimeValue);
    mCurrentRun = id;
    mRemote = remote;
    // Holds the mode asked for, even where the repository was given PreStart for the wait, so
    // FinishStop can recognise CreateEmptyRun when the wait is broken off.
    mRunMode = mode;

    if (!remote) {
        Zelka::IZelka* hardware = Zelka::Hardware();
        // Without a hardware manager the code is 0, so a recording fed by running code goes ahead.
        const int code = hardware ? hardware->StartSampling(false) : 0;
        if (code != 0) {
            // Undoes the start in reverse: sampling and collecting stop before the run they fill
            // is removed. The state has not left Idle and RunCreatedEvent was not raised, so
            // neither a state change nor RunDeletedEvent follows; listeners get just the error.
            mRecordingError = code;
            if (hardware)
                hardware->StopSampling(false, false);
            runs->StopCollectingRunData();
            RemoveRun(id.GetValue(), false, ZData::DeleteRunReason::SystemDeletion);
            if (mArmedHardwareTrigger)
                DisarmHardwareTrigger();
            RaiseError(ExperimentControlError::HardwareError, code);
            return false;
        }
    }
    // Listeners run before the move, so they find the new current run but the state Idle.
    ZRunEventArgs created(id.GetValue());
    RunCreatedEvent.Raise(*this, created);
    // Targets chosen beforehand are respected; with none, the first manual sample goes to row 0 of
    // the wildcard target.
    if (mode == ZData::RecordingMode::Manual && runs->GetManualSamplingTargets().isEmpty())
        runs->SetManualSamplingTargets({ZDataAddress(WildCardToken(), 0)});

    if (waits) {
        StartTesting(start, true);
        MoveTo(State::Waiting);
    } else {
        // The stop condition is tested from the start of recording. After a wait, OnDeferred
        // starts that test instead, so a stop cannot fire before the start.
        if (!remote)
            StartTesting(settings->StopCondition(), false);
        MoveTo(State::Recording);
    }
    runID = id;
    return true;
}

void ZExperimentControl::StartTesting(ZStartStopCondition* condition, bool start)
{
    // Returning here leaves the testing pointer null, so StopTesting has nothing to undo for an
    // inactive condition.
    if (!condition || !condition->GetActive())
        return;
    if (start) {
        mTestingStart = condition;
        // Subscribed before the test begins, so that the first value meeting the condition is not
        // missed.
        condition->TriggeredEvent.Subscribe(ConditionDelegate(this, &ZExperimentControl::OnStartTriggered));
    } else {
        mTestingStop = condition;
        condition->TriggeredEvent.Subscribe(ConditionDelegate(this, &ZExperimentControl::OnStopTriggered));
    }
    condition->StartTesting();
}

void ZExperimentControl::StopTesting()
{
    if (ZStartStopCondition* start = mTestingStart) {
        // Cleared before the rest is taken down: a trigger raised meanwhile no longer matches in
        // OnStartTriggered and is ignored.
        mTestingStart = nullptr;
        start->TriggeredEvent.Unsubscribe(ConditionDelegate(this, &ZExperimentControl::OnStartTriggered));
        start->StopTesting();
    }
    if (ZStartStopCondition* stop = mTestingStop) {
        mTestingStop = nullptr;
        stop->TriggeredEvent.Unsubscribe(ConditionDelegate(this, &ZExperimentControl::OnStopTriggered));
        stop->StopTesting();
    }
}

// Raised by the tester adapter while the bundle is carrying data. Releasing that bundle here would
// pull it away from under its caller, so the start is noted and done in OnDeferred.
void ZExperimentControl::OnStartTriggered(Conditions::ICondition& condition,
                                          Conditions::ZConditionTriggeredEventArgs& args)
{
    if (&condition != mTestingStart || mState != State::Waiting || mPendingStart)
        return;
    // The first trigger wins: if values at 2.0 and 2.1 both meet the condition before the timer
    // runs, 2.0 is kept.
    mPendingStart = true;
    mPendingStartValue = args.mValue.GetValue();
    Defer();
}

// Deferred for the same reason as the start, as stopping releases the bundle that is calling. The
// first trigger's value is kept here too.
void ZExperimentControl::OnStopTriggered(Conditions::ICondition& condition,
                                         Conditions::ZConditionTriggeredEventArgs& args)
{
    if (&condition != mTestingStop || mState != State::Recording || mPendingStop)
        return;
    mPendingStop = true;
    mPendingStopValue = args.mValue.GetValue();
    Defer();
}

void ZExperimentControl::OnBurstDone(int)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::IFrameMode* trigger = hardware ? hardware->GetTriggerState() : nullptr;
    // Only a one-shot trigger ends the recording with its burst; a repeating one stays armed for
    // the next.
    if (mState != State::Recording || !mArmedHardwareTrigger || !mOneShotHardwareTrigger || !trigger
        || !trigger->IsHardwareConditionTriggering())
        return;
    mPendingBurstDone = true;
    Defer();
}

void ZExperimentControl::Defer()
{
    // Notices that come before the timer runs share one tick; the pending flags tell OnDeferred
    // what to do.
    if (!mDeferredTimer.IsActive())
        mDeferredTimer.Start();
}

// Each flag is cleared before its work, because that work raises events whose listeners may call
// back in. The state is checked again as well, since the recording may have ended between the
// notice and the tick.
void ZExperimentControl::OnDeferred(ZTimer&, ZTimerElapsedEventArgs&)
{
    // First: with no room for values, neither a start nor a stop condition has anything to test. The
    // notice came while recording: it is told even where the recording was stopped meanwhile.
    if (mPendingStorageFull) {
        mPendingStorageFull = false;
        // StopActivity also drops a pending start or stop, so the blocks for these below find
        // nothing to do after an overflow.
        if (mState == State::Waiting || mState == State::Recording)
            StopActivity();
        RaiseError(ExperimentControlError::StorageFull, 0);
    }
    if (mPendingStart) {
        mPendingStart = false;
        ZData::IRepositoryRunControl* runs = ZData::RepositoryRunControl();
        if (mState == State::Waiting && mTestingStart && runs) {
            // Kept in a local, because the member is cleared before the condition is unsubscribed
            // and its bundle released.
            ZStartStopCondition* start = mTestingStart;
            const double pre = start->GetKeepPreTriggeredData() ? Seconds(start->GetDataLength().mPreTrigger) : 0.0;
            mTestingStart = nullptr;
            start->TriggeredEvent.Unsubscribe(ConditionDelegate(this, &ZExperimentControl::OnStartTriggered));
            start->StopTesting();
            // The trigger's value serves as the start time; NaN, which stands for no value,
            // becomes 0. A trigger at 12.5 with 500 ms of kept pre-trigger data calls
            // StartKeepingCollectedData(12.5, 0.5).
            const double time = std::isfinite(mPendingStartValue) ? mPendingStartValue : 0.0;
            runs->StartKeepingCollectedData(time, pre);
            // The stop condition begins its test only now, with the kept data started.
            if (mCurrentSettings)
                StartTesting(mCurrentSettings->StopCondition(), false);
            MoveTo(State::Recording);
        }
    }
    if (mPendingStop) {
        mPendingStop = false;
        if (mState == State::Recording) {
            // The stop time must be set before StopActivity ends the collection. A value that is
            // not finite sets none, and the run just ends.
            if (ZData::IRepositoryRunControl* runs = ZData::RepositoryRunControl())
                if (std::isfinite(mPendingStopValue))
                    runs->SetRunStopTime(mPendingStopValue);
            StopActivity();
        }
    }
    if (mPendingBurstDone) {
        mPendingBurstDone = false;
        if (mState == State::Recording && mArmedHardwareTrigger) {
            // Disarmed before the stop, so FinishStop finds the flag clear and does not disarm
            // again.
            DisarmHardwareTrigger();
            StopActivity();
        }
    }
}

// Ends testing and sampling, then lets FinishStop close the run. In Idle it does nothing, so
// callers need not check the state.
void ZExperimentControl::StopActivity()
{
    if (mState == State::Idle)
        return;
    // Testing ends first, so that values flushed during the stop cannot trigger a condition.
    StopTesting();
    mPendingStart = false;
    mPendingStop = false;
    // Set before StopSampling, which may announce the flushed buffers before it returns;
    // FinishStop would otherwise ignore that notice.
    mStopping = true;
    if (!mRemote)
        if (Zelka::IZelka* hardware = Zelka::Hardware())
            hardware->StopSampling(true, false);
    // The manager announces the flushed buffers; without one the stop ends here.
    FinishStop();
}

// Buffers flushed at other times have no effect, because FinishStop acts only while mStopping is
// set.
void ZExperimentControl::OnDataBuffersFlushed(Zelka::IZelka&, ZEventArgs&)
{
    FinishStop();
}

// Reached from the flush notice and from StopActivity itself. The first to arrive clears mStopping
// and does the work, and the second returns at once.
void ZExperimentControl::FinishStop()
{
    if (!mStopping)
        return;
    mStopping = false;
    // Read before the move to Idle, which would hide whether the run ever left Waiting.
    const bool stoppedWaiting = mState == State::Waiting;
    ZData::IRepositoryRunControl* runs = ZData::RepositoryRunControl();
    if (runs) {
        if (mRemote)
            runs->StopCollectingRemoteRunData();
        else
            runs->StopCollectingRunData();
    }
    if (mArmedHardwareTrigger)
        DisarmHardwareTrigger();
    // Cleared after it has chosen which collection to stop, so the next recording starts from
    // false.
    mRemote = false;
    // A run that no value reached is not kept (unless an empty run was asked for); it goes before the
    // move to Idle, so that the state change already finds no current run.
    const unsigned int number = mCurrentRun.GetValue();
    // The repository is asked for data only when the run got past Waiting. A run stopped in
    // Recording with one stored value stays; one stopped while Waiting goes without a look at its
    // data.
    if (number != 0 && mRunMode != ZData::RecordingMode::CreateEmptyRun
        && (stoppedWaiting || !runs || !runs->DoesRunDataExistInAnySet(Group::Run, number))) {
        RemoveRun(number, false, ZData::DeleteRunReason::SystemDeletion);
        // The event uses the saved number, since RemoveRun has already cleared mCurrentRun.
        ZRunEventArgs deleted(number);
        RunDeletedEvent.Raise(*this, deleted);
    }
    MoveTo(State::Idle);
}

// Passes the code on without stopping: the recording goes on until something else ends it.
void ZExperimentControl::OnHardwareError(Zelka::IZelka&, Zelka::ErrorEventArgs& args)
{
    RaiseError(ExperimentControlError::HardwareError, args.mCode);
}

void ZExperimentControl::OnRepositoryError(ZData::IRepository&, ZData::RepositoryErrorEventArgs& args)
{
    // Overflows outside a recording (a calculation's storage, an edit) stop nothing here.
    if (args.mCode != ZData::RepositoryErrorEventArgs::StorageOverflow
        || (mState != State::Waiting && mState != State::Recording))
        return;
    // Noted for OnDeferred, since stopping here would close the run from inside the repository's
    // own error event.
    mPendingStorageFull = true;
    Defer();
}

// The wrong mode is reported as an error, but a call in the right mode outside Recording returns
// silently.
void ZExperimentControl::KeepSample()
{
    if (!mCurrentSettings || mCurrentSettings->GetRecordingMode() != ZData::RecordingMode::Manual) {
        RaiseError(ExperimentControlError::ValidInManualRecordingModeOnly, 0);
        return;
    }
    ZData::IRepositoryRunControl* runs = ZData::RepositoryRunControl();
    if (!runs || mState != State::Recording)
        return;
    // A local copy: the loop moves its rows on, and they take effect when the list is handed back
    // at the end.
    QVector<ZDataAddress> targets = runs->GetManualSamplingTargets();
    if (targets.isEmpty())
        targets.append(ZDataAddress(WildCardToken(), 0));
    // Read once, so the samples of one call share the same time in every target.
    ZDataValue time = GetExperimentTime();
    for (ZDataAddress& target : targets) {
        // A target at row 3 stores its sample there and stands at row 4 for the next call.
        runs->KeepSample(target, time);
        // The next sample goes to the next row.
        ++target.mIndex;
    }
    runs->SetManualSamplingTargets(targets);
}

QVector<ZDataAddress> ZExperimentControl::GetManualSamplingTargets() const
{
    ZData::IRepositoryRunControl* runs = ZData::RepositoryRunControl();
    // Targets are shown only during a manual recording; in other states the repository's list is
    // hidden behind an empty one.
    if (!runs || mState != State::Recording || !mCurrentSettings
        || mCurrentSettings->GetRecordingMode() != ZData::RecordingMode::Manual)
        return {};
    return runs->GetManualSamplingTargets();
}

void ZExperimentControl::SetManualSamplingTarget(const ZDataAddress& target)
{
    if (ZData::IRepositoryRunControl* runs = ZData::RepositoryRunControl())
        runs->SetManualSamplingTarget(target);
}

// Without a repository or its timer the time is 0.0, not an empty value.
ZDataValue ZExperimentControl::GetExperimentTime() const
{
    ZData::IRepositoryRunControl* runs = ZData::RepositoryRunControl();
    ZData::IDataTimer* timer = runs ? runs->GetDataTimer() : nullptr;
    return timer ? timer->GetCurrentTimeValue() : ZDataValue(0.0);
}

// The state stays Idle throughout. A local harvest exports within the call and closes the
// collection before it returns; a remote one returns with the collection open, its data still to
// come.
bool ZExperimentControl::StartHarvestingData(Zelka::SensorCollection& sensors, Namespaces::ZNumberedObjectID& runID,
                                             bool remote)
{
    ZData::IRepositoryRunControl* runs = ZData::RepositoryRunControl();
    if (!runs || mState != State::Idle || !(remote || GetCanStartRecording()))
        return false;
    const Namespaces::ZNumberedObjectID id = Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::Run);
    const QString name = Namespaces::ZNamespaceFactory::Instance()->GetDefaultName(id);
    if (remote) {
        runs->StartCollectingRemoteLoggedData(sensors, id.GetValue(), name);
    } else {
        runs->StartCollectingLoggedData(sensors, id.GetValue(), name);
        Zelka::IZelka* hardware = Zelka::Hardware();
        // A missing hardware manager counts as a failed export.
        const bool exported = hardware && hardware->ExportLoggedData(sensors, false);
        // Closed before the result is looked at, so a failed export does not leave the collection
        // open when its run is removed.
        runs->StopCollectingLoggedData();
        if (!exported) {
            mRecordingError = ExperimentControlError::HardwareError;
            RemoveRun(id.GetValue(), false, ZData::DeleteRunReason::SystemDeletion);
            RaiseError(ExperimentControlError::HardwareError, 0);
            return false;
        }
    }
    // Set only after success, so a failed harvest leaves the earlier current run in place.
    mCurrentRun = id;
    runID = id;
    ZRunEventArgs created(id.GetValue());
    RunCreatedEvent.Raise(*this, created);
    return true;
}

// ---- runs ----

QList<unsigned int> ZExperimentControl::GetRunIDs() const
{
    QList<unsigned int> ids;
    // A run is its row of run parameters, with or without recorded data.
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    if (!parameters)
        return ids;
    // Number 0 stands for no run and the reserved numbers are the repository's own rows, so
    // neither is listed. The contains check keeps a number from appearing twice.
    for (unsigned int number : parameters->GetListOfRunParameterIDs())
        if (number != 0 && number < kFirstReservedRunNumber && parameters->RunParameterSetExists(number)
            && !ids.contains(number))
            ids.append(number);
    // Sorted upwards, which DeleteLastRun relies on when it takes the last entry.
    std::sort(ids.begin(), ids.end());
    return ids;
}

QString ZExperimentControl::GetRunName(unsigned int run) const
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    QVariant name;
    // A result other than 0 means the name could not be read; the caller gets a null string.
    if (!parameters || parameters->GetRunParameterValue(name, run, ZData::DataParameter::RunName) != 0)
        return QString();
    return name.toString();
}

ExperimentUID ZExperimentControl::GetUniqueRunGroupID(unsigned int run) const
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    return parameters ? parameters->GetUniqueRunGroupID(run) : ZData::NullUniqueGroupID;
}

// Deletes the data first, then releases the number with the same recoverable choice. It raises no
// event, so callers decide whether listeners hear of it; a failed start stays silent.
void ZExperimentControl::RemoveRun(unsigned int number, bool keepRecoverable, ZData::DeleteRunReason::Enum reason)
{
    if (ZData::IRepositoryRunControl* runs = ZData::RepositoryRunControl())
        runs->DeleteDataRun(Group::Run, number, keepRecoverable, reason);
    Namespaces::ZNumberedObjectID::Delete(Namespaces::Namespace::Run, number, keepRecoverable);
    // Deleting an older run leaves the current one alone.
    if (mCurrentRun.GetValue() == number)
        mCurrentRun = Namespaces::ZNumberedObjectID();
}

// Having no runs at all is reported as an error, while a number not in the list just returns
// false.
bool ZExperimentControl::DeleteRun(const Namespaces::ZNumberedObjectID& run, bool keepRecoverable,
                                   ZData::DeleteRunReason::Enum reason)
{
    const QList<unsigned int> ids = GetRunIDs();
    if (ids.isEmpty()) {
        RaiseError(ExperimentControlError::NoRunsExits, 0);
        return false;
    }
    const unsigned int number = run.GetValue();
    if (!ids.contains(number))
        return false;
    // The run being recorded must stop collecting before its data is deleted; deleting another run
    // leaves the recording going.
    if (mState != State::Idle && number == mCurrentRun.GetValue())
        StopActivity();
    RemoveRun(number, keepRecoverable, reason);
    ZRunEventArgs args(number);
    RunDeletedEvent.Raise(*this, args);
    return true;
}

bool ZExperimentControl::DeleteLastRun(bool keepRecoverable, ZData::DeleteRunReason::Enum reason)
{
    const QList<unsigned int> ids = GetRunIDs();
    if (ids.isEmpty()) {
        RaiseError(ExperimentControlError::NoRunsExits, 0);
        return false;
    }
    // The last run is the one with the highest number, whichever was recorded most recently.
    return DeleteRun(Namespaces::ZNumberedObjectID(Namespaces::Namespace::Run, ids.last()), keepRecoverable, reason);
}

bool ZExperimentControl::DeleteAllRuns(bool keepRecoverable, ZData::DeleteRunReason::Enum reason)
{
    const QList<unsigned int> ids = GetRunIDs();
    if (ids.isEmpty()) {
        RaiseError(ExperimentControlError::NoRunsExits, 0);
        return false;
    }
    // Walks a list taken beforehand, as the deletions change the real one. Runs 1, 2 and 3 go in
    // that order, each with its own RunDeletedEvent.
    for (unsigned int number : ids)
        DeleteRun(Namespaces::ZNumberedObjectID(Namespaces::Namespace::Run, number), keepRecoverable, reason);
    return true;
}

} // namespace ExperimentControls

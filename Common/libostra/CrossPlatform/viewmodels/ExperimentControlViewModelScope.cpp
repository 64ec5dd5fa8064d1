// Scope and bar-graph modes of the experiment-control view model: what it
// does as oscilloscope, FFT and bar-graph displays come and go, and the
// sensors' rates and sampling switches in scope mode.
#include "viewmodels/ExperimentControlViewModel.h"

#include "Enumerations/ZSensorID.h"
#include "ExperimentControl/IExperimentControl.h"
#include "Repository/IRepositoryRunControl.h"
#include "Settings/IExperimentSettings.h"
#include "Sources/IDataTimer.h"
#include "Zelka/IFrameMode.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"
#include "viewmodels/CurrentExperiment.h"

#include <QDomElement>
#include <QtDebug>

namespace {

// CacheState writes its root element under this tag and CachedStateElement looks it up by the same
// tag, so the two must stay in step.
const QString kCachedState = QStringLiteral("CachedState");

using CurrentExperiment::Control;
using CurrentExperiment::Current;

// Scope and FFT displays share mScopeCount, so opening an FFT beside a running scope does not
// enter scope mode a second time.
bool IsScope(ViewModelBase* viewModel)
{
    const ViewModelType::Enum type = viewModel->GetViewModelType();
    return type == ViewModelType::Scope || type == ViewModelType::FFT;
}

// While on, the data timer keeps its minimum period instead of deriving one from the sensors.
void UseMinimumTimerPeriod(bool use)
{
    ZData::IRepositoryRunControl* runs = ZData::RepositoryRunControl();
    if (ZData::IDataTimer* timer = runs ? runs->GetDataTimer() : nullptr)
        timer->SetSkipSensorClock(use);
}

} // namespace

// The sound sensor is the one onboard sensor that scope mode leaves switched on.
bool ExperimentControlViewModel::StaysOffInScopeMode(Zelka::ISensor* sensor)
{
    return sensor->IsOnboardSensor() && sensor->GetSensorID() != ZData::SensorID::SoundSensor;
}

// Each call starts a new document, so a snapshot replaces the previous one. Without an experiment
// control the root element stays empty.
void ExperimentControlViewModel::CacheState()
{
    mCachedState = QDomDocument();
    QDomElement element = mCachedState.createElement(kCachedState);
    mCachedState.appendChild(element);
    if (ExperimentControls::IExperimentControl* control = Control())
        control->Save(element);
}

// Before the first CacheState call this returns a null element, because the document has no
// children yet.
QDomElement ExperimentControlViewModel::CachedStateElement() const
{
    return mCachedState.firstChildElement(kCachedState);
}

// Entering and quitting send the same payload, a key followed by JSON. Only the event name and the
// entered flag differ; the two default IDs and the 20 Hz rate are the same both ways.
void ExperimentControlViewModel::RaiseScopeModeEvent(bool entered)
{
    const SamplingOptionsLite::ScopeSamplingOptions options(entered, ExperimentUID(), ExperimentUID(),
                                                            SamplingRate(20.0, ZData::UnitType::Hertz));
    RaiseEvent(entered ? QStringLiteral("EnteredScopeMode") : QStringLiteral("QuitScopeMode"),
               QStringLiteral("%1: %2").arg(QLatin1String(JSONKey_ScopeSamplingOptions), options.ToJSON()));
}

void ExperimentControlViewModel::OnViewModelCreated(ViewModelBase* viewModel)
{
    if (!viewModel)
        return;
    if (IsScope(viewModel)) {
        // The count is tested before it grows: the first scope sees 0 and goes on, while a second
        // sees 1 and returns with the count at 2.
        if (mScopeCount++ != 0)
            return;
        // The snapshot has to come before the rates and sensors change, since closing the last
        // scope reopens it.
        CacheState();
        qDebug() << "OnViewModelCreated" << " First scope created, switched to scope mode.";
        // This runs before the onboard sensors are disabled because it visits only sensors that
        // are enabled and on. In the reverse order they would be passed over.
        AdjustSampleRatesForScope();
        DisableOnboardSensors();
        UseMinimumTimerPeriod(true);
        RaiseScopeModeEvent(true);
        return;
    }
    if (viewModel->GetViewModelType() == ViewModelType::BarGraph) {
        if (mBarGraphCount++ != 0)
            return;
        // Taken before the switch to manual, so that the snapshot holds the recording mode to
        // return to.
        CacheState();
        qDebug() << "OnViewModelCreated" << " First bar graph created, switched to manual sampling.";
        if (ExperimentControls::IExperimentSettings* settings = Current())
            settings->SetRecordingMode(ZData::RecordingMode::Manual);
        UpdateClientState();
        return;
    }
    UpdateClientState();
}

void ExperimentControlViewModel::OnViewModelDeleted(ViewModelBase* viewModel)
{
    if (!viewModel)
        return;
    if (IsScope(viewModel)) {
        // Here the count drops before the test: closing one of two scopes gives 1 and returns,
        // closing the other gives 0 and leaves scope mode.
        if (--mScopeCount != 0)
            return;
        // Passing false brings the onboard sensors back too. It precedes Open, so whatever the
        // cached state sets is applied last.
        ReEnableSensorsAndMeasurements(false);
        // Forgetting the adjusted sensors lets the next scope session pick their rates afresh.
        mScopeAdjustedSensors.clear();
        qDebug() << "OnViewModelDeleted" << " Last scope destroyed, restoring cached state";
        mRecordingsInScopeMode = 0;
        QDomElement cached = CachedStateElement();
        if (ExperimentControls::IExperimentControl* control = Control())
            control->Open(cached);
        UseMinimumTimerPeriod(false);
        Zelka::IZelka* hardware = Zelka::Hardware();
        if (Zelka::IFrameMode* trigger = hardware ? hardware->GetTriggerState() : nullptr) {
            // The trigger is reset after Open, so these values win over any that the cached state
            // put there.
            trigger->SetMode(ZData::TriggerMode::Immediate);
            trigger->SetFastMonitorMode(false);
            trigger->SetSource(nullptr);
            trigger->SetPostTriggerSize(0.0);
        }
        RaiseScopeModeEvent(false);
        return;
    }
    if (viewModel->GetViewModelType() == ViewModelType::BarGraph) {
        if (--mBarGraphCount != 0)
            return;
        qDebug() << "OnViewModelDeleted" << " Last bar graph destroyed, restoring cached state";
        // Only the recording mode comes back.
        ExperimentControls::IExperimentControl* control = Control();
        ExperimentControls::IExperimentSettings* settings = Current();
        if (!control || !settings)
            return;
        // The mode is read out of the snapshot without opening it, so other changes made while the
        // bar graph was shown survive.
        const ZData::RecordingMode::Enum mode = control->GetCurrentRecordingMode(CachedStateElement());
        if (mode != settings->GetRecordingMode()) {
            settings->SetRecordingMode(mode);
            UpdateClientState();
        }
    }
}

void ExperimentControlViewModel::DisableOnboardSensors()
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return;
    for (Zelka::ISensor* sensor : hardware->GetSensors())
        if (sensor && StaysOffInScopeMode(sensor))
            sensor->SetSensorEnabled(false);
}

// With keepOnboardDisabled set, the sensors that StaysOffInScopeMode picks out are skipped along
// with their measurements.
void ExperimentControlViewModel::ReEnableSensorsAndMeasurements(bool keepOnboardDisabled)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return;
    for (Zelka::ISensor* sensor : hardware->GetSensors()) {
        if (!sensor || (keepOnboardDisabled && StaysOffInScopeMode(sensor)))
            continue;
        sensor->SetSensorEnabled(true);
        for (Zelka::IMeasurement* measurement : sensor->Measurements(false))
            if (measurement)
                measurement->SetDisabled(false);
    }
}

void ExperimentControlViewModel::AdjustSampleRatesForScope()
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return;
    const Zelka::SensorCollection sensors = hardware->GetConnectedSensors();
    Zelka::IFrameMode* trigger = hardware->GetTriggerState();
    // Fast monitor mode is on for the whole loop and is switched off afterwards only if it was off
    // before.
    const bool wasFast = trigger && trigger->GetFastMonitorMode();
    if (trigger && !wasFast)
        trigger->SetFastMonitorMode(true);
    for (Zelka::ISensor* sensor : sensors)
        if (sensor && sensor->IsSensorEnabledAndOn())
            AdjustSampleRateForScope(sensor->GetUniqueID());
    if (trigger && !wasFast)
        trigger->SetFastMonitorMode(false);
}

// Picks a new rate at most once per sensor in a scope session, and only while
// mRecordingsInScopeMode is 0. Otherwise the sensor's present period is written back to the
// settings and the hardware.
void ExperimentControlViewModel::AdjustSampleRateForScope(const ExperimentUID& id)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::ISensor* sensor = hardware ? hardware->GetSensor(id) : nullptr;
    if (!sensor)
        return;
    SamplingRate rate(sensor->GetSamplePeriod(true), ZData::UnitType::Seconds);
    if (ViewModelBase::mIsOpening) {
        // While an experiment is opening, the sensor keeps its present rate. Marking it as
        // adjusted stops a later call from replacing that rate.
        mScopeAdjustedSensors.insert(id);
    } else if (mRecordingsInScopeMode == 0 && !mScopeAdjustedSensors.contains(id)) {
        mScopeAdjustedSensors.insert(id);
        qDebug() << "AdjustSampleRateForScope" << " : " << rate.toHertz().GetValue();
        const double fastest = sensor->GetFastestSamplePeriod(true, true);
        // These are periods, so the larger one is the slower. With a scope rate of 1000 Hz (0.001
        // s), a sensor whose fastest period is 0.01 s gets 100 Hz, while one that manages 0.0001 s
        // gets the scope rate.
        rate = fastest > mScopeSampleRate.toSeconds().GetValue() ? SamplingRate(fastest, ZData::UnitType::Seconds)
                                                                 : mScopeSampleRate;
    }
    qDebug() << "AdjustSampleRateForScope" << " : " << rate.toHertz().GetValue();
    rate.ConvertTo(PreferedSampleRateUnits::Get(rate));
    if (ExperimentControls::IExperimentSettings* settings = Current()) {
        // A sensor without an entry in the settings yields null here, yet its hardware period is
        // still set below.
        if (ExperimentControls::ISensorSettings* sensorSettings = settings->GetSensorSettings().value(id, nullptr))
            sensorSettings->SetSamplingRate(rate, false);
        settings->SetActiveSensor(id, false);
    }
    // The rate may be in another unit after ConvertTo, so it is turned back into seconds for the
    // sensor.
    sensor->SetSamplePeriod(rate.toSeconds().GetValue());
}


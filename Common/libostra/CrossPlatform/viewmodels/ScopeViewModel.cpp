/*
 * Ties one set of trigger options to an oscilloscope graph and to the hardware behind it. The
 * options arrive by request or from a saved document, are kept in mTriggerOptions, and pass
 * through ApplyTrigger, which stops sampling, sets the first bundle, the trigger state and the
 * plotted sensor, then resumes. A request is answered with the rate in use and the sensor's
 * limits. The stored options are read again when experiment control prepares a recording, to
 * decide which measurements stay enabled. The overrides build on the graph's own methods, which
 * mostly run first so that the steps here see the axes and bundles as the graph left them.
 */
#include "viewmodels/ScopeViewModel.h"

#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"

#include "Bundles/IDataBundle2D.h"
#include "Events/ZDelegate.h"
#include "ExperimentControl/IExperimentControl.h"
#include "JSON/JSONHelper.h"
#include "Numerics/ZDoubleHelper.h"
#include "Repository/IRepository.h"
#include "Settings/IExperimentSettings.h"
#include "Settings/ISensorSettings.h"
#include "Sources/ISensorMeasurement.h"
#include "Zelka/IFrameMode.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QDomDocument>
#include <QDomElement>
#include <QSet>

#include <cmath>

// Replies pass these keys to rapidjson::StringRef, which keeps the pointer and copies nothing, so
// the text must outlive the reply. String literals do.
const char* const ScopeViewModel::JSONKey_TriggerOptions = "TriggerOptions";
const char* const ScopeViewModel::JSONKey_SwitchingDataSource = "SwitchingDataSource";
const char* const ScopeViewModel::JSONKey_TriggerMode = "TriggerMode";
const char* const ScopeViewModel::JSONKey_FrameMode = "FrameMode";
const char* const ScopeViewModel::JSONKey_DataLength = "DataLength";
const char* const ScopeViewModel::JSONKey_OneShot = "OneShot";
const char* const ScopeViewModel::JSONKey_PreTrigger = "PreTrigger";
const char* const ScopeViewModel::JSONKey_PostTrigger = "PostTrigger";
const char* const ScopeViewModel::JSONKey_SampleRate = "SampleRate";
const char* const ScopeViewModel::JSONKey_Value = "Value";
const char* const ScopeViewModel::JSONKey_Threshold = "Threshold";
const char* const ScopeViewModel::JSONKey_SamplePeriod = "SamplePeriod";

const char* const ScopeViewModel::JSEvent_TriggerOptionsUpdated = "TriggerOptionsUpdated";

namespace {

using Scope = ScopeViewModel;
using PrepareDelegate = ZTwoArgDelegate<Scope, Scope, ExperimentControls::IExperimentControl&, ZEventArgs&>;
// As the graph's own, so that the graph's removal of a bundle unsubscribes it.
using DataChangedDelegate = ZTwoArgDelegate<GraphViewModel, GraphViewModel, ZData::IDataBundle&,
                                            ZData::ZBundleDataChangedEventArgs&>;

// Save and Open share this element name; changing it would make the options in documents already
// saved unreadable.
const char* const kTrigger = "Trigger";

// An empty value reads as 0, an imaginary one as NaN.
double ValueOf(const ZDataValue& value)
{
    return value.IsEmpty() ? 0.0 : value.GetValue();
}

// Null both without hardware and when the hardware has no trigger state, so callers test one
// pointer.
Zelka::IFrameMode* TriggerState()
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    return hardware ? hardware->GetTriggerState() : nullptr;
}

// The sensor measurement behind a data source id, or null.
ZData::ISensorMeasurement* SensorMeasurementOf(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(id) : nullptr;
    // The kind is checked on the general measurement first, so the id of any other data source
    // yields null. A measurement found here also proves that the repository is not null for the
    // return below.
    if (!measurement || !ZData::DataSourceType::IsSensorMeasurement(measurement->GetDataSourceType()))
        return nullptr;
    return repository->GetSensorMeasurement(id);
}

} // namespace

ScopeViewModel::ScopeViewModel(ExperimentUID id) : GraphViewModel(id, ViewModelType::Scope)
{
    ScopeConstructor();
    // Incoming data never widen the time window.
    mXAxisInfo.mHoldBounds = true;
}

ScopeViewModel::ScopeViewModel(ExperimentUID id, ViewModelType::Enum type) : GraphViewModel(id, type)
{
    ScopeConstructor();
}

void ScopeViewModel::ScopeConstructor()
{
    // Shared by both constructors, so the kinds built on the oscilloscope get this setting too,
    // unlike the held time axis.
    mDisableInitialScaleToFit = true;
}

// The event host detaches a recording-preparation subscription.
ScopeViewModel::~ScopeViewModel() = default;

void ScopeViewModel::HandleRequest(const rapidjson::Value& params, JSONDocument& reply)
{
    int function = 0;
    if (!RequestFunction(params, reply, function))
        return;
    // The enum has int as its underlying type, so any code can be cast. One that matches no case
    // leaves the switch and goes to the graph.
    switch (ScopeViewModelFunction(function)) {
    case ScopeViewModelFunction::SetTriggerOptions: return HandleSetTriggerOptions(params, reply);
    case ScopeViewModelFunction::FollowRecordingPreparation: return HandleRecordingPreparation(true, reply);
    case ScopeViewModelFunction::StopFollowingRecordingPreparation: return HandleRecordingPreparation(false, reply);
    }
    GraphViewModel::HandleRequest(params, reply);
}

void ScopeViewModel::HandleSetTriggerOptions(const rapidjson::Value& params, JSONDocument& reply)
{
    const rapidjson::Value* options = ParamReader(params).Optional(JSONKey_TriggerOptions, ParamType::Any);
    if (!options)
        return;
    // Replaced only once the whole object has been read.
    if (!TriggerOptions::IsWellFormed(*options)) {
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
        return;
    }
    mTriggerOptions = TriggerOptions(*options);
    // Without a plotted sensor the two limits keep their default-constructed values, and the reply
    // then carries those.
    SamplingRate applied;
    SamplingRate slowest;
    SamplingRate fastest;
    const bool returnValue = ApplyTrigger(mTriggerOptions, applied, slowest, fastest, GetFrameMode(mTriggerOptions));
    // ApplyTrigger leaves a period in seconds, so the rate goes back to the unit the request used:
    // with hertz, 0.01 s is answered as 100. The two limits are not converted and are sent as
    // periods in seconds.
    applied.ConvertTo(mTriggerOptions.mSampleRate.GetUnit());
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_SampleRate), ValueOf(applied), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_FastestSampleRate), ValueOf(fastest), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_SlowestSampleRate), ValueOf(slowest), allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_ReturnValue), returnValue, allocator);
    // AddMember moves the value, so result is null afterwards; its members must come from the
    // reply's own allocator because the reply owns them from here on.
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

void ScopeViewModel::HandleRecordingPreparation(bool follow, JSONDocument& reply)
{
    if (ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl()) {
        // The delegate is built anew for each request, so unsubscribing relies on the same target
        // and method as subscribing, not on a stored handle.
        const PrepareDelegate delegate(this, &Scope::OnPrepareHardwareForRecording);
        if (follow)
            control->PrepareHardwareForRecording.Subscribe(delegate);
        else
            control->PrepareHardwareForRecording.Unsubscribe(delegate);
    }
    // The empty result is sent even without experiment control, so the caller gets an answer
    // either way.
    rapidjson::Value result(rapidjson::kObjectType);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, reply.GetAllocator());
}

void ScopeViewModel::Save(QDomElement& element)
{
    GraphViewModel::Save(element);
    QDomElement trigger = element.ownerDocument().createElement(QLatin1String(kTrigger));
    element.appendChild(mTriggerOptions.ToXml(trigger));
}

void ScopeViewModel::Open(QDomElement& element)
{
    // The graph opens first because ApplyTrigger works on the graph's axes and bundles.
    GraphViewModel::Open(element);
    const QDomElement trigger = element.firstChildElement(QLatin1String(kTrigger));
    // Without the element the present options stay and nothing is sent to the hardware.
    if (!trigger.isNull()) {
        mTriggerOptions = TriggerOptions(trigger);
        // There is no reply to fill here, so the three rates are dropped after the call.
        SamplingRate applied;
        SamplingRate slowest;
        SamplingRate fastest;
        ApplyTrigger(mTriggerOptions, applied, slowest, fastest, GetFrameMode(mTriggerOptions));
    }
    // Raised with no data, and also when the document held no trigger element.
    RaiseEvent(QLatin1String(JSEvent_TriggerOptionsUpdated), QString());
}

void ScopeViewModel::OnPrepareHardwareForRecording(ExperimentControls::IExperimentControl&, ZEventArgs&)
{
    // Uses the options stored last, by request or by Open; without a switching source in them the
    // call changes nothing.
    AdjustSensorsMeasurementsEnabledState(mTriggerOptions);
}

ZData::FrameMode::Enum ScopeViewModel::GetFrameMode(const TriggerOptions& options)
{
    // An empty post-trigger length reads as 0 and so gives complete frames, as 0.4 does; 0.5
    // already gives data as they arrive.
    return ValueOf(options.mDataLength.mPostTrigger) < 0.5 ? ZData::FrameMode::CompleteFrame
                                                           : ZData::FrameMode::AsDataIsAvailable;
}

void ScopeViewModel::SetBundleFrameMode(ZData::FrameMode::Enum mode)
{
    // first() needs a non-empty map. QMap sorts by key, so the first bundle is the one with the
    // lowest id, not the one added first.
    if (mBundles.isEmpty())
        return;
    if (ZData::IDataBundle* first = mBundles.first())
        first->SetFrameMode(mode);
}

void ScopeViewModel::SetTriggerMode(ZData::TriggerMode::Enum mode)
{
    if (Zelka::IFrameMode* trigger = TriggerState())
        trigger->SetMode(mode);
}

void ScopeViewModel::ConfigureSpecificBundle(ZData::IDataBundle* bundle)
{
    if (!bundle)
        return;
    // The preview settings stay the bundle's own.
    bundle->SetLockAllInputs(true);
    bundle->SetSelectionScopeID(mSelectionScopeID);
    bundle->BundleDataChangedEvent.Subscribe(DataChangedDelegate(this, &GraphViewModel::OnBundleDataChanged));
}

void ScopeViewModel::ConnectToDataInterface(ExperimentUID axisID, unsigned int run, JSONDocument& reply)
{
    // The graph connects first; the loop below then sets input 0 of the bundles again, so
    // reversing the order would let the graph's choice win over the row index.
    GraphViewModel::ConnectToDataInterface(axisID, run, reply);
    ZData::IRepository* repository = ZData::Repository();
    const bool timeAxis = ZData::DataSourceType::IsTimeBasedMeasurement(mXAxisInfo.mDataToken.GetDataSourceType());
    // A copy: the connections raise events while the walk goes on.
    const QMap<ExperimentUID, ZData::IDataBundle*> bundles = mBundles;
    for (ZData::IDataBundle* bundle : bundles) {
        if (!bundle)
            continue;
        const ZDataToken y = bundle->GetDataTokenForInput(1);
        // User-entered values are plotted against their row number.
        if (repository && timeAxis && ZData::DataSourceType::IsUserEnteredDataMeasurement(y.GetDataSourceType()))
            bundle->ConnectInputToData(0, repository->GetIndexDataToken());
        else
            bundle->ConnectInputToData(0, mXAxisInfo.mDataToken);
    }
}

void ScopeViewModel::SetDependentAxis(ExperimentUID axisID, ExperimentUID measurementID, int unit,
                                      ExperimentUID plotAreaID, JSONDocument& reply)
{
    GraphViewModel::SetDependentAxis(axisID, measurementID, unit, plotAreaID, -1, reply);
    // The period is added to the answer the graph has already written. A reply without a result
    // object is left as it is.
    rapidjson::Value* result = JSONHelper::FindObject(reply, JSONKey_result);
    if (!result)
        return;
    double period = 0.0;
    ZData::IRepository* repository = ZData::Repository();
    ZData::ISensorMeasurement* measurement = repository ? repository->GetSensorMeasurement(measurementID) : nullptr;
    if (Zelka::ISensor* sensor = measurement ? measurement->GetSensor() : nullptr)
        period = sensor->GetSamplePeriod(true);
    result->AddMember(rapidjson::StringRef(JSONKey_SamplePeriod), period, reply.GetAllocator());
}

bool ScopeViewModel::ApplyTrigger(const TriggerOptions& options, SamplingRate& appliedRate,
                                  SamplingRate& slowestPeriod, SamplingRate& fastestPeriod,
                                  ZData::FrameMode::Enum frameMode)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::IFrameMode* trigger = TriggerState();
    // The bundle frames before the hardware stops; sampling restarts only once every setting is made.
    SetBundleFrameMode(frameMode);
    // Remembered so that the end of the method restarts the hardware only if it was sampling on
    // entry.
    const bool wasSampling = hardware && hardware->IsSampling();
    if (wasSampling)
        hardware->StopSampling(false, false);

    // Stays null when there is no y axis or the first one shows no sensor data. The trigger state
    // is still set then, but the sensor's steps are skipped.
    Zelka::ISensor* sensor = nullptr;
    if (!mYAxisInfos.isEmpty()) {
        if (ZData::ISensorMeasurement* measurement =
                    SensorMeasurementOf(mYAxisInfos.first().mDataToken.GetDataSourceID())) {
            if (trigger)
                trigger->SetSource(measurement->GetMeasurement());
            sensor = measurement->GetSensor();
            if (sensor) {
                // These are periods, so the slowest is the larger number, for example 2 s against
                // 0.001 s for the fastest.
                slowestPeriod = SamplingRate(sensor->GetSlowestSamplePeriod(), ZData::UnitType::Seconds);
                fastestPeriod = SamplingRate(sensor->GetFastestSamplePeriod(true, true), ZData::UnitType::Seconds);
            }
        }
    }

    const double postTrigger = ValueOf(options.mDataLength.mPostTrigger);
    const double level = ValueOf(options.mThreshold);
    SetTriggerMode(options.mTriggerMode);
    if (trigger) {
        trigger->SetScopeMode(true);
        // The hardware never keeps a pre-trigger part nor stops after one frame here.
        trigger->SetPreTriggerSize(0.0);
        trigger->SetPostTriggerSize(postTrigger);
        trigger->SetLevel(level);
        trigger->SetOneShot(false);
    }
    // From here on a period; a unit of neither kind leaves the value as it was.
    appliedRate = options.mSampleRate;
    appliedRate.ConvertTo(ZData::UnitType::Seconds);

    if (sensor) {
        ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl();
        ExperimentControls::IExperimentSettings* settings = control ? control->GetCurrentSettings() : nullptr;
        if (settings)
            if (ExperimentControls::ISensorSettings* sensorSettings =
                        settings->GetSensorSettings().value(sensor->GetUniqueID(), nullptr))
                sensorSettings->SetSamplingRate(appliedRate, false);
        if (trigger) {
            Zelka::SensorCollection sensors{sensor};
            trigger->SetSamplePeriod(sensors, ValueOf(appliedRate));
        }
        Zelka::IInterface* hardwareInterface = sensor->GetInterface();
        if (sensor->GetSensorID() == kSoundSensorID && hardwareInterface) {
            // The sound input's own period when it could not take the one asked for.
            const double inUse = sensor->GetSamplePeriod(true);
            // The last argument is 2 to the power of -52, about 2.2e-16, the machine epsilon of a
            // double. If 0.0001 s was asked for and the sensor reports 0.000125 s, then 0.000125
            // goes to the interface below and, through appliedRate, to the caller. The correction
            // therefore has to come before SetTriggerSettings.
            if (ZDoubleHelper::Compare(ValueOf(appliedRate), inUse, std::ldexp(1.0, -52)) != 0)
                appliedRate = SamplingRate(inUse, ZData::UnitType::Seconds);
            hardwareInterface->SetTriggerSettings(ValueOf(appliedRate), postTrigger, options.mTriggerMode, level);
        }
    }

    if (wasSampling)
        hardware->StartSampling(false);
    return true;
}

void ScopeViewModel::AdjustSensorsMeasurementsEnabledState(const TriggerOptions& options)
{
    if (options.mSwitchingDataSource.isNull())
        return;
    ZData::IRepository* repository = ZData::Repository();
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!repository || !hardware)
        return;

    // The sensor measurements shown, and the switching source whatever it is.
    QSet<ExperimentUID> ids;
    // Axes without sensor data add nothing, and the set keeps a measurement shown on two axes
    // once.
    const auto addShown = [&ids](const ZDataToken& token) {
        if (ZData::ISensorMeasurement* measurement = SensorMeasurementOf(token.GetDataSourceID()))
            ids.insert(measurement->GetID());
    };
    addShown(mXAxisInfo.mDataToken);
    for (const AxisInfo& axis : qAsConst(mYAxisInfos))
        addShown(axis.mDataToken);
    // Added without a check of its kind; if the repository has no sensor measurement for it, the
    // next loop adds nothing to kept.
    ids.insert(options.mSwitchingDataSource);

    QSet<Zelka::IMeasurement*> kept;
    for (const ExperimentUID& id : qAsConst(ids)) {
        ZData::ISensorMeasurement* measurement = repository->GetSensorMeasurement(id);
        if (Zelka::IMeasurement* hardwareMeasurement = measurement ? measurement->GetMeasurement() : nullptr)
            kept.insert(hardwareMeasurement);
    }

    const Zelka::MeasurementCollection measurements = hardware->GetMeasurements();
    for (Zelka::IMeasurement* measurement : measurements) {
        if (!measurement)
            continue;
        Zelka::ISensor* sensor = measurement->GetSensor();
        if (sensor && sensor->IsOnboardSensor() && sensor->GetSensorID() != kSoundSensorID)
            continue;
        // This also enables: a measurement in kept that was disabled before is switched on again.
        // One without a sensor is handled here too, and then skipped.
        measurement->SetDisabled(!kept.contains(measurement));
        if (!sensor)
            continue;
        // A sensor comes up once for each of its measurements, but the result is the same each
        // time because kept no longer changes. With measurements A and B and B alone kept, A is
        // disabled, B enabled, and the sensor stays enabled on both passes.
        bool shown = false;
        const Zelka::MeasurementCollection own = sensor->Measurements(false);
        for (Zelka::IMeasurement* other : own)
            shown = shown || kept.contains(other);
        sensor->SetSensorEnabled(shown);
    }
}

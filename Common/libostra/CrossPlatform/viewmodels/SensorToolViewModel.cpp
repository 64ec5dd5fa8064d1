/*
 * Controls a melt-temperature sensor and a Geiger counter for a page, and keeps their settings
 * with the workbook. Requests go through Dispatch to handlers that check the parameters, update
 * the members, pass the settings to the device and fill the result. Hardware events come back
 * through subscriptions made in the constructor: melt commands start and stop camera snapshots
 * filed under the current run, and the end of a profile or of a count can end the recording
 * through mAbortRecording. Counter settings that cannot be applied yet wait behind
 * mSettingsPending until that sensor connects.
 */
#include "viewmodels/SensorToolViewModel.h"

#include "camera/CameraManager.h"
#include "hardware/TorvuLibShim.h"
#include "request/EventManager.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"
#include "JSON/JSONHelper.h"

#include "DataSets/IDataInfo.h"
#include "DataSets/ZVideoSnapshotSet.h"
#include "Events/ZDelegate.h"
#include "ExperimentControl/IExperimentControl.h"
#include "ExperimentControl/ZExperimentControlEventArgs.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IVideoDataSource.h"
#include "System/ZModuleInstance.h"
#include "Xml/DomUtils.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"
#include "Zelka/InterfaceEventArgs.h"
#include "Zelka/SensorEventArgs.h"

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>
#include <QtDebug>

#include <climits>

std::atomic<bool> SensorToolViewModel::sGMCounterBeepsEnabled{true};

const char* const SensorToolViewModel::JSONKey_sensorEUID = "sensorEUID";
const char* const SensorToolViewModel::JSONKey_profile = "profile";
const char* const SensorToolViewModel::JSONKey_videoMeasEUID = "videoMeasEUID";
const char* const SensorToolViewModel::JSONKey_cameraIndex = "cameraIndex";
const char* const SensorToolViewModel::JSONKey_enableBeeps = "enableBeeps";
const char* const SensorToolViewModel::JSONKey_mode = "mode";
const char* const SensorToolViewModel::JSONKey_param1 = "param1";
const char* const SensorToolViewModel::JSONKey_param2 = "param2";
const char* const SensorToolViewModel::JSONKey_stopRamp = "stopRamp";
const char* const SensorToolViewModel::JSONKey_recordOneInterval = "recordOneInterval";
const char* const SensorToolViewModel::JSONKey_DCValue = "DCValue";
const char* const SensorToolViewModel::JSONKey_initValue = "initValue";
const char* const SensorToolViewModel::JSONKey_finalValue = "finalValue";
const char* const SensorToolViewModel::JSEvent_MeltTempProfilePrompt = "MeltTempProfilePrompt";
const char* const SensorToolViewModel::JSEvent_GMCounterBeepStateChange = "GMCounterBeepStateChange";
// In use until a request or an opened document brings another profile. AnalyzeMeltTempProfile
// shows how the steps are told apart.
const char* const SensorToolViewModel::kDefaultMeltProfile = "5:250;1:600;2;3:10;0:1200,270;4";

namespace {

using Self = SensorToolViewModel;
using SensorDelegate = ZTwoArgDelegate<Self, Self, Zelka::IZelka&, Zelka::SensorEventArgs&>;
using MeltDelegate = ZTwoArgDelegate<Self, Self, Zelka::IZelka&, Zelka::MeltTempCommandEventArgs&>;
using BeeperDelegate = ZTwoArgDelegate<Self, Self, Zelka::IZelka&, Zelka::InterfaceStateChangedEventArgs&>;
using CountingDelegate = ZTwoArgDelegate<Self, Self, Zelka::IZelka&, Zelka::InterfaceEventArgs&>;
using TimerDelegate = ZTwoArgDelegate<Self, Self, ZTimer&, ZTimerElapsedEventArgs&>;

// Names in the saved document, separate from the request keys above: stopRamp is saved as
// StopForRamp and recordOneInterval as Record1Interval. Save and Open share them, so renaming one
// would lose that value from documents already saved.
const QString kMeltTempState = QStringLiteral("MeltTempState");
const QString kGMCounterState = QStringLiteral("GMCounterState");
const QString kSensorEUID = QStringLiteral("SensorEUID");
const QString kVideoMeasEUID = QStringLiteral("VideoMeasEUID");
const QString kProfile = QStringLiteral("Profile");
const QString kCameraIndex = QStringLiteral("CameraIndex");
const QString kMode = QStringLiteral("Mode");
const QString kDCValue = QStringLiteral("DCValue");
const QString kInitValue = QStringLiteral("InitValue");
const QString kFinalValue = QStringLiteral("FinalValue");
const QString kStopForRamp = QStringLiteral("StopForRamp");
const QString kRecord1Interval = QStringLiteral("Record1Interval");
const QString kBeepsEnabled = QStringLiteral("BeepsEnabled");

// The melt commands of the hardware's profile runner.
enum MeltCommand { kPrompt = 2, kStartSnapshots = 3, kStopSnapshots = 4, kProfileDone = 6 };

QString Braced(const ExperimentUID& id)
{
    // A null id gives a UUID of zeros in braces, not an empty text, so replies and saved
    // attributes always hold a full UUID.
    return id.toString(QUuid::WithBraces);
}

// A number attribute; a missing or malformed one leaves the value as it was.
void ReadDoubleAttribute(QDomElement& element, const QString& name, double& value)
{
    double read = 0.0;
    if (DomUtils::ReadDouble(element, name, read))
        value = read;
}

ExperimentUID ReadIdAttribute(const QDomElement& element, const QString& name)
{
    return ExperimentUID(element.attribute(name));
}

// A null id, absent hardware, an unknown sensor and a sensor without an interface all end in null,
// so callers have one case to handle.
Zelka::IInterface* InterfaceOf(const ExperimentUID& sensorID)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::ISensor* sensor = hardware && !sensorID.isNull() ? hardware->GetSensor(sensorID) : nullptr;
    return sensor ? sensor->GetInterface() : nullptr;
}

Zelka::IMeasurement* FirstMeasurementOf(const ExperimentUID& sensorID)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::ISensor* sensor = hardware && !sensorID.isNull() ? hardware->GetSensor(sensorID) : nullptr;
    if (!sensor)
        return nullptr;
    const Zelka::MeasurementCollection measurements = sensor->Measurements(true);
    return measurements.isEmpty() ? nullptr : measurements.first();
}

// The UUID text of the interface's first sensor; empty when it has none.
QString FirstSensorText(Zelka::IInterface* hardwareInterface)
{
    if (!hardwareInterface)
        return QString();
    const Zelka::SensorCollection sensors = hardwareInterface->GetSensors();
    if (sensors.isEmpty() || !sensors.first())
        return QString();
    return Braced(sensors.first()->GetUniqueID());
}

// Waiting and Monitoring count as recording, so a step from Waiting to Recording is neither a
// start nor an end for OnRecordingStateChanged.
bool IsRecordingState(ExperimentControls::State::Enum state)
{
    return state == ExperimentControls::State::Waiting || state == ExperimentControls::State::Recording
           || state == ExperimentControls::State::Monitoring;
}

ZDataRepository* VideoRepository()
{
    // The video calls below are made on the concrete repository class. The cast gives null both
    // for no repository and for one of another class.
    return dynamic_cast<ZDataRepository*>(ZData::Repository());
}

} // namespace

SensorToolViewModel::SensorToolViewModel(ExperimentUID id)
    : ViewModelBase(id, ViewModelType::SensorTool), mMeltProfile(QLatin1String(kDefaultMeltProfile))
{
    mIsPersistent = true;
    if (Zelka::IZelka* hardware = Zelka::Hardware()) {
        hardware->SensorConnected.Subscribe(SensorDelegate(this, &Self::OnSensorConnected));
        hardware->MeltTempCommandInvoked.Subscribe(MeltDelegate(this, &Self::OnMeltTempCommandInvoked));
        hardware->GeigerCounterBeeperStateChanged.Subscribe(
                BeeperDelegate(this, &Self::OnGeigerCounterBeeperStateChanged));
        hardware->GeigerCounterSamplingCompleted.Subscribe(
                CountingDelegate(this, &Self::OnGeigerCounterSamplingCompleted));
    }
    // This timer puts a delay between the end of a count and the end of the recording; its
    // interval is set once here and holds for every start.
    mStopRecordingTimer.Elapsed.Subscribe(TimerDelegate(this, &Self::OnStopRecordingTimerEvent));
    mStopRecordingTimer.SetInterval(kStopRecordingDelayMs);
}

SensorToolViewModel::~SensorToolViewModel()
{
    // Stopped and detached before the members go, so that no elapsed event reaches a destroyed
    // object.
    mStopRecordingTimer.Stop();
    mStopRecordingTimer.Elapsed.Unsubscribe(TimerDelegate(this, &Self::OnStopRecordingTimerEvent));
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (hardware) {
        // The delegates are rebuilt with the same target and method as in the constructor; a
        // handler added there needs its counterpart here.
        hardware->SensorConnected.Unsubscribe(SensorDelegate(this, &Self::OnSensorConnected));
        hardware->MeltTempCommandInvoked.Unsubscribe(MeltDelegate(this, &Self::OnMeltTempCommandInvoked));
        hardware->GeigerCounterBeeperStateChanged.Unsubscribe(
                BeeperDelegate(this, &Self::OnGeigerCounterBeeperStateChanged));
        hardware->GeigerCounterSamplingCompleted.Unsubscribe(
                CountingDelegate(this, &Self::OnGeigerCounterSamplingCompleted));
        // The one-interval choice is held by the hardware, which outlives this object, so it is
        // withdrawn here.
        if (mRecordOneInterval)
            hardware->ClearRecordOneIntervalMeasurement();
    }
    // StopSnapshots stops this timer but keeps it for the next use, so it is deleted here.
    if (mSnapshotTimer) {
        mSnapshotTimer->Stop();
        mSnapshotTimer->Elapsed.Unsubscribe(TimerDelegate(this, &Self::OnVideoSnapshotTimerElapsed));
        delete mSnapshotTimer;
        mSnapshotTimer = nullptr;
    }
}

QString SensorToolViewModel::ImagesFolder()
{
    // The slash at the end matters, as TakeSnapshot appends the file name directly.
    return ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::StagingImages).absolutePath()
           + QLatin1Char('/');
}

// ---- requests ----

void SensorToolViewModel::HandleRequest(const rapidjson::Value& params, JSONDocument& reply)
{
    AnswerInResult(params, reply,
                   [&](int function, rapidjson::Value& result) { return Dispatch(function, params, result, reply); });
}

bool SensorToolViewModel::Dispatch(int function, const rapidjson::Value& params, rapidjson::Value& result,
                                   JSONDocument& reply)
{
    using Function = SensorToolViewModelFunction;
    // The handlers return false when the parameters are refused. A missing device or an unknown
    // sensor still returns true, with few or no fields in the result, so the page has to look at
    // the fields. A code that matches no case also returns true with nothing added.
    switch (Function(function)) {
    case Function::GetMeltTempProfile: return GetMeltTempProfile(params, result, reply);
    case Function::SetMeltTempProfile: return SetMeltTempProfile(params, result, reply);
    case Function::ResumeMeltTempProfile: return ResumeMeltTempProfile(params);
    case Function::SetMeltTempCamera: return SetMeltTempCamera(params, result, reply);
    case Function::GetGMCounterInfo: return GetGMCounterInfo(params, result, reply);
    case Function::SetGMCounterInfo: return SetGMCounterInfo(params, result, reply);
    case Function::SetGMCounterEnableBeeps: return SetGMCounterEnableBeeps(params, result, reply);
    case Function::SetGMCounterRecordOneInterval: return SetGMCounterRecordOneInterval(params, result, reply);
    }
    return true;
}

void SensorToolViewModel::WriteMeltState(const ExperimentUID& sensorID, rapidjson::Value& result,
                                         JSONDocument& reply) const
{
    auto& allocator = reply.GetAllocator();
    JSONHelper::WriteQString(result, JSONKey_sensorEUID, Braced(sensorID), allocator);
    // Until a camera source has been made or opened this is the null id in braces.
    JSONHelper::WriteQString(result, JSONKey_videoMeasEUID, Braced(mMeltCameraSourceID), allocator);
    JSONHelper::WriteQString(result, JSONKey_profile, mMeltProfile, allocator);
}

bool SensorToolViewModel::GetMeltTempProfile(const rapidjson::Value& params, rapidjson::Value& result,
                                             JSONDocument& reply)
{
    ParamReader read(params);
    ExperimentUID sensorID;
    if (!read.RequireId(JSONKey_sensorEUID, sensorID))
        return false;
    TorvuLibShim* shim = TorvuLibShim::GetInstance();
    // An id that is not a melt sensor leaves the result empty and the remembered sensor unchanged.
    if (!shim || !shim->GetMeltTempSensor(sensorID))
        return true;
    // Remembering the sensor is also what makes Save write the melt state, since it skips a null
    // id.
    mMeltSensorID = sensorID;
    WriteMeltState(sensorID, result, reply);
    return true;
}

bool SensorToolViewModel::SetMeltTempProfile(const rapidjson::Value& params, rapidjson::Value& result,
                                             JSONDocument& reply)
{
    ParamReader read(params);
    ExperimentUID sensorID;
    QString profile;
    // Both values are read before anything is stored, so a refused request leaves the current
    // profile alone.
    if (!read.RequireId(JSONKey_sensorEUID, sensorID) || !read.RequireString(JSONKey_profile, profile))
        return false;
    // Kept even when it cannot be sent: it is saved with the workbook.
    mMeltProfile = profile;
    TorvuLibShim* shim = TorvuLibShim::GetInstance();
    // The state is written back only when the shim took the profile; an empty result tells the
    // page that it did not.
    if (!shim || !shim->SetMeltTempProfile(sensorID, mMeltProfile))
        return true;
    WriteMeltState(sensorID, result, reply);
    AnalyzeMeltTempProfile();
    return true;
}

bool SensorToolViewModel::ResumeMeltTempProfile(const rapidjson::Value& params)
{
    ParamReader read(params);
    ExperimentUID sensorID;
    if (!read.RequireId(JSONKey_sensorEUID, sensorID))
        return false;
    if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
        shim->ResumeMeltTempProfile(sensorID);
    return true;
}

bool SensorToolViewModel::SetMeltTempCamera(const rapidjson::Value& params, rapidjson::Value& result,
                                            JSONDocument& reply)
{
    ParamReader read(params);
    ExperimentUID sensorID;
    int cameraIndex = -1;
    if (!read.RequireId(JSONKey_sensorEUID, sensorID) || !read.RequireInt(JSONKey_cameraIndex, cameraIndex))
        return false;
    // The page's source id is not used; only its type is checked.
    read.Find(JSONKey_videoMeasEUID, ParamType::String);
    if (read.Refused())
        return false;
    // Checked before any member changes, so a request for an unknown sensor keeps the camera
    // already chosen.
    TorvuLibShim* shim = TorvuLibShim::GetInstance();
    if (!shim || !shim->GetMeltTempSensor(sensorID))
        return true;
    mMeltSensorID = sensorID;
    QString name;
    // A camera that cannot be named still gets a source, under this general name.
    if (!CameraManager::getInstance()->getVideoCameraName(cameraIndex, name))
        name = QStringLiteral("Camera");
    ZDataRepository* repository = VideoRepository();
    // A source already in the repository is kept when the camera changes, so later images join the
    // same source. An id the repository does not know, or none at all, leads to a new source.
    ZData::IVideoDataSource* existing =
            repository && !mMeltCameraSourceID.isNull() ? repository->GetVideoDataSource(mMeltCameraSourceID) : nullptr;
    if (!existing) {
        if (ZData::IVideoSnapshotDataSource* created =
                    repository ? repository->CreateVideoSnapshotDataSource(name, true) : nullptr) {
            mMeltCameraSourceID = created->GetID();
            // The id is sent only when a source has just been made; a reused one adds nothing to
            // the result.
            JSONHelper::WriteQString(result, JSONKey_videoMeasEUID, Braced(mMeltCameraSourceID),
                                     reply.GetAllocator());
        }
    } else if (existing->GetLongName() != name) {
        existing->SetLongName(name);
    }
    // Stored whether or not a source was made. It takes effect at the next StartCamera; a camera
    // already running is not switched.
    mCameraIndex = cameraIndex;
    return true;
}

bool SensorToolViewModel::GetGMCounterInfo(const rapidjson::Value& params, rapidjson::Value& result,
                                           JSONDocument& reply)
{
    ParamReader read(params);
    ExperimentUID sensorID;
    bool enableBeeps = true;
    if (!read.RequireId(JSONKey_sensorEUID, sensorID) || !read.RequireBool(JSONKey_enableBeeps, enableBeeps))
        return false;
    auto& allocator = reply.GetAllocator();
    TorvuLibShim* shim = TorvuLibShim::GetInstance();
    if (!shim || !shim->GetGMCounterSensor(sensorID)) {
        // The null id tells the page that the sensor is no counter; none of the other fields are
        // sent then.
        JSONHelper::WriteQString(result, JSONKey_sensorEUID, Braced(ExperimentUID()), allocator);
        return true;
    }
    // The page's beep choice counts only for a counter not seen before. If beeps were turned off
    // since, asking again about the same counter with enableBeeps true still answers false.
    if (sensorID != mCounterSensorID) {
        mCounterSensorID = sensorID;
        mBeepsEnabled = enableBeeps;
        ApplyGMCounterSettings();
    }
    JSONHelper::WriteQString(result, JSONKey_sensorEUID, Braced(sensorID), allocator);
    JSONHelper::WriteInt(result, JSONKey_mode, mCounterMode, allocator);
    JSONHelper::WriteDouble(result, JSONKey_DCValue, mDCValue, allocator);
    JSONHelper::WriteDouble(result, JSONKey_initValue, mStartValue, allocator);
    JSONHelper::WriteDouble(result, JSONKey_finalValue, mFinalValue, allocator);
    JSONHelper::WriteBool(result, JSONKey_stopRamp, mStopForRamp, allocator);
    JSONHelper::WriteBool(result, JSONKey_enableBeeps, mBeepsEnabled, allocator);
    JSONHelper::WriteBool(result, JSONKey_recordOneInterval, mRecordOneInterval, allocator);
    return true;
}

bool SensorToolViewModel::SetGMCounterInfo(const rapidjson::Value& params, rapidjson::Value& result,
                                           JSONDocument& reply)
{
    ParamReader read(params);
    ExperimentUID sensorID;
    int mode = 0;
    double first = 0.0;
    double second = 0.0;
    bool stopRamp = true;
    if (!read.RequireId(JSONKey_sensorEUID, sensorID) || !read.RequireInt(JSONKey_mode, mode)
        || !read.RequireNumber(JSONKey_param1, first) || !read.RequireNumber(JSONKey_param2, second)
        || !read.RequireBool(JSONKey_stopRamp, stopRamp))
        return false;
    // The profile goes out with the raw parameters, before the members below are sorted by mode.
    if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
        shim->SetGMCounterProfile(sensorID, mode, first, second);
    mCounterMode = mode;
    // Mode 1 with 500 and 0 stores 500 as the DC value; mode 3 with 300 and 900 stores 300 as the
    // start and 900 as the end. The values of the other kind stay, so they are still reported and
    // saved, and mode 0 changes none of them.
    if (mode == 1) {
        mDCValue = first;
    } else if (mode > 1) {
        mStartValue = first;
        mFinalValue = second;
        mStopForRamp = stopRamp;
        // A ramp is not counted over one interval.
        if (mRecordOneInterval) {
            mRecordOneInterval = false;
            // Clearing looks up no sensor, so a null id is enough.
            SetOneIntervalMeasurement(false, ExperimentUID());
        }
    }
    JSONHelper::WriteQString(result, JSONKey_sensorEUID, Braced(sensorID), reply.GetAllocator());
    return true;
}

bool SensorToolViewModel::SetGMCounterEnableBeeps(const rapidjson::Value& params, rapidjson::Value& result,
                                                  JSONDocument& reply)
{
    ParamReader read(params);
    ExperimentUID sensorID;
    bool enableBeeps = true;
    if (!read.RequireId(JSONKey_sensorEUID, sensorID) || !read.RequireBool(JSONKey_enableBeeps, enableBeeps))
        return false;
    // Kept even when the sensor has no interface at the moment, so later answers and the saved
    // document carry the choice.
    mBeepsEnabled = enableBeeps;
    if (Zelka::IInterface* hardwareInterface = InterfaceOf(sensorID))
        hardwareInterface->SetGMCounterBeeperEnabled(enableBeeps);
    JSONHelper::WriteQString(result, JSONKey_sensorEUID, Braced(sensorID), reply.GetAllocator());
    return true;
}

bool SensorToolViewModel::SetGMCounterRecordOneInterval(const rapidjson::Value& params, rapidjson::Value& result,
                                                        JSONDocument& reply)
{
    ParamReader read(params);
    ExperimentUID sensorID;
    if (!read.RequireId(JSONKey_sensorEUID, sensorID))
        return false;
    // Starts as false, so a value the reader does not fill in means off.
    bool record = false;
    read.Bool(JSONKey_recordOneInterval, record);
    if (read.Refused())
        return false;
    // Only a change is passed on; repeating the current value does not touch the hardware.
    if (record != mRecordOneInterval) {
        mRecordOneInterval = record;
        SetOneIntervalMeasurement(record, sensorID);
    }
    JSONHelper::WriteQString(result, JSONKey_sensorEUID, Braced(sensorID), reply.GetAllocator());
    return true;
}

void SensorToolViewModel::SetOneIntervalMeasurement(bool set, const ExperimentUID& sensorID)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return;
    // Clearing names no measurement, so it is handled before the sensor is looked up.
    if (!set) {
        hardware->ClearRecordOneIntervalMeasurement();
        return;
    }
    // A sensor that is absent or has no measurements sends nothing to the hardware.
    if (Zelka::IMeasurement* measurement = FirstMeasurementOf(sensorID))
        hardware->SetRecordOneIntervalMeasurement(measurement->GetExperimentUID());
}

void SensorToolViewModel::AnalyzeMeltTempProfile()
{
    // Steps are separated by semicolons and the first character gives the kind. The default
    // profile holds the step 3:10, so it sets the flag; 5:250;1:600 would clear it.
    // OnRecordingStateChanged uses the flag to start the camera along with the recording.
    bool snapshots = false;
    for (const QString& step : mMeltProfile.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (step.startsWith(QLatin1Char('3')))
            snapshots = true;
    mProfileTakesSnapshots = snapshots;
}

void SensorToolViewModel::ApplyGMCounterSettings()
{
    if (mCounterSensorID.isNull())
        return;
    Zelka::IInterface* hardwareInterface = InterfaceOf(mCounterSensorID);
    Zelka::IMeasurement* measurement = FirstMeasurementOf(mCounterSensorID);
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware || !hardwareInterface || !measurement) {
        // A counter that is not there yet (a workbook opened before it connects) gets them when it connects.
        mSettingsPending = true;
        return;
    }
    // A counter that does not take the beeper setting is treated like an absent one: the settings
    // stay pending, and the one-interval choice below is not sent until they get through.
    if (!hardwareInterface->SetGMCounterBeeperEnabled(mBeepsEnabled)) {
        mSettingsPending = true;
        return;
    }
    mSettingsPending = false;
    // Both branches send something, so a choice left in the hardware from earlier is replaced and
    // not just added to.
    if (mRecordOneInterval)
        hardware->SetRecordOneIntervalMeasurement(measurement->GetExperimentUID());
    else
        hardware->ClearRecordOneIntervalMeasurement();
}

// ---- hardware events ----

void SensorToolViewModel::OnSensorConnected(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    // Reacts to the counter in use only, and only while something is pending; a reconnection with
    // the settings already applied sends nothing.
    if (mSettingsPending && args.mSensor && !mCounterSensorID.isNull()
        && args.mSensor->GetUniqueID() == mCounterSensorID)
        ApplyGMCounterSettings();
}

void SensorToolViewModel::OnGeigerCounterBeeperStateChanged(Zelka::IZelka&,
                                                            Zelka::InterfaceStateChangedEventArgs& args)
{
    // Stored before the sensor is looked up, so later answers and Save follow a change made by the
    // device even when no event can be raised.
    mBeepsEnabled = args.mState;
    const QString sensor = FirstSensorText(args.mInterface);
    if (sensor.isEmpty())
        return;
    // The text reads like SensorUUID:"{...}", state: 1. The id stands between quotes, hence the
    // escaping.
    RaiseEvent(QLatin1String(JSEvent_GMCounterBeepStateChange),
               QStringLiteral("SensorUUID:\"%1\", state: %2")
                       .arg(EventManager::EscapeJavascriptString(sensor), QString::number(args.mState ? 1 : 0)));
}

void SensorToolViewModel::OnGeigerCounterSamplingCompleted(Zelka::IZelka&, Zelka::InterfaceEventArgs&)
{
    // Modes 0 and 1 stop when one interval was asked for, modes 2 and 3 when the ramp is to end
    // the recording, and any other mode never. In mode 3, for instance, mRecordOneInterval plays
    // no part, and the recording goes on if mStopForRamp is false.
    const bool stop = mCounterMode == 0 || mCounterMode == 1 ? mRecordOneInterval
                      : mCounterMode == 2 || mCounterMode == 3 ? mStopForRamp
                                                               : false;
    // The recording is not ended here but kStopRecordingDelayMs later, by
    // OnStopRecordingTimerEvent.
    if (stop)
        mStopRecordingTimer.Start();
}

void SensorToolViewModel::OnStopRecordingTimerEvent(ZTimer&, ZTimerElapsedEventArgs&)
{
    // Stopped first, so that one start ends the recording once, even if the timer is one that
    // repeats.
    mStopRecordingTimer.Stop();
    StopRecording();
}

void SensorToolViewModel::StopRecording()
{
    // The callback may be unset, and then a finished profile or count leaves the recording
    // running.
    if (mAbortRecording)
        mAbortRecording();
}

void SensorToolViewModel::OnMeltTempCommandInvoked(Zelka::IZelka&, Zelka::MeltTempCommandEventArgs& args)
{
    switch (args.mKind) {
    case kPrompt: {
        const QString sensor = FirstSensorText(args.mInterface);
        // The event identifies the device by its sensor, so a prompt from an interface without one
        // is dropped.
        if (!sensor.isEmpty())
            RaiseEvent(QLatin1String(JSEvent_MeltTempProfilePrompt),
                       QStringLiteral("SensorUUID:\"%1\"").arg(EventManager::EscapeJavascriptString(sensor)));
        break;
    }
    case kStartSnapshots:
        // For this command the integer is the time between snapshots in seconds.
        StartSnapshots(args.mIntValue);
        break;
    case kStopSnapshots:
        StopSnapshots();
        break;
    case kProfileDone:
        // The same way out as for the counter, but without the delay.
        StopRecording();
        break;
    default:
        break;
    }
}

// ---- snapshots ----

bool SensorToolViewModel::StartCamera()
{
    CameraManager* camera = CameraManager::getInstance();
    // Both calls return 0 on success, and the camera must be initialized with its index before it
    // starts. The flag below is set only after both succeed, so StopSnapshots does not stop a
    // camera that never started.
    if (camera->initialize(mCameraIndex) != 0 || camera->startCamera() != 0)
        return false;
    mCameraRunning = true;
    return true;
}

void SensorToolViewModel::StartSnapshots(int seconds)
{
    // Every second at the most, and no interval beyond the timer's range.
    const int interval = seconds < 1 ? 1000 : seconds > INT_MAX / 1000 ? (INT_MAX / 1000) * 1000 : seconds * 1000;
    // A second start command while snapshots run changes just the interval. Returning here avoids
    // a second subscription, which StopSnapshots would not pair with a second removal.
    if (mSnapshotTimer && mSnapshotTimer->IsActive()) {
        mSnapshotTimer->Stop();
        mSnapshotTimer->SetInterval(interval);
        TakeSnapshot();
        mSnapshotTimer->Start();
        return;
    }
    if (mCameraIndex < 0)
        return;
    // The camera may already be running, as OnRecordingStateChanged starts it with the recording.
    if (!mCameraRunning && !StartCamera())
        return;
    if (!mSnapshotTimer)
        mSnapshotTimer = new ZTimer(TimerRepeat::Repeating);
    // Subscribed at each start because StopSnapshots unsubscribes; the timer object itself is made
    // once and reused.
    mSnapshotTimer->Elapsed.Subscribe(TimerDelegate(this, &Self::OnVideoSnapshotTimerElapsed));
    mSnapshotTimer->SetInterval(interval);
    // The first image is taken at once, and the timer then supplies the next one a full interval
    // later.
    TakeSnapshot();
    mSnapshotTimer->Start();
}

void SensorToolViewModel::StopSnapshots()
{
    // Timer and camera are stopped separately, because the camera can run before any snapshot
    // command has started the timer. Calling this with neither running does nothing.
    if (mSnapshotTimer && mSnapshotTimer->IsActive()) {
        mSnapshotTimer->Stop();
        mSnapshotTimer->Elapsed.Unsubscribe(TimerDelegate(this, &Self::OnVideoSnapshotTimerElapsed));
    }
    if (mCameraRunning) {
        CameraManager::getInstance()->stopCamera();
        mCameraRunning = false;
    }
}

void SensorToolViewModel::OnVideoSnapshotTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    TakeSnapshot();
}

void SensorToolViewModel::TakeSnapshot()
{
    // A new id in each name keeps the images of one experiment from overwriting each other.
    const QString fileName = QStringLiteral("Capture Image")
                             + Braced(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID())
                             + QStringLiteral(".png");
    ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl();
    const ZDataValue now = control ? control->GetExperimentTime() : ZDataValue();
    // The time is read before the image is saved, so that the time spent saving does not shift it.
    const double time = now.GetNumber();
    if (!CameraManager::getInstance()->saveNewSnapshotImage((ImagesFolder() + fileName).toStdString()))
        return;
    ZDataRepository* repository = VideoRepository();
    ZData::IVideoDataSource* source =
            repository && !mMeltCameraSourceID.isNull() ? repository->GetVideoDataSource(mMeltCameraSourceID) : nullptr;
    // Null when there is no source or the source does not hold snapshots. The image file is
    // already written by then and only its listing is skipped.
    ZData::IVideoSnapshotDataSource* snapshots = source ? source->GetVideoSnapshotDataSource() : nullptr;
    if (!snapshots || !control)
        return;
    const unsigned int run = control->GetCurrentRunID().GetValue();
    // Snapshots are grouped by run. The first image of a run finds no entry, so its set is made
    // below and then looked up again; later images of the run find it directly.
    auto* info = snapshots->GetDataInfo(ZData::DataParameter::DataGroup::Run, run);
    if (!info) {
        ExperimentUID group = control->GetUniqueRunGroupID(run);
        // Without a run there is no set to make: the image stays unlisted.
        if (group.isNull())
            return;
        snapshots->CreateVideoSnapshotSet(group, run);
        info = snapshots->GetDataInfo(ZData::DataParameter::DataGroup::Run, run);
    }
    ZVideoSnapshotSet* set = info ? snapshots->GetVideoSnapshotSet(info->GetSetID()) : nullptr;
    // Just the file name is listed, without the folder, so the entry does not depend on where the
    // images are staged.
    if (set)
        set->AddSnapshot(time, fileName);
}

// ---- recording state ----

void SensorToolViewModel::OnRecordingStateChanged(ExperimentControls::IExperimentControl& control,
                                                  ExperimentControls::ZExperimentControlEventArgs& args)
{
    const bool wasRecording = IsRecordingState(args.mOldState);
    const bool recording = IsRecordingState(args.mNewState);
    // Covers every way out of recording, so the timer and the camera do not run on after it ends.
    if (wasRecording && !recording) {
        StopSnapshots();
    } else if (!wasRecording && recording && mProfileTakesSnapshots && !mCameraRunning) {
        if (!StartCamera())
            return;
    }
    ViewModelBase::OnRecordingStateChanged(control, args);
}

// ---- persistence ----

void SensorToolViewModel::Save(QDomElement& element)
{
    QDomDocument document = element.ownerDocument();
    // Each part is written only once its sensor is known. A workbook that never used one of the
    // devices has no element for it, and Open then keeps the present values.
    if (!mMeltSensorID.isNull()) {
        QDomElement melt = document.createElement(kMeltTempState);
        melt.setAttribute(kSensorEUID, Braced(mMeltSensorID));
        melt.setAttribute(kVideoMeasEUID, Braced(mMeltCameraSourceID));
        melt.setAttribute(kProfile, mMeltProfile);
        melt.setAttribute(kCameraIndex, QString::number(mCameraIndex));
        element.appendChild(melt);
    }
    if (!mCounterSensorID.isNull()) {
        QDomElement counter = document.createElement(kGMCounterState);
        counter.setAttribute(kSensorEUID, Braced(mCounterSensorID));
        counter.setAttribute(kMode, QString::number(mCounterMode));
        DomUtils::WriteDouble(counter, kDCValue, mDCValue);
        DomUtils::WriteDouble(counter, kInitValue, mStartValue);
        DomUtils::WriteDouble(counter, kFinalValue, mFinalValue);
        DomUtils::WriteBool(counter, kStopForRamp, mStopForRamp);
        DomUtils::WriteBool(counter, kRecord1Interval, mRecordOneInterval);
        DomUtils::WriteBool(counter, kBeepsEnabled, mBeepsEnabled);
        element.appendChild(counter);
    }
}

void SensorToolViewModel::Open(QDomElement& element)
{
    QDomElement melt = element.firstChildElement(kMeltTempState);
    if (!melt.isNull()) {
        mMeltSensorID = ReadIdAttribute(melt, kSensorEUID);
        mMeltCameraSourceID = ReadIdAttribute(melt, kVideoMeasEUID);
        mMeltProfile = melt.attribute(kProfile);
        int cameraIndex = 0;
        if (DomUtils::ReadInt(melt, kCameraIndex, cameraIndex))
            mCameraIndex = cameraIndex;
        // Sent at once with the id just read; the outcome is not checked, and the profile stays in
        // mMeltProfile either way.
        if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
            shim->SetMeltTempProfile(mMeltSensorID, mMeltProfile);
        AnalyzeMeltTempProfile();
    }
    QDomElement counter = element.firstChildElement(kGMCounterState);
    if (!counter.isNull()) {
        mCounterSensorID = ReadIdAttribute(counter, kSensorEUID);
        int mode = 0;
        // A missing or malformed mode keeps the present one, as the numbers below do with theirs.
        if (DomUtils::ReadInt(counter, kMode, mode))
            mCounterMode = mode;
        ReadDoubleAttribute(counter, kDCValue, mDCValue);
        ReadDoubleAttribute(counter, kInitValue, mStartValue);
        ReadDoubleAttribute(counter, kFinalValue, mFinalValue);
        DomUtils::ReadBool(counter, kStopForRamp, mStopForRamp);
        // Needs the sensor, the mode and the three values, so it comes after they are read.
        SendOpenedCounterProfile();
        DomUtils::ReadBool(counter, kRecord1Interval, mRecordOneInterval);
        // Comes last because ApplyGMCounterSettings sends both this flag and the one-interval
        // choice read just above. If the counter is not connected yet, the settings stay pending
        // until it is.
        if (DomUtils::ReadBool(counter, kBeepsEnabled, mBeepsEnabled))
            ApplyGMCounterSettings();
    }
}

void SensorToolViewModel::SendOpenedCounterProfile()
{
    TorvuLibShim* shim = TorvuLibShim::GetInstance();
    if (!shim)
        return;
    switch (mCounterMode) {
    case 0:
        shim->SetGMCounterProfile(mCounterSensorID, 0, 0.0, 0.0);
        break;
    case 1:
        // A fixed value has no end of its own, so it fills both parameters.
        shim->SetGMCounterProfile(mCounterSensorID, 1, mDCValue, mDCValue);
        break;
    case 2:
        // In this mode the ramp goes out with the constant as its end; mFinalValue keeps what was
        // read from the document and is still what the page is told.
        shim->SetGMCounterProfile(mCounterSensorID, 2, mStartValue, kReopenedRampFinalValue);
        break;
    case 3:
        shim->SetGMCounterProfile(mCounterSensorID, 3, mStartValue, mFinalValue);
        break;
    // Other modes are kept in mCounterMode, but nothing is sent for them.
    default:
        break;
    }
}

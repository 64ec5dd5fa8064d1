// The experiment-control view model's page events: what experiment control,
// the hardware manager, the run parameters, the repository and the camera
// manager report, in the page's object-literal texts.
#include "viewmodels/ExperimentControlViewModel.h"

#include "viewmodels/CurrentExperiment.h"
#include "viewmodels/SensorToolViewModel.h"
#include "camera/CameraManager.h"
#include "support/LocaleManager.h"
#include "hardware/TorvuLibShim.h"
#include "request/EventManager.h"

#include "Catalogue/DatasheetManager.h"
#include "Enumerations/ZDataParameter.h"
#include "Enumerations/ZInterfaceType.h"
#include "Enumerations/ZSensorID.h"
#include "Events/ZDelegate.h"
#include "ExperimentControl/IExperimentControl.h"
#include "Parameters/IDataParameterControl.h"
#include "Parameters/ZDataParameterEventArgs.h"
#include "Repository/IRepository.h"
#include "Repository/ZRepositoryEventArgs.h"
#include "Settings/IExperimentSettings.h"
#include "Sources/ISensorMeasurement.h"
#include "Strings/QStringHelper.h"
#include "Usb/UsbDriver.h"
#include "Zelka/IHardwareAccessory.h"
#include "Zelka/IHardwareAsset.h"
#include "Zelka/IInterface.h"
#include "Zelka/IInterfaceChannel.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/IOutput.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QVariant>
#include <QtDebug>

using namespace SamplingOptionsText;

namespace {

using Self = ExperimentControlViewModel;
using State = ExperimentControls::State;
// The sender type is fixed and the argument type varies, so a handler whose signature differs from
// its event's does not compile.
template <class Args>
using ControlDelegate = ZTwoArgDelegate<Self, Self, ExperimentControls::IExperimentControl&, Args&>;
template <class Args>
using HardwareDelegate = ZTwoArgDelegate<Self, Self, Zelka::IZelka&, Args&>;
using ParameterDelegate
        = ZTwoArgDelegate<Self, Self, ZData::IDataParameterControl&, ZData::ZDataParameterValueChangedEventArgs&>;
using CamerasDelegate = ZOneArgDelegate<Self, Self, ICameraManager&>;

// Sensor ids, the sensor group and the USB transport kind with rules of their own.
const int kCountOnlySensorID = ZData::SensorID::Timer(8);
const int kListedSensorGroup = 30;
const int kDirectUsbTransport = 1;
const QChar kSingleQuote = QLatin1Char('\'');
// What the page shows when the disk a recording writes to is full.
const QString kStorageFullText
        = QStringLiteral("The disk is full: the recording has stopped. The values recorded so far are kept.");

using CurrentExperiment::Control;
using CurrentExperiment::Current;

// Without an experiment control the answer is false, so the sensor events still go out and simply
// say that no recording can start.
bool CanStart()
{
    ExperimentControls::IExperimentControl* control = Control();
    return control && control->GetCanStartRecording();
}

QString Integer(int value)
{
    return QString::number(value);
}

// Some keys take a digit, such as PromptForCal, IsBLESensor and IsUsbConnected, while others go
// through Bool. The form belongs to the text the page receives, so keep the helper a key already
// uses.
QString Flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Without a catalogue no sensor counts as listed, and OnSensorAdded then treats each one as an
// ordinary sensor.
bool IsListed(int sensorID)
{
    DatasheetManager* catalogue = DatasheetManager::instance();
    return catalogue && catalogue->IsSensorInGroup(sensorID, kListedSensorGroup);
}

// A null interface or one without a driver counts as not connected by USB, so callers can pass an
// interface without testing it first.
bool IsUsbConnected(Zelka::IInterface* hardwareInterface)
{
    UsbDriver* driver = hardwareInterface ? hardwareInterface->GetUsbDriver() : nullptr;
    return driver && driver->GetTransportType() == kDirectUsbTransport;
}

// The localized name of an accessory type; empty for types without one.
QString AccessoryTypeName(int type)
{
    // The zero is a placeholder: each known type sets a key, and an unknown type returns before
    // the lookup, so zero is not looked up.
    int key = 0;
    switch (type) {
    case 1:
        key = 33017;
        break;
    case 2:
        key = 113530;
        break;
    case 3:
        key = 113511;
        break;
    case 4:
        key = 42102;
        break;
    default:
        return QString();
    }
    return LocaleManager::getInstance()->getQStringForKey(key);
}

} // namespace

// ---- subscriptions ----

void ExperimentControlViewModel::ConnectExperimentControl(bool subscribe, bool onlyDroppedByReset)
{
    // Without an experiment control nothing is connected, and the caller gets no sign of it.
    ExperimentControls::IExperimentControl* control = Control();
    if (!control)
        return;
    using Error = ExperimentControls::ZExperimentControlErrorEventArgs;
    using StateArgs = ExperimentControls::ZExperimentControlEventArgs;
    using Run = ExperimentControls::ZRunEventArgs;
    // The same delegate expression, this object plus one member function, serves both directions.
    // Subscribing and unsubscribing therefore name the same handler, and a new event needs just
    // one line here.
    ConnectEvent(subscribe, control->ErrorEvent, ControlDelegate<Error>(this, &Self::OnExperimentControlError));
    ConnectEvent(subscribe, control->StateChangedEvent,
                 ControlDelegate<StateArgs>(this, &Self::OnExperimentControlStateChanged));
    // Reconnecting after a reset leaves the file-open and resetting subscriptions as they are,
    // because the reset did not drop them.
    if (!onlyDroppedByReset) {
        ConnectEvent(subscribe, control->FileOpenStartedEvent,
                     ControlDelegate<ZEventArgs>(this, &Self::OnExperimentControlFileOpenStarted));
        ConnectEvent(subscribe, control->FileOpenCompleteEvent,
                     ControlDelegate<ZEventArgs>(this, &Self::OnExperimentControlFileOpenComplete));
    }
    ConnectEvent(subscribe, control->RunCreatedEvent, ControlDelegate<Run>(this, &Self::OnRunCreated));
    ConnectEvent(subscribe, control->RunDeletedEvent, ControlDelegate<Run>(this, &Self::OnRunDeleted));
    if (!onlyDroppedByReset)
        ConnectEvent(subscribe, control->ResettingEvent,
                     ControlDelegate<ZEventArgs>(this, &Self::OnExperimentControlResetting));
}

// Subscribing does not wait for the page's handshake. The handlers for connected, added, toggled
// and removed sensors, for measurements and for accessories test mHandshakeComplete themselves,
// while interface, channel-plug and channel-name events pass through at once. A new handler has to
// decide this for itself.
void ExperimentControlViewModel::ConnectHardware(bool subscribe)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return;
    using Interface = Zelka::InterfaceEventArgs;
    using Sensor = Zelka::SensorEventArgs;
    using Channel = Zelka::ChannelEventArgs;
    using Accessory = Zelka::AccessoryChangedEventArgs;
    ConnectEvent(subscribe, hardware->InterfaceAdded, HardwareDelegate<Interface>(this, &Self::OnInterfaceAdded));
    ConnectEvent(subscribe, hardware->InterfaceRemoved,
                 HardwareDelegate<Zelka::InterfaceRemovedEventArgs>(this, &Self::OnInterfaceRemoved));
    ConnectEvent(subscribe, hardware->InterfaceConnected,
                 HardwareDelegate<Interface>(this, &Self::OnInterfaceConnected));
    ConnectEvent(subscribe, hardware->InterfaceDisconnected,
                 HardwareDelegate<Interface>(this, &Self::OnInterfaceDisconnected));
    ConnectEvent(subscribe, hardware->SensorConnected, HardwareDelegate<Sensor>(this, &Self::OnSensorConnected));
    ConnectEvent(subscribe, hardware->SensorDisconnected,
                 HardwareDelegate<Sensor>(this, &Self::OnSensorDisconnected));
    ConnectEvent(subscribe, hardware->SensorTurnedOn, HardwareDelegate<Sensor>(this, &Self::OnSensorTurnedOn));
    ConnectEvent(subscribe, hardware->SensorTurnedOff, HardwareDelegate<Sensor>(this, &Self::OnSensorTurnedOff));
    ConnectEvent(subscribe, hardware->SensorAdded, HardwareDelegate<Sensor>(this, &Self::OnSensorAdded));
    ConnectEvent(subscribe, hardware->SensorRemoved, HardwareDelegate<Sensor>(this, &Self::OnSensorRemoved));
    ConnectEvent(subscribe, hardware->ChannelIDNameChanged,
                 HardwareDelegate<Sensor>(this, &Self::OnChannelIDNameChanged));
    ConnectEvent(subscribe, hardware->MeasurementAdded,
                 HardwareDelegate<Zelka::MeasurementAddedEventArgs>(this, &Self::OnMeasurementAdded));
    ConnectEvent(subscribe, hardware->MeasurementRemoved,
                 HardwareDelegate<Zelka::MeasurementRemovedEventArgs>(this, &Self::OnMeasurementRemoved));
    ConnectEvent(subscribe, hardware->ChannelPluginDetected,
                 HardwareDelegate<Channel>(this, &Self::OnChannelPluginDetected));
    ConnectEvent(subscribe, hardware->ChannelUnplugDetected,
                 HardwareDelegate<Channel>(this, &Self::OnChannelUnplugDetected));
    ConnectEvent(subscribe, hardware->AccessoryConnected,
                 HardwareDelegate<Accessory>(this, &Self::OnAccessoryConnected));
    ConnectEvent(subscribe, hardware->AccessoryDisconnected,
                 HardwareDelegate<Accessory>(this, &Self::OnAccessoryDisconnected));
}

void ExperimentControlViewModel::ConnectRunParameters(bool subscribe)
{
    // When there is no run parameter control the call does nothing, and run renames are then not
    // reported.
    if (ZData::IDataParameterControl* parameters = ZData::RunParameterControl())
        ConnectEvent(subscribe, parameters->RunParameterValueChanged,
                     ParameterDelegate(this, &Self::OnRunParameterValueChanged));
}

void ExperimentControlViewModel::ConnectCameras(bool subscribe)
{
    // The polling timer and the subscription are switched together, so the list is not polled on
    // behalf of a view model that no longer listens.
    CameraManager* cameras = CameraManager::getInstance();
    if (subscribe)
        cameras->StartCameraTimer();
    else
        cameras->StopCameraTimer();
    ConnectEvent(subscribe, cameras->CamerasChanged, CamerasDelegate(this, &Self::OnCamerasChanged));
}

// ---- experiment control ----

void ExperimentControlViewModel::OnExperimentControlError(ExperimentControls::IExperimentControl&,
                                                          ExperimentControls::ZExperimentControlErrorEventArgs& args)
{
    // Every error carries ErrorCode. A hardware error adds the device's own code and a full disk
    // adds a readable text, so the page has to treat the second field as optional.
    QString text = QStringLiteral("ErrorCode: %1").arg(args.mErrorCode);
    if (args.mErrorCode == ExperimentControls::ExperimentControlError::HardwareError)
        text += QStringLiteral(", HWErrorCode: %1").arg(args.mHardwareErrorCode);
    else if (args.mErrorCode == ExperimentControls::ExperimentControlError::StorageFull)
        text += QStringLiteral(", ErrorText: \"%1\"").arg(EventManager::EscapeJavascriptString(kStorageFullText));
    // The event is named "HardwareError" for every error code, a full disk included. The page has
    // to tell the cases apart by ErrorCode and not by the event's name.
    RaiseEvent(QStringLiteral("HardwareError"), text);
}

void ExperimentControlViewModel::OnExperimentControlStateChanged(ExperimentControls::IExperimentControl& control,
                                                                 ExperimentControls::ZExperimentControlEventArgs& args)
{
    // Only the edges between idle and active count. With a start condition the states run Idle,
    // Waiting, Recording, Idle: the first step raises RecordingStarted, the second raises nothing,
    // and the third raises RecordingStopped. Without the condition the Waiting step drops out and
    // the page sees the same two events.
    const bool wasActive = args.mOldState == State::Waiting || args.mOldState == State::Recording;
    if (args.mOldState == State::Idle && (args.mNewState == State::Waiting || args.mNewState == State::Recording)) {
        RaiseEvent(QStringLiteral("RecordingStarted"), QStringLiteral("runID: %1").arg(args.mRunID));
        return;
    }
    // This drops the step from Waiting to Recording, which was announced when the wait began, and
    // a return to Idle from a state that was neither of the two.
    if (args.mNewState != State::Idle || !wasActive)
        return;
    const ZDataValue time = control.GetExperimentTime();
    // The current run is compared with mRecordingRunID; if another run, or none, is current after
    // the stop, the page is told that the recording's run is gone.
    const bool runDeleted = control.GetCurrentRunID() != mRecordingRunID;
    const bool canStart = control.GetCanStartRecording();
    // One arg call with all the values fills the markers in a single pass, so text inserted for
    // one marker is not searched for the next.
    RaiseEvent(QStringLiteral("RecordingStopped"),
               QStringLiteral("%1:%2, %3:%4, %5:%6, %7:%8")
                       .arg(QLatin1String(JSONKey_CanStartRecording), Bool(canStart),
                            QLatin1String(JSONKey_RunDeleted), Bool(runDeleted), QLatin1String(JSONKey_Time),
                            Number(time.GetValue()), QLatin1String(JSONKey_RecordingError),
                            Integer(control.GetRecordingError())));
    // The stop event above already carries the final experiment time, so the periodic refresh has
    // nothing more to report.
    mExperimentTimeRefreshTimer.Stop();
    // While a scope display exists, the end of a recording turns the sensors on again. The
    // argument true leaves the on-board ones off because scope mode still lasts, and the page then
    // gets the changed options.
    if (mScopeCount > 0) {
        ReEnableSensorsAndMeasurements(true);
        UpdateClientState();
    }
}

void ExperimentControlViewModel::OnExperimentControlFileOpenStarted(ExperimentControls::IExperimentControl&,
                                                                    ZEventArgs&)
{
    // The start of an open is only logged. The page hears of the new content when the open
    // completes and the settings are in place.
    qDebug() << "OnExperimentControlFileOpenStarted";
}

void ExperimentControlViewModel::OnExperimentControlFileOpenComplete(ExperimentControls::IExperimentControl& control,
                                                                     ZEventArgs&)
{
    qDebug() << "OnExperimentControlFileOpenComplete";
    if (ExperimentControls::IExperimentSettings* settings = control.GetCurrentSettings()) {
        // The collection is held by value, so the settings changes below cannot disturb the loop
        // that logs its entries.
        const ExperimentControls::SensorSettingsCollection sensors = settings->GetSensorSettings();
        // A file with a single sensor and no target gets that sensor as its target. With two or
        // more sensors, or with a target already stored, the file's own choice stands.
        if (sensors.size() == 1 && settings->GetTargetSensor().isNull()) {
            // The common rate goes off first: switching it clears the target sensor.
            const ExperimentUID only = sensors.firstKey();
            settings->_SetUseCommonSamplingRate(false);
            settings->SetTargetSensor(only);
            settings->SetActiveSensor(only, false);
        }
        qDebug() << "Sensors after file open:";
        for (ExperimentControls::ISensorSettings* entry : sensors) {
            if (entry)
                qDebug().noquote() << entry->toString();
            qDebug() << "------";
        }
    }
    UpdateClientState();
    // The run ids are not taken to be sorted: runs 1, 3 and 2 give 3. A file without runs gives 0,
    // and renames of runs numbered 1 and up then stay unreported until OnRunCreated raises the
    // number.
    unsigned int last = 0;
    for (unsigned int run : control.GetRunIDs())
        last = qMax(last, run);
    // This is set after UpdateClientState has sent the runs to the page, so from here on renames
    // of the file's runs refer to runs the page has been told about.
    mLastRunNumber = last;
}

void ExperimentControlViewModel::OnExperimentControlResetting(ExperimentControls::IExperimentControl&, ZEventArgs&)
{
    RaiseEvent(QStringLiteral("Reset"), QString());
}

void ExperimentControlViewModel::OnRunCreated(ExperimentControls::IExperimentControl& control,
                                              ExperimentControls::ZRunEventArgs& args)
{
    const QString name = control.GetRunName(args.mRunNumber);
    // OnRunParameterValueChanged drops renames of runs above this number. With 3 stored, a rename
    // of run 4 stays silent until run 4 is created here, and is reported from then on. Before that
    // the new name reaches the page through RunCreated, which reads it from the control.
    mLastRunNumber = args.mRunNumber;
    // The run name fills the last marker, so a name that itself contains "%1" is not altered by a
    // later arg call. Keep free text last when calls are chained like this.
    RaiseEvent(QStringLiteral("RunCreated"),
               QStringLiteral("RunNumber: %1,RunName: %2").arg(args.mRunNumber).arg(Quoted(name)));
}

void ExperimentControlViewModel::OnRunDeleted(ExperimentControls::IExperimentControl&,
                                              ExperimentControls::ZRunEventArgs& args)
{
    // The highest known run number is not lowered here: after run 4 is deleted it remains 4, and
    // renames of runs 1 to 3 are still reported.
    RaiseEvent(QStringLiteral("RunDeleted"), QStringLiteral("RunNumber: %1").arg(args.mRunNumber));
}

void ExperimentControlViewModel::OnRunParameterValueChanged(ZData::IDataParameterControl&,
                                                            ZData::ZDataParameterValueChangedEventArgs& args)
{
    // Renames of runs the page does not know yet (or no longer, after a reset) are not reported.
    if (args.GetDataGroup() != ZData::DataParameter::DataGroup::Run
        || args.GetParameterID() != ZData::DataParameter::RunName || args.GetGroupNumber() > mLastRunNumber)
        return;
    // As in RunCreated, the name goes in last, so percent signs in it stay as they are.
    RaiseEvent(QStringLiteral("RunRenamed"), QStringLiteral("RunNumber: %1,RunName: %2")
                                                     .arg(args.GetGroupNumber())
                                                     .arg(Quoted(args.GetNewValue().toString())));
}

// ---- interfaces ----

void ExperimentControlViewModel::RaiseInterfaceChanged(Zelka::IInterface* hardwareInterface, bool connected,
                                                       bool withEUID, bool withUsb)
{
    // The fields depend on the caller. An added interface sends its type and USB state, a removed
    // or disconnected one its type and EUID, and a connected one all of them. A null interface
    // sends the connected flag alone, so the page has to treat the others as optional.
    QString text = QStringLiteral("connected: ") + Bool(connected);
    if (hardwareInterface) {
        text += QStringLiteral(", interfaceID: %1").arg(int(hardwareInterface->GetInterfaceType()));
        if (withEUID)
            text += QStringLiteral(", interfaceEUID: %1").arg(Id(hardwareInterface->GetInterfaceEUID(), kSingleQuote));
        if (withUsb)
            text += QStringLiteral(", IsUsbConnected: %1").arg(Flag(IsUsbConnected(hardwareInterface)));
    }
    RaiseEvent(QStringLiteral("InterfaceChanged"), text);
}

void ExperimentControlViewModel::OnInterfaceAdded(Zelka::IZelka&, Zelka::InterfaceEventArgs& args)
{
    // An interface can be added before its hardware is connected, so its state is asked for
    // instead of assumed. A null interface counts as not connected.
    RaiseInterfaceChanged(args.mInterface, args.mInterface && args.mInterface->IsConnectedToHardware(), false, true);
}

void ExperimentControlViewModel::OnInterfaceRemoved(Zelka::IZelka&, Zelka::InterfaceRemovedEventArgs& args)
{
    // The call is the same as for a disconnection, so the page cannot tell the two apart from this
    // event.
    RaiseInterfaceChanged(args.mInterface, false, true, false);
}

void ExperimentControlViewModel::OnInterfaceConnected(Zelka::IZelka&, Zelka::InterfaceEventArgs& args)
{
    RaiseInterfaceChanged(args.mInterface, true, true, true);
    // The beeper setting is shared by the whole program, not stored with one counter. Applying it
    // on each connection makes a counter that joins later, or comes back, follow the current
    // setting.
    if (args.mInterface && args.mInterface->GetInterfaceType() == ZData::InterfaceType::WirelessGeigerCounter)
        args.mInterface->SetGMCounterBeeperEnabled(SensorToolViewModel::sGMCounterBeepsEnabled);
}

void ExperimentControlViewModel::OnInterfaceDisconnected(Zelka::IZelka&, Zelka::InterfaceEventArgs& args)
{
    RaiseInterfaceChanged(args.mInterface, false, true, false);
}

// ---- sensors ----

QString ExperimentControlViewModel::CalibratableDeviceKey(Zelka::ISensor* sensor)
{
    // An empty key means that there is nothing to register, and the callers test for that alone. A
    // key that is not empty also proves that the sensor has an interface.
    Zelka::IInterface* owner = sensor && sensor->GetSensorID() == ZData::SensorID::TurbiditySensor
                                   ? sensor->GetInterface()
                                   : nullptr;
    return owner ? owner->GetDeviceKey() : QString();
}

void ExperimentControlViewModel::OnSensorConnected(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* sensor = args.mSensor;
    // Connections before the handshake are dropped here, because CompleteHandshake sends the page
    // one SensorAdded for each sensor.
    if (!mHandshakeComplete || !sensor)
        return;
    const bool canStart = CanStart();
    bool promptForCal = false;
    ExperimentUID promptSensor;
    int promptSensorID = 0;
    bool prompted = false;
    const QString key = CalibratableDeviceKey(sensor);
    // A device prompts for calibration once for as long as its key is registered. The first
    // connection sends PromptForCal 1 and a repeated one sends 0. Disconnecting or removing the
    // sensor takes the key out, so the next connection prompts again.
    if (!key.isEmpty() && !hardware.IsCalibratableDeviceRegistered(key)) {
        hardware.RegisterCalibratableDevice(key);
        promptForCal = true;
        TorvuLibShim* shim = TorvuLibShim::GetInstance();
        // When the connected sensor is not itself in use, the shim may name another sensor of the
        // same interface to calibrate instead. The interface needs no null test, because the key
        // came from it.
        if (!sensor->IsSensorEnabledAndOn() && shim)
            prompted = shim->HasConnectedSensorRecommendedForCalibration(sensor->GetInterface()->GetInterfaceEUID(),
                                                                         promptSensor, promptSensorID);
    }
    QString text = QStringLiteral("name: %1,SensorEUID: %2, CanStartRecording: %3, SensorID: %4, PromptForCal: %5, "
                                  "IsOnboardSensor: %6")
                           .arg(Quoted(GetLocalizedSensorName(sensor)), Id(sensor->GetUniqueID()), Bool(canStart),
                                Integer(sensor->GetSensorID()), Flag(promptForCal), Flag(sensor->IsOnboardSensor()));
    // These two fields are present only when the shim named a sensor, so the page cannot count on
    // them whenever PromptForCal is 1.
    if (prompted)
        text += QStringLiteral(", promptSensorEUID: %1, promptSensorID: %2")
                        .arg(Id(promptSensor), Integer(promptSensorID));
    RaiseEvent(QStringLiteral("SensorConnected"), text);
}

void ExperimentControlViewModel::OnSensorDisconnected(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* sensor = args.mSensor;
    if (!mHandshakeComplete || !sensor)
        return;
    const bool canStart = CanStart();
    const QString key = CalibratableDeviceKey(sensor);
    // Taking the key out lets OnSensorConnected prompt again when the device comes back.
    if (!key.isEmpty())
        hardware.UnregisterCalibratableDevice(key);
    RaiseEvent(QStringLiteral("SensorDisconnected"),
               QStringLiteral("name: %1,SensorEUID: %2, CanStartRecording: %3")
                       .arg(Quoted(GetLocalizedSensorName(sensor)), Id(sensor->GetUniqueID()), Bool(canStart)));
}

void ExperimentControlViewModel::RaiseSensorToggled(Zelka::ISensor* sensor, bool turnedOff)
{
    // The guard stands here once for both toggle handlers, so neither needs its own test for the
    // handshake or a null sensor.
    if (!mHandshakeComplete || !sensor)
        return;
    // The full sampling options go along, since turning one sensor on or off can change which
    // options apply. All values go in with one arg call, so a percent sign in the sensor's name or
    // the options is left alone.
    RaiseEvent(QStringLiteral("SensorToggled"),
               QStringLiteral("name: %1,ID: %2, CanStartRecording: %3, TurnedOff: %4, SamplingOptions: %5")
                       .arg(Quoted(GetLocalizedSensorName(sensor)), Id(sensor->GetUniqueID()), Bool(CanStart()),
                            Bool(turnedOff), SamplingOptionsToJSON()));
}

void ExperimentControlViewModel::OnSensorTurnedOn(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    RaiseSensorToggled(args.mSensor, false);
}

void ExperimentControlViewModel::OnSensorTurnedOff(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    RaiseSensorToggled(args.mSensor, true);
}

// A new sensor takes one of three ways: a listed one only changes the sensor list, one without an
// adjustable rate only affects whether a recording can start, and the rest take part in the common
// rate and target sensor choice and are announced with SensorAdded.
void ExperimentControlViewModel::OnSensorAdded(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* sensor = args.mSensor;
    if (!mHandshakeComplete || !sensor)
        return;
    const Zelka::SensorCollection rateSensors = hardware.GetSensorsNoDigitalAdaptersNoFixedSampleRates();
    const int sensorID = sensor->GetSensorID();
    // The page gets just the EUID for a listed sensor. The return keeps it out of the scope-mode
    // changes and the rate settings below.
    if (IsListed(sensorID)) {
        RaiseEvent(QStringLiteral("SensorListChanged"),
                   QStringLiteral("SensorEUID: %1,Added: true").arg(Id(sensor->GetUniqueID())));
        return;
    }
    // Sensors without a rate of their own change only whether a recording can start.
    if (!sensor->CanChangeSampleRate() || sensorID == kCountOnlySensorID) {
        RaiseEvent(QStringLiteral("CanRecordChanged"), QStringLiteral("CanStartRecording: %1").arg(Flag(CanStart())));
        // The rate test is repeated because the sensor id above also leads here when its rate can
        // be changed, and that case must not refresh the options. A photogate timer with a fixed
        // rate does need the refresh, since it gets no SensorAdded.
        if (!sensor->CanChangeSampleRate() && sensor->IsPhotogateTimer())
            UpdateClientState();
        return;
    }
    // A sensor added during scope mode has to be brought into line with those already there: it is
    // switched off if it is an on-board one that scope mode keeps off, and otherwise given a scope
    // rate. This comes before CanStart, so the answer sent to the page takes it into account.
    if (mScopeCount > 0) {
        if (StaysOffInScopeMode(sensor))
            sensor->SetSensorEnabled(false);
        else
            AdjustSampleRateForScope(sensor->GetUniqueID());
    }
    const bool canStart = CanStart();

    int turnedOn = 0;
    bool disdainingInterface = false;
    Zelka::SensorCollection sameID;
    // One pass gathers what the decisions below need. The sensor count and the interface test look
    // at turned-on sensors, while sameID also takes those turned off, because names can clash
    // either way.
    for (Zelka::ISensor* rateSensor : rateSensors) {
        if (!rateSensor || IsListed(rateSensor->GetSensorID()))
            continue;
        if (rateSensor->IsSensorTurnedOn()) {
            ++turnedOn;
            Zelka::IInterface* owner = rateSensor->GetInterface();
            if (owner && ZData::InterfaceType::InterfaceDisdainsCommonSamplingRate(owner->GetInterfaceType()))
                disdainingInterface = true;
        }
        // The new sensor is left out, so the size of sameID is the number of others with the same
        // sensor id.
        if (rateSensor != sensor && rateSensor->GetSensorID() == sensorID)
            sameID.append(rateSensor);
    }
    if (ExperimentControls::IExperimentSettings* settings = Current()) {
        // With two sensors on and no objecting interface, the common rate is switched on if the
        // settings allow it. A third such sensor matches no branch, so the choice in force then
        // stands.
        if (turnedOn == 2 && !disdainingInterface) {
            if (settings->GetCanUseCommonSamplingRate())
                settings->_SetUseCommonSamplingRate(true);
        } else if (turnedOn == 1) {
            // A lone turned-on sensor has nothing to share a rate with, so the added sensor
            // becomes the target.
            settings->SetTargetSensor(sensor->GetUniqueID());
        } else if (turnedOn >= 2 && disdainingInterface) {
            // With an interface that does not take a common rate, the new sensor becomes the
            // target only if the common rate is in use and no target is set. A target chosen
            // earlier is kept.
            if (settings->GetUseCommonSamplingRate() && settings->GetTargetSensor().isNull())
                settings->SetTargetSensor(sensor->GetUniqueID());
        }
    }
    // The event is raised after the settings have changed, so both option texts show the new
    // target or common rate.
    RaiseEvent(QStringLiteral("SensorAdded"),
               QStringLiteral("  SamplingOptions: %1, SensorSamplingOptions: %2, CanStartRecording: %3 , "
                              "SensorCapabilities: %4 , IsBLESensor: %5")
                   .arg(SamplingOptionsToJSON(), SensorSamplingOptionsToJSON(sensor), Bool(canStart),
                        SensorCapabilitiesToJSON(sensor), Flag(ZData::SensorID::IsWirelessSensor(sensorID))));
    // The page renames the first sensor of a pair.
    if (sameID.size() == 1) {
        // The second sensor of an id makes the first one ambiguous, so the first is renamed. For
        // the first sensor sameID is empty, for the second it holds one and the rename goes out,
        // and for the third it holds two and nothing is sent. Without a shim the qualifier is
        // empty.
        TorvuLibShim* shim = TorvuLibShim::GetInstance();
        RaiseSensorIDNameChanged(sameID.first(), shim ? shim->GetQualifiedSensorSuffix(sameID.first()) : QString());
    }
}

void ExperimentControlViewModel::OnSensorRemoved(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* sensor = args.mSensor;
    if (!mHandshakeComplete || !sensor)
        return;
    const bool canStart = CanStart();
    // Once no sensor with an adjustable rate is left, the target is cleared and the common rate is
    // on again, so a stale target does not carry over to the next sensor.
    if (hardware.GetSensorsNoDigitalAdaptersNoFixedSampleRates().isEmpty())
        if (ExperimentControls::IExperimentSettings* settings = Current()) {
            settings->SetTargetSensor(ExperimentUID());
            settings->_SetUseCommonSamplingRate(true);
        }
    const QString key = CalibratableDeviceKey(sensor);
    if (!key.isEmpty())
        hardware.UnregisterCalibratableDevice(key);
    // The options are read after the settings were put back, so the page sees the choice that now
    // applies.
    RaiseEvent(QStringLiteral("SensorRemoved"),
               QStringLiteral("  name: %1, SensorEUID: %2, CanStartRecording: %3 , SamplingOptions: %4")
                       .arg(Quoted(GetLocalizedSensorName(sensor)), Id(sensor->GetUniqueID()), Bool(canStart),
                            SamplingOptionsToJSON()));
}

void ExperimentControlViewModel::RaiseSensorIDNameChanged(Zelka::ISensor* sensor, const QString& qualifier)
{
    // A null sensor still raises the event, with empty text. The qualifier is escaped because it
    // stands between double quotes, and it is appended instead of passed to arg, so percent signs
    // in it have no effect.
    QString text;
    if (sensor) {
        text = QStringLiteral("sensorEUID: %1").arg(Id(sensor->GetUniqueID()));
        text += QStringLiteral(", qualifier: \"");
        text += EventManager::EscapeJavascriptString(qualifier);
        text += QLatin1Char('"');
    }
    RaiseEvent(QStringLiteral("SensorIDNameChanged"), text);
}

void ExperimentControlViewModel::OnChannelIDNameChanged(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    // The qualifier is worked out anew here and is empty once the sensor no longer shares its id,
    // which lets the page drop a suffix it no longer needs.
    RaiseSensorIDNameChanged(args.mSensor, GetSensorQualifier(args.mSensor));
}

// ---- measurements and channels ----

void ExperimentControlViewModel::OnMeasurementAdded(Zelka::IZelka&, Zelka::MeasurementAddedEventArgs& args)
{
    Zelka::IMeasurement* measurement = args.mMeasurement;
    // Internal measurements are kept from the page here and in OnMeasurementRemoved. The two tests
    // have to agree, or the page would hear of a removal without the matching addition.
    if (!mHandshakeComplete || !measurement || measurement->IsInternal())
        return;
    RaiseEvent(QStringLiteral("MeasurementAdded"),
               QStringLiteral("%1:%2").arg(QLatin1String(JSONKey_MeasurementOptions),
                                           SamplingOptionsLite::MeasurementOptions(measurement->GetExperimentUID())
                                                   .ToJSON()));
}

void ExperimentControlViewModel::OnMeasurementRemoved(Zelka::IZelka&, Zelka::MeasurementRemovedEventArgs& args)
{
    Zelka::IMeasurement* measurement = args.mMeasurement;
    if (!mHandshakeComplete || !measurement || measurement->IsInternal())
        return;
    Zelka::ISensor* sensor = measurement->GetSensor();
    // A measurement without a sensor is still reported, with a null sensor id, so that the page
    // can drop it by its own id.
    RaiseEvent(QStringLiteral("MeasurementRemoved"),
               QStringLiteral("%1:%2,%3:%4")
                       .arg(QLatin1String(JSONKey_SensorEUID),
                            Id(sensor ? sensor->GetUniqueID() : ExperimentUID(), kSingleQuote),
                            QLatin1String(JSONKey_MeasurementEUID), Id(measurement->GetExperimentUID(), kSingleQuote)));
}

void ExperimentControlViewModel::RaiseChannelPlugChanged(Zelka::ChannelEventArgs& args)
{
    Zelka::IInterfaceChannel* channel = args.mChannel;
    Zelka::IInterface* owner = channel ? channel->GetInterface() : nullptr;
    TorvuLibShim* shim = TorvuLibShim::GetInstance();
    bool first = false;
    // The order of the tests matters: an owner exists only if the channel does, so the channel can
    // be used after the first test. A channel that holds a sensor is left out, as sensors have
    // events of their own. The value in first is required by the call and not used.
    if (!owner || !shim || !shim->IsValidDigitalChannel(owner, channel->GetChannelID(), first) || channel->GetSensor())
        return;
    // Plugging in and unplugging raise the same event without fields, so the page learns that
    // something changed but not what.
    RaiseEvent(QStringLiteral("ChannelPlugChanged"), QString());
}

void ExperimentControlViewModel::OnChannelPluginDetected(Zelka::IZelka&, Zelka::ChannelEventArgs& args)
{
    RaiseChannelPlugChanged(args);
}

void ExperimentControlViewModel::OnChannelUnplugDetected(Zelka::IZelka&, Zelka::ChannelEventArgs& args)
{
    RaiseChannelPlugChanged(args);
}

// ---- accessories ----

QString ExperimentControlViewModel::AccessoryText(Zelka::AccessoryChangedEventArgs& args) const
{
    Zelka::IInterface* owner = args.mInterface;
    const int type = int(args.mType);
    const QString typeName = AccessoryTypeName(type);
    const QString name = QStringHelper::BuildDataName(typeName, owner ? owner->GetName() : QString(), true, false);
    QString output;
    // Only these two types report an output, namely the interface's first. For other types, or an
    // interface without outputs, the text stays empty.
    if (owner && (type == 1 || type == 4)) {
        const Zelka::OutputCollection outputs = owner->Outputs();
        if (!outputs.isEmpty() && outputs.first())
            output = outputs.first()->GetExperimentUID().toString(QUuid::WithBraces);
    }
    // All four fields are present even without an interface; deviceID and outputID are then quoted
    // empty texts, so the page can read them without testing whether they exist.
    return QStringLiteral("name: %1, deviceID: %2, deviceType: %3, outputID: %4")
            .arg(Quoted(name), owner ? Id(owner->GetInterfaceEUID()) : Quoted(QString()), Integer(type),
                 Quoted(output));
}

void ExperimentControlViewModel::OnAccessoryConnected(Zelka::IZelka&, Zelka::AccessoryChangedEventArgs& args)
{
    if (!mHandshakeComplete)
        return;
    RaiseEvent(QStringLiteral("AccessoryConnected"), AccessoryText(args));
}

void ExperimentControlViewModel::OnAccessoryDisconnected(Zelka::IZelka&, Zelka::AccessoryChangedEventArgs& args)
{
    if (!mHandshakeComplete)
        return;
    // The count comes from the hardware asset of the first accessory of this type. It stays 0 when
    // there is no interface, accessory or asset, so a 0 does not prove that an asset was found.
    int references = 0;
    if (args.mInterface) {
        const Zelka::HardwareAccessoryCollection accessories = args.mInterface->GetAccessories(args.mType);
        Zelka::IHardwareAsset* asset
                = !accessories.isEmpty() && accessories.first() ? accessories.first()->GetHardwareAssetInterface()
                                                                : nullptr;
        references = asset ? asset->GetReferenceCount() : 0;
    }
    RaiseEvent(QStringLiteral("AccessoryDisconnected"),
               AccessoryText(args) + QStringLiteral(", refCount: %1").arg(references));
}

// ---- cameras and the repository ----

void ExperimentControlViewModel::OnCamerasChanged(ICameraManager&)
{
    RaiseEvent(QStringLiteral("CamerasChanged"), QString());
}

void ExperimentControlViewModel::OnMeasurementReplaced(ZData::IRepository& repository,
                                                       ZData::ZDataSourceReplacedEventArgs& args)
{
    // Both measurements are looked up before the base class handles the event. Either may be
    // absent or have no sensor; then the rate is left alone, but the base handling and the page
    // event still follow.
    ZData::ISensorMeasurement* replaced = repository.GetSensorMeasurement(args.mOldID);
    ZData::ISensorMeasurement* replacing = repository.GetSensorMeasurement(args.mNewID);
    Zelka::ISensor* from = replaced ? replaced->GetSensor() : nullptr;
    Zelka::ISensor* to = replacing ? replacing->GetSensor() : nullptr;
    ExperimentControls::IExperimentSettings* settings = Current();
    if (from && to && settings) {
        const ExperimentControls::SensorSettingsCollection& sensors = settings->GetSensorSettings();
        // Looking up with a default of null adds no entry for an unknown sensor. The rate is
        // copied only when both sensors have settings.
        ExperimentControls::ISensorSettings* fromSettings = sensors.value(from->GetUniqueID(), nullptr);
        ExperimentControls::ISensorSettings* toSettings = sensors.value(to->GetUniqueID(), nullptr);
        if (fromSettings && toSettings) {
            // The new sensor takes over the old one's rate: if the old one was set to 50 Hz and
            // the new one to 10 Hz, the new one is now set to 50 Hz. The options are sent to the
            // page at once, ahead of the replacement event.
            toSettings->SetSamplingRate(fromSettings->GetSamplingRate(), false);
            UpdateClientState();
        }
    }
    ViewModelBase::OnMeasurementReplaced(repository, args);
    // This comes last, so the new rate and the base class's handling are in place when the page
    // hears of the replacement.
    RaiseEvent(QStringLiteral("MeasurementReplaced"),
               QStringLiteral("%1:%2,%3:%4,%5:%6")
                       .arg(QLatin1String(JSONKey_FromDataSourceID), Id(args.mOldID, kSingleQuote),
                            QLatin1String(JSONKey_ToDataSourceID), Id(args.mNewID, kSingleQuote),
                            QLatin1String(JSONKey_ToMeasurementName), Quoted(args.mName, kSingleQuote)));
}

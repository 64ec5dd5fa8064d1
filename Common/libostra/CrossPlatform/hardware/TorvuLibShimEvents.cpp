/*
 * Keeps the shim's sensor and measurement records in step with the hardware layer and passes
 * selected hardware changes on as events for the page. Added and connected handlers create
 * records, while removed, disconnected and reset handlers delete them; changes to the set of
 * sensors end by reporting again whether any can be zeroed. Interface and output handlers keep
 * mSigGenOutput and the cart accessories matched to what is plugged in. Some disconnected sensors
 * are removed later by a timer, with mRemoveSensorMutex guarding the queue between the two
 * handlers. A second mutex guards the cancel flag of a logged data import.
 */
#include "hardware/TorvuLibShim.h"

#include "hardware/RoverlyAccessories.h"
#include "catalogue/MeasurementUnitManager.h"
#include "hardware/VLSSigGenOutput.h"
#include "request/EventManager.h"

#include "Catalogue/DatasheetManager.h"
#include "Enumerations/ZSensorID.h"
#include "Timers/ZTimer.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "Zelka/HardwareEventArgs.h"
#include "Zelka/IInterface.h"
#include "Zelka/IInterfaceChannel.h"
#include "Zelka/IOutput.h"
#include "Zelka/InterfaceEventArgs.h"
#include "Zelka/MeasurementEventArgs.h"
#include "Zelka/SensorEventArgs.h"

#include "Threads/ZMutex.h"
#include "Resources/ZHWResourceInfo.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

namespace {

// Escapes text before it is placed between quotes in an event's arguments, so that a quote in a
// device name cannot end the string early.
QString Literal(const QString& text)
{
    return EventManager::EscapeJavascriptString(text);
}

// Gives -1 for a null interface, which lets handlers compare the type without testing the pointer
// first.
int InterfaceType(Zelka::IInterface* interface)
{
    return interface ? int(interface->GetInterfaceType()) : -1;
}

// The channel's kind as a number (Zelka::ChannelType), as the page is told it.
int ChannelKind(Zelka::IInterfaceChannel* channel)
{
    return channel ? int(channel->GetChannelType()) : 0;
}

// Needs a sensor that is not null; both callers have tested theirs before they get here.
bool InSensorGroup6(Zelka::ISensor* sensor)
{
    return DatasheetManager::instance()->IsSensorInGroup(sensor->GetSensorID(), 6);
}

// Ignores a null output, so the results of CartAccessoryOutput and FirstOutput can be passed in
// directly.
void SetRoverlyOutput(Zelka::IOutput* output, bool connected)
{
    if (output)
        RoverlyAccessories::sInstance.SetRoverlyOutputConnected(output->GetExperimentUID(),
                                                                     output->GetOutputDeviceType(), connected);
}

// A cart whose accessory drives its first output: fan on 7, motor on 12.
Zelka::IOutput* CartAccessoryOutput(Zelka::IInterface* interface)
{
    // Both the accessory and the output kind have to agree. Accessory 1 with an output of kind 12
    // gives null, as does an interface with no outputs.
    const Zelka::OutputCollection outputs = interface->Outputs();
    if (outputs.isEmpty() || !outputs.first())
        return nullptr;
    const int accessory = int(interface->GetAccessoryDeviceType());
    const int kind = int(outputs.first()->GetOutputDeviceType());
    if ((accessory == 1 && kind == 7) || (accessory == 4 && kind == 12))
        return outputs.first();
    return nullptr;
}

Zelka::IOutput* FirstOutput(Zelka::IInterface* interface)
{
    const Zelka::OutputCollection outputs = interface->Outputs();
    return outputs.isEmpty() ? nullptr : outputs.first();
}

} // namespace

// Fills in what OnSensorAdded and OnSensorConnected have in common; the caller sets the name and
// inserts the record. The sensor must not be null. The ID conversion is also handed mTimerType.
// Configurable adapters start undismissed, other sensors start dismissed.
VLSSensor* TorvuLibShim::NewRecord(Zelka::ISensor* sensor)
{
    auto* record = new VLSSensor();
    record->mSensor = sensor;
    record->mSensorId = OstraSensorIDFromMeridelSensorID(sensor->GetSensorID(), record->mTimerType);
    record->mDismissed = !ZData::SensorID::IsConfigurableAdapter(sensor->GetSensorID());
    return record;
}

// Creates a record for a measurement that has a data stream provider. The name comes from the
// sensor and measurement IDs, with the measurement's own name as the fallback when that lookup is
// empty or there is no sensor.
void TorvuLibShim::OnMeasurementAdded(Zelka::IZelka&, Zelka::MeasurementAddedEventArgs& args)
{
    Zelka::IMeasurement* measurement = args.mMeasurement;
    if (!measurement)
        return;
    auto* record = new VLSMeasurement(measurement);
    Zelka::ISensor* sensor = measurement->GetSensor();
    if (sensor)
        record->mName = GetMeasurementName(sensor->GetSensorID(), measurement->GetID());
    if (record->mName.empty())
        record->mName = measurement->GetName().toUtf8().toStdString();
    // Without a stream provider the record is dropped before it reaches mMeasurements, so the
    // entries added here have had one.
    if (!measurement->GetDataStreamProvider()) {
        delete record;
        return;
    }
    mMeasurements.append(record);
    // The default unit is validated before the conversion is read, because scale and offset are
    // computed from the measurement's unit to that default.
    ValidateDefaultUnit(measurement);
    DatasheetManager::instance()->GetUnitScaleAndOffset(measurement->GetUnitType(), measurement->GetDefaultUnitType(),
                                                        record->mScale, record->mOffset);
}

// Matches by address and removes one record at most; takeAt takes it off the list and delete frees
// it. A measurement that was never recorded is ignored.
void TorvuLibShim::OnMeasurementRemoved(Zelka::IZelka&, Zelka::MeasurementRemovedEventArgs& args)
{
    for (int i = 0; i < mMeasurements.size(); ++i) {
        if (mMeasurements.at(i)->mMeasurement == args.mMeasurement) {
            delete mMeasurements.takeAt(i);
            return;
        }
    }
}

void TorvuLibShim::OnSensorAdded(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* sensor = args.mSensor;
    // Added and connected events can both arrive for one sensor, and whichever comes first creates
    // the record. The same test in OnSensorConnected prevents a duplicate.
    if (!sensor || FindRecord(sensor))
        return;
    VLSSensor* record = NewRecord(sensor);
    record->mName = GetSensorName(sensor->GetSensorID());
    if (record->mName.empty())
        record->mName = sensor->GetName().toUtf8().toStdString();
    if (ZData::SensorID::IsConfigurableAdapter(sensor->GetSensorID()))
        record->mAdapterState = 0;
    InsertRecord(record);
    UpdateSensorsAreZeroable();
}

// Does the work of OnSensorAdded for a sensor that has no record yet, but takes the name from the
// unit manager's translations and falls back to the localized resource name. The zeroing state is
// reported even when the record already existed, since being connected is one of its conditions.
void TorvuLibShim::OnSensorConnected(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* sensor = args.mSensor;
    if (!sensor)
        return;
    if (!FindRecord(sensor)) {
        VLSSensor* record = NewRecord(sensor);
        record->mName = MeasurementUnitManager::getInstance()->getSensorNameTranslationForSensorId(
            sensor->GetSensorID());
        if (record->mName.empty())
            record->mName = ZHWResourceInfo::Instance()->GetLocalizedSensorName(record->mSensorId).toUtf8().toStdString();
        InsertRecord(record);
    }
    UpdateSensorsAreZeroable();
}

void TorvuLibShim::OnSensorRemoved(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    if (VLSSensor* record = FindRecord(args.mSensor))
        DeleteRecord(record);
    UpdateSensorsAreZeroable();
}

void TorvuLibShim::OnSensorTurnedOnOrOff(Zelka::IZelka&, Zelka::SensorEventArgs&)
{
    UpdateSensorsAreZeroable();
}

// Sends 1 when at least one sensor supports zeroing, is connected and is turned on, otherwise 0,
// which includes an empty list. The event is raised on each call and not only when the answer
// changes. Nothing is computed when there is no core source to raise it from.
void TorvuLibShim::UpdateSensorsAreZeroable()
{
    if (!EventManager::HasCoreSource())
        return;
    int zeroable = 0;
    for (VLSSensor* record : qAsConst(mSensors)) {
        Zelka::ISensor* sensor = record->mSensor;
        if (sensor && sensor->SupportsZeroOnStart() && sensor->IsSensorConnected() && sensor->IsSensorTurnedOn()) {
            zeroable = 1;
            break;
        }
    }
    EventManager::RaiseFromCore(QStringLiteral("SensorsAreZeroable"), QStringLiteral("isZeroable:%1").arg(zeroable));
}

void TorvuLibShim::OnCanSupportInterface(Zelka::IZelka&, Zelka::InterfaceSupportQueryEventArgs& args)
{
    args.mSupported = !ZData::DescribeInterfaceType(args.mType).Has(ZData::InterfaceTypeInfo::NotInApplication);
}

// Sensors may be removed only until the workbook is initialized; after that the answer is no.
void TorvuLibShim::OnCanRemoveSensor(Zelka::IZelka&, Zelka::SensorQueryEventArgs& args)
{
    args.mAnswer = !mWorkbookInitialized;
}

void TorvuLibShim::OnZelkaReset(Zelka::IZelka& hardware, ZEventArgs&)
{
    // The reset deletes the sensors of the interfaces it takes down without a
    // sensor-removed event: their records go here, matched by address only,
    // as the sensors are gone.
    const Zelka::SensorCollection live = hardware.GetSensors();
    // The loop runs over a copy of the list, so deleting a record does not disturb the iteration.
    for (VLSSensor* record : QList<VLSSensor*>(mSensors)) {
        if (!live.contains(record->mSensor))
            DeleteRecord(record);
    }
    mPendingDigitalAdapters.clear();
    if (mSigGenOutput)
        mSigGenOutput->mMaximumFrequency = 20000.0;
}

void TorvuLibShim::OnZelkaDocumentRead(Zelka::IZelka&, ZEventArgs&)
{
    RemoveConflictingStashedSensors();
}

// Finds the record by unique ID and either deletes it at once or queues the sensor for
// OnRemoveSensorTimer. Queueing needs an input channel, an interface and unlocked sensors, and
// applies to sensors in group 6 or on a JXDigital channel. A queued sensor keeps its record for
// now.
void TorvuLibShim::OnSensorDisconnected(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* sensor = args.mSensor;
    ZMutexLocker lock(&mRemoveSensorMutex);
    VLSSensor* record = nullptr;
    if (sensor) {
        const ExperimentUID id = sensor->GetUniqueID();
        for (VLSSensor* candidate : qAsConst(mSensors)) {
            if (candidate->mSensor && candidate->mSensor->GetUniqueID() == id) {
                record = candidate;
                break;
            }
        }
    }
    if (record) {
        const Zelka::InterfaceChannelCollection inputs = sensor->GetInputChannels();
        const bool deferred = !inputs.isEmpty() && sensor->GetInterface() && !mSensorsLocked
                              && (InSensorGroup6(sensor)
                                  || ChannelKind(inputs.first()) == Zelka::ChannelType::JXDigital);
        if (deferred) {
            // A timer that is already running is left alone, so several disconnects close together
            // share one pass. Starting it before the append is fine because the timer handler
            // needs the lock held here before it can take the queue.
            if (!mRemoveSensorTimer->IsActive())
                mRemoveSensorTimer->Start();
            mSensorsToRemove.append(sensor->GetUniqueID());
        } else {
            DeleteRecord(record);
        }
    }
    UpdateSensorsAreZeroable();
}

void TorvuLibShim::OnRemoveSensorTimer(ZTimer&, ZTimerElapsedEventArgs&)
{
    // Taken out under the lock and removed after it: a removal can raise a
    // disconnect, whose handler takes the same lock.
    QList<ExperimentUID> ids;
    {
        ZMutexLocker lock(&mRemoveSensorMutex);
        mRemoveSensorTimer->Stop();
        ids.swap(mSensorsToRemove);
    }
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return;
    // Only IDs were queued, so each sensor is looked up afresh; one that has vanished since is
    // skipped, as is one that has lost its interface or inputs. Keeping pointers in the queue
    // could leave them dangling.
    for (const ExperimentUID& id : qAsConst(ids)) {
        Zelka::ISensor* sensor = hardware->GetSensor(id);
        if (!sensor)
            continue;
        Zelka::IInterface* interface = sensor->GetInterface();
        const Zelka::InterfaceChannelCollection inputs = sensor->GetInputChannels();
        if (!interface || inputs.isEmpty())
            continue;
        interface->RemoveSensor(inputs.first(), false, false, nullptr);
    }
}

// Tries to settle a new adapter without asking: adapters being added by the host are left alone,
// then a stashed configuration is tried, then a timer already linked to another four-input
// adapter. Only when none of these applies does the page get a configuration request.
void TorvuLibShim::OnUnconfiguredAdapterAdded(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* adapter = args.mSensor;
    if (!adapter)
        return;
    const ExperimentUID id = adapter->GetUniqueID();
    if (mHostSensorsBeingAdded.contains(id))
        return;
    if (RestoreAdapterFromStashedConfiguration(GetSensorFromSensorEUID(id)))
        return;
    if (!EventManager::HasCoreSource())
        return;
    const int sensorId = adapter->GetSensorID();
    if (ZData::SensorID::IsFourInputDigitalAdapter(sensorId)) {
        for (VLSSensor* record : qAsConst(mSensors)) {
            // Looks for a different four-input adapter that already has a linked timer. The first
            // one found decides the outcome, and the search does not go on to others.
            if (!record->mSensor || record->mSensor == adapter || !record->mLinkedSensor)
                continue;
            const int otherId = record->mSensor->GetSensorID();
            if (!ZData::SensorID::IsFourInputDigitalAdapter(otherId))
                continue;
            VLSSensor* newRecord = GetSensorFromSensorEUID(id);
            if (!newRecord)
                return;
            VLSSensor* timer = record->mLinkedSensor;
            // On success both adapters point to the same timer and the new one gets state 2; on
            // failure it gets state 3 and no link. Either way the handler returns, so no
            // configuration request is raised.
            if (ReassignPholexChannelToTimer(newRecord, timer)) {
                newRecord->mAdapterState = 2;
                newRecord->mLinkedSensor = timer;
            } else {
                newRecord->mAdapterState = 3;
            }
            return;
        }
    }
    EventManager::RaiseFromCore(QStringLiteral("AdapterConfigurationRequested"),
                                QStringLiteral("ID:%1, name:\"%2\", EUID:'%3'")
                                    .arg(QString::number(sensorId), Literal(adapter->GetName()),
                                         Literal(id.toString())));
}

// Gives the signal generator wrapper an output when it has none. If it already has one, an
// interface that owns that output enables it again, while another interface of these two types is
// marked as ignored and its first output is reported through SendOutputIgnoredEvent.
void TorvuLibShim::OnInterfaceAdded(Zelka::IZelka&, Zelka::InterfaceEventArgs& args)
{
    Zelka::IInterface* interface = args.mInterface;
    if (!interface)
        return;
    const int type = InterfaceType(interface);
    bool ignore = false;
    if (type == ZData::InterfaceType::HaldaUniversal || type == ZData::InterfaceType::WirelessACDCModule) {
        if (mSigGenOutput->GetOutputDeviceExists()) {
            if (mSigGenOutput->InterfaceOwnsOutput(interface))
                mSigGenOutput->mOutputEnabled = true;
            else
                ignore = true;
        } else {
            // The kind of output asked for depends on the interface: 6 for HaldaUniversal and 9
            // for WirelessACDCModule.
            mSigGenOutput->AssignMatchingOutput(interface, Zelka::OutputDeviceType::Enum(
                                                               type == ZData::InterfaceType::HaldaUniversal ? 6 : 9));
        }
    }
    if (type == ZData::InterfaceType::WirelessRoverly)
        SetRoverlyOutput(CartAccessoryOutput(interface), true);
    if (ignore) {
        if (Zelka::IOutput* output = FirstOutput(interface))
            SendOutputIgnoredEvent(output);
    }
}

namespace {

// The output voltage and current sensors follow their interface's connection.
void SetOutputSensorsEnabled(const QList<VLSSensor*>& records, bool enabled)
{
    for (VLSSensor* record : records) {
        if (!record->mSensor)
            continue;
        const int id = record->mSensor->GetSensorID();
        if (id != ZData::SensorID::OutputVoltage && id != ZData::SensorID::OutputCurrent)
            continue;
        record->mSensor->SetSensorEnabled(enabled);
    }
}

} // namespace

// Connection only switches on what already belongs to the interface; outputs are assigned in
// OnInterfaceAdded. For HaldaUniversal the analog channels are restored whether or not it owns the
// wrapper's output.
void TorvuLibShim::OnInterfaceConnected(Zelka::IZelka&, Zelka::InterfaceEventArgs& args)
{
    Zelka::IInterface* interface = args.mInterface;
    if (!interface)
        return;
    switch (InterfaceType(interface)) {
    case ZData::InterfaceType::HaldaUniversal:
        if (mSigGenOutput->InterfaceOwnsOutput(interface)) {
            mSigGenOutput->mOutputEnabled = true;
            SetOutputSensorsEnabled(mSensors, true);
        }
        RestoreInterfaceAnalogChannels(interface);
        break;
    case ZData::InterfaceType::WirelessACDCModule:
        if (mSigGenOutput->InterfaceOwnsOutput(interface))
            mSigGenOutput->mOutputEnabled = true;
        break;
    case ZData::InterfaceType::WirelessRoverly: SetRoverlyOutput(FirstOutput(interface), true); break;
    default:
        break;
    }
}

// Clears the interface's digital and group 6 sensors unless sensors are locked, then undoes what
// OnInterfaceConnected enabled. The wrapper keeps its output and is only disabled, so a later
// reconnect can enable it again.
void TorvuLibShim::OnInterfaceDisconnected(Zelka::IZelka&, Zelka::InterfaceEventArgs& args)
{
    Zelka::IInterface* interface = args.mInterface;
    if (!interface)
        return;
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!mSensorsLocked) {
        for (Zelka::IInterfaceChannel* channel : interface->Channels()) {
            Zelka::ISensor* sensor = channel ? channel->GetSensor() : nullptr;
            if (!sensor)
                continue;
            // A digital adapter loses its timers but is not itself removed here, and this test
            // comes first so that one on a JXDigital channel does not fall into the removal
            // branch.
            if (sensor->IsDigitalAdapter()) {
                if (hardware)
                    hardware->RemoveTimersFromDigitalAdapter(channel);
            } else if (ChannelKind(channel) == Zelka::ChannelType::JXDigital || InSensorGroup6(sensor)) {
                interface->RemoveSensor(channel, false, false, nullptr);
            }
        }
    }
    switch (InterfaceType(interface)) {
    case ZData::InterfaceType::HaldaUniversal:
        if (mSigGenOutput->InterfaceOwnsOutput(interface)) {
            mSigGenOutput->mOutputEnabled = false;
            SetOutputSensorsEnabled(mSensors, false);
        }
        break;
    case ZData::InterfaceType::WirelessACDCModule:
        if (mSigGenOutput->InterfaceOwnsOutput(interface))
            mSigGenOutput->mOutputEnabled = false;
        break;
    case ZData::InterfaceType::WirelessRoverly: SetRoverlyOutput(FirstOutput(interface), false); break;
    default:
        break;
    }
}

void TorvuLibShim::OnInterfaceRemoved(Zelka::IZelka&, Zelka::InterfaceRemovedEventArgs& args)
{
    Zelka::IInterface* interface = args.mInterface;
    if (!interface)
        return;
    // Unlike a disconnect, a removal also clears the wrapper's output, so the next matching
    // interface to be added can be assigned one.
    if (mSigGenOutput->InterfaceOwnsOutput(interface)) {
        mSigGenOutput->SetOutput(nullptr);
        mSigGenOutput->mOutputEnabled = false;
    } else if (InterfaceType(interface) == ZData::InterfaceType::WirelessRoverly) {
        SetRoverlyOutput(CartAccessoryOutput(interface), false);
    }
}

void TorvuLibShim::OnOutputAdded(Zelka::IOutput& sender, Zelka::OutputChangedEventArgs& args)
{
    if (InterfaceType(args.mInterface) == ZData::InterfaceType::WirelessRoverly)
        SetRoverlyOutput(&sender, true);
}

void TorvuLibShim::OnOutputRemoved(Zelka::IOutput& sender, Zelka::OutputChangedEventArgs& args)
{
    // An interface that goes takes its outputs first, so its removal no longer
    // finds the wrapper's output among them: the wrapper lets go here.
    if (mSigGenOutput && mSigGenOutput->mOutput == &sender)
        mSigGenOutput->SetOutput(nullptr);
    if (InterfaceType(args.mInterface) == ZData::InterfaceType::WirelessRoverly)
        SetRoverlyOutput(&sender, false);
}

// Settings made earlier are applied when the matching accessory connects, and only if there are
// any, so a cart without stored settings is left as it is.
void TorvuLibShim::OnAccessoryConnected(Zelka::IZelka&, Zelka::AccessoryChangedEventArgs& args)
{
    RoverlyAccessories& cart = RoverlyAccessories::sInstance;
    switch (int(args.mType)) {
    case Zelka::AccessoryDeviceType::VectrolDisplay:
        if (cart.HasVectorDisplayChanges())
            cart.ApplyVectorDisplayInfo(args.mInterface, false);
        break;
    case Zelka::AccessoryDeviceType::LobrexLauncher:
        if (cart.mHasLobrexSettings)
            cart.ApplyLobrexInfo(args.mInterface, false);
        break;
    default:
        break;
    }
}

// Deals with a plug going into a digital channel in stages: count it or offer it to a waiting
// adapter, then try the stashed configuration, and ask the page last. Other channel types are
// ignored.
void TorvuLibShim::OnChannelPluginDetected(Zelka::IZelka&, Zelka::ChannelEventArgs& args)
{
    Zelka::IInterfaceChannel* channel = args.mChannel;
    if (!channel || ChannelKind(channel) != Zelka::ChannelType::JXDigital)
        return;
    Zelka::IInterface* interface = channel->GetInterface();
    const int number = channel->GetChannelID();
    // Channels 6 and 7 of a HaldaUniversal are only counted, and OnChannelUnplugDetected must use
    // the same test for the count to balance. Plugs elsewhere go to a pending adapter if one is
    // waiting.
    if ((number == 6 || number == 7) && InterfaceType(interface) == ZData::InterfaceType::HaldaUniversal)
        ++mDigitalPluginCount;
    else if (!mPendingDigitalAdapters.isEmpty())
        HandlePendingDigitalAdapter(channel);
    // The adapters' pseudo-interfaces ask for nothing.
    if (channel->GetSensor() || !interface || InterfaceType(interface) < ZData::InterfaceType::CordelLink)
        return;
    // The restore stands first in the condition, so it is attempted even when there is no core
    // source to send a request from.
    if (RestoreChannelFromStashedConfiguration(channel) || !EventManager::HasCoreSource())
        return;
    EventManager::RaiseFromCore(
        QStringLiteral("ChannelConfigurationRequested"),
        QStringLiteral("digital: true, channelIndex: %1, channelType: %2").arg(number).arg(ChannelKind(channel)));
}

void TorvuLibShim::OnChannelUnplugDetected(Zelka::IZelka&, Zelka::ChannelEventArgs& args)
{
    Zelka::IInterfaceChannel* channel = args.mChannel;
    if (!channel || ChannelKind(channel) != Zelka::ChannelType::JXDigital)
        return;
    const int number = channel->GetChannelID();
    if ((number == 6 || number == 7) && InterfaceType(channel->GetInterface()) == ZData::InterfaceType::HaldaUniversal)
        --mDigitalPluginCount;
}

// Asks the page whether to fetch the data logged on an interface, describing the device by type,
// name, EUID, connection and, if one is found, icon.
void TorvuLibShim::OnShouldConnectAndHarvestData(Zelka::IZelka&, Zelka::ConnectAndHarvestDataQueryEventArgs& args)
{
    Zelka::IInterface* interface = args.mInterface;
    if (!EventManager::HasCoreSource() || !interface)
        return;
    ZMutexLocker lock(&mImportMutex);
    // Cleared before the question goes out, so that a cancel from an earlier import does not stop
    // the next one.
    mImportLoggedDataCancelled = false;
    QString name = interface->GetName();
    const bool usb = interface->GetUsbDriver() != nullptr;
    if (TorvuBLEDriver* ble = interface->GetBLEDriver()) {
        // With both drivers present the name is built from two BLE name parts and cut at the first
        // '>': parts "AB" and "12>x" give "AB 12". With BLE alone the serial port name is used,
        // and without BLE the interface's own name stays.
        if (usb) {
            name = ble->GetDeviceName(0) + QLatin1Char(' ') + ble->GetDeviceName(1);
            const int cut = name.indexOf(QLatin1Char('>'));
            if (cut >= 0)
                name.truncate(cut);
        } else {
            name = interface->GetSerialPortName();
        }
    }
    const QString icon =
        GetInterfaceIconStringRelativeToHtmlPath(InterfaceType(interface), int(interface->GetSubType()));
    QString arguments = QStringLiteral("ID:%1, name:'%2', EUID:'%3', usbConnected: %4")
                            .arg(QString::number(InterfaceType(interface)), Literal(name),
                                 Literal(interface->GetInterfaceEUID().toString()), QString::number(usb ? 1 : 0));
    // QString::arg replaces the lowest numbered marker in the string, so %2 is filled even though
    // it is the only one here.
    if (!icon.isEmpty())
        arguments += QStringLiteral(", IconName: '%2'").arg(Literal(icon));
    EventManager::RaiseFromCore(QStringLiteral("ShouldConnectAndHarvestData"), arguments);
}

// Reports import progress to the page and carries a cancel request back to the hardware layer
// through args.mCancel. The lock is released before the event is raised.
void TorvuLibShim::OnHarvestDataProgressUpdateEvent(Zelka::IZelka&, Zelka::HarvestDataProgressEventArgs& args)
{
    if (!EventManager::HasCoreSource())
        return;
    bool cancelled = false;
    {
        // The page writes the flag from its own request.
        ZMutexLocker lock(&mImportMutex);
        cancelled = mImportLoggedDataCancelled;
    }
    // The flag can only set mCancel, never clear it, so a cancel already present in the arguments
    // is kept and reported too.
    if (cancelled)
        args.mCancel = true;
    const QString euid = args.mInterface ? args.mInterface->GetInterfaceEUID().toString() : QUuid().toString();
    EventManager::RaiseFromCore(QStringLiteral("HarvestDataProgressUpdate"),
                                QStringLiteral("EUID:'%1', percent:%2, done:%3, cancelled:%4, error:%5")
                                    .arg(Literal(euid), QString::number(args.mPercent),
                                         QString::number(args.mDone ? 1 : 0), QString::number(args.mCancel ? 1 : 0),
                                         QString::number(args.mError ? 1 : 0)));
}

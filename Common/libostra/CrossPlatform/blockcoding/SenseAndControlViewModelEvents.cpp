// The "Blockly..." page events: repository, data-source, hardware and import
// changes as the block-coding page's palette follows them.
#include "blockcoding/SenseAndControlViewModel.h"

#include "request/EventManager.h"

#include "Catalogue/DatasheetManager.h"
#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataKinds.h"
#include "Events/ZDelegate.h"
#include "Repository/IRepository.h"
#include "Repository/ZRepositoryEventArgs.h"
#include "Resources/ZHWResourceInfo.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"
#include "Sources/ISensorMeasurement.h"
#include "Sources/ZDataMeasurementEventArgs.h"
#include "Sources/ZDataSourceEventArgs.h"
#include "Zelka/HardwareEventArgs.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/IOutput.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"
#include "Zelka/InterfaceEventArgs.h"
#include "Zelka/SensorEventArgs.h"

namespace {

using Model = SenseAndControlViewModel;
using NameDelegate = ZTwoArgDelegate<Model, Model, ZData::IDataSource&, ZData::ZNameChangedEventArgs&>;
using UnitDelegate = ZTwoArgDelegate<Model, Model, ZData::IDataSource&, ZData::ZUnitChangedEventArgs&>;
using QualifierDelegate = ZOneArgDelegate<Model, Model, ZData::IDataSource&>;
using SetAddedDelegate = ZTwoArgDelegate<Model, Model, ZData::IDataMeasurement&, ZData::ZDataSetAddedEventArgs&>;
using SetDeletedDelegate = ZTwoArgDelegate<Model, Model, ZData::IDataMeasurement&, ZData::ZDataSetDeletedEventArgs&>;
using SetUndeletedDelegate =
        ZTwoArgDelegate<Model, Model, ZData::IDataMeasurement&, ZData::ZDataSetUndeletedEventArgs&>;

// Both constants are plain ints so that they can serve as case labels in DeviceEventName and be
// compared with the int that TypeOf returns.
constexpr int kPrognaType = ZData::InterfaceType::WirelessProgna;
constexpr int kActunaType = ZData::InterfaceType::WirelessActuna;
// The three accessory handlers compare the accessory type with this value and drop an event of
// another type without telling the page.
constexpr int kLauncherAccessory = 2;

// Event arguments travel as text of the form name:value, so free text such as an accessory name
// has to arrive as a quoted JavaScript string. The text is escaped first and wrapped afterwards;
// the other way round, the outer quotes would be escaped as well. Empty text still gives a pair of
// quotes and so keeps the argument well formed.
QString Quoted(const QString& text)
{
    return QLatin1Char('"') + EventManager::EscapeJavascriptString(text) + QLatin1Char('"');
}

// IDs keep their braces here, as they do in AppendBlockIds on the request side, so an ID has one
// spelling in events and in replies and can be matched as text.
QString IdText(const ExperimentUID& id)
{
    return Quoted(id.toString(QUuid::WithBraces));
}

// A null interface counts as type 0. The null handling of IsActuna and DeviceEventName rests on
// this, and it holds as long as neither device constant is 0.
int TypeOf(const Zelka::IInterface* hardwareInterface)
{
    return hardwareInterface ? int(hardwareInterface->GetInterfaceType()) : 0;
}

bool IsActuna(const Zelka::IInterface* hardwareInterface)
{
    return TypeOf(hardwareInterface) == kActunaType;
}

// The start of the page's event names for a Progna or Actuna device; empty for other devices.
QString DeviceEventName(const Zelka::IInterface* hardwareInterface)
{
    // Callers append the kind of change to this stem, so a Progna that is added gives
    // "BlocklyProgna" + "Added" = "BlocklyPrognaAdded". An empty stem tells them to send nothing,
    // and since null ends in the default case, a non-empty stem also proves that the pointer is
    // not null.
    switch (TypeOf(hardwareInterface)) {
    case kPrognaType: return QStringLiteral("BlocklyProgna");
    case kActunaType: return QStringLiteral("BlocklyActuna");
    default: return QString();
    }
}

// The output's device type must belong to catalogue group 2 or 3. Without a catalogue the answer
// is false, so FindOutputPeers fails and the add, rename and remove messages for outputs are all
// withheld.
bool IsFollowedOutput(const Zelka::IOutput& output)
{
    DatasheetManager* catalogue = DatasheetManager::instance();
    const int type = int(output.GetOutputDeviceType());
    return catalogue && (catalogue->IsOutputInGroup(type, 2) || catalogue->IsOutputInGroup(type, 3));
}

// The enumeration is cast to int so that it can be compared with the constant, as is done for the
// other type tests here.
bool IsUserEntered(const ZData::IDataMeasurement& measurement)
{
    return int(measurement.GetDataSourceType()) == ZData::DataSourceType::UserEnteredDataMeasurement;
}

} // namespace

// ---- data sources ----

void SenseAndControlViewModel::AddDataSourceEventHandlers(ZData::IDataSource* source)
{
    if (!source)
        return;
    // OnDataSourceDeleted builds new delegates from the same object and method to unsubscribe
    // these three, so a handler changed here has to be changed there too.
    source->NameChangedEvent.Subscribe(NameDelegate(this, &Model::OnDataSourceNameChanged));
    source->BaseUnitChangedEvent.Subscribe(UnitDelegate(this, &Model::OnBaseUnitChanged));
    source->QualifierNameChangedEvent.Subscribe(QualifierDelegate(this, &Model::OnQualifierNameChanged));
    // Data sets are followed for user-entered measurements alone, so other sources stop here with
    // the three name and unit handlers.
    if (int(source->GetDataSourceType()) != ZData::DataSourceType::UserEnteredDataMeasurement)
        return;
    if (auto* measurement = dynamic_cast<ZData::IDataMeasurement*>(source)) {
        measurement->DataSetAddedEvent.Subscribe(SetAddedDelegate(this, &Model::OnDataSetAdded));
        measurement->DataSetRemovedEvent.Subscribe(SetDeletedDelegate(this, &Model::OnDataSetDeleted));
        measurement->DataSetRecoveredEvent.Subscribe(SetUndeletedDelegate(this, &Model::OnDataSetUndeleted));
        // The update event carries the same argument type as the recovery event, which is why the
        // delegate type for undeleted sets also serves the rename handler.
        measurement->DataSetUpdatedEvent.Subscribe(SetUndeletedDelegate(this, &Model::OnDataSetRenamed));
    }
}

// A source passes two filters before the page hears of it: its type must be one the page can read
// or write, and a sensor measurement must not belong to a sensor that is switched off.
void SenseAndControlViewModel::OnDataSourceAdded(ZData::IRepository&, ZData::ZDataSourceEventArgs& args)
{
    ZData::IDataSource* source = args.mSource;
    if (!source || !SupportsDataSourceTypeForReadWrite(int(source->GetDataSourceType())))
        return;
    // Measurements of a switched-off sensor stay off the page for now; OnSensorTurnedOn sends
    // BlocklyMeasurementAdded for them later. A sensor measurement that has no sensor object is
    // not held back and is announced like the others.
    if (int(source->GetDataSourceType()) == ZData::DataSourceType::SensorMeasurement) {
        auto* measurement = dynamic_cast<ZData::ISensorMeasurement*>(source);
        Zelka::ISensor* sensor = measurement ? measurement->GetSensor() : nullptr;
        if (sensor && !sensor->IsSensorTurnedOn())
            return;
    }
    AddDataSourceEventHandlers(source);
    RaiseEvent(QStringLiteral("BlocklyMeasurementAdded"), BuildMeasurementInfo(source));
}

void SenseAndControlViewModel::OnDataSourceDeleted(ZData::IRepository&, ZData::ZDataSourceDeletedEventArgs& args)
{
    ZData::IDataSource* source = args.mSource;
    // This is the same type filter as in OnDataSourceAdded, so a source of a type that was not
    // announced there causes no removal message here.
    if (!source || !SupportsDataSourceTypeForReadWrite(int(source->GetDataSourceType())))
        return;
    source->NameChangedEvent.Unsubscribe(NameDelegate(this, &Model::OnDataSourceNameChanged));
    source->BaseUnitChangedEvent.Unsubscribe(UnitDelegate(this, &Model::OnBaseUnitChanged));
    source->QualifierNameChangedEvent.Unsubscribe(QualifierDelegate(this, &Model::OnQualifierNameChanged));
    // The description is built from the source itself, so the source must still be readable while
    // this event is handled.
    RaiseEvent(QStringLiteral("BlocklyMeasurementRemoved"), BuildMeasurementInfo(source));
}

void SenseAndControlViewModel::OnDataSourceUndeleted(ZData::IRepository&, ZData::ZDataSourceUndeletedEventArgs&)
{
    // The page learns of it from its next description; its handlers are not attached again.
}

void SenseAndControlViewModel::OnDataSourceNameChanged(ZData::IDataSource& source, ZData::ZNameChangedEventArgs&)
{
    HandleNameChange(&source);
}

void SenseAndControlViewModel::OnQualifierNameChanged(ZData::IDataSource& source)
{
    HandleNameChange(&source);
}

// Name and qualifier changes both end here because the page gets one rename message for either.
// The message is built afresh from the source, so the old and new names in the event arguments are
// not needed.
void SenseAndControlViewModel::HandleNameChange(ZData::IDataSource* source)
{
    if (source && SupportsDataSourceTypeForReadWrite(int(source->GetDataSourceType())))
        RaiseEvent(QStringLiteral("BlocklyMeasurementRenamed"), BuildMeasurementInfo(source));
}

void SenseAndControlViewModel::OnBaseUnitChanged(ZData::IDataSource& source, ZData::ZUnitChangedEventArgs&)
{
    // Unit changes have their own type filter, separate from the read-write filter used for
    // adding, removing and renaming. A type can therefore pass one and fail the other.
    if (SupportsDataSourceTypeForUnitChange(int(source.GetDataSourceType())))
        RaiseEvent(QStringLiteral("BlocklyDefaultUnitChanged"), BuildMeasurementInfo(&source));
}

// ---- data sets of user-entered measurements ----

void SenseAndControlViewModel::OnDataSetAdded(ZData::IDataMeasurement& measurement, ZData::ZDataSetAddedEventArgs&)
{
    UpdateUEDDataSetList(measurement, false);
}

void SenseAndControlViewModel::OnDataSetDeleted(ZData::IDataMeasurement& measurement,
                                                ZData::ZDataSetDeletedEventArgs&)
{
    UpdateUEDDataSetList(measurement, true);
}

void SenseAndControlViewModel::OnDataSetUndeleted(ZData::IDataMeasurement& measurement,
                                                  ZData::ZDataSetUndeletedEventArgs&)
{
    UpdateUEDDataSetList(measurement, false);
}

void SenseAndControlViewModel::OnDataSetRenamed(ZData::IDataMeasurement& measurement,
                                                ZData::ZDataSetUndeletedEventArgs&)
{
    UpdateUEDDataSetList(measurement, false);
}

// The page receives the complete list of data sets after a change, not the single difference. The
// force flag decides what happens when the list is empty: after a deletion it must still be sent,
// or the page would go on offering the last deleted set, while after an add, recovery or rename an
// empty list is dropped. Deleting the only set gives count 0 with force true, so the empty list
// goes out.
void SenseAndControlViewModel::UpdateUEDDataSetList(ZData::IDataMeasurement& measurement, bool force)
{
    if (!IsUserEntered(measurement))
        return;
    int count = 0;
    const QString list = BuildDataSetListInfo(&measurement, count);
    if (count == 0 && !force)
        return;
    // Both values are filled in by one arg call, which replaces the markers in a single pass. With
    // two chained calls, a data set name containing "%2" could be taken for a marker.
    RaiseEvent(QStringLiteral("BlocklyDataSetListUpdated"),
               QStringLiteral("MeasurementEUID:%1, DataSetList:%2").arg(IdText(measurement.GetID()), list));
}

// ---- sensors ----

void SenseAndControlViewModel::OnSensorTurnedOn(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    SendSensorPowerMessages(args.mSensor, QStringLiteral("BlocklyZeroedSensorAdded"),
                            QStringLiteral("BlocklyMeasurementAdded"), false);
}

void SenseAndControlViewModel::OnSensorTurnedOff(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    SendSensorPowerMessages(args.mSensor, QStringLiteral("BlocklyZeroedSensorRemoved"),
                            QStringLiteral("BlocklyMeasurementRemoved"), true);
}

// Turning a sensor on or off adds or removes two separate things on the page: the sensor's entry
// among those that can be zeroed, and its measurements. The callers pass in the event names, and
// turnedOff switches on the reference check in the loop.
void SenseAndControlViewModel::SendSensorPowerMessages(Zelka::ISensor* sensor, const QString& zeroed,
                                                       const QString& measurement, bool turnedOff)
{
    if (!sensor)
        return;
    // The zeroing message comes before the repository check, so it is sent even when there is no
    // repository to look up measurements in.
    if (sensor->SupportsZeroOnStart())
        RaiseEvent(zeroed, BuildSensorArgs(sensor, false));
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return;
    // The hardware's measurements are matched to repository sources by experiment UID, and one
    // without a source is skipped. When turning off, a source with a reference count of 1 is
    // reported as removed and one with 2 is kept; when turning on, the count plays no part.
    for (Zelka::IMeasurement* each : sensor->Measurements(false)) {
        ZData::IDataSource* source = each ? repository->GetDataSource(each->GetExperimentUID()) : nullptr;
        // A measurement another user still holds stays on the page.
        if (source && (!turnedOff || source->GetMeasurementReferenceCount() <= 1))
            RaiseEvent(measurement, BuildMeasurementInfo(source));
    }
}

void SenseAndControlViewModel::OnSensorAdded(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* sensor = args.mSensor;
    if (!sensor)
        return;
    // The answer is taken once and used twice: it decides how the new sensor is named and whether
    // the sensors already present have to be renamed to match.
    const bool qualified = GetSensorRequiresQualifiedName(sensor);
    RaiseEvent(QStringLiteral("BlocklySensorAdded"), BuildSensorArgs(sensor, qualified));
    if (IsActuna(sensor->GetInterface()))
        SendActunaConfigChangedMessage(sensor->GetInterface());
    if (qualified)
        QualifyDuplicateSensors(&hardware, sensor);
}

// When a second sensor of a kind appears, the plain name of the first becomes ambiguous. This
// finds the sensors that share the new one's ID or its alternate ID and has each of them announced
// again under its current name.
void SenseAndControlViewModel::QualifyDuplicateSensors(Zelka::IZelka* hardware, Zelka::ISensor* sensor)
{
    if (!hardware || !sensor)
        return;
    const int id = sensor->GetSensorID();
    DatasheetManager* catalogue = DatasheetManager::instance();
    // A negative value stands for no alternate, both here when the catalogue is absent and in the
    // test inside the loop.
    const int alternate = catalogue ? catalogue->FindMatchingAlternateSensorID(id) : -1;
    for (Zelka::ISensor* other : hardware->GetSensors()) {
        if (!other || other == sensor)
            continue;
        const int otherID = other->GetSensorID();
        // With ID 12 and alternate 40, sensors 12 and 40 go on to be renamed and 13 is skipped.
        // With alternate -1, only 12 goes on; the sign test keeps -1 from being compared as if it
        // were an ID.
        if (otherID != id && (alternate < 0 || otherID != alternate))
            continue;
        // The ordinary rename handler is reused, and it works out for itself whether this sensor
        // needs a qualified name. The arguments live on the stack for the length of that direct
        // call.
        Zelka::SensorEventArgs otherArgs(other);
        OnChannelIDNameChanged(*hardware, otherArgs);
    }
}

void SenseAndControlViewModel::OnSensorRemoved(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* sensor = args.mSensor;
    if (!sensor)
        return;
    // The name goes out unqualified here, whatever form it had when the sensor was added.
    RaiseEvent(QStringLiteral("BlocklySensorRemoved"), BuildSensorArgs(sensor, false));
    if (IsActuna(sensor->GetInterface()))
        SendActunaConfigChangedMessage(sensor->GetInterface());
}

// A connection by itself changes nothing in the sensor's entry, so the one message sent is the new
// configuration of the Actuna that carries the sensor.
void SenseAndControlViewModel::OnSensorConnected(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    if (args.mSensor && IsActuna(args.mSensor->GetInterface()))
        SendActunaConfigChangedMessage(args.mSensor->GetInterface());
}

// Whether the name needs qualifying is decided anew on each call, because it can change when other
// sensors come or go, even if this sensor's own name did not.
void SenseAndControlViewModel::OnChannelIDNameChanged(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    if (args.mSensor)
        RaiseEvent(QStringLiteral("BlocklySensorRenamed"),
                   BuildSensorArgs(args.mSensor, GetSensorRequiresQualifiedName(args.mSensor)));
}

// ---- Progna and Actuna devices ----

void SenseAndControlViewModel::OnInterfaceAdded(Zelka::IZelka&, Zelka::InterfaceEventArgs& args)
{
    Zelka::IInterface* hardwareInterface = args.mInterface;
    const QString device = DeviceEventName(hardwareInterface);
    if (device.isEmpty())
        return;
    // The added message goes first because the configuration and status messages that follow
    // identify the device by its UUID alone.
    SendInterfaceAddedMessage(hardwareInterface, device + QLatin1String("Added"), device + QLatin1String("Renamed"));
    if (IsActuna(hardwareInterface)) {
        SendActunaConfigChangedMessage(hardwareInterface);
        SendActunaStatusChangedMessage(hardwareInterface);
    }
}

// The first Progna finds no others and is added with a plain name. The second is added with a
// qualified one, and the first is then renamed to its qualified form so that the two can be told
// apart. The interface must not be null; OnInterfaceAdded ensures this by returning on an empty
// event name.
void SenseAndControlViewModel::SendInterfaceAddedMessage(Zelka::IInterface* hardwareInterface, const QString& added,
                                                         const QString& renamed)
{
    const Zelka::InterfaceCollection others =
            GetInterfacesOfType(hardwareInterface, hardwareInterface->GetInterfaceType());
    RaiseEvent(added, BuildInterfaceArgs(hardwareInterface, !others.isEmpty()));
    for (Zelka::IInterface* other : others)
        RaiseEvent(renamed, BuildInterfaceArgs(other, true));
}

void SenseAndControlViewModel::OnInterfaceRemoved(Zelka::IZelka&, Zelka::InterfaceRemovedEventArgs& args)
{
    const QString device = DeviceEventName(args.mInterface);
    if (!device.isEmpty())
        SendInterfaceRemovedMessage(args.mInterface, device + QLatin1String("Removed"),
                                    device + QLatin1String("Renamed"));
}

void SenseAndControlViewModel::SendInterfaceRemovedMessage(Zelka::IInterface* hardwareInterface,
                                                           const QString& removed, const QString& renamed)
{
    RaiseEvent(removed, BuildInterfaceArgs(hardwareInterface, false));
    // With three devices of a type, removing one leaves two that still need qualified names, so
    // nothing more is sent. With two, removing one leaves a single device, which goes back to its
    // plain name.
    const Zelka::InterfaceCollection others =
            GetInterfacesOfType(hardwareInterface, hardwareInterface->GetInterfaceType());
    // The one left is no longer ambiguous.
    if (others.size() == 1)
        RaiseEvent(renamed, BuildInterfaceArgs(others.first(), false));
}

// Connection events are passed on for Actuna devices alone. The code status follows the connected
// message so that the page shows what the device holds and runs now.
void SenseAndControlViewModel::OnInterfaceConnected(Zelka::IZelka&, Zelka::InterfaceEventArgs& args)
{
    Zelka::IInterface* hardwareInterface = args.mInterface;
    if (!IsActuna(hardwareInterface))
        return;
    RaiseEvent(QStringLiteral("BlocklyActunaConnected"),
               BuildInterfaceArgs(hardwareInterface, HasPeersOfType(hardwareInterface)));
    SendActunaStatusChangedMessage(hardwareInterface);
}

void SenseAndControlViewModel::OnInterfaceDisconnected(Zelka::IZelka&, Zelka::InterfaceEventArgs& args)
{
    if (IsActuna(args.mInterface))
        RaiseEvent(QStringLiteral("BlocklyActunaDisconnected"),
                   BuildInterfaceArgs(args.mInterface, HasPeersOfType(args.mInterface)));
}

void SenseAndControlViewModel::OnInterfaceIDNameChanged(Zelka::IZelka&, Zelka::InterfaceEventArgs& args)
{
    const QString device = DeviceEventName(args.mInterface);
    if (!device.isEmpty())
        RaiseEvent(device + QLatin1String("Renamed"),
                   BuildInterfaceArgs(args.mInterface, HasPeersOfType(args.mInterface)));
}

// The interface is used without a check, so callers must first have established that it is not
// null; a true IsActuna or a non-empty DeviceEventName does that.
bool SenseAndControlViewModel::HasPeersOfType(Zelka::IInterface* hardwareInterface)
{
    return !GetInterfacesOfType(hardwareInterface, hardwareInterface->GetInterfaceType()).isEmpty();
}

void SenseAndControlViewModel::SendActunaConfigChangedMessage(Zelka::IInterface* hardwareInterface)
{
    if (!hardwareInterface)
        return;
    // The calls to arg can be chained here because the first value is a braced UUID, which has no
    // percent sign that the second call could mistake for a marker.
    RaiseEvent(QStringLiteral("BlocklyActunaChanged"),
               QStringLiteral("interfaceUUID:%1,configFlags:%2")
                       .arg(IdText(hardwareInterface->GetInterfaceEUID()))
                       .arg(GetActunaConfigurationFlags(hardwareInterface)));
}

void SenseAndControlViewModel::SendActunaStatusChangedMessage(Zelka::IInterface* hardwareInterface)
{
    // These starting values are not sent: if the device cannot report its code status, the method
    // returns without an event. The position is requested because the call delivers it, but the
    // page is not told about it.
    bool running = false;
    int position = -1;
    bool uploaded = false;
    if (!hardwareInterface || !hardwareInterface->GetActunaCodeStatus(running, position, uploaded))
        return;
    RaiseEvent(QStringLiteral("BlocklyActunaStatusChanged"),
               QStringLiteral("interfaceUUID:%1, codeUploaded:%2, codeExecuting:%3")
                       .arg(IdText(hardwareInterface->GetInterfaceEUID()), uploaded ? QStringLiteral("1") : QStringLiteral("0"),
                            running ? QStringLiteral("1") : QStringLiteral("0")));
}

void SenseAndControlViewModel::OnTorvucodeStatusChanged(Zelka::IZelka&, Zelka::TorvucodeStatusChangedEventArgs& args)
{
    if (!IsActuna(args.mInterface))
        return;
    // The starting pair means that a program is loaded but not running, which fits a successful
    // upload and a stopped program as it stands. An empty upload clears the first flag, giving
    // false and false, and a started program sets the second, giving true and true.
    bool uploaded = true;
    bool executing = false;
    switch (args.mStatus) {
    case Zelka::TorvucodeStatus::UploadSucceeded:
    case Zelka::TorvucodeStatus::ProgramStopped:
    case Zelka::TorvucodeStatus::ScriptEvent3:
        break;
    case Zelka::TorvucodeStatus::EmptyProgramUploaded:
        uploaded = false;
        break;
    case Zelka::TorvucodeStatus::ProgramStarted:
        executing = true;
        break;
    default:
        // Other statuses say nothing certain about these two flags, so no event is sent and the
        // page keeps the state it has.
        return;
    }
    RaiseEvent(QStringLiteral("BlocklyActunaStatusChanged"),
               QStringLiteral("interfaceUUID:%1, codeUploaded:%2, codeExecuting:%3")
                       .arg(IdText(args.mInterface->GetInterfaceEUID()),
                            uploaded ? QStringLiteral("true") : QStringLiteral("false"),
                            executing ? QStringLiteral("true") : QStringLiteral("false")));
}

// ---- outputs ----

void SenseAndControlViewModel::OnOutputAdded(Zelka::IOutput& output, Zelka::OutputChangedEventArgs& args)
{
    OutputPeers peers;
    // SendOutputMessage fills peers, so it has to run before peers.duplicate is read. The new
    // output is left out of the renaming because its added message already carries the right name.
    if (SendOutputMessage(QStringLiteral("BlocklyOutputAdded"), output, args.mInterface, peers) && peers.duplicate)
        RenameOutputs(peers.same, peers.owners, &output);
}

// The caller gets the peers back and can go on to rename them without a second query. A false
// result means that the output is not followed, or that there is no hardware, and that nothing was
// sent.
bool SenseAndControlViewModel::SendOutputMessage(const QString& event, Zelka::IOutput& output,
                                                 Zelka::IInterface* owner, OutputPeers& peers)
{
    if (!FindOutputPeers(output, peers))
        return false;
    // Two conditions must hold for a qualified name: duplicates exist, and the output has such a
    // name to show.
    RaiseEvent(event, BuildOutputArgs(&output, owner, true, peers.duplicate && output.HasQualifiedName()));
    return true;
}

bool SenseAndControlViewModel::FindOutputPeers(const Zelka::IOutput& output, OutputPeers& peers)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware || !IsFollowedOutput(output))
        return false;
    // The call returns the outputs and fills owners with their interfaces; the two lists are read
    // in parallel, so the owner of same[i] is owners[i].
    peers.same = hardware->GetOutputsForDeviceType(output.GetOutputDeviceType(), peers.owners);
    peers.duplicate = FoundDuplicateOutputs(peers.same, peers.owners);
    return true;
}

void SenseAndControlViewModel::RenameOutputs(const Zelka::OutputCollection& outputs,
                                             const Zelka::InterfaceCollection& interfaces, Zelka::IOutput* leftOut)
{
    for (int i = 0; i < outputs.size(); ++i) {
        Zelka::IOutput* output = outputs[i];
        if (!output || output == leftOut)
            continue;
        // The owner list may be shorter than the output list; an output beyond its end is
        // described with a null owner instead of reading past the list.
        Zelka::IInterface* owner = i < interfaces.size() ? interfaces[i] : nullptr;
        RaiseEvent(QStringLiteral("BlocklyOutputRenamed"), BuildOutputArgs(output, owner, true, output->HasQualifiedName()));
    }
}

void SenseAndControlViewModel::OnOutputIDNameChanged(Zelka::IOutput& output, Zelka::OutputChangedEventArgs& args)
{
    OutputPeers peers;
    // The result and the peers are ignored, since renaming one output leaves the names of the
    // others as they are.
    SendOutputMessage(QStringLiteral("BlocklyOutputRenamed"), output, args.mInterface, peers);
}

void SenseAndControlViewModel::OnOutputRemoved(Zelka::IOutput& output, Zelka::OutputChangedEventArgs& args)
{
    OutputPeers peers;
    if (!FindOutputPeers(output, peers))
        return;
    RaiseEvent(QStringLiteral("BlocklyOutputRemoved"), BuildOutputArgs(&output, args.mInterface, false, false));
    // If duplicates remain, the remaining outputs keep their qualified names, and if none remain
    // there is nothing to rename. Only when the ambiguity has gone does the loop below give plain
    // names back.
    if (peers.duplicate || peers.same.isEmpty())
        return;
    for (int i = 0; i < peers.same.size(); ++i) {
        Zelka::IOutput* other = peers.same[i];
        // The hardware may still list the output that is being removed, and renaming it after its
        // removal message would refer to an entry the page has dropped.
        if (!other || other == &output)
            continue;
        RaiseEvent(QStringLiteral("BlocklyOutputRenamed"),
                   BuildOutputArgs(other, i < peers.owners.size() ? peers.owners[i] : nullptr, true, false));
    }
}

void SenseAndControlViewModel::OnOutputChanged(Zelka::IOutput&, Zelka::OutputChangedEventArgs&)
{
    // Settings of an output change nothing the page shows.
}

// ---- launcher accessories ----

void SenseAndControlViewModel::OnAccessoryAdded(Zelka::IZelka&, Zelka::AccessoryChangedEventArgs& args)
{
    if (int(args.mType) == kLauncherAccessory)
        SendAccessoryNamedMessage(QStringLiteral("BlocklyAccessoryAdded"), args.mInterface);
}

// Adding and renaming send the same two arguments and differ only in the event name. The display
// name is free text and is therefore quoted and escaped.
void SenseAndControlViewModel::SendAccessoryNamedMessage(const QString& event, Zelka::IInterface* accessory)
{
    if (accessory)
        RaiseEvent(event, QStringLiteral("accessoryUUID:%1, accessoryName:%2")
                                  .arg(IdText(accessory->GetInterfaceEUID()), Quoted(BuildAccessoryName(accessory))));
}

void SenseAndControlViewModel::OnAccessoryRemoved(Zelka::IZelka&, Zelka::AccessoryChangedEventArgs& args)
{
    if (int(args.mType) != kLauncherAccessory || !args.mInterface)
        return;
    // The UUID is enough for the page to find the entry, so no name is built for a removal.
    RaiseEvent(QStringLiteral("BlocklyAccessoryRemoved"),
               QStringLiteral("accessoryUUID:%1").arg(IdText(args.mInterface->GetInterfaceEUID())));
}

void SenseAndControlViewModel::OnAccessoryIDNameChanged(Zelka::IZelka&, Zelka::AccessoryChangedEventArgs& args)
{
    if (int(args.mType) == kLauncherAccessory)
        SendAccessoryNamedMessage(QStringLiteral("BlocklyAccessoryRenamed"), args.mInterface);
}

// ---- import of block-program files ----

void SenseAndControlViewModel::OnMatchError(ZHardwareMatcher&, const ZHardwareMatcherErrorEventArgs& args)
{
    // Only error code 0 is reported to the page, which is why the message below can carry the code
    // as fixed text.
    if (args.mErrorCode != 0)
        return;
    RaiseEvent(QStringLiteral("BlocklyImportError"),
               QStringLiteral("ErrorCode:0, Name:%1")
                       .arg(Quoted(ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(args.mInterfaceType))));
}

// Renames are collected during the import and sent together once it is finished. Both lists grow
// by one here, so equal positions belong together: the old name at index 0 became the new name at
// index 0.
void SenseAndControlViewModel::OnMatchRename(ZHardwareMatcher&, const ZHardwareMatcherRenameEventArgs& args)
{
    mImportOldNames.append(args.mOldName);
    mImportNewNames.append(args.mNewName);
}

void SenseAndControlViewModel::SendImportRenameEvent()
{
    // An import without renames sends no event. The lists are not cleared here; HandleImportFile
    // empties them before the next import begins.
    if (mImportOldNames.isEmpty())
        return;
    RaiseEvent(QStringLiteral("BlocklyImportRename"), QStringLiteral("OldNames:%1, NewNames:%2")
                                                              .arg(BuildStringArrayArg(mImportOldNames),
                                                                   BuildStringArrayArg(mImportNewNames)));
}

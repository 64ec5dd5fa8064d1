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

constexpr int kPrognaType = 1056;
constexpr int kActunaType = 1057;
constexpr int kLauncherAccessory = 2;

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + EventManager::EscapeJavascriptString(text) + QLatin1Char('"');
}

QString IdText(const ExperimentUID& id)
{
    return Quoted(id.toString(QUuid::WithBraces));
}

int TypeOf(const Zelka::IInterface* hardwareInterface)
{
    return hardwareInterface ? int(hardwareInterface->GetInterfaceType()) : 0;
}

bool IsActuna(const Zelka::IInterface* hardwareInterface)
{
    return TypeOf(hardwareInterface) == kActunaType;
}

bool IsFollowedOutput(const Zelka::IOutput& output)
{
    DatasheetManager* catalogue = DatasheetManager::instance();
    const int type = int(output.GetOutputDeviceType());
    return catalogue && (catalogue->IsOutputInGroup(type, 2) || catalogue->IsOutputInGroup(type, 3));
}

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
    source->NameChangedEvent.Subscribe(NameDelegate(this, &Model::OnDataSourceNameChanged));
    source->BaseUnitChangedEvent.Subscribe(UnitDelegate(this, &Model::OnBaseUnitChanged));
    source->QualifierNameChangedEvent.Subscribe(QualifierDelegate(this, &Model::OnQualifierNameChanged));
    if (int(source->GetDataSourceType()) != ZData::DataSourceType::UserEnteredDataMeasurement)
        return;
    if (auto* measurement = dynamic_cast<ZData::IDataMeasurement*>(source)) {
        measurement->DataSetAddedEvent.Subscribe(SetAddedDelegate(this, &Model::OnDataSetAdded));
        measurement->DataSetRemovedEvent.Subscribe(SetDeletedDelegate(this, &Model::OnDataSetDeleted));
        measurement->DataSetRecoveredEvent.Subscribe(SetUndeletedDelegate(this, &Model::OnDataSetUndeleted));
        measurement->DataSetUpdatedEvent.Subscribe(SetUndeletedDelegate(this, &Model::OnDataSetRenamed));
    }
}

void SenseAndControlViewModel::OnDataSourceAdded(ZData::IRepository&, ZData::ZDataSourceEventArgs& args)
{
    ZData::IDataSource* source = args.mSource;
    if (!source || !SupportsDataSourceTypeForReadWrite(int(source->GetDataSourceType())))
        return;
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
    if (!source || !SupportsDataSourceTypeForReadWrite(int(source->GetDataSourceType())))
        return;
    source->NameChangedEvent.Unsubscribe(NameDelegate(this, &Model::OnDataSourceNameChanged));
    source->BaseUnitChangedEvent.Unsubscribe(UnitDelegate(this, &Model::OnBaseUnitChanged));
    source->QualifierNameChangedEvent.Unsubscribe(QualifierDelegate(this, &Model::OnQualifierNameChanged));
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

void SenseAndControlViewModel::HandleNameChange(ZData::IDataSource* source)
{
    if (source && SupportsDataSourceTypeForReadWrite(int(source->GetDataSourceType())))
        RaiseEvent(QStringLiteral("BlocklyMeasurementRenamed"), BuildMeasurementInfo(source));
}

void SenseAndControlViewModel::OnBaseUnitChanged(ZData::IDataSource& source, ZData::ZUnitChangedEventArgs&)
{
    if (SupportsDataSourceTypeForUnitChange(int(source.GetDataSourceType())))
        RaiseEvent(QStringLiteral("BlocklyDefaultUnitChanged"), BuildMeasurementInfo(&source));
}

// ---- data sets of user-entered measurements ----

void SenseAndControlViewModel::OnDataSetAdded(ZData::IDataMeasurement& measurement, ZData::ZDataSetAddedEventArgs&)
{
    if (IsUserEntered(measurement))
        UpdateUEDDataSetList(&measurement, false);
}

void SenseAndControlViewModel::OnDataSetDeleted(ZData::IDataMeasurement& measurement,
                                                ZData::ZDataSetDeletedEventArgs&)
{
    if (IsUserEntered(measurement))
        UpdateUEDDataSetList(&measurement, true);
}

void SenseAndControlViewModel::OnDataSetUndeleted(ZData::IDataMeasurement& measurement,
                                                  ZData::ZDataSetUndeletedEventArgs&)
{
    if (IsUserEntered(measurement))
        UpdateUEDDataSetList(&measurement, false);
}

void SenseAndControlViewModel::OnDataSetRenamed(ZData::IDataMeasurement& measurement,
                                                ZData::ZDataSetUndeletedEventArgs&)
{
    if (IsUserEntered(measurement))
        UpdateUEDDataSetList(&measurement, false);
}

void SenseAndControlViewModel::UpdateUEDDataSetList(ZData::IDataMeasurement* measurement, bool force)
{
    if (!measurement)
        return;
    int count = 0;
    const QString list = BuildDataSetListInfo(measurement, count);
    if (count == 0 && !force)
        return;
    RaiseEvent(QStringLiteral("BlocklyDataSetListUpdated"),
               QStringLiteral("MeasurementEUID:%1, DataSetList:%2").arg(IdText(measurement->GetID()), list));
}

// ---- sensors ----

void SenseAndControlViewModel::OnSensorTurnedOn(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* sensor = args.mSensor;
    if (!sensor)
        return;
    if (sensor->SupportsZeroOnStart())
        RaiseEvent(QStringLiteral("BlocklyZeroedSensorAdded"), BuildSensorArgs(sensor, false));
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return;
    for (Zelka::IMeasurement* measurement : sensor->Measurements(false)) {
        ZData::IDataSource* source = measurement ? repository->GetDataSource(measurement->GetExperimentUID()) : nullptr;
        if (source)
            RaiseEvent(QStringLiteral("BlocklyMeasurementAdded"), BuildMeasurementInfo(source));
    }
}

void SenseAndControlViewModel::OnSensorTurnedOff(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* sensor = args.mSensor;
    if (!sensor)
        return;
    if (sensor->SupportsZeroOnStart())
        RaiseEvent(QStringLiteral("BlocklyZeroedSensorRemoved"), BuildSensorArgs(sensor, false));
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return;
    for (Zelka::IMeasurement* measurement : sensor->Measurements(false)) {
        ZData::IDataSource* source = measurement ? repository->GetDataSource(measurement->GetExperimentUID()) : nullptr;
        // A measurement another user still holds stays on the page.
        if (source && source->GetMeasurementReferenceCount() <= 1)
            RaiseEvent(QStringLiteral("BlocklyMeasurementRemoved"), BuildMeasurementInfo(source));
    }
}

void SenseAndControlViewModel::OnSensorAdded(Zelka::IZelka& hardware, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* sensor = args.mSensor;
    if (!sensor)
        return;
    const bool qualified = GetSensorRequiresQualifiedName(sensor);
    RaiseEvent(QStringLiteral("BlocklySensorAdded"), BuildSensorArgs(sensor, qualified));
    if (IsActuna(sensor->GetInterface()))
        SendActunaConfigChangedMessage(sensor->GetInterface());
    if (qualified)
        QualifyDuplicateSensors(&hardware, sensor);
}

void SenseAndControlViewModel::QualifyDuplicateSensors(Zelka::IZelka* hardware, Zelka::ISensor* sensor)
{
    if (!hardware || !sensor)
        return;
    const int id = sensor->GetSensorID();
    DatasheetManager* catalogue = DatasheetManager::instance();
    const int alternate = catalogue ? catalogue->FindMatchingAlternateSensorID(id) : -1;
    for (Zelka::ISensor* other : hardware->GetSensors()) {
        if (!other || other == sensor)
            continue;
        const int otherID = other->GetSensorID();
        if (otherID != id && (alternate < 0 || otherID != alternate))
            continue;
        Zelka::SensorEventArgs otherArgs(other);
        OnChannelIDNameChanged(*hardware, otherArgs);
    }
}

void SenseAndControlViewModel::OnSensorRemoved(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    Zelka::ISensor* sensor = args.mSensor;
    if (!sensor)
        return;
    RaiseEvent(QStringLiteral("BlocklySensorRemoved"), BuildSensorArgs(sensor, false));
    if (IsActuna(sensor->GetInterface()))
        SendActunaConfigChangedMessage(sensor->GetInterface());
}

void SenseAndControlViewModel::OnSensorConnected(Zelka::IZelka&, Zelka::SensorEventArgs& args)
{
    if (args.mSensor && IsActuna(args.mSensor->GetInterface()))
        SendActunaConfigChangedMessage(args.mSensor->GetInterface());
}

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
    switch (TypeOf(hardwareInterface)) {
    case kPrognaType:
        SendInterfaceAddedMessage(hardwareInterface, QStringLiteral("BlocklyPrognaAdded"),
                                  QStringLiteral("BlocklyPrognaRenamed"));
        break;
    case kActunaType:
        SendInterfaceAddedMessage(hardwareInterface, QStringLiteral("BlocklyActunaAdded"),
                                  QStringLiteral("BlocklyActunaRenamed"));
        SendActunaConfigChangedMessage(hardwareInterface);
        SendActunaStatusChangedMessage(hardwareInterface);
        break;
    default:
        break;
    }
}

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
    Zelka::IInterface* hardwareInterface = args.mInterface;
    switch (TypeOf(hardwareInterface)) {
    case kPrognaType:
        SendInterfaceRemovedMessage(hardwareInterface, QStringLiteral("BlocklyPrognaRemoved"),
                                    QStringLiteral("BlocklyPrognaRenamed"));
        break;
    case kActunaType:
        SendInterfaceRemovedMessage(hardwareInterface, QStringLiteral("BlocklyActunaRemoved"),
                                    QStringLiteral("BlocklyActunaRenamed"));
        break;
    default:
        break;
    }
}

void SenseAndControlViewModel::SendInterfaceRemovedMessage(Zelka::IInterface* hardwareInterface,
                                                           const QString& removed, const QString& renamed)
{
    RaiseEvent(removed, BuildInterfaceArgs(hardwareInterface, false));
    const Zelka::InterfaceCollection others =
            GetInterfacesOfType(hardwareInterface, hardwareInterface->GetInterfaceType());
    // The one left is no longer ambiguous.
    if (others.size() == 1)
        RaiseEvent(renamed, BuildInterfaceArgs(others.first(), false));
}

void SenseAndControlViewModel::OnInterfaceConnected(Zelka::IZelka&, Zelka::InterfaceEventArgs& args)
{
    Zelka::IInterface* hardwareInterface = args.mInterface;
    if (!IsActuna(hardwareInterface))
        return;
    const bool qualified = !GetInterfacesOfType(hardwareInterface, hardwareInterface->GetInterfaceType()).isEmpty();
    RaiseEvent(QStringLiteral("BlocklyActunaConnected"), BuildInterfaceArgs(hardwareInterface, qualified));
    SendActunaStatusChangedMessage(hardwareInterface);
}

void SenseAndControlViewModel::OnInterfaceDisconnected(Zelka::IZelka&, Zelka::InterfaceEventArgs& args)
{
    Zelka::IInterface* hardwareInterface = args.mInterface;
    if (!IsActuna(hardwareInterface))
        return;
    const bool qualified = !GetInterfacesOfType(hardwareInterface, hardwareInterface->GetInterfaceType()).isEmpty();
    RaiseEvent(QStringLiteral("BlocklyActunaDisconnected"), BuildInterfaceArgs(hardwareInterface, qualified));
}

void SenseAndControlViewModel::OnInterfaceIDNameChanged(Zelka::IZelka&, Zelka::InterfaceEventArgs& args)
{
    Zelka::IInterface* hardwareInterface = args.mInterface;
    const int type = TypeOf(hardwareInterface);
    if (type != kPrognaType && type != kActunaType)
        return;
    const bool qualified = !GetInterfacesOfType(hardwareInterface, hardwareInterface->GetInterfaceType()).isEmpty();
    RaiseEvent(type == kPrognaType ? QStringLiteral("BlocklyPrognaRenamed") : QStringLiteral("BlocklyActunaRenamed"),
               BuildInterfaceArgs(hardwareInterface, qualified));
}

void SenseAndControlViewModel::SendActunaConfigChangedMessage(Zelka::IInterface* hardwareInterface)
{
    if (!hardwareInterface)
        return;
    RaiseEvent(QStringLiteral("BlocklyActunaChanged"),
               QStringLiteral("interfaceUUID:%1,configFlags:%2")
                       .arg(IdText(hardwareInterface->GetInterfaceEUID()))
                       .arg(GetActunaConfigurationFlags(hardwareInterface)));
}

void SenseAndControlViewModel::SendActunaStatusChangedMessage(Zelka::IInterface* hardwareInterface)
{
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
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware || !IsFollowedOutput(output))
        return;
    Zelka::InterfaceCollection owners;
    const Zelka::OutputCollection same = hardware->GetOutputsForDeviceType(output.GetOutputDeviceType(), owners);
    const bool duplicate = FoundDuplicateOutputs(same, owners);
    RaiseEvent(QStringLiteral("BlocklyOutputAdded"),
               BuildOutputArgs(&output, args.mInterface, true, duplicate && output.HasQualifiedName()));
    if (duplicate)
        RenameOutputs(same, owners, &output);
}

void SenseAndControlViewModel::RenameOutputs(const Zelka::OutputCollection& outputs,
                                             const Zelka::InterfaceCollection& interfaces, Zelka::IOutput* leftOut)
{
    for (int i = 0; i < outputs.size(); ++i) {
        Zelka::IOutput* output = outputs[i];
        if (!output || output == leftOut)
            continue;
        Zelka::IInterface* owner = i < interfaces.size() ? interfaces[i] : nullptr;
        RaiseEvent(QStringLiteral("BlocklyOutputRenamed"), BuildOutputArgs(output, owner, true, output->HasQualifiedName()));
    }
}

void SenseAndControlViewModel::OnOutputIDNameChanged(Zelka::IOutput& output, Zelka::OutputChangedEventArgs& args)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware || !IsFollowedOutput(output))
        return;
    Zelka::InterfaceCollection owners;
    const Zelka::OutputCollection same = hardware->GetOutputsForDeviceType(output.GetOutputDeviceType(), owners);
    const bool duplicate = FoundDuplicateOutputs(same, owners);
    RaiseEvent(QStringLiteral("BlocklyOutputRenamed"),
               BuildOutputArgs(&output, args.mInterface, true, duplicate && output.HasQualifiedName()));
}

void SenseAndControlViewModel::OnOutputRemoved(Zelka::IOutput& output, Zelka::OutputChangedEventArgs& args)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware || !IsFollowedOutput(output))
        return;
    Zelka::InterfaceCollection owners;
    const Zelka::OutputCollection same = hardware->GetOutputsForDeviceType(output.GetOutputDeviceType(), owners);
    const bool duplicate = FoundDuplicateOutputs(same, owners);
    RaiseEvent(QStringLiteral("BlocklyOutputRemoved"), BuildOutputArgs(&output, args.mInterface, false, false));
    if (duplicate || same.isEmpty())
        return;
    for (int i = 0; i < same.size(); ++i) {
        Zelka::IOutput* other = same[i];
        if (!other || other == &output)
            continue;
        RaiseEvent(QStringLiteral("BlocklyOutputRenamed"),
                   BuildOutputArgs(other, i < owners.size() ? owners[i] : nullptr, true, false));
    }
}

void SenseAndControlViewModel::OnOutputChanged(Zelka::IOutput&, Zelka::OutputChangedEventArgs&)
{
    // Settings of an output change nothing the page shows.
}

// ---- launcher accessories ----

void SenseAndControlViewModel::OnAccessoryAdded(Zelka::IZelka&, Zelka::AccessoryChangedEventArgs& args)
{
    if (int(args.mType) != kLauncherAccessory || !args.mInterface)
        return;
    RaiseEvent(QStringLiteral("BlocklyAccessoryAdded"),
               QStringLiteral("accessoryUUID:%1, accessoryName:%2")
                       .arg(IdText(args.mInterface->GetInterfaceEUID()), Quoted(BuildAccessoryName(args.mInterface))));
}

void SenseAndControlViewModel::OnAccessoryRemoved(Zelka::IZelka&, Zelka::AccessoryChangedEventArgs& args)
{
    if (int(args.mType) != kLauncherAccessory || !args.mInterface)
        return;
    RaiseEvent(QStringLiteral("BlocklyAccessoryRemoved"),
               QStringLiteral("accessoryUUID:%1").arg(IdText(args.mInterface->GetInterfaceEUID())));
}

void SenseAndControlViewModel::OnAccessoryIDNameChanged(Zelka::IZelka&, Zelka::AccessoryChangedEventArgs& args)
{
    if (int(args.mType) != kLauncherAccessory || !args.mInterface)
        return;
    RaiseEvent(QStringLiteral("BlocklyAccessoryRenamed"),
               QStringLiteral("accessoryUUID:%1, accessoryName:%2")
                       .arg(IdText(args.mInterface->GetInterfaceEUID()), Quoted(BuildAccessoryName(args.mInterface))));
}

// ---- import of block-program files ----

void SenseAndControlViewModel::OnMatchError(ZHardwareMatcher&, const ZHardwareMatcherErrorEventArgs& args)
{
    if (args.mErrorCode != 0)
        return;
    RaiseEvent(QStringLiteral("BlocklyImportError"),
               QStringLiteral("ErrorCode:0, Name:%1")
                       .arg(Quoted(ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(args.mInterfaceType))));
}

void SenseAndControlViewModel::OnMatchRename(ZHardwareMatcher&, const ZHardwareMatcherRenameEventArgs& args)
{
    mImportOldNames.append(args.mOldName);
    mImportNewNames.append(args.mNewName);
}

void SenseAndControlViewModel::SendImportRenameEvent()
{
    if (mImportOldNames.isEmpty())
        return;
    RaiseEvent(QStringLiteral("BlocklyImportRename"), QStringLiteral("OldNames:%1, NewNames:%2")
                                                              .arg(BuildStringArrayArg(mImportOldNames),
                                                                   BuildStringArrayArg(mImportNewNames)));
}

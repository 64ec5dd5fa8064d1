// What the block-coding page can use, as the description object of request 0
// and as the argument texts of its page events.
#include "blockcoding/SenseAndControlViewModel.h"

#include "Enumerations/ZSensorID.h"
#include "JSON/JSONHelper.h"
#include "engine/DataEngineHelper.h"
#include "request/EventManager.h"
#include "support/LocaleManager.h"

#include "Catalogue/DatasheetManager.h"
#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataKinds.h"
#include "Formatting/ZNumberFormatter.h"
#include "Repository/IRepository.h"
#include "Resources/ZHWResourceInfo.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"
#include "Sources/ISensorMeasurement.h"
#include "Sources/ZDataSummary.h"
#include "Strings/QStringHelper.h"
#include "Units/ZUnitManager.h"
#include "Zelka/IInterface.h"
#include "Zelka/IInterfaceChannel.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/IOutput.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QStringList>

namespace {

using Allocator = SenseAndControlViewModel::Allocator;

// Kept as plain integers because types coming from the hardware are cast to int before they are
// compared. GetInterfacesOfType needs the enum, so its callers cast them back.
constexpr int kPrognaType = ZData::InterfaceType::WirelessProgna;
constexpr int kActunaType = ZData::InterfaceType::WirelessActuna;
constexpr int kLauncherAccessory = 2;
constexpr int kOutputChannel = Zelka::ChannelType::Output;
// Marks a unit whose name is not taken from the unit manager but from the data source's own
// default unit string.
constexpr int kCustomUnit = 0x8000;
constexpr int kLauncherNameKey = 113530;

// A JavaScript string literal in double quotes.
QString Quoted(const QString& text)
{
    // The quotes go on after escaping, so callers pass the raw text and must not add quotes of
    // their own.
    return QLatin1Char('"') + EventManager::EscapeJavascriptString(text) + QLatin1Char('"');
}

// The description object and the argument texts both format ids here, so one id has the same
// spelling in both.
QString Braced(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces);
}

// Used in the argument texts, where the description object mostly writes JSON booleans.
QString Flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

void Write(rapidjson::Value& object, const char* name, rapidjson::Value& value, Allocator& allocator)
{
    JSONHelper::WriteJSONValue(object, name, value, allocator);
}

// As the callers use them, group 1 stands for waveforms, group 2 for drivable outputs and group 3
// for a settable frequency. A null output or an absent catalogue counts as not in the group.
bool InOutputGroup(Zelka::IOutput* output, int group)
{
    DatasheetManager* catalogue = DatasheetManager::instance();
    return output && catalogue && catalogue->IsOutputInGroup(int(output->GetOutputDeviceType()), group);
}

// Shown to block programs: drivable or with a settable frequency.
bool IsFollowedOutput(Zelka::IOutput* output)
{
    // One group is enough: an output only in group 3 is listed with supportsOutput false and
    // supportsFrequency true.
    return InOutputGroup(output, 2) || InOutputGroup(output, 3);
}

// Every blank of a data-set name held together for the page.
QString NoBreakName(QString name)
{
    // The parameter is a copy, so the data set keeps its own name. Only the ordinary space is
    // replaced; tabs and other blanks stay.
    return name.replace(QLatin1Char(' '), QChar(0x00A0));
}

// Null entries are removed here so that callers can use each element without a check. A null
// measurement gives an empty list.
QList<ZData::IDataInfo*> DataSetsOf(ZData::IDataMeasurement* measurement)
{
    QList<ZData::IDataInfo*> sets;
    if (measurement)
        measurement->GetDataSetList(sets, ZData::DataSetFilter::AllSets);
    sets.removeAll(nullptr);
    return sets;
}

// Null when the source is null or is not a sensor measurement, since dynamic_cast gives null in
// both cases.
Zelka::ISensor* HardwareSensorOf(ZData::IDataSource* source)
{
    auto* measurement = dynamic_cast<ZData::ISensorMeasurement*>(source);
    return measurement ? measurement->GetSensor() : nullptr;
}

// The waveform list of the output and the number at its default index ("-1" when the index is outside the list).
bool WaveformsOf(Zelka::IOutput* output, QVector<Zelka::OutputWaveType::Enum>& list, QString& defaultWaveform)
{
    int index = -1;
    // On failure defaultWaveform is not written, so a value the caller set beforehand survives.
    if (!output || !output->GetOutputWaveformsSupported(list, index))
        return false;
    // With waveforms 1, 4, 6 an index of 1 gives "4", and an index of 3 gives "-1".
    defaultWaveform = index >= 0 && index < list.size() ? QString::number(int(list[index])) : QStringLiteral("-1");
    return true;
}

} // namespace

// Decides which sources the description object offers. Sensor measurements are accepted too, but
// GetSensorsAndMeasurements handles them in a branch of its own, because they must also pass the
// check for a sensor that is turned off.
bool SenseAndControlViewModel::SupportsDataSourceTypeForReadWrite(int type)
{
    return type == ZData::DataSourceType::SensorMeasurement || type == ZData::DataSourceType::UserEnteredDataMeasurement
           || type == ZData::DataSourceType::CalculationMeasurement
           || type == ZData::DataSourceType::SenseAndControlMeasurement;
}

// Narrower than the read/write set: sensor measurements and sense-and-control measurements are
// left out.
bool SenseAndControlViewModel::SupportsDataSourceTypeForUnitChange(int type)
{
    return type == ZData::DataSourceType::UserEnteredDataMeasurement
           || type == ZData::DataSourceType::CalculationMeasurement;
}

// ---- the description object ----

void SenseAndControlViewModel::GetSensorsAndMeasurements(rapidjson::Value& result, Allocator& allocator)
{
    // The six arrays are created before anything is looked up and are written at the very end, so
    // the page gets all six members, possibly empty, even without a repository or hardware.
    rapidjson::Value measurements(rapidjson::kArrayType);
    rapidjson::Value sensors(rapidjson::kArrayType);
    rapidjson::Value accessories(rapidjson::kArrayType);
    rapidjson::Value outputs(rapidjson::kArrayType);
    rapidjson::Value prognas(rapidjson::kArrayType);
    rapidjson::Value actunas(rapidjson::kArrayType);

    if (ZData::IRepository* repository = ZData::Repository()) {
        ZDataSummary summary;
        DataEngineHelper::SummarizeDataSources(*repository, summary);
        for (int child = 0; child < summary.GetChildCount(); ++child) {
            ZDataSummary* node = summary.GetChildAtIndex(child);
            ZData::IDataSource* source =
                    node ? node->GetDataSource() : nullptr;
            if (!source)
                continue;
            const int type = int(source->GetDataSourceType());
            bool preferred = false;
            if (type == ZData::DataSourceType::SensorMeasurement) {
                // Only a sensor that exists and is turned off hides its measurement. A sensor
                // measurement with no hardware sensor behind it stays in the list.
                Zelka::ISensor* sensor = HardwareSensorOf(source);
                if (sensor && !sensor->IsSensorTurnedOn())
                    continue;
                auto* sensorMeasurement = dynamic_cast<ZData::ISensorMeasurement*>(source);
                Zelka::IMeasurement* hardware = sensorMeasurement ? sensorMeasurement->GetMeasurement() : nullptr;
                // Can become true only for sensor measurements; the other accepted types keep the
                // false set above.
                preferred = hardware && hardware->IsDefaultMeasurement();
            } else if (!SupportsDataSourceTypeForReadWrite(type)) {
                continue;
            }
            rapidjson::Value element(rapidjson::kObjectType);
            JSONHelper::WriteQString(element, JSONKey_MeasurementName, DataEngineHelper::GetDataSourceName(source),
                                     allocator);
            JSONHelper::WriteQString(element, JSONKey_MeasurementEUID, Braced(source->GetID()), allocator);
            JSONHelper::WriteInt(element, JSONKey_MeasurementType, type, allocator);
            JSONHelper::WriteInt(element, JSONKey_MeasurementDataType, int(source->GetDataType()), allocator);
            JSONHelper::WriteBool(element, JSONKey_MeasurementIsPreferred, preferred, allocator);

            QList<ZData::UnitInfo> units;
            ZUnitManager::GetUnitInfoListForMeasurement(source->GetBaseUnit(), units);
            // When the only unit is the custom one, its name is replaced by the text kept in the
            // source. Lists with several units are left as they are.
            if (units.size() == 1 && int(units.first().id) == kCustomUnit)
                units.first().name = source->GetDefaultUnitString();
            rapidjson::Value unitList(rapidjson::kArrayType);
            for (const ZData::UnitInfo& unit : units) {
                rapidjson::Value entry(rapidjson::kObjectType);
                // Unit ids are written as decimal text, so the custom unit appears as "32768". The
                // default unit below uses the same form, which lets the two be compared directly.
                JSONHelper::WriteQString(entry, JSONKey_UnitType, QString::number(int(unit.id)), allocator);
                JSONHelper::WriteQString(entry, JSONKey_UnitName, unit.name, allocator);
                unitList.PushBack(entry, allocator);
            }
            Write(element, JSONKey_UnitTypeList, unitList, allocator);
            JSONHelper::WriteQString(element, JSONKey_DefaultUnit, QString::number(int(source->GetDefaultUnit())),
                                     allocator);

            int measurementID = 0;
            int sensorID = 0;
            int channelIndex = 0;
            // The three ids are written together or not at all. When the lookup fails the members
            // are absent, so their zeros are not mistaken for real ids.
            if (GetMeasurementSensorAndChannelInfo(source, measurementID, sensorID, channelIndex)) {
                JSONHelper::WriteInt(element, JSONKey_MeasurementID, measurementID, allocator);
                JSONHelper::WriteInt(element, JSONKey_SensorID, sensorID, allocator);
                JSONHelper::WriteInt(element, JSONKey_ChannelID, channelIndex, allocator);
            }
            // Only user-entered data carries a data-set list, and the member is left out when
            // there are no sets. BuildMeasurementInfo follows the same rule in its text.
            if (type == ZData::DataSourceType::UserEnteredDataMeasurement) {
                const QList<ZData::IDataInfo*> sets = DataSetsOf(dynamic_cast<ZData::IDataMeasurement*>(source));
                if (!sets.isEmpty()) {
                    rapidjson::Value list(rapidjson::kArrayType);
                    for (ZData::IDataInfo* set : sets) {
                        rapidjson::Value entry(rapidjson::kObjectType);
                        JSONHelper::WriteQString(entry, JSONKey_DataSetEUID, Braced(set->GetSetID()), allocator);
                        JSONHelper::WriteQString(entry, JSONKey_DataSetName, NoBreakName(set->GetName()), allocator);
                        list.PushBack(entry, allocator);
                    }
                    Write(element, JSONKey_DataSetList, list, allocator);
                }
            }
            measurements.PushBack(element, allocator);
        }
    }

    Zelka::IZelka* hardware = Zelka::Hardware();
    if (hardware) {
        for (Zelka::ISensor* sensor : hardware->GetSensors()) {
            // The same test as for measurements above, so a sensor that is turned off is missing
            // from both lists.
            if (!sensor || !sensor->IsSensorTurnedOn())
                continue;
            rapidjson::Value element(rapidjson::kObjectType);
            const bool qualified = GetSensorRequiresQualifiedName(sensor);
            JSONHelper::WriteQString(element, "SensorName", qualified ? sensor->GetQualifiedName() : sensor->GetName(),
                                     allocator);
            JSONHelper::WriteQString(element, "SensorUUID", Braced(sensor->GetUniqueID()), allocator);
            JSONHelper::WriteInt(element, "SensorID", sensor->GetSensorID(), allocator);
            JSONHelper::WriteBool(element, "CanZero", sensor->SupportsZeroOnStart(), allocator);
            sensors.PushBack(element, allocator);
        }

        for (Zelka::IInterface* hardwareInterface : hardware->GetInterfaces()) {
            if (!hardwareInterface)
                continue;
            // The connection is tested first, so the accessory type is asked for only while an
            // accessory is attached.
            if (hardwareInterface->HasAccessoryConnected()
                && int(hardwareInterface->GetAccessoryDeviceType()) == kLauncherAccessory) {
                rapidjson::Value element(rapidjson::kObjectType);
                JSONHelper::WriteQString(element, "accessoryUUID", Braced(hardwareInterface->GetInterfaceEUID()),
                                         allocator);
                JSONHelper::WriteQString(element, "accessoryName", BuildAccessoryName(hardwareInterface), allocator);
                accessories.PushBack(element, allocator);
            }
            for (Zelka::IInterfaceChannel* channel : hardwareInterface->Channels()) {
                // GetOutput is called only on output channels; for a null channel or another type
                // the pointer stays null and the channel is skipped below.
                Zelka::IOutput* output = channel && int(channel->GetChannelType()) == kOutputChannel
                                                 ? channel->GetOutput()
                                                 : nullptr;
                if (!output || !IsFollowedOutput(output))
                    continue;
                Zelka::InterfaceCollection owners;
                // Fills owners with the interfaces that go with the outputs of this type.
                // FoundDuplicateOutputs needs both collections to decide whether the plain name is
                // ambiguous.
                const Zelka::OutputCollection same = hardware->GetOutputsForDeviceType(output->GetOutputDeviceType(),
                                                                                       owners);
                // The longer name is used only when the same kind of output is found on different
                // interfaces and the output actually has such a name. With one interface the page
                // shows the short name.
                const bool qualified = FoundDuplicateOutputs(same, owners) && output->HasQualifiedName();
                const bool frequency = InOutputGroup(output, 3);
                QVector<Zelka::OutputWaveType::Enum> waveforms;
                QString defaultWaveform;
                // WaveformsOf fills the two variables as a side effect and runs only for outputs
                // in group 1. Because its result is part of the flag, supportsWaveform true means
                // that waveforms and defWaveform follow.
                const bool waveform = InOutputGroup(output, 1) && WaveformsOf(output, waveforms, defaultWaveform);

                rapidjson::Value element(rapidjson::kObjectType);
                JSONHelper::WriteQString(element, "interfaceUUID", Braced(hardwareInterface->GetInterfaceEUID()),
                                         allocator);
                JSONHelper::WriteQString(element, "outputUUID", Braced(output->GetExperimentUID()), allocator);
                JSONHelper::WriteQString(element, "outputName",
                                         qualified ? output->GetQualifiedName() : output->GetOutputName(), allocator);
                JSONHelper::WriteBool(element, "supportsOutput", InOutputGroup(output, 2), allocator);
                JSONHelper::WriteBool(element, "supportsFrequency", frequency, allocator);
                // The member is always written and is an empty string for outputs without a
                // settable frequency.
                JSONHelper::WriteQString(element, "freqRange",
                                         frequency ? BuildOutputFrequencyRangeString(output) : QString(), allocator);
                JSONHelper::WriteBool(element, "supportsWaveform", waveform, allocator);
                if (waveform) {
                    rapidjson::Value list(rapidjson::kArrayType);
                    for (Zelka::OutputWaveType::Enum number : waveforms)
                        list.PushBack(int(number), allocator);
                    Write(element, "waveforms", list, allocator);
                    JSONHelper::WriteQString(element, "defWaveform", defaultWaveform, allocator);
                }
                outputs.PushBack(element, allocator);
            }
        }

        // Passing null leaves no interface out, so the size is the full count. Inside the loop the
        // list has at least one entry, so "not 1" means two or more, and then the device ID is
        // added to tell the names apart.
        const Zelka::InterfaceCollection prognaList = GetPrognaInterfaces(nullptr);
        for (Zelka::IInterface* progna : prognaList) {
            rapidjson::Value element(rapidjson::kObjectType);
            JSONHelper::WriteQString(element, "interfaceUUID", Braced(progna->GetInterfaceEUID()), allocator);
            JSONHelper::WriteQString(element, "interfaceName", BuildInterfaceName(progna, prognaList.size() != 1),
                                     allocator);
            prognas.PushBack(element, allocator);
        }
        const Zelka::InterfaceCollection actunaList = GetInterfacesOfType(nullptr, ZData::InterfaceType::Enum(kActunaType));
        for (Zelka::IInterface* actuna : actunaList) {
            rapidjson::Value element(rapidjson::kObjectType);
            JSONHelper::WriteQString(element, "interfaceUUID", Braced(actuna->GetInterfaceEUID()), allocator);
            JSONHelper::WriteQString(element, "interfaceName", BuildInterfaceName(actuna, actunaList.size() != 1),
                                     allocator);
            // Written as the number 1 or 0, unlike the two code flags below, which are JSON
            // booleans.
            JSONHelper::WriteInt(element, "connected", actuna->IsConnectedToHardware() ? 1 : 0, allocator);
            JSONHelper::WriteInt(element, "configFlags", GetActunaConfigurationFlags(actuna), allocator);
            bool running = false;
            int position = -1;
            bool uploaded = false;
            // If the status cannot be obtained, both code members are left out rather than
            // reported as false.
            if (actuna->GetActunaCodeStatus(running, position, uploaded)) {
                JSONHelper::WriteBool(element, "codeUploaded", uploaded, allocator);
                JSONHelper::WriteBool(element, "codeExecuting", running, allocator);
            }
            actunas.PushBack(element, allocator);
        }
    }

    // RapidJSON values are moved, not copied, when added to a parent, so each array must be
    // complete before this point and must not be used after it.
    Write(result, "prognas", prognas, allocator);
    Write(result, "actunas", actunas, allocator);
    Write(result, "outputs", outputs, allocator);
    Write(result, "measurements", measurements, allocator);
    Write(result, "sensors", sensors, allocator);
    Write(result, "accessories", accessories, allocator);
}

// ---- argument texts ----

QString SenseAndControlViewModel::BuildMeasurementInfo(ZData::IDataSource* source)
{
    // The text is a run of members without surrounding braces; the caller has to supply them to
    // get an object literal. A null source gives an empty text.
    if (!source)
        return QString();
    QList<ZData::UnitInfo> units;
    // A source with the custom base unit skips the unit manager and gets exactly one unit, named
    // by the source itself.
    if (int(source->GetBaseUnit()) == kCustomUnit) {
        units.append(ZData::UnitInfo(ZData::UnitType::Enum(kCustomUnit), source->GetDefaultUnitString()));
    } else {
        ZUnitManager::GetUnitInfoListForMeasurement(source->GetBaseUnit(), units);
        // Guarantees at least one entry, so UnitTypeList is not empty even for a base unit the
        // manager gives no units for.
        if (units.isEmpty())
            units.append(ZData::UnitInfo(ZData::UnitType::Unitless, QString()));
    }
    QStringList unitTexts;
    // The number is filled in before the name. With chained arg calls this order keeps a unit name
    // that contains something like "%1" from being taken for a place marker.
    for (const ZData::UnitInfo& unit : units)
        unitTexts << QStringLiteral("{UnitType:\"%1\", UnitName:%2}").arg(int(unit.id)).arg(Quoted(unit.name));

    const int type = int(source->GetDataSourceType());
    QString text = QStringLiteral("UnitTypeList:[") + unitTexts.join(QLatin1Char(',')) + QLatin1Char(']');
    // Names are joined with + instead of arg, so a percent sign in a source name stays as it is.
    text += QStringLiteral(", MeasurementName:") + Quoted(DataEngineHelper::GetDataSourceName(source));
    text += QStringLiteral(", MeasurementEUID:") + Quoted(Braced(source->GetID()));
    text += QStringLiteral(", MeasurementType:%1").arg(type);
    text += QStringLiteral(", MeasurementDataType:%1").arg(int(source->GetDataType()));
    text += QStringLiteral(", DefaultUnit:\"%1\"").arg(int(source->GetDefaultUnit()));
    int measurementID = 0;
    int sensorID = 0;
    int channelIndex = 0;
    if (GetMeasurementSensorAndChannelInfo(source, measurementID, sensorID, channelIndex))
        text += QStringLiteral(", MeasurementID:%1, SensorID:%2, ChannelID:%3")
                        .arg(measurementID)
                        .arg(sensorID)
                        .arg(channelIndex);
    if (type == ZData::DataSourceType::UserEnteredDataMeasurement) {
        int count = 0;
        const QString list = BuildDataSetListInfo(dynamic_cast<ZData::IDataMeasurement*>(source), count);
        // The count is what tells "no sets" apart, since the list text is "[]" and not empty in
        // that case.
        if (count > 0)
            text += QStringLiteral(", DataSetList:") + list;
    }
    return text;
}

// Gives an array literal in the order of the sets and reports their number through count. Both
// values go into a single arg call, which replaces the markers in one pass, so a "%1" or "%2"
// inside a name is left alone.
QString SenseAndControlViewModel::BuildDataSetListInfo(ZData::IDataMeasurement* measurement, int& count)
{
    const QList<ZData::IDataInfo*> sets = DataSetsOf(measurement);
    QStringList items;
    for (ZData::IDataInfo* set : sets)
        items << QStringLiteral("{DataSetEUID:%1, DataSetName:%2}")
                         .arg(Quoted(Braced(set->GetSetID())), Quoted(NoBreakName(set->GetName())));
    count = sets.size();
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Succeeds only for a sensor measurement with both its sensor and its hardware measurement
// present. On false none of the three outputs has been written, so callers must set them
// beforehand or ignore them.
bool SenseAndControlViewModel::GetMeasurementSensorAndChannelInfo(ZData::IDataSource* source, int& measurementID,
                                                                  int& sensorID, int& channelIndex)
{
    if (!source || int(source->GetDataSourceType()) != ZData::DataSourceType::SensorMeasurement)
        return false;
    auto* measurement = dynamic_cast<ZData::ISensorMeasurement*>(source);
    Zelka::ISensor* sensor = measurement ? measurement->GetSensor() : nullptr;
    Zelka::IMeasurement* hardware = measurement ? measurement->GetMeasurement() : nullptr;
    if (!sensor || !hardware)
        return false;
    measurementID = hardware->GetID();
    sensorID = sensor->GetSensorID();
    const Zelka::InterfaceChannelCollection channels = sensor->GetInputChannels();
    // Only the first input channel counts. A sensor with no channels, or with a null first one,
    // reports 0, which can also be a real channel number.
    channelIndex = !channels.isEmpty() && channels.first() ? channels.first()->GetChannelID() : 0;
    return true;
}

// The caller decides on the qualified name, normally through GetSensorRequiresQualifiedName. As in
// the other argument builders, the members come without braces.
QString SenseAndControlViewModel::BuildSensorArgs(Zelka::ISensor* sensor, bool qualified)
{
    if (!sensor)
        return QString();
    return QStringLiteral("SensorName:%1,SensorUUID:%2, SensorID:%3, CanZero:%4")
            .arg(Quoted(qualified ? sensor->GetQualifiedName() : sensor->GetName()),
                 Quoted(Braced(sensor->GetUniqueID())), QString::number(sensor->GetSensorID()),
                 Flag(sensor->SupportsZeroOnStart()));
}

// Decides whether the sensor's short name is ambiguous, first by duplicate sensors and then by the
// interface that owns it.
bool SenseAndControlViewModel::GetSensorRequiresQualifiedName(Zelka::ISensor* sensor)
{
    if (!sensor)
        return false;
    Zelka::IZelka* hardware = Zelka::Hardware();
    const bool duplicate = hardware && hardware->CheckForDuplicateSensors(sensor->GetSensorID());
    Zelka::IInterface* owner = sensor->GetInterface();
    // A duplicate settles the question at once. Without an owning interface there is nothing more
    // to test, and duplicate is false at that point.
    if (duplicate || !owner)
        return duplicate;
    // A wireless sensor is its own interface type, so a second interface of that type is enough
    // for ambiguity. The owner is left out of the search: two devices of the type leave one and
    // give true, a single device leaves none and gives false.
    if (ZData::InterfaceType::IsWirelessSensorInterface(owner->GetInterfaceType()))
        return !GetInterfacesOfType(owner, owner->GetInterfaceType()).isEmpty();
    return false;
}

// With details false only the ids and the name are given, enough to identify the output; with
// details true its abilities are added. A null output gives an empty text.
QString SenseAndControlViewModel::BuildOutputArgs(Zelka::IOutput* output, Zelka::IInterface* hardwareInterface,
                                                  bool details, bool qualified)
{
    if (!output)
        return QString();
    // The interfaceUUID member is still written when no interface is given, with a
    // default-constructed id.
    const ExperimentUID interfaceID = hardwareInterface ? hardwareInterface->GetInterfaceEUID() : ExperimentUID();
    QString text = QStringLiteral("interfaceUUID:%1, outputUUID:%2, outputName:%3")
                           .arg(Quoted(Braced(interfaceID)), Quoted(Braced(output->GetExperimentUID())),
                                Quoted(qualified ? output->GetQualifiedName() : output->GetOutputName()));
    if (!details)
        return text;
    const bool frequency = InOutputGroup(output, 3);
    const bool waveform = InOutputGroup(output, 1);
    text += QStringLiteral(", supportsOutput:%1, supportsFrequency:%2, freqRange:%3, supportsWaveform:%4")
                    .arg(Flag(InOutputGroup(output, 2)), Flag(frequency),
                         Quoted(frequency ? BuildOutputFrequencyRangeString(output) : QString()), Flag(waveform));
    if (waveform) {
        // Stays "-1" when the output gives no waveforms, because BuildOutputWaveformsString
        // changes it only on success.
        QString defaultWaveform = QStringLiteral("-1");
        QString list = BuildOutputWaveformsString(output, defaultWaveform);
        // An output that gives no list still makes an object literal the page can read.
        if (list.isEmpty())
            list = QStringLiteral("[]");
        text += QStringLiteral(", waveforms:%1, defWaveform:%2").arg(list, defaultWaveform);
    }
    return text;
}

// Several outputs on one interface do not count as duplicates. Two outputs with interfaces A, A
// give false; with A, B they give true. Comparing each entry with the first is enough, since any
// difference in the list shows up there.
bool SenseAndControlViewModel::FoundDuplicateOutputs(const Zelka::OutputCollection& outputs,
                                                     const Zelka::InterfaceCollection& interfaces)
{
    if (outputs.size() < 2 || interfaces.isEmpty())
        return false;
    for (int i = 1; i < interfaces.size(); ++i)
        if (interfaces[i] != interfaces[0])
            return true;
    return false;
}

QString SenseAndControlViewModel::BuildOutputFrequencyRangeString(Zelka::IOutput* output)
{
    double minimum = 0.0;
    double maximum = 0.0;
    int place = 0;
    int other = 0;
    if (!output || !output->GetOutputParameterInfo(Zelka::OutputParameter::Frequency, minimum, maximum, place, other))
        return QString();
    // A minimum of zero or below is written as "0". This also keeps a minus sign out of the lower
    // bound, where it would clash with the hyphen that separates the two numbers.
    const QString low = minimum <= 0.0 ? QStringLiteral("0") : ZNumberFormatter::DoubleToString(minimum, true, 6, false, true);
    return low + QLatin1Char('-') + ZNumberFormatter::DoubleToString(maximum, true, 6, false, true);
}

// For waveforms 1, 4, 6 the result is "[1,4,6]". An empty text means the output gave no list, and
// defaultWaveform is then unchanged; a list with no entries gives "[]".
QString SenseAndControlViewModel::BuildOutputWaveformsString(Zelka::IOutput* output, QString& defaultWaveform)
{
    QVector<Zelka::OutputWaveType::Enum> list;
    QString found;
    if (!WaveformsOf(output, list, found))
        return QString();
    defaultWaveform = found;
    QStringList numbers;
    for (Zelka::OutputWaveType::Enum number : list)
        numbers << QString::number(int(number));
    return QLatin1Char('[') + numbers.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString SenseAndControlViewModel::BuildInterfaceName(Zelka::IInterface* hardwareInterface, bool qualified)
{
    if (!hardwareInterface)
        return QString();
    const QString name = ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(hardwareInterface->GetInterfaceType());
    const QString deviceID = hardwareInterface->GetDeviceIDString();
    // Falls back to the plain name when the device has no ID, even if a qualified name was asked
    // for.
    if (!qualified || deviceID.isEmpty())
        return name;
    return QStringHelper::BuildDataName(name, deviceID, true, false);
}

QString SenseAndControlViewModel::BuildInterfaceArgs(Zelka::IInterface* hardwareInterface, bool qualified)
{
    if (!hardwareInterface)
        return QString();
    QString text = QStringLiteral("interfaceName:%1,interfaceUUID:%2")
                           .arg(Quoted(BuildInterfaceName(hardwareInterface, qualified)),
                                Quoted(Braced(hardwareInterface->GetInterfaceEUID())));
    // Only this interface type gets the connection, code and configuration members; others end
    // after name and id.
    if (int(hardwareInterface->GetInterfaceType()) != kActunaType)
        return text;
    bool running = false;
    int position = -1;
    bool uploaded = false;
    // The call must come first because it fills position. A position of -1 counts as unknown even
    // if the call succeeded, and both code flags are then sent as 0.
    const bool known = hardwareInterface->GetActunaCodeStatus(running, position, uploaded) && position != -1;
    const bool connected = hardwareInterface->IsConnectedToHardware();
    // The three flags fill the first three markers in one call, which leaves %4 for the number.
    text += QStringLiteral(", connected:%1, codeUploaded:%2, codeExecuting:%3,configFlags:%4")
                    .arg(Flag(connected), Flag(known && uploaded), Flag(known && running))
                    .arg(GetActunaConfigurationFlags(hardwareInterface));
    return text;
}

// The result keeps the hardware's order and is empty when there is no hardware object.
Zelka::InterfaceCollection SenseAndControlViewModel::GetInterfacesOfType(Zelka::IInterface* leftOut,
                                                                         ZData::InterfaceType::Enum type)
{
    Zelka::InterfaceCollection found;
    Zelka::IZelka* hardware = Zelka::Hardware();
    if (!hardware)
        return found;
    const ExperimentUID leftOutID = leftOut ? leftOut->GetInterfaceEUID() : ExperimentUID();
    for (Zelka::IInterface* candidate : hardware->GetInterfaces()) {
        if (!candidate || candidate->GetInterfaceType() != type)
            continue;
        // The interface to leave out is recognised by its id, not by its pointer. With a null
        // leftOut nothing is excluded.
        if (leftOut && candidate->GetInterfaceEUID() == leftOutID)
            continue;
        found.append(candidate);
    }
    return found;
}

Zelka::InterfaceCollection SenseAndControlViewModel::GetPrognaInterfaces(Zelka::IInterface* leftOut)
{
    return GetInterfacesOfType(leftOut, ZData::InterfaceType::Enum(kPrognaType));
}

// Adds up one bit for each known accessory and port. ActunaStepper on port 0 and ActunaGrowLight
// on port 1 give 0x001 | 0x080 = 0x081, sent as 129. A 0 in the table means that the accessory
// adds nothing on that port.
int SenseAndControlViewModel::GetActunaConfigurationFlags(Zelka::IInterface* hardwareInterface)
{
    // Per port index 0, 1, 2: the bit of each accessory sensor id.
    static const struct
    {
        int mSensorID;
        int mBits[3];
    } kFlags[] = {
        {ZData::SensorID::ActunaStepper, {0x001, 0x004, 0}},
        {ZData::SensorID::ActunaGearedStepper, {0x002, 0x008, 0}},
        {ZData::SensorID::ActunaLinkedRateA, {0, 0, 0x100}},
        {ZData::SensorID::ActunaLinkedRateB, {0, 0, 0x200}},
        {ZData::SensorID::ActunaPowerOutput, {0x010, 0x020, 0}},
        {ZData::SensorID::ActunaGrowLight, {0x040, 0x080, 0}},
    };
    int flags = 0;
    if (!hardwareInterface)
        return flags;
    for (Zelka::IInterfaceChannel* channel : hardwareInterface->Channels()) {
        if (!channel)
            continue;
        const int sensorID = channel->GetSensor() ? channel->GetSensor()->GetSensorID() : 0;
        const int port = channel->GetChannelID();
        // The port is used as an index into mBits, which has three entries, so other channel
        // numbers must be skipped before the lookup.
        if (port < 0 || port > 2)
            continue;
        for (const auto& entry : kFlags)
            if (entry.mSensorID == sensorID)
                flags |= entry.mBits[port];
    }
    return flags;
}

// Each text is escaped and quoted separately, so a comma inside one does not split it. An empty
// list gives "[]".
QString SenseAndControlViewModel::BuildStringArrayArg(const QStringList& strings)
{
    QStringList items;
    for (const QString& text : strings)
        items << Quoted(text);
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Accepts a null interface, in which case the localized name is combined with an empty device ID.
QString SenseAndControlViewModel::BuildAccessoryName(Zelka::IInterface* hardwareInterface)
{
    const QString name = LocaleManager::getInstance()->getQStringForKey(kLauncherNameKey);
    return QStringHelper::BuildDataName(name, hardwareInterface ? hardwareInterface->GetDeviceIDString() : QString(),
                                        true, false);
}

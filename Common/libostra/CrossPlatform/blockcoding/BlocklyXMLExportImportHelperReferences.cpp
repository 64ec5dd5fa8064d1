// Block references to hardware and code outputs, found in the block XML as text.
#include "blockcoding/BlocklyXMLExportImportHelper.h"

#include "Enumerations/ZSensorID.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"
#include "Sources/ISenseAndControlMeasurement.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

// Scans the XML of a block program as plain text, without an XML parser, for the ids of hardware
// and code outputs, and hands what it finds to the hardware mapper or to this object's own lists
// and maps. The scans by field name share IdentifyFieldInXML, which yields one id per call and
// moves a cursor along. IdentifyHardwareAndCodeOutputsInXML fixes the order, because the Actuna
// pass relies on interfaces that are registered already. The block id searches work the other way
// round: from a known id back to the blocks that mention it, so that the objects can be resolved
// later.
const char kXMLTagBlocklyVariablesGroup[] = "variables";
const char kXMLTagBlocklyVariableElement[] = "variable";
const char kXMLTagBlocklyBlockElement[] = "block";
const char kXMLTagBlocklyBlockAttributeX[] = "x";
const char kXMLTagBlocklyBlockAttributeY[] = "y";
const char kXMLTagBlocklyNextElement[] = "next";
const char kXMLTagBlocklyFuncReturnType[] = "procedures_defreturn";
const char kXMLTagBlocklyFuncNoReturnType[] = "procedures_defnoreturn";
const char BlocklyFieldName_InterfaceID[] = "InterfaceUID";
const char BlocklyFieldName_AccessoryID[] = "Accessory ID";
const char BlocklyFieldName_ZeroSensorName[] = "Zero Sensor Name";
const char BlocklyFieldName_MeasurementName[] = "Measurement Name";
const char BlocklyFieldName_OutputChannel[] = "Output Channel";
const char BlocklyFieldName_TextCodeOutput[] = "TEXT UED ID";
const char BlocklyFieldName_NumericCodeOutput[] = "NUMERIC UED ID";
const char BlocklyBlockTypeName_AkHighOrLowStepper[] = "set_actuna_dual_stepper";
const char BlocklyBlockTypeName_AkPowerOutput[] = "set_actuna_power_output";
const char BlocklyBlockTypeName_AkGrowLight[] = "set_grow_light";

namespace {

// The match is on exact text, so a field tag with another attribute or other spacing is not found.
const QString kFieldStart = QStringLiteral("<field name=\"%1\">");
// Left open after the type, because more attributes can follow. The closing quote keeps a type
// from matching a longer one that starts alike.
const QString kBlockStart = QStringLiteral("<block type=\"%1\"");
const QString kStartTag = QStringLiteral("<%1>");
const QString kEndTag = QStringLiteral("</%1>");
const QString kIdMark = QStringLiteral("id=\"");
const QString kValueEnd = QStringLiteral("\"");
constexpr int kCodeOutputSourceType = 1013;

Zelka::IZelka* Hardware()
{
    return Zelka::Hardware();
}

} // namespace

// Finds the next field of this name, from position on, whose content starts with a brace. On
// success id is built from the text with both braces and position is the index of the closing
// brace, so repeated calls with the same variable walk through the whole text. On failure both
// stay as they were. Example: for <field name="InterfaceUID">{ab} at index 0, p is 27, the id text
// is {ab} and position becomes 30.
bool BlocklyXMLExportImportHelper::IdentifyFieldInXML(const QString& field, const QString& xml, int& position,
                                                      ExperimentUID& id)
{
    const QString pattern = kFieldStart.arg(field);
    int found = xml.indexOf(pattern, position);
    while (found >= 0) {
        const int p = found + pattern.size();
        if (p < xml.size() && xml.at(p) == QLatin1Char('{')) {
            const int close = xml.indexOf(QLatin1Char('}'), p);
            if (close > p) {
                id = ExperimentUID(xml.mid(p, close - p + 1));
                position = close;
                return true;
            }
        }
        // Reached when the field holds no braced text or the brace is never closed. Such a field
        // is passed over and does not end the search.
        found = xml.indexOf(pattern, p);
    }
    return false;
}

void BlocklyXMLExportImportHelper::IdentifyHardwareAndCodeOutputsInXML(const QString& xml)
{
    IdentifyIntefacesInXML(xml);
    IdentifyAccessoriesInXML(xml);
    IdentifySensorsInXML(xml);
    // Has to follow the interface scan: both this test and the check per block ask the mapper for
    // interfaces registered there. Run earlier, it would find none of those the XML names.
    if (mHardwareMapper.ContainsInterfaceType(ZData::InterfaceType::WirelessActuna))
        IdentifyActunaSensorsInXML(xml);
    IdentifyMeasurementsInXML(xml);
    IdentifyOutputsInXML(xml);
    IdentifyCodeOutputsInXML(xml, QLatin1String(BlocklyFieldName_TextCodeOutput), mTextCodeOutputs);
    IdentifyCodeOutputsInXML(xml, QLatin1String(BlocklyFieldName_NumericCodeOutput), mNumericCodeOutputs);
}

void BlocklyXMLExportImportHelper::IdentifyIntefacesInXML(const QString& xml)
{
    Zelka::IZelka* hardware = Hardware();
    int position = 0;
    ExperimentUID id;
    // Without hardware the loop ends before its first search and nothing is registered.
    while (hardware && IdentifyFieldInXML(QLatin1String(BlocklyFieldName_InterfaceID), xml, position, id)) {
        // Many blocks can name the same interface, so an id the mapper already holds is not looked
        // up again.
        if (!mHardwareMapper.ContainsInterface(id))
            mHardwareMapper.RegisterInterface(hardware->GetInterface(id), true);
    }
}

void BlocklyXMLExportImportHelper::IdentifyAccessoriesInXML(const QString& xml)
{
    Zelka::IZelka* hardware = Hardware();
    int position = 0;
    ExperimentUID id;
    while (hardware && IdentifyFieldInXML(QLatin1String(BlocklyFieldName_AccessoryID), xml, position, id)) {
        // Accessories are looked up as interfaces, but the mapper is asked about them and told of
        // them separately.
        if (!mHardwareMapper.ContainsAccessory(id))
            mHardwareMapper.RegisterAccessory(hardware->GetInterface(id), true);
    }
}

void BlocklyXMLExportImportHelper::IdentifySensorsInXML(const QString& xml)
{
    Zelka::IZelka* hardware = Hardware();
    int position = 0;
    ExperimentUID id;
    while (hardware && IdentifyFieldInXML(QLatin1String(BlocklyFieldName_ZeroSensorName), xml, position, id)) {
        if (!mHardwareMapper.ContainsSensor(id))
            mHardwareMapper.RegisterSensor(hardware->GetSensor(id), true);
    }
}

void BlocklyXMLExportImportHelper::IdentifyMeasurementsInXML(const QString& xml)
{
    Zelka::IZelka* hardware = Hardware();
    int position = 0;
    ExperimentUID id;
    // Unlike the other hardware scans, this one also runs without hardware. Each id the mapper
    // does not hold then counts as a non-sensor measurement and is still remembered.
    while (IdentifyFieldInXML(QLatin1String(BlocklyFieldName_MeasurementName), xml, position, id)) {
        if (mHardwareMapper.ContainsMeasurement(id))
            continue;
        Zelka::IMeasurement* measurement = hardware ? hardware->GetMeasurement(id) : nullptr;
        Zelka::ISensor* sensor = measurement ? measurement->GetSensor() : nullptr;
        // An id is non-sensor if the hardware has no measurement for it, or if its sensor is a
        // photogate timer or a custom timer. A measurement that reports no sensor at all still
        // goes to the mapper.
        const bool nonSensor = !measurement
                               || (sensor
                                   && (sensor->IsDatasheetPhotogateTimer()
                                       || sensor->GetSensorID() == ZData::SensorID::CustomTimer));
        if (!nonSensor) {
            mHardwareMapper.RegisterMeasurement(measurement, true);
        } else if (!mNonSensorMeasurementEUIDs.contains(id)) {
            // Set together with the first id in the list. The list keeps each id once, in the
            // order of first appearance.
            mReadsNonSensorMeasurements = true;
            mNonSensorMeasurementEUIDs.append(id);
        }
    }
}

void BlocklyXMLExportImportHelper::IdentifyOutputsInXML(const QString& xml)
{
    Zelka::IZelka* hardware = Hardware();
    int position = 0;
    ExperimentUID id;
    while (hardware && IdentifyFieldInXML(QLatin1String(BlocklyFieldName_OutputChannel), xml, position, id)) {
        if (!mHardwareMapper.ContainsOutput(id))
            mHardwareMapper.RegisterOutput(hardware->GetOutput(id), true);
    }
}

void BlocklyXMLExportImportHelper::IdentifyCodeOutputsInXML(const QString& xml, const QString& field,
                                                            CodeOutputMap& outputs)
{
    ZData::IRepository* repository = ZData::Repository();
    int position = 0;
    ExperimentUID id;
    while (repository && IdentifyFieldInXML(field, xml, position, id)) {
        // One map serves one field name, and the first hit for an id stays.
        if (outputs.contains(id))
            continue;
        ZData::IDataSource* source = repository->GetDataSource(id);
        if (!source || int(source->GetDataSourceType()) != kCodeOutputSourceType)
            continue;
        // The type number alone is not enough: a source that does not implement this interface is
        // left out, so the map holds no null output.
        if (auto* output = dynamic_cast<ZData::ISenseAndControlMeasurement*>(source))
            outputs.insert(id, output);
    }
}

// Finds the next block of the type at or after from, and reports where its own content ends.
// wantInterface works both ways: true on entry asks for the interface field, and on return it
// tells whether interfaceText was filled.
bool BlocklyXMLExportImportHelper::FindInstanceOfBlockType(const QString& xml, const QString& type,
                                                           bool& wantInterface, int from, int& blockPosition,
                                                           int& contentEnd, QString& interfaceText)
{
    const QString pattern = kBlockStart.arg(type);
    blockPosition = xml.indexOf(pattern, from);
    // A match at index 0 counts as none, so some text, such as an enclosing tag, has to stand
    // before the block.
    if (blockPosition <= 0)
        return false;
    const int p = blockPosition + pattern.size();
    const int next = xml.indexOf(kStartTag.arg(QLatin1String(kXMLTagBlocklyNextElement)), p);
    const int end = xml.indexOf(kEndTag.arg(QLatin1String(kXMLTagBlocklyBlockElement)), p);
    // The following block is nested inside the next tag, so the content ends at whichever tag
    // comes first. With next at 120 and the end tag at 200 it ends at 120. With next at 250 that
    // tag belongs to a later block, and the content ends at 200.
    if (next >= 0 && (end < 0 || next <= end))
        contentEnd = next;
    else if (end >= 0)
        contentEnd = end;
    else
        return false;
    // A successful call thus returns a contentEnd beyond from, which lets the caller's loop move
    // forward each time.
    if (contentEnd <= p)
        return false;
    if (wantInterface) {
        const QString fieldStart = kFieldStart.arg(QLatin1String(BlocklyFieldName_InterfaceID));
        const int field = xml.indexOf(fieldStart, p);
        wantInterface = false;
        // The search runs on to the end of the text, so a hit past contentEnd belongs to another
        // block and is refused.
        if (field >= 0 && field < contentEnd) {
            const int textStart = field + fieldStart.size();
            const int fieldEnd = xml.indexOf(kEndTag.arg(QStringLiteral("field")), textStart);
            if (fieldEnd >= textStart) {
                interfaceText = xml.mid(textStart, fieldEnd - textStart);
                wantInterface = true;
            }
        }
    }
    return true;
}

void BlocklyXMLExportImportHelper::IdentifyActunaSensorsInXML(const QString& xml)
{
    // The stepper block can stand for either of two sensors. The other block types have one,
    // passed twice so that both comparisons agree.
    IdentifyActunaSensorsInXMLForBlockType(xml, QLatin1String(BlocklyBlockTypeName_AkHighOrLowStepper),
                                           ZData::SensorID::ActunaStepper, ZData::SensorID::ActunaGearedStepper);
    IdentifyActunaSensorsInXMLForBlockType(xml, QLatin1String(BlocklyBlockTypeName_AkPowerOutput),
                                           ZData::SensorID::ActunaPowerOutput, ZData::SensorID::ActunaPowerOutput);
    IdentifyActunaSensorsInXMLForBlockType(xml, QLatin1String(BlocklyBlockTypeName_AkGrowLight),
                                           ZData::SensorID::ActunaGrowLight, ZData::SensorID::ActunaGrowLight);
}

void BlocklyXMLExportImportHelper::IdentifyActunaSensorsInXMLForBlockType(const QString& xml, const QString& type,
                                                                          int sensorA, int sensorB)
{
    Zelka::IZelka* hardware = Hardware();
    int from = 0;
    while (true) {
        bool wantInterface = true;
        int position = 0;
        int end = 0;
        QString text;
        if (!FindInstanceOfBlockType(xml, type, wantInterface, from, position, end, text))
            return;
        if (wantInterface) {
            const ExperimentUID id(text);
            Zelka::IInterface* actuna = hardware ? hardware->GetInterface(id) : nullptr;
            // Only an interface that the mapper already holds and the hardware still knows gives
            // up its sensors.
            if (mHardwareMapper.ContainsInterface(id) && actuna) {
                for (Zelka::ISensor* sensor : actuna->GetSensors()) {
                    if (sensor && (sensor->GetSensorID() == sensorA || sensor->GetSensorID() == sensorB))
                        mHardwareMapper.RegisterSensor(sensor, false);
                }
            }
        }
        // Goes on from the end of the content, not of the whole block, because the blocks chained
        // inside its next tag must be searched too.
        from = end;
    }
}

bool BlocklyXMLExportImportHelper::GetNonSensorMeasurementEUIDs(QVector<ExperimentUID>& ids) const
{
    // Replaces what the caller had in ids, while GetNonSensorMeasurementNames appends to its list.
    ids = mNonSensorMeasurementEUIDs;
    return !ids.isEmpty();
}

bool BlocklyXMLExportImportHelper::GetNonSensorMeasurementNames(QStringList& names) const
{
    ZData::IRepository* repository = ZData::Repository();
    bool any = false;
    for (const ExperimentUID& id : mNonSensorMeasurementEUIDs) {
        // An id the repository does not know is skipped, so there can be fewer names than ids and
        // the two lists need not line up by index.
        if (ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(id) : nullptr) {
            names.append(measurement->GetQualifiedLongName());
            any = true;
        }
    }
    return any;
}

// For each place where the id occurs, looks back to the nearest id attribute and takes its value
// as the id of the enclosing block. The list is cleared first, so callers can reuse one list for
// many searches.
bool BlocklyXMLExportImportHelper::FindExperimentUIDBlockIds(const QString& xml, const QString& id,
                                                             QStringList& blockIds)
{
    blockIds.clear();
    int previousMark = -1;
    // The braced text of an id is 38 characters long and two occurrences cannot overlap, so a step
    // of 32 skips none.
    for (int q = xml.indexOf(id); q > 0; q = xml.indexOf(id, q + 32)) {
        const int mark = xml.lastIndexOf(kIdMark, q);
        // Marks only grow as q moves forward, so comparing with the previous one is enough to list
        // a block once. Two mentions at 50 and 120 that both lead back to a mark at 7 give one
        // entry.
        if (mark > 0 && mark != previousMark) {
            const int valueStart = mark + kIdMark.size();
            const int valueEnd = xml.indexOf(kValueEnd, valueStart);
            if (valueEnd > 0)
                blockIds.append(xml.mid(valueStart, valueEnd - valueStart));
        }
        previousMark = mark;
    }
    return !blockIds.isEmpty();
}

bool BlocklyXMLExportImportHelper::FindHardwareBlockIds(const QString& xml)
{
    bool stored = false;
    QStringList blocks;
    for (const auto& entry : mHardwareMapper.mSensorMap) {
        // Only entries that the mapper counts as created devices take part. The others leave no
        // block ids behind.
        if (!entry.second || !mHardwareMapper.ContainsCreatedDevice(entry.first))
            continue;
        // The search uses the id of the live object, not the key of the map. Where the two differ,
        // the text passed in must already carry the live id.
        const ExperimentUID live = entry.second->GetUniqueID();
        if (FindExperimentUIDBlockIds(xml, live.toString(), blocks)) {
            mSensorBlockIds[live] = blocks;
            stored = true;
        }
    }
    for (const auto& entry : mHardwareMapper.mMeasurementMap) {
        if (!entry.second || !mHardwareMapper.ContainsCreatedDevice(entry.first))
            continue;
        const ExperimentUID live = entry.second->GetExperimentUID();
        if (FindExperimentUIDBlockIds(xml, live.toString(), blocks)) {
            mMeasurementBlockIds[live] = blocks;
            stored = true;
        }
    }
    return stored;
}

// Entries already in blockIds for other ids are kept. The result tells only whether this call
// stored something.
bool BlocklyXMLExportImportHelper::FindCodeOutputsBlockIds(const QString& xml, const CodeOutputMap& outputs,
                                                           BlockIdMap& blockIds)
{
    bool stored = false;
    QStringList blocks;
    for (auto it = outputs.constBegin(); it != outputs.constEnd(); ++it) {
        if (FindExperimentUIDBlockIds(xml, it.key().toString(), blocks)) {
            blockIds[it.key()] = blocks;
            stored = true;
        }
    }
    return stored;
}

bool BlocklyXMLExportImportHelper::FindInvalidObjectsBlockIds(QString& xml, const QVector<ExperimentUID>& ids,
                                                              BlockIdMap& blockIds)
{
    bool stored = false;
    QStringList blocks;
    const QString none = ExperimentUID().toString();
    for (const ExperimentUID& id : ids) {
        const QString text = id.toString();
        if (FindExperimentUIDBlockIds(xml, text, blocks)) {
            blockIds[id] = blocks;
            stored = true;
        }
        // Has to come after the search, which could not find the id once it is replaced. It
        // changes the caller's text, also for an id that led to no block, so that none of these
        // ids remains in it.
        xml.replace(text, none, Qt::CaseSensitive);
    }
    return stored;
}

void BlocklyXMLExportImportHelper::OnInterfaceUnsupported(ZHWMFindInterfaceInfo& record)
{
    record.AddOutputsToArray(mUnsupportedOutputEUIDs);
}

bool BlocklyXMLExportImportHelper::HasObjectsToBeResolved() const
{
    return !mNumericCodeOutputBlockIds.isEmpty() || !mTextCodeOutputBlockIds.isEmpty() || !mSensorBlockIds.isEmpty()
        || !mMeasurementBlockIds.isEmpty();
}

// Covers only measurements and unsupported outputs. Sensors, code outputs and the remaining
// measurements are answered by HasObjectsToBeResolved, so a caller that needs the full picture
// asks both.
bool BlocklyXMLExportImportHelper::HasInvalidObjectsToBeResolved() const
{
    return !mInvalidMeasurementBlockIds.isEmpty() || !mUnsupportedOutputBlockIds.isEmpty();
}

/*
 * Saves a block program together with a description of the hardware and code outputs it uses, and
 * on import fits such a program to what is present now. An export first records the referenced
 * objects in members, then writes the blocks followed by sections built from those members. An
 * import parses the file to read the sections and pair saved hardware with live objects, then cuts
 * the blocks out of the raw text and edits that text step by step. Both directions share the
 * hardware mapper and the code output maps, so Reset separates one run from the next.
 */
#include "blockcoding/BlocklyXMLExportImportHelper.h"

#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ISenseAndControlMeasurement.h"
#include "Sources/ZDataSourceTypes.h"
#include "System/ZFileSave.h"
#include "Zelka/IInterface.h"
#include "Zelka/IInterfaceChannel.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/IOutput.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QDomDocument>
#include <QFile>
#include <QHash>

namespace {

const char kRootName[] = "torvu-exported-code";
const char kFormatVersion[] = "1.1";
const char kHardwareDescriptor[] = "hardware-descriptor";
const char kTextCodeOutputs[] = "text-code-outputs";
const char kNumericCodeOutputs[] = "numeric-code-outputs";
// ReadCodeOutputs skips saved entries whose DataMeasSourceType is any other number.
constexpr int kCodeOutputSourceType = 1013;

// The one spelling of ids for both the written attributes and the lookup table of TranslateIds,
// which relies on it starting with "{" and having a fixed length.
QString IdText(const ExperimentUID& id)
{
    return id.toString();
}

// UTF-8 up to the first zero byte.
QString DecodeFileText(const QByteArray& bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

} // namespace

// Export and import fill the same members, so entries left from an earlier run would otherwise mix
// with those of the next one.
void BlocklyXMLExportImportHelper::Reset()
{
    mReadsNonSensorMeasurements = false;
    mNonSensorMeasurementEUIDs.clear();
    mUnsupportedOutputEUIDs.clear();
    mHardwareMapper.Reset();
    mTextCodeOutputs.clear();
    mNumericCodeOutputs.clear();
    mTextCodeOutputBlockIds.clear();
    mNumericCodeOutputBlockIds.clear();
    mSensorBlockIds.clear();
    mMeasurementBlockIds.clear();
    mInvalidMeasurementBlockIds.clear();
    mUnsupportedOutputBlockIds.clear();
    mPreImportVariableNames.clear();
    mPreImportVariableIds.clear();
    mPreImportFunctionNames.clear();
    mConflictingVariableNames.clear();
    mConflictingVariableIds.clear();
    mImportedVariableNames.clear();
    // The qualifier is needed: a plain Reset() here would call this method again without end.
    ZHardwareMatcher::Reset();
}

// ExportBlocksToFile does not scan the blocks itself, so this has to run before it, with the same
// xml.
void BlocklyXMLExportImportHelper::PrepareBlocksForExport(const QString& xml)
{
    IdentifyHardwareAndCodeOutputsInXML(xml);
}

void BlocklyXMLExportImportHelper::ExportBlocks(const QString& path, const QString& xml)
{
    PrepareBlocksForExport(xml);
    ExportBlocksToFile(path, xml);
}

// The file is put together as text, not as one DOM tree, so the blocks go in exactly as given. As
// they end up inside the root element, xml must be a single well-formed element without an XML
// declaration, and it must be named "xml" for ImportBlocks to find it.
void BlocklyXMLExportImportHelper::ExportBlocksToFile(const QString& path, const QString& xml)
{
    QByteArray text =
            QStringLiteral("<%1 version=\"%2\">").arg(QLatin1String(kRootName), QLatin1String(kFormatVersion)).toUtf8();
    text += xml.toUtf8();
    // Empty sections are left out. The second condition writes the descriptor even when no
    // hardware is mapped, so that the ids of non-sensor measurements still reach the file.
    if (mHardwareMapper.HasHardware() || mReadsNonSensorMeasurements)
        WriteHardwareDescriptors(text);
    if (!mTextCodeOutputs.isEmpty())
        WriteCodeOutputs(text, QLatin1String(kTextCodeOutputs), mTextCodeOutputs);
    if (!mNumericCodeOutputs.isEmpty())
        WriteCodeOutputs(text, QLatin1String(kNumericCodeOutputs), mNumericCodeOutputs);
    text += QStringLiteral("</%1>").arg(QLatin1String(kRootName)).toUtf8();
    // Whole or not at all: a full disk keeps the program saved before.
    ZFileSave::WriteWhole(path, text);
}

// Builds the descriptor from the live objects, the second half of each map entry; the ids written
// are theirs, not the map keys. Entries without a live object are skipped. Without a hardware
// manager the elements are still written, but without channels, and no sensor counts as
// unconnected.
void BlocklyXMLExportImportHelper::WriteHardwareDescriptors(QByteArray& text)
{
    QDomDocument document;
    QDomElement descriptor = document.createElement(QLatin1String(kHardwareDescriptor));
    document.appendChild(descriptor);
    Zelka::IZelka* hardware = Zelka::Hardware();
    const Zelka::SensorCollection unconnected = hardware ? hardware->GetUnconnectedSensors() : Zelka::SensorCollection();

    if (mHardwareMapper.HasInterfaces()) {
        for (const auto& entry : mHardwareMapper.mInterfaceMap) {
            Zelka::IInterface* live = entry.second;
            if (!live)
                continue;
            QDomElement element = document.createElement(QStringLiteral("Interface"));
            element.setAttribute(QStringLiteral("EUID"), IdText(live->GetInterfaceEUID()));
            element.setAttribute(QStringLiteral("Type"), int(live->GetInterfaceType()));
            element.setAttribute(QStringLiteral("SubType"), int(live->GetSubType()));
            descriptor.appendChild(element);
        }
    }
    // Accessories have the same interface type as the entries above, but get their own element
    // name and one more attribute, the accessory device type.
    if (mHardwareMapper.HasAccessories()) {
        for (const auto& entry : mHardwareMapper.mAccessoryMap) {
            Zelka::IInterface* live = entry.second;
            if (!live)
                continue;
            QDomElement element = document.createElement(QStringLiteral("HWAccessory"));
            element.setAttribute(QStringLiteral("EUID"), IdText(live->GetInterfaceEUID()));
            element.setAttribute(QStringLiteral("Type"), int(live->GetInterfaceType()));
            element.setAttribute(QStringLiteral("SubType"), int(live->GetSubType()));
            element.setAttribute(QStringLiteral("AccessoryDeviceType"), int(live->GetAccessoryDeviceType()));
            descriptor.appendChild(element);
        }
    }
    if (mHardwareMapper.HasSensors()) {
        // A sensor takes one of three paths: with an owning interface it names that interface;
        // listed as unconnected it names the null id; otherwise it gets no IEUID at all.
        bool unconnectedInterfaceWritten = false;
        for (const auto& entry : mHardwareMapper.mSensorMap) {
            Zelka::ISensor* sensor = entry.second;
            if (!sensor)
                continue;
            QDomElement element = document.createElement(QStringLiteral("Sensor"));
            element.setAttribute(QStringLiteral("EUID"), IdText(sensor->GetUniqueID()));
            element.setAttribute(QStringLiteral("ID"), sensor->GetSensorID());
            if (Zelka::IInterface* owner = sensor->GetInterface()) {
                element.setAttribute(QStringLiteral("IEUID"), IdText(owner->GetInterfaceEUID()));
            } else if (unconnected.contains(sensor)) {
                // The null id needs an Interface element to refer to. It is written once, ahead of
                // the first sensor that uses it: three unconnected sensors give one such element
                // and three Sensor elements.
                if (!unconnectedInterfaceWritten) {
                    QDomElement none = document.createElement(QStringLiteral("Interface"));
                    none.setAttribute(QStringLiteral("EUID"), IdText(ExperimentUID()));
                    none.setAttribute(QStringLiteral("Type"), 0);
                    none.setAttribute(QStringLiteral("SubType"), 0);
                    descriptor.appendChild(none);
                    unconnectedInterfaceWritten = true;
                }
                element.setAttribute(QStringLiteral("IEUID"), IdText(ExperimentUID()));
            }
            // Only the first channel found is written; a sensor without one simply lacks the
            // attribute.
            const Zelka::InterfaceChannelCollection channels =
                    hardware ? hardware->FindSensorChannel(sensor) : Zelka::InterfaceChannelCollection();
            if (!channels.isEmpty() && channels.first())
                element.setAttribute(QStringLiteral("Channel"), channels.first()->GetChannelID());
            descriptor.appendChild(element);
        }
    }
    if (mHardwareMapper.HasMeasurements()) {
        for (const auto& entry : mHardwareMapper.mMeasurementMap) {
            Zelka::IMeasurement* measurement = entry.second;
            if (!measurement)
                continue;
            QDomElement element = document.createElement(QStringLiteral("Measurement"));
            element.setAttribute(QStringLiteral("EUID"), IdText(measurement->GetExperimentUID()));
            element.setAttribute(QStringLiteral("ID"), measurement->GetID());
            Zelka::ISensor* sensor = measurement->GetSensor();
            // A measurement without a sensor still gets the attribute, holding the null id, unlike
            // the optional Channel attributes.
            element.setAttribute(QStringLiteral("SEUID"), IdText(sensor ? sensor->GetUniqueID() : ExperimentUID()));
            descriptor.appendChild(element);
        }
    }
    if (mHardwareMapper.HasOutputs()) {
        for (const auto& entry : mHardwareMapper.mOutputMap) {
            Zelka::IOutput* output = entry.second;
            if (!output)
                continue;
            QDomElement element = document.createElement(QStringLiteral("Output"));
            element.setAttribute(QStringLiteral("EUID"), IdText(output->GetExperimentUID()));
            // For outputs, ID holds the device type, so two outputs of the same type share it and
            // only EUID tells them apart.
            element.setAttribute(QStringLiteral("ID"), int(output->GetOutputDeviceType()));
            Zelka::IInterface* owner = output->Interface();
            element.setAttribute(QStringLiteral("IEUID"), IdText(owner ? owner->GetInterfaceEUID() : ExperimentUID()));
            // An output the manager knows no channel for is written without one.
            if (Zelka::IInterfaceChannel* channel = hardware ? hardware->GetChannelForOutput(output) : nullptr)
                element.setAttribute(QStringLiteral("Channel"), channel->GetChannelID());
            descriptor.appendChild(element);
        }
    }
    // These elements carry nothing but the id; ReadHardwareDescriptors puts them back into the
    // same list on import.
    for (const ExperimentUID& id : qAsConst(mNonSensorMeasurementEUIDs)) {
        QDomElement element = document.createElement(QStringLiteral("InvalidMeas"));
        element.setAttribute(QStringLiteral("EUID"), IdText(id));
        descriptor.appendChild(element);
    }
    // The argument indents by one space per level. The document was given no XML declaration, so
    // its text can stand inside the root element.
    text += document.toString(1).toUtf8();
}

// Writes one section with a CodeOutput element per map entry. A null measurement leaves its
// DataSource element empty; on import the missing type then reads as 0 and ReadCodeOutputs skips
// the entry.
void BlocklyXMLExportImportHelper::WriteCodeOutputs(QByteArray& text, const QString& section,
                                                   const CodeOutputMap& outputs)
{
    QDomDocument document;
    QDomElement root = document.createElement(section);
    document.appendChild(root);
    for (auto it = outputs.constBegin(); it != outputs.constEnd(); ++it) {
        QDomElement output = document.createElement(QStringLiteral("CodeOutput"));
        output.setAttribute(QStringLiteral("EUID"), IdText(it.key()));
        QDomElement source = document.createElement(QStringLiteral("DataSource"));
        ZData::ISenseAndControlMeasurement* measurement = it.value();
        if (measurement) {
            source.setAttribute(QStringLiteral("DataMeasSourceType"), int(measurement->GetDataSourceType()));
            source.setAttribute(QStringLiteral("MeasurementIsVirtual"), QStringLiteral("FALSE"));
            // The measurement is a live object, so the flag is switched on only for this Save,
            // which keeps the recorded data out of the program file, and then put back to what it
            // was.
            const bool omitted = measurement->GetOmitDataSetsOnSave();
            measurement->SetOmitDataSetsOnSave(true);
            measurement->Save(source);
            measurement->SetOmitDataSetsOnSave(omitted);
        }
        output.appendChild(source);
        root.appendChild(output);
    }
    text += document.toString(1).toUtf8();
}

// Replaces saved hardware ids in the text with the ids of the live objects they were matched to.
// Ids without a live match stay as saved. With a table of A to B and B to C, the text "A B"
// becomes "B C"; replacing one id after another over the whole text would give "C C".
QString BlocklyXMLExportImportHelper::TranslateIds(const QString& text)
{
    // One table, the first map naming a saved id wins; each occurrence is
    // replaced once, so a live id equal to another saved id stays as it is.
    QHash<QString, QString> table;
    const auto add = [&table](const ExperimentUID& saved, const ExperimentUID& live) {
        const QString key = IdText(saved);
        if (!table.contains(key))
            table.insert(key, IdText(live));
    };
    // The order of these loops decides which map wins when a saved id occurs in more than one:
    // interfaces, then sensors, measurements and outputs.
    for (const auto& entry : mHardwareMapper.mInterfaceMap)
        if (entry.second)
            add(entry.first, entry.second->GetInterfaceEUID());
    for (const auto& entry : mHardwareMapper.mSensorMap)
        if (entry.second)
            add(entry.first, entry.second->GetUniqueID());
    for (const auto& entry : mHardwareMapper.mMeasurementMap)
        if (entry.second)
            add(entry.first, entry.second->GetExperimentUID());
    for (const auto& entry : mHardwareMapper.mOutputMap)
        if (entry.second)
            add(entry.first, entry.second->GetExperimentUID());
    if (table.isEmpty())
        return text;

    // Taken from the null id, as all id texts are expected to be equally long; an id of another
    // length would not be found.
    const int width = IdText(ExperimentUID()).size();
    QString result;
    result.reserve(text.size());
    int copied = 0;
    // The search ends once too few characters are left for a whole id. A "{" that starts no known
    // id is passed by one character only, so an id beginning right after it is still found.
    for (int at = text.indexOf(QLatin1Char('{')); at >= 0 && at + width <= text.size();
         at = text.indexOf(QLatin1Char('{'), at + 1)) {
        const auto found = table.constFind(text.mid(at, width));
        if (found == table.constEnd())
            continue;
        result += text.midRef(copied, at - copied);
        result += found.value();
        copied = at + width;
        // The loop step adds 1 again, so the search goes on exactly at the first uncopied
        // character. With a width of 38 and a match at 10, copied is 48, at becomes 47 and the
        // next search starts at 48, which finds an id that follows directly.
        at = copied - 1;
    }
    result += text.midRef(copied);
    return result;
}

// The parsed document only supplies information; the returned blocks are cut from the raw text, so
// parts that no step touches keep their exact spelling. The result is empty when the file cannot
// be opened or a listener cancels. A text without a separate workspace inside it comes back whole
// and unedited.
QString BlocklyXMLExportImportHelper::ImportBlocks(const QString& path, bool resolveConflicts, bool mergeVariables,
                                                   QRect& visible)
{
    QString result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        mResolvedXML = result;
        return result;
    }
    const QString text = DecodeFileText(file.readAll());

    bool positioned = false;
    bool variables = false;
    bool functions = false;
    QVector<int> xs;
    QVector<int> ys;
    QRect bounds;
    QStringList functionNames;
    QStringList functionBlockIds;

    QDomDocument document;
    // A text that does not parse, or that has another root element, skips only this information;
    // the extraction below still runs.
    if (document.setContent(text) && document.documentElement().tagName() == QLatin1String(kRootName)) {
        QDomElement root = document.documentElement();
        QDomElement workspace = root.firstChildElement(QStringLiteral("xml"));
        // The question is put only for a newer file, such as "1.2" against "1.1", and only when
        // somebody listens; otherwise the import simply goes on. It comes before the first change
        // to the repository, so a cancelled import leaves no code outputs behind.
        if (root.hasAttribute(QStringLiteral("version"))
            && CompareVersions(root.attribute(QStringLiteral("version")), QLatin1String(kFormatVersion)) == 1
            && ImportVersionWarning.GetDelegateCount() > 0) {
            ZBlocklyXMLImportVersionWarningEventArgs args(root.attribute(QStringLiteral("version")));
            ImportVersionWarning.Raise(*this, args);
            if (args.mCancel) {
                file.close();
                return QString();
            }
        }
        ReadCodeOutputs(root, QLatin1String(kNumericCodeOutputs), true);
        ReadCodeOutputs(root, QLatin1String(kTextCodeOutputs), false);
        // The saved hardware has to be read before matching, and matching has to be done before
        // TranslateIds, which works from the resulting pairs of saved and live objects.
        ReadHardwareDescriptors(root);
        FindMatchingHardware(mHardwareMapper);
        // Positions, variables and functions are gathered from the parsed workspace here, but
        // applied to the text only after its ids were translated.
        if (!workspace.isNull()) {
            positioned = FindPositionOfBlocks(workspace, xs, ys, bounds);
            variables = IdentifyBlocklyVariables(workspace, true, mConflictingVariableNames, mConflictingVariableIds,
                                                 mImportedVariableNames);
            functions = IdentifyBlocklyFunctions(workspace, true, functionNames, functionBlockIds);
        }
    }

    const QString startMark = QStringLiteral("<xml");
    const QString endMark = QStringLiteral("</%1>").arg(QStringLiteral("xml"));
    const int start = text.indexOf(startMark);
    // A workspace at position 0 is a bare block text without the exported root; like a missing
    // one, it leaves the result empty and so takes the whole-text branch.
    if (start > 0) {
        const int end = text.indexOf(endMark, start);
        // The end mark is included: with the start at 40 and the end mark, 6 characters long, at
        // 100, 66 characters are taken.
        if (end > 0)
            result = text.mid(start, end + endMark.size() - start);
    }

    if (result.isEmpty()) {
        result = text;
    } else {
        result = TranslateIds(result);
        // Measurements the program was matched to are made visible in the repository, provided it
        // knows them by their live id.
        if (ZData::IRepository* repository = ZData::Repository()) {
            for (const auto& entry : mHardwareMapper.mMeasurementMap) {
                if (!entry.second)
                    continue;
                if (ZData::IDataMeasurement* measurement =
                            repository->GetDataMeasurement(entry.second->GetExperimentUID()))
                    measurement->SetVisible(true);
            }
        }

        // These scans get the translated text, so they meet live ids where hardware was matched.
        // They also come before the conflict handling, which may rewrite the text.
        if (mHardwareMapper.HasSensors() || mHardwareMapper.HasMeasurements())
            FindHardwareBlockIds(result);
        if (!mTextCodeOutputs.isEmpty())
            FindCodeOutputsBlockIds(result, mTextCodeOutputs, mTextCodeOutputBlockIds);
        if (!mNumericCodeOutputs.isEmpty())
            FindCodeOutputsBlockIds(result, mNumericCodeOutputs, mNumericCodeOutputBlockIds);
        if (!mNonSensorMeasurementEUIDs.isEmpty())
            FindInvalidObjectsBlockIds(result, mNonSensorMeasurementEUIDs, mInvalidMeasurementBlockIds);
        if (!mUnsupportedOutputEUIDs.isEmpty())
            FindInvalidObjectsBlockIds(result, mUnsupportedOutputEUIDs, mUnsupportedOutputBlockIds);

        // Without resolveConflicts the text keeps its names, and the conflicting names and ids
        // stay in the members for the caller to look at. Once resolved they are emptied, so they
        // no longer count as open.
        if (variables && resolveConflicts) {
            result = HandleBlocklyVariableNameConflicts(result, mConflictingVariableNames, mConflictingVariableIds,
                                                        mergeVariables);
            mConflictingVariableNames.clear();
            mConflictingVariableIds.clear();
        }
        if (functions)
            result = HandleBlocklyFunctionNameConflicts(result, functionNames, functionBlockIds);
        // A default QRect has its right edge at -1 and fails this test, so unknown areas never
        // move blocks. Blocks move only when they lie wholly outside the view: for a view from 0
        // to 799, blocks starting at 900 are moved, while blocks that overlap it by one pixel
        // stay.
        const auto valid = [](const QRect& r) { return r.right() >= r.left() && r.bottom() >= r.top(); };
        if (positioned && valid(visible) && valid(bounds) && !visible.intersects(bounds))
            result = HandleRepositioningImportBlocks(result, visible, bounds, xs, ys);
    }
    file.close();
    // Set after the last edit, so the member and the returned text are the same.
    mResolvedXML = result;
    return result;
}

// A file without a descriptor gives a null element here, which has no children, so the loop adds
// nothing.
void BlocklyXMLExportImportHelper::ReadHardwareDescriptors(const QDomElement& root)
{
    if (root.isNull())
        return;
    const QDomElement descriptor = root.firstChildElement(QLatin1String(kHardwareDescriptor));
    ReadRequestedHardware(descriptor);
    for (QDomElement invalid = descriptor.firstChildElement(QStringLiteral("InvalidMeas")); !invalid.isNull();
         invalid = invalid.nextSiblingElement(QStringLiteral("InvalidMeas")))
        mNonSensorMeasurementEUIDs.append(ExperimentUID(invalid.attribute(QStringLiteral("EUID"))));
}

// Recreates the saved code outputs in the repository under their saved ids, so the blocks can go
// on using those ids and TranslateIds needs no entries for them. Only outputs created here enter
// the maps; one whose id already exists is left alone and not recorded.
void BlocklyXMLExportImportHelper::ReadCodeOutputs(const QDomElement& root, const QString& section, bool numeric)
{
    if (root.isNull())
        return;
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return;
    const QDomElement outputs = root.firstChildElement(section);
    for (QDomElement output = outputs.firstChildElement(QStringLiteral("CodeOutput")); !output.isNull();
         output = output.nextSiblingElement(QStringLiteral("CodeOutput"))) {
        QDomElement source = output.firstChildElement(QStringLiteral("DataSource"));
        bool ok = false;
        // A missing or unreadable type becomes 0 and is skipped by the next check, as is an entry
        // without a DataSource element.
        int type = source.attribute(QStringLiteral("DataMeasSourceType")).toInt(&ok, 10);
        if (!ok)
            type = 0;
        if (type != kCodeOutputSourceType)
            continue;
        const QString oldName = source.attribute(QStringLiteral("LongName"));
        const ExperimentUID id(output.attribute(QStringLiteral("EUID")));
        // Any data source of that id stays; a second source of one id would be made otherwise.
        if (repository->GetDataSource(id) || repository->GetDataMeasurement(id))
            continue;
        QString name = oldName;
        // Ids and names can clash independently: this id is free, but another source may already
        // bear the name, in which case the new output gets a unique one.
        const bool renamed = repository->FindDataSource(name, 2) != nullptr;
        if (renamed)
            name = GenerateUniqueDataSourceName(name);
        const ZDataToken token =
                numeric ? repository->AddSenseAndControlMeasurement(
                                  name, ZData::DataType::Numeric, ZData::IndependentVariableType::Time,
                                  ZData::IndependentVariableType::Time, id)
                        : repository->AddSenseAndControlMeasurement(
                                  name, ZData::DataType::Text, ZData::IndependentVariableType::Index,
                                  ZData::IndependentVariableType::Index, id);
        // The creation hands back a token, so the object is fetched by its id; an entry that
        // yields no such measurement is passed over without stopping the others.
        auto* measurement =
                dynamic_cast<ZData::ISenseAndControlMeasurement*>(repository->GetDataSource(token.GetDataSourceID()));
        if (!measurement)
            continue;
        // Open gets this element, so it must carry the new name first, or the clashing saved name
        // would be handed over. QDomElement is a handle: the edit changes the parsed document in
        // memory, not the file.
        if (renamed)
            source.setAttribute(QStringLiteral("LongName"), name);
        // The element's own id would replace the one the measurement was made under (a crafted file could
        // give it the id of another source): it reads the saved id.
        source.setAttribute(QStringLiteral("EUID"), IdText(id));
        measurement->Open(source);
        (numeric ? mNumericCodeOutputs : mTextCodeOutputs).insert(id, measurement);
        // Raised last, when the output exists under its new name and is already in its map.
        if (renamed && MatchRename.GetDelegateCount() > 0)
            MatchRename.Raise(*this, ZHardwareMatcherRenameEventArgs(oldName, name));
    }
}

// Appends to parts without clearing it, so callers pass an empty list. Pieces that are no number
// count as 0, and empty ones are kept to hold their place: "1.x.2" and "1..2" both give 1, 0, 2.
// An empty version gives a single 0.
int BlocklyXMLExportImportHelper::ConvertVersionToIntList(const QString& version, QList<int>& parts)
{
    const QStringList pieces = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    for (const QString& piece : pieces) {
        bool ok = false;
        const int value = piece.toInt(&ok, 10);
        parts.append(ok ? value : 0);
    }
    return pieces.size();
}

// Returns 1 when a is newer, -1 when it is older and 0 when they are equal. Parts are compared as
// numbers from the left, so "1.10" is newer than "1.9".
int BlocklyXMLExportImportHelper::CompareVersions(const QString& a, const QString& b)
{
    QList<int> first;
    QList<int> second;
    ConvertVersionToIntList(a, first);
    ConvertVersionToIntList(b, second);
    const int shorter = qMin(first.size(), second.size());
    for (int i = 0; i < shorter; ++i) {
        if (first[i] > second[i])
            return 1;
        if (first[i] < second[i])
            return -1;
    }
    // When the shared parts are equal the longer version counts as newer, even if the extra parts
    // are zero: "1.1.0" is newer than "1.1".
    if (first.size() > second.size())
        return 1;
    if (first.size() < second.size())
        return -1;
    return 0;
}

// Checks a file without importing it. False covers several cases: an unreadable file, a foreign
// one, one without a version, and an equal or older version; notABlockProgram tells the first two
// from the rest.
bool BlocklyXMLExportImportHelper::IsCodeVersionOfFileNewer(const QString& path, bool& notABlockProgram,
                                                            QString& version)
{
    // Assumed until the root element proves otherwise, so the early returns below need not set it.
    notABlockProgram = true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDomDocument document;
    if (!document.setContent(DecodeFileText(file.readAll())))
        return false;
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String(kRootName))
        return false;
    notABlockProgram = false;
    if (!root.hasAttribute(QStringLiteral("version")))
        return false;
    // Assigned only here; on the returns above, the caller's text stays as it was.
    version = root.attribute(QStringLiteral("version"));
    return CompareVersions(version, QLatin1String(kFormatVersion)) == 1;
}

// Experiment-document form and debug dumps of ZParameterGroup.

#include "Parameters/ZParameterGroup.h"

#include "Parameters/IDataParameterControl.h"

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QMetaType>

using namespace ZData;

namespace {

// Writes a parameter table into document elements and reads it back: first the column definitions
// with their presets, then one set element per row with one value element per column. System
// columns have their own plain-text attributes, while user columns go through a base64 form of the
// whole variant. Reading depends on that order, because a row's cell is only decoded when its
// column is already in the table, and the number index is rebuilt once the rows are in. Writers
// and readers share these element and attribute names, so changing one changes the stored form.
const QString kParameterValue = QStringLiteral("ParameterValue");
const QString kParameterPreset = QStringLiteral("ParameterPreset");
const QString kSampleRates = QStringLiteral("SampleRates");
const QString kID = QStringLiteral("ID");
const QString kValue = QStringLiteral("Value");
const QString kSensorID = QStringLiteral("SensorID");
const QString kPeriod = QStringLiteral("Period");

// Every id in the document is written through here, for columns, rows and preset keys alike, and
// the readers build an ExperimentUID straight from the same text.
QString IdText(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces);
}

// The value types a user parameter holds; anything else in a document is not ours.
bool IsPlainValueType(quint32 type)
{
    // UnknownType belongs in the list because an empty cell of a user column is stored as an
    // invalid variant, and it must come back as one without a warning. A type added here becomes
    // readable in OpenParameterAsBase64; leaving one out turns its stored values into null cells.
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        return true;
    default:
        return false;
    }
}

// Times are whole seconds since 1970 UTC; a cell without a time writes nothing.
void WriteTime(QDomElement& element, const QString& attribute, const QVariant& cell)
{
    // Fractions of a second are dropped, so a start time of 12:00:00.750 is read back as 12:00:00.
    const QDateTime time = cell.toDateTime();
    if (time.isValid())
        element.setAttribute(attribute, QString::number(time.toSecsSinceEpoch()));
}

QVariant ReadTime(const QDomElement& element, const QString& attribute)
{
    // A missing attribute is how WriteTime records a cell without a time, so it becomes a null
    // cell here and not the start of 1970.
    const QString text = element.attribute(attribute);
    if (text.isEmpty())
        return QVariant();
    // The stored seconds are UTC, but the resulting date and time is expressed in local time; both
    // denote the same instant.
    return QVariant(QDateTime::fromSecsSinceEpoch(text.toLongLong()));
}

void WriteSampleRates(QDomElement& element, const QVariant& cell)
{
    // A cell that holds no map adds no child elements. ReadSampleRates turns that into an empty
    // map, so a null cell comes back as a valid cell with no entries.
    if (cell.type() != QVariant::Map)
        return;
    const QVariantMap rates = cell.toMap();
    QDomDocument document = element.ownerDocument();
    for (auto it = rates.constBegin(); it != rates.constEnd(); ++it) {
        // One child element is added per sensor, in key order: a map of two sensors gives two
        // SampleRates elements under the same value element.
        QDomElement rate = document.createElement(kSampleRates);
        rate.setAttribute(kSensorID, it.key());
        rate.setAttribute(kPeriod, it.value().toDouble());
        element.appendChild(rate);
    }
}

QVariant ReadSampleRates(const QDomElement& element)
{
    // The result is a map even when no child element is found. If a SensorID occurs twice, the
    // later element replaces the earlier period.
    QVariantMap rates;
    for (QDomElement rate = element.firstChildElement(kSampleRates); !rate.isNull();
         rate = rate.nextSiblingElement(kSampleRates))
        rates.insert(rate.attribute(kSensorID), QVariant(rate.attribute(kPeriod).toDouble()));
    return QVariant(rates);
}

// One writer serves both tables, while reading is split into ReadRunCell and ReadTrialCell. A new
// system column needs a branch here and the matching one in its reader. A column that fits no
// branch leaves the element with its ID only, which is read back as a null cell.
void WriteCell(QDomElement& value, const ExperimentUID& column, bool userParameter, const QVariant& cell)
{
    // The user flag is tested before any id, since user columns may hold different value types and
    // only the base64 form keeps the type along with the value.
    if (userParameter) {
        ZParameterGroup::SaveParameterAsBase64(value, kValue, cell);
    } else if (column == DataParameter::RunNumber) {
        // A null number cell is written as 0, so after reading it can't be told apart from a
        // stored 0.
        value.setAttribute(QStringLiteral("RunNumber"), QString::number(cell.toUInt()));
    } else if (column == DataParameter::RunName) {
        value.setAttribute(QStringLiteral("RunName"), cell.toString());
    } else if (column == DataParameter::RunStartTime) {
        WriteTime(value, QStringLiteral("RunStartTime"), cell);
    } else if (column == DataParameter::RunStopTime) {
        WriteTime(value, QStringLiteral("RunStopTime"), cell);
    } else if (column == DataParameter::RecordingStartTime) {
        WriteTime(value, QStringLiteral("RecordingStartTime"), cell);
    } else if (column == DataParameter::SampleRates) {
        WriteSampleRates(value, cell);
    } else if (column == DataParameter::RecordingMode) {
        // The attribute is called SamplingMode although the column is RecordingMode; ReadRunCell
        // looks for the same name, so the two must stay equal.
        value.setAttribute(QStringLiteral("SamplingMode"), QString::number(cell.toInt()));
    } else if (column == DataParameter::TrialID) {
        value.setAttribute(QStringLiteral("TrialID"), cell.toString());
    } else if (column == DataParameter::RunComment) {
        value.setAttribute(QStringLiteral("RunComment"), cell.toString());
    } else if (column == DataParameter::TrialNumber) {
        value.setAttribute(QStringLiteral("TrialNumber"), QString::number(cell.toUInt()));
    } else if (column == DataParameter::TrialName) {
        value.setAttribute(QStringLiteral("TrialName"), cell.toString());
    }
}

// The branch is chosen by column id alone, without the user flag. An absent attribute gives a
// different result by kind: 0 for the run number and the recording mode, an empty text for names,
// comment and trial id, and a null cell for the times.
QVariant ReadRunCell(QDomElement& value, const ExperimentUID& column)
{
    if (column == DataParameter::RunNumber)
        return QVariant(value.attribute(QStringLiteral("RunNumber")).toUInt());
    if (column == DataParameter::RunName)
        return QVariant(value.attribute(QStringLiteral("RunName")));
    if (column == DataParameter::RunStartTime)
        return ReadTime(value, QStringLiteral("RunStartTime"));
    if (column == DataParameter::RunStopTime)
        return ReadTime(value, QStringLiteral("RunStopTime"));
    if (column == DataParameter::RecordingStartTime)
        return ReadTime(value, QStringLiteral("RecordingStartTime"));
    if (column == DataParameter::SampleRates)
        return ReadSampleRates(value);
    if (column == DataParameter::RecordingMode)
        return QVariant(value.attribute(QStringLiteral("SamplingMode")).toInt());
    if (column == DataParameter::TrialID)
        return QVariant(value.attribute(QStringLiteral("TrialID")));
    if (column == DataParameter::RunComment)
        return QVariant(value.attribute(QStringLiteral("RunComment")));
    // Columns without a branch above are taken as base64 values; if there is no Value attribute
    // the cell stays null.
    QVariant cell;
    ZParameterGroup::OpenParameterAsBase64(value, kValue, cell);
    return cell;
}

// Trial tables have just two columns in plain text, the number and the name; every other id is
// decoded from base64.
QVariant ReadTrialCell(QDomElement& value, const ExperimentUID& column)
{
    if (column == DataParameter::TrialNumber)
        return QVariant(value.attribute(QStringLiteral("TrialNumber")).toUInt());
    if (column == DataParameter::TrialName)
        return QVariant(value.attribute(QStringLiteral("TrialName")));
    QVariant cell;
    ZParameterGroup::OpenParameterAsBase64(value, kValue, cell);
    return cell;
}

} // namespace

void ZParameterGroup::Save(QDomElement& element)
{
    // The element and attribute names passed here must equal those in Open. RunParameterID does
    // double duty: in a definition it holds the column id, in a set it holds the row id.
    SaveParameterDefinitions(element, QStringLiteral("RunParameterDefinition"), QStringLiteral("RunParameterID"),
                             QStringLiteral("RunParameterAttributes"), QStringLiteral("RunParameterName"));
    WriteRows(element, QStringLiteral("RunParameterSet"), QStringLiteral("RunParameterID"));
}

void ZParameterGroup::SaveTrialParameters(QDomElement& element)
{
    // Same steps as Save under different element names, so that run and trial tables can be told
    // apart when both sit under one parent element.
    SaveParameterDefinitions(element, QStringLiteral("DataParameterDefinition"), QStringLiteral("DataParameterID"),
                             QStringLiteral("DataParameterAttributes"), QStringLiteral("DataParameterName"));
    WriteRows(element, QStringLiteral("DataParameterSet"), QStringLiteral("DataParameterID"));
}

void ZParameterGroup::SaveParameterDefinitions(QDomElement& element, const QString& elementName,
                                               const QString& idAttribute, const QString& attributesAttribute,
                                               const QString& nameAttribute)
{
    QDomDocument document = element.ownerDocument();
    // Columns come out in id order, since the map is sorted by key. Deleted columns are in another
    // map and are not written.
    for (const ZParameterColumn* column : qAsConst(mColumns)) {
        QDomElement definition = document.createElement(elementName);
        definition.setAttribute(idAttribute, IdText(column->mID));
        definition.setAttribute(attributesAttribute, QString::number(column->mAttributes));
        // The name is written for system columns too, but OpenParameterDefinitions uses it for
        // user columns only.
        definition.setAttribute(nameAttribute, column->mName);
        for (auto it = column->mPresets.constBegin(); it != column->mPresets.constEnd(); ++it) {
            // An invalid preset would be written as an empty text and return as a valid empty
            // string, so it is left out.
            if (!it.value().isValid())
                continue;
            QDomElement preset = document.createElement(kParameterPreset);
            preset.setAttribute(kID, IdText(it.key()));
            // Presets are stored as text without their type: a preset of the number 2.5 is written
            // as "2.5" and comes back as a string variant.
            preset.setAttribute(kValue, it.value().toString());
            definition.appendChild(preset);
        }
        element.appendChild(definition);
    }
}

void ZParameterGroup::WriteRows(QDomElement& element, const QString& setElement, const QString& idAttribute)
{
    QDomDocument document = element.ownerDocument();
    for (auto row = mRows.constBegin(); row != mRows.constEnd(); ++row) {
        QDomElement set = document.createElement(setElement);
        set.setAttribute(idAttribute, IdText(row.key()));
        // The loop follows the table's columns, not the cells in the row. A column the row has no
        // cell for is passed on as an invalid variant, and a cell whose column is not in the table
        // is not written.
        for (const ZParameterColumn* column : qAsConst(mColumns)) {
            QDomElement value = document.createElement(kParameterValue);
            value.setAttribute(kID, IdText(column->mID));
            WriteCell(value, column->mID, column->mAttributes & DataParameter::Attribute::UserParameter,
                      row.value()->value(column->mID));
            set.appendChild(value);
        }
        element.appendChild(set);
    }
}

void ZParameterGroup::Open(QDomElement& element)
{
    // Definitions must be read first, because OpenRows decodes only the cells of known columns.
    // Nothing is cleared beforehand: columns and rows already in the table stay unless the
    // document has the same id.
    OpenParameterDefinitions(element, QStringLiteral("RunParameterDefinition"), QStringLiteral("RunParameterID"),
                             QStringLiteral("RunParameterAttributes"), QStringLiteral("RunParameterName"));
    // Without columns no cell could be decoded, so the rows and the index are left as they are.
    if (mColumns.isEmpty())
        return;
    OpenRows(element, QStringLiteral("RunParameterSet"), QStringLiteral("RunParameterID"), false);
    // OpenRows puts rows into the table without entering their numbers, so lookups by run number
    // depend on this call after it.
    RebuildIndex(DataParameter::RunNumber);
}

void ZParameterGroup::OpenTrialParameters(QDomElement& element)
{
    OpenParameterDefinitions(element, QStringLiteral("DataParameterDefinition"), QStringLiteral("DataParameterID"),
                             QStringLiteral("DataParameterAttributes"), QStringLiteral("DataParameterName"));
    if (mColumns.isEmpty())
        return;
    OpenRows(element, QStringLiteral("DataParameterSet"), QStringLiteral("DataParameterID"), true);
    RebuildIndex(DataParameter::TrialNumber);
}

void ZParameterGroup::OpenParameterDefinitions(QDomElement& element, const QString& elementName,
                                               const QString& idAttribute, const QString& attributesAttribute,
                                               const QString& nameAttribute)
{
    for (QDomElement definition = element.firstChildElement(elementName); !definition.isNull();
         definition = definition.nextSiblingElement(elementName)) {
        const ExperimentUID id(definition.attribute(idAttribute));
        // Text that is not a number gives 0, which means no flags and therefore a system column.
        const quint32 attributes = definition.attribute(attributesAttribute).toUInt();
        const bool user = attributes & DataParameter::Attribute::UserParameter;

        ZParameterColumn* column = mColumns.value(id, nullptr);
        // A column that already exists is updated in place, so pointers to it remain valid. Its
        // attributes come from the document, but a system column keeps the name it has.
        if (column) {
            column->mAttributes = attributes;
            if (user)
                column->mName = definition.attribute(nameAttribute);
        } else {
            column = new ZParameterColumn;
            column->mID = id;
            column->mAttributes = attributes;
            if (user) {
                // The stored name counts for user columns only. A system column asks the parameter
                // control for its current name, and keeps the default name of a new column when
                // there is no control.
                column->mName = definition.attribute(nameAttribute);
            } else if (IDataParameterControl* manager = DataParameterControl()) {
                column->mName = manager->GetSystemParameterName(id);
            }
            mColumns.insert(id, column);
        }

        // Presets are merged into the column: a stored preset replaces one with the same key, and
        // others already present stay.
        for (QDomElement preset = definition.firstChildElement(kParameterPreset); !preset.isNull();
             preset = preset.nextSiblingElement(kParameterPreset))
            column->mPresets.insert(ExperimentUID(preset.attribute(kID)), QVariant(preset.attribute(kValue)));
    }
}

void ZParameterGroup::OpenRows(QDomElement& element, const QString& setElement, const QString& idAttribute,
                               bool trialTable)
{
    for (QDomElement set = element.firstChildElement(setElement); !set.isNull();
         set = set.nextSiblingElement(setElement)) {
        const ExperimentUID rowId(set.attribute(idAttribute));
        // The row is filled completely before it enters the table, so an older row with the same
        // id stays in place until its replacement is ready.
        auto* row = new Row;
        for (QDomElement value = set.firstChildElement(kParameterValue); !value.isNull();
             value = value.nextSiblingElement(kParameterValue)) {
            const ExperimentUID column(value.attribute(kID));
            // A value whose column has no definition keeps its key in the row with a null cell,
            // because without the column its stored form is not interpreted.
            if (!mColumns.contains(column))
                row->insert(column, QVariant());
            else
                row->insert(column, trialTable ? ReadTrialCell(value, column) : ReadRunCell(value, column));
        }
        // Inserting over an existing key would just overwrite the pointer and lose the old row, so
        // it is deleted first and not kept for recovery. Of two sets with the same id in one
        // document, the later one wins.
        if (mRows.contains(rowId))
            DeleteRow(rowId, false, true);
        mRows.insert(rowId, row);
    }
}

void ZParameterGroup::RebuildIndex(const ExperimentUID& keyColumn)
{
    // The old index goes first so that numbers of replaced rows don't linger. When the table lacks
    // the key column, no index is left for it at all.
    mAltKeyIndexes.remove(keyColumn);
    if (!mColumns.contains(keyColumn))
        return;
    // The empty map is inserted before the rows are walked, so a table that has the key column but
    // no rows still has an index, with no entries.
    mAltKeyIndexes.insert(keyColumn, QMap<unsigned int, ExperimentUID>());
    for (auto it = mRows.constBegin(); it != mRows.constEnd(); ++it)
        AddAltKeyValue(keyColumn, it.key());
}

void ZParameterGroup::SaveParameterAsBase64(QDomElement& element, const QString& /*attribute*/,
                                            const QVariant& value)
{
    QByteArray bytes;
    {
        // The inner block ends the stream before the bytes are encoded. This stream and the two in
        // OpenParameterAsBase64 use the default format version; setting another on one side
        // requires the same on the other.
        QDataStream stream(&bytes, QIODevice::ReadWrite);
        stream << value;
    }
    element.setAttribute(kValue, QString::fromLatin1(bytes.toBase64()));
}

void ZParameterGroup::OpenParameterAsBase64(QDomElement& element, const QString& attribute, QVariant& value)
{
    // The output is cleared first, so each early return below leaves the caller with a null value,
    // not its previous content.
    value = QVariant();
    const QString text = element.attribute(attribute);
    // An absent or empty attribute is an ordinary null value and gives no warning.
    if (text.isEmpty())
        return;
    // Characters outside the base64 alphabet are skipped here without an error, so damaged text
    // shows up only in the stream checks below.
    const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());

    // Look at the stored type before anything is built from the bytes.
    quint32 type = 0;
    {
        QDataStream peek(bytes);
        // A streamed variant begins with its type id as a 32-bit number, so this reads just the
        // first four bytes; fewer than four fail the status check.
        peek >> type;
        if (peek.status() != QDataStream::Ok) {
            qWarning().noquote() << QStringLiteral("Parameter value skipped: unreadable stored value");
            return;
        }
    }
    if (!IsPlainValueType(type)) {
        qWarning().noquote() << QStringLiteral("Parameter value skipped: stored type %1 is not a plain value")
                                    .arg(type);
        return;
    }

    // A second stream starts again at the first byte, because the variant reads its own type id,
    // which the peek has already consumed.
    QDataStream stream(bytes);
    // The value is read into a local variable so that a partial one never reaches the caller. For
    // example, "AAAACg==" decodes to the four bytes 0, 0, 0, 10: type 10, a string, passes the
    // type check, but nothing follows it, so the status is not Ok and the output stays null.
    QVariant read;
    stream >> read;
    if (stream.status() != QDataStream::Ok) {
        qWarning().noquote() << QStringLiteral("Parameter value skipped: stored value is incomplete");
        return;
    }
    value = read;
}

void ZParameterGroup::DumpParameterSet(ExperimentUID keyColumn, unsigned int number)
{
    // The row is found through the number index, so a row missing from the index is reported as
    // not found even if it is in the table.
    const Row* row = GetRowByAltKey(keyColumn, number);
    if (!row) {
        qDebug().noquote() << QStringLiteral("Altkey type or value not found for RunParameterGroup, altkey type %1, "
                                             "value = %2")
                                  .arg(IdText(keyColumn))
                                  .arg(number);
        return;
    }
    // Any key column other than the run number gets the trial heading.
    if (keyColumn == DataParameter::RunNumber)
        qDebug().noquote() << QStringLiteral("RunParameters for Run #%1:").arg(number);
    else
        qDebug().noquote() << QStringLiteral("DataParameters for Trial #%1:").arg(number);

    for (const ZParameterColumn* column : qAsConst(mColumns)) {
        const QVariant cell = row->value(column->mID);
        // Both texts are passed to one arg call, which replaces them in a single pass; a parameter
        // name that itself contains "%2" is therefore printed unchanged. A sample rate map has no
        // text form, so its entries follow on lines of their own.
        qDebug().noquote() << QStringLiteral("    %1: %2")
                                  .arg(column->mName, cell.isNull() ? QStringLiteral("NULL") : cell.toString());
        if (column->mID != DataParameter::SampleRates)
            continue;
        // A null sample rate cell is not a map either, so it prints NULL on its own line and then
        // the error line.
        if (cell.type() == QVariant::Map) {
            const QVariantMap rates = cell.toMap();
            for (auto it = rates.constBegin(); it != rates.constEnd(); ++it)
                qDebug().noquote() << QStringLiteral("        SensorID: %1, SamplePeriod: %2")
                                          .arg(it.key(), it.value().toString());
        } else {
            qDebug().noquote() << QStringLiteral("        ERROR: Run Parameter is wrong type.");
        }
    }
}

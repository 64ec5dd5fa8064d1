// The ordered catalogue writer, the catalogue reports and the validation report.
#include "Catalogue/DatasheetManager.h"

#include "Catalogue/CatalogueReading.h"
#include "Catalogue/HWResourceLock.h"
#include "Resources/ZHWResourceInfo.h"
#include "System/ZFileSave.h"

#include <QDebug>
#include <QDomComment>
#include <QDomNamedNodeMap>
#include <QFile>
#include <QMultiMap>
#include "Threads/ZMutex.h"
#include <algorithm>

using namespace CatalogueReading;

namespace {

// A copy of one DOM attribute, so that WriteOrdered can remove and sort entries without changing
// the element itself.
struct Attr
{
    QString name;
    QString value;
    // Compares by character code, so capitals come before small letters. Names are unique within
    // an element, which makes the resulting order fully determined.
    static bool LessThan(const Attr& a, const Attr& b) { return a.name < b.name; }
};

// The first string of a row is the end of an element path, and the rest are attribute names in the
// order they are written. The parent is included where one tag name has two meanings: a
// Measurement under Sensor and one under GenericMeasurements have different rows.
const QList<QStringList>& AttributeOrder()
{
    static const QList<QStringList> table = {
        {"Sensor", "ID", "Tag", "Version"},
        {"Sensor/Measurement", "ID", "NameTag", "UnitType", "Type", "Inputs", "Params", "CalFlags", "DataSize",
         "TimerTest", "Equation"},
        {"GenericMeasurements/Measurement", "ID", "Tag", "UnitGroup"},
        {"Unit", "ID", "Tag", "Scale", "Offset"},
        {"UnitGroup", "ID", "Tag"},
        {"Macro", "MeasID", "Tag"},
    };
    return table;
}

// Escapes what would break a value held in double quotes; ">" and the apostrophe are allowed there
// and stay as they are. Each source character is looked at once, so the ampersand of an inserted
// entity is not escaped again.
QString EscapeAttribute(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('"'))
            out += QStringLiteral("&quot;");
        else
            out += c;
    }
    return out;
}

// Climbs from the element to the root, putting each tag name in front, so a Measurement in a root
// Sensor gives "/Sensor/Measurement". The climb ends at the document node, which is not an
// element. A null element gives an empty path.
QString ElementPath(const QDomElement& element)
{
    QString path;
    for (QDomNode node = element; node.isElement(); node = node.parentNode())
        path.prepend(QLatin1Char('/') + node.toElement().tagName());
    return path;
}

// Appends one element and, by recursion, its children as UTF-8 with CRLF line ends. Attributes
// listed in AttributeOrder come first and the rest follow by name. Child elements and comments are
// written; other kinds of child node are passed over.
void WriteOrdered(QByteArray& text, const QDomElement& element, int depth)
{
    const QString indent(2 * depth, QLatin1Char(' '));
    QString out = indent + QLatin1Char('<') + element.tagName();

    // A QDomNamedNodeMap promises no particular order, so the attributes are collected here and
    // put in order below. Without that, saving the same catalogue twice could give different
    // files.
    QList<Attr> attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr attribute = map.item(i).toAttr();
        attributes.append({attribute.name(), attribute.value()});
    }
    auto writeAttr = [&out](const Attr& a) {
        out += QLatin1Char(' ') + a.name + QStringLiteral("=\"") + EscapeAttribute(a.value) + QLatin1Char('"');
    };
    const QString path = ElementPath(element);
    // The first row whose path text ends the element's path is used and the search stops there. An
    // element without a row has its attributes sorted by name.
    for (const QStringList& entry : AttributeOrder()) {
        if (!path.endsWith(entry.first()))
            continue;
        for (int i = 1; i < entry.size(); ++i) {
            if (entry.at(i) == QLatin1String("\n")) {
                if (!attributes.isEmpty())
                    out += QStringLiteral("\r\n") + indent + QString(element.tagName().size() + 1, QLatin1Char(' '));
                continue;
            }
            // Taking the attribute out of the list keeps it from being written again with the
            // leftovers. The list has then changed under the index, so the loop must end at once.
            // A listed name the element does not have is simply skipped.
            for (int a = 0; a < attributes.size(); ++a) {
                if (attributes.at(a).name == entry.at(i)) {
                    writeAttr(attributes.takeAt(a));
                    break;
                }
            }
        }
        break;
    }
    // Whatever the row did not name follows alphabetically. A sensor's measurement with Type,
    // Minimum, ID and Accuracy is written as ID, Type, Accuracy, Minimum.
    std::sort(attributes.begin(), attributes.end(), Attr::LessThan);
    for (const Attr& a : qAsConst(attributes))
        writeAttr(a);

    // An element without child nodes is closed in its own tag and needs no end tag.
    if (!element.hasChildNodes()) {
        out += QStringLiteral("/>\r\n");
        text += out.toUtf8();
        return;
    }
    out += QStringLiteral(">\r\n");
    // The start tag has to be in the shared buffer before the recursion, because the children
    // append to that same buffer.
    text += out.toUtf8();
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement())
            WriteOrdered(text, child.toElement(), depth + 1);
        else if (child.isComment())
            text += (QString(2 * (depth + 1), QLatin1Char(' ')) + QStringLiteral("<!--") + child.toComment().data()
                     + QStringLiteral("-->\r\n"))
                            .toUtf8();
    }
    text += (indent + QStringLiteral("</") + element.tagName() + QStringLiteral(">\r\n")).toUtf8();
}

// Counts the element and its element ancestors: a root gives 1, a null element 0. A branch saved
// on its own thus keeps the indent it has in the whole document; at depth 3 that is six spaces.
int DepthOf(const QDomElement& element)
{
    int depth = 0;
    for (QDomNode node = element; node.isElement(); node = node.parentNode())
        ++depth;
    return depth;
}

// Without noquote, QDebug would put the line in quotes and escape its tabs, and the reports depend
// on those tabs to separate columns.
void Log(const QString& line)
{
    qDebug().noquote() << line;
}

void Header(const QString& title, bool first)
{
    Log(QString(15, QLatin1Char('*')) + QLatin1Char(' ') + title + QLatin1Char(' ')
        + QString(first ? 64 : 60, QLatin1Char('*')));
}

void Entry(const QString& tag)
{
    Log(QStringLiteral("   ") + tag);
}

// Keeps a list free of duplicates in the order of first meeting. A missing attribute arrives as an
// empty tag and takes one place in the list like any other.
void AddOnce(QStringList& list, const QString& tag)
{
    if (!list.contains(tag))
        list.append(tag);
}

// The reports take a localized text that starts with "?" as the sign of a lookup without a result.
// An empty text does not count as missing.
bool IsMissing(const QString& text)
{
    return !text.isEmpty() && text.startsWith(QLatin1Char('?'));
}

} // namespace

bool DatasheetManager::SaveAttrOrderedDatasheet(const QString& path, const QDomElement& element)
{
    // Held for the whole walk, because the element may belong to the shared catalogue document.
    ZMutexLocker locker(&HWResourceLock());
    QByteArray text("<!DOCTYPE Datasheets>\r\n");
    // For a null element the file holds the DOCTYPE line and nothing else.
    if (!element.isNull())
        WriteOrdered(text, element, DepthOf(element));
    // Whole or not at all; the answer stays true either way.
    ZFileSave::WriteWhole(path, text);
    return true;
}

bool DatasheetManager::SaveAttrOrderedDatasheet(const QString& path)
{
    // The overload called below takes the same lock again on this thread, so the lock has to be
    // recursive. Replacing it with a plain mutex would block here for good.
    ZMutexLocker locker(&HWResourceLock());
    return SaveAttrOrderedDatasheet(path, mDatasheetDoc.documentElement());
}

// Offered with DatasheetManager's interface; only the tests ask for it.
bool DatasheetManager::DumpMeasurementInfo()
{
    ZMutexLocker locker(&HWResourceLock());
    // A document without a root element counts as a catalogue that was not loaded.
    if (mDatasheetDoc.firstChildElement().isNull()) {
        Log(QStringLiteral("Failed to load datasheet"));
        return false;
    }
    ZHWResourceInfo* r = ZHWResourceInfo::Instance();
    // Fourteen tab-separated columns with a leading tab, in the same order as the format string of
    // the rows below. A column added here must be added there too.
    Log(QStringLiteral("\tModel\tSensor ID\tMeas ID\tSensor Name\tMeas Name Tag\tMeas Name\tShort Tag\tShort Name\tUnit "
                       "Tag\tUnit Name\tSymbol Tag\tSymbol Name\tGeneric Tag\tGeneric Name"));
    Log(QString());
    ForEachChild(Section(QStringLiteral("Sensors")), QStringLiteral("Sensor"), [&](const QDomElement& sensor) {
        const QString model = sensor.attribute(QStringLiteral("Model"));
        const int sensorID = IntAttribute(sensor, QStringLiteral("ID"));
        const QString tag = sensor.attribute(QStringLiteral("Tag"));
        const QString sensorName = tag.isEmpty() ? QString() : r->GetLocalizedSensorName(tag);
        // Starts empty again for each sensor, so two sensors may both list a measurement of the
        // same name.
        QString lastNameTag;
        ForEachChild(sensor, QStringLiteral("Measurement"), [&](const QDomElement& m) {
            // A constant is listed even when it is marked internal; other internal measurements
            // and the additional units of a name are left out.
            const bool constant = m.attribute(QStringLiteral("Type")) == QLatin1String("Constant");
            if (!constant && (IntAttribute(m, QStringLiteral("Internal")) != 0
                              || IntAttribute(m, QStringLiteral("InternalUnit")) != 0))
                return;
            const QString nameTag = m.attribute(QStringLiteral("NameTag"));
            // Drops repeats that follow one another, not all repeats: tags A, A, B, A give three
            // rows. A measurement without a tag at the start of a sensor equals the empty starting
            // value and is passed over as well.
            if (nameTag == lastNameTag)
                return;
            const QString unitTag = m.attribute(QStringLiteral("UnitType"));
            const QString genericTag = m.attribute(QStringLiteral("MeasType"));
            const QString shortTag = m.attribute(QStringLiteral("ShortNameTag"));
            const QString symbolTag = m.attribute(QStringLiteral("SymbolTag"));
            // The pointers from qUtf8Printable last until the end of this statement, so the text
            // must be formatted within it and they must not be stored.
            Log(QString::asprintf("\t%s\t%d\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s", qUtf8Printable(model),
                                  sensorID, IntAttribute(m, QStringLiteral("ID")), qUtf8Printable(sensorName),
                                  qUtf8Printable(nameTag), qUtf8Printable(r->GetLocalizedSensorMeasurementName(nameTag)),
                                  qUtf8Printable(shortTag), qUtf8Printable(r->GetLocalizedSensorMeasurementName(shortTag)),
                                  qUtf8Printable(unitTag), qUtf8Printable(r->GetLocalizedUnitName(unitTag)),
                                  qUtf8Printable(symbolTag), qUtf8Printable(r->GetLocalizedMeasurementSymbolName(symbolTag)),
                                  qUtf8Printable(genericTag),
                                  qUtf8Printable(r->GetLocalizedGenericMeasurementName(genericTag))));
            // Updated just for rows that were written, so a skipped internal measurement between
            // two with the same tag does not bring the second one back.
            lastNameTag = nameTag;
        });
    });
    return true;
}

// Offered with DatasheetManager's interface; only the tests ask for it.
bool DatasheetManager::DumpUnitGroupInfo()
{
    ZMutexLocker locker(&HWResourceLock());
    if (mDatasheetDoc.firstChildElement().isNull()) {
        Log(QStringLiteral("Failed to load datasheet"));
        return false;
    }
    ZHWResourceInfo* r = ZHWResourceInfo::Instance();
    Log(QStringLiteral("\tUnitGroup\tUnitGroup ID\tUnits (*=Default)\tGeneric Measurements (*=Default)\tGroups "
                       "(*=Group Default)"));
    Log(QString());
    const QMap<QString, UnitTypeInfo> unitInfo = r->GetUnitStringToUnitTypeInfoMap();
    // Maps a localized unit text to the "group:unit" tags that produce it. It needs to be a
    // multimap, since two entries under one text are the very thing the end of the report looks
    // for.
    QMultiMap<QString, QString> conflicts;
    const QDomElement generics = Section(QStringLiteral("GenericMeasurements"));

    ForEachChild(Section(QStringLiteral("Units")), QStringLiteral("UnitGroup"), [&](const QDomElement& group) {
        const int groupID = IntAttribute(group, QStringLiteral("ID"));
        const QString groupTag = group.attribute(QStringLiteral("Tag"));
        const QString groupDefault = group.attribute(QStringLiteral("Default"));
        QString unitsColumn, genericColumn, groupsColumn, defaultGeneric;
        bool firstUnit = true;
        ForEachChild(group, QStringLiteral("Unit"), [&](const QDomElement& unit) {
            const QString unitTag = unit.attribute(QStringLiteral("Tag"));
            const QString text = unitTag.isEmpty() ? QString() : r->GetLocalizedUnitName(unitTag);
            conflicts.insert(text, groupTag + QLatin1Char(':') + unitTag);
            // The group's first unit decides which generic measurement counts as the default. Its
            // localized text is the key into the unit information, and a text not found there
            // falls back to type 0.
            if (firstUnit) {
                const auto it = unitInfo.constFind(text);
                const int type = it == unitInfo.constEnd() ? 0 : it.value().genericMeasurementType;
                defaultGeneric =
                    r->GetLocalizedGenericMeasurementName(static_cast<ZData::GenericMeasurementType::Enum>(type));
            } else {
                unitsColumn += QLatin1Char(',');
            }
            firstUnit = false;
            unitsColumn += text;
            // The star marks the group's default. With units C and F shown under those names and
            // the default C, the column reads "C*,F".
            if (unitTag == groupDefault)
                unitsColumn += QLatin1Char('*');
        });
        bool firstGeneric = true;
        // Goes through the whole generic section again for each unit group and keeps the
        // measurements that name this group.
        ForEachChild(generics, QStringLiteral("Measurement"), [&](const QDomElement& m) {
            if (m.attribute(QStringLiteral("UnitGroup")) != groupTag)
                return;
            const QString tag = m.attribute(QStringLiteral("Tag"));
            const QString text = tag.isEmpty() ? QString() : r->GetLocalizedGenericMeasurementName(tag);
            if (!firstGeneric)
                genericColumn += QLatin1Char(',');
            firstGeneric = false;
            genericColumn += text;
            // Compared by localized text, as that is what was worked out from the first unit. Two
            // generic measurements shown with the same text would both get the star.
            if (text == defaultGeneric)
                genericColumn += QLatin1Char('*');
        });
        ForEachChild(group, QStringLiteral("Group"), [&](const QDomElement& selection) {
            const QString tag = selection.attribute(QStringLiteral("Tag"));
            const QString selectionDefault = selection.attribute(QStringLiteral("Default"));
            const QString locale = selection.attribute(QStringLiteral("Locale"));
            // Builds one selection of units. The tag "Metric" with locale "de", units "m,cm" and
            // default "cm" gives "Metric(de):m,cm*" if the units are shown under those names.
            QString label = locale.isEmpty() ? tag : QStringLiteral("%1(%2)").arg(tag, locale);
            label += QLatin1Char(':');
            const QStringList unitTags = selection.attribute(QStringLiteral("Units")).split(QLatin1Char(','));
            for (int i = 0; i < unitTags.size(); ++i) {
                if (i > 0)
                    label += QLatin1Char(',');
                label += r->GetLocalizedUnitName(unitTags.at(i));
                if (unitTags.at(i) == selectionDefault)
                    label += QLatin1Char('*');
            }
            groupsColumn += label + QStringLiteral("; ");
        });
        Log(QString::asprintf("\t%s\t%d\t%s\t%s\t%s", qUtf8Printable(groupTag), groupID, qUtf8Printable(unitsColumn),
                              qUtf8Printable(genericColumn), qUtf8Printable(groupsColumn)));
    });

    // Visits the entries, not the distinct texts, so a text shared by two tags is logged once for
    // each of them. The line names the two tags recorded last, even if there are more.
    for (auto it = conflicts.constBegin(); it != conflicts.constEnd(); ++it) {
        const QList<QString> values = conflicts.values(it.key()); // most recently recorded first
        if (values.size() >= 2)
            Log(QString::asprintf("Conflict: Localized string %s maps to unit tags %s & %s", qUtf8Printable(it.key()),
                                  qUtf8Printable(values.at(0)), qUtf8Printable(values.at(1))));
    }
    return true;
}

// Offered with DatasheetManager's interface; only the tests ask for it.
bool DatasheetManager::ValidateDatasheet()
{
    ZMutexLocker locker(&HWResourceLock());
    if (mDatasheetDoc.firstChildElement().isNull()) {
        Log(QStringLiteral("Failed to load datasheet"));
        return false;
    }
    ZHWResourceInfo* r = ZHWResourceInfo::Instance();
    const QDomElement sensors = Section(QStringLiteral("Sensors"));
    const QDomElement units = Section(QStringLiteral("Units"));
    const QDomElement generics = Section(QStringLiteral("GenericMeasurements"));
    // Filled by the walks over sensors and unit groups below and read by all the later sections,
    // so those walks must stay ahead of them.
    QStringList sensorTags, measurementTags, unitTags, genericTags, symbolTags;

    Header(QStringLiteral("Validating Datasheets"), true);
    ForEachChild(sensors, QStringLiteral("Sensor"), [&](const QDomElement& sensor) {
        const QString tag = sensor.attribute(QStringLiteral("Tag"));
        const int sensorID = IntAttribute(sensor, QStringLiteral("ID"));
        const QString name = tag.isEmpty() ? QString() : r->GetLocalizedSensorName(tag);
        AddOnce(sensorTags, tag);
        // The list name counts as a sensor name too; otherwise its string would be reported as
        // unused at the end.
        AddOnce(sensorTags, sensor.attribute(QStringLiteral("ListNameTag")));
        Log(QString::asprintf("Testing Sensor '%s'(%d)...", qUtf8Printable(name), sensorID));
        if (IsMissing(name))
            Log(QString::asprintf("**** No string found for sensor name tag '%s'", qUtf8Printable(tag)));
        ForEachChild(sensor, QStringLiteral("Measurement"), [&](const QDomElement& m) {
            const bool constant = m.attribute(QStringLiteral("Type")) == QLatin1String("Constant");
            // Measurements marked "InternalUnit" are still checked here, unlike in
            // DumpMeasurementInfo, so the units they bring in are collected as well.
            if (IntAttribute(m, QStringLiteral("Internal")) != 0 && !constant)
                return;
            const QString unitTag = m.attribute(QStringLiteral("UnitType"));
            const QString measType = m.attribute(QStringLiteral("MeasType"));
            const QString nameTag = m.attribute(QStringLiteral("NameTag"));
            const int measurementID = IntAttribute(m, QStringLiteral("ID"));
            AddOnce(measurementTags, nameTag);
            AddOnce(measurementTags, m.attribute(QStringLiteral("ShortNameTag")));
            AddOnce(unitTags, unitTag);
            AddOnce(genericTags, measType);
            AddOnce(symbolTags, m.attribute(QStringLiteral("SymbolTag")));
            const QString values = m.attribute(QStringLiteral("Values"));
            if (!values.isEmpty()) {
                const QStringList items = values.split(QLatin1Char(':'));
                // The items at even positions are looked up like measurement names: "Off:0:On:1"
                // adds "Off" and "On". The items between them are passed over.
                for (int i = 0; i < items.size(); i += 2)
                    AddOnce(measurementTags, items.at(i));
            }
            // The arguments are fixed here, so a format given to this helper must take a string, a
            // number, a string and a number, in that order.
            auto report = [&](const char* format) {
                Log(QString::asprintf(format, qUtf8Printable(name), sensorID, qUtf8Printable(nameTag), measurementID));
            };
            if (unitTag.isEmpty())
                report("**** No units found for measurement %s(%d):%s(%d)");
            if (nameTag.isEmpty())
                report("**** No name found for measurement %s(%d):%s(%d)");
            if (measType.isEmpty())
                report("**** No measurement type found for measurement %s(%d):%s(%d)");
        });
    });
    // Adds the units the catalogue defines to those the measurements use. A defined unit that no
    // measurement uses thus has its string checked, and that string is not reported as unused
    // later.
    ForEachChild(units, QStringLiteral("UnitGroup"), [&](const QDomElement& group) {
        ForEachChild(group, QStringLiteral("Unit"),
                     [&](const QDomElement& unit) { AddOnce(unitTags, unit.attribute(QStringLiteral("Tag"))); });
    });

    // Goes through pointers so that the lists themselves are sorted; a list of copies would be
    // sorted and thrown away.
    for (QStringList* list : {&sensorTags, &measurementTags, &unitTags, &genericTags, &symbolTags})
        std::sort(list->begin(), list->end());

    // The next five sections do the same for one kind of tag each. Every kind has its own lookup,
    // so a list must stay with its matching call.
    Header(QStringLiteral("All Sensor name tags without string table entries"), false);
    for (const QString& tag : qAsConst(sensorTags))
        if (IsMissing(r->GetLocalizedSensorName(tag)))
            Entry(tag);
    Header(QStringLiteral("All Measurement name tags without string table entries"), false);
    for (const QString& tag : qAsConst(measurementTags))
        if (IsMissing(r->GetLocalizedSensorMeasurementName(tag)))
            Entry(tag);
    Header(QStringLiteral("All Unit tags without string table entries"), false);
    for (const QString& tag : qAsConst(unitTags))
        if (IsMissing(r->GetLocalizedUnitName(tag)))
            Entry(tag);
    Header(QStringLiteral("All Generic name tags without string table entries"), false);
    for (const QString& tag : qAsConst(genericTags))
        if (IsMissing(r->GetLocalizedGenericMeasurementName(tag)))
            Entry(tag);
    Header(QStringLiteral("All Symbol tags without string table entries"), false);
    for (const QString& tag : qAsConst(symbolTags))
        if (IsMissing(r->GetLocalizedMeasurementSymbolName(tag)))
            Entry(tag);

    // Collected while the unused definitions are being reported, and needed complete by the
    // section after it, which searches the other way round.
    QStringList definedGenerics;
    Header(QStringLiteral("All Unused Generic definition entries"), false);
    ForEachChild(generics, QStringLiteral("Measurement"), [&](const QDomElement& m) {
        const QString tag = m.attribute(QStringLiteral("Tag"));
        definedGenerics.append(tag);
        if (!genericTags.contains(tag))
            Entry(tag);
    });
    Header(QStringLiteral("All Generic name tags without definition entries"), false);
    for (const QString& tag : qAsConst(genericTags))
        if (!definedGenerics.contains(tag))
            Entry(tag);
    QStringList definedUnits;
    ForEachChild(units, QStringLiteral("UnitGroup"), [&](const QDomElement& group) {
        ForEachChild(group, QStringLiteral("Unit"),
                     [&](const QDomElement& unit) { definedUnits.append(unit.attribute(QStringLiteral("Tag"))); });
    });
    Header(QStringLiteral("All unit tags without definition entries"), false);
    // The defined units were added to this list earlier, so the tags that come out here were
    // brought in by measurements.
    for (const QString& tag : qAsConst(unitTags))
        if (!definedUnits.contains(tag))
            Entry(tag);

    // One closing check: its heading, a pointer to one of the tag lists above, which must outlive
    // it, and its own copy of the translation keys.
    struct Unused
    {
        const char* title;
        const QStringList* tags;
        QStringList keys;
    };
    // Each row must join a tag list with the string table of the same kind, or strings in use
    // would be shown as unused.
    const QList<Unused> unused = {
        {"Check for unused sensor name strings in the translation table", &sensorTags, r->mLocalizedSensorStrings.keys()},
        {"Check for unused measurement name strings in the translation table", &measurementTags,
         r->mLocalizedMeasurementStrings.keys()},
        {"Check for unused generic name strings in the translation table", &genericTags,
         r->mLocalizedGenericMeasurementStrings.keys()},
        {"Check for unused unit name strings in the translation table", &unitTags, r->mLocalizedUnitStrings.keys()},
        {"Check for unused symbol name strings in the translation table", &symbolTags, r->mLocalizedSymbolStrings.keys()},
    };
    for (const Unused& section : unused) {
        Header(QLatin1String(section.title), false);
        // A working copy, because the row is const. Tags found in the catalogue are struck out and
        // the remainder is reported: keys a, b, c with tags a and c leave b. A tag without a key
        // removes nothing.
        QStringList keys = section.keys;
        for (const QString& tag : *section.tags)
            keys.removeOne(tag);
        for (const QString& key : qAsConst(keys))
            Entry(key);
    }
    // True means the report was written in full, whatever it found; the findings themselves are in
    // the log.
    return true;
}

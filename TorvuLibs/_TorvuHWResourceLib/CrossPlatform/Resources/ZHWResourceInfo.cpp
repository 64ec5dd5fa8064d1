/*
 * Turns catalogue tags and type numbers into display texts, and builds paths for icons, images,
 * string tables and firmware. Initialize empties the maps and refills them from the string tables
 * and the catalogue; until it has run, lookups find nothing. The name getters search those maps
 * and return a visible substitute for missing text. Two further maps, from display text back to
 * unit type, are filled on first request from the loaded texts. Methods holding HWResourceLock
 * call others that take it again, so the lock must be recursive.
 */
#include "Resources/ZHWResourceInfo.h"

#include "Catalogue/DatasheetManager.h"
#include "Catalogue/HWResourceLock.h"
#include "Locale/ZLocaleSettings.h"
#include "System/ZModuleInstance.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "Threads/ZMutex.h"
#include <QTextStream>

// Owns the shared object, which is created by the first call to Instance.
std::unique_ptr<ZHWResourceInfo> ZHWResourceInfo::sInstance;

namespace {

// Longest piece of a line, in characters, that the string table parser handles at once.
const int kMaxLineLength = 256;

// Tells which group of texts the parser is in. None applies before the first known header, and
// entries found there are dropped.
enum class Section {
    None,
    Unit,
    Sensor,
    Measurement,
    GenericMeasurement,
    Symbol,
    Interface,
    Description
};

// The whole line must equal a header, including case and without trailing spaces. The flag is
// reported separately so that the caller can leave its section unchanged on ordinary lines, for
// which the returned None has no meaning.
Section SectionOfHeader(const QString& line, bool* isHeader)
{
    static const QList<QPair<QString, Section>> headers = {
        {QStringLiteral("[UnitStrings]"), Section::Unit},
        {QStringLiteral("[SensorStrings]"), Section::Sensor},
        {QStringLiteral("[MeasurementStrings]"), Section::Measurement},
        {QStringLiteral("[GenericMeasurementStrings]"), Section::GenericMeasurement},
        {QStringLiteral("[SymbolStrings]"), Section::Symbol},
        {QStringLiteral("[InterfaceStrings]"), Section::Interface},
        {QStringLiteral("[DescriptionStrings]"), Section::Description},
    };
    for (const auto& header : headers) {
        if (line == header.first) {
            *isHeader = true;
            return header.second;
        }
    }
    *isHeader = false;
    return Section::None;
}

// Keeps only the rows marked Named. A row without a tag gets one made from its number, so type 12
// becomes "Interface12", and the string table can hold a text under that key.
QList<QPair<int, QString>> MakeInterfaceTypeTags()
{
    QList<QPair<int, QString>> rows;
    for (const ZData::InterfaceTypeInfo& row : ZData::InterfaceTypeRows::kRows) {
        if (!row.Has(ZData::InterfaceTypeInfo::Named))
            continue;
        const int type = int(row.type);
        rows.append(qMakePair(type, row.tag ? QString::fromLatin1(row.tag) : QStringLiteral("Interface%1").arg(type)));
    }
    return rows;
}

} // namespace

ZHWResourceInfo* ZHWResourceInfo::Instance()
{
    // The lock covers both the test and the creation, so two threads calling at once cannot make
    // two objects. No texts are loaded here; that is left to Initialize.
    ZMutexLocker locker(&HWResourceLock());
    if (!sInstance)
        sInstance.reset(new ZHWResourceInfo());
    return sInstance.get();
}

// Sets only the folder name and the marker, so building the object touches neither files nor the
// catalogue.
ZHWResourceInfo::ZHWResourceInfo()
    : mDatasheetFolderName(QStringLiteral("Sensors"))
    , mMissingTextMarker(QStringLiteral("?"))
{
}

ZHWResourceInfo::ZHWResourceInfo(const QString& stringTableFile)
    : ZHWResourceInfo()
{
    // Once set, this one file takes the place of both the current language's table and the English
    // one in BuildStringMaps.
    mStringTableFile = stringTableFile;
}

const QList<QPair<int, QString>>& ZHWResourceInfo::InterfaceTypeTags()
{
    // Built on the first call and then kept, so the returned reference stays valid and the rows do
    // not change.
    static const QList<QPair<int, QString>> rows = MakeInterfaceTypeTags();
    return rows;
}

void ZHWResourceInfo::Initialize()
{
    // Held over the clearing and the refilling together, so a getter that takes the lock never
    // sees half-filled maps.
    ZMutexLocker locker(&HWResourceLock());
    mInterfaceTypeNames.clear();
    mGenericMeasurementTags.clear();
    mEnglishUnitStrings.clear();
    mEnglishSensorStrings.clear();
    mEnglishMeasurementStrings.clear();
    mLocalizedUnitStrings.clear();
    mLocalizedSensorStrings.clear();
    mLocalizedMeasurementStrings.clear();
    mLocalizedGenericMeasurementStrings.clear();
    mLocalizedSymbolStrings.clear();
    mLocalizedInterfaceStrings.clear();
    mLocalizedDescriptionStrings.clear();
    // These two maps are keyed by localized text, so they would be stale after a language change.
    // They are only emptied here; their getters fill them again when asked.
    mUnitStringToUnitTypeInfo.clear();
    mTypeStringToUnitTypeInfo.clear();
    BuildStringMaps();
}

// Adds the entries of one table to the localized maps, the English maps or both, as the two flags
// ask. It returns false only when the file cannot be opened. A key that appears twice keeps its
// last value.
bool ZHWResourceInfo::ParseStringTable(const QString& path, bool localized, bool english)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    // UTF-8 is the default, but a byte order mark for UTF-16 or UTF-32 at the start of the file
    // makes the stream switch.
    stream.setAutoDetectUnicode(true);
    // Lives outside the lambda because a header applies to every line after it until the next
    // known header.
    Section section = Section::None;

    auto parseLine = [&](const QString& line) {
        bool isHeader = false;
        const Section header = SectionOfHeader(line, &isHeader);
        if (isHeader) {
            section = header;
            return;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // Position 0 would mean an empty key and -1 means there is no equals sign; both are
        // ignored. An unknown bracketed header without "=" is ignored here too, and the previous
        // section stays in force.
        if (equals < 1 || section == Section::None)
            return;
        const QString key = line.left(equals);
        // Only the first equals sign separates, so "a=b=c" gives key "a" and value "b=c". Neither
        // side is trimmed, so spaces around the sign become part of the key or value.
        const QString value = line.mid(equals + 1);
        QMap<QString, QString>* localMap = nullptr;
        QMap<QString, QString>* englishMap = nullptr;
        switch (section) {
        case Section::Unit: localMap = &mLocalizedUnitStrings; englishMap = &mEnglishUnitStrings; break;
        case Section::Sensor: localMap = &mLocalizedSensorStrings; englishMap = &mEnglishSensorStrings; break;
        case Section::Measurement:
            localMap = &mLocalizedMeasurementStrings;
            englishMap = &mEnglishMeasurementStrings;
            break;
        // This section and the three after it exist only in localized form, so englishMap stays
        // null and the English pass skips their entries.
        case Section::GenericMeasurement: localMap = &mLocalizedGenericMeasurementStrings; break;
        case Section::Symbol: localMap = &mLocalizedSymbolStrings; break;
        case Section::Interface: localMap = &mLocalizedInterfaceStrings; break;
        case Section::Description: localMap = &mLocalizedDescriptionStrings; break;
        case Section::None: break;
        }
        if (localized && localMap)
            localMap->insert(key, value);
        if (english && englishMap)
            englishMap->insert(key, value);
    };

    while (!stream.atEnd()) {
        const QString physical = stream.readLine();
        if (physical.isEmpty()) {
            parseLine(physical);
            continue;
        }
        // Each piece is parsed as a line of its own: 600 characters give pieces of 256, 256 and
        // 88. A long value is therefore cut at the end of the first piece, and a later piece
        // counts only if it looks like an entry or a header itself.
        for (int start = 0; start < physical.size(); start += kMaxLineLength)
            parseLine(physical.mid(start, kMaxLineLength));
    }
    return true;
}

// Fills the maps without clearing them, so it relies on Initialize having emptied them. The steps
// must stay in order, since the interface names at the end are read from the parsed tables.
void ZHWResourceInfo::BuildStringMaps()
{
    ZMutexLocker locker(&HWResourceLock());
    const QString language = ZLocaleSettings::sLocaleSettingsInstance.GetCompleteFilenameSuffix();
    const QString english = QStringLiteral("enu");
    // The file given to the constructor wins for any language code. Otherwise "enu" leads to
    // DatasheetStrings_enu.txt in the sensor folder.
    auto tablePath = [this](const QString& code) {
        if (!mStringTableFile.isEmpty())
            return mStringTableFile;
        return GetSensorDataSheetPath() + QStringLiteral("DatasheetStrings_") + code + QStringLiteral(".txt");
    };

    // When the language is "enu", one pass fills both sets of maps. For another language the
    // second pass fills only the English maps, so a text missing from the localized table is not
    // replaced by the English one.
    const bool firstOpened = ParseStringTable(tablePath(language), true, language == english);
    if (!(firstOpened && language == english))
        ParseStringTable(tablePath(english), false, true);

    QStringList tags;
    QList<int> types;
    if (DatasheetManager::instance()->GetGenericMeasurementLists(tags, types))
        for (int i = 0; i < tags.size() && i < types.size(); ++i)
            mGenericMeasurementTags.insert(types.at(i), tags.at(i));

    for (const auto& row : InterfaceTypeTags())
        mInterfaceTypeNames.insert(row.first, mLocalizedInterfaceStrings.value(row.second));
}

// ---------------------------------------------------------------- folders and icons

QString ZHWResourceInfo::GetSensorDataSheetPath() const
{
    const QString common = ZModuleInstance::GetCommonResourcePath();
    qDebug() << "commonResourceDir = " << common;
    qDebug() << "mDatasheetFolderName = " << mDatasheetFolderName;
    // The closing slash is part of the result, because callers append file names directly.
    return common + QLatin1Char('/') + mDatasheetFolderName + QLatin1Char('/');
}

QString ZHWResourceInfo::GetFirmwarePath() const
{
    // Made absolute as well as cleaned, while GetHardwareImagePath only cleans, so a relative
    // resource folder stays relative there.
    return QDir::cleanPath(QDir(ZModuleInstance::GetCommonResourcePath()).absolutePath()) + QStringLiteral("/Firmware/");
}

QString ZHWResourceInfo::GetHardwareImagePath() const
{
    return QDir::cleanPath(ZModuleInstance::GetCommonResourcePath()) + QStringLiteral("/Hardware/");
}

QString ZHWResourceInfo::GetSensorIconFileName(int sensorID) const
{
    const int iconID = DatasheetManager::instance()->FindIconID(sensorID);
    // An icon ID of 0 means there is none, and the caller gets an empty string rather than a path.
    if (iconID == 0)
        return QString();
    const QString base = GetHardwareImagePath() + QStringLiteral("Icon") + QString::number(iconID);
    // Tried in order of preference: for icon 42, Icon42.ico and then Icon42.png, each only if the
    // file is there. The .svg name is the last resort and is returned without looking on disk.
    for (const char* suffix : {".ico", ".png"}) {
        const QString candidate = base + QLatin1String(suffix);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return base + QStringLiteral(".svg");
}

// Offered with ZHWResourceInfo's interface; only the tests ask for it.
QString ZHWResourceInfo::GetPholexSensorIconString(int id) const
{
    const int iconID = DatasheetManager::instance()->FindPholexIconID(id);
    if (iconID == 0)
        return QString();
    // These icons are numbered 1000 higher in the same folder, so icon ID 7 gives Icon1007.ico.
    // The file itself is not checked.
    return GetHardwareImagePath() + QStringLiteral("Icon") + QString::number(iconID + 1000) + QStringLiteral(".ico");
}

QString ZHWResourceInfo::GetInterfaceIconString(int interfaceType, int variant) const
{
    // Variant 1 is named from the type number alone, so type 12 gives Icon12r.png without asking
    // the catalogue. Any other variant needs a DiscoveryImage attribute in the interface's
    // datasheet, and without it the result is empty.
    if (variant == 1)
        return GetHardwareImagePath() + QStringLiteral("Icon%1r.png").arg(interfaceType);
    QDomElement element;
    if (DatasheetManager::instance()->GetInterfaceDatasheet(interfaceType, element)
        && element.hasAttribute(QStringLiteral("DiscoveryImage")))
        return GetHardwareImagePath() + element.attribute(QStringLiteral("DiscoveryImage"));
    return QString();
}

// Offered with ZHWResourceInfo's interface; only the tests ask for it.
QString ZHWResourceInfo::GetOutputIconFileName(Zelka::OutputDeviceType::Enum type) const
{
    // Only types 7 and 12 have an image name, such as IconODT7.png; the rest give an empty string.
    if (type != 7 && type != 12)
        return QString();
    return GetHardwareImagePath() + QStringLiteral("IconODT") + QString::number(type) + QStringLiteral(".png");
}

// Offered with ZHWResourceInfo's interface; only the tests ask for it.
QString ZHWResourceInfo::GetAccessoryIconFileName(Zelka::AccessoryDeviceType::Enum type) const
{
    // Only types 2 and 3 have an image name, such as IconADT2.png.
    if (type != 2 && type != 3)
        return QString();
    return GetHardwareImagePath() + QStringLiteral("IconADT") + QString::number(type) + QStringLiteral(".png");
}

// ---------------------------------------------------------------- names

QString ZHWResourceInfo::Marked(const QString& key) const
{
    // Puts the marker on both sides, so a missing text for "Force" shows up as "?Force?" instead
    // of vanishing.
    return mMissingTextMarker + key + mMissingTextMarker;
}

// An entry with an empty value counts as missing, just like an absent key. The flag lets each
// getter choose its own substitute.
QString ZHWResourceInfo::Lookup(const QMap<QString, QString>& map, const QString& key, bool* found)
{
    const auto it = map.constFind(key);
    *found = it != map.constEnd() && !it.value().isEmpty();
    return *found ? it.value() : QString();
}

QString ZHWResourceInfo::GetLocalizedSensorName(const QString& tag) const
{
    ZMutexLocker locker(&HWResourceLock());
    bool found = false;
    const QString text = Lookup(mLocalizedSensorStrings, tag, &found);
    // Unlike the other name getters, the substitute carries a "%1" placeholder: a missing "Force"
    // gives "?Force%1?".
    return found ? text : mMissingTextMarker + tag + QStringLiteral("%1") + mMissingTextMarker;
}

QString ZHWResourceInfo::GetEnglishSensorName(const QString& tag) const
{
    ZMutexLocker locker(&HWResourceLock());
    bool found = false;
    const QString text = Lookup(mEnglishSensorStrings, tag, &found);
    return found ? text : Marked(tag);
}

QString ZHWResourceInfo::GetLocalizedSensorName(int sensorID) const
{
    ZMutexLocker locker(&HWResourceLock());
    const QString tag = DatasheetManager::instance()->GetSensorNameTagFromID(sensorID);
    // Without a tag the ID itself is shown, so sensor 12 gives "?sensor12?". If the tag exists but
    // has no text, the tag is shown instead.
    if (tag.isEmpty())
        return Marked(QStringLiteral("sensor") + QString::number(sensorID));
    bool found = false;
    const QString text = Lookup(mLocalizedSensorStrings, tag, &found);
    return found ? text : Marked(tag);
}

// Offered with ZHWResourceInfo's interface; only the tests ask for it.
QString ZHWResourceInfo::GetLocalizedSensorListName(int sensorID) const
{
    ZMutexLocker locker(&HWResourceLock());
    // Uses the tag for lists, which the catalogue keeps apart from the name tag; the texts come
    // from the same sensor map.
    const QString tag = DatasheetManager::instance()->GetSensorListNameTagFromID(sensorID);
    if (tag.isEmpty())
        return Marked(QStringLiteral("sensor") + QString::number(sensorID));
    bool found = false;
    const QString text = Lookup(mLocalizedSensorStrings, tag, &found);
    return found ? text : Marked(tag);
}

QString ZHWResourceInfo::GetLocalizedSensorMeasurementName(const QString& tag) const
{
    ZMutexLocker locker(&HWResourceLock());
    // An empty tag means that there is no name to show, so it gives empty text without markers.
    // DataSheetMeasurement::Load relies on this for measurements without a short name.
    if (tag.isEmpty())
        return QString();
    bool found = false;
    const QString text = Lookup(mLocalizedMeasurementStrings, tag, &found);
    return found ? text : Marked(tag);
}

// The English twin of the localized getter, with the same rules for empty and missing tags.
QString ZHWResourceInfo::GetEnglishSensorMeasurementName(const QString& tag) const
{
    ZMutexLocker locker(&HWResourceLock());
    if (tag.isEmpty())
        return QString();
    bool found = false;
    const QString text = Lookup(mEnglishMeasurementStrings, tag, &found);
    return found ? text : Marked(tag);
}

QString ZHWResourceInfo::GetLocalizedSensorMeasurementName(int sensorID, int measurementID) const
{
    ZMutexLocker locker(&HWResourceLock());
    const QString tag = DatasheetManager::instance()->GetMeasurementNameTagFromID(sensorID, measurementID);
    // Both IDs go into the substitute when the catalogue has no tag, as in
    // "?sensor12:measurement3?".
    if (tag.isEmpty())
        return Marked(QStringLiteral("sensor") + QString::number(sensorID) + QStringLiteral(":measurement")
                      + QString::number(measurementID));
    bool found = false;
    const QString text = Lookup(mLocalizedMeasurementStrings, tag, &found);
    return found ? text : Marked(tag);
}

// Searches the symbol section, so the same tag can have both a name and a symbol without a clash.
QString ZHWResourceInfo::GetLocalizedMeasurementSymbolName(const QString& tag) const
{
    ZMutexLocker locker(&HWResourceLock());
    if (tag.isEmpty())
        return QString();
    bool found = false;
    const QString text = Lookup(mLocalizedSymbolStrings, tag, &found);
    return found ? text : Marked(tag);
}

QString ZHWResourceInfo::GetLocalizedUnitName(const QString& tag) const
{
    ZMutexLocker locker(&HWResourceLock());
    if (tag.isEmpty())
        return QString();
    bool found = false;
    const QString text = Lookup(mLocalizedUnitStrings, tag, &found);
    if (found)
        return text;
    // "Unitless" without a text is a normal case and gives an empty unit rather than a marked tag.
    // A text in the table still comes first.
    return tag == QLatin1String("Unitless") ? QString() : Marked(tag);
}

QString ZHWResourceInfo::GetEnglishUnitName(const QString& tag) const
{
    ZMutexLocker locker(&HWResourceLock());
    if (tag.isEmpty())
        return QString();
    bool found = false;
    const QString text = Lookup(mEnglishUnitStrings, tag, &found);
    if (found)
        return text;
    // Same exception as in the localized getter, so both languages agree on measurements without a
    // unit.
    return tag == QLatin1String("Unitless") ? QString() : Marked(tag);
}

QString ZHWResourceInfo::GetLocalizedUnitName(ZData::UnitType::Enum type) const
{
    // These values have no unit name by definition, so they return early with empty text, before
    // the lock is taken or the catalogue asked.
    if (type == -1 || type == 0 || ZData::UnitType::IsCustomUnitType(type))
        return QString();
    ZMutexLocker locker(&HWResourceLock());
    const QString tag = DatasheetManager::instance()->GetUnitTagFromUnitType(type);
    if (tag.isEmpty())
        return Marked(QStringLiteral("unit") + QString::number(static_cast<qint32>(type) >> 8) + QLatin1Char(':')
                      + QString::number(static_cast<qint32>(type) & 0xFF));
    bool found = false;
    const QString text = Lookup(mLocalizedUnitStrings, tag, &found);
    return found ? text : Marked(tag);
}

QString ZHWResourceInfo::GetLocalizedGenericMeasurementName(const QString& tag) const
{
    ZMutexLocker locker(&HWResourceLock());
    if (tag.isEmpty())
        return QString();
    bool found = false;
    const QString text = Lookup(mLocalizedGenericMeasurementStrings, tag, &found);
    if (found)
        return text;
    // "None" without a text gives an empty name, much as "Unitless" does for units.
    return tag == QLatin1String("None") ? QString() : Marked(tag);
}

QString ZHWResourceInfo::GetLocalizedGenericMeasurementName(ZData::GenericMeasurementType::Enum type) const
{
    // Only translates the type to its tag; the overload above then applies its rules for empty,
    // missing and "None" tags.
    return GetLocalizedGenericMeasurementName(DatasheetManager::instance()->GetGenericMeasurementTagFromType(type));
}

QString ZHWResourceInfo::GetLocalizedInterfaceName(const QString& tag) const
{
    ZMutexLocker locker(&HWResourceLock());
    bool found = false;
    const QString text = Lookup(mLocalizedInterfaceStrings, tag, &found);
    // Falls back to the bare tag without markers, so an untranslated interface still shows a plain
    // name.
    return found ? text : tag;
}

QString ZHWResourceInfo::GetLocalizedDescription(const QString& tag) const
{
    ZMutexLocker locker(&HWResourceLock());
    // No tag means no description, which is not treated as a missing text.
    if (tag.isEmpty())
        return QString();
    bool found = false;
    const QString text = Lookup(mLocalizedDescriptionStrings, tag, &found);
    return found ? text : Marked(tag);
}

QString ZHWResourceInfo::GetLocalizedInterfaceName(ZData::InterfaceType::Enum type) const
{
    ZMutexLocker locker(&HWResourceLock());
    const QString name = mInterfaceTypeNames.value(type);
    // Covers both a type that is not in the map and one whose text was empty when the maps were
    // built: type 12 then reads "IFace #12".
    return name.isEmpty() ? QStringLiteral("IFace #") + QString::number(type) : name;
}

// Offered with ZHWResourceInfo's interface; only the tests ask for it.
bool ZHWResourceInfo::GetGenericMeasurementTypeOfTypeTag(const QString& tag,
                                                         ZData::GenericMeasurementType::Enum& type) const
{
    ZMutexLocker locker(&HWResourceLock());
    // Set before the search, so the output holds None when the tag is not found.
    type = ZData::GenericMeasurementType::None;
    // The map is keyed by type, so finding a tag means scanning the values; the first match ends
    // the search.
    for (auto it = mGenericMeasurementTags.constBegin(); it != mGenericMeasurementTags.constEnd(); ++it) {
        if (it.value() == tag) {
            type = static_cast<ZData::GenericMeasurementType::Enum>(it.key());
            break;
        }
    }
    return type != 0;
}

// ---------------------------------------------------------------- unit maps and diagrams

void ZHWResourceInfo::BuildUnitStringMap()
{
    // Goes from each measurement ID to its unit group and from there to the units in it, then
    // stores the localized unit text with the unit type and measurement ID. It takes no lock
    // itself; its caller already holds it.
    DatasheetManager* catalogue = DatasheetManager::instance();
    QList<int> ids;
    QStringList groupTags;
    if (!catalogue->GetMeasurementIdUnitGroupLists(ids, groupTags, false))
        return;
    for (int i = 0; i < groupTags.size() && i < ids.size(); ++i) {
        QStringList unitTags;
        QList<int> unitTypes;
        // A group that the catalogue cannot resolve is skipped, and the others are still added.
        if (!catalogue->GetUnitNameIDListsFromGroupTag(groupTags.at(i), unitTags, unitTypes))
            continue;
        for (int j = 0; j < unitTags.size() && j < unitTypes.size(); ++j) {
            const QString text = mLocalizedUnitStrings.value(unitTags.at(j));
            // Units without text are left out, as an empty key would match nothing useful. If two
            // groups share a unit text, the later one replaces the earlier.
            if (!text.isEmpty())
                mUnitStringToUnitTypeInfo.insert(text, UnitTypeInfo{unitTypes.at(j), ids.at(i)});
        }
    }
}

// Needs the generic measurement tags and localized texts to be loaded, since its keys are built
// from both. Like BuildUnitStringMap, it runs under its caller's lock.
void ZHWResourceInfo::BuildTypeStringMap()
{
    DatasheetManager* catalogue = DatasheetManager::instance();
    QList<int> ids;
    QStringList groupTags;
    if (!catalogue->GetMeasurementIdUnitGroupLists(ids, groupTags, true))
        return;
    for (int i = 0; i < groupTags.size() && i < ids.size(); ++i) {
        const QString tag = mGenericMeasurementTags.value(ids.at(i));
        QStringList unitTags;
        QList<int> unitTypes;
        // The emptiness test must come before first() below, which requires a non-empty list.
        if (!catalogue->GetUnitNameIDListsFromGroupTag(groupTags.at(i), unitTags, unitTypes) || unitTypes.isEmpty())
            continue;
        const QString text = mLocalizedGenericMeasurementStrings.value(tag);
        if (!text.isEmpty())
            mTypeStringToUnitTypeInfo.insert(text, UnitTypeInfo{unitTypes.first(), ids.at(i)});
    }
}

const QMap<QString, UnitTypeInfo>& ZHWResourceInfo::GetUnitStringToUnitTypeInfoMap()
{
    ZMutexLocker locker(&HWResourceLock());
    // Filled on first use and again after Initialize has emptied it. If nothing could be added,
    // the next call tries again.
    if (mUnitStringToUnitTypeInfo.isEmpty())
        BuildUnitStringMap();
    return mUnitStringToUnitTypeInfo;
}

const QMap<QString, UnitTypeInfo>& ZHWResourceInfo::GetTypeStringToUnitTypeInfoMap()
{
    ZMutexLocker locker(&HWResourceLock());
    // Building makes sense only once the tags are known; before that, the empty map is returned as
    // it is.
    if (mTypeStringToUnitTypeInfo.isEmpty() && !mGenericMeasurementTags.isEmpty())
        BuildTypeStringMap();
    return mTypeStringToUnitTypeInfo;
}

bool ZHWResourceInfo::GetUnitTypeForSensorAndMeasurementID(int sensorID, int measurementID,
                                                           ZData::UnitType::Enum& unitType)
{
    ZMutexLocker locker(&HWResourceLock());
    QDomElement sensor;
    if (!DatasheetManager::instance()->GetDatasheet(sensorID, sensor))
        return false;
    // Takes the first measurement with the wanted ID. The result is false if the sensor or the
    // measurement is unknown, and unitType is then left unchanged.
    for (QDomElement m = sensor.firstChildElement(QStringLiteral("Measurement")); !m.isNull();
         m = m.nextSiblingElement(QStringLiteral("Measurement"))) {
        if (m.attribute(QStringLiteral("ID")).toInt() != measurementID)
            continue;
        const QString text = GetLocalizedUnitName(m.attribute(QStringLiteral("UnitType")));
        // The unit type is found through its display text: tag to localized text, then text to
        // type. Units that share a text therefore get the same answer.
        const QMap<QString, UnitTypeInfo>& map = GetUnitStringToUnitTypeInfoMap();
        const auto it = map.constFind(text);
        // A unit whose text is not in the map gives type 0, and the call still succeeds because
        // the measurement itself was found.
        unitType = static_cast<ZData::UnitType::Enum>(it == map.constEnd() ? 0 : it.value().unitType);
        return true;
    }
    return false;
}

// Offered with ZHWResourceInfo's interface; only the tests ask for it.
bool ZHWResourceInfo::GetUnitTypeForGenericMeasurementType(ZData::GenericMeasurementType::Enum type,
                                                           ZData::UnitType::Enum& unitType)
{
    ZMutexLocker locker(&HWResourceLock());
    const auto tag = mGenericMeasurementTags.constFind(type);
    if (tag == mGenericMeasurementTags.constEnd())
        return false;
    // Goes from type to tag to localized text and then into the map, which yields the first unit
    // of the group. Each failing step returns false with unitType unchanged.
    const QString text = mLocalizedGenericMeasurementStrings.value(tag.value());
    const QMap<QString, UnitTypeInfo>& map = GetTypeStringToUnitTypeInfoMap();
    const auto it = map.constFind(text);
    if (it == map.constEnd())
        return false;
    unitType = static_cast<ZData::UnitType::Enum>(it.value().unitType);
    return true;
}

// Offered with ZHWResourceInfo's interface; only the tests ask for it.
bool ZHWResourceInfo::GetInterfaceConnectionDiagram(ZData::InterfaceType::Enum type,
                                                    ZHWInterfaceConnectionDiagram& diagram) const
{
    ZMutexLocker locker(&HWResourceLock());
    // Set before the catalogue is asked, so it is filled in even when the call returns false.
    diagram.interfaceType = type;
    QDomElement element;
    if (!DatasheetManager::instance()->GetInterfaceDatasheet(type, element))
        return false;
    diagram.imagePath = GetHardwareImagePath() + element.attribute(QStringLiteral("Image"));
    for (QDomElement channel = element.firstChildElement(QStringLiteral("Channel")); !channel.isNull();
         channel = channel.nextSiblingElement(QStringLiteral("Channel"))) {
        const QStringList parts = channel.attribute(QStringLiteral("HitRect")).split(QLatin1Char(','));
        const int id = channel.attribute(QStringLiteral("ID")).toInt();
        // A channel whose rectangle does not have exactly four parts is skipped, and the others
        // are still used.
        if (parts.size() != 4)
            continue;
        const int x = parts.at(0).toInt();
        const int y = parts.at(1).toInt();
        const int width = parts.at(2).toInt();
        const int height = parts.at(3).toInt();
        ZHWChannelHitRect hit;
        hit.rect[0] = x;
        hit.rect[1] = y;
        // The attribute gives position and size, while the result holds inclusive corners, hence
        // the minus one: "10,20,30,40" becomes 10, 20, 39, 59.
        hit.rect[2] = x + width - 1;
        hit.rect[3] = y + height - 1;
        hit.channelID = id;
        // Rectangles are added to those already in the diagram, so callers should pass in an empty
        // one.
        diagram.channelHitRects.append(hit);
    }
    // An interface without usable channels still succeeds, with the image path alone.
    return true;
}

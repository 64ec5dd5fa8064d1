/*
 * Answers lookups on sensors, interfaces, outputs, measurements and units from one XML catalogue,
 * datasheets.xml, held in memory as a DOM document. SummarizeSensors has to run first: it loads
 * the document and builds the summary list, and until then the sections are null and the document
 * lookups give their not-found answers. The summary serves datasheets and icons by sensor ID,
 * while tags, measurements and units are searched in the document at each call. Document, summary
 * and locale are shared state under HWResourceLock, which must be recursive because locked methods
 * call one another. A unit type packs two catalogue IDs into one integer, group * 256 + unit.
 */
#include "Catalogue/DatasheetManager.h"

#include "Catalogue/CatalogueReading.h"
#include "Catalogue/DatasheetUnitResources.h"
#include "Catalogue/HWResourceLock.h"
#include "Datasheets/DataSheet.h"
#include "Enumerations/ZInterfaceType.h"
#include "Enumerations/ZSensorID.h"
#include "Resources/ZHWResourceInfo.h"

#include <QDebug>
#include <QFile>
#include "Threads/ZMutex.h"

using namespace CatalogueReading;

std::unique_ptr<DatasheetManager> DatasheetManager::sInstance;

namespace {

const QString kID = QStringLiteral("ID");
const QString kTag = QStringLiteral("Tag");
const QString kSensor = QStringLiteral("Sensor");
const QString kMeasurement = QStringLiteral("Measurement");
const QString kUnitGroup = QStringLiteral("UnitGroup");
const QString kUnit = QStringLiteral("Unit");
const QString kGroup = QStringLiteral("Group");

// Hands DataSheet::GetVersion exactly four bytes: longer text is cut and shorter text is padded
// with zeros. "1.25" fills all four, "1.2" ends in a zero byte, and "10.25" is read as "10.2".
quint32 VersionOfText(const QString& text)
{
    char bytes[4] = {0, 0, 0, 0};
    const QByteArray utf8 = text.toUtf8();
    for (int i = 0; i < 4 && i < utf8.size(); ++i)
        bytes[i] = utf8.at(i);
    return DataSheet::GetVersion(bytes);
}

} // namespace

// Builds the manager on the first call, under the lock, so two threads asking at once still get
// one object. The manager keeps ownership of itself through sInstance; callers must not delete the
// pointer.
DatasheetManager* DatasheetManager::instance()
{
    ZMutexLocker locker(&HWResourceLock());
    if (!sInstance) {
        sInstance.reset(new DatasheetManager());
        // Runs after sInstance is set, so a call to instance() made during the installation would
        // find the object instead of building a second one.
        DatasheetUnitResources::Install();
    }
    return sInstance.get();
}

DatasheetManager::DatasheetManager()
    : mLocale(QStringLiteral("enu"))
{
}

// Takes effect at the next GetSelectableUnitTypesFromUnitTag call, since no unit choice is cached.
// The text must equal a catalogue Locale item exactly, including case.
void DatasheetManager::SetLocale(const QString& locale)
{
    ZMutexLocker locker(&HWResourceLock());
    mLocale = locale;
}

// Takes no lock itself; callers hold it while they walk the result. With no document loaded or no
// such section the element is null, which FindChild and ForEachChild accept as an empty parent.
QDomElement DatasheetManager::Section(const QString& name) const
{
    return mDatasheetDoc.documentElement().firstChildElement(name);
}

// Rebuilds the summary from the Sensors section and returns its size. The XML is read once and
// reused by later calls, but a call that ended with no document tries the file again. Clearing the
// list invalidates pointers that FindSummaryItem gave out earlier.
int DatasheetManager::SummarizeSensors()
{
    ZMutexLocker locker(&HWResourceLock());
    mSummaryItems.clear();
    // Set before the load, so it records that a summary was attempted, not that it found sensors.
    // GetDatasheet uses it to tell a forgotten call from an unknown sensor.
    mSummarized = true;
    // A null first element means that no catalogue has been parsed yet.
    if (mDatasheetDoc.firstChildElement().isNull()) {
        ZHWResourceInfo* resources = ZHWResourceInfo::Instance();
        mDatasheetPath = resources->GetSensorDataSheetPath();
        qDebug() << "mDatasheetPath = " << mDatasheetPath;
        QFile file(mDatasheetPath + QStringLiteral("datasheets.xml"));
        if (file.open(QIODevice::ReadOnly)) {
            mDatasheetDoc.setContent(&file);
            resources->Initialize();
        } else {
            qDebug() << "datasheets.xml file not found";
        }
    }

    ZHWResourceInfo* resources = ZHWResourceInfo::Instance();
    ForEachChild(Section(QStringLiteral("Sensors")), kSensor, [&](const QDomElement& sensor) {
        DatasheetSummaryItem item;
        item.mFileName = sensor.attribute(QStringLiteral("FileName"));
        item.mSensorID = IntAttribute(sensor, kID, QStringLiteral("0"));
        item.mIconID = IntAttribute(sensor, QStringLiteral("IconID"), QStringLiteral("0"));
        item.mPholexIconID = item.mIconID;
        item.mName = resources->GetLocalizedSensorName(sensor.attribute(kTag));
        const QString listTag = sensor.attribute(QStringLiteral("ListNameTag"));
        // The list name falls back to the already localized sensor name when the catalogue gives
        // no separate tag. GetSensorListNameTagFromID applies the same fallback to the raw tags.
        item.mListName = listTag.isEmpty() ? item.mName : resources->GetLocalizedSensorName(listTag);
        item.mVersion = static_cast<qint32>(VersionOfText(sensor.attribute(QStringLiteral("Version"))));
        item.mNumInputs = IntAttribute(sensor, QStringLiteral("NumInputs"), QStringLiteral("1"));
        // QDomElement is a shared handle, not a copy: the item refers to the node inside
        // mDatasheetDoc.
        item.mDatasheet = sensor;
        // An absent or unreadable ID reads as 0 and cannot identify a sensor, and a sensor without
        // a localized name is left out too. Such entries stay in the document, so the tag lookups
        // below can still reach them.
        if (item.mSensorID != 0 && !item.mName.isEmpty())
            mSummaryItems.push_back(item);
    });
    return static_cast<int>(mSummaryItems.size());
}

// Looks the sensor up in the summary, not in the document, so sensors dropped by SummarizeSensors
// are not found here. On false, datasheet is left untouched. The element handed out for a
// summarized sensor is the catalogue's own node, so editing it edits the catalogue for everyone.
bool DatasheetManager::GetDatasheet(int sensorID, QDomElement& datasheet)
{
    ZMutexLocker locker(&HWResourceLock());
    const DatasheetSummaryItem* item = FindSummaryItem(sensorID);
    if (!item) {
        // Warns once per manager, since without a summary each sensor lookup would fail for the
        // same reason and flood the log.
        if (!mSummarized && !mUnsummarizedReported) {
            mUnsummarizedReported = true;
            qWarning("No sensor datasheet summary has been made (SummarizeSensors not called): sensor %d and "
                     "every other sensor a device reports stay without a datasheet",
                     sensorID);
        }
        return false;
    }
    if (!item->mDatasheet.isNull()) {
        datasheet = item->mDatasheet;
        return true;
    }
    // An item without an element of its own is read from its file and converted. The result is not
    // stored in the item, so each such call reads the file again.
    if (item->mFileName.isEmpty())
        return false;
    QFile file(item->mFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    DataSheet sheet;
    if (!sheet.Load(file.readAll()))
        return false;
    // The converted element lives in the catalogue's document, unattached.
    QDomElement element = mDatasheetDoc.createElement(kSensor);
    if (!sheet.Save(element))
        return false;
    datasheet = element;
    return true;
}

// Finds the first Interface element with this ID. False leaves datasheet unchanged, both for
// NoInterface and for an ID the catalogue lacks.
bool DatasheetManager::GetInterfaceDatasheet(int interfaceType, QDomElement& datasheet)
{
    ZMutexLocker locker(&HWResourceLock());
    if (interfaceType == ZData::InterfaceType::NoInterface)
        return false;
    const QDomElement found = FindChild(Section(QStringLiteral("Interfaces")), QStringLiteral("Interface"),
                                        [&](const QDomElement& e) { return IntAttribute(e, kID) == interfaceType; });
    if (found.isNull())
        return false;
    datasheet = found;
    return true;
}

bool DatasheetManager::GetOutputDatasheet(int outputDeviceType, QDomElement& datasheet)
{
    ZMutexLocker locker(&HWResourceLock());
    // 0 is refused before the search because an Output with a missing or non-numeric ID also reads
    // as 0 and would match.
    if (outputDeviceType == 0)
        return false;
    const QDomElement found = FindChild(Section(QStringLiteral("Outputs")), QStringLiteral("Output"),
                                        [&](const QDomElement& e) { return IntAttribute(e, kID) == outputDeviceType; });
    if (found.isNull())
        return false;
    datasheet = found;
    return true;
}

// Offered with DatasheetManager's interface; only the tests ask for it.
QDomElement DatasheetManager::GetInterfacesDOMElement()
{
    ZMutexLocker locker(&HWResourceLock());
    return Section(QStringLiteral("Interfaces"));
}

// Returns the first item with the ID, or null. The pointer goes into mSummaryItems and the lock
// taken here ends on return, so a caller must hold the lock itself for as long as it uses the
// item, as the callers in this class do.
const DatasheetSummaryItem* DatasheetManager::FindSummaryItem(int sensorID)
{
    ZMutexLocker locker(&HWResourceLock());
    for (const DatasheetSummaryItem& item : mSummaryItems)
        if (item.mSensorID == sensorID)
            return &item;
    return nullptr;
}

// 0 stands for an unknown sensor, and is also the result for a sensor whose catalogue entry has no
// IconID.
int DatasheetManager::FindIconID(int sensorID)
{
    ZMutexLocker locker(&HWResourceLock());
    const DatasheetSummaryItem* item = FindSummaryItem(sensorID);
    return item ? item->mIconID : 0;
}

int DatasheetManager::FindPholexIconID(int sensorID)
{
    ZMutexLocker locker(&HWResourceLock());
    const DatasheetSummaryItem* item = FindSummaryItem(sensorID);
    return item ? item->mPholexIconID : 0;
}

// Maps the two stepper IDs onto each other, so applying it twice gives the first ID back. It needs
// no lock because it reads no shared state; -1 means the sensor has no alternate.
int DatasheetManager::FindMatchingAlternateSensorID(int sensorID) const
{
    if (sensorID == ZData::SensorID::ActunaStepper)
        return ZData::SensorID::ActunaGearedStepper;
    if (sensorID == ZData::SensorID::ActunaGearedStepper)
        return ZData::SensorID::ActunaStepper;
    return -1;
}

// ---------------------------------------------------------------- names and tags

QString DatasheetManager::GetSensorNameTagFromID(int sensorID)
{
    ZMutexLocker locker(&HWResourceLock());
    const QDomElement sensor = FindChild(Section(QStringLiteral("Sensors")), kSensor,
                                         [&](const QDomElement& e) { return IntAttribute(e, kID) == sensorID; });
    return sensor.attribute(kTag);
}

QString DatasheetManager::GetSensorListNameTagFromID(int sensorID)
{
    ZMutexLocker locker(&HWResourceLock());
    const QDomElement sensor = FindChild(Section(QStringLiteral("Sensors")), kSensor,
                                         [&](const QDomElement& e) { return IntAttribute(e, kID) == sensorID; });
    const QString listTag = sensor.attribute(QStringLiteral("ListNameTag"));
    return listTag.isEmpty() ? sensor.attribute(kTag) : listTag;
}

// Needs the caller to hold the lock. FindChild serves as a loop that can stop early: the lambda
// stores the measurement in result and returns true to end the walk. A sensor with the right ID
// but without the measurement does not end it, so a later entry with the same ID can still answer.
QDomElement DatasheetManager::FindSensorMeasurement(int sensorID, int measurementID) const
{
    QDomElement result;
    FindChild(Section(QStringLiteral("Sensors")), kSensor, [&](const QDomElement& sensor) {
        if (IntAttribute(sensor, kID) != sensorID)
            return false;
        result = FindChild(sensor, kMeasurement,
                           [&](const QDomElement& m) { return IntAttribute(m, kID) == measurementID; });
        return !result.isNull();
    });
    return result;
}

QString DatasheetManager::GetMeasurementNameTagFromID(int sensorID, int measurementID)
{
    ZMutexLocker locker(&HWResourceLock());
    return FindSensorMeasurement(sensorID, measurementID).attribute(QStringLiteral("NameTag"));
}

QString DatasheetManager::GetUnitTypeTagFromID(int sensorID, int measurementID)
{
    ZMutexLocker locker(&HWResourceLock());
    return FindSensorMeasurement(sensorID, measurementID).attribute(QStringLiteral("UnitType"));
}

// -1 means the tag is unknown, which keeps it apart from 0, the value of a measurement found with
// no readable ID.
int DatasheetManager::GetGenericMeasurementTypeFromTag(const QString& tag)
{
    ZMutexLocker locker(&HWResourceLock());
    const QDomElement found = FindChild(Section(QStringLiteral("GenericMeasurements")), kMeasurement,
                                        [&](const QDomElement& e) { return e.attribute(kTag) == tag; });
    return found.isNull() ? -1 : IntAttribute(found, kID);
}

QString DatasheetManager::GetGenericMeasurementTagFromType(int type)
{
    ZMutexLocker locker(&HWResourceLock());
    const QDomElement found = FindChild(Section(QStringLiteral("GenericMeasurements")), kMeasurement,
                                        [&](const QDomElement& e) { return IntAttribute(e, kID) == type; });
    return found.attribute(kTag);
}

// Fills two parallel lists in document order: tags[i] belongs to types[i]. Both are cleared first,
// so false leaves them empty.
bool DatasheetManager::GetGenericMeasurementLists(QStringList& tags, QList<int>& types)
{
    ZMutexLocker locker(&HWResourceLock());
    tags.clear();
    types.clear();
    ForEachChild(Section(QStringLiteral("GenericMeasurements")), kMeasurement, [&](const QDomElement& e) {
        tags.append(e.attribute(kTag));
        types.append(IntAttribute(e, kID));
    });
    return !tags.isEmpty();
}

// ---------------------------------------------------------------- units

int DatasheetManager::GetUnitTypeFromUnitTag(const QString& unitTag)
{
    ZMutexLocker locker(&HWResourceLock());
    int result = -1;
    FindChild(Section(QStringLiteral("Units")), kUnitGroup, [&](const QDomElement& group) {
        const QDomElement unit = FindChild(group, kUnit, [&](const QDomElement& u) { return u.attribute(kTag) == unitTag; });
        if (unit.isNull())
            return false;
        // Group 3 and unit 5 give 3 * 256 + 5 = 773. Unit IDs have to stay within 0 to 255, or
        // they would spill into the group part and could not be unpacked.
        result = IntAttribute(group, kID) * 256 + IntAttribute(unit, kID);
        return true;
    });
    return result;
}

// Undoes the packing: 773 >> 8 is group 3 and 773 & 0xFF is unit 5. The result is empty when
// either part is unknown.
QString DatasheetManager::GetUnitTagFromUnitType(int unitType)
{
    ZMutexLocker locker(&HWResourceLock());
    const int groupID = unitType >> 8;
    const int index = unitType & 0xFF;
    QString result;
    FindChild(Section(QStringLiteral("Units")), kUnitGroup, [&](const QDomElement& group) {
        if (IntAttribute(group, kID) != groupID)
            return false;
        const QDomElement unit = FindChild(group, kUnit, [&](const QDomElement& u) { return IntAttribute(u, kID) == index; });
        // Returning false moves on to further groups, so a second group with the same ID is
        // searched as well.
        if (unit.isNull())
            return false;
        result = unit.attribute(kTag);
        return true;
    });
    return result;
}

// Offered with DatasheetManager's interface; only the tests ask for it.
int DatasheetManager::GetUnitGroupTypeFromTag(const QString& groupTag)
{
    ZMutexLocker locker(&HWResourceLock());
    const QDomElement group = FindChild(Section(QStringLiteral("Units")), kUnitGroup,
                                        [&](const QDomElement& g) { return g.attribute(kTag) == groupTag; });
    return group.isNull() ? -1 : IntAttribute(group, kID);
}

// Offered with DatasheetManager's interface; only the tests ask for it.
int DatasheetManager::GetUnitGroupTypeFromUnitTypeTag(const QString& unitTag)
{
    ZMutexLocker locker(&HWResourceLock());
    const QDomElement group = FindChild(Section(QStringLiteral("Units")), kUnitGroup, [&](const QDomElement& g) {
        return !FindChild(g, kUnit, [&](const QDomElement& u) { return u.attribute(kTag) == unitTag; }).isNull();
    });
    return group.isNull() ? -1 : IntAttribute(group, kID);
}

// The two lists are parallel, with the types packed as group * 256 + unit. An unknown group tag
// gives a null group, whose ID reads as 0 and which has no children, so the lists end up empty and
// the result is false.
bool DatasheetManager::GetUnitNameIDListsFromGroupTag(const QString& groupTag, QStringList& unitTags,
                                                      QList<int>& unitTypes)
{
    ZMutexLocker locker(&HWResourceLock());
    unitTags.clear();
    unitTypes.clear();
    const QDomElement group = FindChild(Section(QStringLiteral("Units")), kUnitGroup,
                                        [&](const QDomElement& g) { return g.attribute(kTag) == groupTag; });
    const int groupID = IntAttribute(group, kID);
    ForEachChild(group, kUnit, [&](const QDomElement& unit) {
        unitTags.append(unit.attribute(kTag));
        unitTypes.append(groupID * 256 + IntAttribute(unit, kID));
    });
    return !unitTags.isEmpty();
}

// Pairs generic measurements with their unit groups in two parallel lists. With everyMeasurement
// set, each measurement gets its own entry and group tags may repeat; otherwise each group appears
// once, represented by one measurement.
bool DatasheetManager::GetMeasurementIdUnitGroupLists(QList<int>& genericTypes, QStringList& groupTags,
                                                      bool everyMeasurement)
{
    ZMutexLocker locker(&HWResourceLock());
    genericTypes.clear();
    groupTags.clear();
    ForEachChild(Section(QStringLiteral("GenericMeasurements")), kMeasurement, [&](const QDomElement& m) {
        const QString group = m.attribute(kUnitGroup);
        const int id = IntAttribute(m, kID);
        const int at = groupTags.indexOf(group);
        // Take measurements 1 in group A, 2 in B and 3 in A with a non-zero Default. The short
        // form first stores A:1 and B:2, then 3 replaces 1, giving A:3, B:2. The full form gives
        // A:1, B:2, A:3. If several in a group are marked Default, the last one wins.
        if (everyMeasurement || at < 0) {
            groupTags.append(group);
            genericTypes.append(id);
        } else if (m.hasAttribute(QStringLiteral("Default")) && IntAttribute(m, QStringLiteral("Default")) != 0) {
            genericTypes[at] = id;
        }
    });
    return !groupTags.isEmpty();
}

// Gives the linear conversion to = from * scale + offset between two units of one group. Units of
// different groups cannot be converted. On false, scale and offset keep their old values.
bool DatasheetManager::GetUnitScaleAndOffset(ZData::UnitType::Enum from, ZData::UnitType::Enum to, double& scale,
                                             double& offset)
{
    const int fromGroup = static_cast<qint32>(from) >> 8;
    const int toGroup = static_cast<qint32>(to) >> 8;
    if (fromGroup != toGroup)
        return false;
    const int fromIndex = static_cast<qint32>(from) & 0xFF;
    const int toIndex = static_cast<qint32>(to) & 0xFF;
    // Identical units need no catalogue data, so this succeeds even before the document is loaded.
    if (fromIndex == toIndex) {
        scale = 1.0;
        offset = 0.0;
        return true;
    }
    ZMutexLocker locker(&HWResourceLock());
    const QDomElement group = FindChild(Section(QStringLiteral("Units")), kUnitGroup,
                                        [&](const QDomElement& g) { return IntAttribute(g, kID) == fromGroup; });
    if (group.isNull())
        return false;
    double fromScale = 0, fromOffset = 0, toScale = 0, toOffset = 0;
    // One pass collects both units, whichever comes first in the group.
    ForEachChild(group, kUnit, [&](const QDomElement& unit) {
        const int id = IntAttribute(unit, kID);
        if (id == toIndex) {
            toScale = DoubleAttribute(unit, QStringLiteral("Scale"));
            toOffset = DoubleAttribute(unit, QStringLiteral("Offset"));
        }
        if (id == fromIndex) {
            fromScale = DoubleAttribute(unit, QStringLiteral("Scale"));
            fromOffset = DoubleAttribute(unit, QStringLiteral("Offset"));
        }
    });
    // An absent or unreadable Scale reads as 0, so this catches missing units as well as missing
    // factors, and it guards the division below.
    if (fromScale == 0.0 || toScale == 0.0)
        return false;
    // Follows from each unit being base * Scale + Offset. With Celsius at 1 and 0 and Fahrenheit
    // at 1.8 and 32, Fahrenheit to Celsius gives scale 1 / 1.8 = 0.5556 and offset 0 - 0.5556 * 32
    // = -17.78, so 212 becomes 100.
    scale = toScale / fromScale;
    offset = toOffset - scale * fromOffset;
    return true;
}

// ---------------------------------------------------------------- selectable and default units

bool DatasheetManager::GetSelectableUnitTypesFromUnitTag(const QString& unitTag, const QString& selectionTag,
                                                         QVector<ZData::UnitType::Enum>& units,
                                                         ZData::UnitType::Enum& defaultUnit)
{
    ZMutexLocker locker(&HWResourceLock());
    units.clear();
    defaultUnit = ZData::UnitType::None;
    const QDomElement group = FindChild(Section(QStringLiteral("Units")), kUnitGroup, [&](const QDomElement& g) {
        return !FindChild(g, kUnit, [&](const QDomElement& u) { return u.attribute(kTag) == unitTag; }).isNull();
    });
    if (group.isNull())
        return false;
    const int groupID = IntAttribute(group, kID);
    QString defaultTag = group.attribute(QStringLiteral("Default"));

    QDomElement chosen;
    if (!selectionTag.isEmpty()) {
        ForEachChild(group, kGroup, [&](const QDomElement& selection) {
            if (selection.attribute(kTag) != selectionTag)
                return;
            const QStringList locales = SplitList(selection.attribute(QStringLiteral("Locale")));
            // A selection without locales is the fallback and is taken while nothing is chosen.
            // One that names the current locale replaces whatever was chosen, so it wins whether
            // it stands before or after the fallback. Selections for other locales are ignored.
            if (chosen.isNull() && locales.isEmpty())
                chosen = selection;
            else if (locales.contains(mLocale))
                chosen = selection;
        });
    }
    // An empty filter lets the whole group through, which covers both no selection and a selection
    // without a Units list.
    QStringList filter;
    if (!chosen.isNull()) {
        filter = SplitList(chosen.attribute(QStringLiteral("Units")));
        const QString chosenDefault = chosen.attribute(QStringLiteral("Default"));
        if (!chosenDefault.isEmpty())
            defaultTag = chosenDefault;
    }
    // The default comes from the chosen selection, else from the group, else it is the unit asked
    // about.
    if (defaultTag.isEmpty())
        defaultTag = unitTag;
    ForEachChild(group, kUnit, [&](const QDomElement& unit) {
        const QString tag = unit.attribute(kTag);
        const auto type = static_cast<ZData::UnitType::Enum>(groupID * 256 + IntAttribute(unit, kID));
        // Checked apart from the filter, so defaultUnit can be a unit that is missing from units.
        // It stays None when no unit carries the default tag.
        if (tag == defaultTag)
            defaultUnit = type;
        if (filter.isEmpty() || filter.contains(tag))
            units.append(type);
    });
    return true;
}

// Finds the metric and US units for a measurement through its unit's group: first the unit tags
// are settled, then they are turned into packed types. The locale from SetLocale plays no part;
// "usc" is matched directly. True means both were answered within one group. On false, one of the
// outputs may already have been written.
bool DatasheetManager::GetUnitFormatTypesFromSensorMeasurement(int sensorID, int measurementID,
                                                               ZData::UnitType::Enum& metric,
                                                               ZData::UnitType::Enum& usCustomary)
{
    ZMutexLocker locker(&HWResourceLock());
    // The tags and flags live across groups and measurements, so a name settled for one match
    // carries over to later ones, while answers restarts at 0 for each group.
    QString metricTag, usTag;
    bool metricSet = false, usSet = false;

    // Every matching measurement of every sensor of that id, in document order.
    const QDomElement sensors = Section(QStringLiteral("Sensors"));
    const QDomElement unitsSection = Section(QStringLiteral("Units"));
    for (QDomElement sensor = sensors.firstChildElement(kSensor); !sensor.isNull();
         sensor = sensor.nextSiblingElement(kSensor)) {
        if (IntAttribute(sensor, kID) != sensorID)
            continue;
        for (QDomElement m = sensor.firstChildElement(kMeasurement); !m.isNull(); m = m.nextSiblingElement(kMeasurement)) {
            if (IntAttribute(m, kID) != measurementID)
                continue;
            const QString unitTag = m.attribute(QStringLiteral("UnitType"));
            const QString selectionTag = m.attribute(kUnitGroup);
            for (QDomElement group = unitsSection.firstChildElement(kUnitGroup); !group.isNull();
                 group = group.nextSiblingElement(kUnitGroup)) {
                int answers = 0;
                for (QDomElement unit = group.firstChildElement(kUnit); !unit.isNull();
                     unit = unit.nextSiblingElement(kUnit)) {
                    if (unit.attribute(kTag) != unitTag)
                        continue;
                    const int g = IntAttribute(group, kID);
                    if (!selectionTag.isEmpty()) {
                        ForEachChild(group, kGroup, [&](const QDomElement& selection) {
                            if (selection.attribute(kTag) != selectionTag)
                                return;
                            if (selection.hasAttribute(QStringLiteral("Locale"))) {
                                // A "usc" selection overwrites the US tag, while the selection
                                // without a locale sets the US tag only if it is still open. The
                                // US choice therefore wins in either order, and the general one
                                // serves for both when there is no US choice.
                                if (selection.attribute(QStringLiteral("Locale")) == QLatin1String("usc")) {
                                    usTag = selection.attribute(QStringLiteral("Default"));
                                    usSet = true;
                                }
                            } else {
                                metricTag = selection.attribute(QStringLiteral("Default"));
                                metricSet = true;
                                if (!usSet) {
                                    usTag = metricTag;
                                    usSet = true;
                                }
                            }
                        });
                    }
                    // The group's own defaults fill only what the selections left open, so a
                    // general selection's Default also takes precedence over USDefault.
                    if (!usSet && group.hasAttribute(QStringLiteral("USDefault"))) {
                        usTag = group.attribute(QStringLiteral("USDefault"));
                        usSet = true;
                    }
                    if (!metricSet && group.hasAttribute(QStringLiteral("Default"))) {
                        metricTag = group.attribute(QStringLiteral("Default"));
                        metricSet = true;
                    }
                    const QDomElement first = group.firstChildElement(kUnit);
                    const bool metricNamed = metricSet;
                    // With nothing named, the group's first unit is the answer. When both are
                    // open, both outputs get that unit and the method returns at once.
                    if (!usSet) {
                        usCustomary = static_cast<ZData::UnitType::Enum>(g * 256 + IntAttribute(first, kID));
                        ++answers;
                    }
                    if (!metricSet) {
                        metric = static_cast<ZData::UnitType::Enum>(g * 256 + IntAttribute(first, kID));
                        if (++answers == 2)
                            return true;
                    }
                    // With Default C and USDefault F, reaching C sets metric and makes answers 1,
                    // then F sets usCustomary and makes it 2. If both tags name the same unit,
                    // that one unit supplies both answers.
                    for (QDomElement u = group.firstChildElement(kUnit); !u.isNull(); u = u.nextSiblingElement(kUnit)) {
                        const QString tag = u.attribute(kTag);
                        const auto type = static_cast<ZData::UnitType::Enum>(g * 256 + IntAttribute(u, kID));
                        if (usSet && tag == usTag) {
                            usCustomary = type;
                            if (++answers == 2)
                                return true;
                        }
                        if (metricNamed && tag == metricTag) {
                            metric = type;
                            if (++answers == 2)
                                return true;
                        }
                    }
                }
            }
        }
    }
    return false;
}

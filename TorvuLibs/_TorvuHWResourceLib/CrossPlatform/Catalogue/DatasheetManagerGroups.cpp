// Group membership, sensor and interface summaries, and timer descriptions.
#include "Catalogue/DatasheetManager.h"

#include "Catalogue/CatalogueReading.h"
#include "Catalogue/HWResourceLock.h"
#include "Enumerations/ZInterfaceType.h"
#include "Resources/ZHWResourceInfo.h"

#include <QDebug>
#include "Threads/ZMutex.h"
#include <algorithm>

using namespace CatalogueReading;

namespace {

// Position in these lists is the sort rank, so the IDs are deliberately out of numeric order. The
// group 20 list repeats the last four entries of the group 19 list in the same order, so a change
// to that tail concerns both.
const QList<int> kGroup19Order = {23015, 23005, 23001, 23002, 23003, 23006, 23011, 23004, 23019,
                                  23007, 23018, 23010, 23008, 23050, 23052, 23051, 23053};
const QList<int> kGroup20Order = {23050, 23052, 23051, 23053};

// Separates the reasons a member list can be rejected so that IsInGroup can log each one
// differently; every value except Ok makes the membership test false.
enum class ParseResult { Ok, Empty, BadFormat, BadNumber };

// Parses "1,5,7-9" into (low, high) pairs after the group number.
ParseResult ParseMemberList(const QString& list, int group, std::vector<qint32>& entry, int* badItem)
{
    // Empty parts are dropped, so "1,,5" reads like "1,5", and badItem counts only the parts that
    // remain, from zero.
    const QStringList items = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (items.isEmpty())
        return ParseResult::Empty;
    // The first element is the group number, which serves as the cache key, and pairs follow it.
    // For group 3, "1,5,7-9" becomes {3, 1,1, 5,5, 7,9}. After an early return below, entry holds
    // only the pairs read so far, so it is usable only with Ok.
    entry.clear();
    entry.push_back(group);
    for (int i = 0; i < items.size(); ++i) {
        const QStringList parts = items.at(i).split(QLatin1Char('-'), Qt::SkipEmptyParts);
        *badItem = i;
        // "1-2-3" gives three parts and "-" gives none, and both are rejected. Because empty parts
        // are skipped, "7-" reads as plain 7.
        if (parts.isEmpty() || parts.size() > 2)
            return ParseResult::BadFormat;
        bool okLow = false, okHigh = false;
        // With a single number, first and last are the same part, so "5" becomes the range 5 to 5.
        // A reversed range such as "9-7" is accepted here but matches no ID later.
        const int low = parts.first().toInt(&okLow, 10);
        const int high = parts.last().toInt(&okHigh, 10);
        if (!okLow || !okHigh)
            return ParseResult::BadNumber;
        entry.push_back(low);
        entry.push_back(high);
    }
    return ParseResult::Ok;
}

// Removes one leading '?' for comparison only, so "?Force" sorts beside "Force" while the stored
// name keeps its mark.
QString WithoutUntranslatedMark(const QString& name)
{
    return name.startsWith(QLatin1Char('?')) ? name.mid(1) : name;
}

// Items in `order` first, in its order; the rest after them.
bool ListOrderLess(const QList<int>& order, int a, int b, bool* decided)
{
    // indexOf gives -1 for an unlisted ID. With only one ID listed, that one sorts first; with
    // neither, the result is false and decided is false, so the caller may apply another rule.
    // Equal IDs compare false, as std::sort requires.
    const int ia = order.indexOf(a);
    const int ib = order.indexOf(b);
    *decided = ia >= 0 || ib >= 0;
    if (ia >= 0 && ib >= 0)
        return ia < ib;
    return ia >= 0;
}

} // namespace

// Answers from the cache of the given kind when the group was parsed before; otherwise finds its
// Group element, parses the member list, caches it and then tests the ranges. A missing or
// malformed group gives false and is not cached, so the next call searches the document again.
bool DatasheetManager::IsInGroup(GroupKind kind, int id, int group)
{
    // The summary methods below already hold this lock when they reach this point, sometimes from
    // inside a sort comparator, so it has to stay recursive.
    ZMutexLocker locker(&HWResourceLock());
    std::vector<std::vector<qint32>>* cache = nullptr;
    QString section, attribute;
    switch (kind) {
    case GroupKind::Sensor:
        cache = &mSensorGroups;
        section = QStringLiteral("SensorGroups");
        attribute = QStringLiteral("SensorIDs");
        break;
    case GroupKind::Interface:
        cache = &mInterfaceGroups;
        section = QStringLiteral("InterfaceGroups");
        attribute = QStringLiteral("InterfaceIDs");
        break;
    case GroupKind::Output:
        cache = &mOutputGroups;
        section = QStringLiteral("OutputGroups");
        attribute = QStringLiteral("OutputIDs");
        break;
    }
    // Only sensor groups report problems; interface and output groups fail silently with the same
    // false result.
    const bool logs = kind == GroupKind::Sensor;

    const std::vector<qint32>* entry = nullptr;
    for (const std::vector<qint32>& cached : *cache)
        if (!cached.empty() && cached.front() == group) {
            entry = &cached;
            break;
        }

    if (!entry) {
        const QDomElement element = FindChild(Section(section), QStringLiteral("Group"), [&](const QDomElement& g) {
            return IntAttribute(g, QStringLiteral("ID"), QStringLiteral("0")) == group;
        });
        if (element.isNull()) {
            if (logs)
                qDebug("Could not find sensor Group ID %d", group);
            return false;
        }
        // Parsing goes into a local vector so that a list that fails halfway never reaches the
        // cache.
        std::vector<qint32> parsed;
        int badItem = 0;
        switch (ParseMemberList(element.attribute(attribute), group, parsed, &badItem)) {
        case ParseResult::Empty:
            if (logs)
                qDebug("Sensor Group ID %d was empty", group);
            return false;
        case ParseResult::BadFormat:
            if (logs)
                qDebug("Sensor Group ID %d, item %d format was invalid", group, badItem);
            return false;
        case ParseResult::BadNumber:
            if (logs)
                qDebug("Sensor Group ID %d, item %d number was invalid", group, badItem);
            return false;
        case ParseResult::Ok:
            break;
        }
        cache->push_back(std::move(parsed));
        // The pointer is taken after push_back because growing the cache may move its elements. It
        // is valid only until the next insertion, which the lock held here keeps other threads
        // from making.
        entry = &cache->back();
    }

    // Starts at 1 to skip the group number and steps by pairs, with both ends inclusive. With {3,
    // 1,1, 5,5, 7,9}, ID 8 matches on the last pair and ID 6 on none.
    for (size_t i = 1; i + 1 < entry->size(); i += 2)
        if ((*entry)[i] <= id && id <= (*entry)[i + 1])
            return true;
    return false;
}

bool DatasheetManager::IsSensorInGroup(int sensorID, int group)
{
    return IsInGroup(GroupKind::Sensor, sensorID, group);
}

bool DatasheetManager::IsSensorInGroup(const DatasheetSummaryItem* item, int group)
{
    // A null item belongs to no group.
    return item && IsInGroup(GroupKind::Sensor, item->mSensorID, group);
}

bool DatasheetManager::IsInterfaceInGroup(int interfaceID, int group)
{
    return IsInGroup(GroupKind::Interface, interfaceID, group);
}

bool DatasheetManager::IsOutputInGroup(int outputID, int group)
{
    return IsInGroup(GroupKind::Output, outputID, group);
}

// Groups 19 and 20 have their own fixed orders; every other group uses the general rule. The
// comparators may fill the sensor group cache on first use but do not touch the items being
// sorted.
void DatasheetManager::SortSummary(int group, std::vector<DatasheetSummaryItem>& items)
{
    auto general = [this](const DatasheetSummaryItem& a, const DatasheetSummaryItem& b) {
        // Members of group 16 get rank 1 whatever their input count, the same as a sensor with no
        // inputs. A sensor with two inputs gets rank 3. Names break ties within a rank.
        const int rankA = IsSensorInGroup(a.mSensorID, 16) ? 1 : a.mNumInputs + 1;
        const int rankB = IsSensorInGroup(b.mSensorID, 16) ? 1 : b.mNumInputs + 1;
        if (rankA != rankB)
            return rankA < rankB;
        return WithoutUntranslatedMark(a.mName) < WithoutUntranslatedMark(b.mName);
    };
    if (group == 19) {
        std::sort(items.begin(), items.end(), [](const DatasheetSummaryItem& a, const DatasheetSummaryItem& b) {
            bool decided = false;
            // Here decided is ignored: sensors outside the list compare as equal, so they come
            // last in no guaranteed order among themselves.
            return ListOrderLess(kGroup19Order, a.mSensorID, b.mSensorID, &decided);
        });
    } else if (group == 20) {
        std::sort(items.begin(), items.end(), [&](const DatasheetSummaryItem& a, const DatasheetSummaryItem& b) {
            bool decided = false;
            const bool less = ListOrderLess(kGroup20Order, a.mSensorID, b.mSensorID, &decided);
            // The list settles any pair with at least one listed sensor; two unlisted sensors fall
            // back to the general rule, so they follow in rank and name order.
            return decided ? less : general(a, b);
        });
    } else {
        std::sort(items.begin(), items.end(), general);
    }
}

void DatasheetManager::GetSensorSummary(int group, std::vector<DatasheetSummaryItem>& items)
{
    ZMutexLocker locker(&HWResourceLock());
    // Iterating over a copy keeps the loop valid even if the caller passes mSummaryItems itself as
    // the output.
    const std::vector<DatasheetSummaryItem> all = mSummaryItems;
    for (const DatasheetSummaryItem& item : all)
        if (IsSensorInGroup(item.mSensorID, group))
            items.push_back(item);
    // Matches are appended, not substituted, and the sort covers the whole vector, including
    // anything the caller had in it before.
    SortSummary(group, items);
}

void DatasheetManager::GetSensorSummary(int group, NameValuePairVector& pairs)
{
    ZMutexLocker locker(&HWResourceLock());
    std::vector<DatasheetSummaryItem> items;
    // The items come from the process-wide instance, not from this object, and the pairs are added
    // in the order SortSummary produced.
    instance()->GetSensorSummary(group, items);
    for (const DatasheetSummaryItem& item : items)
        pairs.AddItem(item.mName, item.mSensorID);
}

// Offered with DatasheetManager's interface; only the tests ask for it.
void DatasheetManager::GetInterfaceSummary(int group, NameValuePairVector& pairs)
{
    ZMutexLocker locker(&HWResourceLock());
    // Pairs follow document order and carry the raw NameTag, unlike the sensor summary, which is
    // sorted and uses the item's name.
    ForEachChild(Section(QStringLiteral("Interfaces")), QStringLiteral("Interface"), [&](const QDomElement& e) {
        const int id = IntAttribute(e, QStringLiteral("ID"), QStringLiteral("-1"));
        if (IsInterfaceInGroup(id, group))
            pairs.AddItem(e.attribute(QStringLiteral("NameTag")), id);
    });
}

// Offered with DatasheetManager's interface; only the tests ask for it.
int DatasheetManager::GetNumberOfBLECharacteristics(int interfaceType)
{
    ZMutexLocker locker(&HWResourceLock());
    // WirelessSensorAdapter3 is let through without belonging to interface group 1; any other type
    // outside that group reports zero.
    if (interfaceType != ZData::InterfaceType::WirelessSensorAdapter3 && !IsInterfaceInGroup(interfaceType, 1))
        return 0;
    // These two types have a fixed count and need no document lookup, but they get here only as
    // members of group 1.
    if (interfaceType == ZData::InterfaceType::WirelessLightSource
        || interfaceType == ZData::InterfaceType::WirelessPholex)
        return 7;
    const QDomElement element = FindChild(Section(QStringLiteral("Interfaces")), QStringLiteral("Interface"),
                                          [&](const QDomElement& e) {
                                              return IntAttribute(e, QStringLiteral("ID"), QStringLiteral("-1"))
                                                     == interfaceType;
                                          });
    if (element.isNull())
        return 0;
    int count = 0;
    ForEachChild(element, QStringLiteral("Channel"), [&](const QDomElement& channel) {
        if (channel.attribute(QStringLiteral("Type")) == QLatin1String("Trelis"))
            ++count;
    });
    // Four for each Trelis channel plus three for the interface: two such channels give 11, and
    // none gives 3.
    return 4 * count + 3;
}

// ---------------------------------------------------------------- timers

// Offered with DatasheetManager's interface; only the tests ask for it.
bool DatasheetManager::GetTimerTypes(const QList<unsigned int>& sensorIDs, QList<unsigned int>& timerIDs)
{
    // Every path returns true, so the outcome shows only in what is appended to timerIDs. The
    // choice depends on how often 22128 and 22133 occur in the list, not on their positions.
    ZMutexLocker locker(&HWResourceLock());
    if (sensorIDs.isEmpty())
        return true;
    const int i = sensorIDs.count(22128u);
    const int j = sensorIDs.count(22133u);
    if (i == 1 && j == 1) {
        // The size check demands that nothing else is connected: 22128 and 22133 alone add 21018,
        // while the same pair with a third, different sensor adds nothing.
        if (sensorIDs.size() == 2)
            timerIDs.append(21018);
        return true;
    }
    if (i == 2 && j == 1) {
        if (sensorIDs.size() == 3)
            timerIDs.append(21019);
        return true;
    }
    // Any other combination containing 22133 offers no timer, so the group lookup below sees only
    // lists without it.
    if (j != 0)
        return true;
    // One 22128 offers the members of sensor group 14, two offer those of group 15, and zero or
    // more than two offer none. Other sensors in the list do not matter here. Candidates come from
    // mSummaryItems, in SortSummary's order.
    if (i == 1 || i == 2) {
        std::vector<DatasheetSummaryItem> items;
        GetSensorSummary(i == 1 ? 14 : 15, items);
        for (const DatasheetSummaryItem& item : items)
            timerIDs.append(static_cast<unsigned int>(item.mSensorID));
    }
    return true;
}

// Shared walk behind the timer queries: it sets the localized timer name, then hands each
// Measurement, in document order, to add with its finished name. It takes no lock itself, so
// callers hold it. Being a template defined in this source file, it can be used only from here.
template <typename AddMeasurement>
void DatasheetManager::VisitTimer(int timerID, QString& name, AddMeasurement add)
{
    ZHWResourceInfo* resources = ZHWResourceInfo::Instance();
    QDomElement timer;
    GetDatasheet(timerID, timer);
    name = resources->GetLocalizedSensorName(timer.attribute(QStringLiteral("NameTag")));
    ForEachChild(timer, QStringLiteral("Measurement"), [&](const QDomElement& m) {
        QString measurementName = resources->GetLocalizedSensorMeasurementName(m.attribute(QStringLiteral("NameTag")));
        const int ordinal = IntAttribute(m, QStringLiteral("Ordinal"));
        // A nonzero ordinal fills the placeholder, so "Gate %1" with ordinal 2 becomes "Gate 2";
        // with zero the name is left as it is.
        if (ordinal != 0)
            measurementName.replace(QStringLiteral("%1"), QString::number(ordinal));
        add(m, measurementName);
    });
}

// Offered with DatasheetManager's interface; only the tests ask for it.
bool DatasheetManager::GetTimerInfo(int timerID, QString& name, QStringList& measurementNames,
                                    QVector<bool>& measurementVisible, QStringList& constantNames,
                                    QVector<double>& constantValues)
{
    ZMutexLocker locker(&HWResourceLock());
    VisitTimer(timerID, name, [&](const QDomElement& m, const QString& measurementName) {
        // Constants are taken before the Internal and Visible checks, so those attributes do not
        // affect them. Names and values grow together and must stay index-aligned.
        if (m.attribute(QStringLiteral("Type")) == QLatin1String("Constant")) {
            constantNames.append(measurementName);
            constantValues.append(DoubleAttribute(m, QStringLiteral("Value")));
        } else if (IntAttribute(m, QStringLiteral("Internal")) == 0) {
            measurementNames.append(measurementName);
            measurementVisible.append(IntAttribute(m, QStringLiteral("Visible")) != 0);
        }
    });
    return true;
}

// Offered with DatasheetManager's interface; only the tests ask for it.
bool DatasheetManager::GetUKTimerInfo(int timerID, ZData::UKTimingConfigurationType::Enum configuration,
                                      ZData::UKTimingConfigurationEnableMeasurementMask::Enum enableMask,
                                      QString& name, QStringList& measurementNames, QVector<bool>& measurementEnabled,
                                      QStringList& constantNames, QVector<double>& constantValues)
{
    ZMutexLocker locker(&HWResourceLock());
    // The modulo keeps the shift below the 32-bit width, beyond which it would be undefined.
    // Configuration 2 gives the bit value 4.
    const quint32 configurationBit = 1u << (static_cast<quint32>(configuration) % 32);
    VisitTimer(timerID, name, [&](const QDomElement& m, const QString& measurementName) {
        if (m.attribute(QStringLiteral("Type")) == QLatin1String("Constant")) {
            constantNames.append(measurementName);
            constantValues.append(DoubleAttribute(m, QStringLiteral("Value")));
            return;
        }
        const quint32 mask = static_cast<quint32>(IntAttribute(m, QStringLiteral("UKTimingMask")));
        // An internal measurement is listed only if its UKTimingMask contains this configuration's
        // bit; for configuration 2, a mask of 6 passes and a mask of 3 does not. Other
        // measurements ignore the mask.
        if (IntAttribute(m, QStringLiteral("Internal")) != 0 && (mask & configurationBit) == 0)
            return;
        const QString kindText = m.attribute(QStringLiteral("MeasType"));
        // The kinds are separate bits to be tested against enableMask: a mask value of 5 enables
        // time and acceleration but not speed. An unrecognised MeasType stays 0 and is therefore
        // never enabled.
        int kind = 0;
        if (kindText == QLatin1String("Time"))
            kind = 1;
        else if (kindText == QLatin1String("Speed") || kindText == QLatin1String("Velocity"))
            kind = 2;
        else if (kindText == QLatin1String("Acceleration"))
            kind = 4;
        const bool visible = IntAttribute(m, QStringLiteral("Visible")) != 0;
        measurementNames.append(measurementName);
        // Disabled measurements are still listed, with false, so that both lists keep matching
        // indexes.
        measurementEnabled.append(visible && (kind & static_cast<int>(enableMask)) != 0);
    });
    return true;
}

// Offered with DatasheetManager's interface; only the tests ask for it.
bool DatasheetManager::GetTimerConstantsInfo(int timerID, QVector<int>& constantIDs, QStringList& constantNames,
                                             QStringList& unitNames, QVector<double>& values)
{
    ZMutexLocker locker(&HWResourceLock());
    ZHWResourceInfo* resources = ZHWResourceInfo::Instance();
    QString unusedName;
    VisitTimer(timerID, unusedName, [&](const QDomElement& m, const QString& measurementName) {
        // DefaultUnit takes precedence over UnitType; with neither, -1 goes on to the unit name
        // lookup.
        int unitType = -1;
        if (m.hasAttribute(QStringLiteral("DefaultUnit")))
            unitType = GetUnitTypeFromUnitTag(m.attribute(QStringLiteral("DefaultUnit")));
        else if (m.hasAttribute(QStringLiteral("UnitType")))
            unitType = GetUnitTypeFromUnitTag(m.attribute(QStringLiteral("UnitType")));
        const QString unitName = resources->GetLocalizedUnitName(static_cast<ZData::UnitType::Enum>(unitType));
        // A missing Hidden attribute counts as shown. GetTimerInfo does not look at Hidden, so its
        // constant lists can be longer than these.
        const bool hidden = m.hasAttribute(QStringLiteral("Hidden")) && IntAttribute(m, QStringLiteral("Hidden")) != 0;
        if (m.attribute(QStringLiteral("Type")) == QLatin1String("Constant") && !hidden) {
            // The four lists are filled together, so one index describes the same constant in all
            // of them.
            constantIDs.append(IntAttribute(m, QStringLiteral("ID")));
            constantNames.append(measurementName);
            unitNames.append(unitName);
            values.append(DoubleAttribute(m, QStringLiteral("Value")));
        }
    });
    return true;
}

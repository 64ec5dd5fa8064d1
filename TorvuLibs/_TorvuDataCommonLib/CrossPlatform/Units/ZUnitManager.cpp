/*
 * Keeps the process-wide unit tables, filled from the datasheets XML, and answers lookups on them.
 * Loading turns each group and unit ID into one integer code; queries recover the group by masking
 * off the low byte, then read the default maps or ask the installed resources for names and sensor
 * defaults. The tables are static and unlocked, so resources are to be installed and Initialize
 * run before lookups. Later calls to SetUnitResources change names and sensor defaults at once,
 * but leave the loaded tables as they are.
 */
#include "Units/ZUnitManager.h"

#include "Units/IUnitResources.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>

using ZData::UnitType;

// Keyed by full unit code; a QMap lookup with value() does not insert, so queries leave the table
// unchanged.
QMap<int, ZUnitManager::UnitTableEntry> ZUnitManager::mUnitInfoList;
// Both default maps go from a group's base code to its default unit's code. A group is absent when
// its default is the base unit itself.
QMap<int, int> ZUnitManager::mUnitMetricMap;
QMap<int, int> ZUnitManager::mUnitUSCustomaryMap;
IUnitResources* ZUnitManager::sResources = nullptr;

namespace {

const int kTimeGroup = 0x0100;
const int kFrequencyGroup = 0x1F00;
const int kMaxUnitsListed = 20;

} // namespace

void ZUnitManager::SetUnitResources(IUnitResources* resources)
{
    sResources = resources;
}

// Lets the tests see the unit tables as loaded; lookups go through the manager.
IUnitResources* ZUnitManager::GetUnitResources()
{
    return sResources;
}

void ZUnitManager::Initialize()
{
    // Without resources a null document is loaded: its "Units" element is null too, the group loop
    // does not run, and only the Custom entry gets registered.
    Initialize(sResources ? sResources->GetDatasheetsDocument() : QDomDocument());
}

void ZUnitManager::Initialize(const QDomDocument& datasheets)
{
    LoadUnitDefinitions(datasheets.documentElement().firstChildElement(QStringLiteral("Units")));
}

void ZUnitManager::LoadUnitDefinitions(const QDomElement& units)
{
    // Declared outside the group loop, so tags accumulate over the groups and a repeated tag
    // refers to the unit read last.
    QHash<QString, int> codeOfTag;
    for (QDomElement group = units.firstChildElement(QStringLiteral("UnitGroup")); !group.isNull();
         group = group.nextSiblingElement(QStringLiteral("UnitGroup"))) {
        // The group ID moves into the high byte: group 1 gives 256, and its unit 3 becomes 259,
        // which is UnitType::Minutes.
        const int g = group.attribute(QStringLiteral("ID")).toInt() * 256;
        for (QDomElement unit = group.firstChildElement(QStringLiteral("Unit")); !unit.isNull();
             unit = unit.nextSiblingElement(QStringLiteral("Unit"))) {
            const int code = unit.attribute(QStringLiteral("ID")).toInt() + g;
            codeOfTag.insert(unit.attribute(QStringLiteral("Tag")), code);
            UnitTableEntry entry;
            entry.id = UnitType::Enum(code);
            entry.scale = unit.attribute(QStringLiteral("Scale")).toDouble();
            entry.offset = unit.attribute(QStringLiteral("Offset")).toDouble();
            mUnitInfoList.insert(code, entry);
        }
        // Runs after the group's units are read, since the default is named by tag and must
        // already be in codeOfTag. A missing attribute or unknown tag stores nothing, and lookups
        // then fall back to the base unit.
        const auto storeDefault = [&](const QString& attribute, QMap<int, int>& table) {
            if (!group.hasAttribute(attribute))
                return;
            const auto found = codeOfTag.constFind(group.attribute(attribute));
            if (found == codeOfTag.constEnd())
                return;
            const int u = found.value();
            // The key comes from the unit found, not from the group being read, so it matches what
            // the default lookups compute.
            const int base = GetUnitGroupBaseUnit(UnitType::Enum(u));
            if (u != base)
                table.insert(base, u);
        };
        storeDefault(QStringLiteral("Default"), mUnitMetricMap);
        storeDefault(QStringLiteral("USDefault"), mUnitUSCustomaryMap);
    }
    // Custom is registered even when the XML holds no units, with scale 1 and offset 0, so listing
    // the custom group finds at least this entry.
    UnitTableEntry custom;
    custom.id = UnitType::Custom;
    mUnitInfoList.insert(UnitType::Custom, custom);
}

UnitType::Enum ZUnitManager::GetUnitGroupBaseUnit(UnitType::Enum unit)
{
    // Custom codes have no base unit, so defaults looked up for them come out as None as long as
    // the maps hold no entry for None.
    if (UnitType::IsCustomUnitType(unit))
        return UnitType::None;
    return UnitType::Enum(int(unit) & 0xFF00);
}

ZUnitManager::UnitTableEntry ZUnitManager::GetUnitInfo(UnitType::Enum unit)
{
    // An unknown code gives a default entry with id None, scale 1 and offset 0, so callers can
    // tell a miss by the id.
    return mUnitInfoList.value(unit, UnitTableEntry());
}

void ZUnitManager::GetUnitInfoListForMeasurement(UnitType::Enum unit, QList<ZData::UnitInfo>& list)
{
    list.clear();
    // Custom is handled here because GetUnitGroupBaseUnit would give None, and the walk would then
    // start at -1.
    const int base = UnitType::IsCustomUnitType(unit) ? int(UnitType::Custom) : (int(unit) & 0xFF00);
    // Walks up from index 0 and ends at the first missing code or after 20 units. Indexes in a
    // group therefore need to be consecutive to be listed.
    for (int i = 0; i < kMaxUnitsListed; ++i) {
        const int code = base + i;
        if (!mUnitInfoList.contains(code))
            break;
        list.append(ZData::UnitInfo(UnitType::Enum(code), GetLocalizedUnitName(UnitType::Enum(code))));
    }
}

UnitType::Enum ZUnitManager::GetDefaultMetricUnit(UnitType::Enum unit)
{
    const int base = GetUnitGroupBaseUnit(unit);
    // The base serves as the fallback too: 0x0103 masks to 0x0100, and without a map entry Seconds
    // is returned.
    return UnitType::Enum(mUnitMetricMap.value(base, base));
}

UnitType::Enum ZUnitManager::GetDefaultUSCustomaryUnit(UnitType::Enum unit)
{
    const int base = GetUnitGroupBaseUnit(unit);
    return UnitType::Enum(mUnitUSCustomaryMap.value(base, base));
}

void ZUnitManager::GetUnitInfoForUnitFormat(UnitType::Enum unit, ZData::UnitFormat::Enum format,
                                            ZData::UnitInfo& info)
{
    // Any other format value keeps the unit as passed in and only adds its name.
    if (format == ZData::UnitFormat::USCustomary)
        unit = GetDefaultUSCustomaryUnit(unit);
    else if (format == ZData::UnitFormat::Metric)
        unit = GetDefaultMetricUnit(unit);
    info = ZData::UnitInfo(unit, GetLocalizedUnitName(unit));
}

UnitType::Enum ZUnitManager::GetDefaultMetricSensorMeasurementUnit(int sensorId, int measurementId,
                                                                   UnitType::Enum unit)
{
    UnitType::Enum metric = UnitType::None, us = UnitType::None;
    // The sensor's own default wins over the group's. The call reports success only when both
    // defaults exist, so a sensor with just a metric default still takes the group path.
    if (sResources && sResources->GetUnitFormatTypesFromSensorMeasurement(sensorId, measurementId, metric, us))
        return metric;
    return GetDefaultMetricUnit(unit);
}

UnitType::Enum ZUnitManager::GetDefaultUSCustomarySensorMeasurementUnit(int sensorId, int measurementId,
                                                                        UnitType::Enum unit)
{
    UnitType::Enum metric = UnitType::None, us = UnitType::None;
    if (sResources && sResources->GetUnitFormatTypesFromSensorMeasurement(sensorId, measurementId, metric, us))
        return us;
    return GetDefaultUSCustomaryUnit(unit);
}

void ZUnitManager::GetSnsorMeasurementUnitInfoForUnitFormat(int sensorId, int measurementId, UnitType::Enum unit,
                                                            ZData::UnitFormat::Enum format, ZData::UnitInfo& info)
{
    if (format == ZData::UnitFormat::USCustomary)
        unit = GetDefaultUSCustomarySensorMeasurementUnit(sensorId, measurementId, unit);
    else if (format == ZData::UnitFormat::Metric)
        unit = GetDefaultMetricSensorMeasurementUnit(sensorId, measurementId, unit);
    info = ZData::UnitInfo(unit, GetLocalizedUnitName(unit));
}

bool ZUnitManager::UnitsAreInSameGroup(UnitType::Enum a, UnitType::Enum b)
{
    // Negative codes are excluded before masking because None would mask to 0xFF00 and match
    // itself. Custom units match nothing, not even the same custom code.
    if (int(a) < 0 || int(b) < 0 || UnitType::IsCustomUnitType(a) || UnitType::IsCustomUnitType(b))
        return false;
    return (int(a) & 0xFF00) == (int(b) & 0xFF00);
}

bool ZUnitManager::UnitsAreConvertable(UnitType::Enum a, UnitType::Enum b)
{
    if (UnitsAreInSameGroup(a, b))
        return true;
    // Time and frequency are the one pair of different groups accepted, in either order:
    // Milliseconds and KiloHertz reduce to 0x0100 and 0x1F00.
    const int ga = GetUnitGroupBaseUnit(a), gb = GetUnitGroupBaseUnit(b);
    return (ga == kTimeGroup && gb == kFrequencyGroup) || (ga == kFrequencyGroup && gb == kTimeGroup);
}

QString ZUnitManager::GetLocalizedUnitName(UnitType::Enum unit)
{
    return sResources ? sResources->GetLocalizedUnitName(unit) : QString();
}

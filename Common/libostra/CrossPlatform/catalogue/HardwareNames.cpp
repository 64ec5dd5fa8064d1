#include "catalogue/HardwareNames.h"

#include "catalogue/MeasurementUnitManager.h"
#include "support/LocaleManager.h"

#include "Enumerations/ZSensorID.h"
#include "Resources/ZHWResourceInfo.h"
#include "Strings/QStringHelper.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>

namespace {

using ZData::SensorID;

// Result of both unit conversions for an id they can't map. It differs from -2, -1 and 0, which
// the Meridel to Ostra direction passes through as values of their own.
const int kNotMatched = -3;

// Atomic, so that one thread can switch it while others read it without a lock.
std::atomic<bool> sInService{false};

std::string KeyText(int key)
{
    return LocaleManager::getInstance()->getStringForKey(key);
}

std::string UnitManagerSensorName(int sensorId)
{
    return MeasurementUnitManager::getInstance()->getSensorNameTranslationForSensorId(sensorId);
}

std::string UnitManagerMeasurementName(int sensorId, int measurementId)
{
    return MeasurementUnitManager::getInstance()->getMeasurementNameTranslationForSensorIdAndMeasId(sensorId,
                                                                                                    measurementId);
}

std::string ResourceSensorName(int sensorId)
{
    return ZHWResourceInfo::Instance()->GetLocalizedSensorName(sensorId).toUtf8().toStdString();
}

std::string ResourceUnitName(int unitType)
{
    return ZHWResourceInfo::Instance()->GetLocalizedUnitName(ZData::UnitType::Enum(unitType)).toUtf8().toStdString();
}

// Keys of the timers' measurement names, by measurement id from `first` on; 0 when the id is outside the list.
int ListedKey(int measurementId, int first, std::initializer_list<int> keys)
{
    // With first = 1 and keys 12045, 12113, 12106, id 2 gives index 1 and so key 12113, while id 0
    // gives index -1 and so 0. The callers take 0 as "no key" and ask the unit manager instead.
    const int index = measurementId - first;
    if (index < 0 || index >= int(keys.size()))
        return 0;
    return *(keys.begin() + index);
}

// A Meridel unit group: the indices it accepts, the Ostra group and the index changes.
struct UnitGroupMap
{
    int meridelGroup;
    // An initializer_list only views its elements. They last here because the table has static
    // storage; a row built as a local and copied out would be left pointing at dead elements.
    std::initializer_list<int> indices;
    int ostraGroup;
    // Pairs of Meridel index and Ostra index. An index without a pair keeps its value.
    std::initializer_list<std::pair<int, int>> changes;
};

// Each Meridel group has one row, but Ostra group 37 appears twice, for Meridel groups 36 and 43.
// The reverse lookup takes the first match, so the order of those two rows decides its answer.
const UnitGroupMap kUnitGroups[] = {
    {0, {0}, 0, {}},
    {1, {0, 1, 2, 3, 4, 5}, 1, {{1, 4}, {2, 5}, {3, 1}, {4, 2}, {5, 3}}},
    {2, {0, 1, 2}, 4, {}},
    {3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 8, {}},
    {4, {0, 1}, 3, {}},
    {5, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 5, {{3, 4}, {4, 3}}},
    {6, {0, 1}, 6, {}},
    {7, {0, 1, 2, 3}, 7, {}},
    {8, {0, 1}, 9, {{0, 1}, {1, 0}}},
    {9, {0, 1, 2, 3, 4}, 10, {}},
    {10, {0, 1, 2}, 11, {}},
    {11, {0, 1, 2, 3}, 12, {}},
    {12, {0, 1, 2, 3}, 13, {}},
    {13, {0, 1}, 16, {}},
    {14, {0, 1}, 21, {}},
    {15, {0, 1, 2}, 27, {}},
    {16, {0, 1, 2}, 28, {}},
    {17, {0, 1, 2, 3}, 31, {}},
    {18, {0, 1, 2}, 32, {}},
    {19, {0, 1, 2, 3, 4}, 33, {}},
    {20, {0, 1}, 14, {{1, 2}}},
    {21, {0}, 17, {}},
    {22, {0}, 18, {}},
    {23, {0}, 36, {}},
    {24, {0}, 22, {}},
    {25, {0}, 39, {}},
    {26, {0}, 34, {}},
    {27, {0}, 19, {}},
    {28, {0}, 35, {}},
    {29, {0}, 38, {}},
    {30, {0}, 24, {}},
    {31, {0}, 2, {}},
    {32, {0}, 20, {}},
    {33, {0}, 15, {}},
    {34, {0}, 29, {}},
    {36, {0}, 37, {}},
    {37, {0}, 30, {}},
    {38, {0, 2}, 26, {}},
    {41, {0, 1}, 41, {}},
    {43, {0}, 37, {}},
    {47, {0}, 47, {}},
    {48, {0}, 48, {}},
    {49, {0, 1}, 49, {}},
};

// In group 5 the pairs swap 3 and 4, while index 6 has no pair and comes back as 6.
int MapIndex(const UnitGroupMap& group, int index)
{
    for (const auto& change : group.changes) {
        if (change.first == index)
            return change.second;
    }
    return index;
}

} // namespace

std::string HardwareNames::GetSensorName(int sensorId)
{
    switch (sensorId) {
    case SensorID::Timer(1): return KeyText(11031);
    case SensorID::Timer(2): return KeyText(11051);
    case SensorID::Timer(3): return KeyText(11050);
    case SensorID::Timer(4): return KeyText(11029);
    case SensorID::Timer(5): return KeyText(11053);
    case SensorID::Timer(6): return KeyText(11047);
    case SensorID::Timer(7): return KeyText(11058);
    case SensorID::Timer(8): return KeyText(11062);
    case SensorID::Timer(9): return KeyText(11063);
    case SensorID::Timer(10): return KeyText(11148);
    case SensorID::Timer(11): return KeyText(11068);
    // Timers 12 and 13 are known to the unit manager under sensor ids of their own, so the timer
    // id is replaced before the lookup.
    case SensorID::Timer(12): return UnitManagerSensorName(SensorID::ApplicationTimer12);
    case SensorID::Timer(13): return UnitManagerSensorName(SensorID::ApplicationTimer13);
    case SensorID::Timer(14): return KeyText(11147);
    case SensorID::Timer(15): return KeyText(30331);
    case SensorID::Timer(18): return KeyText(32024);
    case SensorID::Timer(19): return KeyText(32023);
    case SensorID::Timer(50):
    case SensorID::Timer(51):
    case SensorID::Timer(52):
    case SensorID::Timer(53): return ResourceSensorName(sensorId);
    default: return UnitManagerSensorName(sensorId);
    }
}

// A case ends in one of three ways: it returns a name itself, sets a string key, or leaves the key
// at 0. The last falls through to the unit manager with the original ids, which also covers a
// measurement id outside a timer's list.
std::string HardwareNames::GetMeasurementName(int sensorId, int measurementId)
{
    int key = 0;
    switch (sensorId) {
    case SensorID::Timer(1): key = ListedKey(measurementId, 0, {12045, 12113, 12106}); break;
    case SensorID::Timer(2):
    // These two timers count their measurements from 1, unlike timer 1, which has the same keys
    // from 0.
    case SensorID::Timer(3): key = ListedKey(measurementId, 1, {12045, 12113, 12106}); break;
    case SensorID::Timer(4): key = ListedKey(measurementId, 0, {11043, 12106}); break;
    case SensorID::Timer(5): key = ListedKey(measurementId, 0, {11054, 12113}); break;
    case SensorID::Timer(6): key = ListedKey(measurementId, 0, {11057, 11047}); break;
    case SensorID::Timer(7):
    case SensorID::Timer(18): key = ListedKey(measurementId, 0, {11048, 11045, 11049, 11060}); break;
    case SensorID::Timer(8): key = ListedKey(measurementId, 0, {12303}); break;
    case SensorID::Timer(10):
        if (measurementId == 0)
            return KeyText(11149);
        return UnitManagerMeasurementName(SensorID::DistanceSensor, measurementId);
    // Measurements 2 and 3 are two strings joined without a separator. Other ids leave the key at
    // 0 and go to the unit manager.
    case SensorID::Timer(11):
        if (measurementId == 2)
            return KeyText(12113) + KeyText(15002);
        if (measurementId == 3)
            return KeyText(12113) + KeyText(15003);
        break;
    case SensorID::Timer(12): return UnitManagerMeasurementName(SensorID::DistanceSensor, measurementId);
    case SensorID::Timer(13): return UnitManagerMeasurementName(SensorID::RotarySensor, measurementId);
    case SensorID::Timer(15): key = ListedKey(measurementId, 0, {30374}); break;
    case SensorID::Timer(19):
        // Ids 0 and 2 share a key, as do 1 and 3, so the repeated entries are needed to keep the
        // later ids in position.
        key = ListedKey(measurementId, 0, {11048, 11045, 11048, 11045, 11049, 11060, 32057});
        break;
    case SensorID::Timer(50):
    case SensorID::Timer(51):
    case SensorID::Timer(52):
    // Returns an empty name at once, without the unit manager lookup that a key of 0 would lead
    // to.
    case SensorID::Timer(53): return std::string();
    default: break;
    }
    if (key != 0)
        return KeyText(key);
    return UnitManagerMeasurementName(sensorId, measurementId);
}

namespace {

// The qualifying text of a sensor's name and whether it takes the "%1, %2" form; false when there is none.
bool SensorQualifier(Zelka::ISensor* sensor, QString& qualifier, bool& symbolForm)
{
    // The channel id takes precedence; the interface's own qualifier is used only when that id is
    // empty. The interface may be null, in which case a channel id still qualifies the name, but
    // without the symbol form.
    qualifier = sensor->GetUniqueChannelIDString();
    Zelka::IInterface* owner = sensor->GetInterface();
    if (!qualifier.isEmpty()) {
        symbolForm = owner && (int(owner->GetSubType()) != 0 || owner->HasQualifiedName());
        return true;
    }
    if (owner && owner->HasQualifiedName()) {
        qualifier = owner->GetQualifierString();
        symbolForm = true;
        return true;
    }
    return false;
}

} // namespace

std::string HardwareNames::GetQualifiedSensorName(Zelka::ISensor* sensor)
{
    if (!sensor)
        return std::string();
    const std::string name = GetSensorName(sensor->GetSensorID());
    // A sensor without a name stays empty instead of showing a qualifier alone.
    if (name.empty())
        return name;
    QString qualifier;
    bool symbolForm = false;
    if (!SensorQualifier(sensor, qualifier, symbolForm))
        return name;
    return QStringHelper::BuildDataName(QString::fromStdString(name), qualifier, symbolForm, false)
        .toUtf8()
        .toStdString();
}

// Formats the same qualifier as GetQualifiedSensorName but around an empty name. The sensor's name
// is not looked up, so a sensor without one can still have a suffix.
QString HardwareNames::GetQualifiedSensorSuffix(Zelka::ISensor* sensor)
{
    QString qualifier;
    bool symbolForm = false;
    if (!sensor || !SensorQualifier(sensor, qualifier, symbolForm))
        return QString();
    return QStringHelper::BuildDataName(QString(), qualifier, symbolForm, false);
}

std::string HardwareNames::GetUnitName(int unitType, int& nameKey)
{
    // Has to come before the conversion: 11008 is group 43, index 0, and maps to 9472, the same
    // Ostra id as 9216 from group 36. After mapping, the two units could not be told apart.
    if (unitType == 11008)
        return ResourceUnitName(unitType);
    const int unitId = OstraUnitIDFromMeridelUnitID(unitType);
    MeasurementUnitManager* units = MeasurementUnitManager::getInstance();
    // Set even when no key exists, so the caller then receives 0. The branches below name a few
    // such units through a sensor and measurement that use them, or from the hardware resources.
    nameKey = units->getStandardUnitNameTranslationKey(unitId);
    std::string name;
    if (nameKey != 0) {
        name = KeyText(nameKey);
    } else if (unitId == 1285) {
        name = units->getUnitNameTranslationForSensorIdAndMeasId(256, 1);
    } else if (unitId == 10497) {
        name = units->getUnitNameTranslationForSensorIdAndMeasId(3002, 0);
    } else if (unitId == 12032) {
        name = units->getUnitNameTranslationForSensorIdAndMeasId(234, 1);
    } else if (unitId == 7170) {
        // The resources take the Meridel number, so the original id is passed: Meridel 4098 is
        // what maps to 7170.
        name = ResourceUnitName(unitType);
    }
    // This tests the Meridel id, whose Ostra id is 8704; Ostra 6656 is a different unit. The
    // resources serve only as a fallback when the lookups above gave no text.
    if (unitType == 6656 && name.empty())
        name = ResourceUnitName(unitType);
    return name;
}

QString HardwareNames::GetInterfaceIconStringRelativeToHtmlPath(int interfaceType, int interfaceSubType)
{
    const QString icon = ZHWResourceInfo::Instance()->GetInterfaceIconString(interfaceType, interfaceSubType);
    // Returned empty, so that the page doesn't get the bare folder as an icon path.
    if (icon.isEmpty())
        return QString();
    return QStringLiteral("./images/") + QFileInfo(icon).fileName();
}

// Splits the id into group and index, finds the group's row and rebuilds the id from the Ostra
// group and the changed index. Meridel 259 is group 1, index 3; index 3 becomes 1, so the result
// is 257.
int HardwareNames::OstraUnitIDFromMeridelUnitID(int unitType)
{
    if (unitType == -2 || unitType == -1 || unitType == 0)
        return unitType;
    // Group and index take one byte each, so larger ids can't be in the table.
    if (unitType < 0 || unitType > 0xFFFF)
        return kNotMatched;
    const int group = unitType >> 8;
    const int index = unitType & 0xFF;
    for (const UnitGroupMap& map : kUnitGroups) {
        if (map.meridelGroup != group)
            continue;
        const auto& accepted = map.indices;
        // The group's row settles the matter, as no later row has the same group. Group 38 accepts
        // 0 and 2, so 9730 gives 6658 but 9729 gives no match.
        if (std::find(accepted.begin(), accepted.end(), index) == accepted.end())
            return kNotMatched;
        return (map.ostraGroup << 8) + MapIndex(map, index);
    }
    return kNotMatched;
}

// Runs the table backwards by mapping each accepted index forwards and comparing the result, so
// the index changes are written down only once. Ostra 257 is reached from group 1, index 3, and
// gives 259.
int HardwareNames::MeridelUnitIDFromOstraUnitID(int unitId)
{
    if (unitId == -1 || unitId == 0)
        return unitId;
    // Unlike in the other direction, -2 is not passed through but has a Meridel number of its own.
    if (unitId == -2)
        return 32768;
    if (unitId == 9472)
        return 9216;
    // No row produces 3585: group 20 turns index 1 into 2, which gives 3586. The search below
    // would end without a match, so this id is answered first.
    if (unitId == 3585)
        return 5122;
    if (unitId < 0 || unitId > 0xFFFF)
        return kNotMatched;
    // The first Meridel unit of the table that maps to the id.
    for (const UnitGroupMap& map : kUnitGroups) {
        // Goes on to later rows, because an Ostra group can belong to more than one Meridel group.
        if (map.ostraGroup != (unitId >> 8))
            continue;
        for (int index : map.indices) {
            if ((map.ostraGroup << 8) + MapIndex(map, index) == unitId)
                return (map.meridelGroup << 8) + index;
        }
    }
    return kNotMatched;
}

// Folds the listed timers into the single TimerSensor id and reports through timerType, as the
// offset from TimerBase, which one it was. Timers 12 and 13 have Ostra ids of their own, so their
// timerType stays 0, as it does for ids passed through unchanged.
int HardwareNames::OstraSensorIDFromMeridelSensorID(int sensorId, int& timerType)
{
    timerType = 0;
    switch (sensorId) {
    case SensorID::Timer(1):
    case SensorID::Timer(2):
    case SensorID::Timer(3):
    case SensorID::Timer(4):
    case SensorID::Timer(5):
    case SensorID::Timer(6):
    case SensorID::Timer(7):
    case SensorID::Timer(8):
    case SensorID::Timer(10):
    case SensorID::Timer(11):
    case SensorID::Timer(15):
    case SensorID::Timer(18):
    case SensorID::Timer(19):
    case SensorID::Timer(50):
    case SensorID::Timer(51):
    case SensorID::Timer(52):
    case SensorID::Timer(53): timerType = sensorId - SensorID::TimerBase; return SensorID::TimerSensor;
    case SensorID::Timer(12): return SensorID::ApplicationTimer12;
    case SensorID::Timer(13): return SensorID::ApplicationTimer13;
    default: return sensorId;
    }
}

// Keeps the default unit if it belongs to the family of the measurement's unit, and otherwise sets
// the family's first member. An empty family offers no replacement, so the default is left alone.
void HardwareNames::ValidateDefaultUnit(Zelka::IMeasurement* measurement)
{
    if (!measurement)
        return;
    const std::vector<MeasurementUnitManager::IdPair> family =
        MeasurementUnitManager::getInstance()->getUnitFamilyForStandardUnitId(
            OstraUnitIDFromMeridelUnitID(int(measurement->GetUnitType())));
    if (family.empty())
        return;
    // Converted first because the family lists Ostra ids; the chosen member is converted back
    // before it is stored in the measurement.
    const int current = OstraUnitIDFromMeridelUnitID(int(measurement->GetDefaultUnitType()));
    for (const auto& member : family) {
        if (member.first == current)
            return;
    }
    measurement->SetDefaultUnitType(ZData::UnitType::Enum(MeridelUnitIDFromOstraUnitID(family.front().first)));
}

bool HardwareNames::IsInService()
{
    return sInService.load();
}

void HardwareNames::SetInService(bool inService)
{
    sInService.store(inService);
}

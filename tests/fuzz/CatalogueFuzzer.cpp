// Loads arbitrary text as the datasheet catalogue "datasheets.xml" and asks
// it what the program asks: summaries, groups, datasheets, timers, names and
// units. Every sensor datasheet it hands out is read as a sheet.
#include "Catalogue/DatasheetManager.h"
#include "Datasheets/DataSheet.h"
#include "HardwareCatalogueFolder.h"

#include <cstddef>
#include <cstdint>
#include <set>

namespace {

// Answers are mostly discarded: the point is that no lookup crashes on a malformed catalogue. The
// ids come from the catalogue itself, so the lookups reach entries that the input defines.
void AskAboutSensors(DatasheetManager* catalogue)
{
    std::vector<DatasheetSummaryItem> items;
    catalogue->GetSensorSummary(0, items);
    QList<unsigned int> sensors;
    // The set asks about a repeated id just once, while the sensors list keeps the repeats for the
    // timer query. A negative id wraps in that list: -1 becomes 4294967295 with a 32-bit int.
    std::set<int> ids;
    for (const DatasheetSummaryItem& item : items) {
        ids.insert(item.mSensorID);
        sensors << static_cast<unsigned int>(item.mSensorID);
    }
    for (int id : ids) {
        QDomElement element;
        if (catalogue->GetDatasheet(id, element)) {
            DataSheet sheet;
            sheet.Load(element);
        }
        catalogue->FindIconID(id);
        catalogue->FindPholexIconID(id);
        catalogue->FindMatchingAlternateSensorID(id);
        catalogue->GetSensorNameTagFromID(id);
        catalogue->GetSensorListNameTagFromID(id);
        for (int group : {0, 1, 19, 20})
            catalogue->IsSensorInGroup(id, group);
        // Indices 0 to 3 are tried for each sensor, however many measurements its datasheet
        // declares.
        for (int measurement = 0; measurement < 4; ++measurement) {
            catalogue->GetMeasurementNameTagFromID(id, measurement);
            catalogue->GetUnitTypeTagFromID(id, measurement);
            // Both start without a value and are not read afterwards; code added here that reads
            // them must first know that the call filled them.
            ZData::UnitType::Enum metric, customary;
            catalogue->GetUnitFormatTypesFromSensorMeasurement(id, measurement, metric, customary);
        }
    }
    for (int group : {1, 19, 20}) {
        std::vector<DatasheetSummaryItem> grouped;
        catalogue->GetSensorSummary(group, grouped);
        NameValuePairVector pairs;
        catalogue->GetSensorSummary(group, pairs);
        // Receives the vector the sensor summary has just used, without clearing it in between.
        catalogue->GetInterfaceSummary(group, pairs);
    }

    QList<unsigned int> timers;
    // Timer types are derived from the sensor ids gathered above, so a catalogue that yields no
    // sensors passes an empty list.
    catalogue->GetTimerTypes(sensors, timers);
    for (unsigned int timer : timers) {
        QString name;
        QStringList measurements, constants, units;
        QVector<bool> visible;
        QVector<double> values;
        QVector<int> constantIDs;
        catalogue->GetTimerInfo(int(timer), name, measurements, visible, constants, values);
        // The values vector is handed over as GetTimerInfo left it, so this call also meets a list
        // that may already hold entries.
        catalogue->GetTimerConstantsInfo(int(timer), constantIDs, constants, units, values);
    }
}

// Interface and output types are a fixed range, but the unit queries are chained: the group tags
// returned by one call give the units, and these give the types to convert between.
void AskAboutHardwareAndUnits(DatasheetManager* catalogue)
{
    for (int type = 0; type < 8; ++type) {
        QDomElement element;
        catalogue->GetInterfaceDatasheet(type, element);
        catalogue->GetOutputDatasheet(type, element);
        catalogue->GetNumberOfBLECharacteristics(type);
        catalogue->IsInterfaceInGroup(type, 1);
        catalogue->IsOutputInGroup(type, 1);
    }
    QStringList tags;
    QList<int> types;
    catalogue->GetGenericMeasurementLists(tags, types);
    for (const QString& tag : tags)
        catalogue->GetGenericMeasurementTypeFromTag(tag);
    QList<int> generic;
    QStringList groups;
    catalogue->GetMeasurementIdUnitGroupLists(generic, groups, true);
    for (const QString& group : groups) {
        QStringList units;
        QList<int> unitTypes;
        catalogue->GetUnitNameIDListsFromGroupTag(group, units, unitTypes);
        catalogue->GetUnitGroupTypeFromTag(group);
        for (const QString& unit : units) {
            catalogue->GetUnitTypeFromUnitTag(unit);
            catalogue->GetUnitGroupTypeFromUnitTypeTag(unit);
            QVector<ZData::UnitType::Enum> selectable;
            ZData::UnitType::Enum fallback;
            catalogue->GetSelectableUnitTypesFromUnitTag(unit, group, selectable, fallback);
        }
        // Tries each ordered pair, including a unit with itself, so the work grows with the square
        // of the group: 3 unit types make 9 calls.
        for (int from : unitTypes)
            for (int to : unitTypes) {
                double scale = 0, offset = 0;
                catalogue->GetUnitScaleAndOffset(ZData::UnitType::Enum(from), ZData::UnitType::Enum(to), scale,
                                                 offset);
            }
    }
    catalogue->ValidateDatasheet();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Created on the first input and kept for the life of the process; later inputs only overwrite
    // the datasheet file in it. The string table holds a single sensor name, so other tags an
    // input uses have no entry there.
    static OstranaTest::HardwareCatalogueFolder* folder = new OstranaTest::HardwareCatalogueFolder(
        QString(), {{QStringLiteral("enu"), QStringLiteral("[SensorStrings]\nSensA=Sensor A\n")}});
    folder->WriteFile(QStringLiteral("Sensors/datasheets.xml"),
                      QByteArray(reinterpret_cast<const char*>(data), int(size)));
    // Must follow the write, so that this input's text is what gets loaded, and come before the
    // queries. The manager pointer is fetched again after each load instead of being kept between
    // inputs.
    OstranaTest::HardwareCatalogueFolder::Load();
    DatasheetManager* catalogue = DatasheetManager::instance();
    AskAboutSensors(catalogue);
    AskAboutHardwareAndUnits(catalogue);
    return 0;
}

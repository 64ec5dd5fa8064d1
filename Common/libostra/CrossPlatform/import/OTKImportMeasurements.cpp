// "measurementList" of the experiment JSON document: the "Time" and "Index"
// entries, one entry per measurement compartment, their units, number formats
// and default units.
#include "import/OTKImport.h"

#include "import/OTKPublishing.h"

#include "Formatting/ZNumberFormatter.h"
#include "JSON/JSONHelper.h"
#include "Pages/OTKRecords.h"
#include "RecordFile/ZNumberFormatterPersist.h"
#include "RecordFile/ZString.h"
#include "catalogue/MeasurementUnitManager.h"

#include <cstdint>

using JSONHelper::FindMember;

namespace {

using Allocator = OTKPublishing::Allocator;
using OTKPublishing::AddBool;
using OTKPublishing::AddDouble;
using OTKPublishing::AddInt;
using OTKPublishing::AddText;

// The unit group: bits 8 to 15 of a unit id.
int UnitGroup(int unit)
{
    // For example, 256, 257 and 261 all give 1. Ids from 0 to 255 give 0, which
    // publishZDataUnitPropertiesCompartment treats as having no group.
    return (unit >> 8) & 0xFF;
}

struct TimeUnit
{
    int id;
    double accuracy;
    double maximum;
};

// The units of "Time", in the order the zipped format lists them.
const TimeUnit kTimeUnits[] = {
    {256, 0.0001, 30.0},
    {261, 100.0, 30000000.0},
    {260, 0.1, 30000.0},
    {257, 0.0001 / 60, 0.5},
    {258, 0.0001 / 3600, 30.0 / 3600},
};

} // namespace

// Builds the list outside the document and adds it when complete. The tables emptied here collect
// positions and units while the entries are made, so each entry can depend on the ones before it;
// references between calculations and measurements are resolved at the end.
void OTKImport::publishKernelExperimentDataJson(KERNELExperimentDataCompartment& data)
{
    auto& allocator = mExperimentDocument.GetAllocator();
    mDefaultUnitList.clear();
    mUserDataTable.clear();
    rapidjson::Value list(rapidjson::kArrayType);
    publishDefaultMeasurements(list);
    mMeasurementTable.clear();

    Compartment* c = data.GetCompartment();
    unsigned short count = 0;
    // A missing or zero count leaves just "Time" and "Index" in the list.
    if (c->GetRecord(2, &count) == 0 && count != 0) {
        const int stored = c->GetOccurrenceCount(4);
        // Runs to the declared count, not the stored one, so that positions stay as the file
        // counts them. With a count of 3 and two stored measurements the list has five entries,
        // and the one at position 4 is an empty object.
        for (int k = 1; k <= count; ++k) {
            rapidjson::Value entry(rapidjson::kObjectType);
            // A missing measurement keeps its place as an empty entry; its
            // failed read must not block the reads of the ones after it.
            KERNELMeasurementCompartment measurement(nullptr);
            if (k <= stored && OTKRecords::Child(data, 4, measurement, k))
                publishKernelMeasurementCompartment(measurement, entry);
            // Needs the finished entry and the datasheet details, which are still in the document
            // at this stage. An empty placeholder lacks the keys it asks for and passes through
            // unchanged.
            FillUnitName(entry);
            list.PushBack(entry, allocator);
            // Raised after the push, so while an entry is being published the counter is the
            // position it is about to take; for the first measurement of the file that is 2.
            ++mMeasurementCounter;
        }
    }
    // Must come after the loop, since a variable can refer to a later entry, and before the list
    // is moved into the document, which leaves list null.
    resolveCalculationMeasurementUnitProperties(list);
    mExperimentDocument.AddMember("measurementList", list, allocator);
}

// Puts "Time" at position 0 and "Index" at 1. The searches that start at 2, and the fallback to
// position 0 for unresolved variables, depend on these two being first and in this order.
void OTKImport::publishDefaultMeasurements(rapidjson::Value& list)
{
    auto& allocator = mExperimentDocument.GetAllocator();
    rapidjson::Value time(rapidjson::kObjectType);
    time.AddMember("preferredSensorIndex", -1, allocator);
    time.AddMember("measurementType", 1, allocator);
    time.AddMember("isStringMeasurement", false, allocator);
    time.AddMember("standardMeasurementId", 0, allocator);
    time.AddMember("isUserDefined", false, allocator);
    time.AddMember("measurementName", "Time", allocator);
    rapidjson::Value units(rapidjson::kArrayType);
    for (const TimeUnit& u : kTimeUnits) {
        rapidjson::Value unit(rapidjson::kObjectType);
        unit.AddMember("accuracy", u.accuracy, allocator);
        unit.AddMember("unitId", u.id, allocator);
        unit.AddMember("defaultRangeMinimum", 0.0, allocator);
        unit.AddMember("defaultRangeMaximum", u.maximum, allocator);
        unit.AddMember("displayRangeMinimum", 0.0, allocator);
        unit.AddMember("displayRangeMaximum", u.maximum, allocator);
        unit.AddMember("numericOutputFormatMode", 1, allocator);
        unit.AddMember("significantFiguresDigitsCount", 3, allocator);
        unit.AddMember("fixedPrecisionDigitsCount", 4, allocator);
        unit.AddMember("scientificNotationDigitsCount", 3, allocator);
        unit.AddMember("engineeringNotationDigitsCount", 3, allocator);
        // Integers here where a unit of a file has a boolean and a number:
        // the zipped format's readers take both.
        unit.AddMember("allowTransitionToScientificNotation", 1, allocator);
        unit.AddMember("lowerScientificNotationExponentTransitionThreshold", -4, allocator);
        unit.AddMember("upperScientificNotationExponentTransitionThreshold", 7, allocator);
        unit.AddMember("exponentFormat", 0, allocator);
        unit.AddMember("negativeNumberLocaleSettings", 1, allocator);
        unit.AddMember("allowZeroThresholdDetection", true, allocator);
        unit.AddMember("upperZeroDetectionThreshold", 1606394788, allocator);
        unit.AddMember("lowerZeroDetectionThreshold", 0, allocator);
        unit.AddMember("performRangeValidation", false, allocator);
        unit.AddMember("rangeValidationAction", 2, allocator);
        units.PushBack(unit, allocator);
    }
    time.AddMember("unitList", units, allocator);
    list.PushBack(time, allocator);
    // Counts this entry just like one from the file; without it the positions noted for later
    // measurements would be one too low.
    ++mMeasurementCounter;

    rapidjson::Value index(rapidjson::kObjectType);
    index.AddMember("preferredSensorIndex", -1, allocator);
    index.AddMember("measurementType", 1, allocator);
    index.AddMember("isStringMeasurement", false, allocator);
    index.AddMember("standardMeasurementId", 1, allocator);
    index.AddMember("measurementName", "Index", allocator);
    // "Index" has no units, but the key is still there as an empty array.
    index.AddMember("unitList", rapidjson::Value(rapidjson::kArrayType), allocator);
    index.AddMember("isUserDefined", false, allocator);
    list.PushBack(index, allocator);
    ++mMeasurementCounter;
}

// The id and scope are read first because the general data, reached through either child
// compartment below, depends on "isUserDefined". The two tables filled here are keyed by name and
// by scope and hold the entry's position.
void OTKImport::publishKernelMeasurementCompartment(KERNELMeasurementCompartment& measurement, rapidjson::Value& entry)
{
    auto& allocator = mExperimentDocument.GetAllocator();
    Compartment* c = measurement.GetCompartment();
    ZString record;
    std::string text;
    if (c->GetRecord(0, record) == 0) {
        text = OTKPublishing::Utf8(record.mString);
        const bool numbered = text.find('#') != std::string::npos;
        // A text without '#' carries no number, and -1 stands for that.
        entry.AddMember("measurementId", numbered ? OTKPublishing::NumberWithoutHash(text) : -1, allocator);
        const std::string key = OTKPublishing::WithoutFirstHash(text);
        // Tests for the prefix; a key shorter than five characters simply does not match. The '#'
        // is dropped beforehand so that it cannot hide the prefix.
        const bool userDefined = key.compare(0, 5, "DMVAR") == 0;
        // resolveCalculationMeasurementUnitProperties uses this to find the entry by variable
        // name. If a name occurs twice, the first position is kept.
        if (userDefined)
            mUserDataTable.emplace(key, mMeasurementCounter);
        entry.AddMember("isUserDefined", userDefined, allocator);
    }
    int scope = 0;
    if (c->GetRecord(1, &scope) == 0) {
        const auto sensor = mSensorIndexTable.find(scope);
        // A scope that belongs to no sensor or timer gives -1, which keeps the entry out of
        // FillUnitName and FixUpSensorMeasurements.
        entry.AddMember("preferredSensorIndex", sensor != mSensorIndexTable.end() ? sensor->second : -1, allocator);
        mMeasurementTable.emplace(scope, std::make_pair(text, mMeasurementCounter));
    }
    AddInt(c, 2, entry, "measurementType", allocator);

    KERNELDataMeasurementDataCompartment data(nullptr);
    if (measurement.GetChild(4, data, 1) == 0)
        publishKernelDataMeasurementDataCompartment(data, entry);
    KERNELCalculationDataCompartment calculation(nullptr);
    if (measurement.GetChild(3, calculation, 1) == 0)
        publishKernelCalculationDataCompartment(calculation, entry);

    // Makes sure the key exists, so a measurement that got no runs from the calls above still has
    // an empty list.
    if (FindMember(entry, "runList") == nullptr)
        entry.AddMember("runList", rapidjson::Value(rapidjson::kArrayType), allocator);
}

// Shared by data measurements and calculations. The order counts: the user-defined unit must be
// added before the file's unit list is read, and the unit list must be read before the default
// unit is settled.
void OTKImport::publishKernelGeneralDataCompartment(KERNELGeneralDataCompartment& general, rapidjson::Value& entry)
{
    auto& allocator = mExperimentDocument.GetAllocator();
    MeasurementUnitManager* units = MeasurementUnitManager::getInstance();
    Compartment* c = general.GetCompartment();

    bool textData = false;
    const bool hasTextFlag = c->GetRecord(14, &textData) == 0;
    // Set anew for each measurement, so a missing flag means false rather than the value left by
    // the one before.
    mStringData = hasTextFlag && textData;
    if (hasTextFlag)
        entry.AddMember("isStringMeasurement", textData, allocator);

    const bool userDefined = JSONHelper::ReadBool(entry, "isUserDefined", false);
    bool userEntered = false;
    unsigned short standard = 0;
    // userEntered needs both this record and the user-defined mark. It decides further down
    // whether the default unit becomes -2.
    if (c->GetRecord(12, &standard) == 0) {
        userEntered = userDefined;
        entry.AddMember("standardMeasurementId", userDefined ? -2 : static_cast<int>(standard), allocator);
    }

    ZString name;
    if (c->GetRecord(0, name) == 0) {
        const std::string text = OTKPublishing::Utf8(name.mString);
        AddText(entry, "measurementName", text, allocator);
        // Trailing blanks and line ends are cut just for the catalogue lookup: "Force \r\n" is
        // looked up as "Force", while the published name keeps its ending.
        size_t end = text.size();
        while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' ||
                           text[end - 1] == '\n'))
            --end;
        // A name the catalogue knows overrides the standard id set above, including the -2 of a
        // user-defined measurement. A negative result leaves that id as it is.
        const int id = units->getStandardMeasurementIdFromMeasurementName(text.substr(0, end));
        if (id >= 0)
            OTKPublishing::SetInt(entry, "standardMeasurementId", id, allocator);
    }

    int properties = 0;
    // Just the presence of this record matters here; its value is not used. The properties are
    // taken from the second occurrence of child 6, and for user-defined measurements alone.
    if (c->GetRecord(5, &properties) == 0) {
        KERNELMeasurementVariableProperties variable(nullptr);
        if (general.GetChild(6, variable, 2) == 0 && JSONHelper::ReadBool(entry, "isUserDefined", false))
            publishKernelMeasurementVariablePropertiesCompartment(variable, entry);
    }

    unsigned int runs = 0;
    if (c->GetRecord(7, &runs) == 0 && runs > 0) {
        const unsigned int stored = static_cast<unsigned int>(c->GetOccurrenceCount(8));
        // Limits the loop to what is stored, so an oversized run count costs no extra rounds.
        const unsigned int last = runs < stored ? runs : stored;
        rapidjson::Value unused;
        for (unsigned int k = 1; k <= last; ++k) {
            KERNELDataListGeneralDataCompartment description(nullptr);
            if (general.GetChild(8, description, static_cast<int>(k)) != 0)
                continue;
            // Occurrences count from 1, while the run index passed on counts from 0.
            publishKernelDataListGeneralDataCompartment(description, unused, static_cast<int>(k - 1));
            // Holds the highest run number read by any measurement so far, so one with fewer runs
            // does not lower it.
            if (static_cast<int>(k) > mRunDescriptionCount)
                mRunDescriptionCount = static_cast<int>(k);
        }
    }

    // -3 means that no unit has been chosen yet. It remains when the measurement has no unit list
    // or none of its units has an id.
    mCurrentDefaultUnit = -3;
    ZDataUnitPropertiesListCompartment unitList(nullptr);
    if (general.GetChild(11, unitList, 1) == 0)
        publishZDataUnitPropertiesListCompartment(unitList, entry);

    // Taken before the default may be replaced by -2, so a user-entered measurement still gets the
    // scale and offset looked up for the unit chosen from its list.
    const MeasurementUnitManager::ScaleOffset scale = units->getScaleOffsetPairForStandardUnitId(mCurrentDefaultUnit);
    if (userEntered) {
        entry.AddMember("defaultUnitId", -2, allocator);
        mCurrentDefaultUnit = -2;
    } else {
        entry.AddMember("defaultUnitId", mCurrentDefaultUnit, allocator);
        // Lets later measurements follow this choice. A user-entered default is not added and so
        // has no influence on them.
        mDefaultUnitList.push_back(mCurrentDefaultUnit);
    }
    entry.AddMember("defaultUnitScale", scale.first, allocator);
    entry.AddMember("defaultUnitOffset", scale.second, allocator);
}

void OTKImport::publishZDataUnitPropertiesListCompartment(ZDataUnitPropertiesListCompartment& units,
                                                          rapidjson::Value& entry)
{
    auto& allocator = mExperimentDocument.GetAllocator();
    Compartment* c = units.GetCompartment();
    rapidjson::Value list(rapidjson::kArrayType);
    int n = 0;
    if (c->GetRecord(0, &n) == 0 && n >= 0) {
        // The list stores n + 1 units; none lies past the last stored.
        const long long wanted = static_cast<long long>(n) + 1;
        // The counts are 64 bits wide because n + 1 would overflow an int at its largest value.
        // The smaller of the two never exceeds the stored count, so converting k back to int below
        // loses nothing.
        const long long stored = c->GetOccurrenceCount(1);
        const long long last = wanted < stored ? wanted : stored;
        for (long long k = 1; k <= last; ++k) {
            ZDataUnitPropertiesCompartment unit(nullptr);
            if (units.GetChild(1, unit, static_cast<int>(k)) != 0)
                continue;
            rapidjson::Value unitEntry(rapidjson::kObjectType);
            // Called even if the list built here is dropped in the end, since it also picks
            // mCurrentDefaultUnit for the caller.
            publishZDataUnitPropertiesCompartment(unit, unitEntry);
            list.PushBack(unitEntry, allocator);
        }
    }
    // A user-entered measurement has its own list already.
    if (FindMember(entry, "unitList") == nullptr)
        entry.AddMember("unitList", list, allocator);
}

void OTKImport::publishZDataUnitPropertiesCompartment(ZDataUnitPropertiesCompartment& unit, rapidjson::Value& unitEntry)
{
    auto& allocator = mExperimentDocument.GetAllocator();
    Compartment* c = unit.GetCompartment();
    AddDouble(c, 5, unitEntry, "accuracy", allocator);
    int id = 0;
    if (c->GetRecord(0, &id) == 0) {
        unitEntry.AddMember("unitId", id, allocator);
        // Once a unit with an id of 0 or above has been chosen, later units of the same
        // measurement no longer change it, so normally the first one decides.
        if (mCurrentDefaultUnit < 0) {
            // A unit of the group an earlier measurement chose wins.
            int chosen = id;
            for (const int earlier : mDefaultUnitList) {
                // Takes the first earlier default with a different id in the same group, and group
                // 0 never matches. If an earlier measurement settled on 261 and this unit is 256,
                // both are in group 1 and 261 is chosen; with no such match the unit's own id
                // stands.
                if (earlier != id && UnitGroup(earlier) != 0 && UnitGroup(earlier) == UnitGroup(id)) {
                    chosen = earlier;
                    break;
                }
            }
            mCurrentDefaultUnit = chosen;
        }
    }
    AddInt(c, 6, unitEntry, "unitType", allocator);
    AddDouble(c, 2, unitEntry, "defaultRangeMinimum", allocator);
    AddDouble(c, 3, unitEntry, "defaultRangeMaximum", allocator);
    AddDouble(c, 4, unitEntry, "displayRangeMinimum", allocator);
    AddDouble(c, 1, unitEntry, "displayRangeMaximum", allocator);
    ZNumberFormatterCompartment formatter(nullptr);
    // The format keys go straight into the unit, beside its ranges, not into an object of their
    // own.
    if (unit.GetChild(7, formatter, 1) == 0)
        publishZNumberFormatterCompartment(formatter, unitEntry);
}

// Builds the single unit of a user-defined measurement. The unit list made here is what keeps
// publishZDataUnitPropertiesListCompartment from adding the file's list later.
void OTKImport::publishKernelMeasurementVariablePropertiesCompartment(KERNELMeasurementVariableProperties& properties,
                                                                      rapidjson::Value& entry)
{
    auto& allocator = mExperimentDocument.GetAllocator();
    if (FindMember(entry, "unitList") == nullptr)
        entry.AddMember("unitList", rapidjson::Value(rapidjson::kArrayType), allocator);
    Compartment* c = properties.GetCompartment();
    rapidjson::Value unit(rapidjson::kObjectType);
    ZString name;
    // A unit the user has named gets the id -2. Without a name the unit has a blank as its name
    // and the id 0.
    if (c->GetRecord(1, name) == 0) {
        AddText(unit, "unitName", OTKPublishing::Utf8(name.mString), allocator);
        unit.AddMember("unitId", -2, allocator);
    } else {
        unit.AddMember("unitName", " ", allocator);
        unit.AddMember("unitId", 0, allocator);
    }
    double minimum = 0.0;
    // There is just one minimum and one maximum in this compartment, so each is written for the
    // default and the display range alike.
    if (c->GetRecord(3, &minimum) == 0) {
        unit.AddMember("defaultRangeMinimum", minimum, allocator);
        unit.AddMember("displayRangeMinimum", minimum, allocator);
    }
    double maximum = 0.0;
    if (c->GetRecord(2, &maximum) == 0) {
        unit.AddMember("defaultRangeMaximum", maximum, allocator);
        unit.AddMember("displayRangeMaximum", maximum, allocator);
    }
    AddDouble(c, 4, unit, "accuracy", allocator);
    // This one belongs to the measurement, so it goes to the entry and not to the unit.
    AddInt(c, 5, entry, "measurementType", allocator);

    ZCompartment holder(nullptr);
    if (properties.GetChild(6, holder, 1) == 0) {
        // The formatter's own defaults stand for what the file leaves out.
        ZNumberFormatter settings;
        ZNumberFormatterPersist persist(settings);
        persist.Open(holder.GetCompartment(), 1);
        ZNumberFormatterCompartment stored(true);
        if (stored.GetCompartment() != nullptr) {
            persist.Save(stored);
            publishZNumberFormatterCompartment(stored, unit);
        }
    }
    // Looked up again rather than kept from above: adding a member to entry may move its members
    // in memory, which would leave an earlier pointer dangling.
    rapidjson::Value* list = FindMember(entry, "unitList");
    if (list != nullptr && list->IsArray())
        list->PushBack(unit, allocator);
}

// Writes the keys directly into the given object, which may be a unit or the "numberFormatter" of
// a calculation's constant. Without a compartment the object stays as it is.
void OTKImport::publishZNumberFormatterCompartment(ZNumberFormatterCompartment& formatter, rapidjson::Value& object)
{
    auto& allocator = mExperimentDocument.GetAllocator();
    Compartment* c = formatter.GetCompartment();
    if (c == nullptr)
        return;
    AddInt(c, 3, object, "numericOutputFormatMode", allocator);
    AddInt(c, 4, object, "significantFiguresDigitsCount", allocator);
    AddInt(c, 5, object, "fixedPrecisionDigitsCount", allocator);
    AddInt(c, 6, object, "scientificNotationDigitsCount", allocator);
    AddInt(c, 7, object, "engineeringNotationDigitsCount", allocator);
    AddBool(c, 8, object, "allowTransitionToScientificNotation", allocator);
    AddInt(c, 9, object, "lowerScientificNotationExponentTransitionThreshold", allocator);
    AddInt(c, 10, object, "upperScientificNotationExponentTransitionThreshold", allocator);
    AddInt(c, 11, object, "exponentFormat", allocator);
    AddInt(c, 12, object, "negativeNumberLocaleSettings", allocator);
    AddBool(c, 13, object, "allowZeroThresholdDetection", allocator);
    AddDouble(c, 14, object, "lowerZeroDetectionThreshold", allocator);
    AddDouble(c, 15, object, "upperZeroDetectionThreshold", allocator);
    AddBool(c, 16, object, "performRangeValidation", allocator);
    AddInt(c, 17, object, "rangeValidationAction", allocator);
}

// Gives the first unit its name from the sensor's datasheet when the file settled on no unit. The
// way there is from the entry's sensor position to the sensor's id, and from that id and the
// measurement id to the datasheet measurement.
void OTKImport::FillUnitName(rapidjson::Value& entry)
{
    // A user-defined measurement brings its own unit name.
    if (JSONHelper::ReadBool(entry, "isUserDefined", false))
        return;
    const rapidjson::Value* details = FindMember(mExperimentDocument, "sensorMeasurementDetails");
    const rapidjson::Value* sensors = FindMember(mExperimentDocument, "sensorList");
    rapidjson::Value* unitList = FindMember(entry, "unitList");
    int p = 0;
    int m = 0;
    int defaultUnit = 0;
    // All of these are needed, and the reads also fill p, m and defaultUnit. If one is missing,
    // the entry is left unchanged.
    if (details == nullptr || !details->IsArray() || sensors == nullptr || !sensors->IsArray() ||
        unitList == nullptr || !unitList->IsArray() || !JSONHelper::GetInt(entry, "preferredSensorIndex", p) ||
        !JSONHelper::GetInt(entry, "measurementId", m) ||
        !JSONHelper::GetInt(entry, "defaultUnitId", defaultUnit))
        return;
    int s = 0;
    // A measurement without a sensor has -1 here and stops at this point; the range test must come
    // before the indexing.
    if (p < 0 || static_cast<rapidjson::SizeType>(p) >= sensors->Size() ||
        !JSONHelper::GetInt((*sensors)[static_cast<rapidjson::SizeType>(p)], "sensorId", s))
        return;
    auto& allocator = mExperimentDocument.GetAllocator();
    for (const rapidjson::Value& sensor : details->GetArray()) {
        int id = 0;
        const rapidjson::Value* measurements = FindMember(sensor, "measurementList");
        // Details of other sensors are skipped without ending the loop, as are those without a
        // measurement list.
        if (!JSONHelper::GetInt(sensor, "sensorId", id) || id != s || measurements == nullptr ||
            !measurements->IsArray())
            continue;
        for (const rapidjson::Value& measurement : measurements->GetArray()) {
            int number = 0;
            const rapidjson::Value* unitName = FindMember(measurement, "unitName");
            if (!JSONHelper::GetInt(measurement, "measurementId", number) || number != m ||
                unitName == nullptr || !unitName->IsString())
                continue;
            // Just -1 and -3 count as undecided; with any real unit id the name is left to the
            // reader of that id. Testing for an existing "unitName" also keeps a second sensor of
            // the same kind from adding the key twice, since neither loop stops at the first
            // match.
            if ((defaultUnit != -1 && defaultUnit != -3) || unitList->Empty() || !(*unitList)[0].IsObject() ||
                FindMember((*unitList)[0], "unitName") != nullptr)
                continue;
            (*unitList)[0].AddMember("unitName", rapidjson::Value(*unitName, allocator), allocator);
        }
    }
}

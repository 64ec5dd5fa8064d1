// The experiment JSON document of an oldest-format file: its top level, the
// sampling keys, the sensor list and the pass that completes measurement
// names and units from the sensors' datasheets; and the writing of the file.
#include "import/OTKImport.h"

#include "import/OTKPublishing.h"

#include "Codecs/CMemParser.h"
#include "Converters/OTKExperimentConvert.h"
#include "Datasheets/DataSheet.h"
#include "Enumerations/ZSensorID.h"
#include "JSON/JSONHelper.h"
#include "RecordFile/ZDataValueImport.h"
#include "support/FileManager.h"
#include "catalogue/MeasurementUnitManager.h"

#include <cstdio>
#include <vector>

using JSONHelper::FindMember;

// The array sizes are part of these reference types, and SamplePeriod checks its index against the
// same 28 and 7. The numbers have to change together.
const double (&OTKImport::samplePeriodTableHertz)[28] = OTKExperimentConvert::samplePeriodTableHertz;
const int (&OTKImport::samplePeriodTableSecondsMinutes)[7] = OTKExperimentConvert::samplePeriodTableSecondsMinutes;

namespace {

// The sample period in seconds of a rate unit and index; false where the
// format defines none.
bool SamplePeriod(int unit, unsigned int index, double& period)
{
    // Leaves period untouched when it returns false. Unit 3 scales the table shared with unit 2 by
    // 60, so a table value of 5 means 5 seconds for unit 2 and 300 for unit 3.
    switch (unit) {
    case 1:
        if (index >= 28)
            return false;
        period = OTKImport::samplePeriodTableHertz[index];
        return true;
    case 2:
    case 3:
        if (index >= 7)
            return false;
        period = OTKImport::samplePeriodTableSecondsMinutes[index] * (unit == 3 ? 60.0 : 1.0);
        return true;
    case 4:
        // No table here: index 0 gives 3600 seconds and index 1 gives 7200. Converting to double
        // before adding 1 keeps the largest unsigned index from wrapping to zero.
        period = (static_cast<double>(index) + 1.0) * 3600.0;
        return true;
    default:
        return false;
    }
}

} // namespace

std::string OTKImport::PublishFolder() const
{
    return mWorkingFolderPath + "/EPUB/config";
}

// Creates the folder on first use and reports whether the text was written. A failure is also kept
// in mPublishFailedPath, from which publishExperimentJson takes its result.
bool OTKImport::PublishFile(const std::string& name, const std::string& text)
{
    FileManager* files = FileManager::getInstance();
    const std::string folder = PublishFolder();
    const std::string path = folder + "/" + name;
    if (!files->exists(folder))
        files->createDirectory(folder);
    const bool written = OTKPublishing::WriteCopy(path, text);
    // Keeps the first path that failed; later failures do not replace it.
    if (!written && mPublishFailedPath.empty())
        mPublishFailedPath = path;
    return written;
}

// The order of the steps matters. The setup fills the sensor table, the sensor list and the
// datasheet details that the measurement data looks up, and the fix-up needs both lists in the
// document. The result is true when no write has failed since the path was cleared at the start.
bool OTKImport::publishExperimentJson(OSTRAExperimentCompartment& root)
{
    root.SetCompartmentOwnership(false);
    auto& allocator = mExperimentDocument.GetAllocator();
    // Starts from an empty object and resets the counter and the table, so nothing from an earlier
    // import shows up in this one. The counter must begin at 0 because it is used as a position in
    // "measurementList".
    mExperimentDocument.SetObject();
    mPublishFailedPath.clear();
    mMeasurementCounter = 0;
    mSensorIndexTable.clear();

    // Added up front so that the key exists even without a setup. publishKernelExperimentSetupJson
    // then overwrites it in place with operator[], which needs the member to be there.
    mExperimentDocument.AddMember("sensorRunIndex", -1, allocator);

    OSTRAWorkspaceCompartment workspace(nullptr);
    OSTRAWorkbookCompartment workbook(nullptr);
    OSTRASamplingOptionsCompartment options(nullptr);
    // Each compartment is opened from the one before it, so if one link is missing the sampling
    // keys are left out altogether.
    if (root.GetChild(4, workspace, 1) == 0 && workspace.GetChild(1, workbook, 1) == 0 &&
        workbook.GetChild(2, options, 1) == 0) {
        Compartment* c = options.GetCompartment();
        int unit = 0;
        const bool hasUnit = c->GetRecord(2, &unit) == 0;
        if (hasUnit)
            mExperimentDocument.AddMember("sampleRateUnit", unit, allocator);
        unsigned int index = 0;
        double period = 0.0;
        // The interval needs the index, the unit and a combination that SamplePeriod knows;
        // otherwise the key is left out rather than written as 0.
        if (c->GetRecord(1, &index) == 0 && hasUnit && SamplePeriod(unit, index, period))
            mExperimentDocument.AddMember("samplingTimeInterval", period, allocator);
        int mode = 0;
        // Mode 2 gives false and every other stored mode gives true. A missing record writes no
        // key.
        if (c->GetRecord(0, &mode) == 0)
            mExperimentDocument.AddMember("isSamplingManual", mode != 2, allocator);
        ZDataValueImport stopAmount;
        if (c->GetRecord(4, stopAmount) == 0)
            mExperimentDocument.AddMember("autoStopUnitValue", stopAmount.mValue, allocator);
        int value = 0;
        if (c->GetRecord(5, &value) == 0)
            mExperimentDocument.AddMember("autoStopUnitId", value, allocator);
        if (c->GetRecord(3, &value) == 0)
            mExperimentDocument.AddMember("autoStopCondition", value, allocator);
    }

    // Both maps are keyed by sensor id and measurement id, as found in the datasheets. The first
    // gives the measurement's name, the second its standard measurement id and unit id, in that
    // order. They live just for this call, from the setup to the fix-up.
    std::map<std::pair<int, int>, std::string> sensorNames;
    std::map<std::pair<int, int>, std::pair<int, int>> sensorUnits;
    KERNELExperimentSetupCompartment setup(nullptr);
    if (root.GetChild(2, setup, 1) == 0)
        publishKernelExperimentSetupJson(setup, sensorNames, sensorUnits);

    KERNELExperimentDataCompartment data(nullptr);
    if (root.GetChild(3, data, 1) == 0)
        publishKernelExperimentDataJson(data);

    // Has to wait until "sensorList" and "measurementList" are both in the document, and returns
    // without changes if either is absent.
    FixUpSensorMeasurements(sensorNames, sensorUnits);

    // A working list used by FillUnitName while the measurements were published; it is not part of
    // the written format.
    mExperimentDocument.RemoveMember("sensorMeasurementDetails");
    // NaN and infinities from the file would stop the writer half way.
    OTKPublishing::NullNonFiniteNumbers(mExperimentDocument);
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 4);
    mExperimentDocument.Accept(writer);
    PublishFile("experiment.json", std::string(buffer.GetString(), buffer.GetSize()));
    return mPublishFailedPath.empty();
}

void OTKImport::publishKernelExperimentSetupJson(KERNELExperimentSetupCompartment& setup,
                                                 std::map<std::pair<int, int>, std::string>& sensorNames,
                                                 std::map<std::pair<int, int>, std::pair<int, int>>& sensorUnits)
{
    auto& allocator = mExperimentDocument.GetAllocator();
    Compartment* c = setup.GetCompartment();
    unsigned short count = 0;
    if (c->GetRecord(0, &count) != 0)
        count = 0;
    unsigned int runIndex = 0;
    // The stored index counts from 1 and the published one from 0, so 1 becomes 0. A stored 0
    // wraps round in the unsigned subtraction and comes out as -1, the same as the starting value.
    if (c->GetRecord(3, &runIndex) == 0)
        mExperimentDocument["sensorRunIndex"].SetInt(static_cast<int>(runIndex - 1u));
    mSensorIndexTable.clear();

    rapidjson::Value list(rapidjson::kArrayType);
    // Elements are stored one after another: none lies past the last stored.
    const int stored = c->GetOccurrenceCount(1);
    // Uses the smaller of the declared and the stored number, so a count of 65535 in a file with
    // two sensors makes two rounds.
    const int last = count < stored ? count : stored;
    for (int k = 1; k <= last; ++k) {
        KERNELTrelisSensorCompartment sensor(nullptr);
        // An unreadable sensor is skipped and takes no position. The position passed below is the
        // current list size, not k - 1: if the second of three sensors fails, the third is
        // published at 1, and the sensor table agrees with the list.
        if (setup.GetChild(1, sensor, k) != 0)
            continue;
        rapidjson::Value entry(rapidjson::kObjectType);
        publishKernelTrelisSensorJson(sensor, entry, static_cast<int>(list.Size()), sensorNames, sensorUnits);
        list.PushBack(entry, allocator);
    }
    // Timers follow the sensors in the same list. With two sensors the first timer gets position
    // 2. Counting by k is exact here because the loop stops at the first missing timer instead of
    // skipping it.
    const int sensors = static_cast<int>(list.Size());
    for (int k = 1;; ++k) {
        KERNELTrelisTimerCompartment timer(nullptr);
        if (setup.GetChild(6, timer, k) != 0)
            break;
        rapidjson::Value entry(rapidjson::kObjectType);
        publishKERNELTrelisTimerCompartment(timer, entry, sensors + k - 1);
        list.PushBack(entry, allocator);
    }
    mExperimentDocument.AddMember("sensorList", list, allocator);
}

// Returning early still leaves a usable entry: the sensor keeps its id and flags and its place in
// the list, but has no "sensorName" and adds nothing to the datasheet details or the two maps.
void OTKImport::publishKernelTrelisSensorJson(KERNELTrelisSensorCompartment& sensor, rapidjson::Value& entry,
                                              int position, std::map<std::pair<int, int>, std::string>& sensorNames,
                                              std::map<std::pair<int, int>, std::pair<int, int>>& sensorUnits)
{
    auto& allocator = mExperimentDocument.GetAllocator();
    Compartment* c = sensor.GetCompartment();
    int value = 0;
    // Notes the position under the sensor's scope, for measurements and calculations to look up.
    // emplace does not overwrite, so the first sensor with a given value keeps it.
    if (c->GetRecord(0, &value) == 0)
        mSensorIndexTable.emplace(value, position);
    if (c->GetRecord(1, &value) == 0)
        entry.AddMember("sensorId", value, allocator);
    bool zero = false;
    if (c->GetRecord(5, &zero) == 0)
        entry.AddMember("shouldZeroOnStart", zero, allocator);
    if (c->GetRecord(8, &value) == 0)
        entry.AddMember("adapterMode", value, allocator);

    // The working list of the sensors' datasheet measurements; the first
    // sensor makes it.
    if (FindMember(mExperimentDocument, "sensorMeasurementDetails") == nullptr)
        mExperimentDocument.AddMember("sensorMeasurementDetails", rapidjson::Value(rapidjson::kArrayType), allocator);

    int length = 0;
    // The length comes from the file and decides how much memory is taken, so it must be positive
    // and no greater than the compartment itself. Testing the sign first keeps a negative length
    // from turning into a huge unsigned one.
    if (c->GetRecord(3, &length) != 0 || length <= 0 || static_cast<std::uint32_t>(length) > c->GetLength())
        return;
    std::vector<unsigned char> image(static_cast<size_t>(length));
    int stored = 0;
    if (c->GetRecordValue(static_cast<unsigned int>(length), Compartment::kBytes, 4, image.data(), 1, &stored) != 0)
        return;
    // Hands the parser no more than was read, and never more than the buffer holds, even if the
    // record's size and the declared length differ.
    CMemParser parser(image.data(), stored < length ? stored : length);
    DataSheet datasheet;
    datasheet.Load(&parser);

    const std::string sensorName = OTKPublishing::Utf8(datasheet.mName);
    // The value constructor with an allocator copies the characters. A plain reference would
    // dangle once sensorName goes out of scope.
    entry.AddMember("sensorName", rapidjson::Value(sensorName.c_str(), static_cast<rapidjson::SizeType>(sensorName.size()), allocator),
                    allocator);

    MeasurementUnitManager* units = MeasurementUnitManager::getInstance();
    // The details and both maps use the id from the datasheet, while the later lookups come with
    // the "sensorId" of the sensor entry. A name or unit is found just when the two ids agree.
    const int sheetSensorId = datasheet.mSensorID;
    rapidjson::Value details(rapidjson::kObjectType);
    details.AddMember("sensorId", sheetSensorId, allocator);
    rapidjson::Value measurements(rapidjson::kArrayType);
    for (const DataSheetMeasurement* m : datasheet.mMeasurements) {
        const std::string name = OTKPublishing::Utf8(m->mName);
        const std::string unit = OTKPublishing::Utf8(m->mUnits);
        rapidjson::Value item(rapidjson::kObjectType);
        item.AddMember("measurementId", static_cast<int>(m->mID), allocator);
        item.AddMember("unitName", rapidjson::Value(unit.c_str(), static_cast<rapidjson::SizeType>(unit.size()), allocator),
                       allocator);
        measurements.PushBack(item, allocator);
        const std::pair<int, int> key(sheetSensorId, m->mID);
        // Two sensors of the same kind produce the same keys; emplace keeps what the first one
        // stored.
        sensorNames.emplace(key, name);
        sensorUnits.emplace(key, units->getStandardMeasurementIdAndUnitId(sheetSensorId, m->mID, name, unit));
        std::printf("pair processed");
    }
    std::fflush(stdout);
    details.AddMember("measurementList", measurements, allocator);
    mExperimentDocument["sensorMeasurementDetails"].PushBack(details, allocator);
}

void OTKImport::publishKERNELTrelisTimerCompartment(KERNELTrelisTimerCompartment& timer, rapidjson::Value& entry,
                                                    int position)
{
    auto& allocator = mExperimentDocument.GetAllocator();
    Compartment* c = timer.GetCompartment();
    entry.AddMember("sensorId", int(ZData::SensorID::TimerSensor), allocator);
    int value = 0;
    if (c->GetRecord(0, &value) == 0)
        entry.AddMember("timerType", value, allocator);
    if (c->GetRecord(1, &value) == 0)
        mSensorIndexTable.emplace(value, position);

    rapidjson::Value variables(rapidjson::kArrayType);
    double number = 0.0;
    // The values are repeated records counted from 1, and the first failed read ends them.
    // "variableList" is written even if it stays empty, unlike "pattern" below.
    for (int k = 1; c->GetRecord(2, &number, k) == 0; ++k)
        variables.PushBack(number, allocator);
    entry.AddMember("variableList", variables, allocator);

    rapidjson::Value pattern(rapidjson::kArrayType);
    // Records 3 and 4 belong together by occurrence: the kth state goes with the kth input index.
    // With three states and two indexes, the third step has no "patternInputIndex".
    for (int k = 1; c->GetRecord(3, &value, k) == 0; ++k) {
        rapidjson::Value step(rapidjson::kObjectType);
        step.AddMember("patternChannelstate", value, allocator);
        int input = 0;
        if (c->GetRecord(4, &input, k) == 0)
            step.AddMember("patternInputIndex", input, allocator);
        pattern.PushBack(step, allocator);
    }
    if (!pattern.Empty())
        entry.AddMember("pattern", pattern, allocator);

    if (c->GetRecord(5, &value) == 0)
        entry.AddMember("minimumInputCount", value, allocator);
}

// Completes the entries from the sensors: the name from the datasheets, then the unit from the
// datasheets or the catalogue. Entries 0 and 1 are "Time" and "Index" and are left alone.
void OTKImport::FixUpSensorMeasurements(const std::map<std::pair<int, int>, std::string>& sensorNames,
                                        const std::map<std::pair<int, int>, std::pair<int, int>>& sensorUnits)
{
    rapidjson::Value* sensors = FindMember(mExperimentDocument, "sensorList");
    rapidjson::Value* list = FindMember(mExperimentDocument, "measurementList");
    if (sensors == nullptr || list == nullptr || !sensors->IsArray() || !list->IsArray())
        return;
    auto& allocator = mExperimentDocument.GetAllocator();
    MeasurementUnitManager* units = MeasurementUnitManager::getInstance();
    for (rapidjson::SizeType k = 2; k < list->Size(); ++k) {
        rapidjson::Value& entry = (*list)[k];
        int m = 0;
        int p = 0;
        int s = 0;
        // The tests run in this order so that p is known to be a valid position before it indexes
        // the sensor list. Measurements without a sensor have -1 there and are skipped, as are
        // empty placeholder entries.
        if (!JSONHelper::GetInt(entry, "measurementId", m) ||
            !JSONHelper::GetInt(entry, "preferredSensorIndex", p) || p < 0 ||
            static_cast<rapidjson::SizeType>(p) >= sensors->Size() ||
            !JSONHelper::GetInt((*sensors)[static_cast<rapidjson::SizeType>(p)], "sensorId", s))
            continue;
        const std::pair<int, int> key(s, m);

        const auto name = sensorNames.find(key);
        if (name != sensorNames.end()) {
            // AddMember does not replace an existing key, so the old name has to go first or the
            // object would hold two.
            entry.RemoveMember("measurementName");
            entry.AddMember("measurementName",
                            rapidjson::Value(name->second.c_str(),
                                             static_cast<rapidjson::SizeType>(name->second.size()), allocator),
                            allocator);
        }

        const auto unit = sensorUnits.find(key);
        int defaultUnit = 0;
        // Just a default unit of -1 is filled in here; any other value, -3 included, is kept by
        // this step. The unit id goes to the first unit of the list as well, so that it agrees
        // with the new default.
        if (unit != sensorUnits.end() && JSONHelper::GetInt(entry, "defaultUnitId", defaultUnit) &&
            defaultUnit == -1) {
            OTKPublishing::SetInt(entry, "defaultUnitId", unit->second.second, allocator);
            OTKPublishing::SetInt(entry, "standardMeasurementId", unit->second.first, allocator);
            rapidjson::Value* unitList = FindMember(entry, "unitList");
            if (unitList != nullptr && unitList->IsArray() && !unitList->Empty() && (*unitList)[0].IsObject())
                OTKPublishing::SetInt((*unitList)[0], "unitId", unit->second.second, allocator);
        }

        MeasurementUnitManager::IdPair ids;
        // Comes last so that a unit the catalogue knows for this sensor and measurement wins over
        // the one from the file and the one set just above.
        if (units->getStandardMeasurementIdFromSensor(s, m, ids))
            OTKPublishing::SetInt(entry, "defaultUnitId", ids.second, allocator);
    }
}

/*
 * Builds the data repository element from the document's "measurementList". ImportHardware has to
 * run first, because the sensor pass looks up sensors and their measurement ids in mSensorList,
 * and CreateMeasurement takes names from mTimerNames. Time and index fill slots 0 and 1, one pass
 * adds sensor measurements, a second adds user-entered ones, and entries still open go to
 * ConvertCalculationsSources. mMeasurementList runs parallel to the document's list and
 * mIdentifierMap gives the id for a slot, so a slot without a measurement holds null and is not
 * removed. Elements are written at the end, in slot order, once the passes are done.
 */
#include "Converters/OTK2ExperimentConvert.h"

#include "Catalogue/DatasheetManager.h"
#include "Enumerations/ZSensorID.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "ImportModel/ExperimentControl.h"
#include "ImportModel/TimeBases.h"
#include "JSON/JSONHelper.h"
#include "JSON/JSONHelper.h"
#include "Language/ZCalcParser.h"
#include "Repository/IRepository.h"
#include "Sources/IDataSource.h"

using ImportHelper::DataMeasurement;
using ImportHelper::DataSource;

namespace {

// Marks a key the document lacks. Where nothing replaces it, it goes to the conversion helper like
// an id that was read.
constexpr int kUnknown = -3;
// An id in the document's numbering, so it still passes through MeridelUnitTypeFromOstraUnitID
// before it reaches a record.
constexpr int kRadiationCountUnit = 9728;

// The long name of one of the repository's own sources, else the fallback.
QString RepositorySourceName(bool time, const QString& fallback)
{
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return fallback;
    const ZDataToken token = time ? repository->GetTimeDataToken() : repository->GetIndexDataToken();
    // The token only names a source, and the lookup can come back null, which also ends in the
    // fallback.
    ZData::IDataSource* source = repository->GetDataSource(token.GetDataSourceID());
    return source ? source->GetLongName() : fallback;
}

ExperimentUID NewId()
{
    return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

bool IsCountingSensor(int sensorId)
{
    return ZData::SensorID::IsCountingSensor(sensorId);
}

} // namespace

void OTK2ExperimentConvert::ImportDataRepository(QDomElement& dataRepository)
{
    ImportHelper::SelectionManager::WriteToDOM(dataRepository);

    // This id is static, so it is replaced at each conversion. It has to be set before the map and
    // the time record below copy it.
    ImportHelper::MasterTime::sMasterTimeUniqueID = NewId();
    mIdentifierMap.insert(0, ImportHelper::MasterTime::sMasterTimeUniqueID);
    // Slots 0 and 1 keep the list's indices equal to the document's; they are not written.
    auto* time = new DataMeasurement();
    time->mEUID = ImportHelper::MasterTime::sMasterTimeUniqueID;
    time->mName = RepositorySourceName(true, QStringLiteral("Time"));
    mMeasurementList.append(time);
    auto* index = new DataMeasurement();
    index->mEUID = NewId();
    index->mName = RepositorySourceName(false, QStringLiteral("Index"));
    mIdentifierMap.insert(1, index->mEUID);
    mMeasurementList.append(index);

    // True means a slot needs no more work. False, or no entry at all, means a later pass may
    // still take it.
    QMap<int, bool> handled;
    // Counts the slots left open by the sensor pass; the user-entered pass lowers it for each one
    // it converts.
    int pending = 0;
    ZNumberFormatter timeFormatter;
    bool timeFormatRead = false;

    const rapidjson::Value* root = Root();
    const rapidjson::Value* list = root ? JSONHelper::FindArray(*root, "measurementList") : nullptr;
    if (list) {
        const int count = int(list->Size());
        if (count > 0) {
            RangeAndAccuracy range;
            // Entry 0 supplies nothing but the number format and range of the time record; its
            // name and id were set above. If it has no usable "unitList", time stays without a
            // format and MasterTime::WriteToDOM gets a null pointer.
            if (GetBaseUnitNumberFormatter((*list)[0], timeFormatter, range)) {
                time->mNumberFormatter = timeFormatter;
                time->mHasNumberFormat = true;
                time->mRangeAndAccuracy = range;
                time->mHasRangeAndAccuracy = true;
                timeFormatRead = true;
            }
        }

        // Sensor measurements.
        for (int j = 2; j < count; ++j) {
            const rapidjson::Value& entry = (*list)[rapidjson::SizeType(j)];
            const int m = JSONHelper::ReadInt(entry, "measurementId", -1);
            const int p = JSONHelper::ReadInt(entry, "preferredSensorIndex", -1);
            // Both indexes must be present for a sensor measurement, and the missing-key default
            // of -1 fails the test. With four sensors, index 3 is accepted and index 4 falls to
            // the last branch.
            if (p >= 0 && m >= 0 && p < mSensorList.size()) {
                const ImportHelper::Interface::Sensor& sensor = mSensorList.at(p);
                // These ids were given out in ImportHardware, one for each datasheet measurement.
                // A measurement id the datasheet does not have yields a default-constructed
                // ExperimentUID.
                const ExperimentUID id = sensor.mMeasurementUniqueIDs.value(m, ExperimentUID());
                bool found = false;
                DataMeasurement* measurement =
                    CreateMeasurement(entry, id, ZData::DataSourceType::SensorMeasurement, false, found);
                mIdentifierMap.insert(j, id);
                // Reading the runs also deletes the run files that were read, so a list can be
                // converted once.
                ConvertSensorMeasurementRunList(sensor.mSensorId, entry, measurement);
                mMeasurementList.append(measurement);
                mParser->AddDataMeasurement(measurement->mName, id);
                handled[j] = true;
            } else if (p < mSensorList.size()) {
                mMeasurementList.append(nullptr);
                handled[j] = false;
                ++pending;
            } else {
                // Names no sensor: dropped.
                mMeasurementList.append(nullptr);
                // Marked as done although nothing was made, which keeps the later pass from taking
                // the entry up again.
                handled[j] = true;
            }
        }

        // Sized like mMeasurementList so that slot j means the same entry in both. The write loop
        // looks here when the measurement slot is null.
        mConstantSources.assign(size_t(mMeasurementList.size()), nullptr);

        // User-entered measurements.
        for (int j = 2; j < count; ++j) {
            if (handled.value(j, false))
                continue;
            handled[j] = false;
            const rapidjson::Value& entry = (*list)[rapidjson::SizeType(j)];
            // Entries that are not user-defined, or that carry a calculation, stay open with
            // handled at false and are still counted in pending.
            if (!JSONHelper::ReadBool(entry, "isUserDefined", false)
                || JSONHelper::FindObject(entry, "calculationInformation"))
                continue;
            const bool text = JSONHelper::ReadBool(entry, "isStringMeasurement", false);
            const bool copiesPrior = JSONHelper::ReadBool(entry, "getNewSetGetsPriorSetDataBool", true);
            // The document says whether the data is protected, while the call below takes the
            // opposite, so the value is negated there. A missing key counts as protected.
            const bool protectedData = JSONHelper::ReadBool(entry, "protectDataFromRunDeletion", true);
            const ExperimentUID id = NewId();
            bool found = false;
            // The cast is unchecked and relies on the base class building a UserEnteredMeasurement
            // for this source type.
            auto* measurement = static_cast<ImportHelper::UserEnteredMeasurement*>(
                CreateMeasurement(entry, id, ZData::DataSourceType::UserEnteredDataMeasurement, text, found));
            measurement->SetIndividualFieldsForRunTracking(true, !protectedData, copiesPrior);
            // A format read from the document must not be replaced by one detected from the
            // values.
            if (found)
                measurement->mAutoDetectNumberFormat = false;
            mIdentifierMap.insert(j, id);
            ConvertUEDMeasurementRunList(entry, measurement, text);
            mParser->AddDataMeasurement(measurement->mName, id);
            // The slot already exists as null from the first pass, so it is filled in place;
            // appending would shift the slots after it.
            mMeasurementList[j] = measurement;
            handled[j] = true;
            --pending;
        }

        // Runs after both passes, when the sensor and user-entered names are known to mParser and
        // their ids are in mIdentifierMap.
        if (pending > 0)
            ConvertCalculationsSources(pending, *list, handled);
    }

    ImportHelper::MasterTime::WriteToDOM(dataRepository, timeFormatRead ? &timeFormatter : nullptr);
    ImportHelper::DataTimer::WriteToDOM(dataRepository);
    // Starts at 2 because time and index are not written as measurements. A slot with neither a
    // measurement nor a constant source writes nothing, and the size test covers a document
    // without a list, where this call has not sized mConstantSources.
    for (int j = 2; j < mMeasurementList.size(); ++j) {
        if (DataMeasurement* measurement = mMeasurementList.at(j))
            measurement->WriteToDOM(dataRepository);
        else if (size_t(j) < mConstantSources.size() && mConstantSources[size_t(j)])
            mConstantSources[size_t(j)]->WriteToDOM(dataRepository);
    }
    // RunFor adds runs while the run lists are converted, so the run parameters are complete only
    // after the passes above.
    mRunParameters.WriteToDOM(dataRepository);
}

// Settles name, unit and standard measurement first, lets the base class build the record, then
// adds the number format. "found" is set to true when a format was read and is otherwise left
// alone, so the caller must start it at false.
DataMeasurement* OTK2ExperimentConvert::CreateMeasurement(const rapidjson::Value& entry, const ExperimentUID& id,
                                                          ZData::DataSourceType::Enum type, bool text, bool& found)
{
    QString name = JSONHelper::ReadQString(entry, "measurementName", QString());
    const int p = JSONHelper::ReadInt(entry, "preferredSensorIndex", -1);
    const int m = JSONHelper::ReadInt(entry, "measurementId", -1);
    int u = JSONHelper::ReadInt(entry, "defaultUnitId", kUnknown);
    int s = JSONHelper::ReadInt(entry, "standardMeasurementId", kUnknown);

    // ImportHardware stored these names by sensor position and measurement id. A match overrides
    // the document's name and is removed, so it serves one measurement.
    for (int i = 0; i < mTimerNames.size(); ++i) {
        if (mTimerNames.at(i).mSensorIndex == p && mTimerNames.at(i).mMeasurementId == m) {
            name = mTimerNames.at(i).mName;
            mTimerNames.removeAt(i);
            break;
        }
    }
    // Repeats until the name is free: a second "Force" becomes "Force_2", and a third becomes
    // "Force_2_2" because "Force_2" is taken by then.
    while (mUsedNames.contains(name))
        name += QStringLiteral("_2");

    const bool namesSensor = p >= 0 && p < mSensorList.size();
    // Fills in a missing standard measurement where the unit or the sensor gives it away. Unit
    // 9728 alone yields 79. With the unit missing too, a counting sensor's measurement 0 gets unit
    // 9728 and 78, measurement 1 gets 9728 and 79, and other measurements keep kUnknown. A
    // standard id given in the document is left as it is.
    if (s == kUnknown) {
        if (u == kRadiationCountUnit) {
            s = 79;
        } else if (u == kUnknown && namesSensor && IsCountingSensor(mSensorList.at(p).mSensorId)) {
            if (m == 0) {
                u = kRadiationCountUnit;
                s = 78;
            } else if (m == 1) {
                u = kRadiationCountUnit;
                s = 79;
            }
        }
    }
    const ZData::GenericMeasurementType::Enum genericType = mConversionHelper->MeridelMeasTypeFromOstraMeasID(s);
    const ZData::UnitType::Enum unit = mConversionHelper->MeridelUnitTypeFromOstraUnitID(u);
    DataMeasurement* record = OTKExperimentConvertBase::CreateMeasurement(type, name, genericType, unit, text, id);

    ZNumberFormatter formatter;
    RangeAndAccuracy range;
    bool formatRead = false;
    if (type == ZData::DataSourceType::SensorMeasurement) {
        if (namesSensor) {
            const QString tag = DatasheetManager::instance()->GetUnitTypeTagFromID(mSensorList.at(p).mSensorId, m);
            // The datasheet decides the base unit. Without a tag the record keeps the one it was
            // created with, and the run readers later convert values to whichever is set here.
            if (!tag.isEmpty())
                record->mBaseUnit = DatasheetManager::instance()->GetUnitTypeFromUnitTag(tag);
        }
        // Stored sensor values are in the base unit, so the format is looked up for that unit.
        // Other types below take the first listed unit, and its name as the custom unit text.
        formatRead = GetBaseUnitNumberFormatter(entry, formatter, range);
    } else {
        QString unitText;
        formatRead = GetCustomUnitFromUnitList(entry, unitText, formatter, range);
        record->mCustomUnitString = unitText;
    }
    if (formatRead) {
        found = true;
        record->mNumberFormatter = formatter;
        record->mHasNumberFormat = true;
        record->mRangeAndAccuracy = range;
        record->mHasRangeAndAccuracy = true;
    }
    // Takes the name from the finished record, so later calls compare with the name it really
    // carries.
    mUsedNames.append(record->mName);
    return record;
}

// The counterpart of CreateMeasurement for a plain DataSource: it reads no sensor or timer name
// and fills a missing standard measurement from the unit alone. "found" is again only ever raised
// to true.
DataSource* OTK2ExperimentConvert::CreateDataSource(const rapidjson::Value& entry, const ExperimentUID& id,
                                                    ZData::DataSourceType::Enum type, bool& found)
{
    const QString name = JSONHelper::ReadQString(entry, "measurementName", QString());
    const int u = JSONHelper::ReadInt(entry, "defaultUnitId", kUnknown);
    const int s = JSONHelper::ReadInt(entry, "standardMeasurementId", kUnknown);
    const int standard = (s == kUnknown && u == kRadiationCountUnit) ? 79 : s;
    DataSource* record = OTKExperimentConvertBase::CreateDataSource(
        type, name, mConversionHelper->MeridelMeasTypeFromOstraMeasID(standard),
        mConversionHelper->MeridelUnitTypeFromOstraUnitID(u), id);
    QString unitText;
    ZNumberFormatter formatter;
    RangeAndAccuracy range;
    if (GetCustomUnitFromUnitList(entry, unitText, formatter, range)) {
        found = true;
        record->mNumberFormatter = formatter;
        record->mHasNumberFormat = true;
        record->mRangeAndAccuracy = range;
        record->mHasRangeAndAccuracy = true;
    }
    record->mCustomUnitString = unitText;
    return record;
}

// Picks the "unitList" entry that maps to a base unit and reads its format. Returns false, with
// both outputs untouched, when the list is missing or empty.
bool OTK2ExperimentConvert::GetBaseUnitNumberFormatter(const rapidjson::Value& entry, ZNumberFormatter& formatter,
                                                       RangeAndAccuracy& range)
{
    const rapidjson::Value* units = JSONHelper::FindArray(entry, "unitList");
    if (!units || units->Empty())
        return false;
    // The first unit is the fallback when no entry maps to a base unit.
    const rapidjson::Value* chosen = &(*units)[0];
    for (const rapidjson::Value& unit : units->GetArray()) {
        const int mapped = mConversionHelper->MeridelUnitTypeFromOstraUnitID(JSONHelper::ReadInt(unit, "unitId", kUnknown));
        // A base unit is recognised by a zero low byte: 256 passes, while 257 leaves 1 and does
        // not.
        if ((mapped & 0xFF) == 0) {
            chosen = &unit;
            break;
        }
    }
    return GetUnitNumberFormatter(*chosen, formatter, range);
}

// Takes the first unit without looking for a base unit. When the list is missing or empty,
// unitText keeps the value the caller gave it.
bool OTK2ExperimentConvert::GetCustomUnitFromUnitList(const rapidjson::Value& entry, QString& unitText,
                                                      ZNumberFormatter& formatter, RangeAndAccuracy& range)
{
    const rapidjson::Value* units = JSONHelper::FindArray(entry, "unitList");
    if (!units || units->Empty())
        return false;
    const rapidjson::Value& first = (*units)[0];
    unitText = QString::fromStdString(JSONHelper::ReadString(first, "unitName", std::string()));
    return GetUnitNumberFormatter(first, formatter, range);
}

// Reads one unit entry with a default for each key, so even an empty entry gives a complete format
// and range, and the result is true. The range checks below guard the enumerated settings: a
// number outside them leaves the formatter's own setting in place.
bool OTK2ExperimentConvert::GetUnitNumberFormatter(const rapidjson::Value& unit, ZNumberFormatter& formatter,
                                                   RangeAndAccuracy& range)
{
    range.mAccuracy = JSONHelper::ReadDouble(unit, "accuracy", 0.1);
    range.mRangeMinimum = JSONHelper::ReadDouble(unit, "defaultRangeMinimum", -10.0);
    range.mRangeMaximum = JSONHelper::ReadDouble(unit, "defaultRangeMaximum", 10.0);

    const bool performRangeValidation = JSONHelper::ReadBool(unit, "performRangeValidation", false);
    const int mode = JSONHelper::ReadInt(unit, "numericOutputFormatMode", 1);
    const int exponentFormat = JSONHelper::ReadInt(unit, "exponentFormat", 0);
    const int negative = JSONHelper::ReadInt(unit, "negativeNumberLocaleSettings", 1);
    const int action = JSONHelper::ReadInt(unit, "rangeValidationAction", 2);
    // A flag, or a number that is true when not 0 (the time unit's form); anything else is true.
    bool isFlag = false;
    bool transition = JSONHelper::ReadBool(unit, "allowTransitionToScientificNotation", true, &isFlag);
    if (!isFlag) {
        bool isNumber = false;
        const int value = JSONHelper::ReadInt(unit, "allowTransitionToScientificNotation", 1, &isNumber);
        // The number 0 gives false and 1 gives true. With the key missing isNumber is false, so
        // the transition stays allowed.
        transition = !isNumber || value != 0;
    }
    const int significant = JSONHelper::ReadInt(unit, "significantFiguresDigitsCount", 3);
    const int fixed = JSONHelper::ReadInt(unit, "fixedPrecisionDigitsCount", 2);
    const int scientific = JSONHelper::ReadInt(unit, "scientificNotationDigitsCount", 3);
    const int engineering = JSONHelper::ReadInt(unit, "engineeringNotationDigitsCount", 3);
    const int lowerExponent = JSONHelper::ReadInt(unit, "lowerScientificNotationExponentTransitionThreshold", -4);
    const int upperExponent = JSONHelper::ReadInt(unit, "upperScientificNotationExponentTransitionThreshold", 7);
    const bool zeroDetection = JSONHelper::ReadBool(unit, "allowZeroThresholdDetection", false);
    const double lowerZero = JSONHelper::ReadDouble(unit, "lowerZeroDetectionThreshold", -1.0);
    double upperZero = JSONHelper::ReadDouble(unit, "upperZeroDetectionThreshold", 1.0);
    // An upper threshold beyond a million is replaced by zero: 2000000 becomes 0, while 1000000
    // itself is kept.
    if (upperZero > 1000000.0)
        upperZero = 0.0;

    if (mode >= 0 && mode <= 5)
        formatter.SetNumericOutputFormatMode(mode);
    formatter.SetSignificantFigures(significant);
    formatter.SetFixedPrecision(fixed);
    formatter.SetScientificNotationDigitsCount(scientific);
    formatter.SetEngineeringNotationDecimals(engineering);
    formatter.SetAllowAutoTransitionToScientificNotation(transition);
    formatter.SetScientificNotationExponentLowerTransitionThreshold(lowerExponent);
    formatter.SetScientificNotationExponentUpperTransitionThreshold(upperExponent);
    if (exponentFormat >= 0 && exponentFormat <= 3)
        formatter.SetExponentFormat(ScientificNotationExponentFormatMode(exponentFormat));
    if (negative >= 0 && negative <= 4)
        formatter.SetNegativeNumberFormat(negative);
    formatter.SetAllowZeroThresholdDetection(zeroDetection);
    formatter.SetZeroLevelLowerThreshold(lowerZero);
    formatter.SetZeroLevelUpperThreshold(upperZero);
    // An action outside 0 to 3 must not be cast to the enumeration, so then just the on/off flag
    // is passed on.
    if (action >= 0 && action <= 3)
        formatter.SetPerformRangeValidation(performRangeValidation, RangeValidationActions(action));
    else
        formatter.SetPerformRangeValidation(performRangeValidation);
    return true;
}

/*
 * Builds the JSON descriptions of sensors, data sources, units and live samples, works out display
 * names, and creates user-entered measurements and their runs. A sensor measurement's long name
 * starts as the source's own, may be replaced by a HardwareNames entry, then gets right-to-left
 * marks and last a channel or interface qualifier. Profile functions append to an object the
 * caller owns, using the allocator of the document it will join. Nothing is kept between calls:
 * repository, hardware, resources and locale are fetched anew each time.
 */
#include "engine/DataEngineHelper.h"

#include "Adapters/ZUnitConverter.h"
#include "DataSets/IDataInfo.h"
#include "Enumerations/ZSensorID.h"
#include "Formatting/ZNumberFormatter.h"
#include "Hardware/TorvuHardware.h"
#include "Repository/IRepository.h"
#include "Resources/ZHWResourceInfo.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sources/IIndependentMeasurement.h"
#include "Sources/ISensorMeasurement.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Sources/ZDataSummary.h"
#include "Strings/QStringHelper.h"
#include "Zelka/IInterface.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"
#include "catalogue/HardwareNames.h"
#include "request/JSONText.h"
#include "support/LocaleManager.h"

// These texts are the member names a reply's reader sees, and some differ from the constant's
// name, such as "defaultUnitId" and "GenericMeasType". Changing a text changes the reply format.
const char* const DataEngineHelper::JSONKey_MeasurementType = "measurementType";
const char* const DataEngineHelper::JSONKey_MeasurementDataType = "measurementDataType";
const char* const DataEngineHelper::JSONKey_MeasurementEUID = "measurementEUID";
const char* const DataEngineHelper::JSONKey_MeasurementName = "measurementName";
const char* const DataEngineHelper::JSONKey_ShortMeasName = "shortMeasName";
const char* const DataEngineHelper::JSONKey_MeasurementDefaultUnitType = "defaultUnitId";
const char* const DataEngineHelper::JSONKey_MeasurementHasRuns = "measurementHasRuns";
const char* const DataEngineHelper::JSONKey_MeasurementUnitName = "unitName";
const char* const DataEngineHelper::JSONKey_MeasurementUnitType = "unitType";
const char* const DataEngineHelper::JSONKey_MeasurementUnitFormat = "unitFormat";
const char* const DataEngineHelper::JSONKey_GenericMeasurementType = "GenericMeasType";
const char* const DataEngineHelper::JSONKey_IndependentType = "IndependentType";
const char* const DataEngineHelper::JSONKey_Enabled = "enabled";
const char* const DataEngineHelper::JSONKey_SamplingPeriod = "Period";
const char* const DataEngineHelper::JSONKey_ValueString = "valueString";

namespace {

using Allocator = DataEngineHelper::Allocator;

using JSONText::Text;

rapidjson::Value Id(const ExperimentUID& id, Allocator& allocator)
{
    return Text(id.toString(), allocator);
}

// StringRef stores the pointer without copying, so the key must outlive the document; literals and
// the JSONKey constants do. The value is moved into the object.
void Add(rapidjson::Value& object, const char* key, rapidjson::Value value, Allocator& allocator)
{
    object.AddMember(rapidjson::StringRef(key), value, allocator);
}

bool RightToLeft()
{
    return LocaleManager::getInstance()->isRightToLeftLanguage();
}

QString FromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The run-name pattern: key 20202 with its "%d" as a QString argument.
QString RunNamePattern()
{
    // Replaces each "%d", while GetRunNumberFormat changes just the first. QString::arg fills all
    // equal markers at once, so "Run %d" with arg(3) gives "Run 3", and a second "%d" would become
    // 3 as well.
    return LocaleManager::getInstance()->getQStringForKey(20202).replace(QStringLiteral("%d"), QStringLiteral("%1"));
}

// A source that is not an independent measurement, or is null, gives Undefined.
ZData::IndependentMeasurementType::Enum IndependentType(ZData::IDataSource* source)
{
    auto* independent = dynamic_cast<ZData::IIndependentMeasurement*>(source);
    return independent ? independent->GetIndependentMeasurementType() : ZData::IndependentMeasurementType::Undefined;
}

// A sensor measurement counts as enabled when its hardware measurement and
// that measurement's sensor are there, connected, enabled and turned on.
bool SensorMeasurementEnabled(ZData::IDataSource* source)
{
    auto* measurement = dynamic_cast<ZData::ISensorMeasurement*>(source);
    Zelka::IMeasurement* hardware = measurement ? measurement->GetMeasurement() : nullptr;
    Zelka::ISensor* sensor = hardware ? hardware->GetSensor() : nullptr;
    // A non-null sensor implies non-null hardware, because the sensor was fetched through it, so
    // the last test needs no null check of its own.
    return sensor && sensor->IsSensorConnected() && sensor->IsSensorEnabled() && sensor->IsSensorTurnedOn()
           && hardware->IsEnabled();
}

// Gives 0.0 for null or for any measurement that is not a TorvuMeasurement, which a caller cannot
// tell from a real reading of zero.
double ReadOneValue(Zelka::IMeasurement* measurement)
{
    auto* torvu = dynamic_cast<TorvuMeasurement*>(measurement);
    return torvu ? torvu->ReadOneValue() : 0.0;
}

} // namespace

// The sensor must not be null. When the hardware reports another sensor with the same id, the
// qualified name is used so that the two can be told apart; without a hardware instance the plain
// name is taken.
void DataEngineHelper::ConstructSensorProfile(rapidjson::Value& value, Zelka::ISensor* sensor, Allocator& allocator)
{
    bool duplicates = false;
    if (TorvuHardware* hardware = TorvuHardware::Instance())
        duplicates = hardware->CheckForDuplicateSensors(sensor->GetSensorID());
    const QString name = duplicates ? sensor->GetQualifiedName() : sensor->GetName();

    Add(value, "enabled", rapidjson::Value(sensor->IsSensorEnabled()), allocator);
    // Reported as connected only while it is also enabled, so a plugged-in but disabled sensor
    // shows false here.
    Add(value, "isConnected", rapidjson::Value(sensor->IsSensorConnected() && sensor->IsSensorEnabled()), allocator);
    Add(value, "isTurnedOff", rapidjson::Value(!sensor->IsSensorTurnedOn()), allocator);
    Add(value, "sensorEUID", Id(sensor->GetUniqueID(), allocator), allocator);
    Add(value, "sensorId", rapidjson::Value(sensor->GetSensorID()), allocator);
    // The same duplicates flag steers the lookup and the fallback, so both are qualified or both
    // are plain.
    Add(value, "sensorName", Text(GetOldOstranaSensorName(sensor, name, duplicates), allocator), allocator);
    Add(value, "isOnboardSensor", rapidjson::Value(sensor->IsOnboardSensor()), allocator);
    Add(value, "canZero", rapidjson::Value(sensor->SupportsZeroOnStart()), allocator);
}

// Without details the profile holds names, id, run flag and unit. With details it also carries the
// numeric types and the enabled state. The source must not be null.
void DataEngineHelper::ConstructDataSourceProfile(rapidjson::Value& value, ZData::IDataSource* source, bool details,
                                                  bool hasRuns, Allocator& allocator)
{
    QString name = GetDataSourceName(source);
    // Sensor names come back from GetDataSourceName with their marks already set. For the other
    // kinds of source this is where the long name gets them.
    if (RightToLeft())
        name = AdjustDataSourceNameForRTL(name);
    Add(value, JSONKey_MeasurementName, Text(name, allocator), allocator);
    Add(value, JSONKey_ShortMeasName, Text(GetDataSourceShortName(source), allocator), allocator);
    Add(value, JSONKey_MeasurementEUID, Id(source->GetID(), allocator), allocator);
    Add(value, JSONKey_MeasurementHasRuns, rapidjson::Value(hasRuns), allocator);
    ConstructUnitProfile(value, source->GetDefaultUnit(), source->GetDefaultUnitString(), allocator);
    if (!details)
        return;

    const ZData::DataSourceType::Enum type = source->GetDataSourceType();
    Add(value, JSONKey_MeasurementDefaultUnitType, rapidjson::Value(static_cast<int>(source->GetDefaultUnit())),
        allocator);
    // Sources that are not sensor measurements have no hardware state to ask about and count as
    // enabled.
    const bool enabled = type == ZData::DataSourceType::SensorMeasurement ? SensorMeasurementEnabled(source) : true;
    Add(value, JSONKey_Enabled, rapidjson::Value(enabled), allocator);
    // The cast is tried just for types that are independent measurements; for the others the
    // member is written as 0.
    const int independent =
        ZData::DataSourceType::IsIndependentMeasurementType(type) ? static_cast<int>(IndependentType(source)) : 0;
    Add(value, JSONKey_IndependentType, rapidjson::Value(independent), allocator);
    Add(value, JSONKey_GenericMeasurementType, rapidjson::Value(static_cast<int>(source->GetGenericMeasurementType())),
        allocator);
    Add(value, JSONKey_MeasurementType, rapidjson::Value(static_cast<int>(type)), allocator);
    // Present for user-entered columns alone: 1 for numeric data, 2 for any other data type, Mixed
    // included.
    if (type == ZData::DataSourceType::UserEnteredDataMeasurement)
        Add(value, JSONKey_MeasurementDataType,
            rapidjson::Value(source->GetDataType() == ZData::DataType::Numeric ? 1 : 2), allocator);
}

// The fallback text is shown when HardwareNames is out of service or has no name for the unit
// type, which lets a unit text held by the source itself come through.
void DataEngineHelper::ConstructUnitProfile(rapidjson::Value& value, ZData::UnitType::Enum unitType,
                                            const QString& fallbackUnitText, Allocator& allocator)
{
    Add(value, JSONKey_MeasurementUnitName, Text(GetOldOstranaUnitName(unitType, fallbackUnitText), allocator),
        allocator);
    Add(value, JSONKey_MeasurementUnitType, rapidjson::Value(static_cast<int>(unitType)), allocator);
}

// Takes one live reading, converts it to unitType if the hardware measures in another unit, and
// formats it with the measurement's own formatter.
void DataEngineHelper::ConstructSampleProfile(rapidjson::Value& value, ZData::ISensorMeasurement* measurement,
                                              ZData::UnitType::Enum unitType, bool withCalibration,
                                              bool noAutoScientific, Allocator& allocator)
{
    // A missing measurement still yields the three basic members, so a reader finds the same keys.
    // No calibration members are added in this case.
    if (!measurement) {
        Add(value, JSONKey_MeasurementEUID, Id(ExperimentUID(), allocator), allocator);
        Add(value, JSONKey_MeasurementUnitName, rapidjson::Value("", allocator), allocator);
        Add(value, JSONKey_ValueString, rapidjson::Value("0.0", allocator), allocator);
        return;
    }

    QString unitText = measurement->GetDefaultUnitString();
    // This is a local copy, so switching off scientific notation affects this sample and not the
    // measurement's own setting.
    ZNumberFormatter formatter = measurement->GetNumberFormatter();
    if (noAutoScientific)
        formatter.SetAllowAutoTransitionToScientificNotation(false);
    Zelka::IMeasurement* hardware = measurement->GetMeasurement();
    double sample = hardware ? ReadOneValue(hardware) : 0.0;
    // Value and unit text change together, so that the number is not labelled with the wrong unit.
    // Without hardware the sample stays 0.0 and the default unit text is kept.
    if (hardware && hardware->GetUnitType() != unitType) {
        if (ZHWResourceInfo* resources = ZHWResourceInfo::Instance())
            unitText = resources->GetLocalizedUnitName(unitType);
        ZUnitConverter converter;
        converter.SetInUnit(hardware->GetUnitType());
        converter.SetOutUnit(unitType);
        // The converter works in place on a ZDataValue, hence the wrapping and the reading back.
        ZDataValue converted(sample);
        converter.ConvertDataValueOut(converted);
        sample = converted.GetValue();
    }

    Add(value, JSONKey_MeasurementEUID, Id(measurement->GetID(), allocator), allocator);
    Add(value, JSONKey_MeasurementUnitName, Text(GetOldOstranaUnitName(unitType, unitText), allocator), allocator);
    Add(value, JSONKey_ValueString, Text(formatter.FormatString(sample), allocator), allocator);
    // The calibration value comes from the input measurement when there is one, otherwise from a
    // second reading of this measurement. It does not go through the conversion above, so it can
    // be in a different unit from the value string.
    if (withCalibration && hardware) {
        auto* torvu = dynamic_cast<TorvuMeasurement*>(hardware);
        TorvuMeasurement* input = torvu ? torvu->GetInputMeasurement() : nullptr;
        const double calibration = input ? input->ReadOneValue() : ReadOneValue(hardware);
        ZNumberFormatter calibrationFormatter;
        calibrationFormatter.SetNumericOutputFormatMode(SignificantFigures);
        // Five significant figures whatever the measurement's own format is: 1.2345678 is shown as
        // 1.2346.
        calibrationFormatter.SetSignificantFigures(5);
        Add(value, "calibrationY", rapidjson::Value(calibration), allocator);
        Add(value, "calibrationYFormatted", Text(calibrationFormatter.FormatString(calibration), allocator),
            allocator);
    }
}

// The definition asks for a single level of grouping, by data source.
void DataEngineHelper::SummarizeDataSources(ZData::IRepository& repository, ZDataSummary& summary)
{
    ZDataSummaryDefinition definition;
    definition.AddChildGroup(ZDataSummaryType::DataSource);
    repository.GetDataSummaryList(summary, definition, DataSummaryFilter::AnyVisibility,
                                  ZData::DataSetFilter::NormalSets, ZData::GenericMeasurementType::Enum(-1),
                                  ZData::UnitType::None, QList<ZData::GenericMeasurementType::Enum>());
}

// Sensor measurements go through the full naming steps and time sources get localized names. Any
// other source keeps its own long name. The source must not be null.
QString DataEngineHelper::GetDataSourceName(ZData::IDataSource* source)
{
    QString name = source->GetLongName();
    switch (source->GetDataSourceType()) {
    case ZData::DataSourceType::SensorMeasurement:
        return AdjustSensorMeasurementName(dynamic_cast<ZData::ISensorMeasurement*>(source), name, false);
    case ZData::DataSourceType::TimeMeasurement:
        // Plain time has its own translated string. The other time sources use the hardware
        // resources, and keep their long name when there is no resource instance.
        if (IndependentType(source) == ZData::IndependentMeasurementType::Time)
            return LocaleManager::getInstance()->getQStringForKey(14000);
        if (ZHWResourceInfo* resources = ZHWResourceInfo::Instance())
            return resources->GetLocalizedSensorMeasurementName(QStringLiteral("DateTimeMeas"));
        return name;
    default:
        return name;
    }
}

// Differs from the long name in that both kinds of time come from the hardware resources, under
// separate keys. For sensors, the true argument skips the HardwareNames lookup, so the source's
// own short name is the starting point.
QString DataEngineHelper::GetDataSourceShortName(ZData::IDataSource* source)
{
    QString name = source->GetShortName();
    switch (source->GetDataSourceType()) {
    case ZData::DataSourceType::SensorMeasurement:
        return AdjustSensorMeasurementName(dynamic_cast<ZData::ISensorMeasurement*>(source), name, true);
    case ZData::DataSourceType::TimeMeasurement:
        if (ZHWResourceInfo* resources = ZHWResourceInfo::Instance())
            return resources->GetLocalizedSensorMeasurementName(
                    IndependentType(source) == ZData::IndependentMeasurementType::Time ? QStringLiteral("time")
                                                                                      : QStringLiteral("DateTimeMeasSN"));
        return name;
    default:
        return name;
    }
}

// Puts a right-to-left mark before each parenthesis, so that a name in Latin letters keeps its
// brackets in place within right-to-left text.
QString DataEngineHelper::AdjustDataSourceNameForRTL(const QString& name)
{
    // Judges the script by the first character alone. A name starting with "é" (U+00E9) goes on,
    // while one starting with an Arabic letter such as U+0627 is returned unchanged.
    if (name.isEmpty() || name.at(0).unicode() > 0x00FE)
        return name;
    const int open = name.indexOf(QLatin1Char('('));
    const int close = name.indexOf(QLatin1Char(')'));
    // Needs an opening parenthesis that is not preceded by a closing one. "a) b (c" has the
    // closing one at 1 and the opening one at 5, so it stays as it is. An opening one without a
    // partner is still marked.
    if (open < 0 || (close >= 0 && open > close))
        return name;
    // "Force (N)" has 9 characters and grows to 11, with one mark before each parenthesis. The 4
    // extra places reserved cover two such pairs; longer results just reallocate.
    QString adjusted;
    adjusted.reserve(name.size() + 4);
    for (const QChar c : name) {
        // A mark already in place is kept: sensor names arrive adjusted once.
        if ((c == QLatin1Char('(') || c == QLatin1Char(')'))
            && (adjusted.isEmpty() || adjusted.back() != QStringHelper::mRightToLeftMarker))
            adjusted.append(QStringHelper::mRightToLeftMarker);
        adjusted.append(c);
    }
    return adjusted;
}

// The order matters: the HardwareNames lookup replaces the whole text, so it must run before marks
// and qualifiers are added, or they would be lost. A null measurement is accepted and gets the
// marks alone.
QString DataEngineHelper::AdjustSensorMeasurementName(ZData::ISensorMeasurement* measurement, const QString& name,
                                                      bool isShortName)
{
    QString result = name;
    if (measurement && !isShortName)
        result = GetOldOstranaSensorMeasurementName(measurement, result);
    if (RightToLeft())
        result = AdjustDataSourceNameForRTL(result);
    // Null measurements leave here, so the code below can dereference freely. So do measurements
    // that do not ask for a qualifier.
    if (!measurement || !measurement->GetShowDataSourceNameQualifier())
        return result;

    Zelka::ISensor* sensor = measurement->GetSensor();
    Zelka::IInterface* interface = sensor ? sensor->GetInterface() : nullptr;
    // A motor is told apart by its channel first. The interface name is added only if the same
    // sensor id also exists on another interface. This branch returns by itself, so the qualifiers
    // further down are not added on top.
    if (interface && ZData::SensorID::IsActunaMotor(sensor->GetSensorID())) {
        result = QStringHelper::BuildDataName(result, sensor->GetUniqueChannelIDString(), false, true);
        Zelka::IZelka* hardware = Zelka::Hardware();
        if (hardware && hardware->CheckForDuplicateSensorInOtherInterface(sensor->GetSensorID()))
            result = QStringHelper::BuildDataName(result, interface->GetName(), true, false);
        return result;
    }
    // An interface with a qualified name takes precedence over the measurement's own qualifier,
    // which is the last resort.
    if (interface && interface->HasQualifiedName())
        return QStringHelper::BuildDataName(result, interface->GetQualifiedName(), true, false);
    if (Zelka::IMeasurement* hardware = measurement->GetMeasurement()) {
        const bool title = hardware->IsUniqueChannelIDStringATitle();
        return QStringHelper::BuildDataName(result, measurement->GetDataSourceNameQualifier(), title, false);
    }
    return result;
}

// Returns the fallback for a null sensor, when HardwareNames is not in service, or when the lookup
// gives an empty name. The qualified lookup needs the sensor object, the plain one just its id.
QString DataEngineHelper::GetOldOstranaSensorName(Zelka::ISensor* sensor, const QString& fallback, bool qualified)
{
    if (!sensor || !HardwareNames::IsInService())
        return fallback;
    const QString name = FromStd(qualified ? HardwareNames::GetQualifiedSensorName(sensor)
                                           : HardwareNames::GetSensorName(sensor->GetSensorID()));
    return name.isEmpty() ? fallback : name;
}

QString DataEngineHelper::GetOldOstranaUnitName(ZData::UnitType::Enum unitType, const QString& fallback)
{
    if (!HardwareNames::IsInService())
        return fallback;
    int nameKey = 0;
    const QString name = FromStd(HardwareNames::GetUnitName(static_cast<int>(unitType), nameKey));
    return name.isEmpty() ? fallback : name;
}

QString DataEngineHelper::GetOldOstranaSensorMeasurementName(ZData::IDataMeasurement* measurement,
                                                             const QString& fallback)
{
    auto* sensorMeasurement = dynamic_cast<ZData::ISensorMeasurement*>(measurement);
    if (!sensorMeasurement || !HardwareNames::IsInService())
        return fallback;
    Zelka::ISensor* sensor = sensorMeasurement->GetSensor();
    Zelka::IMeasurement* hardware = sensorMeasurement->GetMeasurement();
    // The lookup key is the pair of sensor id and measurement id, so both objects must exist.
    if (!sensor || !hardware)
        return fallback;
    const QString name = FromStd(HardwareNames::GetMeasurementName(sensor->GetSensorID(), hardware->GetID()));
    return name.isEmpty() ? fallback : name;
}

// Adds the column, applies unit, number format and run behaviour, and makes sure it has a run to
// type into. Returns null when there is no repository or the new source is not a user-entered
// measurement.
ZData::IDataMeasurement* DataEngineHelper::CreateUEDMeasurement(const QString& name, const QString& unitText,
                                                                bool copyPriorDataSet,
                                                                bool keepDataSetsOfDeletedRuns,
                                                                const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return nullptr;
    const ZDataToken token = repository->AddUserEnteredData(name, ZData::DataType::Mixed, true, id);
    auto* measurement =
        dynamic_cast<ZData::IUserEnteredDataMeasurement*>(repository->GetDataMeasurement(token.GetDataSourceID()));
    if (!measurement)
        return nullptr;

    // Noted before the settings below are changed. A column that already has run data gets no
    // additional run 1 at the end.
    const bool hadRun = measurement->GetLatestData(ZData::DataParameter::DataGroup::Run) != nullptr;
    measurement->SetCustomUnit(unitText, false);
    ZNumberFormatter formatter = measurement->GetNumberFormatter();
    // Raises a fixed format without decimals to two, so 3.14159 shows as 3.14 and not 3. Other
    // modes and precisions are left alone. The formatter is a copy and has to be written back.
    if (formatter.GetNumericOutputFormatMode() == FixedDecimals && formatter.GetFixedPrecision() == 0) {
        formatter.SetFixedPrecision(2);
        measurement->SetNumberFormatter(formatter);
    }
    measurement->SetDataSetCreationFollowsRuns(true);
    // The argument says keep, the setting says delete, hence the negation. Keeping the sets also
    // leaves the column out of GetNonProtectedUEDMeasurements.
    measurement->SetDataSetDeletionFollowsRuns(!keepDataSetsOfDeletedRuns);
    measurement->SetNewDataSetCopiesPriorDataSet(copyPriorDataSet);
    if (!hadRun) {
        ExperimentUID setId;
        measurement->CreateUEDDataSet(setId, RunNamePattern().arg(1), 1);
    }
    return measurement;
}

unsigned int DataEngineHelper::CreateNextUEDRun(ExperimentUID id)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* source = repository ? repository->GetDataMeasurement(id) : nullptr;
    auto* measurement = dynamic_cast<ZData::IUserEnteredDataMeasurement*>(source);
    // A successful cast implies that source is not null, so its type can be read after the first
    // test.
    if (!measurement || source->GetDataSourceType() != ZData::DataSourceType::UserEnteredDataMeasurement)
        return 0;

    // The new number is one above the latest run's: after run 4 comes 5. A column without run data
    // starts at 1, and so does one whose latest set has no info, as 0 + 1.
    unsigned int number = 1;
    if (measurement->GetLatestData(ZData::DataParameter::DataGroup::Run)) {
        ZData::IDataInfo* latest =
            measurement->GetDataInfo(measurement->GetLatestDataSetID(ZData::DataParameter::DataGroup::Run));
        number = (latest ? latest->GetDataGroupNumber() : 0) + 1;
    }
    ExperimentUID setId;
    measurement->CreateUEDDataSet(setId, RunNamePattern().arg(number), number);
    // CreateUEDDataSet fills in setId. Looking the set up again returns the number it really
    // carries, or 0 if it was not created, which the request handler treats as failure.
    ZData::IDataInfo* created = measurement->GetDataInfo(setId);
    return created ? created->GetDataGroupNumber() : 0;
}

QString DataEngineHelper::GetRunNumberFormat()
{
    QString format = LocaleManager::getInstance()->getQStringForKey(20202);
    const int placeholder = format.indexOf(QStringLiteral("%d"));
    // The 2 is the length of "%d". A text without it is returned unchanged, so callers should look
    // for "%1" before calling arg.
    if (placeholder >= 0)
        format.replace(placeholder, 2, QStringLiteral("%1"));
    return format;
}

// The reply gets a "result" object with the period in every case. An unknown id, a missing
// repository or a measurement without a sensor gives 0.0.
void DataEngineHelper::GetMeasurementSamplePeriod(ExperimentUID id, JSONDocument& reply)
{
    double period = 0.0;
    ZData::IRepository* repository = ZData::Repository();
    ZData::ISensorMeasurement* measurement = repository ? repository->GetSensorMeasurement(id) : nullptr;
    if (Zelka::ISensor* sensor = measurement ? measurement->GetSensor() : nullptr)
        period = sensor->GetSamplePeriod(true);
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(JSONKey_SamplingPeriod), rapidjson::Value(period), allocator);
    reply.AddMember("result", result, allocator);
}

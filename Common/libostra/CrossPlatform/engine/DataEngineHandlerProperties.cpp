/*
 * Translates a data source's range, number format, user-entered behaviour and colour to JSON and
 * back. The Construct methods append members to an object the caller owns, and the getters look up
 * the source by ID and combine them. In the other direction SetMeasurementProperties hands the
 * request to ApplyMeasurementProperties, which checks it against the member tables before it
 * writes to the source. The range and format members are written under the same names that the
 * tables require, so a change to one side needs the same change on the other.
 */
#include "engine/DataEngineHandler.h"
#include "request/ParamReader.h"

#include "Colors/ZColor.h"
#include "Formatting/ZNumberFormatter.h"
#include "Repository/IRepository.h"
#include "Sources/IDataSource.h"
#include "Sources/ISensorMeasurement.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Zelka/IMeasurement.h"
#include "engine/DataEngineHelper.h"
#include "request/JSONRPCInterface.h"

namespace {

using Allocator = rapidjson::Document::AllocatorType;

// Gives null unless both the stored type and the C++ class say the source is user-entered. A null
// source is allowed, so callers can use the result as their only test.
ZData::IUserEnteredDataMeasurement* UserEntered(ZData::IDataSource* source)
{
    if (!source || source->GetDataSourceType() != ZData::DataSourceType::UserEnteredDataMeasurement)
        return nullptr;
    return dynamic_cast<ZData::IUserEnteredDataMeasurement*>(source);
}

// A dynamic_cast of null yields null, so this accepts a null source. The result may also be null
// for a sensor measurement, and callers must test it.
Zelka::IMeasurement* HardwareMeasurement(ZData::IDataSource* source)
{
    auto* sensorMeasurement = dynamic_cast<ZData::ISensorMeasurement*>(source);
    return sensorMeasurement ? sensorMeasurement->GetMeasurement() : nullptr;
}

using Kind = ParamType;

// A member's name in the request and the JSON type it must have.
struct Member
{
    const char* name;
    Kind kind;
};

// ApplyMeasurementProperties reads these with the Required calls and has no fallback for a missing
// one. A new Required read there needs an entry here, with the matching kind.
const Member kRequired[] = {
        {"displayRangeMinimum", Kind::Number},
        {"displayRangeMaximum", Kind::Number},
        {"accuracy", Kind::Number},
        {"performRangeValidation", Kind::Bool},
        {"numericOutputFormatMode", Kind::Int},
        {"exponentFormat", Kind::Int},
        {"negativeNumberLocaleSettings", Kind::Int},
        {"rangeValidationAction", Kind::Int},
        {"significantFiguresDigitsCount", Kind::Int},
        {"fixedPrecisionDigitsCount", Kind::Int},
        {"scientificNotationDigitsCount", Kind::Int},
        {"engineeringNotationDigitsCount", Kind::Int},
        {"allowTransitionToScientificNotation", Kind::Bool},
        {"lowerScientificNotationExponentTransitionThreshold", Kind::Int},
        {"upperScientificNotationExponentTransitionThreshold", Kind::Int},
        {"allowZeroThresholdDetection", Kind::Bool},
        {"lowerZeroDetectionThreshold", Kind::Number},
        {"upperZeroDetectionThreshold", Kind::Number},
};

// A request may leave these out, and the property concerned then keeps its value.
const Member kOptional[] = {
        {"measurementName", Kind::String},
        {"unitName", Kind::String},
        {"defaultUnitId", Kind::Int},
};

// Demanded only when the source is user-entered; for other sources they are not looked at.
const Member kUserEntered[] = {
        {"protectDataFromRunDeletion", Kind::Bool},
        {"getNewSetGetsPriorSetDataBool", Kind::Bool},
};

// Every member is checked before the first change.
bool PropertiesValid(ParamReader& reader, ZData::IDataSource* source)
{
    // The loops do not stop at a bad member. The reader keeps the refusal, and it is asked for
    // once at the end.
    for (const Member& member : kRequired)
        reader.Require(member.name, member.kind);
    for (const Member& member : kOptional)
        reader.Find(member.name, member.kind);
    if (UserEntered(source))
        for (const Member& member : kUserEntered)
            reader.Require(member.name, member.kind);
    return !reader.Refused();
}

} // namespace

// Reports two ranges: the default one comes from the sensor hardware, the display one from the
// source. For a source without hardware whose display range is 0 to 50, the default range stays
// -10 to 10, the display range is 0 to 50 and the accuracy is 0. A null source gives -10 to 10 for
// both.
void DataEngineHandler::ConstructDataSourceRangeProfile(rapidjson::Value& object, ZData::IDataSource* source,
                                                        Allocator& allocator)
{
    double defaultMinimum = -10.0;
    double defaultMaximum = 10.0;
    double displayMinimum = -10.0;
    double displayMaximum = 10.0;
    double accuracy = 0.0;
    if (source) {
        if (Zelka::IMeasurement* measurement = HardwareMeasurement(source)) {
            defaultMinimum = measurement->GetTypicalMinimum();
            defaultMaximum = measurement->GetTypicalMaximum();
            accuracy = measurement->GetAccuracy();
        }
        displayMinimum = source->GetMinimumTypicalValue();
        displayMaximum = source->GetMaximumTypicalValue();
    }
    object.AddMember("defaultRangeMinimum", defaultMinimum, allocator);
    object.AddMember("defaultRangeMaximum", defaultMaximum, allocator);
    object.AddMember("displayRangeMinimum", displayMinimum, allocator);
    object.AddMember("displayRangeMaximum", displayMaximum, allocator);
    object.AddMember("accuracy", accuracy, allocator);
}

// A null source is described by a default-constructed formatter, so the full set of members is
// present either way.
void DataEngineHandler::ConstructNumberFormatterProfile(rapidjson::Value& object, ZData::IDataSource* source,
                                                        Allocator& allocator)
{
    const ZNumberFormatter formatter = source ? source->GetNumberFormatter() : ZNumberFormatter();
    // The formatter hands these back through reference parameters, so the variables must exist
    // before the calls and start with defined values.
    double lowerZero = 0.0;
    double upperZero = 0.0;
    formatter.GetZeroLevelThresholds(lowerZero, upperZero);
    bool validate = false;
    RangeValidationActions action{};
    formatter.GetRangeValidationSettings(validate, action);
    // Enum values travel as plain integers. ApplyMeasurementProperties checks their range before
    // it casts them back.
    object.AddMember("numericOutputFormatMode", static_cast<int>(formatter.GetNumericOutputFormatMode()), allocator);
    object.AddMember("significantFiguresDigitsCount", formatter.GetSignificantFigures(), allocator);
    object.AddMember("fixedPrecisionDigitsCount", formatter.GetFixedPrecision(), allocator);
    object.AddMember("scientificNotationDigitsCount", formatter.GetScientificNotationDigitsCount(), allocator);
    object.AddMember("engineeringNotationDigitsCount", formatter.GetEngineeringNotationDecimals(), allocator);
    object.AddMember("allowTransitionToScientificNotation", formatter.GetAllowAutoTransitionToScientificNotation(),
                     allocator);
    object.AddMember("lowerScientificNotationExponentTransitionThreshold",
                     formatter.GetLowerScientificTransitionThresholdExponent(), allocator);
    object.AddMember("upperScientificNotationExponentTransitionThreshold",
                     formatter.GetUpperScientificTransitionThresholdExponent(), allocator);
    object.AddMember("exponentFormat", static_cast<int>(formatter.GetExponentFormat()), allocator);
    object.AddMember("negativeNumberLocaleSettings", formatter.GetNegativeNumberFormat(), allocator);
    object.AddMember("allowZeroThresholdDetection", formatter.GetAllowZeroThresholdDetection(), allocator);
    object.AddMember("lowerZeroDetectionThreshold", lowerZero, allocator);
    object.AddMember("upperZeroDetectionThreshold", upperZero, allocator);
    object.AddMember("performRangeValidation", validate, allocator);
    object.AddMember("rangeValidationAction", static_cast<int>(action), allocator);
}

// Adds nothing for a source that is not user-entered, so it can be called for any source.
void DataEngineHandler::ConstructUEDBehaviorProfile(rapidjson::Value& object, ZData::IDataSource* source,
                                                    Allocator& allocator)
{
    ZData::IUserEnteredDataMeasurement* column = UserEntered(source);
    if (!column)
        return;
    // The page's flag is the opposite of the stored one: if deletion follows the runs, the data is
    // not protected and false is sent. ApplyMeasurementProperties negates it again when writing.
    object.AddMember(rapidjson::StringRef(JSONKey_UEDProtectFromRunDeletion), !column->DataSetDeletionFollowsRuns(),
                     allocator);
    object.AddMember(rapidjson::StringRef(JSONKey_UEDNewSetGetsPriorData), column->NewDataSetCopiesPriorDataSet(),
                     allocator);
}

void DataEngineHandler::ConstructPreferredColorProfile(rapidjson::Value& object, ZData::IDataSource* source,
                                                       Allocator& allocator)
{
    if (!source)
        return;
    const QByteArray color = source->GetPreferredColor().GetRGBHexString().toUtf8();
    object.AddMember(rapidjson::StringRef(JSONKey_UsePreferredColor), source->GetUsePreferredColor(), allocator);
    // The text is copied into the allocator because the local byte array is gone when this method
    // returns.
    object.AddMember(rapidjson::StringRef(JSONKey_PreferredColor),
                     rapidjson::Value(color.constData(), static_cast<rapidjson::SizeType>(color.size()), allocator),
                     allocator);
}

// An unknown ID still yields a complete set of members, filled with the default range and format.
// The two getters below treat that case differently.
void DataEngineHandler::ConstructDataSourcePropertyProfile(rapidjson::Value& object, ExperimentUID id,
                                                           JSONDocument& reply)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataSource* source = repository ? repository->GetDataSource(id) : nullptr;
    ConstructDataSourceRangeProfile(object, source, reply.GetAllocator());
    ConstructNumberFormatterProfile(object, source, reply.GetAllocator());
}

void DataEngineHandler::GetMeasurementProperties(ExperimentUID id, JSONDocument& reply)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataSource* source = repository ? repository->GetDataSource(id) : nullptr;
    // For an unknown ID the reply gets no "result" member at all.
    if (!source)
        return;
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    // The helpers append to the same object, and AddMember does not look for an existing name.
    // Members added by one must therefore not be repeated by another.
    DataEngineHelper::ConstructDataSourceProfile(result, source, true, false, allocator);
    ConstructDataSourceRangeProfile(result, source, allocator);
    ConstructNumberFormatterProfile(result, source, allocator);
    ConstructUEDBehaviorProfile(result, source, allocator);
    ConstructPreferredColorProfile(result, source, allocator);
    reply.AddMember("result", result, allocator);
}

// An unknown ID gives an empty "result" object, so the member is present in either case.
void DataEngineHandler::GetMeasurementNumberFormatter(ExperimentUID id, JSONDocument& reply)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataSource* source = repository ? repository->GetDataSource(id) : nullptr;
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    if (source)
        ConstructNumberFormatterProfile(result, source, allocator);
    reply.AddMember("result", result, allocator);
}

// Returns false only when the properties are refused, which happens before the first write. A null
// source returns true with nothing written and profileOut untouched. Otherwise profileOut is
// filled only for user-entered sources.
bool DataEngineHandler::ApplyMeasurementProperties(ZData::IDataSource* source, const rapidjson::Value& properties,
                                                   rapidjson::Value& profileOut, Allocator& allocator)
{
    if (!source)
        return true;
    // The properties are a member of the request's; read on their own, their
    // refusal is this answer's alone.
    ParamReader p(properties);
    // The object test comes first, so members are looked up only in a real JSON object.
    if (!properties.IsObject() || !PropertiesValid(p, source))
        return false;

    QString name;
    if (p.String("measurementName", name))
        source->SetLongName(name);
    QString unit;
    if (p.String("unitName", unit))
        if (source->GetBaseUnit() == ZData::UnitType::Custom)
            source->SetGenericTypeAndCustomUnit(static_cast<ZData::GenericMeasurementType::Enum>(1000), unit, false);
    int defaultUnit = 0;
    if (p.Int("defaultUnitId", defaultUnit))
        source->SetDefaultUnit(static_cast<ZData::UnitType::Enum>(defaultUnit));
    source->SetMinimumTypicalValue(p.RequiredNumber("displayRangeMinimum"));
    source->SetMaximumTypicalValue(p.RequiredNumber("displayRangeMaximum"));
    source->SetDefaultAccuracy(p.RequiredNumber("accuracy"));

    // This is a copy. The changes below reach the source only through SetNumberFormatter at the
    // end, so a new setting must go before that call.
    ZNumberFormatter formatter = source->GetNumberFormatter();
    const int mode = p.RequiredInt("numericOutputFormatMode");
    // A number outside the list of modes is skipped without an error: 5 is applied, while 6 leaves
    // the current mode in place. The exponent and negative formats below follow the same pattern
    // with their own limits.
    if (mode >= 0 && mode <= 5)
        formatter.SetNumericOutputFormatMode(mode);
    formatter.SetSignificantFigures(p.RequiredInt("significantFiguresDigitsCount"));
    formatter.SetFixedPrecision(p.RequiredInt("fixedPrecisionDigitsCount"));
    formatter.SetScientificNotationDigitsCount(p.RequiredInt("scientificNotationDigitsCount"));
    formatter.SetEngineeringNotationDecimals(p.RequiredInt("engineeringNotationDigitsCount"));
    formatter.SetAllowAutoTransitionToScientificNotation(p.RequiredBool("allowTransitionToScientificNotation"));
    formatter.SetScientificNotationExponentLowerTransitionThreshold(
        p.RequiredInt("lowerScientificNotationExponentTransitionThreshold"));
    formatter.SetScientificNotationExponentUpperTransitionThreshold(
        p.RequiredInt("upperScientificNotationExponentTransitionThreshold"));
    const int exponent = p.RequiredInt("exponentFormat");
    if (exponent >= 0 && exponent <= 3)
        formatter.SetExponentFormat(static_cast<ScientificNotationExponentFormatMode>(exponent));
    const int negative = p.RequiredInt("negativeNumberLocaleSettings");
    if (negative >= 0 && negative <= 4)
        formatter.SetNegativeNumberFormat(negative);
    formatter.SetAllowZeroThresholdDetection(p.RequiredBool("allowZeroThresholdDetection"));
    formatter.SetZeroLevelLowerThreshold(p.RequiredNumber("lowerZeroDetectionThreshold"));
    formatter.SetZeroLevelUpperThreshold(p.RequiredNumber("upperZeroDetectionThreshold"));
    const bool validate = p.RequiredBool("performRangeValidation");
    const int action = p.RequiredInt("rangeValidationAction");
    // The on/off switch is applied in either case. An action outside 0 to 3, such as 4, is not
    // cast to the enum, and the form without an action is called instead.
    if (action >= 0 && action <= 3)
        formatter.SetPerformRangeValidation(validate, static_cast<RangeValidationActions>(action));
    else
        formatter.SetPerformRangeValidation(validate);
    source->SetNumberFormatter(formatter);

    if (ZData::IUserEnteredDataMeasurement* column = UserEntered(source)) {
        // Protecting the data means that its deletion does not follow the runs, hence the
        // negation: true from the page stores false.
        column->SetDataSetDeletionFollowsRuns(!p.RequiredBool(JSONKey_UEDProtectFromRunDeletion));
        column->SetNewDataSetCopiesPriorDataSet(p.RequiredBool(JSONKey_UEDNewSetGetsPriorData));
        profileOut.SetObject();
        // Built after both setters, so the profile shows what the column now holds and not merely
        // what was asked for.
        ConstructUEDBehaviorProfile(profileOut, source, allocator);
    }

    // The switch and the colour are optional and independent: a request with only one of them
    // leaves the other as it was.
    if (const rapidjson::Value* use = p.Optional(JSONKey_UsePreferredColor, ParamType::Bool))
        source->SetUsePreferredColor(use->GetBool());
    QString color;
    if (ParamReader::Text(p.Optional(JSONKey_PreferredColor, ParamType::String), color))
        source->SetPreferredColor(ZColor::FromRGBHexString(color));
    return true;
}

// A refused request gets only the error code, without "result" or "profile". The caller should
// pass a profileOut that is not yet an object, because its type later decides whether a profile is
// sent.
void DataEngineHandler::SetMeasurementProperties(ExperimentUID id, const rapidjson::Value& properties,
                                                 rapidjson::Value& profileOut, JSONDocument& reply)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataSource* source = repository ? repository->GetDataSource(id) : nullptr;
    Allocator& allocator = reply.GetAllocator();
    if (!ApplyMeasurementProperties(source, properties, profileOut, allocator)) {
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
        return;
    }
    reply.AddMember("result", true, allocator);
    // ApplyMeasurementProperties makes this an object only for user-entered sources. AddMember
    // then moves it into the reply, so the caller's value is null afterwards.
    if (profileOut.IsObject())
        reply.AddMember("profile", profileOut, allocator);
}

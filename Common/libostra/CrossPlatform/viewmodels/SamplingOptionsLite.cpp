/*
 * Reads a sampling request from JSON into typed records, writes sensor, scope and measurement
 * records back out as script text, and picks a display unit for a rate. Reading is all or nothing:
 * each reader returns at the first member it cannot take and sets mRead as its last step, so
 * callers must check that flag before using the fields. The main constructor reads both conditions
 * first, then the common settings, then the per-sensor rates, and looks up sensors in the hardware
 * manager once the whole list has passed. The ToJSON methods build their text from the small
 * formatting helpers at the top.
 */
#include "viewmodels/SamplingOptionsLite.h"

#include "viewmodels/ExperimentControlViewModel.h"
#include "support/LocaleManager.h"
#include "hardware/TorvuLibShim.h"
#include "engine/DataEngineHelper.h"
#include "request/EventManager.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"

#include "Resources/ZHWResourceInfo.h"
#include "Repository/IRepository.h"
#include "Sources/IDataSource.h"
#include "Sources/ISensorMeasurement.h"
#include "Zelka/ICalibration.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

namespace SamplingOptionsText {

QString Number(double value)
{
    // Six significant digits round the value, so 59.99999 travels as 60 and a rate sent to the
    // page need not come back bit for bit equal.
    return EventManager::FormatJavascriptNumber(value, 'g', 6);
}

QString Rate(const SamplingRate& rate)
{
    return QStringLiteral("{Value: ") + Number(rate.GetValue()) + QStringLiteral(", UnitType: ")
           + QString::number(int(rate.GetUnit())) + QLatin1Char('}');
}

// The unit key here is Units, while Rate writes UnitType, so the two texts are not interchangeable
// for a script that reads the unit.
QString Quantity(const ZPhysicalQuantity& quantity)
{
    return QStringLiteral("{Value: ") + Number(quantity.GetValue()) + QStringLiteral(", Units: ")
           + QString::number(int(quantity.GetUnit())) + QLatin1Char('}');
}

QString Quoted(const QString& text, QChar quote)
{
    // The escape runs on the bare text before the quotes go on; escaping the joined string would
    // also alter the enclosing quotes.
    return quote + EventManager::EscapeJavascriptString(text) + quote;
}

QString Id(const ExperimentUID& id, QChar quote)
{
    // No escaping is needed: a braced id holds just hex digits, hyphens and braces.
    return quote + id.toString(QUuid::WithBraces) + quote;
}

QString Bool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace SamplingOptionsText

using namespace SamplingOptionsText;

namespace {

const ZData::UnitType::Enum kSeconds = ZData::UnitType::Seconds;

// Members of the request's "SamplingOptions", read where they are there with
// their type; the options are read only when every one is.
const rapidjson::Value* Member(const rapidjson::Value* object, const char* name)
{
    return ParamReader::Optional(object, name, ParamType::Any);
}

// This reader and the three after it work in two steps: look the member up with the wanted JSON
// type, then convert it into out. The bool result lets callers chain them with ||, which stops at
// the first member that fails.
bool ReadBool(const rapidjson::Value* object, const char* name, bool& out)
{
    return ParamReader::Bool(ParamReader::Optional(object, name, ParamType::Bool), out);
}

bool ReadInt(const rapidjson::Value* object, const char* name, int& out)
{
    return ParamReader::Int(ParamReader::Optional(object, name, ParamType::Int), out);
}

bool ReadNumber(const rapidjson::Value* object, const char* name, double& out)
{
    return ParamReader::Number(ParamReader::Optional(object, name, ParamType::Number), out);
}

bool ReadId(const rapidjson::Value* object, const char* name, ExperimentUID& out)
{
    return ParamReader::IdOf(ParamReader::Optional(object, name, ParamType::String), out);
}

// {"Value": number, "UnitType": integer}
bool ReadRate(const rapidjson::Value* object, const char* name, SamplingRate& out)
{
    const rapidjson::Value* rate = Member(object, name);
    double value = 0.0;
    int unit = 0;
    if (!rate || !rate->IsObject() || !ReadNumber(rate, "Value", value) || !ReadInt(rate, "UnitType", unit))
        return false;
    // Assigned after both parts are in hand, so a failed read leaves the caller's rate as it was.
    // With Value 20 and UnitType 7936, out becomes 20 in unit 7936.
    out = SamplingRate(value, ZData::UnitType::Enum(unit));
    return true;
}

SamplingRate Seconds(double period)
{
    return SamplingRate(period, kSeconds);
}

} // namespace

// Any early return leaves mRead false, yet fields read before that point keep their new values. A
// condition with a good Enabled but no Type, for instance, has mEnabled set and is still unread.
SamplingOptionsLite::StartStopCondition::StartStopCondition(const rapidjson::Value& params, bool isStart)
{
    const rapidjson::Value* condition
            = Member(Member(&params, "SamplingOptions"), isStart ? "StartCondition" : "StopCondition");
    if (!condition || !condition->IsObject())
        return;
    int type = 0;
    int mode = 0;
    // Needed for a disabled condition too: Enabled being false does not excuse the other members.
    if (!ReadBool(condition, "Enabled", mEnabled) || !ReadInt(condition, "Type", type)
        || !ReadInt(condition, "TriggerMode", mode) || !ReadId(condition, "MeasurementEUID", mMeasurementEUID))
        return;
    mType = type;
    mTriggerMode = ZData::TriggerMode::Enum(mode);
    // The threshold object itself is required, even when it carries no number.
    const rapidjson::Value* threshold = Member(condition, "Threshold");
    if (!threshold || !threshold->IsObject())
        return;
    // Only a number makes a threshold; it then needs its unit.
    const rapidjson::Value* value = Member(threshold, "Value");
    // A missing or null Value passes and leaves mThreshold at its default, while a Value of 2.5
    // without UnitType fails the whole condition. Integers count as numbers here and are widened
    // to double.
    if (value && value->IsNumber()) {
        int unit = 0;
        if (!ReadInt(threshold, "UnitType", unit))
            return;
        mThreshold = ZPhysicalQuantity(value->GetDouble(), ZData::UnitType::Enum(unit));
    }
    // A stop condition skips these two members and keeps their defaults of 0 and false; a start
    // condition without them is unread.
    if (isStart
        && (!ReadNumber(condition, "PreRecordTime", mPreRecordTime)
            || !ReadBool(condition, "TriggerOnSensor", mTriggerOnSensor)))
        return;
    mRead = true;
}

// Both conditions look up SamplingOptions in params for themselves and are built in the
// initializer list, so their mRead flags are ready for the first check in the body.
SamplingOptionsLite::SamplingOptionsLite(const rapidjson::Value& params)
    : mStartCondition(params, true), mStopCondition(params, false)
{
    const rapidjson::Value* options = Member(&params, "SamplingOptions");
    if (!options || !options->IsObject() || !mStartCondition.mRead || !mStopCondition.mRead)
        return;
    int mode = 0;
    if (!ReadRate(options, "CommonSampleRate", mCommonSampleRate) || !ReadInt(options, "RecordingMode", mode)
        || !ReadBool(options, "UseCommonSampleRate", mUseCommonSampleRate)
        || !ReadId(options, "TargetSensor", mTargetSensor))
        return;
    mRecordingMode = ZData::RecordingMode::Enum(mode);
    const rapidjson::Value* sensors = Member(options, "SensorsSamplingOptions");
    if (!sensors || !sensors->IsArray())
        return;
    // Element 0 of each pair is not used; a later pair of the same sensor wins.
    QMap<ExperimentUID, SamplingRate> rates;
    for (const rapidjson::Value& pair : sensors->GetArray()) {
        // One malformed pair rejects the whole request. The size test has to come before pair[1],
        // because RapidJSON does not allow indexing past the end. An empty array is accepted and
        // gives no sensor options.
        if (!pair.IsArray() || pair.Size() < 2 || !pair[1].IsObject())
            return;
        ExperimentUID id;
        SamplingRate current;
        if (!ReadId(&pair[1], "SensorEUID", id) || !ReadRate(&pair[1], "CurrentRate", current))
            return;
        // Insert replaces the value under an existing key: rates of 10 for sensor A, 5 for B and
        // then 20 for A end as A at 20 and B at 5.
        rates.insert(id, current);
    }
    // Filled from the finished map rather than inside the loop above, so a bad pair late in the
    // array leaves no half-filled options, and a sensor listed twice is looked up once.
    for (auto it = rates.constBegin(); it != rates.constEnd(); ++it)
        mSensorsSamplingOptions.insert(it.key(), SensorSamplingOptions(it.key(), it.value()));
    mRead = true;
}

// The id and current rate come from the caller and are kept even when the sensor is not found; the
// remaining fields come from the hardware.
SamplingOptionsLite::SensorSamplingOptions::SensorSamplingOptions(const ExperimentUID& sensor,
                                                                  const SamplingRate& current)
    : mSensorEUID(sensor), mCurrentRate(current)
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    Zelka::ISensor* found = hardware ? hardware->GetSensor(sensor) : nullptr;
    if (!found)
        return;
    mName = ExperimentControlViewModel::GetLocalizedSensorName(found);
    mQualifier = ExperimentControlViewModel::GetSensorQualifier(found);
    // The hardware reports periods, so the slowest rate is the longest period. Wrapping them as
    // seconds keeps that meaning, where hertz would turn the range around.
    mSlowestSampleRate = Seconds(found->GetSlowestSamplePeriod());
    mFastestSampleRate = Seconds(found->GetFastestSamplePeriod(true, false));
    mDefaultSampleRate = Seconds(found->GetDefaultSamplePeriod());
    mIsOnboard = found->IsOnboardSensor();
    mIsConnected = found->IsSensorConnected();
    mEnabled = found->IsSensorTurnedOn();
    mCanChangeSampleRate = found->CanChangeSampleRate();
}

// The first member carries no leading comma and each later one brings its own, so a new member can
// go anywhere after SensorEUID without leaving a stray comma.
QString SamplingOptionsLite::SensorSamplingOptions::ToJSON() const
{
    QString text = QStringLiteral("{");
    text += QStringLiteral(" SensorEUID: ") + Id(mSensorEUID);
    text += QStringLiteral(",Name: ") + Quoted(mName);
    text += QStringLiteral(",Qualifier: ") + Quoted(mQualifier);
    text += QStringLiteral(",SlowestSampleRate: ") + Rate(mSlowestSampleRate);
    text += QStringLiteral(",FastestSampleRate: ") + Rate(mFastestSampleRate);
    text += QStringLiteral(",DefaultSampleRate: ") + Rate(mDefaultSampleRate);
    text += QStringLiteral(",CurrentRate: ") + Rate(mCurrentRate);
    text += QStringLiteral(",IsOnboard: ") + Bool(mIsOnboard);
    text += QStringLiteral(",IsConnected: ") + Bool(mIsConnected);
    text += QStringLiteral(",CanChangeSampleRate: ") + Bool(mCanChangeSampleRate);
    text += QStringLiteral(",Enabled:") + Bool(mEnabled);
    return text + QLatin1Char('}');
}

SamplingOptionsLite::ScopeSamplingOptions::ScopeSamplingOptions(bool enabled, const ExperimentUID& sensor,
                                                                const ExperimentUID& measurement,
                                                                const SamplingRate& rate)
    : mEnabled(enabled), mSensorEUID(sensor), mMeasurementEUID(measurement), mSampleRate(rate)
{
}

QString SamplingOptionsLite::ScopeSamplingOptions::ToJSON() const
{
    QString text = QStringLiteral("{");
    text += QStringLiteral(" Enabled: ") + Bool(mEnabled);
    text += QStringLiteral(",SensorEUID: ") + Id(mSensorEUID);
    text += QStringLiteral(",MeasurementEUID: ") + Id(mMeasurementEUID);
    text += QStringLiteral(",SampleRate: ") + Rate(mSampleRate);
    return text + QLatin1Char('}');
}

// Finds the hardware measurement by one of two routes and copies its properties. If neither gives
// one, the id is kept and the rest stays at its defaults, so ToJSON still writes a complete
// record.
SamplingOptionsLite::MeasurementOptions::MeasurementOptions(const ExperimentUID& measurement)
    : mMeasurementEUID(measurement)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataSource* source = repository ? repository->GetDataSource(measurement) : nullptr;
    Zelka::IMeasurement* hardware = nullptr;
    // A sensor-measurement source supplies its own hardware measurement, with no second try
    // through the manager if that gives null. An id without a source, or with a source of another
    // type, is asked of the hardware manager instead.
    if (source && source->GetDataSourceType() == ZData::DataSourceType::SensorMeasurement) {
        if (auto* sensorMeasurement = dynamic_cast<ZData::ISensorMeasurement*>(source))
            hardware = sensorMeasurement->GetMeasurement();
    } else if (Zelka::IZelka* manager = Zelka::Hardware()) {
        hardware = manager->GetMeasurement(measurement);
    }
    if (!hardware)
        return;
    const Zelka::ICalibration* calibration = hardware->GetCalibration();
    // Having a calibration object is not enough: a preferred type of 0 also counts as not
    // calibratable.
    mCanCalibrate = calibration && calibration->GetPreferredCalibrationType() != 0;
    mMeasurementID = hardware->GetID();
    // The data source's name takes precedence over the hardware's. Whichever is used then gets the
    // right-to-left adjustment; the short name does not.
    mName = source ? DataEngineHelper::GetDataSourceName(source) : hardware->GetName();
    if (LocaleManager::getInstance()->isRightToLeftLanguage())
        mName = DataEngineHelper::AdjustDataSourceNameForRTL(mName);
    mShortName = hardware->GetShortName();
    if (Zelka::ISensor* sensor = hardware->GetSensor())
        mSensorEUID = sensor->GetUniqueID();
    mDefaultUnit = hardware->GetDefaultUnitType();
    mDataUnit = hardware->GetUnitType();
    // The limits are labelled with the measurement's present unit, not its default one, so
    // mDataUnit must be set before these two lines.
    mMinValue = ZPhysicalQuantity(hardware->GetMinimum(), mDataUnit);
    mMaxValue = ZPhysicalQuantity(hardware->GetMaximum(), mDataUnit);
    mIsISE = hardware->IsISE();
    mIsEnabled = hardware->IsEnabled();
    mDefaultUnitName = ZHWResourceInfo::Instance()->GetLocalizedUnitName(mDefaultUnit);
    mUnitName = ZHWResourceInfo::Instance()->GetLocalizedUnitName(mDataUnit);
}

QString SamplingOptionsLite::MeasurementOptions::ToJSON() const
{
    // Ids go out in single quotes here, unlike in the other two records, while the names keep the
    // double quotes that Quoted uses by default.
    const QChar single = QLatin1Char('\'');
    QStringList items;
    items << QStringLiteral("MeasurementEUID: ") + Id(mMeasurementEUID, single)
          << QStringLiteral("MeasurementID: ") + QString::number(mMeasurementID)
          << QStringLiteral("SensorEUID: ") + Id(mSensorEUID, single)
          << QStringLiteral("Name: ") + Quoted(mName) << QStringLiteral("ShortName: ") + Quoted(mShortName)
          << QStringLiteral("DefaultUnit: ") + QString::number(int(mDefaultUnit))
          << QStringLiteral("DataUnit: ") + QString::number(int(mDataUnit))
          << QStringLiteral("DefaultUnitName: ") + Quoted(mDefaultUnitName)
          << QStringLiteral("UnitName: ") + Quoted(mUnitName)
          << QStringLiteral("CalibrationName: ") + Quoted(mCalibrationName)
          << QStringLiteral("MinValue: ") + Quantity(mMinValue) << QStringLiteral("MaxValue: ") + Quantity(mMaxValue)
          << QStringLiteral("CanCalibrateMeasurement: ") + Bool(mCanCalibrate)
          << QStringLiteral("IsEnabled: ") + Bool(mIsEnabled) << QStringLiteral("IsISEMeasurement: ") + Bool(mIsISE);
    return QStringLiteral("{ ") + items.join(QLatin1Char(',')) + QLatin1Char('}');
}

namespace {

const PreferedSampleRateUnits& Table()
{
    // Built on first use: the rows need nothing of other static tables until they are compared.
    static const PreferedSampleRateUnits table;
    return table;
}

SamplingRate Hours(double value)
{
    return SamplingRate(value, ZData::UnitType::Hours);
}

SamplingRate Minutes(double value)
{
    return SamplingRate(value, ZData::UnitType::Minutes);
}

SamplingRate Hertz(double value)
{
    return SamplingRate(value, ZData::UnitType::Hertz);
}

} // namespace

PreferedSampleRateUnits::PreferedSampleRateUnits()
{
    using U = ZData::UnitType;
    // Each row runs from its slowest to its fastest rate, and the order matters because the first
    // match wins. The row from 1e-5 Hz also holds long periods: 30 minutes is about 0.00056 Hz, so
    // with that row first it would show in seconds instead of minutes.
    mRows = {
            {Hours(23.999), Hours(1.0), U::Hours},
            {Minutes(59.999), Minutes(1.0), U::Minutes},
            {Seconds(59.999), Seconds(0.999), U::Seconds},
            {Hertz(1e-5), Hertz(0.999), U::Seconds},
            {Hertz(1.0), Hertz(999.999), U::Hertz},
            {Hertz(1000.0), Hertz(999999.999), U::KiloHertz},
            {Hertz(1000000.0), Hertz(999999999.999), U::MegaHertz},
            {Hertz(1000000000.0), Hertz(999999999999.999), U::GigaHertz},
    };
}

ZData::UnitType::Enum PreferedSampleRateUnits::Get(const SamplingRate& rate)
{
    if (!rate.IsValid())
        return kSeconds;
    // One hertz shows in Hz although the seconds row holds it.
    if (rate == Seconds(1.0))
        return ZData::UnitType::Hertz;
    // Both ends are inclusive. A period of 90 s is too fast for the hours row but lies between
    // 59.999 minutes and 1 minute, giving minutes; 0.5 s passes over the seconds rows and lands in
    // the hertz row as 2 Hz.
    for (const Row& row : Table().mRows)
        if (row.mSlowest.IsSlowerThanOrEqualTo(rate) && rate.IsSlowerThanOrEqualTo(row.mFastest))
            return row.mUnit;
    // Reached by rates outside all the rows, such as one slower than 1e-5 Hz.
    return kSeconds;
}

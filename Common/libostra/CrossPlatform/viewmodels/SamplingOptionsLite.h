#pragma once

#include "Codecs/RapidJSONHeaders.h"

#include "Conditions/ZTriggerMode.h"
#include "Enumerations/ZRecordingMode.h"
#include "Identifiers/ExperimentUID.h"
#include "Quantities/SamplingRate.h"
#include "Quantities/ZPhysicalQuantity.h"
#include "Units/ZUnitType.h"

#include <QChar>
#include <QMap>
#include <QString>
#include <QVector>

// Pieces of the object-literal texts the page runs as script: keys bare,
// texts quoted and escaped, numbers as the script reads them.
namespace SamplingOptionsText {

// A stream double: six significant digits; NaN, Infinity and -Infinity.
QString Number(double value);
// "{Value: 20, UnitType: 7936}"
QString Rate(const SamplingRate& rate);
// "{Value: 0, Units: 0}"
QString Quantity(const ZPhysicalQuantity& quantity);
// The text escaped and enclosed in the quote.
QString Quoted(const QString& text, QChar quote = QLatin1Char('"'));
// The braced id in the quote.
QString Id(const ExperimentUID& id, QChar quote = QLatin1Char('"'));
QString Bool(bool value);

} // namespace SamplingOptionsText

// The sampling options the page sends with a recording start or on their own
// (its "SamplingOptions" object), and the records in which one sensor's,
// the scope mode's and one measurement's options travel to the page.
class SamplingOptionsLite
{
public:
    class StartStopCondition
    {
    public:
        StartStopCondition() = default;
        // "SamplingOptions"/"StartCondition" (isStart) or .../"StopCondition" of the request's params.
        StartStopCondition(const rapidjson::Value& params, bool isStart);

        bool mEnabled = false;
        // 0 a time condition, 1 a measurement condition.
        int mType = 0;
        ZData::TriggerMode::Enum mTriggerMode = ZData::TriggerMode::None;
        ExperimentUID mMeasurementEUID;
        ZPhysicalQuantity mThreshold;
        // Seconds; start conditions only.
        double mPreRecordTime = 0.0;
        // Carried only; applying the options does not use it.
        bool mTriggerOnSensor = false;
        // False when a member was missing or of another JSON type.
        bool mRead = false;
    };

    class SensorSamplingOptions
    {
    public:
        SensorSamplingOptions() = default;
        // Filled from the hardware manager's sensor; an unknown one keeps the defaults.
        SensorSamplingOptions(const ExperimentUID& sensor, const SamplingRate& current);
        QString ToJSON() const;

        ExperimentUID mSensorEUID;
        QString mName;
        QString mQualifier;
        SamplingRate mSlowestSampleRate;
        SamplingRate mFastestSampleRate;
        SamplingRate mDefaultSampleRate;
        SamplingRate mCurrentRate;
        bool mIsConnected = false;
        bool mIsOnboard = false;
        bool mEnabled = false;
        bool mCanChangeSampleRate = false;
    };

    class ScopeSamplingOptions
    {
    public:
        ScopeSamplingOptions(bool enabled, const ExperimentUID& sensor, const ExperimentUID& measurement,
                             const SamplingRate& rate);
        QString ToJSON() const;

        bool mEnabled;
        ExperimentUID mSensorEUID;
        ExperimentUID mMeasurementEUID;
        SamplingRate mSampleRate;
    };

    class MeasurementOptions
    {
    public:
        // Filled from the measurement's sensor measurement or the hardware manager.
        explicit MeasurementOptions(const ExperimentUID& measurement);
        QString ToJSON() const;

        QString mName;
        QString mShortName;
        ExperimentUID mMeasurementEUID;
        int mMeasurementID = 0;
        ExperimentUID mSensorEUID;
        ZData::UnitType::Enum mDefaultUnit = ZData::UnitType::Unitless;
        ZData::UnitType::Enum mDataUnit = ZData::UnitType::Unitless;
        QString mDefaultUnitName;
        QString mUnitName;
        // Always empty.
        QString mCalibrationName;
        ZPhysicalQuantity mMinValue{0.0, ZData::UnitType::Unitless};
        ZPhysicalQuantity mMaxValue{0.0, ZData::UnitType::Unitless};
        bool mCanCalibrate = false;
        bool mIsISE = false;
        bool mIsEnabled = false;
    };

    SamplingOptionsLite() = default;
    // Reads params["SamplingOptions"]; IsRead tells whether every member was there with its JSON type.
    explicit SamplingOptionsLite(const rapidjson::Value& params);
    bool IsRead() const { return mRead; }

    SamplingRate mCommonSampleRate;
    SamplingRate mSlowestCommonSampleRate;
    SamplingRate mFastestCommonSampleRate;
    bool mUseCommonSampleRate = false;
    bool mCanUseCommonSampleRate = false;
    ZData::RecordingMode::Enum mRecordingMode = ZData::RecordingMode::None;
    ExperimentUID mTargetSensor;
    StartStopCondition mStartCondition;
    StartStopCondition mStopCondition;
    // By sensor id.
    QMap<ExperimentUID, SensorSamplingOptions> mSensorsSamplingOptions;

private:
    bool mRead = false;
};

// The unit in which the page shows a rate.
class PreferedSampleRateUnits
{
public:
    struct Row
    {
        SamplingRate mSlowest;
        SamplingRate mFastest;
        ZData::UnitType::Enum mUnit;
    };

    PreferedSampleRateUnits();

    // Hz for 1 s; else the unit of the first row holding the rate; seconds when none does.
    static ZData::UnitType::Enum Get(const SamplingRate& rate);

    QVector<Row> mRows;
};

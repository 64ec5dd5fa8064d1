/*
 * Keeps one sensor's sampling rate, moves it to and from its document element, and converts
 * between rates and periods. PeriodOf brings rates in different units to seconds, with 0 meaning
 * no usable rate, and SetSamplingRate relies on that to refuse a rate. RateOfPeriod goes the other
 * way. The true rate is stored beside the set rate and starts out equal to it.
 */
#include "Settings/ZSensorSettings.h"

#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"

#include <QDomElement>
#include <QLocale>

#include <cmath>

namespace ExperimentControls {

namespace {

QString Number(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

double PeriodOf(const SamplingRate& rate)
{
    // Negating the comparison makes NaN fail as well; infinity needs its own test.
    if (!(rate.GetValue() > 0.0) || !std::isfinite(rate.GetValue()))
        return 0.0;
    switch (rate.GetUnit()) {
    case ZData::UnitType::Seconds:
        return rate.GetValue();
    case ZData::UnitType::Milliseconds:
        return rate.GetValue() / 1000.0;
    case ZData::UnitType::Minutes:
        return rate.GetValue() * 60.0;
    case ZData::UnitType::Hours:
        return rate.GetValue() * 3600.0;
    case ZData::UnitType::Hertz:
        // Frequencies are inverted: 50 Hz gives 0.02 s and 2 kHz gives 0.0005 s.
        return 1.0 / rate.GetValue();
    case ZData::UnitType::KiloHertz:
        return 1.0 / (rate.GetValue() * 1e3);
    case ZData::UnitType::MegaHertz:
        return 1.0 / (rate.GetValue() * 1e6);
    default:
        break;
    }
    // Units not listed above count only if toSeconds really yields a positive value in seconds.
    const SamplingRate seconds = rate.toSeconds();
    return seconds.GetUnit() == ZData::UnitType::Seconds && seconds.GetValue() > 0.0 ? seconds.GetValue() : 0.0;
}

SamplingRate RateOfPeriod(double seconds)
{
    if (!(seconds > 0.0))
        return SamplingRate::Null;
    // Exactly 1.0 stays 1 s, while 0.5 becomes 2 Hz.
    if (seconds >= 1.0)
        return SamplingRate(seconds, ZData::UnitType::Seconds);
    // Rounded so that 1/0.02 is 50 Hz and not 49.999...
    const double hertz = 1.0 / seconds;
    // Hertz is above 1 here, so rounding to nine decimals cannot give 0.
    const double rounded = std::round(hertz * 1e9) / 1e9;
    return SamplingRate(rounded, ZData::UnitType::Hertz);
}

ZSensorSettings::ZSensorSettings(const ExperimentUID& sensor, const SamplingRate& rate)
    : mSensorUid(sensor), mSamplingRate(rate), mTrueSamplingRate(rate)
{
}

// A refused rate leaves the old one in place. The new rate is stored before the event, so handlers
// already read it; the true rate is untouched.
bool ZSensorSettings::SetSamplingRate(const SamplingRate& rate, bool notify)
{
    if (PeriodOf(rate) <= 0.0)
        return false;
    mSamplingRate = rate;
    if (notify) {
        ZEventArgs args;
        SamplingRateChanged.Raise(*this, args);
    }
    return true;
}

// Looked up on each call, so no pointer to a sensor is kept.
Zelka::ISensorInfo* ZSensorSettings::GetSensorinfo() const
{
    Zelka::IZelka* hardware = Zelka::Hardware();
    return hardware ? hardware->GetSensor(mSensorUid) : nullptr;
}

QString ZSensorSettings::toString() const
{
    return QStringLiteral("{SensorUid: %1, SamplingRate: %2, TrueSamplingRate: %3}")
        .arg(mSensorUid.toString(), mSamplingRate.ToDebugString(), mTrueSamplingRate.ToDebugString());
}

void ZSensorSettings::Save(QDomElement& element) const
{
    element.setAttribute(QStringLiteral("SamplingRate"), Number(mSamplingRate.GetValue()));
    element.setAttribute(QStringLiteral("Units"), QString::number(int(mSamplingRate.GetUnit())));
    element.setAttribute(QStringLiteral("TrueSamplingRate"), Number(mTrueSamplingRate.GetValue()));
    element.setAttribute(QStringLiteral("TrueUnits"), QString::number(int(mTrueSamplingRate.GetUnit())));
    element.setAttribute(QStringLiteral("SensorUid"), mSensorUid.toString());
}

// The caller owns the returned object.
ZSensorSettings* ZSensorSettings::FromElement(const QDomElement& element)
{
    const ExperimentUID sensor(element.attribute(QStringLiteral("SensorUid")));
    if (sensor.isNull())
        return nullptr;
    const SamplingRate rate(element.attribute(QStringLiteral("SamplingRate")).toDouble(),
                            ZData::UnitType::Enum(element.attribute(QStringLiteral("Units")).toInt()));
    auto* settings = new ZSensorSettings(sensor, rate);
    // Without this attribute the true rate stays the copy of the set rate made by the constructor.
    if (element.hasAttribute(QStringLiteral("TrueSamplingRate")))
        settings->mTrueSamplingRate
            = SamplingRate(element.attribute(QStringLiteral("TrueSamplingRate")).toDouble(),
                           ZData::UnitType::Enum(element.attribute(QStringLiteral("TrueUnits")).toInt()));
    return settings;
}

} // namespace ExperimentControls

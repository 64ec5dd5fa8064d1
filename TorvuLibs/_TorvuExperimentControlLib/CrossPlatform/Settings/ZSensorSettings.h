#pragma once

#include "Settings/ISensorSettings.h"

class QDomElement;

namespace ExperimentControls {

class ZSensorSettings : public ISensorSettings
{
public:
    ZSensorSettings(const ExperimentUID& sensor, const SamplingRate& rate);

    ExperimentUID GetSensorUid() const override { return mSensorUid; }
    SamplingRate GetSamplingRate() const override { return mSamplingRate; }
    bool SetSamplingRate(const SamplingRate& rate, bool notify) override;
    void SetTrueSamplingRate(const SamplingRate& rate) { mTrueSamplingRate = rate; }
    Zelka::ISensorInfo* GetSensorinfo() const override;
    QString toString() const override;

    // A "SensorSettings" element: "SamplingRate", "Units", "TrueSamplingRate", "TrueUnits", "SensorUid".
    void Save(QDomElement& element) const;
    // Null when the element names no sensor.
    static ZSensorSettings* FromElement(const QDomElement& element);

private:
    ExperimentUID mSensorUid;
    SamplingRate mSamplingRate;
    SamplingRate mTrueSamplingRate;
};

// The period of a rate in seconds; 0 for a rate that converts to none.
double PeriodOf(const SamplingRate& rate);
// A period as a rate: seconds from one second on, hertz below.
SamplingRate RateOfPeriod(double seconds);

} // namespace ExperimentControls

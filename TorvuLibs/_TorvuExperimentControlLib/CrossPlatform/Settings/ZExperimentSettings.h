#pragma once

#include "Conditions/ZStartStopCondition.h"
#include "Events/ZEventHandlerHost.h"
#include "Settings/IExperimentSettings.h"
#include "Settings/ZSensorSettings.h"

#include <QString>

#include <memory>

class QDomElement;

namespace Zelka {
class ISensor;
}

namespace ExperimentControls {

struct RecordingModeNames
{
    // "None", "Continuous", "Manual", "FastMonitor", "PreStart", "CreateEmptyRun".
    static const QString names[6];
    // -1 for a text that is none of them.
    static int FromText(const QString& text);
};

class ZExperimentSettings : public IExperimentSettings, public ZEventHandlerHost
{
public:
    // The slowest period a sensor is offered, in seconds.
    static constexpr double kSlowestPeriod = 3600.0;

    explicit ZExperimentSettings(unsigned int id);
    ~ZExperimentSettings() override;
    ZExperimentSettings(const ZExperimentSettings&) = delete;
    ZExperimentSettings& operator=(const ZExperimentSettings&) = delete;

    unsigned int GetSettingsID() const override { return mID; }
    SamplingRate GetCommonSamplingRate() const override { return mCommonSamplingRate; }
    bool SetCommonSamplingRate(const SamplingRate& rate) override;
    SamplingRate GetMinCommonSamplingRate() const override;
    SamplingRate GetMaxCommonSamplingRate() const override;
    bool GetCanUseCommonSamplingRate() const override;
    bool GetUseCommonSamplingRate() const override { return mUseCommonSamplingRate; }
    bool _SetUseCommonSamplingRate(bool use) override;
    ExperimentUID GetTargetSensor() const override { return mTargetSensor; }
    void SetTargetSensor(const ExperimentUID& id) override { mTargetSensor = id; }
    // Read by the tests; the core never asks.
    ExperimentUID GetActiveSensor() const override { return mActiveSensor; }
    void SetActiveSensor(const ExperimentUID& id, bool flag) override;
    ZData::RecordingMode::Enum GetRecordingMode() const override { return mRecordingMode; }
    void SetRecordingMode(ZData::RecordingMode::Enum mode) override;
    bool GetRemoteRecording() const override { return mRemoteRecording; }
    void SetRemoteRecording(bool remote) override { mRemoteRecording = remote; }
    Conditions::ICondition* GetStartCondition() const override { return mStartCondition.get(); }
    Conditions::ICondition* GetStopCondition() const override { return mStopCondition.get(); }
    const SensorSettingsCollection& GetSensorSettings() const override { return mSensorSettings; }

    ZStartStopCondition* StartCondition() const { return mStartCondition.get(); }
    ZStartStopCondition* StopCondition() const { return mStopCondition.get(); }
    // A sensor that just came: its settings at its present period unless it has some.
    void AddSensor(const Zelka::ISensor& sensor);
    void RemoveSensor(const ExperimentUID& id);
    ZSensorSettings* FindSensorSettings(const ExperimentUID& id) const;
    // With one sensor only, the common rate is not offered.
    void SetDisableCommonSamplingRateForSingleSensor(bool disable) { mDisableForSingleSensor = disable; }

    // The rate the sensor is to sample at: the common one when used, else its own.
    double PeriodForSensor(const Zelka::ISensor& sensor) const;

    // The "ExperimentSettings" element, in the layout experiment documents use.
    void Save(QDomElement& element) const;
    void Open(const QDomElement& element);

private:
    // The connected sensors that take part in a common rate.
    QVector<Zelka::ISensor*> CommonRateSensors() const;
    // [fastest, slowest] period every such sensor takes; false without sensors.
    bool CommonPeriodLimits(double& fastest, double& slowest) const;
    void ClearSensorSettings();
    // Takes the sensor's settings in, replacing any it had.
    void InsertSensorSettings(ZSensorSettings* settings);
    void DeleteSensorSettings(ExperimentUID id);
    void OnSensorSamplingRateChanged(ISensorSettings& settings, ZEventArgs& args);

    unsigned int mID;
    SamplingRate mCommonSamplingRate{10.0, ZData::UnitType::Hertz};
    bool mUseCommonSamplingRate = true;
    bool mDisableForSingleSensor = false;
    ExperimentUID mTargetSensor;
    ExperimentUID mActiveSensor;
    ZData::RecordingMode::Enum mRecordingMode = ZData::RecordingMode::Continuous;
    bool mRemoteRecording = false;
    QString mToolMode = QStringLiteral("Record");
    std::unique_ptr<ZStartStopCondition> mStartCondition;
    std::unique_ptr<ZStartStopCondition> mStopCondition;
    SensorSettingsCollection mSensorSettings;
};

// The slowest period a sensor samples at, limited to an hour.
double SlowestPeriodOf(const Zelka::ISensor& sensor);

} // namespace ExperimentControls

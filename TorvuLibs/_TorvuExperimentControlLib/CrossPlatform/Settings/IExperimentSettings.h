#pragma once

#include "Enumerations/ZRecordingMode.h"
#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Identifiers/ExperimentUID.h"
#include "Quantities/SamplingRate.h"
#include "Settings/ISensorSettings.h"

#include <QVector>

namespace Conditions {
class ICondition;
}

namespace ExperimentControls {

// One set of recording settings (one per workbook page): the recording mode,
// the common or per-sensor sampling rates and the start and stop conditions.
class IExperimentSettings
{
public:
    virtual ~IExperimentSettings() = default;

    virtual unsigned int GetSettingsID() const = 0;

    virtual SamplingRate GetCommonSamplingRate() const = 0;
    // Stores the rate and raises CommonSamplingRateChanged; false for a rate that
    // is none or that the connected sensors cannot sample at.
    virtual bool SetCommonSamplingRate(const SamplingRate& rate) = 0;
    // The slowest and the fastest rate every connected sensor can take.
    virtual SamplingRate GetMinCommonSamplingRate() const = 0;
    virtual SamplingRate GetMaxCommonSamplingRate() const = 0;
    virtual bool GetCanUseCommonSamplingRate() const = 0;
    virtual bool GetUseCommonSamplingRate() const = 0;
    // No change when equal, or when asked for true while no common rate can be
    // used; a change clears the target sensor. True when it changed.
    virtual bool _SetUseCommonSamplingRate(bool use) = 0;
    virtual ExperimentUID GetTargetSensor() const = 0;
    virtual void SetTargetSensor(const ExperimentUID& id) = 0;
    virtual ExperimentUID GetActiveSensor() const = 0;
    // Makes id the active sensor. Every caller means that, whichever flag it passes; the flag changes nothing.
    virtual void SetActiveSensor(const ExperimentUID& id, bool flag) = 0;
    virtual ZData::RecordingMode::Enum GetRecordingMode() const = 0;
    virtual void SetRecordingMode(ZData::RecordingMode::Enum mode) = 0;
    virtual bool GetRemoteRecording() const = 0;
    virtual void SetRemoteRecording(bool remote) = 0;
    virtual Conditions::ICondition* GetStartCondition() const = 0;
    virtual Conditions::ICondition* GetStopCondition() const = 0;
    virtual const SensorSettingsCollection& GetSensorSettings() const = 0;

    ZEvent<IExperimentSettings&, ZEventArgs&> CommonSamplingRateChanged;
    ZEvent<IExperimentSettings&, ZEventArgs&> RecordingModeChanged;
    // A sensor's own rate changed (with notification).
    ZEvent<IExperimentSettings&, ZEventArgs&> SensorSamplingRateChanged;
};

} // namespace ExperimentControls

#pragma once

#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Identifiers/ExperimentUID.h"
#include "Quantities/SamplingRate.h"

#include <QMap>
#include <QString>

namespace Zelka {
class ISensorInfo;
}

namespace ExperimentControls {

// One sensor's sampling rate within one set of experiment settings.
class ISensorSettings
{
public:
    virtual ~ISensorSettings() = default;

    virtual ExperimentUID GetSensorUid() const = 0;
    virtual SamplingRate GetSamplingRate() const = 0;
    // With notify the rate-changed event is raised; false for a rate that is none.
    virtual bool SetSamplingRate(const SamplingRate& rate, bool notify) = 0;
    // The sensor while the hardware knows it, else null.
    virtual Zelka::ISensorInfo* GetSensorinfo() const = 0;
    virtual QString toString() const = 0;

    ZEvent<ISensorSettings&, ZEventArgs&> SamplingRateChanged;
};

// Ordered by sensor id.
using SensorSettingsCollection = QMap<ExperimentUID, ISensorSettings*>;

} // namespace ExperimentControls

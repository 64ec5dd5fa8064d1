#pragma once

#include "Conditions/ZTriggerMode.h"
#include "Zelka/ZelkaCollections.h"


namespace Zelka {

class IMeasurement;

// The hardware's one set of trigger settings as experiment control and the
// views change them. A change while sampling restarts sampling.
class IFrameMode
{
public:
    virtual bool SetMode(ZData::TriggerMode::Enum mode, IMeasurement* source, bool oneShot, double level,
                         double preTriggerSize, double postTriggerSize) = 0;
    // The same with a new sample period for the sensors, applied while sampling is stopped.
    virtual bool SetMode(ZData::TriggerMode::Enum mode, IMeasurement* source, bool oneShot, double level,
                         double preTriggerSize, double postTriggerSize, SensorCollection& sensors,
                         double samplePeriod) = 0;
    virtual bool SetMode(ZData::TriggerMode::Enum mode) = 0;
    virtual bool SetSource(IMeasurement* source) = 0;
    virtual bool SetOneShot(bool oneShot) = 0;
    virtual bool SetLevel(double level) = 0;
    virtual bool SetPreTriggerSize(double seconds) = 0;
    virtual bool SetPostTriggerSize(double seconds) = 0;
    virtual bool SetTriggerSize(double preTriggerSize, double postTriggerSize) = 0;
    virtual bool SetSamplePeriod(SensorCollection& sensors, double samplePeriod) = 0;
    virtual bool IsBurstSamplingAllowed() const = 0;
    // Stored only: allowing burst sampling never restarts.
    virtual void SetBurstSamplingAllowed(bool allowed) = 0;
    virtual void SetHardwareConditionTriggering(bool on) = 0;
    virtual bool IsHardwareConditionTriggering() const = 0;
    virtual bool IsUsingHardwareTrigger() const = 0;
    // Fast monitoring: while set, sensors take periods down to their burst limit and may change them while
    // sampling. Stored only.
    virtual bool GetFastMonitorMode() const = 0;
    virtual void SetFastMonitorMode(bool on) = 0;
    // Oscilloscope mode: while set, sensors take burst periods and new periods while sampling, each restarting
    // sampling, and interfaces validate periods as a scope needs them. Stored only.
    virtual bool GetScopeMode() const = 0;
    virtual void SetScopeMode(bool on) = 0;

protected:
    ~IFrameMode() = default;
};

} // namespace Zelka

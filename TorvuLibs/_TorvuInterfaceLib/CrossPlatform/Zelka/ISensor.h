#pragma once

#include "Zelka/ISensorInfo.h"
#include "Zelka/ZelkaCollections.h"

namespace Zelka {

class IInterface;

// A physical or virtual sensor attached to an interface.
class ISensor : public ISensorInfo
{
public:
    ~ISensor() override = default;

    // Enabled for sampling and turned on by the user.
    virtual bool IsSensorEnabledAndOn() const = 0;
    // The datasheet marks it as a photogate timer.
    virtual bool IsPhotogateTimer() const = 0;
    // Null while the sensor sits on no interface.
    virtual IInterface* GetInterface() const = 0;
    // All its measurements, or only those that are not internal.
    virtual MeasurementCollection Measurements(bool includeInternal) const = 0;

    // Seconds between samples; with true the period of a running collection (the one set up for it).
    virtual double GetSamplePeriod(bool collecting) const = 0;
    // The shortest period it samples at, in seconds; validate asks its interface, burst allows burst sampling.
    virtual double GetFastestSamplePeriod(bool validate, bool burst) const = 0;
    // The longest period it samples at, in seconds; 0 sets no limit.
    virtual double GetSlowestSamplePeriod() const = 0;
    // A sensor built into its interface.
    virtual bool IsOnboardSensor() const = 0;
    // A sensor plugged into the expansion port of a control node.
    virtual bool IsQuentaExpansionPortSensor() const = 0;
};

} // namespace Zelka

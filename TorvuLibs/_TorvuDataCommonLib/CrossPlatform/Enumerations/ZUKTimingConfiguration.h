#pragma once

#include <QtGlobal>

namespace ZData {

// The number (0 to 31) of a timing configuration of a timer; a timer
// measurement takes part in configuration c when bit c of its mask is set.
struct UKTimingConfigurationType
{
    enum Enum : qint32 {};
};

// The timer measurement kinds to enable.
struct UKTimingConfigurationEnableMeasurementMask
{
    enum Enum : qint32 { Time = 1, SpeedOrVelocity = 2, Acceleration = 4 };
};

} // namespace ZData

#pragma once

#include <QString>

struct PowerMode
{
    enum Enum { Idle = 0, Recording = 1, MonitoringOrPlayback = 2 };
};

// Hook for keeping the machine awake while collecting data.
class ZPowerManager
{
public:
    // The machine's sleep settings are not touched on this platform.
    static void SetPowerMode(PowerMode::Enum mode);

    static QString mReasonReplayingText;
    static QString mReasonRecordingText;
};

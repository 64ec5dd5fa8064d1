#pragma once

// How a ZTimer repeats. Only SingleShot (1) fires once per start; every other
// value repeats.
struct TimerRepeat
{
    enum Enum
    {
        Repeating = 0,
        SingleShot = 1
    };
};

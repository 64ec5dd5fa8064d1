#pragma once

#include <QtGlobal>

namespace ZData {

// How a run records its samples.
struct RecordingMode
{
    enum Enum : qint32 {
        None = 0,
        Continuous = 1,
        Manual = 2,
        FastMonitor = 3,
        PreStart = 4,
        CreateEmptyRun = 5,
    };
};

} // namespace ZData

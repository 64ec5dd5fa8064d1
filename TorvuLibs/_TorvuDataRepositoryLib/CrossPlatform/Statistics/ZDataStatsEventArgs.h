#pragma once

#include "Events/ZEventArgs.h"
#include "Statistics/ZStatisticsInfo.h"

namespace ZData {

// The statistics of one bundle input as they were announced.
class ZDataStatsEventArgs : public ZEventArgs
{
public:
    ZDataStatsEventArgs() = default;
    explicit ZDataStatsEventArgs(const ZStatisticsInfo& info) : mInfo(info) {}

    ZStatisticsInfo mInfo;
};

} // namespace ZData

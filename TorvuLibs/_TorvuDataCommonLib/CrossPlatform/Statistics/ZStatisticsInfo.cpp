/*
 * Gives the list one unitless entry per statistic position, each flagged invalid, so it can be
 * indexed at once.
 */
#include "Statistics/ZStatisticsInfo.h"

#include "Enumerations/ZDataFixedIDs.h"

#include <limits>

ZStatisticsInfo::ZStatisticsInfo() : mDataSetID(ZData::NullSetID)
{
    for (int i = 0; i < ZData::StatisticType::kCount; ++i) {
        // Min and Max start at opposite extremes so that any ordinary value compared replaces
        // them.
        double initial = 0.0;
        if (i == ZData::StatisticType::Min)
            initial = std::numeric_limits<double>::max();
        else if (i == ZData::StatisticType::Max)
            initial = -std::numeric_limits<double>::max();
        ZPhysicalQuantity q(initial, ZData::UnitType::Unitless);
        q.SetValidFlag(false);
        mStatistics.append(q);
    }
}

#pragma once

#include "Identifiers/ExperimentUID.h"
#include "Quantities/ZPhysicalQuantity.h"

#include <QList>
#include <QVector>

namespace ZData {

// Positions in a statistics list.
struct StatisticType
{
    enum Enum : qint32 { Min = 0, Max = 1, Mean = 2, StdDev = 3, Count = 4, Mode = 5, Area = 6, Spare = 7, ScannedCount = 8 };
    static constexpr int kCount = 9;
};

} // namespace ZData

// The statistics of one data input, as physical quantities.
struct ZStatisticsInfo
{
    ZStatisticsInfo();

    bool mComplete = false;
    // Whether the data set was being collected, or could still change, when reported.
    bool mCollecting = false;
    bool mChanging = false;
    // Whether the input had selections, so the values counted are the selected ones.
    bool mSelectionsInUse = false;
    qint32 mProgress = 0; // 100 once complete
    qint32 mInputValue = 0;
    ExperimentUID mDataSetID;
    QVector<double> mVector;
    QList<ZPhysicalQuantity> mStatistics; // indexed by ZData::StatisticType
};

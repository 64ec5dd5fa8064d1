#pragma once

#include "Enumerations/ZDataFixedIDs.h"
#include "Identifiers/ExperimentUID.h"
#include "Units/ZUnitType.h"

// One piece of data an expression reads.
struct ZExpressionDataDependencyInfo
{
    ExperimentUID mDataSourceID;
    ZData::UnitType::Enum mUnitType = ZData::UnitType::None;
    ExperimentUID mDataSetID = ZData::NullSetID;
    // Bundle input index; -2 marks a dependency holding one value per data set.
    int mInputIndex = -1;
    bool mIsIndependent = false;

    bool operator==(const ZExpressionDataDependencyInfo& other) const
    {
        return mDataSourceID == other.mDataSourceID && mUnitType == other.mUnitType
               && mDataSetID == other.mDataSetID;
    }
};

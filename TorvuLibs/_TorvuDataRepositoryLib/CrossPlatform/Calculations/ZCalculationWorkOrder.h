#pragma once

#include "DataSets/IDataEdit.h"
#include "Enumerations/ZDataNotifications.h"
#include "Values/ZDataValue.h"

#include <QVector>

// One change of a calculation bundle to compute: the kind of change, the
// index range it covers and, once computed, the resulting points.
class ZCalculationWorkOrder
{
public:
    // The widest range one order covers.
    static constexpr unsigned int kMaxIndexSpan = 500000;

    ZCalculationWorkOrder() = default;
    ZCalculationWorkOrder(ZData::DataValueChangeAction::Enum action, ZData::ZDataIndex startIndex,
                          ZData::ZDataIndex endIndex, bool switchingFromPreStartMode, bool timerMode);

    // Widens this order to cover other when both can be one order; false
    // leaves this order as it was.
    bool MergeWorkOrderIfPossible(const ZCalculationWorkOrder& other);

    bool mSwitchingFromPreStartMode = false;
    bool mTimerMode = false;
    // The expression gave one value for the whole data set.
    bool mSingleValue = false;
    ZData::DataValueChangeAction::Enum mAction = ZData::DataValueChangeAction::Undefined;
    ZData::ZDataIndex mStartIndex = 0;
    ZData::ZDataIndex mEndIndex = 0;
    QVector<ZDataValue> mIndependentValues;
    QVector<ZDataValue> mDependentValues;
};

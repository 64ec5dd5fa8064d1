/*
 * Holds one pending change as an index range and widens it to take in another change of the same
 * kind, so that both are computed as one. Ranges that overlap or touch can merge; ranges with a
 * gap between them can't. A refused order has to be kept separately by the caller.
 */
#include "Calculations/ZCalculationWorkOrder.h"

#include <algorithm>

ZCalculationWorkOrder::ZCalculationWorkOrder(ZData::DataValueChangeAction::Enum action, ZData::ZDataIndex startIndex,
                                             ZData::ZDataIndex endIndex, bool switchingFromPreStartMode,
                                             bool timerMode)
    : mSwitchingFromPreStartMode(switchingFromPreStartMode), mTimerMode(timerMode), mAction(action),
      mStartIndex(startIndex), mEndIndex(endIndex)
{
}

bool ZCalculationWorkOrder::MergeWorkOrderIfPossible(const ZCalculationWorkOrder& other)
{
    if (other.mAction == ZData::DataValueChangeAction::Deleted || other.mAction != mAction)
        return false;
    // The other range starts lower: 10..20 with 5..12 or the adjacent 5..9 becomes 5..20, while
    // 5..8 leaves a gap and is refused.
    if (mStartIndex > other.mStartIndex) {
        if (other.mEndIndex >= mStartIndex) {
            mStartIndex = other.mStartIndex;
            mEndIndex = std::max(mEndIndex, other.mEndIndex);
        } else if (other.mEndIndex == mStartIndex - 1) {
            mStartIndex = other.mStartIndex;
        } else {
            return false;
        }
    } else {
        ZData::ZDataIndex newEnd = 0;
        if (mEndIndex >= other.mStartIndex) {
            // A range inside this one is queued on its own.
            if (mEndIndex >= other.mEndIndex)
                return false;
            newEnd = other.mEndIndex;
        } else if (mEndIndex == other.mStartIndex - 1) {
            if (other.mEndIndex == 0)
                return false;
            newEnd = other.mEndIndex;
        } else {
            return false;
        }
        // Both ends count: 0 to 499999 is exactly 500000 points and passes, 0 to 500000 is
        // refused.
        if (newEnd - mStartIndex > kMaxIndexSpan - 1)
            return false;
        mEndIndex = newEnd;
    }
    if (other.mSwitchingFromPreStartMode)
        mSwitchingFromPreStartMode = true;
    return true;
}

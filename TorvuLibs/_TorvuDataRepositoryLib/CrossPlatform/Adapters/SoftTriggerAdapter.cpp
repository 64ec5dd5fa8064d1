/*
 * Holds back data changes until a sample meets a condition, then lets them through. The owner must
 * arm the adapter first; OnDataValuesChanged then tests the changed samples in index order, fires
 * the condition at the first match and disarms. From then on mTriggered keeps the gate open, even
 * if the adapter is armed again.
 */
#include "Adapters/SoftTriggerAdapter.h"

#include "Conditions/ICondition.h"
#include "Enumerations/ZDataNotifications.h"

#include <cmath>

namespace {

constexpr unsigned int kNoIndex = 0xFFFFFFFFu;
constexpr unsigned int kExcluded = 0x20000u;
constexpr unsigned int kInvalidBits = 0xF0000000u;

// The number a condition is fired with: NaN where the value holds none.
double TriggerNumber(const ZDataValue& value)
{
    return value.IsEmpty() || value.IsImaginary() ? std::nan("") : value.GetNumber();
}

} // namespace

SoftTriggerAdapter::SoftTriggerAdapter(Conditions::ICondition& condition) : ZDataAdapter(kRank), mCondition(&condition)
{
}

SoftTriggerAdapter::~SoftTriggerAdapter()
{
    if (AdapterDeletedEvent.HasDelegates())
        AdapterDeletedEvent.Raise(*this);
}

bool SoftTriggerAdapter::IsTestable(const ZDataValue& value)
{
    const unsigned int state = value.GetState();
    if (state & (kExcluded | kInvalidBits))
        return false;
    if (value.IsEmpty() || value.IsImaginary())
        return false;
    return !std::isnan(value.GetNumber());
}

void SoftTriggerAdapter::OnDataValuesChanged(ZData::IDataRead& reader, ZData::ZDataChangedEventArgs& args)
{
    if (mArmed && args.mLastIndex != kNoIndex) {
        for (unsigned int i = args.mFirstIndex; i <= args.mLastIndex; ++i) {
            ZDataValue value;
            if (reader.GetDataAtIndex(i, value) == ZData::DataError::NoError && IsTestable(value)
                && mCondition->Test(value)) {
                // Both flags change before Trigger runs, so a data change raised from within it
                // finds the adapter already disarmed.
                mArmed = false;
                mTriggered = true;
                ZDataValue x;
                if (!mUpstreamReader || mUpstreamReader->GetIndependentValueAtIndex(i, x) != ZData::DataError::NoError)
                    x.SetEmpty();
                mCondition->Trigger(TriggerNumber(x));
                break;
            }
            if (i == args.mLastIndex)
                break;
        }
    }
    // The change that fires is passed on whole: for samples 10 to 14 with a match at 12, args
    // still covers 10 to 14.
    if (mTriggered)
        ZDataAdapter::OnDataValuesChanged(reader, args);
}

#include "Adapters/ConditionTesterAdapter.h"

#include "Adapters/SoftTriggerAdapter.h"
#include "Conditions/ICondition.h"
#include "Enumerations/ZDataNotifications.h"

#include <cmath>

namespace {
constexpr unsigned int kNoIndex = 0xFFFFFFFFu;
}

ConditionTesterAdapter::ConditionTesterAdapter(Conditions::ICondition& condition)
    : ZDataAdapter(kRank), mCondition(&condition)
{
}

void ConditionTesterAdapter::OnDataValuesChanged(ZData::IDataRead& reader, ZData::ZDataChangedEventArgs& args)
{
    // Nothing is passed on, whatever the change.
    if (args.mAction == ZData::DataValueChangeAction::Deleted || !mCondition->GetActive())
        return;
    // A change without a last index, or an inverted one, names no samples
    // (its count would wrap round to billions).
    if (args.mLastIndex == kNoIndex || args.mLastIndex < args.mFirstIndex)
        return;
    const unsigned int first = args.mFirstIndex;
    unsigned int count = args.mLastIndex - first + 1;
    QVector<ZDataValue> values;
    if (reader.GetDataRangeAtIndex(first, count, values) != ZData::DataError::NoError)
        return;
    for (int k = 0; k < values.size(); ++k) {
        if (!SoftTriggerAdapter::IsTestable(values[k]) || !mCondition->Test(values[k]))
            continue;
        ZDataValue x;
        if (reader.GetIndependentValueAtIndex(first + unsigned(k), x) != ZData::DataError::NoError)
            x.SetEmpty();
        mCondition->Trigger(x.IsEmpty() || x.IsImaginary() ? std::nan("") : x.GetNumber());
        return;
    }
}

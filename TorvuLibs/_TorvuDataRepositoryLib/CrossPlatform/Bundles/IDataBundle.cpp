#include "Bundles/IDataBundle.h"

namespace ZData {

namespace {
constexpr int kTwoInputBundleType = 1;
}

bool IDataBundle::IsDroppedWhileSuppressed(const ZEventBase& event) const
{
    if (&event == &BundleDataChangedEvent || &event == &BaseUnitChangedEvent || &event == &DefaultUnitChangedEvent
        || &event == &InputNumberFormatterChangedEvent || &event == &InputAdapterChangedEvent
        || &event == &StatisticsChangedEvent)
        return true;
    return &event == &InputDataSourceRecoveredEvent && GetBundleType() == kTwoInputBundleType;
}

bool IDataBundle::ShouldRaise(const ZEventBase& event, bool eventsSuppressed) const
{
    if (!event.HasDelegates())
        return false;
    return !(eventsSuppressed && IsDroppedWhileSuppressed(event));
}

} // namespace ZData

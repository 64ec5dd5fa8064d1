#pragma once

#include "Conditions/ZConditionTriggeredEventArgs.h"
#include "Events/ZEvent.h"
#include "Values/ZDataValue.h"

namespace Conditions {

// A start or stop condition of recording, or the trigger of frame mode. The
// data repository's trigger adapters test samples against it and call Trigger
// on the first that meets it; the condition then raises TriggeredEvent.
// Header only: the repository's adapters use it without linking this library.
class ICondition
{
public:
    virtual ~ICondition() = default;

    virtual bool GetActive() const = 0;
    // True when the value meets the condition.
    virtual bool Test(const ZDataValue& value) = 0;
    // Raises TriggeredEvent carrying the value (NaN for none).
    virtual void Trigger(double value) = 0;

    ZEvent<ICondition&, ZConditionTriggeredEventArgs&> TriggeredEvent;
};

} // namespace Conditions

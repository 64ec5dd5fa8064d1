#pragma once

#include "Events/ZEventArgs.h"
#include "Values/ZDataValue.h"

namespace Conditions {

// What a condition fired at: normally the time of the sample that met it.
class ZConditionTriggeredEventArgs : public ZEventArgs
{
public:
    explicit ZConditionTriggeredEventArgs(const ZDataValue& value) : mValue(value) {}

    ZDataValue mValue;
};

} // namespace Conditions

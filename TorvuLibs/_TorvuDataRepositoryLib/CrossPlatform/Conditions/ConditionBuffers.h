#pragma once

#include "Quantities/ZDuration.h"

namespace Conditions {

// How much data a triggered condition keeps before and after its trigger.
struct ConditionBuffers
{
    ConditionBuffers() = default;
    ConditionBuffers(const ZDuration& pre, const ZDuration& post) : mPreTrigger(pre), mPostTrigger(post) {}

    ZDuration mPreTrigger{0.0, ZData::UnitType::Seconds};
    ZDuration mPostTrigger{0.0, ZData::UnitType::Seconds};
};

} // namespace Conditions

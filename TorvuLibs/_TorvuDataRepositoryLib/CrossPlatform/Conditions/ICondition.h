#pragma once

#include "Conditions/ConditionBuffers.h"
#include "Conditions/ZConditionTriggeredEventArgs.h"
#include "Conditions/ZTriggerMode.h"
#include "Events/ZEvent.h"
#include "Identifiers/ExperimentUID.h"
#include "Quantities/SamplingRate.h"
#include "Quantities/ZPhysicalQuantity.h"
#include "Values/ZDataValue.h"

namespace Conditions {

// A start or stop condition of recording, or the trigger of frame mode. The
// data repository's trigger adapters test samples against it and call Trigger
// on the first that meets it; the condition then raises TriggeredEvent.
class ICondition
{
public:
    virtual ~ICondition() = default;

    virtual bool GetActive() const = 0;
    virtual void SetActive(bool active) = 0;
    // True when the value meets the condition.
    virtual bool Test(const ZDataValue& value) = 0;
    // Raises TriggeredEvent carrying the value (NaN for none).
    virtual void Trigger(double value) = 0;

    // What a value is compared with, in the data source's unit.
    virtual ZPhysicalQuantity GetValueThreshold() const = 0;
    virtual void SetValueThreshold(const ZPhysicalQuantity& threshold) = 0;
    virtual ZPhysicalQuantity GetValueOffset() const = 0;
    virtual void SetValueOffset(const ZPhysicalQuantity& offset) = 0;
    virtual ZData::TriggerMode::Enum GetBehavior() const = 0;
    virtual void SetBehavior(ZData::TriggerMode::Enum behavior) = 0;
    // The data source whose values are tested.
    virtual ExperimentUID GetDataSourceID() const = 0;
    virtual void SetDataSource(const ExperimentUID& id) = 0;
    virtual bool GetKeepPreTriggeredData() const = 0;
    virtual void SetKeepPreTriggeredData(bool keep) = 0;
    virtual ConditionBuffers GetDataLength() const = 0;
    virtual void SetDataLength(const ConditionBuffers& lengths) = 0;
    // Fires once, or again after each trigger.
    virtual bool GetOneShot() const = 0;
    virtual void SetOneShot(bool oneShot) = 0;
    virtual bool GetFrameMode() const = 0;
    virtual SamplingRate GetSamplingRate() const = 0;
    // The hardware detects the condition itself.
    virtual bool GetUseHardwareConditionTriggering() const = 0;

    ZEvent<ICondition&, ZConditionTriggeredEventArgs&> TriggeredEvent;
};

} // namespace Conditions

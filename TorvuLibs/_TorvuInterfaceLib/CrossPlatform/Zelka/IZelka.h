#pragma once

#include "Identifiers/ExperimentUID.h"

namespace Zelka {

class ISensor;

// The hardware manager as every other layer reaches it.
class IZelka
{
public:
    // The first sensor of any interface whose unique id is the given one, or
    // null; the caller receives no reference.
    virtual ISensor* GetSensor(ExperimentUID id) const = 0;
    // Whether sampling waits for a hardware trigger.
    virtual bool IsUsingHardwareTrigger() const = 0;

    virtual ~IZelka() = default;
};

// The hardware manager; null before it is started and after it is stopped.
IZelka* Hardware();

// The hardware manager registers itself here as it starts (null as it stops).
void SetHardware(IZelka* manager);

} // namespace Zelka

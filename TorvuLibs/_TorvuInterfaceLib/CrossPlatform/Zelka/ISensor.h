#pragma once

#include "Zelka/ISensorInfo.h"
#include "Zelka/ZelkaCollections.h"

namespace Zelka {

class IInterface;

// A physical or virtual sensor attached to an interface.
class ISensor : public ISensorInfo
{
public:
    ~ISensor() override = default;

    // Null while the sensor sits on no interface.
    virtual IInterface* GetInterface() const = 0;
    // All its measurements, or only those that are not internal.
    virtual MeasurementCollection Measurements(bool includeInternal) const = 0;
};

} // namespace Zelka

#pragma once

#include "Repository/ICommonCalculationSource.h"
#include "Sources/IDataMeasurement.h"

namespace ZData {

// The independent axis of a model: evenly spaced values from a start to an end,
// computed from the range and never stored.
class IModelRangeMeasurement : public IDataMeasurement, public ICommonCalculationSource
{
public:
    virtual void SetModelRange(double start, double end, double step) = 0;
    // A count of 0 or less changes nothing.
    virtual void SetModelRange(double start, double end, int count) = 0;
    virtual void SetModelRangeBounds(double start, double end) = 0;
    // Part of the model-range interface; it does nothing and nothing calls it.
    virtual void UseAllRealValues() = 0;
    virtual void UpdateModelRange() = 0;

    ZEvent<IModelRangeMeasurement&> ModelRangeExpressionChangedEvent;
};

} // namespace ZData

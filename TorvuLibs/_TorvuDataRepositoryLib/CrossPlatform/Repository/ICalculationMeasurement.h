#pragma once

#include "Repository/ICommonCalculationSource.h"
#include "Sources/IDataMeasurement.h"

namespace ZData {

// A data measurement whose values a calculation expression computes.
class ICalculationMeasurement : public IDataMeasurement, public ICommonCalculationSource
{
public:
    // Recomputes the calculated data sets.
    virtual void ReevaluateExpression(bool keepDataSetEvents) = 0;
};

} // namespace ZData

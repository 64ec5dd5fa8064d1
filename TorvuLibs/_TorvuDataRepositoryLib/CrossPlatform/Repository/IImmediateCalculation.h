#pragma once

#include "Repository/ICommonCalculationSource.h"
#include "Sources/ISingleValueDataSource.h"

namespace ZData {

// A single-value source whose value follows its calculation expression.
class IImmediateCalculation : public ISingleValueDataSource, public ICommonCalculationSource
{
public:
    // Nothing depends on the notice; it is kept for the calculator's calls.
    virtual void NotifyDepenciesChanged() = 0;

    ZEvent<IImmediateCalculation&> ImmediateCalculationExpressionSet;
};

} // namespace ZData

#pragma once

#include "Repository/ICommonCalculationSource.h"
#include "Sources/IDataMeasurement.h"

class IDiagramScene;

namespace ZData {

// A data measurement whose values a calculation expression computes.
class ICalculationMeasurement : public IDataMeasurement, public ICommonCalculationSource
{
public:
    // Recomputes the calculated data sets.
    virtual void ReevaluateExpression(bool keepDataSetEvents) = 0;
    // Stops the evaluations running on the calculation threads.
    virtual void AbortExpressionEvaluation() = 0;
    // Draws the first calculation bundle into a debugging scene.
    virtual void ShowBundleDiagram(IDiagramScene* scene) const = 0;
};

} // namespace ZData

#pragma once

#include "Tokens/ZDataToken.h"
#include "Repository/ICommonCalculationSource.h"
#include "Sources/IDataMeasurement.h"

#include <QList>

class IDiagramScene;

namespace ZData {

// A data measurement whose values a calculation expression computes.
class ICalculationMeasurement : public IDataMeasurement, public ICommonCalculationSource
{
public:
    // The data tokens of what the calculation reads, each once; recurse follows calculations read.
    virtual void GetCalculationDependecyTokens(bool recurse, bool sensorsOnly, QList<ZDataToken>& tokens) const = 0;
    // Recomputes the calculated data sets.
    virtual void ReevaluateExpression(bool keepDataSetEvents) = 0;
    // Stops the evaluations running on the calculation threads.
    virtual void AbortExpressionEvaluation() = 0;
    // What the calculation reads changed: everything is recomputed.
    virtual void NotifyDepenciesChanged() = 0;
    virtual void AddCalculationReference() = 0;
    // Answers the count before the call.
    virtual int RemoveCalculationReference() = 0;
    // Draws the first calculation bundle into a debugging scene.
    virtual void ShowBundleDiagram(IDiagramScene* scene) const = 0;

    ZEvent<ICalculationMeasurement&> CalculationMeasurementChangedEvent;
};

} // namespace ZData

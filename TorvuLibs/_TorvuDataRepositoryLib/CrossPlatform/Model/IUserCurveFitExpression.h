#pragma once

#include <QVector>

namespace ZData {
namespace CurveFit {
struct Params;
}
} // namespace ZData

namespace ZCalculationSupport {

// A user-written curve-fit model as the curve fit evaluates it.
class IUserCurveFitExpression
{
public:
    virtual ~IUserCurveFitExpression() = default;
    // One parameter entry per model name; with includeIndependent the independent variable's place counts too.
    virtual int QueryVariableCount(bool includeIndependent) const = 0;
    // True with y set when the model has a usable value at x for these parameters; y is untouched otherwise.
    virtual bool EvaluateExpression(double x, const QVector<ZData::CurveFit::Params>& params, double& y) = 0;
};

} // namespace ZCalculationSupport

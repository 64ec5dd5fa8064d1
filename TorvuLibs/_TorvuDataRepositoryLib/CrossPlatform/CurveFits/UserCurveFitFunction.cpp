#include "CurveFits/UserCurveFitFunction.h"

#include "Model/ICalculationServices.h"
#include "Model/IUserCurveFitExpression.h"
#include "Repository/IRepository.h"

#include <limits>

namespace {
ZCalculationSupport::IUserCurveFitExpressionService* ExpressionService()
{
    ZData::IRepository* repository = ZData::Repository();
    ZCalculationSupport::ICalculationServices* services = repository ? repository->GetCalculationServices() : nullptr;
    return services ? services->GetUserCurveFitExpressionService() : nullptr;
}
} // namespace

UserCurveFitFunction::UserCurveFitFunction()
{
    if (ZCalculationSupport::IUserCurveFitExpressionService* service = ExpressionService())
        mExpression = service->CreateUserCurveFitExpression();
}

UserCurveFitFunction::~UserCurveFitFunction()
{
    // The service ignores what it did not make, so a null expression is harmless.
    if (ZCalculationSupport::IUserCurveFitExpressionService* service = ExpressionService())
        service->ReleaseUserCurveFitExpression(mExpression);
}

double UserCurveFitFunction::Evaluate(double x, const QVector<ZData::CurveFit::Params>& params) const
{
    if (!mExpression)
        return 0.0;
    // A value the expression cannot give (an overflow, a logarithm of 0) is no
    // number, as the built-in models' IEEE results are not: the fit then
    // refuses the step that led there instead of fitting y - 0.
    double result = 0.0;
    return mExpression->EvaluateExpression(x, params, result) ? result : std::numeric_limits<double>::quiet_NaN();
}

int UserCurveFitFunction::GetParameterCount() const
{
    return mExpression ? mExpression->QueryVariableCount(true) : 0;
}

ZData::IDataUserCurveFitFunction* ZData::IDataUserCurveFitFunction::CreateUserCurveFitFunc()
{
    return new UserCurveFitFunction;
}

#include "CurveFits/UserCurveFitFunction.h"

#include "Model/ICalculationServices.h"
#include "Model/IUserCurveFitExpression.h"
#include "Repository/IRepository.h"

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
    double result = 0.0;
    return mExpression->EvaluateExpression(x, params, result) ? result : 0.0;
}

int UserCurveFitFunction::GetParameterCount() const
{
    return mExpression ? mExpression->QueryVariableCount(true) : 0;
}

ZData::IDataUserCurveFitFunction* ZData::IDataUserCurveFitFunction::CreateUserCurveFitFunc()
{
    return new UserCurveFitFunction;
}

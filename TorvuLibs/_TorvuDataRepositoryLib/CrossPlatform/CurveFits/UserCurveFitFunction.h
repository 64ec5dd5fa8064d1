#pragma once

#include "CurveFits/IDataCurveFitFunction.h"

// The user's formula: an expression the calculator made, handed back to it
// when the model goes. Without the calculator's services the model has no
// parameters and evaluates to 0.
class UserCurveFitFunction : public ZData::IDataUserCurveFitFunction
{
public:
    UserCurveFitFunction();
    ~UserCurveFitFunction() override;
    UserCurveFitFunction(const UserCurveFitFunction&) = delete;
    UserCurveFitFunction& operator=(const UserCurveFitFunction&) = delete;

    int GetFunctionType() const override { return ZData::CurveFit::User; }
    double Evaluate(double x, const QVector<ZData::CurveFit::Params>& params) const override;
    int GetParameterCount() const override;
    void SetOrder(int) override {}
    // Part of the operations this class offers; only the tests call it today.
    int GetOrder() const override { return 0; }
    void SetWeighted(bool) override {}
    bool IsWeighted() const override { return false; }
    // Part of the operations this class offers; only the tests call it today.
    ZCalculationSupport::IUserCurveFitExpression* GetUserExpression() const override { return mExpression; }

private:
    ZCalculationSupport::IUserCurveFitExpression* mExpression = nullptr;
};

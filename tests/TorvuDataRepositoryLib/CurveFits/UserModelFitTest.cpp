// A user model fitted by the engine, beside the same model built in: where
// its expression cannot be evaluated (exp(-C x) overflows for a large negative
// C) the fit does not answer success at a model of no numbers.
#include "CurveFits/FitParams.h"
#include "CurveFitProbe.h"
#include "CurveFits/IDataCurveFitFunction.h"
#include "CurveFits/UserCurveFitFunction.h"
#include "FakeBundle2D.h"
#include "FakeCalculationRepository.h"
#include "Model/IUserCurveFitExpression.h"
#include "Model/IUserCurveFitExpressionAccess.h"
#include "Model/ZCalcManager.h"
#include "TestEnvironment.h"
#include "ThreadQueue.h"
#include "Threads/ZThreadMessengerManager.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>

#include <cmath>
#include <memory>

namespace {

namespace CurveFit = ZData::CurveFit;

class UserModelFitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZThreadMessengerManager::GetInstance();
        mQueue = OstranaTest::QueueOnThisThread();
        ZCalcManager::Start();
        ZCalcManager::Instance()->Reset();
        fit = std::make_unique<CurveFitProbe>(&owner);
        fit->SetInputBundle(&bundle);
    }
    void TearDown() override
    {
        fit.reset();
        model.reset();
        ZCalcManager::Stop();
        mQueue.reset();
    }
    bool FitAndWait()
    {
        const int before = owner.finished;
        fit->EvaluateFit(true);
        return OstranaTest::WaitUntil([&] { return owner.finished > before; }, 60000);
    }
    // A + B exp(-x C) through the calculator, x held fixed at its place in the vector.
    QVector<CurveFit::Params> UseUserModel(double a, double b, double c)
    {
        model.reset(ZData::IDataUserCurveFitFunction::CreateUserCurveFitFunc());
        auto* user = static_cast<ZData::IDataUserCurveFitFunction*>(model.get());
        auto* access = ZCalcManager::Instance()->GetUserCurveFitExpressionAccess(user->GetUserExpression());
        EXPECT_TRUE(access->ParseExpression("A+B*exp(-x*C)"));
        const int xIndex = access->IdentifyIndependentVariable("x");
        QStringList names;
        access->GetVariableNames(true, names);
        QVector<CurveFit::Params> params(model->GetParameterCount());
        const QMap<QString, double> values{{"A", a}, {"B", b}, {"C", c}};
        mUserSlots.clear();
        for (int i = 0; i < names.size(); ++i) {
            params[i].value = values.value(names[i], 0.0);
            params[i].estimate = false;
            params[i].fixed = i == xIndex;
            if (i != xIndex)
                mUserSlots[names[i]] = i;
        }
        fit->SetActiveFunction(model.get());
        fit->SetParams(params);
        return params;
    }
    // The built-in p0 + p1 exp(-p2 x) from the same start, without estimates.
    void UseBuiltInModel(double a, double b, double c)
    {
        model.reset(ZData::IDataCurveFitFunction::CreateCurveFitFunc(CurveFit::ExponentialNatural));
        QVector<CurveFit::Params> params = FitParams({a, b, c});
        for (CurveFit::Params& p : params)
            p.estimate = false;
        fit->SetActiveFunction(model.get());
        fit->SetParams(params);
    }
    // A, B and C of the last user fit.
    std::vector<double> UserValues()
    {
        const auto p = fit->GetParams();
        return {p[mUserSlots["A"]].value, p[mUserSlots["B"]].value, p[mUserSlots["C"]].value};
    }
    QMap<QString, int> mUserSlots;

    FakeCalculationRepository repository;
    FakeCurveFitOwner owner;
    FakeBundle2D bundle;
    std::unique_ptr<ZData::IDataCurveFitFunction> model;
    std::unique_ptr<CurveFitProbe> fit;

private:
    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
};

std::vector<double> Xs()
{
    std::vector<double> xs;
    for (int i = 0; i <= 32; ++i)
        xs.push_back(i);
    return xs;
}

// Starting at C = -1000, exp(-x C) overflows at every x but 0. The built-in
// model's infinite values make the solver refuse every step, and the fit ends
// without success; the user model, whose expression cannot give a value
// there, ends the same way instead of fitting y - 0 at 32 of 33 points.
TEST_F(UserModelFitTest, AStartWhereTheModelOverflowsEndsWithoutSuccessAsBuiltIn)
{
    std::vector<double> ys;
    for (double x : Xs())
        ys.push_back(0.01 * std::sin(x));
    bundle.SetPoints(Xs(), ys);
    fit->SetMaxIterations(50);

    UseBuiltInModel(1, 1, -1000);
    ASSERT_TRUE(FitAndWait());
    const CurveFit::Error builtIn = fit->GetLastError();
    EXPECT_GT(builtIn, CurveFit::BothConverged);

    UseUserModel(1, 1, -1000);
    ASSERT_TRUE(FitAndWait());
    EXPECT_EQ(fit->GetLastError(), builtIn);
    const std::vector<double> v = UserValues();
    EXPECT_EQ(v[2], -1000.0);
    for (const CurveFit::Params& p : fit->GetParams())
        EXPECT_FALSE(std::isnan(p.uncertainty) && fit->GetLastError() <= CurveFit::BothConverged);
}

// Ordinary data: the user model converges where the built-in one does, to the
// construction the data were made from.
TEST_F(UserModelFitTest, OrdinaryDataConvergeToTheirConstruction)
{
    struct Case
    {
        double a, b, c;
        double startA, startB, startC;
    };
    const Case cases[] = {
        {2.0, 3.0, 0.5, 1, 1, 1},
        {0.0, 10.0, 3.0, 1, 1, 1},
        {-1.0, 4.0, 0.125, 0, 1, 0.5},
        {5.0, -2.0, 1.5, 4, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b);
        std::vector<double> ys;
        for (double x : Xs())
            ys.push_back(c.a + c.b * std::exp(-c.c * x));
        bundle.SetPoints(Xs(), ys);
        UseUserModel(c.startA, c.startB, c.startC);
        ASSERT_TRUE(FitAndWait());
        EXPECT_LE(fit->GetLastError(), CurveFit::BothConverged);
        const std::vector<double> v = UserValues();
        EXPECT_NEAR(v[0], c.a, 1e-9);
        EXPECT_NEAR(v[1], c.b, 1e-9);
        EXPECT_NEAR(v[2], c.c, 1e-9);
    }
}

// A fit whose every parameter is held where the model overflows answers no success.
TEST_F(UserModelFitTest, AllFixedWhereTheModelCannotBeEvaluatedIsNoSuccess)
{
    std::vector<double> ys(Xs().size(), 1.0);
    bundle.SetPoints(Xs(), ys);
    for (bool user : {false, true}) {
        SCOPED_TRACE(user);
        QVector<CurveFit::Params> params;
        if (user) {
            params = UseUserModel(1, 1, -1000);
        } else {
            UseBuiltInModel(1, 1, -1000);
            params = fit->GetParams();
        }
        for (CurveFit::Params& p : params)
            p.fixed = true;
        fit->SetParams(params);
        ASSERT_TRUE(FitAndWait());
        EXPECT_EQ(fit->GetLastError(), CurveFit::SumOfSquaresNotReducible);
    }
    // Held where it can be evaluated, it is the all-fixed success, 3.
    UseBuiltInModel(1, 0, 1);
    QVector<CurveFit::Params> params = fit->GetParams();
    for (CurveFit::Params& p : params)
        p.fixed = true;
    fit->SetParams(params);
    ASSERT_TRUE(FitAndWait());
    EXPECT_EQ(fit->GetLastError(), CurveFit::BothConverged);
}

} // namespace

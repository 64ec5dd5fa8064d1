/*
 * Tests the model functions that a curve fit evaluates, both the built-in ones and the one driven
 * by a user's formula. Built-in models come from a factory and are checked against hand-computed
 * values, parameter counts and results outside their domain. The user model gets its formula from
 * an expression held by the calculation manager. The manager therefore has to be started and reset
 * before such a model is created, and stopped only after the model is gone.
 */
#include "CurveFits/FitParams.h"
#include "CurveFits/IDataCurveFitFunction.h"
#include "CurveFits/UserCurveFitFunction.h"
#include "FakeCalculationRepository.h"
#include "Model/IUserCurveFitExpression.h"
#include "Model/IUserCurveFitExpressionAccess.h"
#include "Model/ZCalcManager.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>

#include <cmath>
#include <memory>

namespace {

using ZData::IDataCurveFitFunction;
namespace CurveFit = ZData::CurveFit;

// The factory returns null for types it has no built-in model for, so the order is set only on a
// model that exists, and callers must expect null.
std::unique_ptr<IDataCurveFitFunction> Make(CurveFit::Func type, int order = 0)
{
    std::unique_ptr<IDataCurveFitFunction> f(IDataCurveFitFunction::CreateCurveFitFunc(type));
    if (f)
        f->SetOrder(order);
    return f;
}

// One evaluation of one model. The parameter list only refers to its numbers and does not own
// them, so a row has to be read while the table it stands in still exists.
struct ModelCase
{
    CurveFit::Func type;
    int order;
    int count;
    std::initializer_list<double> params;
    double x;
    double expected;
};

TEST(CurveFitModelsTest, EachModelFollowsItsFormula)
{
    const double e = std::exp(1.0);
    // Some rows traced: Power gives 1 + 2 * (3 - 1)^3 = 17, and Log gives 1 + 3 * log2(2 * (5 -
    // 1)) = 10. The order decides the count in some models: Sine has an offset plus three
    // parameters per term, so order 2 gives 1 + 3 * 2 = 7.
    const ModelCase cases[] = {
        {CurveFit::Polynomial, 3, 3, {1, 2, 3}, 2.0, 1 + 4 + 12},
        {CurveFit::Power, 0, 4, {1, 2, 1, 3}, 3.0, 1 + 2 * 8},
        {CurveFit::Inverse, 0, 3, {1, 6, 1}, 4.0, 1 + 2},
        {CurveFit::InverseSquare, 0, 3, {1, 8, 0}, 2.0, 1 + 2},
        {CurveFit::InverseNth, 0, 4, {1, 16, 0, 4}, 2.0, 2},
        {CurveFit::Exponential, 0, 5, {1, 2, 2, 1, 3}, 2.0, 1 + 2 * 9},
        {CurveFit::ExponentialBase10, 0, 3, {1, 2, 0.5}, 4.0, 1 + 200},
        {CurveFit::ExponentialNatural, 0, 3, {1, 2, 0.5}, 2.0, 1 + 2 / e},
        {CurveFit::InverseExponential, 0, 4, {1, 2, 1, 1}, 2.0, 1 + 2 * (1 - 1 / e)},
        {CurveFit::Log, 0, 5, {1, 3, 2, 1, 2}, 5.0, 1 + 3 * 3},
        {CurveFit::LogBase10, 0, 4, {2, 10, 1, 1}, 11.0, 2 * 2 + 1},
        {CurveFit::LogNatural, 0, 4, {2, 1, 0, 1}, e, 3},
        {CurveFit::Sine, 2, 7, {1, 2, 1, 0, 3, 2, 0.5}, 0.5, 1 + 2 * std::sin(0.5) + 3 * std::sin(1.5)},
        {CurveFit::Gaussian, 0, 4, {2, 1, 2, 1}, 3.0, 2 * std::exp(-0.5) + 1},
        {CurveFit::GaussianNormalized, 0, 3, {5, 0, 1}, 5.0, 0.3989422804014327},
        {CurveFit::SineDamped, 0, 5, {2, 0.5, 1, 0, 1}, 2.0, 2 * std::exp(-1.0) * std::sin(2.0) + 1},
        {CurveFit::CosineSquared, 0, 4, {1, 2, 1, 0}, 1.0, 1 + 2 * std::cos(1.0) * std::cos(1.0)},
        {CurveFit::HyperbolicCosine, 1, 4, {1, 2, 1, 0}, 1.0, 1 + 2 * std::cosh(1.0)},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(CurveFit::funcNames[c.type].toStdString());
        auto f = Make(c.type, c.order);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetFunctionType(), int(c.type));
        EXPECT_EQ(f->GetParameterCount(), c.count);
        // The tolerance is relative for results above 1 in size and absolute below, so a large
        // result such as 201 is not held to a tighter bound than doubles can meet.
        EXPECT_NEAR(f->Evaluate(c.x, FitParams(c.params)), c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)));
    }
}

TEST(CurveFitModelsTest, FactoryAndNames)
{
    EXPECT_EQ(IDataCurveFitFunction::CreateCurveFitFunc(CurveFit::User), nullptr);
    EXPECT_EQ(IDataCurveFitFunction::CreateCurveFitFunc(CurveFit::Func(19)), nullptr);
    auto cosh = Make(CurveFit::HyperbolicCosine);
    // At order 0 only the constant is left: one parameter, returned as it is whatever x is.
    EXPECT_EQ(cosh->GetOrder(), 0);
    EXPECT_EQ(cosh->GetParameterCount(), 1);
    EXPECT_EQ(cosh->Evaluate(3.0, FitParams({4.5})), 4.5);
    EXPECT_EQ(CurveFit::funcNames[14], "GAUSSIAN_NORMALIZED");
    EXPECT_TRUE(CurveFit::funcNames[18].isEmpty());

    auto poly = Make(CurveFit::Polynomial);
    EXPECT_EQ(poly->GetParameterCount(), 0);
    EXPECT_EQ(poly->Evaluate(2.0, {}), 0.0);  // reads no parameter
    poly->SetWeighted(true);
    EXPECT_TRUE(poly->IsWeighted());
    // Of the types tried, the polynomial alone accepts weighting. The loop starts behind it and
    // checks that the other models ignore the request.
    for (int t = 1; t <= 18; ++t) {
        auto f = Make(CurveFit::Func(t));
        // Types without a built-in model, such as User, have nothing to check.
        if (!f)
            continue;
        f->SetWeighted(true);
        EXPECT_FALSE(f->IsWeighted()) << t;
        // Sine and hyperbolic cosine build a sum of terms and so take an order. The others here
        // have a fixed form and must stay at 0.
        if (t != CurveFit::Sine && t != CurveFit::HyperbolicCosine) {
            f->SetOrder(4);
            EXPECT_EQ(f->GetOrder(), 0) << t;
        }
    }
}

TEST(CurveFitModelsTest, OutsideTheDomainGivesIeeeResults)
{
    auto log10 = Make(CurveFit::LogBase10);
    // The argument is 1 * (x - 1), so x = 0 takes the logarithm of -1 and gives NaN, while x = 1
    // takes that of 0 and gives minus infinity.
    EXPECT_TRUE(std::isnan(log10->Evaluate(0.0, FitParams({1, 1, 1, 0}))));
    EXPECT_EQ(log10->Evaluate(1.0, FitParams({1, 1, 1, 0})), -INFINITY);
    auto inverse = Make(CurveFit::Inverse);
    // At x = 2 the denominator 2 - 2 is 0. A numerator of 1 gives infinity, and a numerator of 0
    // gives NaN.
    EXPECT_TRUE(std::isinf(inverse->Evaluate(2.0, FitParams({0, 1, 2}))));
    EXPECT_TRUE(std::isnan(inverse->Evaluate(2.0, FitParams({0, 0, 2}))));
}

TEST(UserCurveFitFunctionTest, WithoutCalculatorItHasNoParametersAndEvaluatesToZero)
{
    FakeCalculationRepository repository;
    // The manager is not started in this test, so the model gets no expression. The two parameters
    // passed to Evaluate are then ignored and the answer is 0.
    UserCurveFitFunction model;
    EXPECT_EQ(model.GetUserExpression(), nullptr);
    EXPECT_EQ(model.GetParameterCount(), 0);
    EXPECT_EQ(model.Evaluate(2.0, FitParams({1, 2})), 0.0);
    EXPECT_EQ(model.GetFunctionType(), 16);
}

TEST(UserCurveFitFunctionTest, EvaluatesTheFormulaThroughTheCalculatorsService)
{
    FakeCalculationRepository repository;
    ZCalcManager::Start();
    ZCalcManager* manager = ZCalcManager::Instance();
    manager->Reset();  // as the data engine does after its start
    ASSERT_NE(repository.GetCalculationServices(), nullptr);
    {
        // Lives in an inner block so that it is destroyed, and its expression handed back, while
        // the manager is still running.
        std::unique_ptr<ZData::IDataUserCurveFitFunction> model(
            ZData::IDataUserCurveFitFunction::CreateUserCurveFitFunc());
        ZCalculationSupport::IUserCurveFitExpression* expression = model->GetUserExpression();
        ASSERT_NE(expression, nullptr);
        EXPECT_EQ(manager->GetUserCurveFitExpressions().size(), 1);
        // Reaches the parser side of the very expression the model holds, so a formula parsed here
        // is the one the model evaluates.
        ZCalcParserLib::IUserCurveFitExpressionAccess* access = manager->GetUserCurveFitExpressionAccess(expression);
        ASSERT_TRUE(access->ParseExpression("A*exp(-B*t)+C"));
        // Has to follow the parsing, as the name t is known only once the formula has been read.
        const int tIndex = access->IdentifyIndependentVariable("t");
        ASSERT_GE(tIndex, 0);
        // The independent variable keeps its place in the vector.
        EXPECT_EQ(model->GetParameterCount(), access->GetVariableCount(true));
        QStringList names;
        ASSERT_TRUE(access->GetVariableNames(true, names));
        QVector<ZData::CurveFit::Params> params(model->GetParameterCount());
        // The parser decides the order of the variables, so values are assigned by name. The
        // independent variable is not in the map and gets 99, which would spoil the result if the
        // model read it instead of x. With x = 0.5 the exponent is -2 * 0.5 = -1.
        const QMap<QString, double> values{{"A", 3.0}, {"B", 2.0}, {"C", 1.0}};
        for (int i = 0; i < names.size(); ++i)
            params[i].value = values.value(names[i], 99.0);
        EXPECT_DOUBLE_EQ(model->Evaluate(0.5, params), 3.0 * std::exp(-1.0) + 1.0);
        // exp(1000) is no value the expression can give: the model answers NaN, as
        // a built-in model answers its IEEE result, never a 0 a fit would take for a value.
        for (int i = 0; i < names.size(); ++i)
            if (names[i] == "B")
                params[i].value = -1000.0;
        EXPECT_TRUE(std::isnan(model->Evaluate(1.0, params)));
        // The same parameters work again at x = 0, where 3 * exp(0) + 1 = 4, so the failed
        // evaluation before leaves no trace in the model.
        EXPECT_DOUBLE_EQ(model->Evaluate(0.0, params), 4.0);
    }
    // Destroying the model handed the expression back.
    EXPECT_EQ(manager->GetUserCurveFitExpressions().size(), 0);
    // Ends what Start began, so that later tests do not find a running manager.
    ZCalcManager::Stop();
}

} // namespace

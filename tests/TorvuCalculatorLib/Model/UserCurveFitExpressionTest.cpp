/*
 * Checks curve fit models given as text: the names in a formula become parameters, one of them is
 * declared the independent variable, and the model is evaluated for an x and a vector of
 * parameters. The order of calls is ParseExpression, IdentifyIndependentVariable,
 * EvaluateExpression, and a new text discards the independent variable. Positions count the names
 * in the order they occur in the formula, and the independent variable keeps its position among
 * them. The manager creates and takes back models, and those still held during a Reset are carried
 * over to the new parser.
 */
#include "CalcModelTestSupport.h"

#include "CurveFits/CurveFitParams.h"
#include "Model/IUserCurveFitExpressionAccess.h"
#include "Model/ZUserCurveFitExpression.h"

#include <cmath>

using namespace ZCalcParserLib;

namespace {

using UserCurveFitExpressionTest = CalcModelTest;

// Entries are matched to the names of a model by position, so the list needs a placeholder
// wherever the independent variable stands.
QVector<ZData::CurveFit::Params> Params(std::initializer_list<double> values)
{
    QVector<ZData::CurveFit::Params> params;
    for (double v : values) {
        ZData::CurveFit::Params p;
        p.value = v;
        params.append(p);
    }
    return params;
}

QStringList Names(const ZUserCurveFitExpression& model, bool includeIndependent)
{
    QStringList names;
    model.GetVariableNames(includeIndependent, names);
    return names;
}

// The formula names A, B, t and C in this order, so t has position 2. Leaving out the independent
// variable changes the count from 4 to 3 and closes the gap in the list of names.
TEST_F(UserCurveFitExpressionTest, NamesOfTheModelBecomeParametersInWalkOrder)
{
    ZUserCurveFitExpression model;
    ASSERT_TRUE(model.ParseExpression("A*exp(-B*t)+C"));
    EXPECT_EQ(Names(model, true), QStringList({"A", "B", "t", "C"}));
    EXPECT_EQ(model.IdentifyIndependentVariable("t"), 2);
    EXPECT_EQ(model.GetVariableCount(true), 4);
    EXPECT_EQ(model.QueryVariableCount(false), 3);
    EXPECT_EQ(Names(model, false), QStringList({"A", "B", "C"}));
    // The independent variable keeps its place; its entry of the parameter vector is never read.
    double y = 0.0;
    ASSERT_TRUE(model.EvaluateExpression(0.5, Params({3.0, 2.0, 99.0, 1.0}), y));
    EXPECT_DOUBLE_EQ(y, 3.0 * std::exp(-2.0 * 0.5) + 1.0);
    EXPECT_EQ(model.GetExpression(false), "A*exp(-B*t)+C");
    // Starts as a question mark to show that the call resets it to the null character when every
    // character was recognized.
    QChar unrecognized('?');
    EXPECT_TRUE(IsValidExpression(model.GetExpressionValidity(unrecognized)));
    EXPECT_EQ(unrecognized, QChar(0));
    // The model's names live in its own scope, not among the user's calculations.
    EXPECT_EQ(Sym("A"), nullptr);
    EXPECT_EQ(parser->GetCurrentScope(), ScopeCalculation);
    EXPECT_EQ(parser->GetCalculationScopeContainer(ScopeCurveFit), nullptr);
}

// The names π and e stand for constants, so they take no position in the parameter vector and
// cannot become the independent variable. At t = 0.25 the sine is sin(π/2) = 1, which leaves 2 +
// e.
TEST_F(UserCurveFitExpressionTest, ConstantsAreNoParameters)
{
    ZUserCurveFitExpression model;
    ASSERT_TRUE(model.ParseExpression("A*sin(2*π*t)+e"));
    EXPECT_EQ(Names(model, true), QStringList({"A", "t"}));
    ASSERT_EQ(model.IdentifyIndependentVariable("t"), 1);
    double y = 0.0;
    ASSERT_TRUE(model.EvaluateExpression(0.25, Params({2.0, 0.0}), y));
    EXPECT_NEAR(y, 2.0 + std::exp(1.0), 1e-12);
    EXPECT_EQ(model.IdentifyIndependentVariable("π"), -1);
    EXPECT_EQ(model.IdentifyIndependentVariable("nothing"), -1);
}

// ParseExpression returns true even for a text with a missing bracket; the failure shows up in the
// evaluation. A failed evaluation must leave the output as it was, which the start value -123
// reveals.
TEST_F(UserCurveFitExpressionTest, EvaluationsWithoutAUsableValueFail)
{
    struct Case
    {
        const char* text;
        double x;
        bool ok;
        double y;
    };
    const Case cases[] = {
        {"A*t+C", 2.0, true, 7.0},     // A = 2, C = 3
        {"A/t", 0.0, false, 0.0},      // division by zero
        {"A/(t+1)", 0.0, true, 2.0},   // a divisor that is not zero
        {"ln(A*t)", -1.0, false, 0.0}, // logarithm of a negative number
        {"ln(t)", 0.0, false, 0.0},    // logarithm of zero
        {"sqrt(t)", -4.0, false, 0.0}, // imaginary
        {"A*(t", 1.0, false, 0.0},     // does not parse
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        ZUserCurveFitExpression model;
        ASSERT_TRUE(model.ParseExpression(c.text));
        // The result is not checked, because no variable can be found in the text that does not
        // parse.
        model.IdentifyIndependentVariable("t");
        double y = -123.0;
        // One vector serves all the texts: A reads entry 0 and C entry 2, so A*t+C at 2 gives
        // 2*2+3 = 7. Shorter formulas leave the surplus entries unused.
        const QVector<ZData::CurveFit::Params> params = Params({2.0, 0.0, 3.0});
        EXPECT_EQ(model.EvaluateExpression(c.x, params, y), c.ok);
        EXPECT_DOUBLE_EQ(y, c.ok ? c.y : -123.0);
    }
}

// A broken text is kept with a validity that is not valid, and it offers no variables. A model
// that never received a text reports a syntax error, returns an empty text and cannot be
// evaluated.
TEST_F(UserCurveFitExpressionTest, TextThatDoesNotParseReportsItsValidity)
{
    ZUserCurveFitExpression model;
    ASSERT_TRUE(model.ParseExpression("A*(t"));
    QChar unrecognized;
    EXPECT_FALSE(IsValidExpression(model.GetExpressionValidity(unrecognized)));
    EXPECT_EQ(model.IdentifyIndependentVariable("t"), -1);
    ZUserCurveFitExpression empty;
    EXPECT_EQ(empty.GetExpressionValidity(unrecognized), ValiditySyntaxError);
    EXPECT_TRUE(empty.GetExpression(false).isEmpty());
    double y = 0.0;
    EXPECT_FALSE(empty.EvaluateExpression(1.0, Params({}), y));
}

// The format string is the formula with %1, the place marker of QString::arg, in place of the
// independent variable. It is empty as long as no such variable has been identified.
TEST_F(UserCurveFitExpressionTest, FormatStringMarksTheIndependentVariable)
{
    ZUserCurveFitExpression model;
    ASSERT_TRUE(model.ParseExpression("A*t"));
    EXPECT_TRUE(model.GetExpressionFormatString().isEmpty());
    ASSERT_EQ(model.IdentifyIndependentVariable("t"), 1);
    EXPECT_EQ(model.GetExpressionFormatString(), "A*%1");
    // The name is back for every other text.
    EXPECT_EQ(model.GetExpression(false), "A*t");
    EXPECT_EQ(Names(model, true), QStringList({"A", "t"}));
    // A new text discards the independent variable of the old one.
    ASSERT_TRUE(model.ParseExpression("A*t+B"));
    EXPECT_TRUE(model.GetExpressionFormatString().isEmpty());
    EXPECT_EQ(model.GetVariableCount(false), 3);
    ASSERT_EQ(model.IdentifyIndependentVariable("t"), 1);
    EXPECT_EQ(model.GetExpressionFormatString(), "A*%1+B");
}

// A successful replacement returns the position of the variable, which stays at 2, and the new
// name appears in every text. A refused one returns -1 and leaves the formula unchanged.
TEST_F(UserCurveFitExpressionTest, ReplacingTheIndependentVariable)
{
    ZUserCurveFitExpression model;
    ASSERT_TRUE(model.ParseExpression("A*exp(-B*t)+C"));
    // Nothing to replace yet when the old name is unknown.
    EXPECT_EQ(model.ReplaceIndependentVariable("s", "x"), -1);
    ASSERT_EQ(model.IdentifyIndependentVariable("t"), 2);
    // A name that is already a parameter is not free for the independent variable.
    EXPECT_EQ(model.ReplaceIndependentVariable("t", "B"), -1);
    EXPECT_EQ(model.GetExpression(false), "A*exp(-B*t)+C");
    EXPECT_EQ(model.ReplaceIndependentVariable("t", "x"), 2);
    EXPECT_EQ(model.GetExpression(false), "A*exp(-B*x)+C");
    EXPECT_EQ(Names(model, true), QStringList({"A", "B", "x", "C"}));
    EXPECT_EQ(model.GetExpressionFormatString(), "A*exp(-B*%1)+C");
    double y = 0.0;
    ASSERT_TRUE(model.EvaluateExpression(1.0, Params({3.0, 2.0, 0.0, 1.0}), y));
    EXPECT_DOUBLE_EQ(y, 3.0 * std::exp(-2.0) + 1.0);
}

// Makes A the independent variable, evaluates, and then hands that role to t. From then on A has
// to read its parameter again: 2*4+3 = 11. If A still held the 0.3 of the first evaluation, the
// result would be 0.3*4+3 = 4.2.
TEST_F(UserCurveFitExpressionTest, APreviousIndependentVariableReadsItsParameterAgain)
{
    ZUserCurveFitExpression model;
    ASSERT_TRUE(model.ParseExpression("A*t+C"));
    ASSERT_EQ(model.IdentifyIndependentVariable("A"), 0);
    double y = 0.0;
    // The evaluation writes x into A, in the storage its parameter index shares.
    ASSERT_TRUE(model.EvaluateExpression(0.3, Params({0.0, 1.0, 0.0}), y));
    ASSERT_EQ(model.IdentifyIndependentVariable("t"), 1);
    EXPECT_EQ(Names(model, false), QStringList({"A", "C"}));
    ASSERT_TRUE(model.EvaluateExpression(4.0, Params({2.0, 0.0, 3.0}), y));
    EXPECT_DOUBLE_EQ(y, 11.0);
}

// The manager keeps a list of the models it has handed out, and releasing one takes it off the
// list. Null, foreign and already released pointers leave the list as it is.
TEST_F(UserCurveFitExpressionTest, ManagerHandsOutAndTakesBackModels)
{
    ASSERT_EQ(repository.mCalculationServices, static_cast<ZCalculationSupport::ICalculationServices*>(manager));
    ZCalculationSupport::IUserCurveFitExpressionService* service =
        repository.mCalculationServices->GetUserCurveFitExpressionService();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(manager->GetCalculationServices(), repository.mCalculationServices);
    ZCalculationSupport::IUserCurveFitExpression* first = service->CreateUserCurveFitExpression();
    ZCalculationSupport::IUserCurveFitExpression* second = service->CreateUserCurveFitExpression();
    ASSERT_NE(first, second);
    EXPECT_EQ(manager->GetUserCurveFitExpressions().size(), 2);
    IUserCurveFitExpressionAccess* access = manager->GetUserCurveFitExpressionAccess(first);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(manager->GetUserCurveFitExpressionAccess(nullptr), nullptr);
    // The access interface leads to the same model, so the text parsed through it shows up in
    // first with the two names k and t.
    ASSERT_TRUE(access->ParseExpression("k*t"));
    EXPECT_EQ(first->QueryVariableCount(true), 2);

    // Pointers the manager never handed out change nothing.
    ZUserCurveFitExpression stranger;
    service->ReleaseUserCurveFitExpression(&stranger);
    service->ReleaseUserCurveFitExpression(nullptr);
    EXPECT_EQ(manager->GetUserCurveFitExpressions().size(), 2);
    service->ReleaseUserCurveFitExpression(first);
    ASSERT_EQ(manager->GetUserCurveFitExpressions().size(), 1);
    service->ReleaseUserCurveFitExpression(first);
    EXPECT_EQ(manager->GetUserCurveFitExpressions().size(), 1);
    ZCalculationSupport::IUserCurveFitExpression* kept = manager->GetUserCurveFitExpressions().first();
    EXPECT_EQ(kept, second);
    // The second one is still held when the manager stops; it goes with the manager.
}

// Uses no fixture, because it starts and stops the manager itself. The repository is created
// before Start, since that is where the services are registered. Reset keeps the registration, and
// Stop removes it.
TEST(UserCurveFitServicesTest, ManagerRegistersItsServicesWhileItLives)
{
    FakeCalculationRepository repository;
    ZCalcManager::Start();
    EXPECT_EQ(repository.mServicesRegistrations, 1);
    EXPECT_NE(repository.mCalculationServices, nullptr);
    ZCalcManager::Instance()->Reset();
    EXPECT_EQ(repository.mServicesRegistrations, 1);
    ZCalcManager::Stop();
    EXPECT_EQ(repository.mServicesUnregistrations, 1);
    EXPECT_EQ(repository.mCalculationServices, nullptr);
}

// Holds three models during a Reset: one with a replaced variable, one whose text does not parse
// and one without any text. Each must come out in the same state, including the new name x and its
// role as independent variable.
TEST_F(UserCurveFitExpressionTest, ResetKeepsAHeldModelUsable)
{
    auto* model = static_cast<ZUserCurveFitExpression*>(manager->CreateUserCurveFitExpression());
    ASSERT_TRUE(model->ParseExpression("A*exp(-B*t)+π"));
    ASSERT_EQ(model->IdentifyIndependentVariable("t"), 2);
    ASSERT_EQ(model->ReplaceIndependentVariable("t", "x"), 2);
    ZUserCurveFitExpression* broken = static_cast<ZUserCurveFitExpression*>(manager->CreateUserCurveFitExpression());
    ASSERT_TRUE(broken->ParseExpression("A*(t"));
    ZUserCurveFitExpression* unused = static_cast<ZUserCurveFitExpression*>(manager->CreateUserCurveFitExpression());

    // Resets twice, so that a model which has already been rebuilt once is rebuilt again.
    manager->Reset();
    manager->Reset();

    ASSERT_EQ(manager->GetUserCurveFitExpressions().size(), 3);
    EXPECT_EQ(model->GetExpression(false), "A*exp(-B*x)+π");
    EXPECT_EQ(model->GetExpressionFormatString(), "A*exp(-B*%1)+π");
    EXPECT_EQ(Names(*model, true), QStringList({"A", "B", "x"}));
    double y = 0.0;
    // Entry 2 belongs to x and is not read, and π takes no entry, so the result is 3 times e to
    // the power -2, plus π.
    ASSERT_TRUE(model->EvaluateExpression(1.0, Params({3.0, 2.0, 0.0}), y));
    EXPECT_DOUBLE_EQ(y, 3.0 * std::exp(-2.0) + M_PI);
    QChar unrecognized;
    EXPECT_FALSE(IsValidExpression(broken->GetExpressionValidity(unrecognized)));
    EXPECT_EQ(unused->GetVariableCount(true), 0);
    // The rebuilt models left the new parser as they found it.
    parser = manager->GetCalcParserObject();
    // The pointer was fetched anew because Reset has replaced the parser. Rebuilding must leave no
    // curve fit scope behind and must restore the setting for multi-value references.
    EXPECT_EQ(parser->GetCurrentScope(), ScopeCalculation);
    EXPECT_EQ(parser->GetCalculationScopeContainer(ScopeCurveFit), nullptr);
    EXPECT_TRUE(parser->GetAllowMultiValueReferences());
    // And a model parses anew against the new parser.
    ASSERT_TRUE(model->ParseExpression("A*sqrt(t)"));
    ASSERT_EQ(model->IdentifyIndependentVariable("t"), 1);
    ASSERT_TRUE(model->EvaluateExpression(9.0, Params({2.0, 0.0}), y));
    EXPECT_DOUBLE_EQ(y, 6.0);
    manager->ReleaseUserCurveFitExpression(model);
    EXPECT_EQ(manager->GetUserCurveFitExpressions().size(), 2);
}

} // namespace

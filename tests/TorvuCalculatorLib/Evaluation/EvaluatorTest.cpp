/*
 * Checks the calculator's evaluator on small expressions whose results can be worked out by hand.
 * The earlier tests mostly parse text, so that parser settings, validation and evaluation are
 * exercised together; the later ones build trees node by node to reach data references, branches,
 * fit parameters, user functions and random numbers directly. Results are cached in the nodes of
 * the tree, not in the evaluator, so an evaluated tree has to be unevaluated before another angle
 * unit can take effect. Data references are read again for each point, through a dependency list
 * that names a bundle column.
 */
#include "../Language/CalcTestSupport.h"
#include "FakeBundle.h"

#include "CurveFits/CurveFitParams.h"
#include "Evaluation/ZCalcEvaluator.h"
#include "Model/ZExpressionDataDependencyInfo.h"
#include "Trees/ZCalcNodeHelper.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace ZCalcParserLib;

namespace {

struct ValueCase
{
    const char* text;
    bool degrees;
    bool decimalComma;
    double expected; // NaN: an imaginary value; infinity as such
    // Compared in every case. With a non-zero status and an expected value that is not NaN, as for
    // "sqrt(-4) > 1", the value itself goes unchecked.
    int status;
};

// GoogleTest finds this overload by argument-dependent lookup and names the expression in its
// messages instead of dumping the bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.text; }

class EvaluatorValueTest : public ::testing::TestWithParam<ValueCase>
{
};

const double kNan = std::nan("");

TEST_P(EvaluatorValueTest, GivesTheValue)
{
    const ValueCase& c = GetParam();
    CalcParserFixture f;
    // Both settings have to be in place before Parse: the decimal comma decides how "mod(7,5; 2)"
    // is split, and validation already evaluates the tree.
    f.parser.SetUsesDecimalComma(c.decimalComma);
    f.parser.SetUsesDegrees(c.degrees);
    ZCalcExpression* e = f.Parse(c.text);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(IsValidExpression(ExpressionValidity(e->GetResultInfo().validity))) << c.text;
    ZCalcEvaluator evaluator(c.degrees);
    // Validation left the tree evaluated; start from a fresh one.
    evaluator.Unevaluate(e->GetRootNode());
    const ZCalcResultData r = evaluator.Evaluate(e->GetRootNode(), false);
    EXPECT_EQ(r.mStatus, c.status) << c.text;
    // NaN is tested first because the imaginary rows also have status 0 and would otherwise be
    // required to be real.
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(r.mValue.IsImaginary()) << c.text;
    } else if (c.status == 0) {
        EXPECT_TRUE(r.mValue.IsReal()) << c.text;
        // EXPECT_NEAR cannot compare infinities, since their difference is NaN; "factorial(171)"
        // needs the exact comparison.
        if (std::isinf(c.expected)) {
            EXPECT_EQ(r.mValue.GetNumber(), c.expected) << c.text;
        } else {
            EXPECT_NEAR(r.mValue.GetNumber(), c.expected, 1e-9) << c.text;
        }
    }
    // A second evaluation reads the cached nodes and agrees.
    const ZCalcResultData again = evaluator.Evaluate(e->GetRootNode(), false);
    EXPECT_EQ(again.mStatus, r.mStatus) << c.text;
    if (r.mValue.IsReal()) {
        // Exact equality, with no tolerance: a cached result has to be the same number as the one
        // first computed.
        EXPECT_EQ(again.mValue.GetNumber(), r.mValue.GetNumber()) << c.text;
    }
}

// Rows that settle a rule: "-2^2" is -(2^2) = -4, "10/4*2" groups from the left to 5 and not 1.25,
// and "7-2-1" gives 4 and not 6. "factorial(4.5)" is 120 = 5!, so the argument is rounded, and
// negative arguments give 1. A degree sign makes "sin(90°)" equal 1 in either angle unit. With a
// decimal comma, arguments are separated by semicolons.
const ValueCase kValueCases[] = {
    {"2+3*4", false, false, 14.0, 0},
    {"(2+3)*4", false, false, 20.0, 0},
    {"2*3^2", false, false, 18.0, 0},
    {"-2^2", false, false, -4.0, 0},
    {"10/4*2", false, false, 5.0, 0},
    {"7-2-1", false, false, 4.0, 0},
    {"sin(90)", true, false, 1.0, 0},
    {"sin(90°)", false, false, 1.0, 0},
    {"sin(90°)", true, false, 1.0, 0},
    {"arctan(1)", true, false, 45.0, 0},
    {"arctan(1)", false, false, M_PI / 4, 0},
    {"cos(π)", false, false, -1.0, 0},
    {"factorial(4.5)", false, false, 120.0, 0},
    {"factorial(0)", false, false, 1.0, 0},
    {"factorial(-3)", false, false, 1.0, 0},
    {"factorial(171)", false, false, HUGE_VAL, 0},
    {"mod(7.5, 2)", false, false, 1.5, 0},
    {"mod(7,5; 2)", false, true, 1.5, 0},
    {"2,5*2", false, true, 5.0, 0},
    {"sqrt(-4)", false, false, kNan, 0},
    {"sqrt(-4) > 1", false, false, 0.0, 1},
    {"sqrt(16)", false, false, 4.0, 0},
    {"3 > 2", false, false, 1.0, 0},
    {"3 < 2", false, false, 0.0, 0},
    {"abs(-3)", false, false, 3.0, 0},
    {"ln(exp(2))", false, false, 2.0, 0},
    {"log(1000)", false, false, 3.0, 0},
    {"pow(2, 10)", false, false, 1024.0, 0},
    {"and(1, 0)", false, false, 0.0, 0},
    {"nor(0, 0)", false, false, 1.0, 0},
};

INSTANTIATE_TEST_SUITE_P(Examples, EvaluatorValueTest, ::testing::ValuesIn(kValueCases));

TEST(Evaluator, FactorialKeepsUnusableValues)
{
    // A default-constructed value is empty, and the factorial has to hand it back as empty instead
    // of turning it into a number.
    ZDataValue empty;
    EXPECT_TRUE(ZCalcEvaluator::CalculateFactorial(empty).IsEmpty());
    EXPECT_EQ(ZCalcEvaluator::CalculateFactorial(ZDataValue(5.0)).GetNumber(), 120.0);
}

TEST(Evaluator, AnImaginaryResultIsCachedAsNaN)
{
    CalcParserFixture f;
    ZCalcExpression* e = f.Parse("sqrt(-4)");
    ZCalcEvaluator evaluator(false);
    evaluator.Evaluate(e->GetRootNode(), false);
    EXPECT_EQ(e->GetRootNode()->evalState, uint32_t(EvalEvaluated));
    // The node keeps a plain double, so an imaginary result is stored there as NaN while the state
    // still says evaluated.
    EXPECT_TRUE(std::isnan(e->GetRootNode()->value));
    evaluator.Unevaluate(e->GetRootNode());
    EXPECT_EQ(e->GetRootNode()->evalState, uint32_t(EvalUnevaluated));
}

TEST(Evaluator, UnevaluateLetsTheAngleUnitChange)
{
    CalcParserFixture f;
    f.parser.SetUsesDegrees(true);
    ZCalcExpression* e = f.Parse("sin(90)");
    EXPECT_NEAR(ZCalcEvaluator(true).Evaluate(e->GetRootNode(), false).mValue.GetNumber(), 1.0, 1e-12);
    ZCalcEvaluator radians(false);
    // Without this step the second evaluator would find the cached 1.0 in the nodes and return it;
    // the sine of 90 radians is about 0.894.
    radians.Unevaluate(e->GetRootNode());
    EXPECT_NEAR(radians.Evaluate(e->GetRootNode(), false).mValue.GetNumber(), std::sin(90.0), 1e-12);
}

// Hand-built trees: a reference to a data dependency at input position 0.
struct Tree
{
    // The tree owns its nodes, so a node may hang in one place of one Tree only. Symbols are not
    // owned: they are declared before the Tree that refers to them and therefore outlive it.
    ~Tree() { ZCalcNodeHelper::RecFreeCalcNode(root); }
    ASTNode* root = nullptr;
};

ASTNode* Node(NodeType type, ASTNode* left = nullptr, ASTNode* right = nullptr)
{
    ASTNode* n = ZCalcNodeHelper::NewCalcNode(type, nullptr);
    n->left.node = left;
    n->right.node = right;
    return n;
}

// A number node holds its value on the left, where other nodes hold a child or a symbol; the right
// side is cleared because there is no source text.
ASTNode* Number(double v)
{
    ASTNode* n = ZCalcNodeHelper::NewCalcNode(NodeNumber, nullptr);
    n->left.number = v;
    n->right.text = nullptr;
    return n;
}

// The index is a position in the dependency list, not a bundle column. In DataFixture, position 0
// leads to column 1.
ASTNode* DataRef(symbol* s, int dependency)
{
    ASTNode* n = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
    n->left.sym = s;
    n->right.node = nullptr;
    n->evalState = EvalDataDependent;
    n->inputIndex = dependency;
    return n;
}

struct DataFixture
{
    DataFixture()
    {
        measurement.type = SymbolSensorMeasurement;
        // The name points at a string literal, so nothing may write to it or free it.
        measurement.name = const_cast<char*>("[A]");
        // Column 0 serves as the independent values and column 1 as the measurement, which is
        // empty at point 2.
        bundle.columns = {{0.0, 1.0, 2.0, 3.0}, {10.0, 20.0, ZDataValue(), 40.0}};
        ZExpressionDataDependencyInfo info;
        info.mInputIndex = 1;
        dependencies.append(info);
    }
    symbol measurement{};
    FakeBundle bundle;
    QList<ZExpressionDataDependencyInfo> dependencies;
    ExperimentUID set = QUuid::createUuid();
};

TEST(Evaluator, DataPointsReadTheBundleThroughTheDependencyList)
{
    DataFixture d;
    Tree t;
    t.root = Node(NodeMultiply, Number(2.0), DataRef(&d.measurement, 0));
    ZCalcEvaluator evaluator(false);
    // Point 1 with column 0 as the independent input: x is 1.0, the reference reads 20.0 from
    // column 1, and the product is 40.0.
    const ZCalcResultData r = evaluator.Evaluate(t.root, d.set, 1, 0, &d.dependencies, &d.bundle, nullptr);
    EXPECT_EQ(r.mStatus, 0);
    EXPECT_EQ(r.mX.GetNumber(), 1.0);
    EXPECT_EQ(r.mValue.GetNumber(), 40.0);
    // The product depends on data and is computed for every point.
    EXPECT_EQ(evaluator.Evaluate(t.root, d.set, 3, 0, &d.dependencies, &d.bundle, nullptr).mValue.GetNumber(), 80.0);
}

TEST(Evaluator, AComparisonWithAnEmptyOperandIsEmpty)
{
    DataFixture d;
    Tree t;
    t.root = Node(NodeGreater, DataRef(&d.measurement, 0), Number(1.0));
    ZCalcEvaluator evaluator(false);
    const ZCalcResultData r = evaluator.Evaluate(t.root, d.set, 2, 0, &d.dependencies, &d.bundle, nullptr);
    // An empty operand gives an empty result, not a 0 that would read as false.
    EXPECT_TRUE(r.mValue.IsEmpty());
}

TEST(Evaluator, WithoutIndependentInputXIsThePointNumber)
{
    DataFixture d;
    Tree t;
    t.root = DataRef(&d.measurement, 0);
    ZCalcEvaluator evaluator(false);
    // 0xFFFFFFFF stands for no independent input. Point numbers count from 1, so index 2 gives x =
    // 3.0.
    const ZCalcResultData r = evaluator.Evaluate(t.root, d.set, 2, 0xFFFFFFFFu, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.mX.GetNumber(), 3.0);
}

TEST(Evaluator, AnUnreadableIndependentValueGivesStatus6)
{
    DataFixture d;
    Tree t;
    t.root = Number(5.0);
    ZCalcEvaluator evaluator(false);
    // The columns have four entries, so index 9 has no x. The point fails with value 0 even though
    // the constant tree needs no data.
    ZCalcResultData r = evaluator.Evaluate(t.root, d.set, 9, 0, &d.dependencies, &d.bundle, nullptr);
    EXPECT_EQ(r.mStatus, 6);
    EXPECT_EQ(r.mValue.GetNumber(), 0.0);
    // Point 0 does have a value in column 0, but an independent input without a dependency list
    // fails in the same way.
    r = evaluator.Evaluate(t.root, d.set, 0, 0, nullptr, &d.bundle, nullptr);
    EXPECT_EQ(r.mStatus, 6);
}

TEST(Evaluator, DependencyValuesOutsideTheBundle)
{
    DataFixture d;
    d.dependencies[0].mInputIndex = -2;
    QVector<ZDataValue> values{ZDataValue(7.0)};
    Tree t;
    t.root = DataRef(&d.measurement, 0);
    ZCalcEvaluator evaluator(false);
    // Column 1 holds 10.0 at this point, so 7.0 proves that the negative input index leads to the
    // separate vector.
    EXPECT_EQ(evaluator.Evaluate(t.root, d.set, 0, 0, &d.dependencies, &d.bundle, &values).mValue.GetNumber(), 7.0);
    // Without the vector the reference falls back to the symbol's value.
    d.measurement.value = 3.0;
    EXPECT_EQ(evaluator.Evaluate(t.root, d.set, 0, 0, &d.dependencies, &d.bundle, nullptr).mValue.GetNumber(), 3.0);
}

TEST(Evaluator, ANaNConditionDoesNotSelectTheThenBranch)
{
    Tree t;
    ASTNode* condition = Number(std::nan(""));
    // The condition sits on the left; the branches node on the right holds the then part on its
    // left and the else part on its right. NaN picks the else part, 2.0.
    t.root = Node(NodeIfThenElse, condition, Node(NodeBranches, Number(1.0), Number(2.0)));
    ZCalcEvaluator evaluator(false);
    EXPECT_EQ(evaluator.Evaluate(t.root, false).mValue.GetNumber(), 2.0);
    Tree u;
    u.root = Node(NodeIfThen, Number(std::nan("")), Number(1.0));
    // With no else part to fall back on, a NaN condition gives status 1.
    EXPECT_EQ(evaluator.Evaluate(u.root, false).mStatus, 1);
    Tree w;
    w.root = Node(NodeIfThenElse, Number(3.0), Node(NodeBranches, Number(1.0), Number(2.0)));
    EXPECT_EQ(evaluator.Evaluate(w.root, false).mValue.GetNumber(), 1.0);
}

TEST(Evaluator, FitParametersAndTheIndependentVariable)
{
    symbol a{};
    a.type = SymbolFitParameter;
    a.paramIndex = 1;
    symbol x{};
    x.type = SymbolIndependentVariable;
    x.value = 4.0;
    Tree t;
    ASTNode* ra = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
    ra->left.sym = &a;
    ASTNode* rx = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
    rx->left.sym = &x;
    t.root = Node(NodeMultiply, ra, rx);
    QVector<ZData::CurveFit::Params> params(2);
    params[1].value = 2.5;
    ZCalcEvaluator evaluator(false);
    // The fit parameter takes params[1] = 2.5 and the variable takes its symbol's 4.0, giving
    // 10.0. Had the variable read the x argument, 1.0, the result would be 2.5.
    EXPECT_EQ(evaluator.Evaluate(t.root, ZDataValue(1.0), params).mValue.GetNumber(), 10.0);
    // Without parameters the fit parameter reads 0.
    EXPECT_EQ(evaluator.Evaluate(t.root, ZDataValue(1.0)).mValue.GetNumber(), 0.0);
}

TEST(Evaluator, UserFunctionsBindTheirParametersWithoutWritingThem)
{
    // f(u) = u*u + 1, called as f(3).
    symbol u{};
    u.type = SymbolUndefined;
    // A marker value: reading the symbol instead of the bound argument would give 42*42+1 = 1765,
    // not 3*3+1 = 10, and a write to it would show up in the checks at the end.
    u.value = 42.0;
    symbol f{};
    f.type = SymbolUserFunction;
    symlist parameters{&u, nullptr};
    f.dependencies = &parameters;
    ASTNode* ru1 = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
    ru1->left.sym = &u;
    // The second use of the parameter needs a node of its own, because the tree frees its nodes by
    // walking down from the root.
    ASTNode* ru2 = ZCalcNodeHelper::NewCalcNode(NodeReference, nullptr);
    ru2->left.sym = &u;
    Tree definition;
    definition.root = Node(NodeAdd, Node(NodeMultiply, ru1, ru2), Number(1.0));
    // The symbol merely borrows the definition, which the Tree above owns and frees.
    f.definition = definition.root;
    Tree call;
    call.root = ZCalcNodeHelper::NewCalcNode(NodeUserFunctionCall, nullptr);
    call.root->left.sym = &f;
    call.root->right.node = Number(3.0);
    ZCalcEvaluator evaluator(false);
    EXPECT_EQ(evaluator.Evaluate(call.root, false).mValue.GetNumber(), 10.0);
    EXPECT_EQ(u.value, 42.0);
    EXPECT_EQ(u.type, uint32_t(SymbolUndefined));
}

TEST(Evaluator, RandomReseedsAtIndexZeroOnly)
{
    Tree t;
    symbol random{};
    random.type = SymbolFunction;
    random.funcType = FuncRandom;
    t.root = ZCalcNodeHelper::NewCalcNode(NodeFunctionCall, nullptr);
    t.root->left.sym = &random;
    DataFixture d;
    ZCalcEvaluator evaluator(false);
    const double a0 = evaluator.Evaluate(t.root, d.set, 0, 0xFFFFFFFFu, nullptr, nullptr, nullptr).mValue.GetNumber();
    const double a1 = evaluator.Evaluate(t.root, d.set, 1, 0xFFFFFFFFu, nullptr, nullptr, nullptr).mValue.GetNumber();
    const double b0 = evaluator.Evaluate(t.root, d.set, 0, 0xFFFFFFFFu, nullptr, nullptr, nullptr).mValue.GetNumber();
    const double b1 = evaluator.Evaluate(t.root, d.set, 1, 0xFFFFFFFFu, nullptr, nullptr, nullptr).mValue.GetNumber();
    EXPECT_GE(a0, 0.0);
    EXPECT_LE(a0, 1.0);
    // Same second: the reseed repeats the sequence.
    EXPECT_EQ(a0, b0);
    EXPECT_EQ(a1, b1);
    // Index 1 continues the sequence, so it must differ from index 0; this also shows that the
    // call is not cached in its node.
    EXPECT_NE(a0, a1);
}

} // namespace

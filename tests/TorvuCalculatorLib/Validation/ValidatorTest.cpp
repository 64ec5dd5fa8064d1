/*
 * Checks what validation reports about an expression: its validity, result type, spans and flag
 * words. Parsing already runs the validator, so most checks read the result info of the parsed
 * expression, and a few call the validator directly. A table drives the cases that need only a
 * code and a result type, with a new fixture for each row. Options and symbols have to be set up
 * before the parse, because they decide what the validator sees.
 */
#include "../Language/CalcTestSupport.h"

#include "Validation/ZCalcValidator.h"

#include <gtest/gtest.h>

using namespace ZCalcParserLib;

namespace {

struct ValidityCase
{
    const char* text;
    int validity;
    // A value of -1 leaves the result type unchecked, which the rows with an error code use.
    int resultType;
};

// Needs no members of its own, because the test body builds its own fixture for each row.
class ValidatorCodeTest : public ::testing::TestWithParam<ValidityCase>
{
};

// Measurements the cases refer to: a sensor measurement and a single value.
struct ValidatorFixture : CalcParserFixture
{
    // These names have to exist before the parse. The name q, which some tests use, is not added
    // and therefore stays pending.
    ValidatorFixture()
    {
        ZCalcContainerManager* m = parser.GetContainerManager();
        m->AddDataMeasurement("Position (m)", QUuid::createUuid(), SymbolSensorMeasurement);
        m->AddDataMeasurement("Time (s)", QUuid::createUuid(), SymbolTimeMeasurement);
        symbol* k = m->GetCalculationContainer(ScopeCalculation)->AddNewSymbol("k");
        k->type = SymbolSingleValue;
        k->value = 2.0;
    }
};

TEST_P(ValidatorCodeTest, GivesTheValidityAndResultType)
{
    ValidatorFixture f;
    const ValidityCase& c = GetParam();
    ZCalcExpression* e = f.Parse(c.text);
    // An invalid text still gives an expression, and the error is found in its result info.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(int(e->GetResultInfo().validity), c.validity) << c.text;
    if (c.resultType >= 0) {
        EXPECT_EQ(int(e->GetResultInfo().resultType), c.resultType) << c.text;
    }
}

// In a model range a third number without a sign is a count and must be whole, so 0.5 and π/4 fail
// while 5 passes. With a sign it is a step that has to lead from begin to end: -1 fails for 0 to
// 10, and +1 fails for 10 to 0. Smoothing refuses 3 and 6 but takes 5, also when it is written in
// parentheses. Pending symbols have a code of their own, apart from the errors.
const ValidityCase kCases[] = {
    {"2*k + 1", ValidExpression, ResultSingleValue},
    {"y = 2*[Position (m)] + 1", ValidExpression, ResultAssignedMultiValue},
    {"2*[Position (m)] + 1", ValidExpression, ResultMultiValue},
    {"q + 1", ValidPendingSymbol, ResultNone},
    {"smooth(5,[Position (m)])", ValidExpression, ResultMultiValue},
    {"smooth((5),[Position (m)])", ValidExpression, ResultMultiValue},
    {"smooth(3,[Position (m)])", ValidityOddIntegerExpected, -1},
    {"smooth(6,[Position (m)])", ValidityOddIntegerExpected, -1},
    {"smooth(5)", ValidityWrongArgumentCount, -1},
    {"sin(1,2)", ValidityWrongArgumentCount, -1},
    {"previous(1.5,[Position (m)])", ValidityIntegerAtLeast1Expected, -1},
    {"previous([Position (m)],[Position (m)])", ValidityIntegerAtLeast1Expected, -1},
    {"integral([Position (m)],[Time (s)])", ValidExpression, ResultMultiValue},
    {"integral([Position (m)],2)", ValidityMeasurementReferenceExpected, -1},
    {"avg(2)", ValidityMeasurementExpected, -1},
    {"outputvoltage(2)", ValidityObsoleteOutputVoltage, -1},
    {"outputswitch(2)", ValidityObsoleteOutputSwitch, -1},
    {"1.2.3", ValidityMisplacedDecimalSeparator, -1},
    {"1e2.5", ValidityMisplacedDecimalSeparator, -1},
    {"2e5", ValidExpression, ResultSingleValue},
    {"k = k + 1", ValidityCircularReference, -1},
    {"π = 3", ValidityReadOnlyAssignment, -1},
    {"{0 .. 10 ; 0.5}", ValidityRangeCountNotInteger, -1},
    {"{0 .. 10 ; 5}", ValidExpression, ResultModelRange},
    {"{0 .. 10 ; -1}", ValidityRangeStepNotIncreasing, -1},
    {"{10 .. 0 ; +1}", ValidityRangeStepNotDecreasing, -1},
    {"{1 .. 1 ; +1}", ValidityRangeMalformed, -1},
    {"{0 .. 2π ; π/4}", ValidityRangeCountNotInteger, -1},
    {"{0 .. 90° ; ℝ}", ValidityRangeMixedDegrees, -1},
    {"{-∞ .. 0 ; ℝ}", ValidExpression, ResultModelRange},
    {"r = {1 .. 5 ; 1}", ValidExpression, ResultAssignedModelRange},
    {"[Nothing]", ValidityInvalidSymbol, -1},
};

// Creates one test for each row of the table; without it the parameterised test would have nothing
// to run on.
INSTANTIATE_TEST_SUITE_P(Codes, ValidatorCodeTest, ::testing::ValuesIn(kCases));

TEST(Validator, NoTreeIsNoExpression)
{
    ZCalcValidator v;
    // The tree and the lists may all be null, which gives a code of its own instead of a failure.
    v.Validate(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(v.GetValidity(), ValidityNoExpression);
}

TEST(Validator, SmoothRaisesTheLargestSpan)
{
    ValidatorFixture f;
    EXPECT_EQ(f.Parse("smooth(5,[Position (m)])")->GetResultInfo().smoothingSpan, 5u);
    EXPECT_TRUE(f.Parse("smooth(5,[Position (m)])")->GetResultInfo().flags & 0x800);
}

TEST(Validator, DerivativeSpansFollowThePointCount)
{
    struct Row
    {
        const char* text;
        uint64_t flags;
        uint64_t span;
    };
    // Five points reach two samples to each side of the current one. Six points also give a span
    // of 2 and two points give 0. The flags of the last row, 0x32000, are those of the first two
    // rows together.
    const Row rows[] = {
        {"derivative(2,[Position (m)],[Time (s)])", 0x2000, 0},
        {"derivative(5,[Position (m)],[Time (s)])", 0x30000, 2},
        {"derivative(6,[Position (m)],[Time (s)])", 0x32000, 2},
    };
    ValidatorFixture f;
    for (const Row& r : rows) {
        const ExpressionResultInfo info = f.Parse(r.text)->GetResultInfo();
        EXPECT_EQ(info.validity, unsigned(ValidExpression)) << r.text;
        // Only the listed bits have to be set; further bits do not make the test fail.
        EXPECT_EQ(info.flags & r.flags, r.flags) << r.text;
        EXPECT_EQ(info.historySpan, r.span) << r.text;
        EXPECT_EQ(info.lookaheadSpan, r.span) << r.text;
    }
}

TEST(Validator, PreviousRaisesTheHistorySpan)
{
    ValidatorFixture f;
    const ExpressionResultInfo info = f.Parse("previous(3,[Position (m)])")->GetResultInfo();
    // The span equals the number of samples that previous goes back.
    EXPECT_EQ(info.historySpan, 3u);
    EXPECT_EQ(info.flags & 0x19500, 0x19500u);
}

TEST(Validator, AngleDependenceIsFlagged)
{
    ValidatorFixture f;
    // The degree sign fixes the unit, so the result is the same in every angle setting. A bare
    // measurement as the argument, or an angle as the result, depends on that setting.
    EXPECT_FALSE(f.Parse("sin(30°)")->GetResultInfo().flags & 0x8);
    EXPECT_TRUE(f.Parse("sin([Position (m)])")->GetResultInfo().flags & 0x8);
    EXPECT_TRUE(f.Parse("arctan(1)")->GetResultInfo().flags & 0x8);
}

TEST(Validator, ObsoleteFunctionNamesItsTypeInTheErrorText)
{
    ValidatorFixture f;
    // The error text is one character whose code is the number of the function type, here 61, so
    // it is not text to be shown as it stands.
    EXPECT_EQ(f.Parse("outputvoltage(2)")->GetResultInfo().errorText, QString(QChar(61)));
}

TEST(Validator, SensorReferenceOwnsOneMeasurementAndDependsOnRuns)
{
    ValidatorFixture f;
    const ExpressionResultInfo info = f.Parse("2*[Position (m)]")->GetResultInfo();
    // One sensor measurement sets the same two bits in the low byte and again 16 bits higher.
    EXPECT_EQ(info.flags2 & 0xFF, 0x3u);
    EXPECT_EQ((info.flags2 >> 16) & 0xFF, 0x3u);
    EXPECT_TRUE(info.flags & 0x40);
    // Bit 0x10 marks two different measurements. Using the same one twice does not set it.
    EXPECT_EQ(f.Parse("[Position (m)]*[Position (m)]")->GetResultInfo().flags2 & 0x10, 0u);
    EXPECT_EQ(f.Parse("[Position (m)]*[Time (s)]")->GetResultInfo().flags2 & 0x10, 0x10u);
}

// The target of an assignment has no type of its own at first. Validation takes it from the right
// side: a measurement makes it a measurement, and the constant k makes it a single value.
TEST(Validator, AssignmentFixesTheSymbolType)
{
    ValidatorFixture f;
    ASTNode* root = f.Parse("y = 2*[Position (m)] + 1")->GetRootNode();
    EXPECT_EQ(root->left.sym->type, unsigned(SymbolSensorMeasurement));
    ASTNode* single = f.Parse("z = 2*k")->GetRootNode();
    EXPECT_EQ(single->left.sym->type, unsigned(SymbolSingleValue));
}

// An unknown name is not an error. The state reaches up to the root, and the name is listed in the
// parser's undefined symbols.
TEST(Validator, UndefinedSymbolIsPending)
{
    ValidatorFixture f;
    ZCalcExpression* e = f.Parse("q + 1");
    EXPECT_EQ(e->GetRootNode()->evalState, unsigned(EvalPending));
    ASSERT_EQ(f.parser.GetUndefinedSymbols().GetSymbolCount(), 1);
    EXPECT_STREQ(f.parser.GetUndefinedSymbols()[0]->name, "q");
}

TEST(Validator, MultiValueReferencesCanBeRefused)
{
    ValidatorFixture f;
    // Has to be set before the parse, because validation runs as part of it.
    f.parser.SetAllowMultiValueReferences(false);
    EXPECT_EQ(f.Parse("2*[Position (m)]")->GetResultInfo().validity, unsigned(ValidityMultipleValuesNotAllowed));
}

} // namespace

#include "Validation/ZCalcExpressionInfoFlags.h"

// The tests read two separate words: those on measurements use flags2, the one on history uses
// flags, and those on data sources and data sets need both. An assignment such as z = 2 creates a
// data source without owning a measurement.
TEST(ExpressionInfoFlags, TestsOnTheFlagWords)
{
    ValidatorFixture f;
    const ExpressionResultInfo sensor = f.Parse("2*[Position (m)]")->GetResultInfo();
    EXPECT_TRUE(ZCalcExpressionInfoFlags::OwnsASingleMeasurement(sensor.flags2));
    EXPECT_TRUE(ZCalcExpressionInfoFlags::UsesAnyMeasurement(sensor.flags2));
    const ExpressionResultInfo smooth = f.Parse("smooth(5,[Position (m)])")->GetResultInfo();
    EXPECT_TRUE(ZCalcExpressionInfoFlags::RequiresHistory(smooth.flags));
    EXPECT_TRUE(ZCalcExpressionInfoFlags::WritesToDataSet(smooth.flags, smooth.flags2));
    const ExpressionResultInfo minimum = f.Parse("min([Position (m)])")->GetResultInfo();
    EXPECT_TRUE(ZCalcExpressionInfoFlags::RequiresHistory(minimum.flags));
    const ExpressionResultInfo assignment = f.Parse("z = 2")->GetResultInfo();
    EXPECT_TRUE(ZCalcExpressionInfoFlags::CreatesDataSource(assignment.flags, assignment.flags2));
    EXPECT_FALSE(ZCalcExpressionInfoFlags::OwnsAnyMeasurement(assignment.flags2));
}

TEST(Validator, UnevaluatingKeepsConstantsAndDataReferences)
{
    ValidatorFixture f;
    ZCalcExpression* e = f.Parse("2*[Position (m)] + k");
    ASTNode* root = e->GetRootNode();
    ASTNode* product = root->left.node;
    // Sets the states by hand as if the tree had been evaluated. The tree is a sum of the product
    // 2*[Position (m)] and k.
    product->left.node->evalState = EvalEvaluated;
    product->right.node->evalState = EvalDataDependent;
    root->right.node->evalState = EvalEvaluated;
    root->evalState = EvalEvaluated;
    ZCalcValidator v;
    // With true, references bound to data keep their state. The number 2 keeps its value as well,
    // but k is a symbol whose value may change, so it and the operators above have to be evaluated
    // again.
    v.UnevaluateExpression(root, true);
    EXPECT_EQ(root->evalState, unsigned(EvalUnevaluated));
    EXPECT_EQ(product->left.node->evalState, unsigned(EvalEvaluated));
    EXPECT_EQ(product->right.node->evalState, unsigned(EvalDataDependent));
    EXPECT_EQ(root->right.node->evalState, unsigned(EvalUnevaluated));
    // With false the data reference is reset too.
    v.UnevaluateExpression(root, false);
    EXPECT_EQ(product->right.node->evalState, unsigned(EvalUnevaluated));
}

/*
 * Checks how the parser builds and stores an assignment of the form target = function[source] from
 * two data tokens instead of typed text. The fixture registers two measurements whose IDs the
 * tokens carry. SaveFunctionExpression returns the index of the stored slot, or -1 when the target
 * is unknown, and the tests read the resulting tree through its printed shape. They also check
 * that no staged expression is left in the parser after success or failure.
 */
#include "CalcModelTestSupport.h"
#include "../Language/CalcTestSupport.h"

#include "Symbols/ZCalcDataSourceManager.h"
#include "Tokens/ZDataToken.h"

using namespace ZCalcParserLib;

namespace {

class FunctionExpressionTest : public CalcModelTest
{
protected:
    void SetUp() override
    {
        CalcModelTest::SetUp();
        parser->GetContainerManager()->AddDataMeasurement("Position", positionId, SymbolSensorMeasurement);
        parser->GetContainerManager()->AddDataMeasurement("Speed", speedId, SymbolMeasurement);
    }
    // A unit of -1 means that the token names no unit. The data set ID stays null and the source
    // type 0, because these tests identify a source by its ID alone.
    static ZDataToken Token(const ExperimentUID& id, int unit)
    {
        return ZDataToken(id, ExperimentUID(), ZData::DataSourceType::Enum(0), ZData::UnitType::Enum(unit));
    }
    symbol* DataSymbol(const ExperimentUID& id) const
    {
        return parser->GetDataSourceManager()->FindDataSource(id);
    }

    // Initialized with the fixture object, so the IDs exist before SetUp registers them and differ
    // from test to test.
    const ExperimentUID positionId = QUuid::createUuid();
    const ExperimentUID speedId = QUuid::createUuid();
};

TEST_F(FunctionExpressionTest, AssignsTheFunctionOfTheSourceToAScopedTarget)
{
    const int index = parser->SaveFunctionExpression(Token(speedId, -1), Token(positionId, 0x0102), FuncAbs,
                                                     ScopeCalculation, true);
    ASSERT_GE(index, 0);
    ZCalcScopedExpression* slot = Slot(index);
    ASSERT_NE(slot, nullptr);
    symbol* speed = Sym("Speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(slot->GetAssignedSymbol(false), speed);
    // The scoped variable and the data source symbol are separate symbols that point at each
    // other, so both directions are checked.
    EXPECT_EQ(speed->link, DataSymbol(speedId));
    EXPECT_EQ(DataSymbol(speedId)->link, speed);
    EXPECT_EQ(speed->dataSourceId, speedId);
    // The unit appears in decimal: 0x0102 is 1 * 256 + 2 = 258.
    EXPECT_EQ(Shape(slot->GetExpression()->GetRootNode()), "Speed=abs[[Position]{Unit:258}]");
    EXPECT_TRUE(slot->GetExpression()->GetResultInfo().flags & 0x80);
    // The parse state is cleared afterwards; the container owns the expression.
    EXPECT_EQ(parser->GetStagedExpression(), nullptr);
}

TEST_F(FunctionExpressionTest, SourceWithoutUnitHasNoQualifier)
{
    const int index = parser->SaveFunctionExpression(Token(speedId, -1), Token(positionId, -1), FuncAbs,
                                                     ScopeCalculation, true);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Shape(Slot(index)->GetExpression()->GetRootNode()), "Speed=abs[[Position]]");
}

TEST_F(FunctionExpressionTest, UnknownFunctionFallsBackToThePlaceholderAssignment)
{
    // The negation function is disabled in the running parser, so it is not found.
    const int index = parser->SaveFunctionExpression(Token(speedId, -1), Token(positionId, -1), FuncNeg,
                                                     ScopeCalculation, true);
    ASSERT_GE(index, 0);
    // The call still succeeds and returns a slot: the target is kept, but the right side becomes
    // an empty text and the assignment is marked bad.
    EXPECT_EQ(Shape(Slot(index)->GetExpression()->GetRootNode()), "Bad:Speed=Text:");
}

TEST_F(FunctionExpressionTest, TargetThatIsNoDataSourceStoresNothing)
{
    const int before = container->NumExpressions();
    // The fresh ID was not registered, so there is no symbol to assign to. Unlike an unknown
    // function, this leaves no placeholder behind: the expression count stays the same.
    EXPECT_EQ(parser->SaveFunctionExpression(Token(QUuid::createUuid(), -1), Token(positionId, 0x0102), FuncAbs,
                                             ScopeCalculation, true),
              -1);
    EXPECT_EQ(container->NumExpressions(), before);
    EXPECT_EQ(parser->GetStagedExpression(), nullptr);
}

} // namespace

/*
 * Checks how a change to one symbol travels to the expressions that use it: new values, lost
 * definitions, renames and the clean-up of names nobody uses any more. The tests save short chains
 * of formulas, change or remove one, and read the values, types and validities of the others.
 * Removing a slot shifts those after it, so slot numbers change within a test.
 */
#include "CalcModelTestSupport.h"

#include "Transactions/ZCalcTransactionInfo.h"

using namespace ZCalcParserLib;

namespace {

using PropagationTest = CalcModelTest;

TEST_F(PropagationTest, ChainsUpdateInDependencyOrder)
{
    // c is listed before b, yet needs b's new value.
    Save("a = 1", -1);
    Save("b = a*2", -1);
    Save("c = b + a", -1);
    Save("d = c*b", -1);
    // Gives b = 3*2 = 6, c = 6 + 3 = 9 and d = 9*6 = 54. Computing c with the old b of 2 would
    // give 5 instead.
    Save("a = 3", 0);
    EXPECT_DOUBLE_EQ(Sym("b")->value, 6.0);
    EXPECT_DOUBLE_EQ(Sym("c")->value, 9.0);
    EXPECT_DOUBLE_EQ(Sym("d")->value, 54.0);
}

TEST_F(PropagationTest, RemovingADefinitionInvalidatesItsUsers)
{
    Save("a = 1", -1);
    Save("b = a*2", -1);
    Save("a + 5", -1);
    // The later slots move up: b is now slot 0 and a + 5 is slot 1.
    container->RemoveExpression(0, false, nullptr);
    EXPECT_EQ(Sym("a")->type, unsigned(SymbolUndefined));
    EXPECT_EQ(Slot(0)->GetExpressionValidity(), ValidPendingSymbol);
    EXPECT_EQ(Sym("b")->type, unsigned(SymbolNoResult));
    EXPECT_EQ(Slot(1)->GetExpressionValidity(), ValidPendingSymbol);
    // Defining a again brings both back.
    Insert("a = 4", 0);
    // The insertion moves them down again, so a + 5 is slot 2: b = 4*2 = 8 and 4 + 5 = 9.
    EXPECT_DOUBLE_EQ(Sym("b")->value, 8.0);
    EXPECT_DOUBLE_EQ(Value(2), 9.0);
    EXPECT_EQ(Slot(2)->GetExpressionValidity(), ValidExpression);
}

TEST_F(PropagationTest, UndefinedNameWithFailedAssignmentGoesWithItsLastUse)
{
    Save("2*y", -1);
    ASSERT_NE(Sym("y"), nullptr);
    ASSERT_TRUE(parser->StageUndefinedVariableExpression("y", false));
    int out = -1;
    ASSERT_EQ(container->AssignExpression(-1, parser->GetStagedExpression(), nullptr, false, ExperimentUID(),
                                          nullptr, out),
              0);
    // Taken out of the parser only after the container has accepted the expression.
    parser->TakeStagedExpression();
    ASSERT_EQ(container->NumExpressions(), 2);
    EXPECT_EQ(container->GetBadAssignmentExpressionIndex(Sym("y"), false), 1);

    // 2*y was the last real use of y, so its removal takes the slot with the failed assignment and
    // the symbol with it.
    container->RemoveExpression(0, false, nullptr);
    EXPECT_EQ(container->NumExpressions(), 1);
    EXPECT_EQ(Sym("y"), nullptr);
}

TEST_F(PropagationTest, UndefinedNameWithoutFailedAssignmentStays)
{
    Save("2*y", -1);
    Save("z = 1", -1);
    container->RemoveExpression(0, false, nullptr);
    // The removal clears the name only together with a failed assignment; without one the unused
    // symbol remains.
    EXPECT_NE(Sym("y"), nullptr);
}

TEST_F(PropagationTest, InvalidationWithoutTransactionReachesPlainFormulas)
{
    Save("a = 1", -1);
    Save("a*3", -1);
    // Counts the one user in slot 1 and not the slot that defines a.
    EXPECT_EQ(container->SymbolInvalidated(Sym("a"), nullptr), 1);
    EXPECT_EQ(Slot(1)->GetExpressionValidity(), ValidPendingSymbol);
}

TEST_F(PropagationTest, UnchangedValueMarksNothing)
{
    Save("a = 1", -1);
    Save("a*0", -1);
    // 1*0 gives 0 as before, so the slot must not enter the dirty list.
    container->ReevaluateExpression(1, nullptr);
    EXPECT_EQ(container->NumModifiedExpressions(), 0);
}

TEST_F(PropagationTest, NameChangeWithUpdateRewritesUsersAndKeepsTheDataSource)
{
    Save("a = 2", -1);
    Save("b = a + 1", -1);
    const ExperimentUID id = Sym("a")->dataSourceId;
    ZCalcTransactionInfo transaction(RemoveSource);
    // Must be set before Save, which then points users of a to x instead of leaving them with an
    // undefined name.
    transaction.SetNameChangeBehavior(NameChangeUpdateReferences);
    Save("x = 2", 0, &transaction);
    EXPECT_TRUE(transaction.GetDependentExpressionChanged());
    EXPECT_EQ(Sym("x")->dataSourceId, id);
    ASSERT_NE(repository.Active(id), nullptr);
    EXPECT_EQ(repository.Active(id)->mName, "x");
    EXPECT_TRUE(Slot(1)->OwnsDirectDependency(Sym("x")));
    EXPECT_EQ(Sym("a")->type, unsigned(SymbolUndefined));
    // x has the value a had, so b stays at 2 + 1 = 3.
    EXPECT_DOUBLE_EQ(Sym("b")->value, 3.0);
}

} // namespace

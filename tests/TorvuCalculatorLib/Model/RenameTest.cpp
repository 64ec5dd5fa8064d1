/*
 * Checks the steps a rename is made of: redirecting expressions from one symbol to another, and
 * recording which expressions used a name that the rename takes over. ReplaceSymbol handles the
 * first, and a stack of mementos the second. A memento has to be pushed before the symbols are
 * replaced, while the users of the displaced name can still be told apart.
 */
#include "CalcModelTestSupport.h"

using namespace ZCalcParserLib;

namespace {

using RenameTest = CalcModelTest;

TEST_F(RenameTest, ReplaceSymbolRewritesUsersAndOnlyTheRightSideWhenAsked)
{
    Save("a = 2", -1);
    Save("b = a + 1", -1);
    Save("a*4", -1);
    symbol* n = container->AddNewSymbol("n");
    n->type = SymbolSingleValue;
    // The result 2 counts b = a + 1 and a*4. The last argument limits the change to right sides,
    // so the slot defining a is not counted.
    EXPECT_EQ(container->ReplaceSymbol(Sym("a"), n, false, true), 2);
    EXPECT_TRUE(Slot(1)->OwnsDirectDependency(n));
    EXPECT_FALSE(Slot(1)->OwnsDirectDependency(Sym("a")));
    EXPECT_TRUE(Slot(2)->GetDependencies()->ContainsSymbol(n));
    // The defining assignment keeps its target.
    EXPECT_EQ(Slot(0)->GetAssignedSymbol(false), Sym("a"));
}

TEST_F(RenameTest, FailedAssignmentIsRedirected)
{
    ASSERT_TRUE(parser->StageUndefinedVariableExpression("y", false));
    int out = -1;
    ASSERT_EQ(container->AssignExpression(-1, parser->GetStagedExpression(), nullptr, false, ExperimentUID(), nullptr,
                                          out),
              0);
    parser->TakeStagedExpression();
    symbol* z = container->AddNewSymbol("z");
    // Without the right-side limit the target of an assignment is redirected too, even a failed
    // one.
    container->ReplaceSymbol(Sym("y"), z, false, false);
    EXPECT_TRUE(Slot(0)->OwnsFailedAssignment(z));
}

TEST_F(RenameTest, MementoRecordsTheExpressionsThatUsedTheDisplacedName)
{
    Save("x = 3", -1);
    Save("2*y", -1);
    symbol* x = Sym("x");
    symbol* y = Sym("y");
    EXPECT_EQ(Slot(1)->GetExpressionValidity(), ValidPendingSymbol);
    // Succeeds because slot 1 uses y, and already gives y the value of x, as the check below
    // shows.
    ASSERT_TRUE(container->PushScopedSymbolMemento(x, y));
    EXPECT_EQ(container->NumScopedSymbolMementos(), 1);
    EXPECT_DOUBLE_EQ(y->value, 3.0);
    // y takes over x's definition; then the recorded expression is visited again.
    y->type = x->type;
    y->dataSourceId = x->dataSourceId;
    container->ReplaceSymbol(x, y, false, false);
    EXPECT_EQ(Slot(0)->GetAssignedSymbol(false), y);
    // Slot 1 was pending on the undefined y; now that y has a type and a definition, the new visit
    // makes it valid.
    EXPECT_TRUE(container->RecomputeRecentMementoExpressions(nullptr, nullptr));
    EXPECT_EQ(Slot(1)->GetExpressionValidity(), ValidExpression);
    // Giving y back its old name x would undo this rename.
    EXPECT_TRUE(container->MatchesScopedSymbolMemento(y, "x"));
    EXPECT_FALSE(container->MatchesScopedSymbolMemento(y, "q"));
    // One memento was pushed, so the second pop finds the stack empty and returns false.
    EXPECT_TRUE(container->PopScopedSymbolMemento(nullptr, nullptr));
    EXPECT_FALSE(container->PopScopedSymbolMemento(nullptr, nullptr));
}

TEST_F(RenameTest, NoMementoWhenNobodyUsesTheName)
{
    Save("x = 3", -1);
    symbol* unused = container->AddNewSymbol("w");
    // No expression uses w, so nothing is recorded and the recompute below has nothing to visit.
    EXPECT_FALSE(container->PushScopedSymbolMemento(Sym("x"), unused));
    EXPECT_FALSE(container->RecomputeRecentMementoExpressions(nullptr, nullptr));
}

} // namespace

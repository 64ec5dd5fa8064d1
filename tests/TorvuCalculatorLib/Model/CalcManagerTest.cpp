/*
 * Takes the calculation manager through its life: start, reset, editing in a sandbox, looking up
 * and removing expressions, and stop. The sandbox is a temporary scope in the parser; opening it
 * makes it the current scope, and cancelling or resetting returns to the calculation scope. The
 * tests check the return values together with the parser's scope, so a refused call must also
 * leave that state as it was.
 */
#include "CalcModelTestSupport.h"

using namespace ZCalcParserLib;

namespace {

using CalcManagerTest = CalcModelTest;

// Uses no fixture, because CalcModelTest starts the manager in SetUp and the null pointer before
// the start could then not be observed.
TEST(CalcManagerLifecycleTest, StartPublishesAndStopClears)
{
    EXPECT_EQ(CalculationManager(), nullptr);
    StartCalculationManager();
    ASSERT_NE(CalculationManager(), nullptr);
    ZCalcParser* parser = ZCalcManager::Instance()->GetCalcParserObject();
    // The standard functions are there from the start, not only after the first reset.
    EXPECT_NE(parser->LookupFunction("sin"), nullptr);
    EXPECT_NE(parser->LookupFunction("ln"), nullptr);
    CalculationManager()->Reset();
    // The parser is asked for again after the reset, since the earlier pointer need not refer to
    // the current object.
    parser = ZCalcManager::Instance()->GetCalcParserObject();
    EXPECT_NE(parser->LookupFunction("sin"), nullptr);
    EXPECT_EQ(parser->GetCurrentScope(), ScopeCalculation);
    ZCalcScopeContainer* global = parser->GetCalculationScopeContainer(ScopeGlobal);
    ASSERT_NE(global, nullptr);
    ASSERT_NE(global->LookupSymbol("π"), nullptr);
    EXPECT_DOUBLE_EQ(global->LookupSymbol("e")->value, 2.718281828459045);
    // Built-in constants carry a data source id as well as a value.
    EXPECT_FALSE(global->LookupSymbol("e")->dataSourceId.isNull());
    StopCalculationManager();
    EXPECT_EQ(CalculationManager(), nullptr);
}

TEST_F(CalcManagerTest, SandboxOpensOnceAndCancelRestoresTheScope)
{
    // Without an open sandbox there is nothing to cancel or apply, so both calls return false.
    EXPECT_FALSE(manager->CancelSandboxModifications());
    QMap<int, ExperimentUID> ids;
    EXPECT_FALSE(manager->ApplySandboxModifications({}, ids));
    // The refused scope must not leave a half-open sandbox behind, or the next call could not
    // succeed.
    EXPECT_FALSE(manager->EditContainerExpressionsViaSandboxScope(ScopeCurveFit, false, false));
    ASSERT_TRUE(manager->EditContainerExpressionsViaSandboxScope(ScopeCalculation, false, false));
    EXPECT_EQ(parser->GetCurrentScope(), ScopeSandbox);
    ZCalcScopeContainer* sandbox = parser->GetCalculationScopeContainer(ScopeSandbox);
    ASSERT_NE(sandbox, nullptr);
    // A second opening is refused and keeps the existing container, so edits already made in it
    // are not lost.
    EXPECT_FALSE(manager->EditContainerExpressionsViaSandboxScope(ScopeCalculation, false, false));
    EXPECT_EQ(parser->GetCalculationScopeContainer(ScopeSandbox), sandbox);
    EXPECT_TRUE(manager->CancelSandboxModifications());
    EXPECT_EQ(parser->GetCurrentScope(), ScopeCalculation);
    EXPECT_EQ(parser->GetCalculationScopeContainer(ScopeSandbox), nullptr);
}

TEST_F(CalcManagerTest, ResetFreesAnOpenSandbox)
{
    ASSERT_TRUE(manager->EditContainerExpressionsViaSandboxScope(ScopeCalculation, false, false));
    // Stored in the sandbox so that the reset has to free a container with an expression in it.
    Save("q = 1", -1, nullptr, false, parser->GetCalculationScopeContainer(ScopeSandbox));
    manager->Reset();
    parser = manager->GetCalcParserObject();
    EXPECT_EQ(parser->GetCalculationScopeContainer(ScopeSandbox), nullptr);
    EXPECT_EQ(parser->GetCurrentScope(), ScopeCalculation);
    EXPECT_FALSE(manager->CancelSandboxModifications());
    // Opening works again, which shows that the reset also cleared the manager's record of the
    // open sandbox.
    EXPECT_TRUE(manager->EditContainerExpressionsViaSandboxScope(ScopeCalculation, false, false));
}

TEST_F(CalcManagerTest, ExpressionOfASymbolAndItsRemoval)
{
    Save("a = 1", -1);
    Save("b = 2", -1);
    ICalculationExpressionAccess* access = manager->GetCalcExpression(Sym("b"));
    ASSERT_NE(access, nullptr);
    // Starts at another scope so that the value written by GetExpressionIndex can be seen. The
    // index is 1 because b was saved second.
    ScopeType scope = ScopeGlobal;
    EXPECT_EQ(access->GetExpressionIndex(scope), 1);
    EXPECT_EQ(scope, ScopeCalculation);
    // The symbol and its data source id must lead to the same expression object.
    EXPECT_EQ(manager->GetCalcExpression(Sym("b")->dataSourceId), access);
    EXPECT_TRUE(manager->RemoveCalcExpression(access, false));
    EXPECT_EQ(container->NumExpressions(), 1);
    EXPECT_EQ(manager->GetCalcExpression(Sym("b")), nullptr);
    // A null expression is refused with false and removes nothing.
    EXPECT_FALSE(manager->RemoveCalcExpression(nullptr, false));
}

TEST_F(CalcManagerTest, ResourceStringsAndTokenClassification)
{
    // A text that was never set reads as empty, and setting one again replaces the earlier text.
    EXPECT_TRUE(manager->GetResourceString(NotANumberText).isEmpty());
    manager->SetResourceString(UnspecifiedRunText, "latest");
    manager->SetResourceString(UnspecifiedRunText, "current");
    EXPECT_EQ(manager->GetResourceString(UnspecifiedRunText), "current");
    ExperimentUID id;
    // Starts at a different function, so that the FuncSqrt written by the classification is
    // noticed.
    FuncType func = FuncAdd;
    EXPECT_EQ(manager->ClassifyExpressionToken("sqrt", id, func), 4);
    EXPECT_EQ(func, FuncSqrt);
    EXPECT_EQ(manager->ClassifyExpressionToken("nothing", id, func), 0);
    std::unique_ptr<ICalculationTransactionInfo> transaction(manager->CreateTransaction(ReverseChanges));
    EXPECT_TRUE(transaction->IsAReversalTransaction());
}

} // namespace

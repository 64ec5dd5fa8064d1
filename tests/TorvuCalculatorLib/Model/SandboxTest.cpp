/*
 * Checks editing the calculation scope through a sandbox scope whose changes are applied together
 * or cancelled. Open starts the edit, optionally with copies of the existing expressions, the
 * tests change the sandbox container, and the manager then applies or cancels. Origin indices
 * connect a sandbox slot with the real slot it came from, while negative ones mark new
 * calculations, whose data source ids come back in a map. Both ways of ending close the edit, and
 * the real scope keeps its values until an apply.
 */
#include "CalcModelTestSupport.h"

using namespace ZCalcParserLib;

namespace {

class SandboxTest : public CalcModelTest
{
protected:
    // Starts the edit and hands back the sandbox container, which the parser no longer has once
    // the edit has been applied.
    ZCalcScopeContainer* Open(bool clone)
    {
        EXPECT_TRUE(manager->EditContainerExpressionsViaSandboxScope(ScopeCalculation, clone, false));
        return parser->GetCalculationScopeContainer(ScopeSandbox);
    }
    // Stores a calculation made in the sandbox under the origin number the page gives it.
    void Create(ZCalcScopeContainer* sandbox, const char* text, int origin)
    {
        const int index = Save(text, -1, nullptr, false, sandbox);
        ASSERT_GE(index, 0) << text;
        // The origin number is the key under which applying reports the new data source id, so
        // each new calculation needs a different one.
        sandbox->GetScopedExpression(index)->SetOriginIndex(origin);
    }
    QString Text(int index) { return Slot(index)->GetExpressionString(0u).remove(QChar(0x200E)).remove(QChar(0x200F)); }
};

TEST_F(SandboxTest, ApplyingIntoAnEmptyScopeInsertsEverything)
{
    ZCalcScopeContainer* sandbox = Open(true);
    ASSERT_NE(sandbox, nullptr);
    Create(sandbox, "a = 2", -1);
    Create(sandbox, "b = a*3", -2);
    QMap<int, ExperimentUID> newIDs;
    ASSERT_TRUE(manager->ApplySandboxModifications({}, newIDs));
    EXPECT_EQ(parser->GetCurrentScope(), ScopeCalculation);
    EXPECT_EQ(parser->GetCalculationScopeContainer(ScopeSandbox), nullptr);
    // Two calculations plus the empty slot at the end.
    ASSERT_EQ(container->NumExpressions(), 3);
    EXPECT_TRUE(container->IsExpressionEmpty(2));
    EXPECT_DOUBLE_EQ(Sym("b")->value, 6.0);
    ASSERT_EQ(newIDs.size(), 2);
    // The keys are the origin numbers -1 and -2 given above, not slot numbers.
    EXPECT_EQ(newIDs.value(-1), Sym("a")->dataSourceId);
    EXPECT_EQ(newIDs.value(-2), Sym("b")->dataSourceId);
    EXPECT_NE(repository.Active(newIDs.value(-2)), nullptr);
}

TEST_F(SandboxTest, CloneEditApplyChangesOnlyWhatDiffers)
{
    Save("a = 1", -1);
    Save("b = a + 1", -1);
    const ExperimentUID aID = Sym("a")->dataSourceId;
    const ExperimentUID bID = Sym("b")->dataSourceId;
    ZCalcScopeContainer* sandbox = Open(true);
    // The copies, then the empty slot the page types into.
    ASSERT_EQ(sandbox->NumExpressions(), 3);
    EXPECT_TRUE(sandbox->IsExpressionEmpty(2));
    // A copy remembers the index of the slot it was made from, which lets an apply match it to the
    // original.
    EXPECT_EQ(sandbox->GetScopedExpression(1)->GetOriginIndex(), 1);
    // The sandbox has symbols of its own.
    EXPECT_NE(sandbox->LookupSymbol("a"), Sym("a"));
    EXPECT_EQ(Save("b = a + 5", 1, nullptr, false, sandbox), 1);
    // The real scope is untouched until the edit is applied.
    EXPECT_DOUBLE_EQ(Sym("b")->value, 2.0);
    // Cleared after the sandbox edit, so the log covers the apply alone.
    repository.mLog.clear();
    QMap<int, ExperimentUID> newIDs;
    ASSERT_TRUE(manager->ApplySandboxModifications({}, newIDs));
    // 1 + 5 = 6, computed with the a of the real scope.
    EXPECT_DOUBLE_EQ(Sym("b")->value, 6.0);
    EXPECT_EQ(Sym("a")->dataSourceId, aID);
    EXPECT_EQ(Sym("b")->dataSourceId, bID);
    // Only new calculations are reported here; an edited one keeps the data source it had, so the
    // repository sees no traffic.
    EXPECT_TRUE(newIDs.isEmpty());
    EXPECT_TRUE(repository.mLog.isEmpty()) << repository.mLog.join("; ").toStdString();
}

TEST_F(SandboxTest, RemovedInTheSandboxIsRemovedFromTheScope)
{
    Save("a = 1", -1);
    Save("c = 7", -1);
    const ExperimentUID aID = Sym("a")->dataSourceId;
    ZCalcScopeContainer* sandbox = Open(true);
    // Slot 0 is the copy of a; with it gone, no sandbox slot has origin 0 any more, and the apply
    // removes the original.
    ASSERT_TRUE(sandbox->RemoveExpression(0, false, nullptr));
    QMap<int, ExperimentUID> newIDs;
    ASSERT_TRUE(manager->ApplySandboxModifications({}, newIDs));
    bool isDefinition = false;
    // A negative index means no slot assigns a. c moves from slot 1 to slot 0.
    EXPECT_LT(container->GetAssignmentExpressionIndex(Sym("a"), false, isDefinition), 0);
    EXPECT_EQ(container->GetAssignmentExpressionIndex(Sym("c"), false, isDefinition), 0);
    EXPECT_EQ(repository.Active(aID), nullptr);
}

TEST_F(SandboxTest, ARenameKeepsTheSlotNameAndRenamesTheDataSource)
{
    Save("a = 1", -1);
    const ExperimentUID aID = Sym("a")->dataSourceId;
    ZCalcScopeContainer* sandbox = Open(true);
    // Replaces the copy of a by an assignment to another name, in the slot that still has origin
    // 0.
    ASSERT_EQ(Save("z = 4", 0, nullptr, false, sandbox), 0);
    QMap<int, ExperimentUID> newIDs;
    ASSERT_TRUE(manager->ApplySandboxModifications({}, newIDs));
    // The symbol in the real scope stays a and takes the value 4; the new name z shows up on the
    // data source, whose id is unchanged.
    EXPECT_EQ(Slot(0)->GetAssignedSymbol(false), Sym("a"));
    EXPECT_DOUBLE_EQ(Sym("a")->value, 4.0);
    EXPECT_EQ(Sym("a")->dataSourceId, aID);
    ASSERT_NE(repository.Active(aID), nullptr);
    EXPECT_EQ(repository.Active(aID)->mName, "z");
}

TEST_F(SandboxTest, CancelLeavesTheScopeAsItWas)
{
    Save("a = 1", -1);
    ZCalcScopeContainer* sandbox = Open(true);
    Save("a = 9", 0, nullptr, false, sandbox);
    // The sandbox's a = 9 is dropped, and the count shows that no empty slot is left behind.
    EXPECT_TRUE(manager->CancelSandboxModifications());
    EXPECT_DOUBLE_EQ(Sym("a")->value, 1.0);
    EXPECT_EQ(container->NumExpressions(), 1);
}

TEST_F(SandboxTest, ApplyAfterTheTargetWasFreedStillClosesTheSandbox)
{
    Open(false);
    // Takes away the scope the edit is to be written to while the sandbox is still open.
    parser->GetContainerManager()->FreeCalculationContainer(ScopeCalculation);
    QMap<int, ExperimentUID> newIDs;
    // The failure is reported, but the sandbox must still close and the current scope return, or
    // the parser would stay in an edit that cannot finish.
    EXPECT_FALSE(manager->ApplySandboxModifications({}, newIDs));
    EXPECT_EQ(parser->GetCalculationScopeContainer(ScopeSandbox), nullptr);
    EXPECT_EQ(parser->GetCurrentScope(), ScopeCalculation);
}

} // namespace

/*
 * Checks the slot list of a scope container: how indices are verified, how slots are inserted,
 * moved, trimmed and emptied, and how a stored assignment gets its symbol and data source. It also
 * covers two events, the question asked when a name is already defined and the report of modified
 * slots. ContainerListener subscribes to them, answers the first and keeps the indices of the
 * second. Most tests build a small list with Save and then compare indices, emptiness and values.
 */
#include "CalcModelTestSupport.h"

#include "Events/ZEventHandlerHost.h"
#include "Transactions/ZCalcTransactionInfo.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Trees/ZCalcNodeHelper.h"

#include <QUuid>

#include <cstring>

using namespace ZCalcParserLib;

namespace {

// Records the dirty indices of every ExpressionsModified and answers duplicate queries.
class ContainerListener : public ZEventHandlerHost
{
public:
    using Modified = ZOneArgDelegate<ContainerListener, ContainerListener, ICalculationScopeContainer*>;
    using Query = ZTwoArgDelegate<ContainerListener, ContainerListener, ICalculationScopeContainer*,
                                  ZCalcDuplicateAssignmentQueryEventArgs*>;

    // Copies the indices while the event runs, because the container's list is empty again once
    // the notification is over.
    void OnModified(ICalculationScopeContainer* c)
    {
        std::vector<int> indices;
        for (int i = 0; i < c->NumModifiedExpressions(); ++i)
            indices.push_back(c->GetModifiedExpressionIndex(i));
        reports.push_back(indices);
    }
    // The reply travels back in the arguments: the container reads mRedefine to decide whether the
    // definition moves.
    void OnQuery(ICalculationScopeContainer*, ZCalcDuplicateAssignmentQueryEventArgs* args)
    {
        queried = args->mSymbolName;
        args->mRedefine = redefine;
    }

    // One inner list for each event, so tests can check how the slots were grouped as well as
    // which were reported.
    std::vector<std::vector<int>> reports;
    std::string queried;
    // Refuses a redefinition unless a test says otherwise.
    bool redefine = false;
};

using ScopeSlotsTest = CalcModelTest;

TEST_F(ScopeSlotsTest, NegativeIndicesAppendSlots)
{
    EXPECT_EQ(container->NumExpressions(), 0);
    // -1 asks for a new slot at the end and returns its index 0, while 5 lies outside the list and
    // gives -1 without adding anything.
    EXPECT_EQ(container->VerifyExpressionIndex(-1, false), 0);
    EXPECT_EQ(container->VerifyExpressionIndex(5, false), -1);
    EXPECT_EQ(container->InsertEmptyExpression(-1), 0);
    EXPECT_EQ(container->NumExpressions(), 2);
    // An index past the end is accepted here, unlike in VerifyExpressionIndex: 7 against two slots
    // gives 1, the place before the last slot.
    EXPECT_EQ(container->InsertEmptyExpression(7), 1);
    EXPECT_EQ(container->GetEmptyExpressionIndex(), 0);
}

TEST_F(ScopeSlotsTest, StoredAssignmentDefinesItsSymbolAndDataSource)
{
    EXPECT_EQ(Save("a = 2*3", -1), 0);
    ASSERT_EQ(container->NumExpressions(), 1);
    symbol* a = Sym("a");
    ASSERT_NE(a, nullptr);
    // The symbol points at the root of the tree in the slot and not at a copy.
    EXPECT_EQ(a->definition, Slot(0)->GetRootNode());
    EXPECT_DOUBLE_EQ(Value(0), 6.0);
    EXPECT_EQ(Slot(0)->GetExpressionValidity(), ValidExpression);
    bool isDefinition = false;
    EXPECT_EQ(container->GetAssignmentExpressionIndex(a, false, isDefinition), 0);
    // The output tells that this slot holds the definition itself and not just some assignment to
    // the name.
    EXPECT_TRUE(isDefinition);
    // An immediate calculation was created, committed and bound to the slot.
    EXPECT_EQ(repository.mLog, QStringList({"create 101 a", "add 101 a"}));
    FakeCalculationSource* source = repository.Active(a->dataSourceId);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->mExpression, Slot(0)->GetCalculationExpression());
    // The way back from a data source id to its slot has to work as well.
    EXPECT_EQ(container->GetDataSourceExpressionIndex(a->dataSourceId), 0);
}

TEST_F(ScopeSlotsTest, AssignmentGivenAnExistingDataSourceLinksToItsDataSymbol)
{
    // A calculation re-created under its known data source (a reopened document, an undo) finds the
    // data-source symbol other scopes already refer to.
    const ExperimentUID id = QUuid::createUuid();
    // The data symbol must be known before the assignment is saved, because saving looks for it
    // under the given id.
    ASSERT_TRUE(parser->GetContainerManager()->AddDataMeasurement("f", id, SymbolMeasurement));
    symbol* data = parser->GetDataSourceManager()->FindDataSource(id);
    ASSERT_NE(data, nullptr);
    parser->ClearParseState();
    parser->ParseFromString("f = 2", false);
    ASSERT_GE(parser->SaveExpressionToContainer(ScopeCalculation, -1, false, id, nullptr), 0);
    symbol* f = Sym("f");
    ASSERT_NE(f, nullptr);
    // The link is checked in both directions, so either symbol leads to the other.
    EXPECT_EQ(f->link, data);
    EXPECT_EQ(data->link, f);
    EXPECT_EQ(f->dataSourceId, id);
}

TEST_F(ScopeSlotsTest, MoveExpressionReturnsTheNewIndex)
{
    Save("a = 1", -1);
    Save("b = 2", -1);
    Save("c = 3", -1);
    // The target counts positions before the removal: 3 is the end of the list, and taking slot 0
    // out shifts that to 2.
    EXPECT_EQ(container->MoveExpression(0, 3), 2);
    EXPECT_EQ(Slot(2)->GetAssignedSymbol(false), Sym("a"));
    // Moving towards the front needs no such shift, so the target is also the result.
    EXPECT_EQ(container->MoveExpression(2, 0), 0);
    EXPECT_EQ(Slot(0)->GetAssignedSymbol(false), Sym("a"));
    // Refused cases: moving a slot onto itself, a target beyond the end position 3, and a source
    // slot that does not exist.
    EXPECT_EQ(container->MoveExpression(1, 1), -1);
    EXPECT_EQ(container->MoveExpression(0, 4), -1);
    EXPECT_EQ(container->MoveExpression(3, 0), -1);
}

TEST_F(ScopeSlotsTest, TrimKeepsOneTrailingEmptySlot)
{
    Save("a = 1", -1);
    container->InsertEmptyExpression(-1);
    container->InsertEmptyExpression(-1);
    container->InsertEmptyExpression(-1);
    // The result tells whether anything was removed, so the same call made again returns false.
    EXPECT_TRUE(container->TrimEmptyExpressions(false, true, true));
    EXPECT_EQ(Emptiness(), std::vector<bool>({false, true}));
    EXPECT_FALSE(container->TrimEmptyExpressions(false, true, true));
}

TEST_F(ScopeSlotsTest, TrimAllRemovesInnerEmptySlots)
{
    container->InsertEmptyExpression(-1);
    Save("a = 1", -1);
    container->InsertEmptyExpression(-1);
    Save("b = 1", -1);
    // Here empty slots before and between the calculations go too, and with the other two flags
    // off none is kept at the end.
    EXPECT_TRUE(container->TrimEmptyExpressions(true, false, false));
    EXPECT_EQ(Emptiness(), std::vector<bool>({false, false}));
}

TEST_F(ScopeSlotsTest, DuplicateAssignmentIsRefusedWithoutAnyoneToAsk)
{
    Save("a = 1", -1);
    container->InsertEmptyExpression(-1);
    // Parses by hand instead of using Save, so that the result code of AssignExpression can be
    // seen.
    parser->ClearParseState();
    parser->ParseFromString("a = 5", false);
    int out = -1;
    ZCalcExpression* staged = parser->GetStagedExpression();
    // Nobody has subscribed to the query, so the code is 2 instead of the 0 of a success, slot 1
    // stays empty and the old definition keeps its value.
    EXPECT_EQ(container->AssignExpression(1, staged, nullptr, false, ExperimentUID(), nullptr, out), 2);
    EXPECT_TRUE(container->IsExpressionEmpty(1));
    EXPECT_DOUBLE_EQ(Value(0), 1.0);
}

TEST_F(ScopeSlotsTest, DuplicateQueryDecidesWhetherTheDefinitionMoves)
{
    ContainerListener listener;
    container->DuplicateAssignmentQuery.Subscribe(ContainerListener::Query(&listener, &ContainerListener::OnQuery));
    Save("a = 1", -1);
    container->InsertEmptyExpression(-1);

    // The listener is asked but answers no, so saving fails with -1.
    EXPECT_EQ(Save("a = 5", 1), -1);
    EXPECT_EQ(listener.queried, "a");
    EXPECT_TRUE(container->IsExpressionEmpty(1));

    listener.redefine = true;
    ZCalcTransactionInfo transaction(RemoveSource);
    // Now the answer is yes, and the transaction carries the slot index that holds the definition
    // afterwards.
    Save("a = 5", 1, &transaction);
    EXPECT_EQ(transaction.GetScopeExpressionIndex(), 1);
    // The slot that held the definition stays, empty.
    EXPECT_EQ(Emptiness(), std::vector<bool>({true, false}));
    bool isDefinition = false;
    // Lookup by symbol must follow the move from slot 0 to slot 1.
    EXPECT_EQ(container->GetAssignmentExpressionIndex(Sym("a"), false, isDefinition), 1);
    EXPECT_DOUBLE_EQ(Value(1), 5.0);
    EXPECT_DOUBLE_EQ(Sym("a")->value, 5.0);
}

TEST_F(ScopeSlotsTest, RemovingTheOnlySlotKeepsItEmpty)
{
    Save("a = 1", -1);
    const ExperimentUID id = Sym("a")->dataSourceId;
    // The last remaining slot is emptied instead of removed, so the count stays at 1.
    EXPECT_TRUE(container->RemoveExpression(0, false, nullptr));
    EXPECT_EQ(container->NumExpressions(), 1);
    EXPECT_TRUE(container->IsExpressionEmpty(0));
    EXPECT_EQ(Sym("a")->type, unsigned(SymbolUndefined));
    // Deleting the expression removed its data source so that it can come back.
    EXPECT_TRUE(repository.IsDeleted(id));
    // An index outside the list is refused and changes nothing.
    EXPECT_FALSE(container->RemoveExpression(3, false, nullptr));
    // The emptied slot can be filled again.
    EXPECT_EQ(Save("b = 2", 0), 0);
    EXPECT_DOUBLE_EQ(Value(0), 2.0);
}

TEST_F(ScopeSlotsTest, RemovingWithKeptDataSourceLeavesItInTheRepository)
{
    Save("a = 1", -1);
    Save("b = 2", -1);
    const ExperimentUID id = Sym("a")->dataSourceId;
    // The second argument keeps the data source. With two slots in the list the slot itself does
    // go, so one remains.
    EXPECT_TRUE(container->RemoveExpression(0, true, nullptr));
    EXPECT_EQ(container->NumExpressions(), 1);
    ASSERT_NE(repository.Active(id), nullptr);
    // The kept source is unbound, so it does not point at the expression that was removed.
    EXPECT_EQ(repository.Active(id)->mExpression, nullptr);
}

TEST_F(ScopeSlotsTest, InsertWithNegativeIndexLandsBeforeTheAppendedEmptySlot)
{
    EXPECT_EQ(Insert("a = 1", -1), 0);
    EXPECT_EQ(Emptiness(), std::vector<bool>({false, true}));
    // Index 1 is the empty slot, which moves down to make room and stays last.
    EXPECT_EQ(Insert("b = 2", 1), 1);
    EXPECT_EQ(Slot(1)->GetAssignedSymbol(false), Sym("b"));
    // b already has a definition in slot 1, so a second one is refused with -1.
    EXPECT_EQ(Insert("b = 3", 0), -1);
}

TEST_F(ScopeSlotsTest, DataSourceAssignmentKeepsTheEmptySlotLast)
{
    // The empty slot comes first, so the test can see whether the new assignment goes before it.
    container->InsertEmptyExpression(-1);
    symbol* s = container->AddNewSymbol("m");
    ASTNode* text = ZCalcNodeHelper::NewCalcNode(NodeExpressionText, nullptr);
    // The node gets a heap copy of its text instead of a pointer to a literal.
    text->left.text = strdup("");
    ASTNode* root = ZCalcNodeHelper::NewCalcNode(NodeBadAssignment, nullptr);
    root->left.sym = s;
    root->right.node = text;
    ExpressionResultInfo info;
    // The tree is built by hand and not parsed, so its validity has to be supplied along with it.
    info.validity = ValidityMisplacedAssignment;
    auto* expression = new ZCalcExpression(ExpressionConfigurationInfo(), root, info);
    int out = -1;
    // The return value 0 means success, and the slot index arrives separately in out.
    EXPECT_EQ(container->AddAssignmentExpression(expression, s, ExperimentUID(), out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(Emptiness(), std::vector<bool>({false, true}));
    EXPECT_EQ(container->GetBadAssignmentExpressionIndex(s, false), 0);
}

TEST_F(ScopeSlotsTest, DirtyIndicesAreReportedOnceEach)
{
    Save("a = 1", -1);
    Save("b = 2", -1);
    ContainerListener listener;
    // Subscribed after the two saves, so their own notifications do not reach the listener.
    container->ExpressionsModified.Subscribe(ContainerListener::Modified(&listener, &ContainerListener::OnModified));
    EXPECT_FALSE(container->NotifyDirtyListeners());
    // Of the marks 1, 1, 0 and 9 the report keeps 1 and 0, in the order first marked: the repeat
    // is merged and 9 is no slot of this list.
    container->AddToDirtyList(1, false);
    container->AddToDirtyList(1, false);
    container->AddToDirtyList(0, false);
    container->AddToDirtyList(9, false);
    EXPECT_TRUE(container->NotifyDirtyListeners());
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0], std::vector<int>({1, 0}));
    EXPECT_EQ(container->NumModifiedExpressions(), 0);
    // Once the list has been reported, asking for any entry yields -1.
    EXPECT_EQ(container->GetModifiedExpressionIndex(0), -1);
}

TEST_F(ScopeSlotsTest, StoringReportsTheSlotsOfDependentsInOrder)
{
    Save("a = 2", -1);
    Save("b = a*3", -1);
    Save("c = b + a", -1);
    Save("a + 1", -1);
    ContainerListener listener;
    container->ExpressionsModified.Subscribe(ContainerListener::Modified(&listener, &ContainerListener::OnModified));
    // Recomputes b = 5*3 = 15, c = 15 + 5 = 20 and a + 1 = 6, with b ahead of c because c reads
    // it.
    EXPECT_EQ(Save("a = 5", 0), 0);
    EXPECT_DOUBLE_EQ(Value(0), 5.0);
    EXPECT_DOUBLE_EQ(Value(1), 15.0);
    EXPECT_DOUBLE_EQ(Value(2), 20.0);
    EXPECT_DOUBLE_EQ(Value(3), 6.0);
    // The dependents are reported first, then the redefined slot itself.
    EXPECT_EQ(listener.reports, std::vector<std::vector<int>>({{1, 2, 3}, {0}}));
}

} // namespace

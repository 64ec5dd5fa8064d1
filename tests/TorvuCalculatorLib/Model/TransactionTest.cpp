/*
 * Checks the bookkeeping behind a change of calculations: which data source replaces which, and
 * which symbols depend on which others. The transaction tests record IDs and look them up again.
 * The dependency tests wire symbols by hand, let a map collect direct and indirect dependencies
 * from them and then ask it for circular symbols, dependents or an order. No parser is involved,
 * so the fixture owns the trees and lists it creates and has to take them apart itself.
 */
#include <gtest/gtest.h>

#include "Symbols/ZCalcSymbolContainer.h"
#include "Transactions/ZCalcSymbolDependencyMap.h"
#include "Transactions/ZCalcTransactionInfo.h"
#include "Trees/ZCalcNodeHelper.h"

#include <QUuid>

using namespace ZCalcParserLib;

namespace {

// Gives a fresh ID that is not null; the value is assigned through the QUuid base class.
ExperimentUID NewId()
{
    ExperimentUID id;
    static_cast<QUuid&>(id) = QUuid::createUuid();
    return id;
}

// Each change is a pair of an old and a new ID. A lookup takes a single step from old to new: with
// a to b and b to c recorded, a gives b and not c. A ReverseChanges transaction reads its pairs
// the other way, so b gives a. An ID without a match or an index outside the list gives a null ID.
TEST(TransactionTest, SourceChangesMapForwardAndOnReversalBackward)
{
    const ExperimentUID a = NewId(), b = NewId(), c = NewId();
    ZCalcTransactionInfo forward(RemoveSource);
    EXPECT_TRUE(forward.GetOldDataSourceID(0).isNull());
    EXPECT_TRUE(forward.GetCorrespondingDataSourceID(a).isNull());
    EXPECT_EQ(forward.AddSourceChange(a, b), 0);
    EXPECT_EQ(forward.AddSourceChange(b, c), 1);
    EXPECT_EQ(forward.GetCorrespondingDataSourceID(a), b);
    EXPECT_EQ(forward.GetCorrespondingDataSourceID(b), c);
    EXPECT_TRUE(forward.GetCorrespondingDataSourceID(c).isNull());
    EXPECT_TRUE(forward.GetNewDataSourceID(2).isNull());
    EXPECT_TRUE(forward.GetNewDataSourceID(-1).isNull());

    ZCalcTransactionInfo undo(ReverseChanges);
    undo.AddSourceChange(a, b);
    EXPECT_TRUE(undo.IsAReversalTransaction());
    EXPECT_EQ(undo.GetCorrespondingDataSourceID(b), a);
    EXPECT_TRUE(undo.GetCorrespondingDataSourceID(a).isNull());
}

// A symbol may be recorded more than once, and the first entry answers the lookup: s is added with
// a and then with b, and a is returned. An ID counts as pending only after it has been added as
// such.
TEST(TransactionTest, InvalidatedAndPendingIdsAreRecorded)
{
    symbol s{};
    symbol t{};
    const ExperimentUID a = NewId(), b = NewId();
    ZCalcTransactionInfo transaction(KeepSource);
    EXPECT_EQ(transaction.GetScope(), ScopeType(-1));
    EXPECT_EQ(transaction.GetScopeExpressionIndex(), -1);
    EXPECT_EQ(transaction.AddInvalidatedSymbol(&s, a), 0);
    EXPECT_EQ(transaction.AddInvalidatedSymbol(&s, b), 1);
    EXPECT_EQ(transaction.GetInvalidatedDataSourceID(&s), a);
    EXPECT_TRUE(transaction.GetInvalidatedDataSourceID(&t).isNull());
    EXPECT_EQ(transaction.AddPendingDataSourceID(b), 0);
    EXPECT_TRUE(transaction.OwnsPendingDataSourceID(b));
    EXPECT_FALSE(transaction.OwnsPendingDataSourceID(a));
}

// Symbols wired by hand: each defined by an assignment over the listed symbols.
class DependencyMapTest : public ::testing::Test
{
protected:
    // Creates a single value in the calculation scope, defined by a bare assignment. The root gets
    // a left side only, because the dependencies are taken from the symbol's list here and not
    // from a parsed right side.
    symbol* Define(const char* name, std::initializer_list<symbol*> uses)
    {
        bool created = false;
        symbol* s = table.Lookup(name, true, created);
        s->type = SymbolSingleValue;
        s->scope = ScopeCalculation;
        auto* root = new ASTNode();
        root->nodeType = NodeAssignment;
        root->left.sym = s;
        // Remembered so that TearDown can release the root with delete, matching the new above.
        roots.push_back(root);
        s->definition = root;
        symlist* list = nullptr;
        // Walks backwards and puts each symbol in front of the list, which keeps the order of the
        // call: for {x, y} it adds y first and then x, giving x, y.
        for (auto it = uses.end(); it != uses.begin();) {
            --it;
            list = new symlist{*it, list};
        }
        s->dependencies = list;
        return s;
    }
    void TearDown() override
    {
        // Clears the pointers in the symbols before the roots are deleted, so the table never
        // refers to freed nodes while it is still alive.
        for (symbol* s = table.NextSymbol(nullptr); s; s = table.NextSymbol(s)) {
            ZCalcNodeHelper::DestroySymbolList(s->dependencies);
            s->dependencies = nullptr;
            s->definition = nullptr;
        }
        for (ASTNode* root : roots)
            delete root;
    }

    ZCalcSymbolContainer table;
    std::vector<ASTNode*> roots;
};

// Since a uses b and b uses c, a depends on b directly and on c indirectly. The step from b to c
// is made through b's definition, which has to be an assignment.
TEST_F(DependencyMapTest, IndirectDependenciesFollowAssignments)
{
    symbol* c = Define("c", {});
    symbol* b = Define("b", {c});
    symbol* a = Define("a", {b});
    ZCalcSymbolDependencyMap map;
    map.AddDependency(a, true);
    ASSERT_EQ(map.GetDependencyCount(), 1);
    const auto* element = map.GetElement(0);
    EXPECT_TRUE(element->mDirectDependencies.ContainsSymbol(b));
    EXPECT_EQ(element->mIndirectDependencies.GetSymbolCount(), 1);
    EXPECT_TRUE(element->mIndirectDependencies.ContainsSymbol(c));
    // A definition of another root type is not followed.
    b->definition->nodeType = NodeBadAssignment;
    // A fresh map is needed, because the first one has already collected the indirect dependencies
    // of a.
    ZCalcSymbolDependencyMap other;
    other.AddDependency(a, true);
    EXPECT_TRUE(other.GetElement(0)->mIndirectDependencies.IsEmpty());
}

// Here a and b use each other. The flag true leaves such symbols out of the map, while false keeps
// both and marks them as circular.
TEST_F(DependencyMapTest, CircularSymbolsAreKeptOnlyWhenAsked)
{
    symbol* a = Define("a", {});
    symbol* b = Define("b", {a});
    // The symbol b did not exist when a was defined, so the cycle is closed afterwards. The old
    // list is released before it is replaced.
    ZCalcNodeHelper::DestroySymbolList(a->dependencies);
    a->dependencies = new symlist{b, nullptr};
    ZCalcSymbolDependencyMap excluding(&table, true);
    EXPECT_EQ(excluding.GetDependencyCount(), 0);
    ZCalcSymbolDependencyMap including(&table, false);
    ASSERT_EQ(including.GetDependencyCount(), 2);
    EXPECT_TRUE(including.GetElement(0)->mCircular);
}

// Dependents that need nothing but x come first, and the count tells how many there are. Both p
// and r use x alone while q also needs y, so the count is 2 and q stands last. Among the first
// group, r precedes p although it was added later.
TEST_F(DependencyMapTest, FindDependentsPutsSoleDependentsFirst)
{
    symbol* x = Define("x", {});
    symbol* y = Define("y", {});
    symbol* p = Define("p", {x});
    symbol* q = Define("q", {x, y});
    symbol* r = Define("r", {x});
    ZCalcSymbolDependencyMap map;
    map.AddDependency(p, true);
    map.AddDependency(q, true);
    map.AddDependency(r, true);
    ZCalcSymbolArray out;
    int count = -1;
    EXPECT_TRUE(map.FindDependentSymbols(x, out, count));
    EXPECT_EQ(count, 2);
    ASSERT_EQ(out.GetSymbolCount(), 3);
    EXPECT_EQ(out[0], r);
    EXPECT_EQ(out[1], p);
    EXPECT_EQ(out[2], q);

    ZCalcSymbolArray none;
    // Nothing uses p, so the call returns false, sets the count to 0 and leaves the array empty.
    EXPECT_FALSE(map.FindDependentSymbols(p, none, count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(none.IsEmpty());
}

// Keeps only candidates that depend on something already done. With p done, q stays because it
// uses p, and r is dropped because it uses only y.
TEST_F(DependencyMapTest, ReorderLeavesOutWhatDependsOnNothingDone)
{
    symbol* x = Define("x", {});
    symbol* y = Define("y", {});
    symbol* p = Define("p", {x});
    symbol* q = Define("q", {p, y});
    symbol* r = Define("r", {y});
    ZCalcSymbolDependencyMap map(&table, true);
    ZCalcSymbolArray done;
    done.AddSymbol(p);
    ZCalcSymbolArray candidates;
    candidates.AddSymbol(q);
    candidates.AddSymbol(r);
    ZCalcSymbolArray out;
    int count = -1;
    EXPECT_TRUE(map.ReorderSymbolsByDependencies(done, candidates, out, count));
    // The count is 0 although one symbol is returned, so it must not be taken for the size of the
    // result.
    EXPECT_EQ(count, 0);
    ASSERT_EQ(out.GetSymbolCount(), 1);
    EXPECT_EQ(out[0], q);
}

// A copied element keeps its symbol but not the request for evaluation, even though the element in
// the map has it set.
TEST_F(DependencyMapTest, CopiedElementCarriesNoEvaluationRequest)
{
    symbol* x = Define("x", {});
    symbol* p = Define("p", {x});
    ZCalcSymbolDependencyMap map;
    map.AddDependency(p, true);
    EXPECT_TRUE(map.ContainsDependency(p, true));
    EXPECT_TRUE(map.SymbolRequestsEvaluation(0));
    ZCalcSymbolDependencyMap::ZCalcSymbolDependencyElement copy(*map.GetElement(0));
    EXPECT_FALSE(copy.mRequestsEvaluation);
    EXPECT_EQ(copy.mSymbol, p);
    // An index past the last entry gives false or a null pointer, so callers may ask without
    // checking the range first.
    EXPECT_FALSE(map.SymbolRequestsEvaluation(5));
    EXPECT_EQ(map.GetDependencySymbol(5), nullptr);
}

} // namespace

// A calculated measurement's threads evaluate its expression's tree: every change of the tree on the
// data-engine thread stops them firs
#include "CalcModelTestSupport.h"

#include "Model/ZCalcInternalExpression.h"
#include "Symbols/ZCalcDataSourceManager.h"
#include "Trees/ZCalcNodeHelper.h"

#include <functional>

using namespace ZCalcParserLib;

namespace {

// What a worker could see of the expression.
struct TreeState
{
    // The default -1 values stand for "nothing read". A tree without a root keeps rootType at -1,
    // so it compares unequal to a tree that has one.
    QString text;
    int validity = -1;
    int rootType = -1;
    int internals = -1;
    bool operator==(const TreeState& o) const
    {
        return text == o.text && validity == o.validity && rootType == o.rootType && internals == o.internals;
    }
};

class EvaluationStopTest : public CalcTwoMeasurementsTest
{
protected:
    // Reads slot 0 live on each call, so the same helper serves for the snapshot before a change,
    // for the abort callback in the middle of it and for the check afterwards. It dereferences the
    // slot's expression without a check, so slot 0 must hold one.
    TreeState State() const
    {
        TreeState state;
        ZCalcExpression* e = Slot(0)->GetExpression();
        state.text = Slot(0)->GetExpressionString(0u);
        state.validity = e->GetResultInfo().validity;
        state.rootType = e->GetRootNode() ? int(e->GetRootNode()->nodeType) : -1;
        state.internals = e->GetInternalExpressions().size();
        return state;
    }
    symbol* MeasurementA() const { return parser->GetContainerManager()->FindMeasurement("[A]"); }
};

TEST_F(EvaluationStopTest, EveryChangeOfTheTreeStopsTheThreadsBeforeItHappens)
{
    struct Case
    {
        const char* name;
        std::function<void()> change;
        // Refreshing and revalidating rebuild the same tree.
        bool visible;
        // A change that ends with the expression bound again does not need to restart the threads itself.
        bool restarts;
    };
    const Case cases[] = {
        {"refresh", [this] { Slot(0)->GetExpression()->RefreshExpression(Slot(0)); }, false, false},
        {"revalidate",
         [this] {
             Slot(0)->RevalidateExpression(ZCalculationSupport::ValidationReasonUnspecified, true);
         },
         false, false},
        {"invalidate",
         [this] { parser->GetContainerManager()->OnDataSourceInvalidated(MeasurementA(), false); },
         true, false},
        {"rename a dependency",
         [this] {
             // The new symbol takes over the type and data source ID of [A], so it names the same
             // measurement and only the name in the expression changes.
             symbol* renamed = container->AddNewSymbol("[A2]");
             renamed->type = SymbolSensorMeasurement;
             renamed->dataSourceId = idA;
             container->ReplaceSymbol(MeasurementA(), renamed, false, true);
         },
         true, true},
        {"switch a dependency",
         [this] {
             symbol* other = parser->GetContainerManager()->FindMeasurement("[B]");
             container->SwitchDataSymbol(MeasurementA(), other);
         },
         true, false},
        {"turn into a bad assignment",
         [this] { Slot(0)->GetExpression()->ConvertToBadAssignmentExpression(false); }, true, false},
        {"delete", [this] { Slot(0)->DeleteExpression(false); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases rename, invalidate or delete what they work on, so each one starts again from
        // a freshly saved expression in slot 0.
        container->ClearExpressions(true);
        // The smooth() call gives the expression its one internal expression, which the snapshot
        // counts along with the text and root.
        ASSERT_EQ(Save("y = [B] + smooth(5, [A])", -1), 0);
        FakeCalculationSource* y = repository.Active(Slot(0)->GetDataSourceID());
        ASSERT_NE(y, nullptr);
        ASSERT_EQ(State().internals, 1);
        const TreeState before = State();
        std::vector<TreeState> seen;
        // The fake source calls this when its evaluation is aborted, so the snapshot shows the
        // tree exactly as it stood at that moment.
        y->mOnAbort = [&] { seen.push_back(State()); };
        // Taken after Save, so that a reevaluation caused by saving is not credited to the change.
        const int reevaluations = y->mReevaluations;

        c.change();

        ASSERT_FALSE(seen.empty());
        // Only the first abort has to see the old tree. A change may abort again later, when the
        // tree is already partly altered.
        EXPECT_TRUE(seen.front() == before) << qPrintable(seen.front().text) << " " << seen.front().validity;
        // Without this check, a change that did nothing would also pass, because its abort would
        // see the old state too.
        if (c.visible)
            EXPECT_FALSE(State() == before);
        if (c.restarts)
            EXPECT_GT(y->mReevaluations, reevaluations);
        // The callback refers to the local list of this pass, so it is removed before that list
        // goes out of scope and the next ClearExpressions can abort the source.
        y->mOnAbort = nullptr;
    }
}

} // namespace

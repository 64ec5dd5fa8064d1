/*
 * Checks how a transform call inside a larger formula gets an internal expression with a data
 * source of its own, while a transform at the top of a formula is computed by the formula itself.
 * The tests store formulas, fetch the internal expression from the stored one, and compare its
 * answers with the fake repository and with its parent. Some tests later reach the stored formulas
 * by slot number, so the order of the Stored calls matters to them. The cases run from splitting,
 * through replacement and deletion of internal sources, to the questions about loss, history and
 * restart index.
 */
#include "CalcModelTestSupport.h"
#include "../Language/CalcTestSupport.h"

#include "Model/ZCalcInternalExpression.h"
#include "Transforms/ZCalcTransformHelper.h"

#include <QRegularExpression>
#include <QUuid>

using namespace ZCalcParserLib;

namespace {

class InternalExpressionTest : public CalcTwoMeasurementsTest
{
protected:
    // Keeps the order and any repeats of the dependency list, so the comparisons with it check
    // sequence and count as well as membership.
    static QList<ExperimentUID> Sources(const QList<ZExpressionDataDependencyInfo>& list)
    {
        QList<ExperimentUID> ids;
        for (const ZExpressionDataDependencyInfo& info : list)
            ids << info.mDataSourceID;
        return ids;
    }
};

TEST_F(InternalExpressionTest, OnlyTransformsInsideLargerCalculationsAreSplitOff)
{
    // A top-level transform is computed by the calculation itself: it reads what its argument reads.
    ZCalcExpression* alone = Stored("y = smooth(5, [A])");
    EXPECT_TRUE(alone->GetInternalExpressions().isEmpty());
    // The constant 5 reads no data, so A is the single entry.
    EXPECT_EQ(Sources(alone->GetDataDependencies()), QList<ExperimentUID>{idA});
    ASSERT_NE(alone->GetTransformHelper(), nullptr);
    EXPECT_EQ(alone->GetTransformHelper()->GetFunctionName(), "smooth");

    // Beside other data the transform gets an internal source of its own, which the tree then reads.
    ZCalcExpression* mixed = Stored("z = [B] + smooth(5, [A])");
    // Asserted rather than expected, because at(0) on an empty list would abort the whole run.
    ASSERT_EQ(mixed->GetInternalExpressions().size(), 1);
    ZCalcInternalExpression* internal = mixed->GetInternalExpressions().at(0);
    FakeCalculationSource* source = repository.Active(internal->GetCalcDataSourceID());
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(QRegularExpression("^internal_z_smooth_[0-9a-f]+$").match(source->mName).hasMatch()) << qPrintable(source->mName);
    EXPECT_FALSE(source->mVisible);
    EXPECT_TRUE(source->mInternal);
    // The cast selects the interface base of the internal expression, so both sides are compared
    // as the same pointer type.
    EXPECT_EQ(source->mExpression, static_cast<ZCalculationSupport::ICalculationExpression*>(internal));
    EXPECT_EQ(Sources(internal->GetDataDependencies()), QList<ExperimentUID>{idA});
    // The node in the internal tree carries the same id as the expression that owns it, so what
    // the parent reads and what the transform fills are one source.
    EXPECT_EQ(internal->GetRootNode()->left.transform->GetDataSourceID(), internal->GetCalcDataSourceID());
    // A is missing here on purpose: z reaches it only through the internal source. B comes first,
    // as in the formula text.
    EXPECT_EQ(Sources(mixed->GetDataDependencies()), (QList<ExperimentUID>{idB, internal->GetCalcDataSourceID()}));
    EXPECT_EQ(internal->GetParentExpression(), mixed);

    // Nested at the top: the outer transform stays, the inner one is split off.
    ZCalcExpression* nested = Stored("w = smooth(5, smooth(7, [A]))");
    ASSERT_EQ(nested->GetInternalExpressions().size(), 1);
    ZCalcInternalExpression* inner = nested->GetInternalExpressions().at(0);
    EXPECT_EQ(Shape(inner->GetRootNode()), "smooth[7;[A]]");
    // With no other data in w, the inner transform's source is the whole dependency list; A again
    // stays one level down.
    EXPECT_EQ(Sources(nested->GetDataDependencies()), QList<ExperimentUID>{inner->GetCalcDataSourceID()});
    // The transform node is asked for only when a helper exists. The expected shape still shows
    // the inner call, so splitting it off does not cut it out of the outer tree.
    EXPECT_EQ(Shape(nested->GetTransformHelper() ? nested->GetSingleTransformNode() : nullptr),
              "smooth[5;smooth[7;[A]]]");
}

TEST_F(InternalExpressionTest, InternalSourcesAreReplacedOnReanalysisAndRemovedForGood)
{
    ZCalcExpression* mixed = Stored("z = [B] + smooth(5, [A])");
    ASSERT_EQ(mixed->GetInternalExpressions().size(), 1);
    // The id and the name are copied now, because the source itself is gone after the next
    // analysis and could no longer be asked.
    const ExperimentUID first = mixed->GetInternalExpressions().at(0)->GetCalcDataSourceID();
    const QString firstName = repository.Active(first)->mName;

    // Adopting the same source again analyses again: still one internal source, the old one gone for good.
    mixed->AdoptCalcDataSource(mixed->GetCalcDataSourceID(), false);
    ASSERT_EQ(mixed->GetInternalExpressions().size(), 1);
    const ExperimentUID second = mixed->GetInternalExpressions().at(0)->GetCalcDataSourceID();
    EXPECT_NE(second, first);
    EXPECT_EQ(repository.Active(first), nullptr);
    // Not active and not deleted together mean that no recoverable copy was kept; a recoverable
    // removal would make IsDeleted true.
    EXPECT_FALSE(repository.IsDeleted(first));
    EXPECT_TRUE(repository.mLog.contains("remove " + firstName));
    EXPECT_EQ(Sources(mixed->GetDataDependencies()), (QList<ExperimentUID>{idB, second}));

    // Deleting the parent formula must take its current internal source along, again without a
    // recoverable copy.
    Slot(0)->DeleteExpression(false);
    EXPECT_EQ(repository.Active(second), nullptr);
    EXPECT_FALSE(repository.IsDeleted(second));
}

TEST_F(InternalExpressionTest, InternalAnswersFollowTheTransformAndTheParent)
{
    // The field answers is the expected return value and lossy the expected output; lossy has no
    // meaning in a row where answers is false.
    struct Case
    {
        const char* text;
        bool answers, lossy;
    };
    const Case cases[] = {
        {"a = [B] + derivative(5, [A], [B])", true, false},
        {"b = [B] + filter(0, 10, [A])", true, true},
        {"c = [B] + derivative(2, [A], [B])", false, false},
    };
    for (const Case& c : cases) {
        ZCalcExpression* e = Stored(c.text);
        ASSERT_EQ(e->GetInternalExpressions().size(), 1) << c.text;
        ZCalcInternalExpression* internal = e->GetInternalExpressions().at(0);
        // Starts as the opposite of the expected value, so a call that returns true without
        // writing its output fails the check.
        bool lossy = !c.lossy;
        unsigned long history = 99, lookAhead = 99;
        EXPECT_EQ(internal->IsLossyCalculation(lossy, history, lookAhead), c.answers) << c.text;
        if (c.answers) {
            EXPECT_EQ(lossy, c.lossy) << c.text;
        }
    }
    // Slot 0 holds the first case, the derivative over 5 points with loss false.
    ZCalcInternalExpression* internal = Slot(0)->GetExpression()->GetInternalExpressions().at(0);
    bool lossy = false;
    unsigned long history = 0, lookAhead = 0;
    internal->IsLossyCalculation(lossy, history, lookAhead);
    // The 5 in the formula splits into 2 points before, the point itself and 2 after: 2 + 1 + 2 =
    // 5.
    EXPECT_EQ(history, 2u);
    EXPECT_EQ(lookAhead, 2u);

    // Seeded with a real scope so that the -1 written below is visible. An internal expression
    // sits in no slot, hence no index, scope, name or text.
    ScopeType scope = ScopeCalculation;
    EXPECT_EQ(internal->GetExpressionIndex(scope), -1);
    EXPECT_EQ(int(scope), -1);
    EXPECT_TRUE(internal->GetExpressionName(true).isEmpty());
    EXPECT_TRUE(internal->GetExpressionString(0xffu).isEmpty());
    EXPECT_TRUE(internal->GetExpressionMMLString(true, true, true).isEmpty());
    // Validity, result type and data group match those of the slot that holds the parent, whereas
    // the data source id below is the internal expression's own.
    EXPECT_EQ(internal->GetExpressionValidity(), ExpressionValidity(Slot(0)->GetExpressionValidity()));
    EXPECT_EQ(internal->GetExpressionResultType(), Slot(0)->GetExpressionResultType());
    EXPECT_EQ(internal->GetExpressionDataGroup(), Slot(0)->GetExpressionDataGroup());
    EXPECT_EQ(internal->QueryExpressionDataSourceID(), internal->GetCalcDataSourceID());
    EXPECT_EQ(internal->GetCalculationExpression(), static_cast<ZCalculationSupport::ICalculationExpression*>(internal));
    EXPECT_TRUE(internal->IsExpressionValid(false));
    bool noStep = false, infinite = false;
    EXPECT_FALSE(internal->IsModelRange(noStep, infinite));
    EXPECT_FALSE(internal->PrefersToBeVisible());
}

TEST_F(InternalExpressionTest, RunningStatisticsRestartOnlyFromTheirFirstPoint)
{
    // first() is a running statistic without history: a change at index 0 recomputes from 0.
    struct Case
    {
        // The index names the changed point, and restarts tells whether the calculation may
        // restart because of it.
        unsigned index;
        bool restarts;
    };
    const Case cases[] = {{0, true}, {3, false}};
    Stored("y = first([A])");
    Stored("z = [B] + first([A])");
    // QList::value gives a null pointer for an empty list, which the assertion below turns into a
    // clean failure.
    ZCalcInternalExpression* internal = Slot(1)->GetExpression()->GetInternalExpressions().value(0);
    ASSERT_NE(internal, nullptr);
    for (const Case& c : cases) {
        unsigned from = 77;
        // 77 marks an output nobody wrote: index 0 must replace it with 0, while index 3 must
        // return false and leave it at 77.
        EXPECT_EQ(Slot(0)->LosslessCalculationRequiresRecalculationFromIndex(ExperimentUID(), c.index, from),
                  c.restarts);
        EXPECT_EQ(from, c.restarts ? 0u : 77u);
        // Reset, since the slot's call may have stored 0 and would hide a missing write by the
        // internal expression.
        from = 77;
        // The transform split off from z must answer just as the top-level one in slot 0 does.
        EXPECT_EQ(internal->LosslessCalculationRequiresRecalculationFromIndex(ExperimentUID(), c.index, from),
                  c.restarts);
        EXPECT_EQ(from, c.restarts ? 0u : 77u);
    }
    // A filter drops points: never answered from an index.
    Stored("f = filter(0, 10, [A])");
    unsigned from = 77;
    // Index 0 is the very case in which first() restarts, so the refusal comes from the filter and
    // not from the index.
    EXPECT_FALSE(Slot(2)->LosslessCalculationRequiresRecalculationFromIndex(ExperimentUID(), 0, from));
}

} // namespace

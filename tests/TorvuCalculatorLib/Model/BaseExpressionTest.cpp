/*
 * Evaluates stored calculations for data points, for single values and for a worker's run, and
 * edits the list of data dependencies behind them. A test stores a text, tells the slot through
 * DataDependencyInputIndicesReady where its input comes from, and then calls one of the OnEvaluate
 * forms; with a single independent value the second step is not needed. Status 0 means a result
 * was written. Outputs start at -1 so that an untouched one can be told from a computed one.
 */
#include "CalcModelTestSupport.h"

#include "CurveFits/CurveFitParams.h"
#include "Evaluation/ZCalcEvaluationData.h"
#include "Evaluation/ZCalcWorkerState.h"

#include <cmath>

#include <QUuid>

using namespace ZCalcParserLib;

namespace {

using BaseExpressionTest = CalcTwoMeasurementsTest;

TEST_F(BaseExpressionTest, DataPointsAreEvaluatedOnlyWhereDataExists)
{
    ZCalcExpression* e = Stored("y = [A] * 2");
    ASSERT_EQ(e->GetDataDependencies().size(), 1);
    // The dependency is offered as a plain value rather than through a bundle.
    QList<ZExpressionDataDependencyInfo> inputs = e->GetDataDependencies();
    inputs[0].mInputIndex = -2;
    // The edited list is a copy, so the new input index reaches the slot only through this call,
    // which has to come before the evaluation.
    Slot(0)->DataDependencyInputIndicesReady(inputs);

    struct Case
    {
        unsigned index;
        QVector<ZDataValue> values;
        int status;
        double y;
    };
    // One plain value covers point 0 only: 5 gives 5 * 2 = 10 there, while point 1, or point 0
    // with an empty list, is beyond the data and leaves y at -1.
    const Case cases[] = {
        {0, {ZDataValue(5.0)}, 0, 10.0},
        {0, {}, ZCalcBaseExpression::StatusBeyondData, -1.0},
        {1, {ZDataValue(5.0)}, ZCalcBaseExpression::StatusBeyondData, -1.0},
    };
    for (const Case& c : cases) {
        QVector<ZDataValue> values = c.values;
        ZDataPoint2D point(ZDataValue(-1.0), ZDataValue(-1.0));
        EXPECT_EQ(Slot(0)->OnEvaluate(ExperimentUID(), c.index, nullptr, &values, true, point), c.status);
        EXPECT_DOUBLE_EQ(point.y.GetValue(), c.y);
    }

    // Without an evaluator nothing is computed and the point stays as it was.
    e->DeleteExpression(false);
    QVector<ZDataValue> values{ZDataValue(5.0)};
    ZDataPoint2D point(ZDataValue(-1.0), ZDataValue(-1.0));
    EXPECT_EQ(Slot(0)->OnEvaluate(ExperimentUID(), 0, nullptr, &values, true, point),
              ZCalcBaseExpression::StatusNoEvaluator);
    // The forms taking one value, with and without fit parameters, must also report the missing
    // evaluator and keep the -1.
    ZDataValue result(-1.0);
    EXPECT_EQ(Slot(0)->OnEvaluate(ZDataValue(3.0), result), ZCalcBaseExpression::StatusNoEvaluator);
    EXPECT_EQ(Slot(0)->OnEvaluate(ZDataValue(3.0), QVector<ZData::CurveFit::Params>(), result),
              ZCalcBaseExpression::StatusNoEvaluator);
    EXPECT_DOUBLE_EQ(result.GetValue(), -1.0);
}

// What a point delivers: an empty input leaves the result empty (a gap stays a gap, never a real 0), an
// imaginary result travels on as NaN and a preview input keeps the preview bit; the same for one point
// and for a worker's run.
TEST_F(BaseExpressionTest, APointDeliversItsResultAsItIs)
{
    struct Case
    {
        const char* text;
        ZDataValue input;
        unsigned int state;
        double y;
    };
    // An empty result still reads as the number 0, so only its state tells a gap from a real zero.
    // The root of -4 has the state of a real value and the number NaN. In y4 the input 3 gives 6
    // and the bit 0x400 is carried over into the result's state.
    const Case cases[] = {
        {"y1 = [A] * 2", ZDataValue(), ZDataValue::KindEmpty, 0.0},
        {"y2 = [A] * 2 + sin([A])", ZDataValue(), ZDataValue::KindEmpty, 0.0},
        {"y3 = sqrt([A])", ZDataValue(-4.0), ZDataValue::KindReal, std::nan("")},
        {"y4 = [A] * 2", ZDataValue(0x400u, 3.0), 0x400u | ZDataValue::KindReal, 6.0},
        {"y5 = [A] * 2", ZDataValue(2.5), ZDataValue::KindReal, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int slot = Save(c.text, -1);
        ASSERT_GE(slot, 0);
        ZCalcExpression* e = Slot(slot)->GetExpression();
        ASSERT_NE(e, nullptr);
        QList<ZExpressionDataDependencyInfo> inputs = e->GetDataDependencies();
        // y2 reads [A] twice, yet both references share one dependency.
        ASSERT_EQ(inputs.size(), 1);
        inputs[0].mInputIndex = -2;
        Slot(slot)->DataDependencyInputIndicesReady(inputs);
        QVector<ZDataValue> values{c.input};
        // NaN compares unequal even to itself, so an expected NaN needs its own test.
        auto expect = [&](const ZDataValue& y) {
            EXPECT_EQ(y.GetState(), c.state);
            if (std::isnan(c.y))
                EXPECT_TRUE(std::isnan(y.GetNumber()));
            else
                EXPECT_EQ(y.GetNumber(), c.y);
        };
        // The point starts as a real -1, so an empty result has to be written; skipping the point
        // would not pass.
        ZDataPoint2D point(ZDataValue(-1.0), ZDataValue(-1.0));
        ASSERT_EQ(Slot(slot)->OnEvaluate(ExperimentUID(), 0, nullptr, &values, true, point), 0);
        expect(point.y);

        ZCalcWorkerState worker;
        int status = -1;
        ZDataValue x, y;
        // The output struct only points at the caller's storage, which must outlive the call. For
        // a run of one point, single variables serve as arrays of length one.
        ZCalcPointsOutput out;
        out.mStatuses = &status;
        out.mXs = &x;
        out.mValues = &y;
        // The worker state has to be prepared from this slot before the run uses it. The run then
        // returns the number of points it handled, here 1.
        Slot(slot)->PrepareEvaluationForWorkers(worker);
        ASSERT_EQ(Slot(slot)->OnEvaluatePoints(QUuid::createUuid(), 0, 1, nullptr, &values, true, worker, out), 1u);
        EXPECT_EQ(status, 0);
        expect(y);
    }
}

TEST_F(BaseExpressionTest, OneIndependentValueStandsForTheData)
{
    // No input indices are set here: the value passed in takes the place of [A], so 3 gives 3 * 2
    // + 1 = 7 and 4 gives 9.
    Stored("y = [A] * 2 + 1");
    ZDataValue result;
    EXPECT_EQ(Slot(0)->OnEvaluate(ZDataValue(3.0), result), 0);
    EXPECT_DOUBLE_EQ(result.GetValue(), 7.0);
    ZDataValue fitted;
    EXPECT_EQ(Slot(0)->OnEvaluate(ZDataValue(4.0), QVector<ZData::CurveFit::Params>(), fitted), 0);
    EXPECT_DOUBLE_EQ(fitted.GetValue(), 9.0);
}

TEST_F(BaseExpressionTest, SubstitutedValueGoesIntoTheFirstManyValuedDependency)
{
    ZCalcExpression* e = Stored("y = q * 2");
    symbol* q = Sym("q");
    ASSERT_NE(q, nullptr);
    ZDataValue none(5.0);
    // q is not many-valued yet: nothing happens.
    e->OnEvaluate(none);
    EXPECT_DOUBLE_EQ(none.GetValue(), 5.0);

    // Nothing measures q in this test, so its type is switched by hand to make it a candidate for
    // substitution.
    q->type = SymbolMultiValue;
    // The root is the assignment, its right side the product q * 2, and the left side of that the
    // reference to q.
    ASTNode* reference = e->GetRootNode()->right.node->left.node;
    ASSERT_EQ(reference->nodeType, unsigned(NodeReference));
    // Read through the data path, which falls back to the symbol's own value without data.
    reference->evalState = EvalDataDependent;
    reference->inputIndex = 0;
    ZDataValue value(4.0);
    e->OnEvaluate(value);
    // The argument is both input and output: 4 is stored in q, and the result 4 * 2 = 8 comes back
    // in the same variable.
    EXPECT_DOUBLE_EQ(q->value, 4.0);
    EXPECT_DOUBLE_EQ(value.GetValue(), 8.0);
}

TEST_F(BaseExpressionTest, DependencyListOperations)
{
    ZCalcExpression* e = Stored("y = [A] + [B] + [A]");
    // The repeated [A] adds no entry of its own, so index 0 is A and index 1 is B.
    ASSERT_EQ(e->GetDataDependencies().size(), 2);
    const ExperimentUID time = QUuid::createUuid();
    const ExperimentUID run1 = QUuid::createUuid();
    const ExperimentUID run2 = QUuid::createUuid();

    // An index inside the list only records the input index.
    e->IndependentDataDependencyIdentified(1, time, 7);
    EXPECT_EQ(e->GetDataDependencies().size(), 2);
    EXPECT_EQ(e->GetIndependentInputIndex(), 7);
    // Index 2 equals the size of the list, so an independent entry is appended instead.
    e->IndependentDataDependencyIdentified(2, time, 4);
    ASSERT_EQ(e->GetDataDependencies().size(), 3);
    ZExpressionDataDependencyInfo entry;
    ASSERT_TRUE(e->GetExpressionDataDependency(2, entry));
    EXPECT_EQ(entry.mDataSourceID, time);
    EXPECT_TRUE(entry.mIsIndependent);
    EXPECT_EQ(entry.mInputIndex, 4);
    EXPECT_FALSE(e->GetExpressionDataDependency(3, entry));

    // Clearing needs the same index, source and input index.
    struct Clear
    {
        int index;
        bool sameSource;
        unsigned input;
        int sizeAfter;
    };
    // The rows work on the same list in turn. The first three differ from the entry in one point
    // each and remove nothing; the last matches in all three and must stay last, as it shrinks the
    // list to 2.
    const Clear clears[] = {{2, true, 3, 3}, {2, false, 4, 3}, {5, true, 4, 3}, {2, true, 4, 2}};
    for (const Clear& c : clears) {
        e->ClearIndependentDataDependency(c.index, c.sameSource ? time : idA, c.input);
        EXPECT_EQ(e->GetDataDependencies().size(), c.sizeAfter) << c.index << " " << c.input;
    }
    EXPECT_EQ(e->GetIndependentInputIndex(), -1);

    // A pinned data set changes only when source and old set match.
    e->DataDependencyDataSetChanged(0, idA, run1, run2);
    EXPECT_EQ(e->GetDataDependencies().at(0).mDataSetID, ZData::NullSetID);
    e->DataDependencyDataSetChanged(0, idA, ZData::NullSetID, run1);
    e->DataDependencyDataSetChanged(9, idA, ZData::NullSetID, run2);
    EXPECT_EQ(e->GetDataDependencies().at(0).mDataSetID, run1);
    QList<ZExpressionDataDependencyInfo> pinned;
    e->GetExpressionDataSetDependencies(pinned);
    // Only entries with a pinned data set are collected, so B is left out.
    ASSERT_EQ(pinned.size(), 1);
    EXPECT_EQ(pinned.at(0).mDataSetID, run1);

    // Input indices land position by position; a longer list is cut to ours.
    QList<ZExpressionDataDependencyInfo> ready = e->GetDataDependencies();
    ready[0].mInputIndex = 3;
    ready[1].mInputIndex = 1;
    ready.append(ready.at(0));
    e->DataDependencyInputIndicesReady(ready);
    EXPECT_EQ(e->GetDataDependencies().size(), 2);
    EXPECT_EQ(e->GetDataDependencies().at(0).mInputIndex, 3);
    EXPECT_EQ(e->GetDataDependencies().at(1).mInputIndex, 1);
}

} // namespace

/*
 * Checks how a calculated measurement turns changes of its dependencies into computing work, and
 * when it lets go of the bundles and threads doing it. A test makes its sources, names them with
 * Reads and calls Bind, which sets up a bundle for each run. Work may then go on in a worker, so
 * Wait or Settle has to come before results are read. The tests of single changes hand an event
 * straight to HandleDataSetDataChanged and read the evaluated indices from the fixture's
 * expression. The last test binds an expression of its own by hand.
 */
#include "CalculatedMeasurementFixture.h"

#include "Bundles/ZBundleEventArgs.h"
#include "Calculations/ZCalculationThread.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using OstranaTest::CalculatedMeasurementTest;
using OstranaTest::DependencySource;
using Action = ZData::DataValueChangeAction;

TEST_F(CalculatedMeasurementTest, ReleasingInTheMiddleOfAComputationWaitsForTheWorker)
{
    DependencySource* a = RunSource("A", 1);
    // Many points make it likely that the worker is still busy when everything is released.
    std::vector<double> many(20000, 1.0);
    Append(a, RunID(1), many);
    Reads(a);
    Bind();
    // Every bundle and thread goes at once while the worker may still compute.
    calculation->ReleaseAllCalculationProcessingInfo();
    EXPECT_EQ(calculation->GetDataBundle(RunID(1)), nullptr);
    Settle();
    // How many values were written depends on when the worker stopped, so no fixed number is
    // expected. A write after the release would show as a larger size at the second look.
    const size_t size = Values(calculation->GetDataSet(RunID(1))).size();
    Settle();
    EXPECT_EQ(Values(calculation->GetDataSet(RunID(1))).size(), size);
}

TEST_F(CalculatedMeasurementTest, AnotherCalculationStaysHeardWhileOneOfItsBundlesRemains)
{
    DependencySource* inner = RunSource("inner", 2);
    // The dependency must count as another calculation before Bind, since this is the case in
    // which its type change event is listened to.
    inner->mType = OstranaTest::SourceType::CalculationMeasurement;
    Reads(inner);
    Bind();
    ASSERT_NE(calculation->GetDataBundle(RunID(1)), nullptr);
    ASSERT_NE(calculation->GetDataBundle(RunID(2)), nullptr);
    // Both bundles share one subscription to this event, so it may end only with the release of
    // the second.
    ZEventBase* typeChanged = &inner->IndependentVariableTypeChangedEvent;
    EXPECT_TRUE(calculation->IsSubscribedTo(typeChanged));
    calculation->ReleaseCalculationProcessingInfo(RunID(1));
    EXPECT_TRUE(calculation->IsSubscribedTo(typeChanged));
    calculation->ReleaseCalculationProcessingInfo(RunID(2));
    EXPECT_FALSE(calculation->IsSubscribedTo(typeChanged));
}

// The orders one reported change becomes, on an immediate thread.
struct OrderCase
{
    const char* name;
    Action::Enum action;
    unsigned int first;
    unsigned int last;
    // How far a point's value reaches to its neighbours. With span 2, changing 5 to 6 affects 3 to
    // 8; with span 0, just 5 and 6.
    unsigned long span;
    // Both ends are included. An empty list means that nothing is computed.
    std::vector<std::pair<unsigned int, unsigned int>> ranges;
};

class WorkOrderCutTest : public CalculatedMeasurementTest, public ::testing::WithParamInterface<OrderCase>
{
};

TEST_P(WorkOrderCutTest, AChangeBecomesTheseRanges)
{
    const OrderCase& c = GetParam();
    DependencySource* a = RunSource("A", 1);
    // Twenty points keep the ranges of all cases inside the data.
    Append(a, RunID(1), std::vector<double>(20, 1.0));
    Reads(a);
    Bind();
    ASSERT_EQ(Wait(RunID(1), 20).size(), 20u);
    Settle();
    // The calculation thread's own result is the reference; the cut is read from the evaluated indices.
    expression.span = c.span;
    // Binding has already evaluated indices 0 to 19; without clearing they would be counted as
    // part of the change.
    expression.ClearEvaluated();
    ZData::ZBundleDataChangedEventArgs args(c.first, c.last, c.last, c.action,
                                            ZData::BundleDataChangeAction::MeasurementDataChanged, c.action);
    calculation->HandleDataSetDataChanged(calculation->GetDataSet(RunID(1)), false, args);
    Settle();
    // The ranges are joined into one list in their order, so {7, 9} and {10, 12} are expected as
    // 7, 8, 9, 10, 11, 12.
    std::vector<unsigned int> expected;
    for (const auto& range : c.ranges)
        for (unsigned int i = range.first; i <= range.second; ++i)
            expected.push_back(i);
    EXPECT_EQ(expression.Evaluated(), expected) << c.name;
}

// Appending 10 to 12 with span 3 also recomputes 7 to 9, whose windows now reach new points.
// Appending at 0 has no earlier points to redo.
INSTANTIATE_TEST_SUITE_P(
    Cuts, WorkOrderCutTest,
    ::testing::Values(OrderCase{"appended at 0", Action::Appended, 0, 2, 3, {{0, 2}}},
                      OrderCase{"appended at 10, span 3", Action::Appended, 10, 12, 3, {{7, 9}, {10, 12}}},
                      OrderCase{"modified with span 2", Action::Modified, 5, 6, 2, {{3, 8}}},
                      OrderCase{"modified without span", Action::Modified, 5, 6, 0, {{5, 6}}},
                      OrderCase{"selection", Action::Attribute_Selection, 5, 6, 0, {}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(CalculatedMeasurementTest, AnAlignmentModeChangeMakesNoWorkOrder)
{
    DependencySource* a = RunSource("A", 1);
    Append(a, RunID(1), {1, 2});
    Reads(a);
    Bind();
    ASSERT_EQ(Wait(RunID(1), 2).size(), 2u);
    Settle();
    expression.ClearEvaluated();
    // Reports the action Modified, which makes ranges in the cases above. The alignment reason is
    // what keeps it from becoming work.
    ZData::ZBundleDataChangedEventArgs args(0, 1, 1, Action::Modified,
                                            ZData::BundleDataChangeAction::AlignmentModeChanged, Action::Modified);
    calculation->HandleDataSetDataChanged(calculation->GetDataSet(RunID(1)), false, args);
    Settle();
    EXPECT_TRUE(expression.Evaluated().empty());
}


// y = 10 * the first dependency value of the data set.
class SingleValueExpression : public OstranaTest::LinearExpression
{
public:
    int OnEvaluate(const ExperimentUID&, unsigned index, ZData::IDataBundlenD*, QVector<ZDataValue>* values, bool,
                   ZDataPoint2D& point) override
    {
        ++calls;
        // A data set has one point, at index zero. For other indices or without a value the answer
        // is 5 and the point is left untouched; 0 means the point was written.
        if (index > 0 || !values || values->isEmpty())
            return 5;
        point.x = ZDataValue(0.0);
        point.y = ZDataValue(10.0 * values->first().GetValue());
        return 0;
    }
    int calls = 0;
};

TEST_F(CalculatedMeasurementTest, OneValuePerDataSetGetsABundleWithoutInputsComputedAtOnceOverIndexZero)
{
    auto* parameter = new DependencySource(ZData::DataSourceType::SensorMeasurement, "P");
    parameter->mTracksRuns = true;
    parameter->mOneValue = true;
    mRepository->AddDataSource(parameter);
    parameter->AddSet(ZData::DataParameter::DataGroup::Run, 1, RunID(1));
    Append(parameter, RunID(1), {4.5});
    // This source is in the repository but not among the dependencies, so it must not turn up as
    // an input of the bundle.
    DependencySource* a = RunSource("A", 1);
    SingleValueExpression single;
    ZExpressionDataDependencyInfo info;
    info.mDataSourceID = parameter->GetID();
    single.dependencies.append(info);
    (void)a;
    calculation = std::make_unique<OstranaTest::Calculation>();
    calculation->SetCalculationExpression(&single, true, false);

    ASSERT_NE(calculation->GetDataBundle(RunID(1)), nullptr);
    // The parameter reaches the expression through its values argument and not through the bundle,
    // hence no inputs.
    EXPECT_EQ(calculation->GetDataBundle(RunID(1))->GetNumberOfInputs(), 0u);
    ASSERT_NE(calculation->GetCalculationThread(RunID(1)), nullptr);
    EXPECT_TRUE(calculation->GetCalculationThread(RunID(1))->IsImmediate());
    // Written before the binding returned.
    EXPECT_EQ(Values(calculation->GetDataSet(RunID(1))), (std::vector<double>{45}));
    // The calculation was given a pointer to the local expression, so it has to go before that
    // expression leaves its scope.
    calculation.reset();
}

} // namespace

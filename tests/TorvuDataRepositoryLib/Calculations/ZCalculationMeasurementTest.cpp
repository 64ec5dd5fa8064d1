/*
 * Exercises a calculation whose test expression yields 2a+1 over a source A, and checks that its
 * data sets follow both the source and the expression. A test fills a source, passes it to Reads
 * and then calls Bind, which starts the calculation. Values arrive later and are therefore fetched
 * with Wait, while removals are checked directly after the call or event that causes them. The
 * expression is a fixture object shared with the calculation, so its flags are set before the call
 * that makes the calculation look at them.
 */
#include "CalculatedMeasurementFixture.h"

#include "Sources/ZModelRangeMeasurement.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using OstranaTest::CalculatedMeasurementTest;
using OstranaTest::DependencySource;
using SourceType = ZData::DataSourceType;
using Group = ZData::DataParameter::DataGroup;
using Action = ZData::DataValueChangeAction;

// Three runs of different lengths show that neither values nor lengths leak from one run into
// another. Run 2 holds 10 and 20, so its set becomes 21 and 41; the -1 of run 3 maps to itself,
// since 2 * -1 + 1 = -1.
TEST_F(CalculatedMeasurementTest, TwoATimesPlusOneHasOneDataSetPerRunWithTheRunsIDsAndValues)
{
    DependencySource* a = RunSource("A", 3);
    Append(a, RunID(1), {1, 2, 3});
    Append(a, RunID(2), {10, 20});
    Append(a, RunID(3), {-1});
    Reads(a);
    Bind();

    EXPECT_EQ(calculation->GetNumberOfDataSets(ZData::DataSetFilter::Enum(13)), 3u);
    EXPECT_EQ(Wait(RunID(1), 3), (std::vector<double>{3, 5, 7}));
    EXPECT_EQ(Wait(RunID(2), 2), (std::vector<double>{21, 41}));
    EXPECT_EQ(Wait(RunID(3), 1), (std::vector<double>{-1}));
    EXPECT_EQ(calculation->GetDataSet(RunID(2))->GetDataGroupNumber(), 2u);
}

TEST_F(CalculatedMeasurementTest, AnAppendRecomputesFromTheNewIndexAndASpanAddsItsModifiedPrelude)
{
    DependencySource* a = RunSource("A", 1);
    Append(a, RunID(1), {1, 2, 3, 4});
    Reads(a);
    Bind();
    ASSERT_EQ(Wait(RunID(1), 4).size(), 4u);
    Settle();

    // The list is cleared once the first four points are in, so it shows only what the append
    // costs: the fifth point has index 4, and that index alone is evaluated.
    expression.ClearEvaluated();
    Append(a, RunID(1), {5});
    EXPECT_EQ(Wait(RunID(1), 5), (std::vector<double>{3, 5, 7, 9, 11}));
    Settle();
    EXPECT_EQ(expression.Evaluated(), (std::vector<unsigned int>{4}));

    // With a span of 2, a new point at index 5 also affects indices 3 and 4, which are evaluated
    // again before it. The value 6 gives 13 at the end of the set.
    expression.span = 2;
    expression.ClearEvaluated();
    Append(a, RunID(1), {6});
    EXPECT_EQ(Wait(RunID(1), 6).back(), 13.0);
    Settle();
    // Modified over the two points before the new one, then the appended point.
    EXPECT_EQ(expression.Evaluated(), (std::vector<unsigned int>{3, 4, 5}));
}

TEST_F(CalculatedMeasurementTest, ADeletedRunTakesItsCalculatedDataSetAndItsRecoveryRecomputesIt)
{
    DependencySource* a = RunSource("A", 2);
    Append(a, RunID(1), {1});
    Append(a, RunID(2), {2, 3});
    Reads(a);
    Bind();
    ASSERT_EQ(Wait(RunID(2), 2), (std::vector<double>{5, 7}));

    // Deleting a run in the source must drop both the calculated set and its bundle under the same
    // ID, while run 1 is left alone.
    a->DeleteDataSetFromList(RunID(2), true);
    EXPECT_EQ(calculation->GetDataSet(RunID(2)), nullptr);
    EXPECT_EQ(calculation->GetDataBundle(RunID(2)), nullptr);
    ASSERT_NE(calculation->GetDataSet(RunID(1)), nullptr);

    a->RecoverDeletedDataSet(RunID(2));
    EXPECT_EQ(Wait(RunID(2), 2), (std::vector<double>{5, 7}));
}

TEST_F(CalculatedMeasurementTest, AnInvalidExpressionRemovesTheDataSetsAndANullOneUnbinds)
{
    DependencySource* a = RunSource("A", 2);
    Reads(a);
    Bind();
    ASSERT_EQ(calculation->GetNumberOfDataSets(ZData::DataSetFilter::Enum(13)), 2u);

    // Two counters, one for each event, show that a single call to SetCalculationExpression raises
    // each event once.
    int set = 0;
    int changed = 0;
    struct Counter : ZEventHandlerHost
    {
        int* count;
        void OnSource(ZData::ICommonCalculationSource&) { ++*count; }
        void OnMeasurement(ZData::ICalculationMeasurement&) { ++*count; }
    } onSet, onChanged;
    onSet.count = &set;
    onChanged.count = &changed;
    ZData::ICalculationMeasurement& face = *calculation;
    face.SourceExpressionChangedEvent.Subscribe(
        ZOneArgDelegate<Counter, Counter, ZData::ICommonCalculationSource&>(&onSet, &Counter::OnSource));
    face.CalculationMeasurementChangedEvent.Subscribe(
        ZOneArgDelegate<Counter, Counter, ZData::ICalculationMeasurement&>(&onChanged, &Counter::OnMeasurement));

    // The same expression is handed over again after it became invalid. Both sets go, although the
    // expression stays bound until the null call below.
    expression.valid = false;
    calculation->SetCalculationExpression(&expression, true, false);
    EXPECT_EQ(calculation->GetNumberOfDataSets(ZData::DataSetFilter::Enum(13)), 0u);
    EXPECT_EQ(set, 1);
    EXPECT_EQ(changed, 1);

    calculation->SetCalculationExpression(nullptr, true, false);
    EXPECT_EQ(calculation->GetCalculationExpression(), nullptr);
    EXPECT_EQ(set, 2);
    // Unbound: a change of the old expression reaches nothing.
    expression.valid = true;
    expression.Change(2);
    EXPECT_EQ(calculation->GetNumberOfDataSets(ZData::DataSetFilter::Enum(13)), 0u);
}

TEST_F(CalculatedMeasurementTest, AnInvalidatingChangeRemovesTheDataSetsAndRecomputationBringsThemBack)
{
    DependencySource* a = RunSource("A", 2);
    Append(a, RunID(1), {1, 2});
    Reads(a);
    Bind();
    ASSERT_EQ(Wait(RunID(1), 2).size(), 2u);

    // The sets are gone as soon as Change returns, and they come back only after the explicit
    // NotifyDepenciesChanged, computed anew from 1 and 2 as 3 and 5.
    expression.Change(2);
    EXPECT_EQ(calculation->GetNumberOfDataSets(ZData::DataSetFilter::Enum(13)), 0u);

    calculation->NotifyDepenciesChanged();
    EXPECT_EQ(Wait(RunID(1), 2), (std::vector<double>{3, 5}));
}

// The input here is a range from -1 to 3 with a count of 5, not a set of runs. The calculation
// therefore gets a single set in the Model group and does not track runs; the computed values are
// not checked.
TEST_F(CalculatedMeasurementTest, AModelOverAModelRangeGetsItsModelDataSet)
{
    auto* range = new ZModelRangeMeasurement(QUuid::createUuid());
    mRepository->AddDataSource(range);
    rangeExpression.mModelRange = true;
    rangeExpression.mStart = -1.0;
    rangeExpression.mEnd = 3.0;
    rangeExpression.mCount = 5;
    range->SetCalculationExpression(&rangeExpression, false, false);

    Reads(range);
    expression.model = true;
    expression.modelFirst = true;
    Bind();

    ASSERT_EQ(calculation->GetNumberOfDataSets(ZData::DataSetFilter::Enum(13)), 1u);
    ZDataSet* set = calculation->GetCurrentDataSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetName(), "!Model!");
    EXPECT_EQ(calculation->GetDataGroup(), Group::Model);
    EXPECT_FALSE(calculation->DataSetsTrackRuns());
    ExperimentUID natural;
    EXPECT_EQ(calculation->GetNaturalIndependentVariableType(natural), ZData::IndependentVariableType::Enum(4));
    EXPECT_FALSE(calculation->IsDiscreteData());
}

TEST_F(CalculatedMeasurementTest, ADependencyMeasurementDeletedTakesTheDataSetsAndItsReturnRecomputes)
{
    DependencySource* a = RunSource("A", 2);
    Append(a, RunID(1), {4});
    Reads(a);
    Bind();
    ASSERT_EQ(Wait(RunID(1), 1), (std::vector<double>{9}));

    // The events are raised by hand, so the source keeps its run and the value 4 throughout. The
    // association must survive the deletion, and the return must produce 2 * 4 + 1 = 9 again.
    ZData::ZDataSourceDeletedEventArgs deleted(a, true);
    a->SourceDeletedEvent.Raise(*a, deleted);
    EXPECT_EQ(calculation->GetNumberOfDataSets(ZData::DataSetFilter::Enum(13)), 0u);
    ASSERT_EQ(calculation->GetDataAssociations().size(), 1u);

    ZData::ZDataSourceUndeletedEventArgs undeleted(a);
    a->SourceUndeletedEvent.Raise(*a, undeleted);
    EXPECT_EQ(Wait(RunID(1), 1), (std::vector<double>{9}));
}

TEST_F(CalculatedMeasurementTest, AQueuedStartComputesItsDataSetWhenThePendingActionsRun)
{
    DependencySource* a = RunSource("A", 1);
    Append(a, RunID(1), {1});
    Reads(a);
    Bind();
    // Bind has already created the set, so it is removed first; what Wait finds at the end can
    // then come only from the pending action.
    calculation->RemoveAllDataSets();
    ASSERT_EQ(calculation->GetNumberOfDataSets(ZData::DataSetFilter::Enum(13)), 0u);

    auto* action = new ZPendingCreateAndComputeDataSetAction;
    action->mDataSetID = RunID(1);
    action->mDataGroup = Group::Run;
    action->mGroupNumber = 1;
    ZPendingActionItem item(ZCalculationMeasurement::kStartComputingDataSet, action);
    calculation->NotifyPendingAction(&item);
    EXPECT_EQ(Wait(RunID(1), 1), (std::vector<double>{3}));
}

} // namespace

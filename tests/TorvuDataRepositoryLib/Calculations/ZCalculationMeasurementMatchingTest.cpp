/*
 * Checks how the data sets a calculation already has are matched with those its dependencies now
 * call for: kept and cleared, created, or removed. The steps build on each other:
 * AnalyzeExpressionDependencies finds the dependencies, IdentifyOldDataSetsToCompute fills the
 * wanted list, and PrepareDataSetsForComputation brings the data sets in line with it. Before an
 * analysis is repeated, the tests release the previous one. Data sets marked as stored are exempt
 * from clearing and removal. Further tests cover naming, storage and the choice of the best data
 * set.
 */
#include "CalculationMeasurementFixture.h"

namespace {

using SourceType = ZData::DataSourceType;
using Group = ZData::DataParameter::DataGroup;

// Runs 1 to 3 of a sensor against calculated runs 2 to 4, all with values.
class RunMatchingTest : public CalculatedDataSetsTest
{
protected:
    void SetUp() override
    {
        CalculatedDataSetsTest::SetUp();
        sensor = Sensor("Force");
        // The ids are drawn up front because the sensor's set and the calculated set of the same
        // run must share one id to be matched. Run n is found at runs.at(n - 1).
        for (unsigned int n = 1; n <= 4; ++n)
            runs.append(NewID());
        for (int n = 0; n < 3; ++n)
            sensor->AddSet(Group::Run, unsigned(n + 1), runs.at(n));
        Reads(sensor);
        for (unsigned int n = 2; n <= 4; ++n) {
            ZDataSet* set = calculation->AddEvaluated(runs.at(int(n - 1)), Group::Run, n);
            // One value per set makes the outcome visible: size 1 means the set was left alone,
            // size 0 that it was cleared for recomputing.
            set->_AppendDataValue(ZDataValue(0.0), ZDataValue(9.0), true);
            old.append(set);
        }
    }
    DependencySource* sensor = nullptr;
    QList<ExperimentUID> runs;
    QList<ZDataSet*> old;
};

TEST_F(RunMatchingTest, CommonRunsAreRecomputedNewOnesCreatedAndObsoleteOnesRemoved)
{
    Recompute();
    // Sensor runs 1 to 3 against calculated runs 2 to 4: run 1 is created, 2 and 3 are reused and
    // 4 is removed, which leaves three.
    EXPECT_EQ(calculation->Ids().size(), 3);
    ZDataSet* first = calculation->GetDataSet(runs.at(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(NumberOf(first), 1u);
    // The sets of runs 2 and 3 stay the same objects, their old values cleared.
    EXPECT_EQ(calculation->GetDataSet(runs.at(1)), old.at(0));
    EXPECT_EQ(calculation->GetDataSet(runs.at(2)), old.at(1));
    EXPECT_EQ(old.at(0)->GetDataSize(), 0u);
    EXPECT_EQ(calculation->GetDataSet(runs.at(3)), nullptr);
    EXPECT_TRUE(calculation->HasBundle(runs.at(0)));
    EXPECT_TRUE(calculation->HasBundle(runs.at(1)));
    EXPECT_FALSE(calculation->HasBundle(runs.at(3)));
    // Removed with the recover flag, it can come back.
    EXPECT_EQ(calculation->DeletedCount(), 1);
}

// Runs the same check with and without the evaluation flag of Recompute, as stored sets must
// survive either way.
class StoredRunMatchingTest : public RunMatchingTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(StoredRunMatchingTest, AStoredRunIsNeverClearedOrRemoved)
{
    const bool checkEvaluated = GetParam();
    // Run 2 stays unmarked as the counterpart: it is cleared in the same pass that leaves runs 3
    // and 4 untouched.
    calculation->MarkStored(runs.at(3));
    calculation->MarkStored(runs.at(2));
    Recompute(checkEvaluated);
    // Run 4 has no counterpart, run 3 has one: both keep their values.
    ASSERT_EQ(calculation->GetDataSet(runs.at(3)), old.at(2));
    EXPECT_EQ(old.at(2)->GetDataSize(), 1u);
    ASSERT_EQ(calculation->GetDataSet(runs.at(2)), old.at(1));
    EXPECT_EQ(old.at(1)->GetDataSize(), 1u);
    EXPECT_EQ(calculation->GetCalcDataType(runs.at(2)), ZCalculationMeasurement::Stored);
    EXPECT_EQ(old.at(0)->GetDataSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutEvaluationCheck, StoredRunMatchingTest, ::testing::Bool());

TEST_F(RunMatchingTest, WithoutWantedDataSetsOnlyStoredOnesStay)
{
    calculation->MarkStored(runs.at(3));
    // An empty wanted list makes runs 2 and 3 obsolete. They go without being kept for recovery,
    // so the deleted count stays at 0, unlike the removal of run 4 in the first test.
    calculation->Want({});
    calculation->PrepareDataSetsForComputation(false, false);
    EXPECT_EQ(calculation->Ids(), QList<ExperimentUID>{runs.at(3)});
    EXPECT_EQ(calculation->DeletedCount(), 0);
}

TEST_F(CalculatedDataSetsTest, DependenciesOnNamedRunsGiveOneDataSetThatIsReusedWhenKept)
{
    DependencySource* sensor = Sensor("Force");
    const ExperimentUID run = sensor->AddSet(Group::Run, 1);
    sensor->AddSet(Group::Run, 2);
    // The sensor has two runs, but the dependency names one of them, so a single calculated data
    // set is wanted and not one per run.
    Reads(sensor, run);
    expression.someSpecified = true;
    expression.allSpecified = true;
    calculation->SetGroup(Group::MixedDataCalculation);
    calculation->AnalyzeExpressionDependencies();
    calculation->IdentifyOldDataSetsToCompute(false);
    ASSERT_EQ(calculation->GetDataSetInfoListWanted().size(), 1);
    const DataSetInfo info = calculation->GetDataSetInfoListWanted().first();
    EXPECT_EQ(info.mDataGroup, Group::MixedDataCalculation);
    EXPECT_EQ(info.mGroupNumber, 1u);
    calculation->PrepareDataSetsForComputation(true, false);
    ASSERT_NE(calculation->GetDataSet(info.mDataSetID), nullptr);

    // The calculated data set survives this release, so the next identification can find it and
    // hand out the same id again.
    calculation->ReleaseAllCalculationProcessingInfoAndDependencies(true, false);
    calculation->AnalyzeExpressionDependencies();
    calculation->IdentifyOldDataSetsToCompute(true);
    ASSERT_EQ(calculation->GetDataSetInfoListWanted().size(), 1);
    EXPECT_EQ(calculation->GetDataSetInfoListWanted().first().mDataSetID, info.mDataSetID);

    // A named run that is missing gives nothing to compute.
    calculation->ReleaseAllCalculationProcessingInfoAndDependencies(true, false);
    // Reads appends, so the old dependency has to be cleared before the missing run is named.
    expression.dependencies.clear();
    Reads(sensor, NewID());
    calculation->AnalyzeExpressionDependencies();
    calculation->IdentifyOldDataSetsToCompute(true);
    EXPECT_TRUE(calculation->GetDataSetInfoListWanted().isEmpty());
}

TEST_F(CalculatedDataSetsTest, AModelDataSetTakesTheModelDefaultName)
{
    DependencySource* range = Source(SourceType::ModelRangeMeasurement, "Range");
    const ExperimentUID only = range->AddSet(Group::Model, 1);
    Reads(range);
    calculation->AnalyzeExpressionDependencies();
    EXPECT_TRUE(calculation->ConstructModelDataSet(0.0, 10.0));
    // The model data set is found under the id of the range's single data set, so the two share
    // it.
    ZDataSet* set = calculation->GetDataSet(only);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetName(), "!Model!");
    EXPECT_EQ(calculation->GetDataGroup(), Group::Model);
    EXPECT_EQ(calculation->Ids().size(), 1);

    // Two dependencies name no single data set.
    Reads(range);
    calculation->ReleaseAllCalculationProcessingInfoAndDependencies(true, false);
    calculation->AnalyzeExpressionDependencies();
    EXPECT_FALSE(calculation->ConstructModelDataSet(0.0, 10.0));
}

TEST_F(CalculatedDataSetsTest, ASetOverUserEnteredDataTakesTheMasterDataSetNameOrTheDefault)
{
    DependencySource* table = Source(SourceType::UserEnteredDataMeasurement, "Table");
    const ExperimentUID first = table->AddSet(Group::UserEnteredData, 1, NewID(), "Table 1");
    table->AddSet(Group::UserEnteredData, 2, NewID(), "Table 2");
    Reads(table);
    calculation->SetGroup(Group::MixedDataCalculation);
    calculation->AnalyzeExpressionDependencies();
    ASSERT_TRUE(calculation->IsUEDAligned());
    ASSERT_EQ(calculation->GetMasterDependencyIndex(), 0);
    calculation->IdentifyOldDataSetsToCompute(false);
    ASSERT_EQ(calculation->GetDataSetInfoListWanted().size(), 2);
    calculation->PrepareDataSetsForComputation(true, false);
    // The first wanted entry belongs to set number 1 of the table, which is why the name Table 1
    // is expected below.
    const ExperimentUID calculated = calculation->GetDataSetInfoListWanted().first().mDataSetID;
    ZDataSet* set = calculation->GetDataSet(calculated);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetName(), "Table 1");
    EXPECT_EQ(calculation->GetDependencyDataSetIDMap().value(calculated), QList<ExperimentUID>{first});

    // With the dependencies released there is no master data set to take a name from, so the
    // emptied name falls back to the default.
    calculation->ReleaseAllCalculationProcessingInfoAndDependencies(true, false);
    set->SetName(QString());
    calculation->NameDataSet(set, calculated, false);
    EXPECT_EQ(set->GetName(), "!Set!");
}

TEST_F(CalculatedDataSetsTest, StoragesFollowTheIndependentVariable)
{
    ZDataSet* set = calculation->AddEvaluated(NewID(), Group::Run, 1);
    EXPECT_TRUE(calculation->DetermineUsesIndexStorage(set->GetSetID()));
    set->_AppendDataValue(ZDataValue(0.0), ZDataValue(1.0), true);
    // An index set already fits: its values stay.
    calculation->_CorrectStorage(set, 0);
    EXPECT_EQ(set->GetDataSize(), 1u);
    // Starts at a value the call must overwrite: the interval is set to 0 even when the answer is
    // false.
    double interval = -1.0;
    EXPECT_FALSE(calculation->DetermineUsesIntervalStorage(set->GetSetID(), interval));
    EXPECT_EQ(interval, 0.0);
}

TEST_F(CalculatedDataSetsTest, TheBestDataSetIsTheLowestNumberAboveZero)
{
    DependencySource* table = Source(SourceType::UserEnteredDataMeasurement, "Table");
    // Added in the order 3, 2, 0, so neither the first set nor the smallest number is the right
    // answer: 0 is passed over and 2 wins.
    table->AddSet(Group::UserEnteredData, 3);
    const ExperimentUID best = table->AddSet(Group::UserEnteredData, 2);
    table->AddSet(Group::UserEnteredData, 0);
    EXPECT_EQ(calculation->GetBestDataSetID(table->GetID()), best);
    EXPECT_EQ(calculation->GetBestDataSetID(NewID()), ZData::NullSetID);
}

} // namespace

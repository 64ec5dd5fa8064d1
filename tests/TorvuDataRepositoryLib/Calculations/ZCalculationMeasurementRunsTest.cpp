/*
 * Checks how runs are matched across dependencies and how runs of a sensor are paired with
 * user-entered sets that carry numbers but no runs. The pairing is kept in a map from the
 * calculated run to one data set id per dependency. A run takes the set of its own number,
 * otherwise the last set if that is numbered below the run, otherwise it gets no entry and no
 * calculated data set. Most tests drive the calculation step by step; the final one lets the
 * sources announce their changes and expects the same pairing.
 */
#include "CalculationMeasurementFixture.h"

namespace {

using SourceType = ZData::DataSourceType;
using Group = ZData::DataParameter::DataGroup;

TEST_F(CalculatedDataSetsTest, CommonRunsFollowTheOtherSensorsOrderAndVanishWithIt)
{
    DependencySource* a = Sensor("A");
    DependencySource* b = Sensor("B");
    QList<ExperimentUID> ids;
    // The id of run n is ids.at(n - 1). A gets runs 1 to 4 and B runs 2 to 5, so runs 2, 3 and 4
    // are common.
    for (int n = 0; n < 5; ++n)
        ids.append(NewID());
    for (int n = 1; n <= 4; ++n)
        a->AddSet(Group::Run, unsigned(n), ids.at(n - 1));
    // B lists its runs in its own order: 5, 4, 3, 2 by id.
    for (int n = 2; n <= 5; ++n)
        b->AddSet(Group::Run, unsigned(n), ids.at(n - 1));
    Reads(a);
    Reads(b);
    calculation->AnalyzeExpressionDependencies();
    QList<ExperimentUID> runs;
    EXPECT_EQ(calculation->FindCommonRuns(0, runs), 3);
    QList<ExperimentUID> bOrder;
    // The expected order is taken from B itself, with run 5 dropped because A lacks it, so the
    // check holds however B sorts its sets.
    b->GetDataSetIDList(bOrder, ZData::DataSetFilter::NormalSets);
    bOrder.removeAll(ids.at(4));
    EXPECT_EQ(runs, bOrder);

    calculation->ReleaseAllCalculationProcessingInfoAndDependencies(true, false);
    mRepository->RemoveDataSource(b->GetID(), false);
    // The list still holds three ids from the first call, so its being empty afterwards shows that
    // the search clears what it is given.
    EXPECT_EQ(calculation->FindCommonRuns(0, runs), 0);
    EXPECT_TRUE(runs.isEmpty());
}

// Runs 1 to 4 of a sensor beside user-entered sets 1 and 3 that do not track runs.
class RunPairingTest : public CalculatedDataSetsTest
{
protected:
    // Stops short of computing, so that a test can still add sets to the table before it calls
    // Recompute.
    void SetUp() override
    {
        CalculatedDataSetsTest::SetUp();
        sensor = Sensor("Force");
        table = Source(SourceType::UserEnteredDataMeasurement, "Table");
        for (unsigned int n = 1; n <= 4; ++n) {
            runs.append(sensor->AddSet(Group::Run, n));
            sensor->Fill(runs.last(), {double(n), double(n)});
        }
        set1 = table->AddSet(Group::UserEnteredData, 1);
        set3 = table->AddSet(Group::UserEnteredData, 3);
        // The sensor is read before the table, which makes the table dependency 1. The calls below
        // pass that index.
        Reads(sensor);
        Reads(table);
    }
    QList<ExperimentUID> Pairing(const ExperimentUID& run) const
    {
        // A run without an entry gives an empty list, which looks the same as an entry without
        // ids; tests for an absent entry therefore ask the map with contains.
        return calculation->GetDependencyDataSetIDMap().value(run);
    }
    DependencySource* sensor = nullptr;
    DependencySource* table = nullptr;
    QList<ExperimentUID> runs;
    ExperimentUID set1;
    ExperimentUID set3;
};

TEST_F(RunPairingTest, EachRunPairsWithItsNumberOrTheLastEarlierSet)
{
    Recompute();
    ASSERT_TRUE(calculation->IsRunAlignedNonRunTrackedUED());
    EXPECT_EQ(Pairing(runs.at(0)), (QList<ExperimentUID>{runs.at(0), set1}));
    EXPECT_EQ(Pairing(runs.at(2)), (QList<ExperimentUID>{runs.at(2), set3}));
    EXPECT_EQ(Pairing(runs.at(3)), (QList<ExperimentUID>{runs.at(3), set3}));
    // The last set, numbered 3, is above run 2: run 2 stays unpaired.
    EXPECT_FALSE(calculation->GetDependencyDataSetIDMap().contains(runs.at(1)));
    // Four runs but three calculated sets: runs 1 and 3 match by number, run 4 falls back to set
    // 3, and run 2 is left out.
    EXPECT_EQ(calculation->Ids().size(), 3);
    EXPECT_NE(calculation->GetDataSet(runs.at(0)), nullptr);
    EXPECT_EQ(calculation->GetDataSet(runs.at(1)), nullptr);
    EXPECT_NE(calculation->GetDataSet(runs.at(3)), nullptr);
    EXPECT_EQ(calculation->GetLastUEDDataSetIDs().value(table->GetID()), set3);
}

TEST_F(RunPairingTest, ANewerSetTakesItsRunAndGivesItBackWhenDeleted)
{
    Recompute();
    // Set 4 arrives: the run of its number is computed with it.
    const ExperimentUID set4 = table->AddSet(Group::UserEnteredData, 4);
    // Replaces slot 1 of run 4, which held set 3, by set 4 and leaves the sensor's own slot as it
    // was.
    calculation->RecomputeDataRunWithNewDependencySet(runs.at(3), 4, 1, set4);
    EXPECT_EQ(Pairing(runs.at(3)), (QList<ExperimentUID>{runs.at(3), set4}));
    EXPECT_TRUE(calculation->HasBundle(runs.at(3)));
    ZData::IDataInfo* newer = table->GetDataInfo(set4);
    // Recomputing the run does not complete the change: the last set per table is recorded
    // separately, and this call, given the previous and the new last set, moves it from 3 to 4.
    calculation->HandleRunAlignedNonRunTrackedUEDLastDataSetChanged(1, table->GetDataInfo(set3), newer);
    EXPECT_EQ(calculation->GetLastUEDDataSetIDs().value(table->GetID()), set4);

    // Set 4 goes again: runs 4 and later move back to set 3.
    table->DeleteDataSetFromList(set4, true);
    ZData::IDataInfo* last = table->GetDataInfo(set3);
    // The same call in the other direction, from 4 back to 3. Runs 1 and 3 are paired by number
    // and must come out unchanged, while run 4 falls back to set 3.
    calculation->HandleRunAlignedNonRunTrackedUEDLastDataSetChanged(1, newer, last);
    EXPECT_EQ(Pairing(runs.at(3)), (QList<ExperimentUID>{runs.at(3), set3}));
    EXPECT_EQ(Pairing(runs.at(2)), (QList<ExperimentUID>{runs.at(2), set3}));
    EXPECT_EQ(Pairing(runs.at(0)), (QList<ExperimentUID>{runs.at(0), set1}));
    EXPECT_EQ(calculation->GetLastUEDDataSetIDs().value(table->GetID()), set3);
    EXPECT_NE(calculation->GetDataSet(runs.at(3)), nullptr);
}

TEST_F(RunPairingTest, ASetRecoveredBelowTheLastRecomputesTheRunOfItsNumber)
{
    // Added before Recompute, so run 2 is paired from the start. The last set is still number 3,
    // which makes this a recovery below the last.
    const ExperimentUID set2 = table->AddSet(Group::UserEnteredData, 2);
    Recompute();
    ASSERT_EQ(Pairing(runs.at(1)), (QList<ExperimentUID>{runs.at(1), set2}));
    calculation->HandleRunAlignedNonRunTrackedUEDDataSetRecovered(1, set2, 2);
    EXPECT_EQ(Pairing(runs.at(1)), (QList<ExperimentUID>{runs.at(1), set2}));
    EXPECT_TRUE(calculation->HasBundle(runs.at(1)));
    // Unknown indices and sources do nothing.
    calculation->HandleRunAlignedNonRunTrackedUEDDataSetRecovered(7, set2, 2);
    calculation->HandleRunAlignedNonRunTrackedUEDDataSetRecovered(0, set2, 2);
}

TEST_F(RunPairingTest, AShortOrMissingListIsNeverIndexed)
{
    Recompute();
    // A list shorter than the dependency index keeps its entries.
    calculation->RecomputeDataRunWithNewDependencySet(runs.at(0), 1, 5, set3);
    EXPECT_EQ(Pairing(runs.at(0)), (QList<ExperimentUID>{runs.at(0), set1}));
    ExperimentUID calculated;
    int missing = 0;
    // Set 1 appears in the list of run 1 alone, so the search leads from the dependency's set back
    // to that run.
    EXPECT_TRUE(calculation->CanComputeDataSetViaDependencyMap(set1, missing, calculated));
    EXPECT_EQ(calculated, runs.at(0));
    EXPECT_EQ(missing, 0);
    // Run 2 has no list: found nowhere.
    EXPECT_FALSE(calculation->CanComputeDataSetViaDependencyMap(runs.at(1), missing, calculated));
}

TEST_F(CalculatedDataSetsTest, OnlyALaterUserEnteredSetLeavesTheEarlyRunUnpaired)
{
    DependencySource* sensor = Sensor("Force");
    DependencySource* table = Source(SourceType::UserEnteredDataMeasurement, "Table");
    const ExperimentUID run1 = sensor->AddSet(Group::Run, 1);
    const ExperimentUID run2 = sensor->AddSet(Group::Run, 2);
    const ExperimentUID set2 = table->AddSet(Group::UserEnteredData, 2);
    // The last set is number 5. Run 1 has no set of its number and 5 is above it, so it stays
    // unpaired; run 2 matches set 2 directly, however high the last number is.
    table->AddSet(Group::UserEnteredData, 5);
    Reads(sensor);
    Reads(table);
    Recompute();
    EXPECT_FALSE(calculation->GetDependencyDataSetIDMap().contains(run1));
    EXPECT_EQ(calculation->GetDependencyDataSetIDMap().value(run2), (QList<ExperimentUID>{run2, set2}));
    EXPECT_EQ(calculation->GetDataSet(run1), nullptr);
}

TEST_F(CalculatedDataSetsTest, MapKeysAndPinnedDependencies)
{
    DependencySource* a = Source(SourceType::UserEnteredDataMeasurement, "A");
    DependencySource* b = Source(SourceType::UserEnteredDataMeasurement, "B");
    const ExperimentUID a1 = a->AddSet(Group::UserEnteredData, 1);
    a->AddSet(Group::UserEnteredData, 2);
    const ExperimentUID b1 = b->AddSet(Group::UserEnteredData, 1);
    b->AddSet(Group::UserEnteredData, 2);
    Reads(a);
    Reads(b);
    calculation->AnalyzeExpressionDependencies();
    ASSERT_TRUE(calculation->IsUEDAligned());
    // Builds the entry for number 1 from both tables, so a1 stands in slot 0 and b1 in slot 1
    // under the new calculated id.
    const ExperimentUID calculated = calculation->ConstructNewDependencyDataSetIDMapEntry(Group::UserEnteredData, 1);
    ASSERT_NE(calculated, ZData::NullSetID);
    ExperimentUID key;
    // Starts at 7 so that the -1 below is seen to be written. It means the id was the key itself;
    // for a dependency's set the index is its slot, hence 1 for b1.
    int index = 7;
    EXPECT_TRUE(calculation->FindDependencyDataSetIDsKey(calculated, false, key, index));
    EXPECT_EQ(key, calculated);
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(calculation->FindDependencyDataSetIDsKey(b1, false, key, index));
    EXPECT_EQ(index, 1);
    // A number one dependency lacks leaves the map as it was.
    EXPECT_EQ(calculation->ConstructNewDependencyDataSetIDMapEntry(Group::UserEnteredData, 3), ZData::NullSetID);
    EXPECT_EQ(calculation->GetDependencyDataSetIDMap().size(), 1);

    int referencing = 0;
    int existing = 0;
    // Set a1 is used by the map, but no dependency names it, and that is what this question is
    // about.
    EXPECT_FALSE(calculation->SpecifiedDataSetDependencyExists(a1, referencing, existing));
    calculation->ReleaseAllCalculationProcessingInfoAndDependencies(true, false);
    expression.dependencies.clear();
    // Both dependencies name a1, though it belongs to table A alone. Two dependencies therefore
    // refer to it, and one of them has a source that really contains it.
    Reads(a, a1);
    Reads(b, a1);
    calculation->AnalyzeExpressionDependencies();
    EXPECT_TRUE(calculation->SpecifiedDataSetDependencyExists(a1, referencing, existing));
    EXPECT_EQ(referencing, 2);
    EXPECT_EQ(existing, 1);
}

} // namespace

namespace OstranaTest {
namespace {

// The same pairing as the dependencies announce it: a user-entered set added and deleted again.
TEST_F(CalculatedMeasurementTest, AnnouncedUserEnteredSetsTakeAndGiveBackTheirRuns)
{
    DependencySource* sensor = RunSource("A", 4);
    for (int run = 1; run <= 4; ++run)
        Append(sensor, RunID(run), {double(run), double(run)});
    auto* table = new DependencySource(SourceType::UserEnteredDataMeasurement, "Table");
    mRepository->AddDataSource(table);
    const ExperimentUID set1 = table->AddSet(Group::UserEnteredData, 1);
    const ExperimentUID set3 = table->AddSet(Group::UserEnteredData, 3);
    table->Fill(set1, {0.0, 0.0});
    table->Fill(set3, {0.0, 0.0});
    Reads(sensor);
    Reads(table);
    Bind();
    // A reference and not a copy: the checks after adding and deleting set 4 read the live map
    // through it.
    const auto& map = calculation->GetDependencyDataSetIDMap();
    ASSERT_TRUE(calculation->IsRunAlignedNonRunTrackedUED());
    EXPECT_EQ(map.value(RunID(1)), (QList<ExperimentUID>{RunID(1), set1}));
    EXPECT_EQ(map.value(RunID(3)), (QList<ExperimentUID>{RunID(3), set3}));
    EXPECT_EQ(map.value(RunID(4)), (QList<ExperimentUID>{RunID(4), set3}));
    EXPECT_FALSE(map.contains(RunID(2)));
    EXPECT_EQ(calculation->GetDataSet(RunID(2)), nullptr);
    // Waits for two values, as many as the sensor and the table hold for this run.
    EXPECT_EQ(Wait(RunID(4), 2), (std::vector<double>{9.0, 9.0}));

    const ExperimentUID set4 = table->AddSet(Group::UserEnteredData, 4);
    // The pairing changes as soon as the set is announced, before it has been given values.
    EXPECT_EQ(map.value(RunID(4)), (QList<ExperimentUID>{RunID(4), set4}));
    table->Fill(set4, {0.0, 0.0});
    EXPECT_EQ(map.value(RunID(3)), (QList<ExperimentUID>{RunID(3), set3}));

    table->DeleteDataSetFromList(set4, true);
    // Deleting the set is enough to bring set 3 back. Run 4 keeps a calculated data set and is
    // computed again, while run 2 remains without one.
    EXPECT_EQ(map.value(RunID(4)), (QList<ExperimentUID>{RunID(4), set3}));
    EXPECT_NE(calculation->GetDataSet(RunID(4)), nullptr);
    EXPECT_EQ(Wait(RunID(4), 2), (std::vector<double>{9.0, 9.0}));
    EXPECT_EQ(calculation->GetDataSet(RunID(2)), nullptr);
}

} // namespace
} // namespace OstranaTest

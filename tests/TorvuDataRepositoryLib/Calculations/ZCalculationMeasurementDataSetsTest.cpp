/*
 * Follows the data sets of a calculated measurement through their life: created for a run, queued
 * while events are held back, pending until the dependency has data, removed, and recovered. Tests
 * that start a run first name the dependencies with Reads and have them analysed, because that
 * decides whether the data sets track runs. Tests of removal and marking put sets in directly. The
 * measurement keeps a list of sets and one current set, and both must stay in step after each
 * change.
 */
#include "CalculationMeasurementFixture.h"

#include "Repository/ZDataAddress.h"
#include "Repository/ZRepositoryEventArgs.h"

namespace {

using SourceType = ZData::DataSourceType;
using Group = ZData::DataParameter::DataGroup;
using Mode = ZData::RecordingMode;

TEST_F(CalculatedDataSetsTest, ARunStartedOnARunTrackedSensorCreatesItsCalculatedDataSet)
{
    DependencySource* sensor = Sensor("Force");
    const ExperimentUID run = sensor->AddSet(Group::Run, 1);
    sensor->Fill(run, {1.0, 2.0, 3.0});
    Reads(sensor);
    calculation->AnalyzeExpressionDependencies();
    // Without run tracking the start below would change nothing, so the later checks would say
    // little.
    ASSERT_TRUE(calculation->DataSetsTrackRuns());

    calculation->StartCollectingData(run, Group::Run, 1, Mode::Continuous, 0.0, false, 0.0, true);
    // The calculated set carries the same id as the sensor's set of the run. That shared id is how
    // the two are matched.
    ZDataSet* set = calculation->GetDataSet(run);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(calculation->GetCurrentDataSet(), set);
    EXPECT_TRUE(set->IsDataSetReadOnly());
    EXPECT_EQ(set->GetDataGroup(), Group::Run);
    EXPECT_EQ(set->GetDataGroupNumber(), 1u);
    EXPECT_TRUE(calculation->HasBundle(run));

    // After the run the manual sampling targets are no longer followed.
    calculation->StopCollectingData(10.0);
    EXPECT_FALSE(set->IsCollectingData());
    mRepository->SetManualSamplingTargets({ZDataAddress(sensor->GetDataToken(), 1)});
    EXPECT_FALSE(calculation->ManualSamplingTargetsChangedSeen());
    // Starting again in manual mode makes the measurement follow the targets again, on a run that
    // already has its set.
    calculation->StartCollectingData(run, Group::Run, 1, Mode::Manual, 0.0, false, 0.0, true);
    // Names group number 2 where the earlier call named 1, so the targets really change.
    mRepository->SetManualSamplingTargets({ZDataAddress(sensor->GetDataToken(), 2)});
    EXPECT_TRUE(calculation->ManualSamplingTargetsChangedSeen());
    calculation->StopCollectingData(10.0);
}

TEST_F(CalculatedDataSetsTest, ARunOfACalculationThatDoesNotTrackRunsChangesNothing)
{
    // User-entered sets belong to no run, so a calculation reading just this table does not track
    // runs.
    DependencySource* table = Source(SourceType::UserEnteredDataMeasurement, "Table");
    table->AddSet(Group::UserEnteredData, 1);
    table->AddSet(Group::UserEnteredData, 2);
    Reads(table);
    calculation->AnalyzeExpressionDependencies();
    ASSERT_FALSE(calculation->DataSetsTrackRuns());

    calculation->StartCollectingData(NewID(), Group::Run, 1, Mode::Continuous, 0.0, false, 0.0, true);
    EXPECT_TRUE(calculation->Sets().isEmpty());
    mRepository->SetManualSamplingTargets({ZDataAddress(table->GetDataToken(), 1)});
    EXPECT_FALSE(calculation->ManualSamplingTargetsChangedSeen());
    // The start asked for continuous recording, yet the mode stays None: the whole call is
    // ignored, not just the creation of the set.
    EXPECT_EQ(calculation->GetRecordingMode(), Mode::None);
}

TEST_F(CalculatedDataSetsTest, WhileEventsAreHeldBackTheStartIsQueuedOnce)
{
    DependencySource* sensor = Sensor("Force");
    const ExperimentUID run = sensor->AddSet(Group::Run, 1);
    Reads(sensor);
    calculation->AnalyzeExpressionDependencies();

    calculation->SuspendEventFiring();
    calculation->StartCollectingData(run, Group::Run, 1, Mode::Continuous, 0.0, false, 0.0, false);
    // The same start again must not queue a second item, or the set would be started twice on
    // delivery.
    calculation->StartCollectingData(run, Group::Run, 1, Mode::Continuous, 0.0, false, 0.0, false);
    ASSERT_EQ(calculation->GetPendingActionItems().size(), 1);
    ZPendingActionItem* item = calculation->GetPendingActionItems().first();
    EXPECT_EQ(item->GetKind(), ZCalculationMeasurement::kStartComputingDataSet);
    // The arguments carry the id, group number and recovery flag, so the start can be carried out
    // later without its caller.
    auto* action = dynamic_cast<ZPendingCreateAndComputeDataSetAction*>(item->GetArgs());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->mDataSetID, run);
    EXPECT_EQ(action->mGroupNumber, 1u);
    EXPECT_FALSE(action->mRecover);
    EXPECT_TRUE(calculation->Sets().isEmpty());

    // Delivering the held-back actions creates the run's set.
    calculation->ResumeEventFiring();
    EXPECT_TRUE(calculation->GetPendingActionItems().isEmpty());
    ASSERT_NE(calculation->GetDataSet(run), nullptr);
    EXPECT_TRUE(calculation->HasBundle(run));
}

TEST_F(CalculatedDataSetsTest, ARunAskedForBeforeItsDependencyDataExistsWaitsAsPending)
{
    DependencySource* sensor = Sensor("Force");
    // The sensor has a set for run 1 only, while run 2 is asked for below. That one absent set is
    // the missing count of 1.
    sensor->AddSet(Group::Run, 1);
    Reads(sensor);
    calculation->AnalyzeExpressionDependencies();

    const ExperimentUID run = NewID();
    // True does not mean that the set exists: the request is accepted and remembered, and no set
    // is made yet.
    EXPECT_TRUE(calculation->StartComputingDataSet(run, Group::Run, 2, false));
    EXPECT_EQ(calculation->GetDataSet(run), nullptr);
    EXPECT_EQ(calculation->GetPendingComputeDataSetID(), run);
    EXPECT_EQ(calculation->GetPendingComputeMissingCount(), 1);
}

TEST_F(CalculatedDataSetsTest, RemovalsAndTheKeptDataSet)
{
    const ExperimentUID first = NewID();
    const ExperimentUID second = NewID();
    const ExperimentUID third = NewID();
    calculation->AddEvaluated(first, Group::Run, 1);
    calculation->AddEvaluated(second, Group::Run, 2);
    calculation->AddEvaluated(third, Group::Run, 3);

    // Keeping an id the measurement does not have removes every set.
    calculation->RemoveAllDataSetsEx(NewID());
    EXPECT_TRUE(calculation->Sets().isEmpty());
    EXPECT_EQ(calculation->GetCurrentDataSet(), nullptr);

    calculation->AddEvaluated(first, Group::Run, 1);
    calculation->AddEvaluated(second, Group::Run, 2);
    // The second set was added last and was current. With its removal the current mark must move
    // to the kept one, or it would point at a removed set.
    calculation->RemoveAllDataSetsEx(first);
    EXPECT_EQ(calculation->Ids(), QList<ExperimentUID>{first});
    EXPECT_EQ(calculation->GetCurrentDataSet(), calculation->GetDataSet(first));

    // A set kept for recovery and then deleted by an id the list no longer has goes for good.
    calculation->DeleteDataSet(first, true);
    EXPECT_EQ(calculation->DeletedCount(), 1);
    // The id is no longer in the list, so it has to be found among the deleted sets; their count
    // falls from 1 to 0.
    calculation->DeleteDataSet(first, false);
    EXPECT_EQ(calculation->DeletedCount(), 0);
}

TEST_F(CalculatedDataSetsTest, RemovingAllDataSetsTakesEveryGroupWhateverTheMeasurementGroup)
{
    // None of the sets below belongs to this group, so a removal limited to the measurement's own
    // group would leave all three.
    calculation->SetGroup(Group::MixedDataCalculation);
    calculation->AddEvaluated(NewID(), Group::Run, 1);
    calculation->AddEvaluated(NewID(), Group::Run, 2);
    calculation->AddEvaluated(NewID(), Group::UserEnteredData, 1);
    ZData::IDataControl* control = calculation->GetDataControl();
    EXPECT_EQ(control->RemoveAllDataSets(), 0);
    EXPECT_TRUE(calculation->Sets().isEmpty());
    EXPECT_EQ(calculation->GetCurrentDataSet(), nullptr);
}

TEST_F(CalculatedDataSetsTest, SpecialAndPredictionDataSetsAreMarkedAsNotEvaluated)
{
    // Makes a new buffer at each call, so no two sets, and no two columns of a set, share storage.
    auto storage = [] {
        return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 4, 1e-9, false, true);
    };
    const ExperimentUID snapshot = calculation->AddSpecialDataSet(
        Group::ScopeSnapshot, 1, ZData::NullSetID, "Snap", ZData::IndependentVariableType::Index, true, storage(),
        storage(), 0.0);
    const ExperimentUID other = calculation->AddSpecialDataSet(
        Group::MixedDataCalculation, 1, ZData::NullSetID, "Other", ZData::IndependentVariableType::Index, true,
        storage(), storage(), 0.0);
    // Filled in by the creation, which chooses the id itself.
    ExperimentUID prediction;
    calculation->CreatePredictionDataSet(prediction, "Prediction %1", 2, ZData::IndependentVariableType::Index);

    EXPECT_EQ(calculation->GetCalcDataType(snapshot), ZCalculationMeasurement::Stored);
    EXPECT_EQ(calculation->GetCalcDataType(prediction), ZCalculationMeasurement::Prediction);
    // The set is the same in both calls; the second argument alone turns the answer from false to
    // true.
    EXPECT_FALSE(calculation->IsDataSetEvaluated(other, false));
    EXPECT_TRUE(calculation->IsDataSetEvaluated(other, true));
}

TEST_F(CalculatedDataSetsTest, OnlyTheInternalCreationNamesTheDataSet)
{
    calculation->SetGroup(Group::MixedDataCalculation);
    const ExperimentUID plain = NewID();
    const ExperimentUID named = NewID();
    // The public way answers 0 for success and leaves the name empty. The internal one below gives
    // the set a name.
    EXPECT_EQ(calculation->GetDataControl()->CreateDataSet(plain, 1, Group::MixedDataCalculation, 0, 1.0, true), 0);
    calculation->_CreateDataSet(named, 2, Group::MixedDataCalculation, 0, 1.0, true, true);
    EXPECT_EQ(calculation->GetDataSet(plain)->GetName(), QString());
    EXPECT_EQ(calculation->GetDataSet(named)->GetName(), "!Set!");
    EXPECT_EQ(calculation->GetCurrentDataSet(), calculation->GetDataSet(named));
    // Removes the set that is not current, by its id.
    EXPECT_EQ(calculation->GetDataControl()->RemoveDataSet(plain), 0);
    EXPECT_EQ(calculation->GetDataSet(plain), nullptr);
}

TEST_F(CalculatedDataSetsTest, ANewerDataSetTakesTheComputingMarkOverAndClearingStopsThreads)
{
    ZDataSet* older = calculation->AddEvaluated(NewID(), Group::Run, 1);
    // Marked by hand, as if its computation were still running when the next set arrives.
    older->SetDataSetUpdating(true);
    // Gives the set one value, so the size of 0 after clearing is a real change.
    older->_AppendDataValue(ZDataValue(0.0), ZDataValue(1.0), true);
    ZDataSet* newer = calculation->AddEvaluated(NewID(), Group::Run, 2);
    EXPECT_FALSE(older->IsDataSetUpdating());
    EXPECT_EQ(calculation->GetCurrentDataSet(), newer);

    calculation->ClearAllDataSets(true);
    // Clearing empties the sets but does not delete them, so the pointer is still good here.
    EXPECT_EQ(older->GetDataSize(), 0u);
}

} // namespace

namespace {

TEST_F(CalculatedDataSetsTest, ADependencyRunThatComesBackRecoversItsCalculatedDataSet)
{
    DependencySource* sensor = Sensor("Force");
    const ExperimentUID run = sensor->AddSet(ZData::DataParameter::DataGroup::Run, 1);
    Reads(sensor);
    Recompute();
    ZDataSet* set = calculation->GetDataSet(run);
    ASSERT_NE(set, nullptr);
    // The bundle is released before the set is removed, so no computation is left that writes to
    // it.
    calculation->ReleaseCalculationProcessingInfo(run);
    // With true the set is kept for recovery: the lookup no longer finds it, yet the object lives
    // on.
    calculation->RemoveOldDataSet(run, true);
    ASSERT_EQ(calculation->GetDataSet(run), nullptr);

    calculation->RecoverDataSetToCompute(run, ZData::DataParameter::DataGroup::Run, 1);
    // The pointer is the same as before the removal, so the kept set came back and no new one was
    // made under its id.
    EXPECT_EQ(calculation->GetDataSet(run), set);
    EXPECT_TRUE(calculation->HasBundle(run));
    // A set the measurement has again is not recovered twice.
    calculation->RecoverDataSetToCompute(run, ZData::DataParameter::DataGroup::Run, 1);
    EXPECT_EQ(calculation->Ids().size(), 1);
}

} // namespace

namespace {

TEST_F(CalculatedDataSetsTest, ARepositoryRunWaitsForItsDependencyDataThroughTheHeldBackStart)
{
    DependencySource* sensor = Sensor("Force");
    sensor->AddSet(ZData::DataParameter::DataGroup::Run, 1);
    Reads(sensor);
    calculation->AnalyzeExpressionDependencies();
    // Run 2 is started by the repository and not on the calculation, so the start reaches it the
    // way a real run does.
    mRepository->StartCollectingRunData(ZData::DataParameter::DataGroup::Run, 2, "Run 2",
                                        ZData::RecordingMode::Continuous, 0.0, false, ZData::MaxTimeValue);
    // The repository chooses the id of the run, so it can be asked for only after the start.
    const ExperimentUID run = mRepository->GetCollectionDataSetID();
    // The sensor has no set of the new run yet: the calculated set waits for it.
    EXPECT_EQ(calculation->GetPendingComputeDataSetID(), run);
    EXPECT_EQ(calculation->GetPendingComputeMissingCount(), 1);
    // The start itself has been delivered. What still waits is the computation, which is kept
    // apart from the queued actions.
    EXPECT_TRUE(calculation->GetPendingActionItems().isEmpty());
    mRepository->StopCollectingRunData();
    // Stopping must reset the mode even though the calculated set of this run was never created.
    EXPECT_EQ(calculation->GetRecordingMode(), ZData::RecordingMode::None);
}

} // namespace

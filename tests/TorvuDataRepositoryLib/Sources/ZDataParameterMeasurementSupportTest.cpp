/*
 * Tests how the run and trial reference data sets of a measurement are filled from the parameter
 * manager and kept up to date. The fixture gives three trials, one of them without runs, and
 * ReferencePoints turns a set into texts such as "3: row 3", so one list checks content and order
 * together. Sets are made through CreateReferenceDataSet of a TestDataMeasurement or by the static
 * functions of ZDataParameterMeasurementSupport. The last test leaves the fixture and uses an
 * initialized repository, whose event triggers the refresh.
 */
#include "TestDataMeasurement.h"
#include "ReferencePoints.h"

#include "Parameters/ParameterManagerFixture.h"
#include "Storage/StagingFolder.h"

#include "DataSets/ZDataSegment.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataParameterMeasurementSupport.h"
#include "Storage/ZBaseReferenceCache.h"

#include <gtest/gtest.h>

namespace {

using Group = ZData::DataParameter::DataGroup;
using Attribute = ZData::DataParameter::Attribute;

// Trials 1 (runs 1 and 3), 2 (no run) and 3 (run 2) in a started parameter manager.
class ReferenceSetTest : public ParameterManagerTest, public StagingFolder
{
protected:
    void SetUp() override
    {
        // The base class goes first because the trials and runs are added to the manager it
        // starts. Run 2 belongs to trial 3 and run 3 to trial 1, so run order and trial order
        // differ and a set sorted by run number would fail.
        ParameterManagerTest::SetUp();
        mTrials[1] = AddTrial(1);
        mTrials[2] = AddTrial(2);
        mTrials[3] = AddTrial(3);
        AddRun(1, mTrials[1]);
        AddRun(2, mTrials[3]);
        AddRun(3, mTrials[1]);
    }
    void TearDown() override
    {
        // The measurement is destroyed before the manager is torn down; left to the destructor, it
        // would outlive the manager.
        mMeasurement.reset();
        ParameterManagerTest::TearDown();
    }

    static QStringList Points(ZDataSet* set) { return ReferencePoints(set); }

    // Each call replaces the measurement, so a reference from an earlier call is no longer valid.
    TestDataMeasurement& Measurement(ZData::DataSourceType::Enum type = ZData::DataSourceType::UserEnteredDataMeasurement)
    {
        mMeasurement = std::make_unique<TestDataMeasurement>(type);
        return *mMeasurement;
    }

    // Indexed by trial number; element 0 stays unused.
    ExperimentUID mTrials[4];
    std::unique_ptr<TestDataMeasurement> mMeasurement;
};

TEST_F(ReferenceSetTest, RunReferenceSetListsEveryRunByTrialAndAnEmptyTrialOnce)
{
    TestDataMeasurement& m = Measurement();
    ExperimentUID id;
    // The id goes in null and comes back as the fixed id of the run reference set.
    m.CreateReferenceDataSet(Group::RunControlParameter, 1, id);
    EXPECT_EQ(id, ZData::RunParamReferenceDataSetID);
    ZDataSet* set = m.GetDataSet(id);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetDataGroup(), Group::RunControlParameter);
    EXPECT_EQ(set->GetIndependentVariableType(), ZData::IndependentVariableType::RunParameterReference);
    EXPECT_FALSE(set->IsDataSetReadOnly());
    // The empty trial shows what its runs will receive.
    EXPECT_EQ(Points(set), QStringList({"1: row 1", "3: row 3", "0: preset 2", "2: row 2"}));

    // A second request for the same id changes nothing.
    m.CreateReferenceDataSet(Group::Run, 5, id);
    // The differing group and the number 5 have no effect, because the id now names an existing
    // set.
    EXPECT_EQ(m.GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 1u);
    EXPECT_EQ(m.GetDataSet(id), set);
}

TEST_F(ReferenceSetTest, ActiveReadFilterOrdersTheTrials)
{
    TestDataMeasurement& m = Measurement();
    ExperimentUID id;
    m.CreateReferenceDataSet(Group::RunControlParameter, 1, id);
    ZDataSet* set = m.GetDataSet(id);
    ASSERT_NE(set, nullptr);
    // The order of the filter decides: trial 3 gives run 2, then trial 1 gives runs 1 and 3. Trial
    // 2 is not named, so its preset point disappears as well.
    set->SetDataFilter(1, {3, 1});
    ZDataParameterMeasurementSupport::RefreshRunReferenceDataSet(&m, set);
    EXPECT_EQ(Points(set), QStringList({"2: row 2", "1: row 1", "3: row 3"}));
    // A filter that names no trial leaves no point.
    set->SetDataFilter(1, {});
    ZDataParameterMeasurementSupport::RefreshRunReferenceDataSet(&m, set);
    EXPECT_EQ(set->GetDataSizeFullAccess(), 0u);
}

TEST_F(ReferenceSetTest, MeasurementsWithoutRunsGetAnEmptyReferenceSet)
{
    TestDataMeasurement& m = Measurement();
    // The manager still holds three runs, but a measurement that tracks none gets a set without
    // points. An id that is not null on entry is kept.
    m.mTracksRuns = false;
    ExperimentUID id = ExperimentUID(QUuid::createUuid());
    const ExperimentUID given = id;
    m.CreateReferenceDataSet(Group::Other, 2, id);
    EXPECT_EQ(id, given);
    ASSERT_NE(m.GetDataSet(id), nullptr);
    EXPECT_EQ(m.GetDataSet(id)->GetDataSizeFullAccess(), 0u);
}

TEST_F(ReferenceSetTest, DeliveredDataSetEventsRefreshTheRunReferenceSet)
{
    TestDataMeasurement& m = Measurement();
    ExperimentUID id;
    m.CreateReferenceDataSet(Group::RunControlParameter, 1, id);
    ZDataSet* reference = m.GetDataSet(id);
    AddRun(4, mTrials[2]);
    // Only a delivered queued event refreshes the set.
    m.AddDataSetToList(new ZDataSet(QUuid::createUuid(), 4, Group::Run, false, ZData::IndependentVariableType::Time,
                                    ZDataRepository::CreateIndexDataStorage(),
                                    ZDataRepository::CreateIndexDataStorage(), &m));
    // Trial 2 already has run 4 in the manager, yet the set still shows the preset, because this
    // data set was added without suspended events.
    EXPECT_EQ(Points(reference).value(2), "0: preset 2");
    // The event raised from here on is queued and delivered on resume. Run 4 then takes the place
    // of the preset point, between the runs of trials 1 and 3.
    m.SuspendEventFiring();
    m.AddDataSetToList(new ZDataSet(QUuid::createUuid(), 5, Group::Run, false, ZData::IndependentVariableType::Time,
                                    ZDataRepository::CreateIndexDataStorage(),
                                    ZDataRepository::CreateIndexDataStorage(), &m));
    m.ResumeEventFiring();
    EXPECT_EQ(Points(reference), QStringList({"1: row 1", "3: row 3", "4: row 4", "2: row 2"}));
}

TEST_F(ReferenceSetTest, RunParameterMeasurementsListTheirRunsOverRunsAndMonitoring)
{
    // Both numbers lead to group number 1 and the same points; only the independent variable type
    // differs, 7 for run 1 and 8 for monitoring.
    for (const unsigned int number : {1u, ZDataMeasurement::kMonitorRunNumber}) {
        TestDataMeasurement& m = Measurement(ZData::DataSourceType::RunParameterMeasurement);
        ExperimentUID id;
        m.CreateReferenceDataSet(Group::Run, number, id);
        ZDataSet* set = m.GetDataSet(id);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetDataGroup(), Group::RunControlParameter);
        EXPECT_EQ(set->GetDataGroupNumber(), 1u);
        EXPECT_EQ(set->GetIndependentVariableType(),
                  ZData::IndependentVariableType::Enum(number == 1u ? 7 : 8));
        EXPECT_EQ(Points(set), QStringList({"1: row 1", "3: row 3", "0: preset 2", "2: row 2"}));
    }
}

TEST_F(ReferenceSetTest, TrialParameterMeasurementsShowTheTrialsOfTheirColumn)
{
    TestDataMeasurement& m = Measurement(ZData::DataSourceType::TrialParameterMeasurement);
    // Builds a new set on each call, so every check sees the manager's current values. The caller
    // owns the set, and the temporary pointer lives until the end of the expression that reads its
    // points.
    const auto trialSet = [&m]() {
        return std::unique_ptr<ZDataSet>(ZDataParameterMeasurementSupport::CreateDataParameterReferenceDataSet(
            &m, ZData::TrialParamReferenceDataSetID, false, ZData::DataParameterCacheType::NumericValues));
    };
    // No column of that parameter: no trial has a value.
    EXPECT_TRUE(Points(trialSet().get()).isEmpty());

    // The parameter is added under the measurement's own id, which is what ties the column to this
    // measurement.
    ASSERT_EQ(mManager->AddTrialParameter(m.GetID(), QStringLiteral("Mass"), Attribute::UserParameter), 0);
    QVariant one(0.5);
    ASSERT_EQ(mManager->SetTrialParameterValue(1, m.GetID(), one), 0);
    // The empty cells of the column are no values: those trials are left out.
    EXPECT_EQ(Points(trialSet().get()), QStringList({"1: row 1"}));
    QVariant two(0.7);
    ASSERT_EQ(mManager->SetTrialParameterValue(2, m.GetID(), two), 0);
    QVariant three(0.9);
    ASSERT_EQ(mManager->SetTrialParameterValue(3, m.GetID(), three), 0);
    EXPECT_EQ(Points(trialSet().get()), QStringList({"1: row 1", "2: row 2", "3: row 3"}));

    // Over the runs: a trial's value once per run, and once for a trial without runs.
    AddRun(4, mTrials[3]);
    // Run 4 is the second run of trial 3, so the points number 2 + 1 + 2 = 5. The x value is the
    // trial number here, not the run number.
    std::unique_ptr<ZDataSet> runs(ZDataParameterMeasurementSupport::CreateDataParameterReferenceDataSet(
        &m, ZData::RunParamReferenceDataSetID, true, ZData::DataParameterCacheType::NumericValues));
    EXPECT_EQ(Points(runs.get()), QStringList({"1: row 1", "1: row 1", "2: row 2", "3: row 3", "3: row 3"}));
}

} // namespace

TEST(ReferenceSetRepositoryTest, ARunMovedToAnotherTrialRefreshesTheRunReferenceSet)
{
    StagingFolder staging;
    ZDataRepository::Initialize();
    ZDataParameterManager* manager = ZDataParameterManager::Instance();
    ASSERT_NE(manager, nullptr);
    // Trials 1 (run 1) and 2 (run 2).
    ExperimentUID trials[3];
    // The counter serves as trial number and run number alike; the run is linked to its trial by
    // the trial's id as text.
    for (unsigned int t = 1; t <= 2; ++t) {
        trials[t] = ExperimentUID(QUuid::createUuid());
        manager->CreateTrialParameterSet(trials[t]);
        QVariant number(t);
        ASSERT_EQ(manager->_SetTrialParameterValue(trials[t], ZData::DataParameter::TrialNumber, number, true, false), 0);
        const ExperimentUID run(QUuid::createUuid());
        manager->CreateRunParameterSet(run);
        QVariant trial(trials[t].toString());
        ASSERT_EQ(manager->_SetRunParameterValue(run, ZData::DataParameter::TrialID, trial, true, false), 0);
        ASSERT_EQ(manager->_SetRunParameterValue(run, ZData::DataParameter::RunNumber, number, true, false), 0);
    }
    {
        // The inner scope destroys the measurement before the repository is stopped.
        TestDataMeasurement measurement(ZData::DataSourceType::UserEnteredDataMeasurement);
        ExperimentUID id;
        measurement.CreateReferenceDataSet(Group::RunControlParameter, 1, id);
        ZDataSet* reference = measurement.GetDataSet(id);
        ASSERT_NE(reference, nullptr);
        ASSERT_EQ(reference->GetDataSizeFullAccess(), 2u);

        unsigned int previous = 0;
        // The run is moved in the manager directly, so the test raises the repository's event
        // itself, passing on the previous trial that this call reports.
        ASSERT_EQ(manager->ReassignRunToTrial(2, 1, previous), 0);
        ZData::ZRunMovedToTrialEventArgs moved(2, previous, 1);
        ZDataRepository* repository = ZDataRepository::Instance();
        repository->RunMovedToTrial.Raise(*repository, moved);
        // Trial 2 is empty now and shows its preset value after trial 1's two runs.
        ASSERT_EQ(reference->GetDataSizeFullAccess(), 3u);
        ZDataValue x;
        // Index 2 is the third point, after runs 1 and 2; a preset point has 0 as its x value.
        reference->GetIndependentValueAtIndexFullAccess(2, x);
        EXPECT_EQ(x.GetNumber(), 0.0);
    }
    ZDataRepository::Stop();
}

/*
 * Tests measurements that present a run or trial parameter as data: their reference sets, data
 * sets per run or trial, aggregates, data type, precision, names, symbols and saved form. The
 * fixture's repository creates them, and changes go through the repository, the manager or the
 * measurement before the tests read the points back as text. Trial 1 has runs 4 and 5, trial 2 has
 * none and trial 3 has run 6. The run parameter mMass holds 1.5 for run 4 and 3.5 for run 6, and
 * the trial parameter mAngle holds 10, 20 and 30. Small log classes subscribe to events so that
 * their number and order can be compared too.
 */
#include "ParameterMeasurementFixture.h"
#include "TestDataMeasurement.h"

#include "DataSets/ZAggregateDataSet.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Values/ZStringValue.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

using Filter = ZData::DataSetFilter;
using Kind = ZData::DataSourceType;

// The data-type changes of a parameter as "old>new".
class DataTypeLog : public EventTextLog
{
public:
    // The delegate is bound to this object, so the log holds only changes raised after its
    // construction.
    explicit DataTypeLog(ZData::IDataParameterReferenceMeasurementAccess& access)
    {
        access.DataTypeChanged.Subscribe(
            ZTwoArgDelegate<DataTypeLog, DataTypeLog, ZData::IDataParameterReferenceMeasurementAccess&,
                            ZData::ZDataTypeChangedEventArgs&>(this, &DataTypeLog::On));
    }

private:
    void On(ZData::IDataParameterReferenceMeasurementAccess&, ZData::ZDataTypeChangedEventArgs& a)
    {
        mLog << QString("%1>%2").arg(a.mOldType).arg(a.mNewType);
    }
};

// ---- creation ----

TEST_F(ParameterMeasurementTest, TheRepositoryMeasuresKnownVisibleParametersOnly)
{
    ZDataParameterMeasurement* mass = Measure(mMass);
    ASSERT_NE(mass, nullptr);
    EXPECT_EQ(mass->GetID(), mMass);
    EXPECT_EQ(mass->GetLongName(), "Mass");
    EXPECT_EQ(mass->GetDataSourceType(), Kind::RunParameterMeasurement);
    EXPECT_TRUE(mass->IsUserDefined());
    ZDataParameterMeasurement* angle = Measure(mAngle);
    ASSERT_NE(angle, nullptr);
    EXPECT_EQ(angle->GetDataSourceType(), Kind::TrialParameterMeasurement);
    // A trial parameter also answers the group Run; the two kinds are told apart by their data
    // source type.
    EXPECT_EQ(angle->GetDataGroup(), Group::Run);

    // A hidden parameter, an unknown id and a null id are all refused in the same way, with the
    // empty token and no measurement.
    const ExperimentUID hidden = NewID();
    ASSERT_EQ(Parameters()->AddRunParameter(hidden, "Secret", Attribute::Hidden), 0);
    EXPECT_EQ(mRepository->AddParameterReferenceMeasurement(hidden), ZDataToken::EMPTY_TOKEN);
    EXPECT_EQ(mRepository->AddParameterReferenceMeasurement(NewID()), ZDataToken::EMPTY_TOKEN);
    EXPECT_EQ(mRepository->AddParameterReferenceMeasurement(ExperimentUID()), ZDataToken::EMPTY_TOKEN);
}

// ---- reference and trial sets ----

TEST_F(ParameterMeasurementTest, ReferencePointsFollowTrialsRunsAndTheReadFilter)
{
    ZDataParameterMeasurement* mass = Measure(mMass);
    ZDataParameterMeasurement* angle = Measure(mAngle);
    ASSERT_TRUE(mass && angle);
    // Only a trial parameter has a reference set over the trials; for a run parameter this is
    // null, so callers must check.
    EXPECT_EQ(mass->GetTrialReferenceDataSet(), nullptr);

    struct Case
    {
        const char* what;
        ZDataSet* set;
        QStringList points;
    };
    // The x value is the run number for a run parameter and the trial number for a trial
    // parameter. Trial 1 therefore appears as 4 and 5 in the first case but as 1 and 1 in the
    // fourth. Trial 2 gives a preset point in the first case, no point in its own trial set, and a
    // single point of its own value in the fourth.
    const Case cases[] = {
        {"run parameter over the runs", mass->GetRunReferenceDataSet(), {"4: row 4", "5: row 5", "0: preset 2", "6: row 6"}},
        {"runs of trial 1", mass->GetDataSet(TrialID(1)), {"4: row 4", "5: row 5"}},
        {"runs of trial 2", mass->GetDataSet(TrialID(2)), {}},
        {"trial parameter over the runs", angle->GetRunReferenceDataSet(), {"1: row 1", "1: row 1", "2: row 2", "3: row 3"}},
        {"trial parameter over the trials", angle->GetTrialReferenceDataSet(), {"1: row 1", "2: row 2", "3: row 3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Points(c.set), c.points) << c.what;
    EXPECT_EQ(mass->GetDataSet(TrialID(1))->GetName(), "Trial 1");
    // A trial parameter has no data set per trial; its trials are reached as informations through
    // GetTrialInfo.
    EXPECT_EQ(angle->GetDataSet(TrialID(1)), nullptr);

    // Trial 3 comes first with run 6, then trial 1 with runs 4 and 5. Setting the filter is enough
    // here: the test calls no refresh before reading the points.
    mass->GetRunReferenceDataSet()->SetDataFilter(1, {3, 1});
    EXPECT_EQ(Points(mass->GetRunReferenceDataSet()), QStringList({"6: row 6", "4: row 4", "5: row 5"}));
}

TEST_F(ParameterMeasurementTest, AChangedValueIsSeenAtOnceInInformationsReferencesAndAggregates)
{
    ZDataParameterMeasurement* mass = Measure(mMass);
    ASSERT_NE(mass, nullptr);
    // The aggregate is made before the value changes, so the checks below show that an existing
    // aggregate follows the change and need not be rebuilt.
    const ZDataToken aggregate = mass->CreateAggregateDataSet(ZData::NullDataSourceID, false);
    ASSERT_EQ(mass->AddDataSetToAggregateDataSet(aggregate.GetDataSetID(), TrialID(1)), 0);

    SetRun(5, mMass, "7.25");
    EXPECT_EQ(Values(mass->GetData(RunID(5))), QStringList({"7.25"}));
    EXPECT_EQ(Values(mass->GetDataSet(TrialID(1))), QStringList({"1.5", "7.25"}));
    EXPECT_EQ(Values(mass->GetDataSet(aggregate.GetDataSetID())), QStringList({"1.5", "7.25"}));
    // The first two points belong to trial 1; the preset of trial 2 and the value of run 6 are cut
    // off.
    EXPECT_EQ(Values(mass->GetRunReferenceDataSet()).mid(0, 2), QStringList({"1.5", "7.25"}));
    ZDataValue number;
    EXPECT_EQ(mass->GetValueForRun(5, number), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(number.GetNumber(), 7.25);
    // A run parameter has no single value for a trial, so the request fails with an error instead
    // of choosing one of the runs.
    EXPECT_EQ(mass->GetValueForTrial(1, number), ZData::DataError::NoDataConnection);
}

// ---- lookups and lists ----

TEST_F(ParameterMeasurementTest, RunsAreTheDataSetsOfARunParameter)
{
    ZDataParameterMeasurement* mass = Measure(mMass);
    ASSERT_NE(mass, nullptr);
    QList<ExperimentUID> ids;
    mass->GetDataSetIDList(ids, Filter::NormalSets);
    EXPECT_EQ(ids, QList<ExperimentUID>({RunID(4), RunID(5), RunID(6)}));
    EXPECT_EQ(mass->GetNumberOfDataSets(Filter::NormalSets), 3u);
    // The same list is passed again: its former contents are replaced, not extended.
    mass->GetDataSetIDList(ids, Filter::TrialSets);
    EXPECT_EQ(ids, QList<ExperimentUID>({TrialID(1), TrialID(2), TrialID(3)}));
    EXPECT_EQ(mass->GetNumberOfDataSets(Filter::TrialSets), 3u);
    // The trials win over the runs.
    mass->GetDataSetIDList(ids, Filter::Enum(Filter::TrialSets | Filter::NormalSets));
    // With both filter bits set the answer is the three trials alone, not six ids.
    EXPECT_EQ(ids.size(), 3);
    EXPECT_EQ(ids.first(), TrialID(1));

    ZData::IDataInfo* run5 = mass->GetDataInfo(Group::Run, 5);
    ASSERT_NE(run5, nullptr);
    EXPECT_EQ(run5->GetSetID(), RunID(5));
    // Group and number, id, and run number all lead to the same object, so the pointers may be
    // compared.
    EXPECT_EQ(mass->GetDataInfo(RunID(5)), run5);
    EXPECT_EQ(mass->GetRunDataInfo(5), run5);
    EXPECT_EQ(run5->GetDataGroupNumber(), 5u);
    EXPECT_EQ(run5->GetDataToken().GetDataSourceID(), mMass);
    EXPECT_TRUE(run5->IsSameSet(run5->GetDataToken()));
    EXPECT_EQ(mass->GetDataInfo(Group::Run, 9), nullptr);
    // For a run parameter the information of a trial is the trial's data set itself.
    EXPECT_EQ(mass->GetDataInfo(Group::Trial, 1), mass->GetDataSet(TrialID(1)));
    EXPECT_EQ(mass->GetLatestDataSetID(), RunID(6));
    EXPECT_EQ(mass->GetLatestDataSetID(Group::RunControlParameter), ZData::RunParamReferenceDataSetID);
    EXPECT_EQ(mass->GetDataInfo(ZData::RunParamReferenceDataSetID), mass->GetRunReferenceDataSet());
    // The adapter is owned by the caller, while the information it refers to is the measurement's
    // own.
    std::unique_ptr<ZDataAdapter> adapter(mass->GetDataSetAdapter(RunID(4)));
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->GetDataInfo(), mass->GetDataInfo(Group::Run, 4));
}

TEST_F(ParameterMeasurementTest, TrialsAreTheDataSetsOfATrialParameterAndAreCounted)
{
    ZDataParameterMeasurement* angle = Measure(mAngle);
    ASSERT_NE(angle, nullptr);
    QList<ExperimentUID> ids;
    angle->GetDataSetIDList(ids, Filter::NormalSets);
    EXPECT_EQ(ids, QList<ExperimentUID>({TrialID(1), TrialID(2), TrialID(3)}));
    // Counted from the trials, as listed.
    EXPECT_EQ(angle->GetNumberOfDataSets(Filter::NormalSets), 3u);
    QList<ZData::ITrialInfo*> trials;
    angle->GetTrialList(trials);
    ASSERT_EQ(trials.size(), 3);
    // Trials are found by number and by id, and both ways give the pointer from the trial list.
    EXPECT_EQ(angle->GetDataInfo(Group::Trial, 2), trials.at(1));
    EXPECT_EQ(angle->GetTrialInfo(TrialID(2)), trials.at(1));
    EXPECT_EQ(angle->GetDataInfo(TrialID(2)), trials.at(1));
    EXPECT_EQ(angle->GetLatestDataSetID(), TrialID(3));
    EXPECT_EQ(angle->GetLatestDataSetID(Group::RunControlParameter), ZData::RunParamReferenceDataSetID);
    EXPECT_EQ(Values(angle->GetData(TrialID(2))), QStringList({"20"}));
    // ContainsRun takes the run number: run 5 belongs to trial 1, not to trial 2.
    EXPECT_TRUE(trials.at(0)->ContainsRun(5));
    EXPECT_FALSE(trials.at(1)->ContainsRun(5));
    EXPECT_TRUE(trials.at(0)->HasValidValue());
    // The cast selects the ITrialMeasurement part of the object, so that both sides are compared
    // as the same pointer type.
    EXPECT_EQ(trials.at(0)->GetTrialMeasurement(), static_cast<ZData::ITrialMeasurement*>(angle));
    ZDataValue value;
    // The value for a run is taken from its trial: run 6 belongs to trial 3, which holds 30.
    EXPECT_EQ(angle->GetValueForRun(6, value), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(value.GetNumber(), 30.0);
}

TEST_F(ParameterMeasurementTest, ANewRunGetsOneInformationAndJoinsItsTrialsSet)
{
    ZDataParameterMeasurement* mass = Measure(mMass);
    ASSERT_NE(mass, nullptr);
    // Subscribed before the run is added, so the log sees its event. Take also empties the log,
    // which is why the next check counts only what came afterwards.
    MeasurementEventLog log(*mass);
    Run(7, 2);
    EXPECT_NE(mass->GetDataInfo(Group::Run, 7), nullptr);
    EXPECT_EQ(log.Take().size(), 1);
    // The information for run 7 exists already. Starting the collection for the same run must
    // neither create a second one nor raise another event.
    mass->StartCollectingData(RunID(7), Group::Run, 7, ZData::RecordingMode::None, 0.0, false, 0.0, true);
    EXPECT_TRUE(log.Take().isEmpty());
    EXPECT_EQ(Points(mass->GetDataSet(TrialID(2))), QStringList({"7: row 7"}));
    EXPECT_EQ(mass->GetNumberOfDataSets(Filter::NormalSets), 4u);
}

TEST_F(ParameterMeasurementTest, ADeletedRunLeavesAndComesBackWithItsInformation)
{
    ZDataParameterMeasurement* mass = Measure(mMass);
    ASSERT_NE(mass, nullptr);
    ZData::IDataInfo* run5 = mass->GetDataInfo(Group::Run, 5);
    // The id is read while the run still exists, because the recovery asks for the id and not for
    // the number.
    const ExperimentUID row = RunID(5);
    mRepository->DeleteDataRun(Group::Run, 5, true, ZData::DeleteRunReason::Enum(1));
    EXPECT_EQ(mass->GetDataInfo(Group::Run, 5), nullptr);
    EXPECT_EQ(Points(mass->GetDataSet(TrialID(1))), QStringList({"4: row 4"}));
    mRepository->RecoverDataRun(row);
    // The very same object returns, not a new one with equal contents, so a pointer kept across
    // the deletion is valid again after the recovery.
    EXPECT_EQ(mass->GetDataInfo(Group::Run, 5), run5);
    EXPECT_EQ(Points(mass->GetDataSet(TrialID(1))), QStringList({"4: row 4", "5: row 5"}));
}

TEST_F(ParameterMeasurementTest, ARunParameterTrialSetLeavesAndComesBackWithItsTrial)
{
    ZDataParameterMeasurement* mass = Measure(mMass);
    ZDataParameterMeasurement* angle = Measure(mAngle);
    ASSERT_TRUE(mass && angle);
    const ExperimentUID trial2 = TrialID(2);
    // Deleted with true, the trial can be recovered. Both kinds must drop it and take it back: the
    // run parameter as a data set, the trial parameter as an information.
    mRepository->DeleteTrial(2, true);
    EXPECT_EQ(mass->GetDataSet(trial2), nullptr);
    EXPECT_EQ(angle->GetTrialInfo(trial2), nullptr);
    mRepository->RecoverTrial(trial2);
    EXPECT_NE(mass->GetDataSet(trial2), nullptr);
    EXPECT_NE(angle->GetTrialInfo(trial2), nullptr);
    mRepository->DeleteTrial(2, false);
    EXPECT_EQ(mass->GetDataSet(trial2), nullptr);
    // Deleted with false, the trial is not even kept among the deleted informations, so nothing is
    // left to recover.
    EXPECT_EQ(mass->GetDeletedDataInfo(trial2), nullptr);
}

// ---- aggregates ----

TEST_F(ParameterMeasurementTest, AggregatesAreNumberedCollectRunsInTrialOrderAndAnswerTheirCodes)
{
    ZDataParameterMeasurement* mass = Measure(mMass);
    ASSERT_NE(mass, nullptr);
    // Given a null id, the measurement chooses one itself. The second argument hides the
    // aggregate: false gives a visible one, true an invisible one.
    const ExperimentUID first = mass->CreateAggregateDataSet(ZData::NullDataSourceID, false).GetDataSetID();
    const ExperimentUID second = mass->CreateAggregateDataSet(NewID(), true).GetDataSetID();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(mass->GetDataSet(first)->GetDataGroupNumber(), 1u);
    EXPECT_EQ(mass->GetDataSet(second)->GetDataGroupNumber(), 2u);
    EXPECT_TRUE(mass->GetDataSet(first)->IsDataSetVisible());
    EXPECT_FALSE(mass->GetDataSet(second)->IsDataSetVisible());

    // Trial 3 is added before trial 1, yet the points and the list below come in trial order.
    EXPECT_EQ(mass->AddDataSetsToAggregateDataSet(first, {TrialID(3), TrialID(1)}), 0);
    EXPECT_EQ(Points(mass->GetDataSet(first)), QStringList({"4: row 4", "5: row 5", "6: row 6"}));
    // The answer is a code, not a truth value: 0 means contained. The code 16 covers both a trial
    // that is not in the aggregate and an aggregate that does not exist.
    EXPECT_EQ(mass->AggregateDataSetContainsDataSet(first, TrialID(1)), 0);
    EXPECT_EQ(mass->AggregateDataSetContainsDataSet(first, TrialID(2)), 16);
    EXPECT_EQ(mass->AggregateDataSetContainsDataSet(NewID(), TrialID(1)), 16);
    QList<ExperimentUID> listed;
    EXPECT_EQ(mass->GetAggregateDataSetList(first, listed), 0);
    EXPECT_EQ(listed, QList<ExperimentUID>({TrialID(1), TrialID(3)}));

    // An empty list is answered before the unknown aggregate matters when adding, giving 0, while
    // removing reports 17. A single trial for an unknown aggregate gives 16.
    EXPECT_EQ(mass->AddDataSetsToAggregateDataSet(NewID(), {}), 0);
    EXPECT_EQ(mass->RemoveDataSetsFromAggregateDataSet(NewID(), {}, false), 17);
    EXPECT_EQ(mass->AddDataSetToAggregateDataSet(NewID(), TrialID(1)), 16);
    // Removed with true, the trial can be brought back, and its runs 4 and 5 return to their place
    // before run 6.
    EXPECT_EQ(mass->RemoveDataSetsFromAggregateDataSet(first, {TrialID(1)}, true), 0);
    EXPECT_EQ(Points(mass->GetDataSet(first)), QStringList({"6: row 6"}));
    EXPECT_EQ(mass->RecoverDataSetFromAggregateDataSet(first, TrialID(1)), 0);
    EXPECT_EQ(Points(mass->GetDataSet(first)), QStringList({"4: row 4", "5: row 5", "6: row 6"}));
    // Trial 2 was never added to this aggregate, so there is nothing to remove and the code is 15.
    EXPECT_EQ(mass->RemoveDataSetFromAggregateDataSet(first, TrialID(2), false), 15);

    // The group Trial adds all three trials, but trial 2 has no runs, so the points are those of
    // runs 4, 5 and 6.
    EXPECT_EQ(mass->AddGroupDataSetsToAggregateDataSet(second, Group::Trial), 0);
    EXPECT_EQ(Points(mass->GetDataSet(second)).size(), 3);
    EXPECT_EQ(mass->AddGroupDataSetsToAggregateDataSet(second, Group::VideoSnapshot), 15);
    EXPECT_EQ(mass->DeleteAggregateDataSet(second), 0);
    EXPECT_EQ(mass->DeleteAggregateDataSet(second), 16);
    // One of the two aggregates has been deleted, yet the new one brings the counter to 3: it
    // counts creations and does not go down.
    EXPECT_EQ(mass->CreateAggregateDataSet(ZData::NullDataSourceID, false).GetDataSetID().isNull(), false);
    EXPECT_EQ(mass->GetAggregateCounter(), 3u);
}

TEST_F(ParameterMeasurementTest, ATrialParameterAggregateRepeatsEachTrialPerRunUnlessAskedNotTo)
{
    ZDataParameterMeasurement* angle = Measure(mAngle);
    ASSERT_NE(angle, nullptr);
    const ExperimentUID id = angle->CreateAggregateDataSet(ZData::NullDataSourceID, false).GetDataSetID();
    EXPECT_EQ(angle->AddGroupDataSetsToAggregateDataSet(id, Group::Trial), 0);
    // Repeated per run, trial 1 counts twice and trial 2, having no runs, not at all. This differs
    // from the run reference set, where a trial without runs appears once.
    EXPECT_EQ(Points(angle->GetDataSet(id)), QStringList({"1: row 1", "1: row 1", "3: row 3"}));
    // Without the run mapping each trial gives one point, so trial 2 appears and the repeated
    // point of trial 1 goes.
    EXPECT_EQ(angle->SetAggregateDataSetUsesRunMappingForTrialData(id, false), 0);
    EXPECT_EQ(Points(angle->GetDataSet(id)), QStringList({"1: row 1", "2: row 2", "3: row 3"}));
    EXPECT_EQ(Values(angle->GetDataSet(id)), QStringList({"10", "20", "30"}));
}

TEST_F(ParameterMeasurementTest, AnUpdatedTrialAggregateFollowsTheRunsOfItsTrial)
{
    ZDataParameterMeasurement* angle = Measure(mAngle);
    ASSERT_NE(angle, nullptr);
    const ExperimentUID id = angle->CreateAggregateDataSet(ZData::NullDataSourceID, false).GetDataSetID();
    ASSERT_EQ(angle->AddDataSetToAggregateDataSet(id, TrialID(1)), 0);
    ASSERT_EQ(Points(angle->GetDataSet(id)), QStringList({"1: row 1", "1: row 1"}));
    // Run 6 leaves trial 3, so trial 1 has runs 4, 5 and 6 and its point must appear three times
    // after the update.
    ASSERT_EQ(mRepository->MoveRunToTrial(6, 1), 0);
    EXPECT_EQ(angle->UpdateDataSetOfAggregateDataSet(id, TrialID(1)), 0);
    EXPECT_EQ(Points(angle->GetDataSet(id)), QStringList({"1: row 1", "1: row 1", "1: row 1"}));
    // Nothing has changed since the last update, which the code 15 reports; 0 is returned only
    // when the points were brought up to date.
    EXPECT_EQ(angle->UpdateDataSetOfAggregateDataSet(id, TrialID(1)), 15);
    ASSERT_EQ(mRepository->MoveRunToTrial(6, 3), 0);
    EXPECT_EQ(angle->UpdateDataSetOfAggregateDataSet(id, TrialID(1)), 0);
    EXPECT_EQ(Points(angle->GetDataSet(id)), QStringList({"1: row 1", "1: row 1"}));
}

TEST_F(ParameterMeasurementTest, ARunMovingBetweenTwoAggregatedTrialsMovesItsPoints)
{
    ZDataParameterMeasurement* angle = Measure(mAngle);
    ZDataParameterMeasurement* mass = Measure(mMass);
    ASSERT_TRUE(angle && mass);
    const ExperimentUID angles = angle->CreateAggregateDataSet(ZData::NullDataSourceID, false).GetDataSetID();
    const ExperimentUID masses = mass->CreateAggregateDataSet(ZData::NullDataSourceID, false).GetDataSetID();
    // Trial 2 is left out, so the move below takes place between two trials that are both in the
    // aggregates.
    for (unsigned int trial : {1u, 3u}) {
        ASSERT_EQ(angle->AddDataSetToAggregateDataSet(angles, TrialID(trial)), 0);
        ASSERT_EQ(mass->AddDataSetToAggregateDataSet(masses, TrialID(trial)), 0);
    }
    ASSERT_EQ(Points(angle->GetDataSet(angles)), QStringList({"1: row 1", "1: row 1", "3: row 3"}));
    ASSERT_EQ(Points(mass->GetDataSet(masses)), QStringList({"4: row 4", "5: row 5", "6: row 6"}));

    // Trial 1 keeps run 4 and trial 3 now has runs 5 and 6. Each trial is updated on its own,
    // first the one that loses the run, then the one that gains it, and the run's point must be
    // neither lost nor doubled.
    ASSERT_EQ(mRepository->MoveRunToTrial(5, 3), 0);
    EXPECT_EQ(angle->UpdateDataSetOfAggregateDataSet(angles, TrialID(1)), 0);
    EXPECT_EQ(angle->UpdateDataSetOfAggregateDataSet(angles, TrialID(3)), 0);
    EXPECT_EQ(Points(angle->GetDataSet(angles)), QStringList({"1: row 1", "3: row 3", "3: row 3"}));
    EXPECT_EQ(Values(angle->GetDataSet(angles)), QStringList({"10", "30", "30"}));

    EXPECT_EQ(mass->UpdateDataSetOfAggregateDataSet(masses, TrialID(1)), 0);
    EXPECT_EQ(mass->UpdateDataSetOfAggregateDataSet(masses, TrialID(3)), 0);
    // The runs of trial 3 are taken in the order the manager reports, so the test does not assume
    // where run 5 is placed. Both markers in the format text are replaced by the one run number.
    QStringList expected = {"4: row 4"};
    for (unsigned int run : Parameters()->GetCorrespondingRunNumbersForTrialNumber(3))
        expected << QString("%1: row %1").arg(run);
    EXPECT_EQ(Points(mass->GetDataSet(masses)), expected);
    // Guards the computed list: run 4 and the two runs of trial 3 make three, so an empty answer
    // from the manager cannot pass unnoticed.
    EXPECT_EQ(expected.size(), 3);

    // Removing a trial takes exactly its points.
    EXPECT_EQ(angle->RemoveDataSetFromAggregateDataSet(angles, TrialID(1), false), 0);
    EXPECT_EQ(Points(angle->GetDataSet(angles)), QStringList({"3: row 3", "3: row 3"}));
}

TEST_F(ParameterMeasurementTest, RunsAndTrialsWithoutAValueAreLeftOut)
{
    // An empty string and an invalid QVariant both count as no value. They are set before the
    // measurements are created, so the informations are built from a table that already has the
    // gaps.
    SetTrial(2, mAngle, QString());
    SetRun(5, mMass, QVariant());
    ZDataParameterMeasurement* angle = Measure(mAngle);
    ZDataParameterMeasurement* mass = Measure(mMass);
    ASSERT_TRUE(angle && mass);

    QList<ExperimentUID> ids;
    angle->GetDataSetIDList(ids, Filter::NormalSets);
    EXPECT_EQ(ids, QList<ExperimentUID>({TrialID(1), TrialID(3)}));
    EXPECT_EQ(angle->GetNumberOfDataSets(Filter::NormalSets), 2u);
    EXPECT_EQ(angle->GetDataInfo(Group::Trial, 2), nullptr);
    EXPECT_EQ(Points(angle->GetTrialReferenceDataSet()), QStringList({"1: row 1", "3: row 3"}));
    // Trial 2 also vanishes from the set over the runs; unlike an empty trial of a run parameter,
    // it leaves no preset point.
    EXPECT_EQ(Points(angle->GetRunReferenceDataSet()), QStringList({"1: row 1", "1: row 1", "3: row 3"}));

    mass->GetDataSetIDList(ids, Filter::NormalSets);
    EXPECT_EQ(ids, QList<ExperimentUID>({RunID(4), RunID(6)}));
    EXPECT_EQ(mass->GetNumberOfDataSets(Filter::NormalSets), 2u);
    // Run 5 still exists in the manager, but without a value it has no information here, so
    // callers must expect null for an existing run.
    EXPECT_EQ(mass->GetRunDataInfo(5), nullptr);
}

TEST_F(ParameterMeasurementTest, AggregatesAreSavedInGroupOrderAndRemovedOnesNot)
{
    ZDataParameterMeasurement* mass = Measure(mMass);
    ASSERT_NE(mass, nullptr);
    QList<ExperimentUID> ids;
    for (int i = 0; i < 4; ++i)
        ids << mass->CreateAggregateDataSet(ZData::NullDataSourceID, false).GetDataSetID();
    // Index 1 is the aggregate with group number 2. It is left out of the saved element, and the
    // others keep their numbers 1, 3 and 4 without closing the gap.
    EXPECT_EQ(mass->SetAggregateDataSetRemoved(ids.at(1), true), 0);
    QDomDocument document;
    QDomElement element = document.createElement("DataSource");
    mass->Save(element);
    QStringList numbers;
    // Aggregates are saved as DataSet children; the search by tag name skips other children of the
    // element.
    for (QDomElement child = element.firstChildElement("DataSet"); !child.isNull();
         child = child.nextSiblingElement("DataSet"))
        numbers << child.attribute("DataGroupNumber");
    EXPECT_EQ(numbers, QStringList({"1", "3", "4"}));
}

// ---- data type and precision ----

TEST_F(ParameterMeasurementTest, ATextValueMakesTheParameterTextUntilEveryValueIsANumberAgain)
{
    ZDataParameterMeasurement* mass = Measure(mMass);
    ASSERT_NE(mass, nullptr);
    Run(7, 2);
    SetRun(7, mMass, "1");
    DataTypeLog log(*mass);
    // Empties the log, so the comparison further down covers only the changes made from here on.
    log.Take();
    ASSERT_EQ(mass->GetDataTypeIndicator(), 0);

    SetRun(7, mMass, "heavy");
    // One text among the numbers is enough: the indicator goes from 0 to 7, and the parameter
    // loses its Numeric attribute in the manager too.
    EXPECT_EQ(mass->GetDataTypeIndicator(), 7);
    EXPECT_EQ(mass->GetDataType(), ZData::DataType::Text);
    ZData::DataParameter::Attribute::Enum attributes;
    Parameters()->GetDataParameterAttributes(mMass, attributes);
    EXPECT_FALSE(attributes & Attribute::Numeric);
    // A number written for another run does not bring the numeric type back while run 7 still
    // holds text.
    SetRun(4, mMass, "2");
    EXPECT_EQ(mass->GetDataTypeIndicator(), 7);
    SetRun(7, mMass, "3");
    EXPECT_EQ(mass->GetDataTypeIndicator(), 0);
    EXPECT_EQ(mass->GetDataType(), ZData::DataType::Numeric);
    // Type 1 is numeric and type 2 is text. Four values were written here since the log was
    // emptied or fewer, but only the two real changes are told; the write to run 4 is not.
    EXPECT_EQ(log.Take(), QStringList({"1>2", "2>1"}));
    ZDataValue value;
    SetRun(7, mMass, "heavy");
    // A text cannot be read as a number: the call reports an invalid value and leaves the result
    // empty.
    EXPECT_EQ(mass->GetValueForRun(7, value), ZData::DataError::InvalidValue);
    EXPECT_TRUE(value.IsEmpty());
}

TEST_F(ParameterMeasurementTest, ThePrecisionFollowsTheValuesUntilAFormatterIsSet)
{
    ZDataParameterMeasurement* mass = Measure(mMass);
    ASSERT_NE(mass, nullptr);
    // The first change examines every value.
    SetRun(4, mMass, "1.0");
    ASSERT_EQ(mass->GetDataTypeIndicator(), 0);
    // The largest number of decimals among all values counts, and trailing zeros are included:
    // "1.0" has one.
    EXPECT_EQ(mass->GetNumberFormatter().GetFixedPrecision(), 1);
    SetRun(5, mMass, "2.125");
    EXPECT_EQ(mass->GetNumberFormatter().GetFixedPrecision(), 3);
    // The precision also goes down again. With 2.125 gone, the largest count is one decimal, as in
    // 1.0 and 2.5.
    SetRun(5, mMass, "2.5");
    EXPECT_EQ(mass->GetNumberFormatter().GetFixedPrecision(),
              Parameters()->DetermineMaximumPrecisionOfDataParameter(mMass));
    EXPECT_EQ(mass->GetNumberFormatter().GetFixedPrecision(), 1);

    ZNumberFormatter formatter = mass->GetNumberFormatter();
    formatter.SetFixedPrecision(2);
    // Setting a formatter ends the detection: 2.1234 would ask for four decimals, but the chosen
    // two remain. The saved attribute keeps this choice.
    mass->SetNumberFormatter(formatter);
    SetRun(5, mMass, "2.1234");
    EXPECT_EQ(mass->GetNumberFormatter().GetFixedPrecision(), 2);
    QDomDocument document;
    QDomElement element = document.createElement("DataSource");
    mass->Save(element);
    EXPECT_EQ(element.attribute("AutoDetectNumberFormat"), "FALSE");
}

TEST_F(ParameterMeasurementTest, TheRunNumberShowsNoDecimals)
{
    ZDataParameterMeasurement* number = Measure(ZData::DataParameter::RunNumber);
    ASSERT_NE(number, nullptr);
    // The run number is a built-in parameter, so it is not user-defined, and as a whole number it
    // needs no decimals.
    EXPECT_EQ(number->GetNumberFormatter().GetFixedPrecision(), 0);
    EXPECT_FALSE(number->IsUserDefined());
}

// ---- informations ----

// The name and symbol events of one information.
class InfoLog : public EventTextLog
{
public:
    // The delegates are bound to this object, so it must stay in place while events can arrive.
    explicit InfoLog(ZData::IDataInfo& info)
    {
        info.DataSetNameChanged.Subscribe(
            ZTwoArgDelegate<InfoLog, InfoLog, ZData::IDataInfo&, ZData::ZDataSetNameChangedEventArgs&>(
                this, &InfoLog::OnName));
        info.DataSymbolChanged.Subscribe(
            ZTwoArgDelegate<InfoLog, InfoLog, ZData::IDataInfo&, ZData::ZDataSymbolChangedEventArgs&>(
                this, &InfoLog::OnSymbol));
    }
    // Trials raise their own pair of events. The prefix "trial" in the texts shows which pair was
    // raised.
    explicit InfoLog(ZData::ITrialInfo& info)
    {
        info.TrialNameChanged.Subscribe(
            ZTwoArgDelegate<InfoLog, InfoLog, ZData::ITrialInfo&, ZData::ZTrialNameChangedEventArgs&>(
                this, &InfoLog::OnTrialName));
        info.TrialSymbolChanged.Subscribe(
            ZTwoArgDelegate<InfoLog, InfoLog, ZData::ITrialInfo&, ZData::ZDataSymbolChangedEventArgs&>(
                this, &InfoLog::OnTrialSymbol));
    }

private:
    void OnName(ZData::IDataInfo&, ZData::ZDataSetNameChangedEventArgs& a) { mLog << "name " + a.mName; }
    void OnSymbol(ZData::IDataInfo&, ZData::ZDataSymbolChangedEventArgs&) { mLog << "symbol"; }
    void OnTrialName(ZData::ITrialInfo&, ZData::ZTrialNameChangedEventArgs& a) { mLog << "trial name " + a.mName; }
    void OnTrialSymbol(ZData::ITrialInfo&, ZData::ZDataSymbolChangedEventArgs&) { mLog << "trial symbol"; }
};

TEST_F(ParameterMeasurementTest, RenamingARunWritesOnlyThatRunAndTheNameEventComesFromTheManager)
{
    ZDataParameterMeasurement* mass = Measure(mMass);
    ASSERT_NE(mass, nullptr);
    ZData::IDataInfo* run5 = mass->GetDataInfo(Group::Run, 5);
    // Run 4 shares the trial with run 5 and serves as the control: neither its name nor its log
    // may change.
    ZData::IDataInfo* run4 = mass->GetDataInfo(Group::Run, 4);
    ASSERT_TRUE(run4 && run5);
    InfoLog log5(*run5);
    InfoLog log4(*run4);
    run5->SetName("Fast");
    EXPECT_EQ(run5->GetName(), "Fast");
    EXPECT_EQ(run4->GetName(), "Run 4");
    // The name is stored in the manager's row for the run, not only in the information.
    EXPECT_EQ(RunValue(RunID(5), ZData::DataParameter::RunName).toString(), "Fast");
    // Only the manager's report reaches the listeners, once.
    EXPECT_EQ(log5.Take(), QStringList({"name Fast"}));
    EXPECT_TRUE(log4.Take().isEmpty());
}

TEST_F(ParameterMeasurementTest, RenamingATrialRaisesItsNameEventAtOnceAndWhenTheManagerReportsIt)
{
    ZDataParameterMeasurement* angle = Measure(mAngle);
    ASSERT_NE(angle, nullptr);
    ZData::ITrialInfo* trial = angle->GetTrialInfo(TrialID(2));
    ASSERT_NE(trial, nullptr);
    InfoLog log(*trial);
    trial->SetName("Windy");
    EXPECT_EQ(trial->GetName(), "Windy");
    // Unlike a run, a trial tells its listeners twice for one renaming, so a listener must accept
    // the same name again.
    EXPECT_EQ(log.Take(), QStringList({"trial name Windy", "trial name Windy"}));
}

TEST_F(ParameterMeasurementTest, TheSameSymbolTwiceIsToldOnceAndColourAloneMakesNoSymbol)
{
    ZDataParameterMeasurement* mass = Measure(mMass);
    ZDataParameterMeasurement* angle = Measure(mAngle);
    ASSERT_TRUE(mass && angle);
    ZData::IDataInfo* run = mass->GetDataInfo(Group::Run, 6);
    ZData::ITrialInfo* trial = angle->GetTrialInfo(TrialID(1));
    InfoLog runLog(*run);
    InfoLog trialLog(*trial);
    // No symbol has been set by the test yet, and the colour read is the default one.
    EXPECT_EQ(run->GetDataSetColor(), ZColor());
    ZDataSymbol symbol(ZDataSymbol::SymbolShape(2));
    run->SetDataSetSymbol(symbol);
    // The second symbol equals the first, so it raises no event; the same holds for the trial
    // below.
    run->SetDataSetSymbol(symbol);
    trial->SetDataSetSymbol(symbol);
    trial->SetDataSetSymbol(symbol);
    EXPECT_EQ(runLog.Take(), QStringList({"symbol"}));
    EXPECT_EQ(trialLog.Take(), QStringList({"trial symbol"}));
}

TEST_F(ParameterMeasurementTest, TheKeptAsideRunNeverGetsAnInformation)
{
    // The run has a trial and a value, so neither can be the reason for the missing information:
    // the number alone excludes it.
    Run(4294967294u, 2);
    SetRun(4294967294u, mMass, "9");
    ZDataParameterMeasurement* mass = Measure(mMass);
    ASSERT_NE(mass, nullptr);
    EXPECT_EQ(mass->GetDataInfo(Group::Run, 4294967294u), nullptr);
    // Although 4294967294 is the highest run number present, the latest data set is still that of
    // run 6.
    EXPECT_EQ(mass->GetLatestDataSetID(Group::Run), RunID(6));
}

// ---- persistence ----

TEST_F(ParameterMeasurementTest, BothKindsOpenFromTheirSavedElements)
{
    ZDataParameterMeasurement* mass = Measure(mMass);
    ZDataParameterMeasurement* angle = Measure(mAngle);
    ASSERT_TRUE(mass && angle);
    // Trial 3 is put into the aggregate, so reopening must bring back exactly the point of run 6.
    const ExperimentUID aggregate = mass->CreateAggregateDataSet(ZData::NullDataSourceID, false).GetDataSetID();
    mass->AddDataSetToAggregateDataSet(aggregate, TrialID(3));
    ZDataSymbol symbol(ZDataSymbol::SymbolShape(3));
    symbol.SetColor(ZColor(0x123456u));
    mass->GetDataInfo(Group::Run, 5)->SetDataSetSymbol(symbol);
    angle->GetTrialInfo(TrialID(2))->SetDataSetSymbol(symbol);

    QDomDocument document;
    QDomElement massElement = document.createElement("DataSource");
    QDomElement angleElement = document.createElement("DataSource");
    mass->Save(massElement);
    angle->Save(angleElement);
    // One element is written per run 4, 5 and 6, and one per trial 1, 2 and 3, whether or not a
    // symbol was set by the test.
    EXPECT_EQ(massElement.elementsByTagName("DataSetAttributes").size(), 3);
    EXPECT_EQ(angleElement.elementsByTagName("TrialAttributes").size(), 3);

    struct Opened
    {
        QDomElement element;
        ZData::DataSourceType::Enum kind;
    };
    for (const Opened& o : {Opened{massElement, Kind::RunParameterMeasurement},
                            Opened{angleElement, Kind::TrialParameterMeasurement}}) {
        // The loop variable is constant, so a copy is passed on; copies of a QDomElement refer to
        // the same node.
        QDomElement element = o.element;
        // Default-constructed and without a kind: the element itself decides whether a run or a
        // trial parameter results.
        ZDataParameterMeasurement opened;
        opened.Open(element);
        EXPECT_EQ(opened.GetDataSourceType(), o.kind);
        ASSERT_NE(opened.GetRunReferenceDataSet(), nullptr);
        EXPECT_EQ(opened.GetTrialReferenceDataSet() != nullptr, o.kind == Kind::TrialParameterMeasurement);
        // Both branches must have one type, so the trial's information is cast to the interface
        // that run informations use.
        ZData::IDataInfo* info = o.kind == Kind::RunParameterMeasurement
            ? opened.GetDataInfo(Group::Run, 5)
            : static_cast<ZData::IDataInfo*>(opened.GetTrialDataInfo(2));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(*info->GetDataSetSymbol(), symbol);
        EXPECT_TRUE(opened.GetAutoDetectNumberFormat());
    }
    ZDataParameterMeasurement opened;
    opened.Open(massElement);
    // The counter is restored along with the aggregate, which is found under its old id.
    EXPECT_EQ(opened.GetAggregateCounter(), 1u);
    EXPECT_EQ(Points(opened.GetDataSet(aggregate)), QStringList({"6: row 6"}));
}

TEST_F(ParameterMeasurementTest, ADocumentWithoutTheAutoDetectAttributeDetectsAndTheManagerNamesBuiltIns)
{
    ZDataParameterMeasurement* name = Measure(ZData::DataParameter::RunName);
    ASSERT_NE(name, nullptr);
    QDomDocument document;
    QDomElement element = document.createElement("DataSource");
    name->Save(element);
    // A missing attribute must count as detection switched on, not off.
    element.removeAttribute("AutoDetectNumberFormat");
    element.setAttribute("LongName", "Something else");
    ZDataParameterMeasurement opened;
    opened.Open(element);
    EXPECT_TRUE(opened.GetAutoDetectNumberFormat());
    // For a built-in parameter the name in the document is ignored in favour of the manager's.
    EXPECT_EQ(opened.GetLongName(), Parameters()->GetSystemParameterName(ZData::DataParameter::RunName));
}

TEST_F(ParameterMeasurementTest, TheRepositorySavesAndReopensBothKindsWithSymbolsAndAggregates)
{
    ZDataParameterMeasurement* mass = Measure(mMass);
    ZDataParameterMeasurement* angle = Measure(mAngle);
    ASSERT_TRUE(mass && angle);
    const ExperimentUID aggregate = angle->CreateAggregateDataSet(ZData::NullDataSourceID, false).GetDataSetID();
    angle->AddGroupDataSetsToAggregateDataSet(aggregate, Group::Trial);
    // The symbols are copied by value, because the pointers belong to measurements that do not
    // survive the reset below.
    const ZDataSymbol runSymbol = *mass->GetDataInfo(Group::Run, 4)->GetDataSetSymbol();
    const ZDataSymbol trialSymbol = *angle->GetTrialInfo(TrialID(3))->GetDataSetSymbol();

    QDomDocument document;
    QDomElement section;
    const QStringList kinds = SaveRepository(document, section);
    EXPECT_TRUE(kinds.contains("1014"));
    EXPECT_TRUE(kinds.contains("1015"));

    mRepository->Reset();
    // Proves that the repository is really empty, so what is found later comes from the saved
    // section.
    ASSERT_EQ(mRepository->FindDataSource(mMass), nullptr);
    mRepository->Open(section);

    // The old pointers became invalid with the reset, so both measurements are looked up again
    // before use.
    mass = dynamic_cast<ZDataParameterMeasurement*>(mRepository->FindDataSource(mMass));
    angle = dynamic_cast<ZDataParameterMeasurement*>(mRepository->FindDataSource(mAngle));
    ASSERT_TRUE(mass && angle);
    EXPECT_EQ(mass->GetLongName(), "Mass");
    EXPECT_EQ(mass->GetDataSourceType(), Kind::RunParameterMeasurement);
    EXPECT_EQ(angle->GetDataSourceType(), Kind::TrialParameterMeasurement);
    ASSERT_NE(mass->GetDataInfo(Group::Run, 4), nullptr);
    EXPECT_EQ(*mass->GetDataInfo(Group::Run, 4)->GetDataSetSymbol(), runSymbol);
    ASSERT_NE(angle->GetTrialInfo(TrialID(3)), nullptr);
    EXPECT_EQ(*angle->GetTrialInfo(TrialID(3))->GetDataSetSymbol(), trialSymbol);
    EXPECT_EQ(Points(mass->GetRunReferenceDataSet()), QStringList({"4: row 4", "5: row 5", "0: preset 2", "6: row 6"}));
    EXPECT_EQ(Values(mass->GetData(RunID(6))), QStringList({"3.5"}));
    // Trial 1 is again repeated for its two runs and trial 2 left out, so the aggregate reopens
    // with the run mapping still on.
    EXPECT_EQ(Points(angle->GetDataSet(aggregate)), QStringList({"1: row 1", "1: row 1", "3: row 3"}));
    EXPECT_EQ(angle->GetAggregateCounter(), 1u);
}

} // namespace

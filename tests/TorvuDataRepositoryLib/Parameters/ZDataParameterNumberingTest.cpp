/*
 * Checks how the parameter manager ties run and trial numbers to their IDs and groups runs under
 * trials. Trials are added first, because the ID from AddTrial is what AddRun uses to place a run
 * in a trial. The tests then delete, recover, move, rebuild or reset, and look the result up from
 * both directions, since a run's trial and a trial's run list have to agree. The last tests cover
 * how user values reach a run or trial, through presets or by copying.
 */
#include "ParameterManagerFixture.h"

using namespace ZData;
using Attribute = ZData::DataParameter::Attribute;

namespace {

const ExperimentUID kUser(QStringLiteral("{10000000-0000-0000-0000-000000000001}"));
const ExperimentUID kUserReadOnly(QStringLiteral("{10000000-0000-0000-0000-000000000002}"));

using NumberingTest = ParameterManagerTest;

TEST_F(NumberingTest, NumbersAndIdsTranslateBothWays)
{
    const ExperimentUID trial = AddTrial(2);
    const ExperimentUID run = AddRun(5, trial);
    EXPECT_EQ(mManager->GetUniqueRunGroupID(5), run);
    EXPECT_EQ(mManager->GetCorrespondingRunNumber(run), 5u);
    EXPECT_EQ(mManager->GetTrialID(2), trial);
    EXPECT_EQ(mManager->GetCorrespondingTrialNumber(trial), 2u);
    // A failed lookup gives a null ID or the number 0, depending on its direction. An ID of the
    // wrong kind also counts as not found, so a trial's ID has no run number.
    EXPECT_TRUE(mManager->GetUniqueRunGroupID(6).isNull());
    EXPECT_EQ(mManager->GetCorrespondingRunNumber(trial), 0u);
    EXPECT_EQ(mManager->GetCorrespondingTrialNumber(run), 0u);
    EXPECT_EQ(mManager->GetNumberOfParameterSets(), 1u);
    EXPECT_TRUE(mManager->RunParameterSetExists(5u));
    EXPECT_TRUE(mManager->RunParameterSetExists(run));
    EXPECT_FALSE(mManager->RunParameterSetExists(6u));
}

TEST_F(NumberingTest, RunsAreListedUnderTheirTrial)
{
    const ExperimentUID one = AddTrial(1);
    const ExperimentUID two = AddTrial(2);
    AddRun(1, one);
    // Run 2 sits between the two runs of trial 1, so the expected list {1, 3} proves grouping by
    // trial and not by a range of numbers.
    AddRun(2, two);
    AddRun(3, one);
    EXPECT_EQ(mManager->GetListOfRunParameterIDs(), (QVector<unsigned int>{1, 2, 3}));
    EXPECT_EQ(mManager->GetListOfTrialNumbers(), (QVector<unsigned int>{1, 2}));
    EXPECT_EQ(mManager->GetCorrespondingRunNumbersForTrialNumber(1), (QVector<unsigned int>{1, 3}));
    EXPECT_EQ(mManager->GetCorrespondingRunCountForTrialNumber(2), 1u);
    EXPECT_EQ(mManager->GetCorrespondingTrialNumberForRunNumber(3), 1u);
    EXPECT_EQ(mManager->GetCorrespondingTrialNumberForRunNumber(2), 2u);
    EXPECT_EQ(mManager->GetCorrespondingTrialNumberForRunNumber(9), 0u);
    EXPECT_TRUE(mManager->GetCorrespondingRunNumbersForTrialNumber(7).isEmpty());
    EXPECT_EQ(mManager->GetCorrespondingRunCountForTrialNumber(7), 0u);
}

TEST_F(NumberingTest, NextTrialNumberFollowsTheLargestLiveOne)
{
    EXPECT_EQ(mManager->GetNextAvailableTrialNumber(), 1u);
    EXPECT_EQ(mManager->GetMaxAvailableTrialNumber(), 0u);
    AddTrial(1);
    const ExperimentUID three = AddTrial(3);
    // Trials 1 and 3 give 3 + 1 = 4, so the gap at 2 is not filled. Once 3 is deleted the largest
    // live number is 1, and the next is 2.
    EXPECT_EQ(mManager->GetNextAvailableTrialNumber(), 4u);
    mManager->DeleteTrialParameterSet(three, true);
    EXPECT_EQ(mManager->GetNextAvailableTrialNumber(), 2u);
}

TEST_F(NumberingTest, PreviousRunWithinTheTrial)
{
    const ExperimentUID trial = AddTrial(1);
    const ExperimentUID single = AddTrial(2);
    AddRun(2, trial);
    AddRun(5, trial);
    AddRun(5 + 10, single);
    // The return value tells whether the previous run came from the trial's list. Otherwise the
    // result is simply run - 1, whether or not that run exists: 1 gives 0, because the trial has
    // nothing before run 2, and 15 gives 14.
    const struct {
        unsigned int run;
        ExperimentUID trial;
        unsigned int previous;
        bool sameTrial;
    } cases[] = {
        {1, trial, 0, false},
        {5, trial, 2, true},   // the trial's runs are 2 and 5
        {7, trial, 5, true},   // a new run follows the trial's last
        {15, single, 14, false}, // the trial's only run is this one
        {9, ExperimentUID(), 8, false}, // no trial: no list
    };
    for (const auto& c : cases) {
        // This start value matches no expected result, so a call that leaves the output unwritten
        // fails the check.
        unsigned int previous = 12345;
        EXPECT_EQ(mManager->GetPreviousRunNumber(c.run, c.trial, previous), c.sameTrial) << c.run;
        EXPECT_EQ(previous, c.previous) << c.run;
    }
}

TEST_F(NumberingTest, MovingARunToAnotherTrial)
{
    const ExperimentUID one = AddTrial(1);
    const ExperimentUID two = AddTrial(2);
    const ExperimentUID run = AddRun(3, one);
    // Listening starts after the setup, so only events from the reassignments are counted.
    ParameterEventRecorder recorder;
    recorder.ListenToValues(*mManager);

    unsigned int previous = 0;
    // Run 3 is already in trial 1: the call returns 3 and still reports the current trial, but
    // sends no value event.
    EXPECT_EQ(mManager->ReassignRunToTrial(3, 1, previous), 3);
    EXPECT_EQ(previous, 1u);
    EXPECT_TRUE(recorder.mValues.empty());
    // An unknown target trial returns 6 and an unknown run returns 5. Neither adds an event, as
    // the final count of one shows.
    EXPECT_EQ(mManager->ReassignRunToTrial(3, 9, previous), 6);
    EXPECT_EQ(mManager->ReassignRunToTrial(8, 2, previous), 5);

    ASSERT_EQ(mManager->ReassignRunToTrial(3, 2, previous), 0);
    EXPECT_EQ(previous, 1u);
    EXPECT_EQ(mManager->GetCorrespondingTrialNumberForRunNumber(3), 2u);
    EXPECT_TRUE(mManager->GetCorrespondingRunNumbersForTrialNumber(1).isEmpty());
    QVariant trialId;
    // The move must also update the run's own TrialID value, which holds the trial's ID as text.
    ASSERT_EQ(mManager->_GetRunParameterValue(trialId, run, DataParameter::TrialID), 0);
    EXPECT_EQ(trialId, QVariant(two.toString()));
    ASSERT_EQ(recorder.mValues.size(), 1u);
    EXPECT_EQ(recorder.mValues[0].args.GetParameterID(), DataParameter::TrialID);
    EXPECT_EQ(recorder.mValues[0].args.GetGroupNumber(), 3u);
}

TEST_F(NumberingTest, DeletedRunIsNotFoundByNumberUntilRecovered)
{
    const ExperimentUID trial = AddTrial(1);
    const ExperimentUID run = AddRun(3, trial);
    // Deleting hides the run from lookups by number, so the ID has to be kept: recovery is asked
    // for by ID.
    mManager->DeleteRunParameterSet(run, true);
    EXPECT_TRUE(mManager->GetUniqueRunGroupID(3).isNull());
    EXPECT_FALSE(mManager->RunParameterSetExists(3u));
    EXPECT_EQ(mManager->GetCorrespondingTrialNumberForRunNumber(3), 0u);
    mManager->RecoverRunParameterSet(run);
    EXPECT_EQ(mManager->GetUniqueRunGroupID(3), run);
    EXPECT_TRUE(mManager->RunParameterSetExists(3u));
    EXPECT_EQ(mManager->GetCorrespondingTrialNumberForRunNumber(3), 1u);
}

TEST_F(NumberingTest, RecoveredTrialTakesBackItsNumber)
{
    const ExperimentUID first = AddTrial(2);
    mManager->DeleteTrialParameterSet(first, true);
    const ExperimentUID second = AddTrial(2);
    EXPECT_EQ(mManager->GetTrialID(2), second);
    // The second trial is still live here, yet number 2 leads to the recovered one again.
    mManager->RecoverTrialParameterSet(first);
    EXPECT_EQ(mManager->GetTrialID(2), first);
}

TEST_F(NumberingTest, RebuildLeavesOutSpecialRunsAndRunsOfDeletedTrials)
{
    const ExperimentUID kept = AddTrial(1);
    const ExperimentUID gone = AddTrial(2);
    AddRun(1, kept);
    AddRun(2, gone);
    // These two largest 32-bit numbers are put under the live trial, so their absence after the
    // rebuild is due to the numbers themselves. Run 2 drops out for another reason: its trial is
    // deleted, though the run is not.
    AddRun(0xFFFFFFFEu, kept);
    AddRun(0xFFFFFFFFu, kept);
    mManager->DeleteTrialParameterSet(gone, true);
    mManager->ReconstructTrialNumberToRunNumberMap();
    EXPECT_EQ(mManager->GetCorrespondingRunNumbersForTrialNumber(1), QVector<unsigned int>{1});
    EXPECT_EQ(mManager->GetCorrespondingTrialNumberForRunNumber(2), 0u);
    EXPECT_EQ(mManager->GetCorrespondingTrialNumberForRunNumber(0xFFFFFFFEu), 0u);
    EXPECT_EQ(mManager->GetCorrespondingTrialNumberForRunNumber(0xFFFFFFFFu), 0u);
}

TEST_F(NumberingTest, TrialNumberWriteStartsAnEmptyRunList)
{
    const ExperimentUID trial = AddTrial(1);
    AddRun(1, trial);
    // Writing the number the trial already has is not a no-op: run 1 still disappears from the
    // trial's list.
    QVariant same(1u);
    ASSERT_EQ(mManager->_SetTrialParameterValue(trial, DataParameter::TrialNumber, same, true, false), 0);
    EXPECT_TRUE(mManager->GetCorrespondingRunNumbersForTrialNumber(1).isEmpty());
}

TEST_F(NumberingTest, ResetForgetsTheTrialsOfThePreviousExperiment)
{
    const ExperimentUID trial = AddTrial(1);
    AddRun(1, trial);
    mManager->Reset();
    EXPECT_EQ(mManager->GetCorrespondingTrialNumberForRunNumber(1), 0u);
    EXPECT_EQ(mManager->GetCorrespondingRunCountForTrialNumber(1), 0u);
}

TEST_F(NumberingTest, FirstRunOfATrialTakesTheTrialsPresets)
{
    ASSERT_EQ(mManager->AddRunParameter(kUser, QStringLiteral("Mass"), Attribute::UserParameter), 0);
    const ExperimentUID trial = AddTrial(1);
    QVariant preset(0.25);
    // The preset is stored against the trial's ID and must be there before the first run is added,
    // which then picks up 0.25.
    mManager->PresetDataParameterValue(kUser, trial, preset);
    AddRun(1, trial);
    EXPECT_EQ(RunValue(1, kUser), preset);

    // The second run of the trial keeps what it has.
    const ExperimentUID run2 = AddRun(2, trial);
    EXPECT_FALSE(RunValue(2, kUser).isValid());
    QVariant other(0.5);
    mManager->PresetDataParameterValue(kUser, trial, other);
    // Even an explicit assignment with a new preset leaves run 2 without a value, because the
    // trial already has run 1.
    mManager->AssignUserRunParameterValues(2, 1, trial);
    EXPECT_FALSE(RunValue(2, kUser).isValid());
    Q_UNUSED(run2)
}

TEST_F(NumberingTest, UserValuesAreCopiedExceptReadOnlyOnes)
{
    ASSERT_EQ(mManager->AddTrialParameter(kUser, QStringLiteral("Angle"), Attribute::UserParameter), 0);
    ASSERT_EQ(mManager->AddTrialParameter(kUserReadOnly, QStringLiteral("Fixed"),
                                          Attribute::UserParameter | Attribute::ReadOnly),
              0);
    const ExperimentUID one = AddTrial(1);
    QVariant angle(30), fixed(QStringLiteral("lab"));
    mManager->SetTrialParameterValue(1, kUser, angle);
    // Trial 1 needs a read-only value of its own, or finding none in trial 2 would prove nothing.
    mManager->ForceSetDataParameterValue(one, kUserReadOnly, fixed);
    AddTrial(2);
    ParameterEventRecorder recorder;
    recorder.ListenToValues(*mManager);
    // The target comes first and the source second, so trial 2 receives the values of trial 1.
    mManager->CopyUserTrialParameterValues(2, 1);

    QVariant out;
    ASSERT_EQ(mManager->GetTrialParameterValue(out, 2, kUser), 0);
    EXPECT_EQ(out, angle);
    // Reading an unset value still returns 0 and replaces the earlier angle in out with an invalid
    // QVariant.
    ASSERT_EQ(mManager->GetTrialParameterValue(out, 2, kUserReadOnly), 0);
    EXPECT_FALSE(out.isValid());
    // Only the copied angle raises an event, and it carries the number of the target trial.
    ASSERT_EQ(recorder.mValues.size(), 1u);
    EXPECT_EQ(recorder.mValues[0].args.GetGroupNumber(), 2u);

    // Unknown numbers copy nothing.
    mManager->CopyUserTrialParameterValues(2, 9);
    mManager->CopyUserRunParameterValues(1, 2);
    EXPECT_EQ(recorder.mValues.size(), 1u);
}

TEST_F(NumberingTest, RunValuesAreCopiedBetweenRuns)
{
    ASSERT_EQ(mManager->AddRunParameter(kUser, QStringLiteral("Mass"), Attribute::UserParameter), 0);
    // With a null trial ID no trial preset can apply, so the value in run 2 can only come from the
    // copy.
    AddRun(1, ExperimentUID());
    AddRun(2, ExperimentUID());
    QVariant mass(2);
    mManager->SetRunParameterValue(1, kUser, mass);
    mManager->CopyUserRunParameterValues(2, 1);
    EXPECT_EQ(RunValue(2, kUser), mass);
}

} // namespace

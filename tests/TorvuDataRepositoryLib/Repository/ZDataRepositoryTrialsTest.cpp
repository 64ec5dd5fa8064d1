/*
 * Drives whole runs and trials through the repository and checks what deleting, recovering, moving
 * and naming them does to rows, data sets, events and the data timer. Record makes a finished run
 * without values, while tests that need values or an ongoing recording start and stop collection
 * themselves. A run's identifier is also the identifier of its set in each source, so tests keep
 * it to look on both sides after a deletion. TrialLog turns trial events into strings, which makes
 * their order and timing comparable.
 */
#include "RunControlFixture.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Sources/ZUserEnteredDataMeasurement.h"

#include <gtest/gtest.h>

namespace {

using Group = ZData::DataParameter::DataGroup;
using Mode = ZData::RecordingMode;
using Reason = ZData::DeleteRunReason;

// Records the trial events, with whether the trial's row existed when each
// arrived.
class TrialLog : public ZEventHandlerHost
{
public:
    // Only events raised after construction are logged, so a test creates the log once its
    // preparations are done.
    explicit TrialLog(ZDataRepository& repository) : mRepository(repository)
    {
        using D = ZTwoArgDelegate<TrialLog, TrialLog, ZData::IRepository&, ZData::TrialEventArgs&>;
        repository.TrialAdded.Subscribe(D(this, &TrialLog::OnAdded));
        repository.PreTrialDeleted.Subscribe(D(this, &TrialLog::OnPreDeleted));
        repository.TrialDeleted.Subscribe(D(this, &TrialLog::OnDeleted));
        repository.TrialUndeleted.Subscribe(D(this, &TrialLog::OnUndeleted));
        repository.CurrentTrialChanged.Subscribe(D(this, &TrialLog::OnCurrent));
        using M = ZTwoArgDelegate<TrialLog, TrialLog, ZData::IRepository&, ZData::ZRunMovedToTrialEventArgs&>;
        // A move carries other arguments than the remaining events, hence the second delegate
        // type.
        repository.RunMovedToTrial.Subscribe(M(this, &TrialLog::OnMoved));
    }
    // Tests compare the whole list and clear it between steps, so an unexpected extra event fails
    // the comparison too.
    QStringList mLog;

private:
    // Writes event, trial number, recoverable flag and row state. A recoverable deletion of trial
    // 7 gives "pre-deleted 7 1 exists" and then "deleted 7 1 gone". The row is looked up while the
    // event is being handled, which is what shows on which side of the change it was raised.
    void Note(const char* what, const ZData::TrialEventArgs& a)
    {
        mLog << QString("%1 %2 %3 %4")
                    .arg(what)
                    .arg(a.mTrialNumber)
                    .arg(a.mKeepRecoverable)
                    .arg(mRepository.DoesTrialExist(a.mTrialNumber) ? "exists" : "gone");
    }
    void OnAdded(ZData::IRepository&, ZData::TrialEventArgs& a) { Note("added", a); }
    void OnPreDeleted(ZData::IRepository&, ZData::TrialEventArgs& a) { Note("pre-deleted", a); }
    void OnDeleted(ZData::IRepository&, ZData::TrialEventArgs& a) { Note("deleted", a); }
    void OnUndeleted(ZData::IRepository&, ZData::TrialEventArgs& a) { Note("undeleted", a); }
    void OnCurrent(ZData::IRepository&, ZData::TrialEventArgs& a) { Note("current", a); }
    void OnMoved(ZData::IRepository&, ZData::ZRunMovedToTrialEventArgs& a)
    {
        mLog << QString("moved %1 %2 %3").arg(a.mRunNumber).arg(a.mPreviousTrialNumber).arg(a.mNewTrialNumber);
    }
    // Held by reference and used in each trial handler, so the repository must outlive the log.
    ZDataRepository& mRepository;
};

class RunsAndTrialsTest : public RunControlTest
{
protected:
    // AddUserEnteredData returns only a token, so the column object is fetched through its source
    // identifier. With deletionFollowsRuns false the column keeps its set when the run is deleted.
    // The result can be null, and callers have to check it, because a gtest ASSERT cannot be used
    // in a function that returns a value.
    ZUserEnteredDataMeasurement* Column(const QString& name, bool deletionFollowsRuns)
    {
        const ZDataToken token = mRepository->AddUserEnteredData(name, ZData::DataType::Numeric, true);
        auto* column = dynamic_cast<ZUserEnteredDataMeasurement*>(mRepository->FindDataSource(token.GetDataSourceID()));
        EXPECT_NE(column, nullptr);
        if (column)
            column->SetDataSetDeletionFollowsRuns(deletionFollowsRuns);
        return column;
    }
    // Starts and stops at once, which leaves the run with a row and sets but no values. The
    // identifier is read between the two calls, while that set is the one being collected.
    ExperimentUID Record(unsigned int number, const QString& name)
    {
        mRepository->StartCollectingRunData(Group::Run, number, name, Mode::Continuous, 0.0, false,
                                            ZData::MaxTimeValue);
        const ExperimentUID id = mRepository->GetCollectionDataSetID();
        mRepository->StopCollectingRunData();
        return id;
    }
};

TEST_F(RunsAndTrialsTest, TheDataTimerIsResetOnlyWhenIdle)
{
    Sensor motion = AddSensor("Motion", 0.1);
    Record(1, "First");
    mRepository->StartCollectingRunData(Group::Run, 2, "Second", Mode::Continuous, 0.0, false, ZData::MaxTimeValue);
    // Gives the timer a stored value that a reset would wipe out; without it the later checks
    // could not tell a reset from an unused timer.
    Timer()->SetCurrentTimeValue(ZDataValue(3.0), false);
    ASSERT_FALSE(Timer()->GetLastStoredTimeValue().IsEmpty());

    // Recording run 2: deleting run 1 leaves the clock alone.
    mRepository->DeleteDataRun(Group::Run, 1, false, Reason::UserDeletedRun);
    EXPECT_FALSE(Parameters()->RunParameterSetExists(1u));
    EXPECT_DOUBLE_EQ(Timer()->GetLastStoredTimeValue().GetValue(), 3.0);

    mRepository->StopCollectingRunData();
    // The value outlives the stop, so the reset seen below comes from the deletion.
    ASSERT_FALSE(Timer()->GetLastStoredTimeValue().IsEmpty());
    // Looked up now because the row that links number 2 to its identifier is deleted on the next
    // line.
    const ExperimentUID second = Parameters()->GetUniqueRunGroupID(2);
    mRepository->DeleteDataRun(Group::Run, 2, false, Reason::UserDeletedRun);
    EXPECT_TRUE(Timer()->GetLastStoredTimeValue().IsEmpty());
    EXPECT_EQ(motion.mMeasurement->GetDataSet(second), nullptr);
}

// The two columns differ only in the deletion flag, so the same run deletion must take the set of
// one and leave the set of the other.
TEST_F(RunsAndTrialsTest, ATrackingColumnKeepsItsSetRenamedAfterTheRun)
{
    Sensor motion = AddSensor("Motion", 0.1);
    ZUserEnteredDataMeasurement* notes = Column("Notes", false);
    ZUserEnteredDataMeasurement* following = Column("Following", true);
    ASSERT_TRUE(notes && following);
    const ExperimentUID run = Record(1, "Morning");
    ASSERT_NE(notes->GetDataSet(run), nullptr);
    ASSERT_NE(following->GetDataSet(run), nullptr);
    // The run's set takes its name from the row; the row is renamed through it.
    notes->GetDataSet(run)->SetName("Evening");
    // Renaming one source's set reached the run's row, so the new name belongs to the run as a
    // whole.
    ASSERT_EQ(RunValue(run, ZData::DataParameter::RunName).toString(), "Evening");

    mRepository->DeleteDataRun(Group::Run, 1, true, Reason::UserDeletedRun);
    EXPECT_FALSE(Parameters()->RunParameterSetExists(run));
    EXPECT_EQ(motion.mMeasurement->GetDataSet(run), nullptr);
    EXPECT_EQ(following->GetDataSet(run), nullptr);
    ASSERT_NE(notes->GetDataSet(run), nullptr);
    // The row that supplied the name no longer exists, yet the set left behind must still answer
    // with the last name and not with "Morning".
    EXPECT_EQ(notes->GetDataSet(run)->GetName(), "Evening");

    // Recovered with its row and the sets that followed the run.
    mRepository->RecoverDataRun(run);
    EXPECT_TRUE(Parameters()->RunParameterSetExists(run));
    EXPECT_NE(motion.mMeasurement->GetDataSet(run), nullptr);
    EXPECT_NE(following->GetDataSet(run), nullptr);
}

// Also separates having a set from having values: a run from Record passes DoesRunDataSetExist but
// not DoesRunDataExistInAnySet.
TEST_F(RunsAndTrialsTest, ARunNumberWithoutARowChangesNothing)
{
    Sensor motion = AddSensor("Motion", 0.1);
    const ExperimentUID run = Record(1, "Run");
    mRepository->DeleteDataRun(Group::Run, 5, false, Reason::UserDeletedRun);
    EXPECT_TRUE(Parameters()->RunParameterSetExists(run));
    EXPECT_NE(motion.mMeasurement->GetDataSet(run), nullptr);
    EXPECT_TRUE(mRepository->DoesRunDataSetExist(Group::Run, 1));
    EXPECT_FALSE(mRepository->DoesRunDataSetExist(Group::Run, 2));
    // The run holds no values yet.
    EXPECT_FALSE(mRepository->DoesRunDataExistInAnySet(Group::Run, 1));

    mRepository->StartCollectingRunData(Group::Run, 2, "Second", Mode::Continuous, 0.0, false, ZData::MaxTimeValue);
    // Sent between start and stop so that the values land in run 2.
    motion.mHardware->SendSeries(0.0, 0.1, 3);
    mRepository->StopCollectingRunData();
    EXPECT_TRUE(mRepository->DoesRunDataExistInAnySet(Group::Run, 2));
}

// Called with the Run group, DeleteDataSets and RecoverDataSets leave the set where it is. Runs
// are deleted through DeleteDataRun, which takes care of the row too.
TEST_F(RunsAndTrialsTest, OnlySnapshotGroupsAreDeletedTogether)
{
    Sensor motion = AddSensor("Motion", 0.1);
    const ExperimentUID run = Record(1, "Run");
    mRepository->DeleteDataSets(Group::Run, run, true);
    EXPECT_NE(motion.mMeasurement->GetDataSet(run), nullptr);
    mRepository->RecoverDataSets(Group::Run, run);
    EXPECT_NE(motion.mMeasurement->GetDataSet(run), nullptr);
}

TEST_F(RunsAndTrialsTest, TrialEventsComeInOrder)
{
    TrialLog log(*mRepository);
    const ExperimentUID trial = mRepository->AddTrial(7, "Seventh");
    ASSERT_NE(trial, ZData::NullUniqueGroupID);
    // A number already in use gives the null identifier and raises no second event, so the log
    // below holds a single entry.
    EXPECT_EQ(mRepository->AddTrial(7, "Again"), ZData::NullUniqueGroupID);
    EXPECT_EQ(log.mLog, QStringList({"added 7 0 exists"}));
    log.mLog.clear();

    mRepository->SetCurrentTrial(7);
    EXPECT_EQ(mRepository->GetCurrentTrial(), 7u);
    // There is no trial 99, so trial 7 stays current and no event is raised.
    mRepository->SetCurrentTrial(99);
    EXPECT_EQ(mRepository->GetCurrentTrial(), 7u);
    EXPECT_EQ(log.mLog, QStringList({"current 7 0 exists"}));
    log.mLog.clear();

    mRepository->DeleteTrial(7, true);
    EXPECT_EQ(log.mLog, QStringList({"pre-deleted 7 1 exists", "deleted 7 1 gone"}));
    log.mLog.clear();
    // The trial is already deleted, so repeating the call is silent.
    mRepository->DeleteTrial(7, true);
    EXPECT_TRUE(log.mLog.isEmpty());

    // Recovery takes the identifier returned by AddTrial, not the trial number.
    mRepository->RecoverTrial(trial);
    EXPECT_EQ(log.mLog, QStringList({"undeleted 7 0 exists"}));
    log.mLog.clear();
    // Works directly on the live trial and, unlike DeleteTrial, raises none of the logged events.
    mRepository->PermanentlyDeleteTrial(trial);
    EXPECT_FALSE(mRepository->DoesTrialExist(7));
    EXPECT_TRUE(log.mLog.isEmpty());
}

// MoveRunToTrial reports through its return value: 0 for a move, and 6, 3 or 5 for the three
// refusals in the order tested. Only the 0 case may raise an event.
TEST_F(RunsAndTrialsTest, ARefusedMoveRaisesNothing)
{
    AddSensor("Motion", 0.1);
    mRepository->AddTrial(1, "First");
    // Must come before recording, since the run is filed under the trial that is current at that
    // time.
    mRepository->SetCurrentTrial(1);
    Record(1, "Run");
    const unsigned int current = Parameters()->GetCorrespondingTrialNumberForRunNumber(1);
    ASSERT_EQ(current, 1u);
    mRepository->AddTrial(current + 1, "Next");
    TrialLog log(*mRepository);

    // No such trial; the trial it is in already; no such run.
    EXPECT_EQ(mRepository->MoveRunToTrial(1, 42), 6);
    EXPECT_EQ(mRepository->MoveRunToTrial(1, current), 3);
    EXPECT_EQ(mRepository->MoveRunToTrial(9, current + 1), 5);
    EXPECT_TRUE(log.mLog.isEmpty());

    EXPECT_EQ(mRepository->MoveRunToTrial(1, current + 1), 0);
    // With current equal to 1 the expected entry is "moved 1 1 2": run, previous trial, new trial.
    EXPECT_EQ(log.mLog, QStringList({QString("moved 1 %1 %2").arg(current).arg(current + 1)}));
    EXPECT_EQ(Parameters()->GetCorrespondingTrialNumberForRunNumber(1), current + 1);
}

TEST_F(RunsAndTrialsTest, DataSetNamesPreferTheRunsName)
{
    Sensor motion = AddSensor("Motion", 0.1);
    const ExperimentUID run = Record(1, "Morning");
    ZDataToken token = motion.mMeasurement->GetDataToken();
    token.SetDataSetID(run);
    QString name;
    EXPECT_TRUE(mRepository->GetDataSetName(name, token));
    EXPECT_EQ(name, "Morning");
    // Without a source the run's row still names it.
    ZDataToken bare;
    // This token has a set but no source, so the name can only come from the run's row.
    bare.SetDataSetID(run);
    EXPECT_TRUE(mRepository->GetDataSetName(name, bare));
    EXPECT_EQ(name, "Morning");
    ZData::DataParameter::DataGroup::Enum group = Group::None;
    unsigned int number = 0;
    mRepository->GetDataGroupAndNumber(token, group, number);
    EXPECT_EQ(group, Group::Run);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(mRepository->GetDataSetIDFromDataGroupID(motion.mMeasurement->GetID(), Group::Run, 1), run);
    // Run 2 was never recorded, so the reverse lookup from group and number ends in the null set.
    EXPECT_EQ(mRepository->GetDataSetIDFromDataGroupID(motion.mMeasurement->GetID(), Group::Run, 2), ZData::NullSetID);
    QList<ZData::DataParameter::DataGroup::Enum> groups;
    mRepository->GetListOfDataGroupsForDataSource(motion.mMeasurement->GetID(), groups);
    EXPECT_EQ(groups, QList<ZData::DataParameter::DataGroup::Enum>({Group::Run}));

    // A set of another group has no row: its own name answers.
    mRepository->StartCollectingRunData(Group::UserEnteredData, 1, "Other", Mode::Continuous, 0.0, false,
                                        ZData::MaxTimeValue);
    // Collecting under another group gives the sensor a set that has no run row behind it.
    const ExperimentUID other = mRepository->GetCollectionDataSetID();
    mRepository->StopCollectingRunData();
    ASSERT_NE(motion.mMeasurement->GetDataSet(other), nullptr);
    motion.mMeasurement->GetDataSet(other)->SetName("Own");
    token.SetDataSetID(other);
    EXPECT_TRUE(mRepository->GetDataSetName(name, token));
    EXPECT_EQ(name, "Own");
    bare.SetDataSetID(other);
    // Neither a row nor a source can supply a name now, so the call fails and clears what the
    // previous call had left.
    EXPECT_FALSE(mRepository->GetDataSetName(name, bare));
    EXPECT_TRUE(name.isEmpty());
}

// Each call has one half wrong: first a live sensor with a set it does not have, then an existing
// set with an unknown source.
TEST_F(RunsAndTrialsTest, OffsetsNeedALiveMeasurementWithTheSet)
{
    Sensor motion = AddSensor("Motion", 0.1);
    const ExperimentUID run = Record(1, "Run");
    EXPECT_EQ(mRepository->OffsetIndependentData(motion.mMeasurement->GetID(), NewID(), 1.0),
              ZData::DataError::InvalidValue);
    EXPECT_EQ(mRepository->OffsetDependentData(NewID(), run, 1.0), ZData::DataError::InvalidValue);
}

} // namespace

/*
 * Tests the recording state machine of experiment control: which moves it accepts, how conditions,
 * hardware triggers and full disks start or end a recording, and what becomes of the runs. Most
 * tests build on the fixture, which logs events in order; Take returns that log and empties it, so
 * a check covers only what happened since the last one. Some changes are deferred, so tests send
 * points and then wait while pending work runs. A test that expects a normal run to survive its
 * stop must send a point first, since empty runs are deleted.
 */
#include "ExperimentControlFixture.h"

#include "Conditions/ZStartStopCondition.h"
#include "Namespaces/Namespace.h"
#include "Sources/ZTimeMeasurement.h"

#include <QCoreApplication>
#include <QDomElement>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {

using ExperimentControls::State;
using ExperimentControls::ZExperimentControl;
using Mode = ZData::RecordingMode;
using Reason = ZData::DeleteRunReason;

// Reading the table by row: Idle may go to Waiting or Recording, Waiting to Idle or Recording, and
// Recording only back to Idle. Staying in a state counts as a refused move, and Playback and
// Monitoring can be neither entered nor left this way. The same numbers appear in the log, where
// "state 0->2" is Idle to Recording.
TEST(ExperimentControlMovesTest, OnlyTheRecordingMovesAreAccepted)
{
    // Rows: from Idle, Waiting, Recording, Playback, Monitoring; columns: to the same.
    const bool expected[5][5] = {
        {false, true, true, false, false},  {true, false, true, false, false}, {true, false, false, false, false},
        {false, false, false, false, false}, {false, false, false, false, false},
    };
    for (int from = 0; from < 5; ++from)
        for (int to = 0; to < 5; ++to)
            EXPECT_EQ(ZExperimentControl::IsValidMove(State::Enum(from), State::Enum(to)), expected[from][to])
                << from << " -> " << to;
}

// Pins the order of a start: hardware prepared, collection begun, run announced, then the state
// change, so a listener to the state change finds the run already there.
TEST_F(ExperimentControlTest, ARecordingPreparesTheHardwareBeforeItsRunAndEndsInIdle)
{
    Sensor motion = AddSensor("Motion", 0.1);
    // Set beforehand so that the check below shows the start clearing it.
    mHardware->mIgnoreIncomingData = true;
    ASSERT_TRUE(mControl->GetCanStartRecording());
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    EXPECT_EQ(run.GetValue(), 1u);
    EXPECT_EQ(Take(), QStringList({"prepare", "collect 1", "run 1", "state 0->2"}));
    EXPECT_FALSE(mRunExistedAtPrepare);
    EXPECT_FALSE(mHardware->mIgnoreIncomingData);
    EXPECT_TRUE(mHardware->IsSampling());
    EXPECT_EQ(mControl->GetState(), State::Recording);

    motion.mHardware->SendPoints({{0.0, 1.0}, {0.1, 2.0}, {0.2, 3.0}});
    EXPECT_EQ(Values(motion, 1), QVector<double>({1.0, 2.0, 3.0}));

    mControl->StopActivity();
    EXPECT_FALSE(mHardware->IsSampling());
    // No deletion appears here because the run received values.
    EXPECT_EQ(Take(), QStringList({"collect stop", "state 2->0"}));
    EXPECT_EQ(mControl->GetRunIDs(), QList<unsigned int>({1u}));
    EXPECT_EQ(mControl->GetCurrentRunID().GetValue(), 1u);
    EXPECT_EQ(mControl->GetUniqueRunGroupID(1), motion.mMeasurement->GetDataSet(mControl->GetUniqueRunGroupID(1))
                                                     ->GetDataInfo()
                                                     ->GetSetID());
}

// A refusal is silent as well as without effect: no event is logged, and a refused start leaves
// the caller's run ID at 1.
TEST_F(ExperimentControlTest, RefusedMovesChangeNothing)
{
    Namespaces::ZNumberedObjectID run;
    EXPECT_FALSE(mControl->GetCanStartRecording()) << "no sensor";
    EXPECT_FALSE(mControl->StartRecording(run));
    mControl->StopActivity();
    EXPECT_TRUE(Take().isEmpty());
    EXPECT_EQ(mControl->GetState(), State::Idle);

    AddSensor("Motion");
    ASSERT_TRUE(mControl->StartRecording(run));
    Take();
    EXPECT_FALSE(mControl->GetCanStartRecording());
    EXPECT_FALSE(mControl->StartRecording(run)) << "already recording";
    EXPECT_TRUE(Take().isEmpty());
    EXPECT_EQ(run.GetValue(), 1u);
    mControl->StopActivity();
}

TEST_F(ExperimentControlTest, RunningCodeRecordsWithoutSensors)
{
    mControl->SetRunningCode(true);
    EXPECT_TRUE(mControl->GetCanStartRecording());
    Namespaces::ZNumberedObjectID run;
    EXPECT_TRUE(mControl->StartRecording(run));
    mControl->StopActivity();
    EXPECT_EQ(mControl->GetState(), State::Idle);
}

TEST_F(ExperimentControlTest, AStartConditionWaitsForAValueAboveItsThreshold)
{
    Sensor motion = AddSensor("Motion", 0.1);
    ZStartStopCondition* start = Settings()->StartCondition();
    start->SetDataSource(motion.mHardware->GetExperimentUID());
    start->SetBehavior(ZData::TriggerMode::IsAbove);
    start->SetValueThreshold(ZPhysicalQuantity(2.0, ZData::UnitType::Unitless));
    start->SetActive(true);

    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    // While waiting, the collection runs in mode 4 and the run already exists; the trigger later
    // restarts the collection in mode 1 without a stop or a second run in the log.
    EXPECT_EQ(Take(), QStringList({"prepare", "collect 4", "run 1", "state 0->1"}));
    EXPECT_TRUE(start->IsTesting());

    // The last value equals the threshold, and IsAbove needs more than 2.0, so the wait below runs
    // to its timeout.
    motion.mHardware->SendPoints({{0.0, 1.0}, {0.1, 1.5}, {0.2, 2.0}});
    EXPECT_FALSE(WaitForState(State::Recording));
    motion.mHardware->SendPoints({{0.3, 2.5}, {0.4, 1.0}});
    ASSERT_TRUE(WaitForState(State::Recording));
    EXPECT_EQ(Take(), QStringList({"collect 1", "state 1->2"}));
    EXPECT_FALSE(start->IsTesting());
    motion.mHardware->SendPoints({{0.5, 4.0}});
    mControl->StopActivity();
    // Kept from the trigger at 0.3 on.
    EXPECT_EQ(Values(motion, 1), QVector<double>({2.5, 1.0, 4.0}));
}

TEST_F(ExperimentControlTest, AStopConditionOnTimeStopsAtItsThreshold)
{
    Sensor motion = AddSensor("Motion", 0.1);
    ZStartStopCondition* stop = Settings()->StopCondition();
    // The source is the time measurement, so the threshold of 0.25 is compared with sample times
    // and not with the sensor's values: 0.2 goes on, 0.3 stops.
    stop->SetDataSource(mRepository->GetMasterTimeMeasurement()->GetID());
    stop->SetBehavior(ZData::TriggerMode::IsAbove);
    stop->SetValueThreshold(ZPhysicalQuantity(0.25, ZData::UnitType::Seconds));
    stop->SetActive(true);

    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    EXPECT_TRUE(stop->IsTesting());
    motion.mHardware->SendPoints({{0.0, 1.0}, {0.1, 2.0}, {0.2, 3.0}});
    EXPECT_FALSE(WaitForState(State::Idle));
    motion.mHardware->SendPoints({{0.3, 4.0}, {0.4, 5.0}});
    ASSERT_TRUE(WaitForState(State::Idle));
    EXPECT_FALSE(stop->IsTesting());
    EXPECT_FALSE(mHardware->IsSampling());
    // Only the first three values are compared, which leaves open whether the points at 0.3 and
    // 0.4 are kept.
    EXPECT_EQ(Values(motion, 1).mid(0, 3), QVector<double>({1.0, 2.0, 3.0}));
}

// The hardware watches the level here, so the control moves straight to Recording and does not
// test the condition itself. The condition's settings must arrive in the trigger state: level 1.5,
// 0.01 before and 0.05 after the trigger.
TEST_F(ExperimentControlTest, AOneShotHardwareTriggerIsArmedAndEndsTheActivityAtItsBurst)
{
    Sensor motion = AddSensor("Motion", 0.001);
    ZStartStopCondition* start = Settings()->StartCondition();
    start->SetDataSource(motion.mHardware->GetExperimentUID());
    start->SetBehavior(ZData::TriggerMode::PositiveEdge);
    start->SetValueThreshold(ZPhysicalQuantity(1.5, ZData::UnitType::Unitless));
    start->SetOneShot(true);
    start->SetUseHardwareConditionTriggering(true);
    start->SetKeepPreTriggeredData(true);
    start->SetDataLength(Conditions::ConditionBuffers(ZDuration(0.01, ZData::UnitType::Seconds),
                                                      ZDuration(0.05, ZData::UnitType::Seconds)));
    start->SetActive(true);

    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    EXPECT_EQ(mControl->GetState(), State::Recording) << "the hardware waits, not the control";
    EXPECT_FALSE(start->IsTesting());
    // Held by reference, so the checks after the stop see the disarmed state and not a copy from
    // the start.
    const TorvuTriggerState& trigger = mHardware->mTriggerState;
    EXPECT_TRUE(trigger.IsHardwareConditionTriggering());
    EXPECT_EQ(trigger.mMode, int(ZData::TriggerMode::PositiveEdge));
    EXPECT_TRUE(trigger.mOneShot);
    EXPECT_DOUBLE_EQ(trigger.mLevel, 1.5);
    EXPECT_DOUBLE_EQ(trigger.mPreTriggerSize, 0.01);
    EXPECT_DOUBLE_EQ(trigger.mPostTriggerSize, 0.05);
    Take();

    // The point gives the run a value; without it the stop would delete the run and log that too.
    motion.mHardware->SendPoints({{0.0, 1.0}});
    mHardware->BurstDone.Raise(0);
    ASSERT_TRUE(WaitForState(State::Idle));
    EXPECT_EQ(Take(), QStringList({"collect stop", "state 2->0"}));
    EXPECT_FALSE(trigger.IsHardwareConditionTriggering());
    EXPECT_EQ(trigger.mMode, int(ZData::TriggerMode::None));
}

// One-shot is not set, so a finished burst leaves the recording running, and the trigger is found
// disarmed only after the explicit stop.
TEST_F(ExperimentControlTest, ABurstOfARepeatingTriggerKeepsRecording)
{
    Sensor motion = AddSensor("Motion", 0.001);
    ZStartStopCondition* start = Settings()->StartCondition();
    start->SetDataSource(motion.mHardware->GetExperimentUID());
    start->SetUseHardwareConditionTriggering(true);
    start->SetActive(true);
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    mHardware->BurstDone.Raise(0);
    EXPECT_FALSE(WaitForState(State::Idle));
    mControl->StopActivity();
    EXPECT_FALSE(mHardware->mTriggerState.IsHardwareConditionTriggering()) << "disarmed at the stop";
}

// The first logged number is the control's own error code, 13, and the second is the hardware's 77
// passed through unchanged.
TEST_F(ExperimentControlTest, AHardwareErrorIsPassedOnWithItsCode)
{
    Zelka::ErrorEventArgs args(2, 77, false);
    mHardware->Error.Raise(*mHardware, args);
    EXPECT_EQ(Take(), QStringList({"error 13 77"}));
}

// A recording onto a disk that fills up stops as a stop condition stops it, after
// the data delivery that met the full disk, and says so once; the values kept read
// back and are saved. Started again on the still full disk, it stops again at once.
TEST_F(ExperimentControlTest, ARecordingOntoAFullDiskStopsAndSaysSoOnceKeepingItsValues)
{
    SmallDataDisk disk(mStaging, 1024);
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason();
    Sensor motion = AddSensor("Motion", 0.1);
    Namespaces::ZNumberedObjectID run;
    ZDataSet* set = StartRecordingOf(motion, run);
    ASSERT_NE(set, nullptr);
    // Batches hold 1000 points, so if the disk had room for 65300, the loop would end with 66000
    // sent and 65300 kept.
    const unsigned int sent = SendUntilDropped(motion, *set);
    const unsigned int kept = set->GetDataSize();
    EXPECT_LT(kept, sent);
    EXPECT_GT(kept, 60000u) << "most of the disk holds values";
    // The event loop has had no turn since the failed write, so the stop is still pending and
    // comes only in the wait below.
    EXPECT_EQ(mControl->GetState(), State::Recording) << "stopped outside the data delivery";
    ASSERT_TRUE(WaitForState(State::Idle));
    EXPECT_FALSE(mHardware->IsSampling());
    // Points that arrive after the stop must add neither a value nor a second notice. The wait on
    // a condition that is never true gives late work time to run.
    motion.mHardware->SendSeries(sent * 0.1, 0.1, 1000);
    OstranaTest::WaitUntil([] { return false; }, 50);
    EXPECT_EQ(Take(), QStringList({"collect stop", "state 2->0", "error 15 0"}));
    EXPECT_EQ(mControl->GetRunIDs(), QList<unsigned int>({1u}));

    const QVector<double> values = Values(motion, 1);
    EXPECT_EQ(values.size(), int(kept));
    // Each kept value must read back as the 1.0 that was sent, so a partly written one would show.
    EXPECT_EQ(values.count(1.0), int(kept));
    QDomElement element = mStaging.NewElement(QStringLiteral("DataSet"));
    set->Save(element);
    ZDataSet opened(nullptr);
    opened.Open(element);
    ASSERT_EQ(opened.GetDataSize(), kept);
    // Mismatches are counted so that a damaged file gives one failure and not one for every row.
    // Times are compared with a tolerance, as i * 0.1 is not exact in binary.
    int wrong = 0;
    for (unsigned int i = 0; i < kept; ++i) {
        ZDataValue time, value;
        opened.GetIndependentValueAtIndex(i, time);
        opened.GetDataAtIndex(i, value);
        if (value.GetValue() != 1.0 || std::abs(time.GetValue() - i * 0.1) > 1e-6)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "saved and opened again";

    // The full disk does not prevent the start; the recording ends once points arrive. Only the
    // error is pinned down, once and last, so the rest of the log may vary.
    ASSERT_TRUE(mControl->StartRecording(run));
    motion.mHardware->SendSeries(0.0, 0.1, 1000);
    ASSERT_TRUE(WaitForState(State::Idle));
    OstranaTest::WaitUntil([] { return false; }, 50);
    const QStringList again = Take();
    EXPECT_EQ(again.filter("error").size(), 1) << again.join(", ").toStdString();
    EXPECT_EQ(again.last(), "error 15 0");
    EXPECT_EQ(Values(motion, 1).size(), int(kept)) << "the first run as it was";
}

// Points arriving back to back onto a full disk, the event loop given one turn
// after each batch and no pause: batches that take longer than the notice's
// timer period and batches far shorter. The recording stops soon after the disk
// filled, once, and says why once.
TEST_F(ExperimentControlTest, AFastRecordingOntoAFullDiskStopsOnceAndSaysSo)
{
    // Both cases send 600000 points, as 60 batches of 10000 or 6000 batches of 100, which is meant
    // to overflow the disk either way.
    struct Case
    {
        unsigned int batch;
        int batches;
    };
    Sensor motion = AddSensor("Motion", 0.1);
    for (const Case& c : {Case{10000, 60}, Case{100, 6000}}) {
        SmallDataDisk disk(mStaging, 1024);
        if (!disk.IsMounted())
            GTEST_SKIP() << disk.Reason();
        Namespaces::ZNumberedObjectID run;
        ZDataSet* set = StartRecordingOf(motion, run);
        ASSERT_NE(set, nullptr);
        unsigned int sent = 0;
        unsigned int sentWhileRecording = 0;
        QElapsedTimer clock;
        // Both times stay at -1 until their event is seen. The stop is noticed at the top of the
        // pass after the event turn that made it, so a stop in the very last turn leaves stopped
        // at -1.
        qint64 firstDrop = -1;
        qint64 stopped = -1;
        clock.start();
        for (int i = 0; i < c.batches; ++i) {
            if (mControl->GetState() == State::Recording)
                sentWhileRecording += c.batch;
            else if (stopped < 0)
                stopped = clock.elapsed();
            // Times go on from the last batch: with batches of 100 the third starts at 200 * 0.1 =
            // 20 s.
            motion.mHardware->SendSeries(sent * 0.1, 0.1, c.batch);
            sent += c.batch;
            if (firstDrop < 0 && set->GetDataSize() < sent)
                firstDrop = clock.elapsed();
            // The only turn this loop gives to the event loop after a batch; without it the
            // deferred stop could not run during the sending.
            QCoreApplication::processEvents();
        }
        // Taken before the wait, so the stop must have come during the sending and cannot be
        // credited to the pause that follows.
        const State::Enum state = mControl->GetState();
        OstranaTest::WaitUntil([] { return false; }, 50);
        const unsigned int kept = set->GetDataSize();
        std::cout << "batches of " << c.batch << ": " << sent << " points sent, " << sentWhileRecording
                  << " while recording, " << kept << " kept, " << sentWhileRecording - kept
                  << " dropped while recording; state after the last batch " << int(state) << "; stopped "
                  << stopped - firstDrop << " ms after the first drop" << std::endl;
        EXPECT_EQ(state, State::Idle) << "batches of " << c.batch;
        EXPECT_GT(kept, 60000u) << "batches of " << c.batch;
        // Checked before the difference is used. A stop that was not seen would give -1 minus the
        // first drop, a negative number that passes the limit of 250, which is why stopped has a
        // check of its own.
        ASSERT_GE(firstDrop, 0);
        EXPECT_GE(stopped, 0) << "batches of " << c.batch;
        EXPECT_LT(stopped - firstDrop, 250) << "batches of " << c.batch;
        EXPECT_EQ(Take(), QStringList({"collect stop", "state 2->0", "error 15 0"})) << "batches of " << c.batch;
        // The second case records a further run, so its number is taken from run and not fixed at
        // 1.
        EXPECT_EQ(Values(motion, run.GetValue()).size(), int(kept));
    }
}

// A recording stopped between the failed write and the full disk's notice, by
// the page or by its stop condition, is not stopped again, and still says that
// the disk was full: values were lost.
TEST_F(ExperimentControlTest, ARecordingStoppedBeforeTheFullDisksNoticeStillSaysSoOnce)
{
    Sensor motion = AddSensor("Motion", 0.1);
    for (const bool byCondition : {false, true}) {
        SmallDataDisk disk(mStaging, 1024);
        if (!disk.IsMounted())
            GTEST_SKIP() << disk.Reason();
        ZStartStopCondition* stop = Settings()->StopCondition();
        stop->SetDataSource(motion.mHardware->GetExperimentUID());
        stop->SetBehavior(ZData::TriggerMode::IsAbove);
        // The series carries 1.0, below this threshold, so only the single point of 9.0 sent later
        // meets the condition.
        stop->SetValueThreshold(ZPhysicalQuantity(5.0, ZData::UnitType::Unitless));
        stop->SetActive(byCondition);
        Namespaces::ZNumberedObjectID run;
        ZDataSet* set = StartRecordingOf(motion, run);
        ASSERT_NE(set, nullptr);
        const unsigned int sent = SendUntilDropped(motion, *set);
        // Both branches act before the event loop runs again, so the notice of the full disk is
        // still outstanding. The log must come out the same for both, with one stop and one error.
        if (byCondition)
            motion.mHardware->SendPoints({{sent * 0.1, 9.0}});
        else
            mControl->StopActivity();
        ASSERT_TRUE(WaitForState(State::Idle));
        OstranaTest::WaitUntil([] { return false; }, 50);
        EXPECT_EQ(Take(), QStringList({"collect stop", "state 2->0", "error 15 0"}))
            << (byCondition ? "stop condition" : "the page's stop");
        stop->SetActive(false);
    }
}

// An overflow outside a recording (a calculation's or an edited storage) stops nothing and is not
// experiment control's to report.
TEST_F(ExperimentControlTest, AnOverflowOutsideARecordingIsNotReported)
{
    // Raised straight on the repository with no recording started; the short wait gives a deferred
    // report time to appear if there were one.
    mRepository->NotifyDataStorageOverflow();
    OstranaTest::WaitUntil([] { return false; }, 50);
    EXPECT_TRUE(Take().isEmpty());
    EXPECT_EQ(mControl->GetState(), State::Idle);
}

// Adds an integer parameter to the fixture; the test casts it to a recording mode, so the suite's
// values must be valid modes.
class KeepSampleTest : public ExperimentControlTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(KeepSampleTest, OnlyManualRecordingKeepsSamples)
{
    const Mode::Enum mode = Mode::Enum(GetParam());
    Sensor motion = AddSensor("Motion", 0.1);
    Settings()->SetRecordingMode(mode);
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    Take();
    motion.mHardware->SendPoints({{0.0, 3.5}});
    mControl->KeepSample();
    // Manual mode stores the latest value in row 0 and moves the target on to row 1. The other
    // modes refuse with error 6 and offer no target.
    if (mode == Mode::Manual) {
        EXPECT_TRUE(Take().isEmpty());
        EXPECT_EQ(Values(motion, 1), QVector<double>({3.5})) << "the value at the keep";
        ASSERT_EQ(mControl->GetManualSamplingTargets().size(), 1);
        EXPECT_EQ(mControl->GetManualSamplingTargets().first().mIndex, 1) << "the next row";
    } else {
        EXPECT_EQ(Take(), QStringList({"error 6 0"}));
        EXPECT_TRUE(mControl->GetManualSamplingTargets().isEmpty());
    }
    mControl->StopActivity();
}

INSTANTIATE_TEST_SUITE_P(Modes, KeepSampleTest, ::testing::Values(1, 2, 3));

// Each of the three deletions fails and reports error 14 on its own, so the log holds it three
// times.
TEST_F(ExperimentControlTest, DeletionsWithoutRunsRaiseNoRunsExist)
{
    EXPECT_FALSE(mControl->DeleteRun(Namespaces::ZNumberedObjectID(Namespaces::Namespace::Run, 1), false,
                                     Reason::UserDeletedRun));
    EXPECT_FALSE(mControl->DeleteLastRun(false, Reason::UserDeletedRun));
    EXPECT_FALSE(mControl->DeleteAllRuns(false, Reason::UserDeletedAllRuns));
    EXPECT_EQ(Take(), QStringList({"error 14 0", "error 14 0", "error 14 0"}));
}

TEST_F(ExperimentControlTest, RunsAreDeletedLastFirstOrAllTogether)
{
    Sensor motion = AddSensor("Motion");
    Namespaces::ZNumberedObjectID run;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(mControl->StartRecording(run));
        motion.mHardware->SendPoints({{0.0, 1.0}});
        mControl->StopActivity();
    }
    EXPECT_EQ(mControl->GetRunIDs(), QList<unsigned int>({1u, 2u, 3u}));
    Take();
    // Runs exist but number 7 does not: the call fails without an error event, unlike a deletion
    // with no runs at all.
    EXPECT_FALSE(mControl->DeleteRun(Namespaces::ZNumberedObjectID(Namespaces::Namespace::Run, 7), false,
                                     Reason::UserDeletedRun));
    EXPECT_TRUE(mControl->DeleteLastRun(false, Reason::UserDeletedRun));
    EXPECT_EQ(mControl->GetRunIDs(), QList<unsigned int>({1u, 2u}));
    EXPECT_TRUE(mControl->DeleteAllRuns(false, Reason::UserDeletedAllRuns));
    EXPECT_TRUE(mControl->GetRunIDs().isEmpty());
    // Deleting all goes from the lowest number up, so after run 3 the order is 1, then 2.
    EXPECT_EQ(Take(), QStringList({"deleted 3", "deleted 1", "deleted 2"}));
}

TEST_F(ExperimentControlTest, AStopDeletesTheRunNoValueReachedBeforeTheMoveToIdle)
{
    Sensor motion = AddSensor("Motion", 0.1);
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    Take();
    mControl->StopActivity();
    // The deletion is logged before the state change, so a listener that reacts to Idle already
    // sees the run list without the empty run.
    EXPECT_EQ(Take(), QStringList({"collect stop", "deleted 1", "state 2->0"}));
    EXPECT_TRUE(mControl->GetRunIDs().isEmpty());
    EXPECT_EQ(mControl->GetCurrentRunID().GetValue(), 0u);

    // The number is free again; a run with a value stays.
    ASSERT_TRUE(mControl->StartRecording(run));
    EXPECT_EQ(run.GetValue(), 1u);
    motion.mHardware->SendPoints({{0.0, 1.0}});
    Take();
    mControl->StopActivity();
    EXPECT_EQ(Take(), QStringList({"collect stop", "state 2->0"}));
    EXPECT_EQ(mControl->GetRunIDs(), QList<unsigned int>({1u}));
    EXPECT_EQ(mControl->GetCurrentRunID().GetValue(), 1u);
}

TEST_F(ExperimentControlTest, AStopWhileWaitingDeletesTheRunEvenWithPreStartValues)
{
    Sensor motion = AddSensor("Motion", 0.1);
    ZStartStopCondition* start = Settings()->StartCondition();
    start->SetDataSource(motion.mHardware->GetExperimentUID());
    start->SetBehavior(ZData::TriggerMode::IsAbove);
    start->SetValueThreshold(ZPhysicalQuantity(5.0, ZData::UnitType::Unitless));
    start->SetActive(true);
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    // Both values stay below 5, so the control is still waiting. What arrived before the start
    // does not count as recorded, and the stop deletes the run.
    motion.mHardware->SendPoints({{0.0, 1.0}, {0.1, 2.0}});
    Take();
    mControl->StopActivity();
    EXPECT_EQ(Take(), QStringList({"collect stop", "deleted 1", "state 1->0"}));
    EXPECT_TRUE(mControl->GetRunIDs().isEmpty());
}

TEST_F(ExperimentControlTest, AnEmptyRunAskedForIsKept)
{
    AddSensor("Motion", 0.1);
    // This mode exempts the run from the deletion that a stop otherwise applies to a run without
    // values.
    Settings()->SetRecordingMode(Mode::CreateEmptyRun);
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    Take();
    mControl->StopActivity();
    EXPECT_EQ(Take(), QStringList({"collect stop", "state 2->0"}));
    EXPECT_EQ(mControl->GetRunIDs(), QList<unsigned int>({1u}));
}

TEST_F(ExperimentControlTest, HarvestingALogMakesARunOfTheLoggedPoints)
{
    Sensor logger = AddSensor("Logger", 1.0);
    // The fake calls this during the export, so the points arrive while the harvest is collecting.
    mHardware->mOnExport = [&] { logger.mHardware->SendPoints({{0.0, 7.0}, {1.0, 8.0}}); };
    Zelka::SensorCollection sensors{logger.mSensor};
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartHarvestingData(sensors, run, false));
    EXPECT_EQ(run.GetValue(), 1u);
    EXPECT_EQ(mHardware->mExported, QStringList({"Logger"}));
    EXPECT_EQ(Values(logger, 1), QVector<double>({7.0, 8.0}));
    EXPECT_EQ(mControl->GetRunIDs(), QList<unsigned int>({1u}));
    EXPECT_EQ(mControl->GetState(), State::Idle);
    EXPECT_EQ(mControl->GetRecordingError(), 0);
}

TEST_F(ExperimentControlTest, AFailedExportLeavesNoRun)
{
    Sensor logger = AddSensor("Logger", 1.0);
    mHardware->mExportOk = false;
    // A point arrives although the export fails, so the run must be dropped even though data was
    // sent to it.
    mHardware->mOnExport = [&] { logger.mHardware->SendPoints({{0.0, 7.0}}); };
    Zelka::SensorCollection sensors{logger.mSensor};
    Namespaces::ZNumberedObjectID run;
    EXPECT_FALSE(mControl->StartHarvestingData(sensors, run, false));
    EXPECT_TRUE(mControl->GetRunIDs().isEmpty());
    EXPECT_NE(mControl->GetRecordingError(), 0);
    EXPECT_TRUE(Take().contains("error 13 0"));
    // The next run takes the number again.
    EXPECT_TRUE(mControl->StartRecording(run));
    EXPECT_EQ(run.GetValue(), 1u);
    mControl->StopActivity();
}

TEST_F(ExperimentControlTest, ResetDropsExactlyTheSubscribersItNames)
{
    int resetting = 0;
    struct Counter : ZEventHandlerHost
    {
        int* count;
        void On(ExperimentControls::IExperimentControl&, ZEventArgs&) { ++*count; }
    } counter;
    counter.count = &resetting;
    using Plain = ZTwoArgDelegate<Counter, Counter, ExperimentControls::IExperimentControl&, ZEventArgs&>;
    mControl->ResettingEvent.Subscribe(Plain(&counter, &Counter::On));
    mControl->FileOpenStartedEvent.Subscribe(Plain(&counter, &Counter::On));
    mControl->FileOpenCompleteEvent.Subscribe(Plain(&counter, &Counter::On));
    mControl->SamplingRateChangedEvent.Subscribe(Plain(&counter, &Counter::On));
    mControl->RecordingModeChangedEvent.Subscribe(Plain(&counter, &Counter::On));

    // Reset drops the subscribers of the error, state, mode, run and rate events but keeps those
    // of the resetting, file and prepare events. The remaining prepare subscriber is the fixture's
    // own.
    mControl->Reset();
    EXPECT_EQ(resetting, 1);
    EXPECT_EQ(mControl->ErrorEvent.GetDelegateCount(), 0);
    EXPECT_EQ(mControl->StateChangedEvent.GetDelegateCount(), 0);
    EXPECT_EQ(mControl->RecordingModeChangedEvent.GetDelegateCount(), 0);
    EXPECT_EQ(mControl->RunCreatedEvent.GetDelegateCount(), 0);
    EXPECT_EQ(mControl->RunDeletedEvent.GetDelegateCount(), 0);
    EXPECT_EQ(mControl->SamplingRateChangedEvent.GetDelegateCount(), 0);
    EXPECT_EQ(mControl->ResettingEvent.GetDelegateCount(), 1);
    EXPECT_EQ(mControl->FileOpenStartedEvent.GetDelegateCount(), 1);
    EXPECT_EQ(mControl->FileOpenCompleteEvent.GetDelegateCount(), 1);
    EXPECT_EQ(mControl->PrepareHardwareForRecording.GetDelegateCount(), 1);
    EXPECT_EQ(mControl->GetCurrentSettings(), nullptr);
}

TEST_F(ExperimentControlTest, RatesOfTheSettingsReachTheSensorsAndAreReadBack)
{
    Sensor motion = AddSensor("Motion", 0.1);
    ExperimentControls::ZSensorSettings* own = Settings()->FindSensorSettings(motion.mSensor->GetUniqueID());
    ASSERT_NE(own, nullptr);
    // The sensor's period of 0.1 s reads as 1 / 0.1 = 10 Hz; the 20 Hz set below turns back into
    // 0.05 s.
    EXPECT_DOUBLE_EQ(own->GetSamplingRate().GetValue(), 10.0);
    EXPECT_EQ(own->GetSamplingRate().GetUnit(), ZData::UnitType::Hertz);
    EXPECT_EQ(own->GetSensorinfo(), motion.mSensor);
    Settings()->_SetUseCommonSamplingRate(false);
    own->SetSamplingRate(SamplingRate(20.0, ZData::UnitType::Hertz), false);
    EXPECT_DOUBLE_EQ(Settings()->PeriodForSensor(*motion.mSensor), 0.05);
}

TEST_F(ExperimentControlTest, RateAndModeChangesOfTheCurrentSettingsAreAnnounced)
{
    Sensor motion = AddSensor("Motion", 0.1);
    int rates = 0;
    int modes = 0;
    struct Counter : ZEventHandlerHost
    {
        int* count;
        void On(ExperimentControls::IExperimentControl&, ZEventArgs&) { ++*count; }
    } rateCounter, modeCounter;
    rateCounter.count = &rates;
    modeCounter.count = &modes;
    using Plain = ZTwoArgDelegate<Counter, Counter, ExperimentControls::IExperimentControl&, ZEventArgs&>;
    mControl->SamplingRateChangedEvent.Subscribe(Plain(&rateCounter, &Counter::On));
    mControl->RecordingModeChangedEvent.Subscribe(Plain(&modeCounter, &Counter::On));

    // Three rate changes from here on yield two announcements, as the last one passes false.
    EXPECT_TRUE(Settings()->SetCommonSamplingRate(SamplingRate(20.0, ZData::UnitType::Hertz)));
    ExperimentControls::ZSensorSettings* own = Settings()->FindSensorSettings(motion.mSensor->GetUniqueID());
    ASSERT_NE(own, nullptr);
    own->SetSamplingRate(SamplingRate(5.0, ZData::UnitType::Hertz), true);
    own->SetSamplingRate(SamplingRate(2.0, ZData::UnitType::Hertz), false);
    Settings()->SetRecordingMode(Mode::Manual);
    // Setting the mode it already has is not a change, so the count stays at 1.
    Settings()->SetRecordingMode(Mode::Manual);
    EXPECT_EQ(rates, 2);
    EXPECT_EQ(modes, 1);

    // Settings that are not current change quietly, and deleted ones are forgotten.
    mControl->CreateSettings(2, false);
    // Settings 2 were created with false and are not current, so this change raises nothing on the
    // control.
    mControl->GetSettings(2)->SetRecordingMode(Mode::PreStart);
    EXPECT_EQ(modes, 1);
    EXPECT_TRUE(mControl->DeleteSettings(2, false));
    EXPECT_EQ(mControl->GetSettings(2), nullptr);
    EXPECT_TRUE(mControl->DeleteSettings(1, false));
    EXPECT_EQ(mControl->GetCurrentSettings(), nullptr);
}

} // namespace

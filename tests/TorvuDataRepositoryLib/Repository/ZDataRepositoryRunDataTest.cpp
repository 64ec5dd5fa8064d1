/*
 * Drives a data repository through starting, feeding, stopping, resuming and resetting
 * collections, and checks what each step leaves behind. The fixture's Start begins a run,
 * AddSensor supplies a sensor with its hardware side and its measurement, and mEvents holds the
 * start and stop events as text. Samples sent through the hardware land in the set a measurement
 * holds under the run's identifier, where the tests read them back. That identifier also keys the
 * run's parameter row, so tests copy it while collecting, because the repository answers with a
 * null one after the stop. Overflow notices need the event loop, hence the waits around them.
 */
#include "RunControlFixture.h"

#include "Sources/ZTimeMeasurement.h"

#include "TestEnvironment.h"
#include "Tokens/ZDataToken.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace {

using Group = ZData::DataParameter::DataGroup;
using Mode = ZData::RecordingMode;
namespace Parameter = ZData::DataParameter;

TEST_F(RunControlTest, TheDataTimerIsListedAndMadeAfreshByReset)
{
    ZDataTimer* timer = Timer();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(mRepository->mDataSources.contains(timer));
    EXPECT_FALSE(timer->IsVisible());
    EXPECT_EQ(timer->GetMeasurementReferenceCount(), 1);
    // The identifier is copied before the reset because the old pointer may no longer be valid
    // afterwards; from there on the timer is asked for again through Timer().
    const ExperimentUID first = timer->GetID();
    mRepository->Reset();
    ASSERT_NE(Timer(), nullptr);
    EXPECT_NE(Timer()->GetID(), first);
    // A count of one, rather than a mere contains, also catches a reset that lists the new timer
    // twice.
    EXPECT_EQ(mRepository->mDataSources.count(Timer()), 1);
}

TEST_F(RunControlTest, AStartWritesTheRunRowAndGivesEveryMeasurementTheRunsSet)
{
    Sensor motion = AddSensor("Motion", 0.05);
    Sensor force = AddSensor("Force", 0.2);
    // The two sensors differ in this flag so that one of them must be missing from the sample
    // rates below.
    motion.mSensor->mPhotogateTimer = false;
    force.mSensor->mPhotogateTimer = true;
    Start();
    const ExperimentUID run = mRepository->GetCollectionDataSetID();
    ASSERT_FALSE(run.isNull());
    // The whole list is compared, so an additional event would fail the test as well as a missing
    // one.
    EXPECT_EQ(mEvents, QStringList({"started 1 0"}));
    EXPECT_EQ(mRepository->GetCollectionKind(), ZDataRepository::CollectionKind::RunData);

    EXPECT_EQ(RunValue(run, Parameter::RunNumber).toUInt(), 1u);
    EXPECT_EQ(RunValue(run, Parameter::RunName).toString(), "Run");
    EXPECT_EQ(RunValue(run, Parameter::RecordingMode).toInt(), int(Mode::Continuous));
    EXPECT_TRUE(RunValue(run, Parameter::RunStartTime).toDateTime().isValid());
    EXPECT_EQ(RunValue(run, Parameter::RunStartTime), RunValue(run, Parameter::RecordingStartTime));
    // Photogate timers have no sample period.
    const QMap<QString, QVariant> rates = RunValue(run, Parameter::SampleRates).toMap();
    // Three sensors take part: the fixture's mSensor at 0.1 s, motion at 0.05 s and force at 0.2
    // s. Leaving out force, the photogate timer, gives two entries.
    EXPECT_EQ(rates.size(), 2);
    // The map is keyed by the text form of the sensor's identifier. Going through QUuid matters,
    // since toString adds braces and a lookup without them would find nothing.
    EXPECT_FALSE(rates.contains(QUuid(force.mSensor->GetUniqueID()).toString()));
    EXPECT_DOUBLE_EQ(rates.value(QUuid(motion.mSensor->GetUniqueID()).toString()).toDouble(), 0.05);
    EXPECT_DOUBLE_EQ(rates.value(QUuid(mSensor->GetUniqueID()).toString()).toDouble(), 0.1);

    // Both sets share the run's identifier.
    ASSERT_NE(motion.mMeasurement->GetDataSet(run), nullptr);
    ASSERT_NE(force.mMeasurement->GetDataSet(run), nullptr);
    EXPECT_EQ(motion.mMeasurement->GetCurrentDataSet(), motion.mMeasurement->GetDataSet(run));
    EXPECT_TRUE(Timer()->IsRunning());

    // A second start while collecting is ignored.
    mRepository->StartCollectingRunData(Group::Run, 2, "Other", Mode::Manual, 0.0, false, ZData::MaxTimeValue);
    // The ignored call asked for another number, name and mode, so the unchanged identifier
    // together with the single event shows that it did not replace the running collection.
    EXPECT_EQ(mRepository->GetCollectionDataSetID(), run);
    EXPECT_EQ(mEvents.size(), 1);

    mRepository->StopCollectingRunData();
    EXPECT_EQ(mEvents.last(), "stopped 0 1");
    // The row outlives the collection and is read through the identifier copied earlier, since the
    // repository's own answer is null by now.
    EXPECT_TRUE(RunValue(run, Parameter::RunStopTime).toDateTime().isValid());
    EXPECT_TRUE(mRepository->GetCollectionDataSetID().isNull());
    EXPECT_EQ(motion.mMeasurement->GetCurrentDataSet(), nullptr);
    EXPECT_FALSE(Timer()->IsRunning());
}

TEST_F(RunControlTest, AnExistingRowIsReusedWithItsNameAndValues)
{
    const ExperimentUID row = NewID();
    mRepository->PrepareNewRunParameters(row, 3, "Mine");
    ASSERT_EQ(RunValue(row, Parameter::RecordingMode).toInt(), int(Mode::Continuous));
    // The start finds the prepared row by its number, 3, and takes over its identifier. The name
    // stays "Mine", while the recording mode is overwritten: Continuous before the start, Manual
    // after it.
    Start(Mode::Manual, ZData::MaxTimeValue, 3);
    EXPECT_EQ(mRepository->GetCollectionDataSetID(), row);
    EXPECT_EQ(RunValue(row, Parameter::RunName).toString(), "Mine");
    EXPECT_EQ(RunValue(row, Parameter::RecordingMode).toInt(), int(Mode::Manual));
    mRepository->StopCollectingRunData();
}

TEST_F(RunControlTest, AnotherGroupGetsAFreshIdentifierAndNoRow)
{
    // This row has the same number, 1, as the start below but belongs to the Run group. It is
    // there to tempt the start into reusing its identifier.
    mRepository->PrepareNewRunParameters(NewID(), 1, "Row");
    Sensor motion = AddSensor("Motion", 0.1);
    Start(Mode::Continuous, ZData::MaxTimeValue, 1, Group::UserEnteredData);
    const ExperimentUID id = mRepository->GetCollectionDataSetID();
    EXPECT_NE(id, Parameters()->GetUniqueRunGroupID(1));
    EXPECT_FALSE(Parameters()->RunParameterSetExists(id));
    // The set is made in the measurement's own group.
    ASSERT_NE(motion.mMeasurement->GetDataSet(id), nullptr);
    EXPECT_EQ(motion.mMeasurement->GetDataSet(id)->GetDataGroup(), Group::Run);
    mRepository->StopCollectingRunData();
    // Checked again after the stop, because writing a stop time must not create a row for a
    // collection that began without one.
    EXPECT_FALSE(Parameters()->RunParameterSetExists(id));
}

// One recording mode with what a start in that mode, given a stop time of 5.0, has to produce.
struct StopTimeCase
{
    const char* name;
    Mode::Enum mode;
    // The stop time the measurement's set receives. MaxTimeValue stands for no stop time, so the
    // 5.0 given to the run does not reach the set.
    double measurementStop;
    // The expected answer of the clock's GetOKToNotifyStopTime right after the start. False also
    // selects the part of the test that sends data up to the stop time.
    bool timerFlag;
};

class RunStopTimeTest : public RunControlTest, public ::testing::WithParamInterface<StopTimeCase>
{
};

// Only a Continuous run stops at its stop time; the clock waits for every measurement.
TEST_P(RunStopTimeTest, OnlyContinuousRunsStopByThemselves)
{
    const StopTimeCase& c = GetParam();
    Sensor motion = AddSensor("Motion", 0.5);
    Start(c.mode, 5.0);
    ZDataSet* set = motion.mMeasurement->GetCurrentDataSet();
    ASSERT_NE(set, nullptr);
    EXPECT_DOUBLE_EQ(set->GetStopTimeValue(), c.measurementStop);
    EXPECT_EQ(Timer()->GetOKToNotifyStopTime(), c.timerFlag);
    // The repository remembers the requested 5.0 in both modes; only what is handed to the set
    // differs.
    EXPECT_DOUBLE_EQ(mRepository->GetRunStopTime(), 5.0);
    if (!c.timerFlag) {
        // The measurement still collects towards its stop time.
        mRepository->NotifyReceivedStopTime(nullptr);
        // The notification alone does not release the clock: it stays held back as long as motion
        // has not reached 5.0.
        EXPECT_FALSE(Timer()->GetOKToNotifyStopTime());
        // Points up to and past the stop time: the set tells its measurement, which tells the repository.
        motion.mHardware->SendSeries(0.0, 0.5, 12);
        // Twelve points, 0.5 apart from 0.0, end at 5.5: the eleventh lies exactly on the stop
        // time of 5.0 and the twelfth lies past it.
        EXPECT_TRUE(motion.mMeasurement->HasReceivedStopTime());
        EXPECT_TRUE(Timer()->GetOKToNotifyStopTime());
    }
    mRepository->StopCollectingRunData();
    // The stop puts both values back to their idle state in either mode, so a later run does not
    // inherit the 5.0 or a clock that is held back.
    EXPECT_TRUE(Timer()->GetOKToNotifyStopTime());
    EXPECT_DOUBLE_EQ(mRepository->GetRunStopTime(), ZData::MaxTimeValue);
}

INSTANTIATE_TEST_SUITE_P(Modes, RunStopTimeTest,
                         ::testing::Values(StopTimeCase{"Continuous", Mode::Continuous, 5.0, false},
                                           StopTimeCase{"Manual", Mode::Manual, ZData::MaxTimeValue, true}),
                         [](const ::testing::TestParamInfo<StopTimeCase>& info) {
                             // GoogleTest appends this to the test's name, so the case names must
                             // be unique and free of spaces and punctuation.
                             return std::string(info.param.name);
                         });

TEST_F(RunControlTest, RunRowsNameEmptyRunsAndLeaveTheMonitorRunOutOfTrials)
{
    const ExperimentUID row = NewID();
    mRepository->PrepareNewRunParameters(row, 3, QString());
    // An empty name is replaced by one built from the run number, here 3; a given name, as in the
    // next row, is stored unchanged.
    EXPECT_EQ(RunValue(row, Parameter::RunName).toString(), "!Run 3!");
    const ExperimentUID named = NewID();
    mRepository->PrepareNewRunParameters(named, 4, "Given");
    EXPECT_EQ(RunValue(named, Parameter::RunName).toString(), "Given");
    const ExperimentUID monitor = NewID();
    mRepository->PrepareNewRunParameters(monitor, ZDataMeasurement::kMonitorRunNumber, QString());
    // The row for the monitor run number is still written, but its trial identifier is null, which
    // keeps it out of the trials.
    EXPECT_TRUE(RunValue(monitor, Parameter::TrialID).toUuid().isNull());
    // A row for a number that has one under another identifier replaces it.
    const ExperimentUID again = NewID();
    mRepository->PrepareNewRunParameters(again, 3, "Again");
    // A run number leads to one identifier at a time. After the second row for 3, the number
    // answers with the new identifier and the old one has no row left.
    EXPECT_EQ(Parameters()->GetUniqueRunGroupID(3), again);
    EXPECT_FALSE(Parameters()->RunParameterSetExists(row));
}

TEST_F(RunControlTest, KeepSampleAnswersByAddressAndMode)
{
    Sensor motion = AddSensor("Motion", 0.1);
    ZDataValue value;
    const ZDataToken token = motion.mMeasurement->GetDataToken();
    // No collection is on yet, and the errors still tell the two bad addresses apart: a negative
    // index on a known source gives InvalidIndex, while a source the repository does not know
    // gives InvalidValue.
    EXPECT_EQ(mRepository->KeepSample(ZDataAddress(token, -1), value), ZData::DataError::InvalidIndex);
    const ZDataToken unknown(NewID(), ZData::NullSetID, ZData::DataSourceType::SensorMeasurement,
                             ZData::UnitType::Enum(0));
    EXPECT_EQ(mRepository->KeepSample(ZDataAddress(unknown, 0), value), ZData::DataError::InvalidValue);

    Start(Mode::Continuous);
    // The address is a good one this time, so the refusal comes from the mode: a Continuous run
    // does not let single samples be kept.
    EXPECT_EQ(mRepository->KeepSample(ZDataAddress(token, 0), value), ZData::DataError::InvalidOperation);
    mRepository->StopCollectingRunData();

    Start(Mode::Manual, ZData::MaxTimeValue, 2);
    // Each pair is a time and a reading. In Manual mode these are previews and are lost unless
    // KeepSample keeps one.
    motion.mHardware->SendPoints({{0.0, 1.5}, {0.1, 2.5}});
    // The value is the sample's time; the newest reading is kept with it.
    value = ZDataValue(0.1);
    // Two readings have arrived, 1.5 and then 2.5. The newest is kept, so index 0 of the set
    // becomes 2.5.
    EXPECT_EQ(mRepository->KeepSample(ZDataAddress(token, 0), value), ZData::DataError::NoError);
    // The wildcard source names no measurement, and type and unit are zero as well. Keeping
    // through it has to reach motion all the same.
    const ZDataToken all(ZDataToken::WildCardDataSourceID, ZData::NullSetID, ZData::DataSourceType::Enum(0),
                         ZData::UnitType::Enum(0));
    motion.mHardware->SendPoints({{0.2, 3.5}});
    value = ZDataValue(0.2);
    EXPECT_EQ(mRepository->KeepSample(ZDataAddress(all, 1), value), ZData::DataError::NoError);
    // This reading is never kept. If the stop failed to drop previews, the set would hold three
    // values instead of two.
    motion.mHardware->SendPoints({{0.3, 9.0}});
    mRepository->StopCollectingRunData();
    // The kept samples stay; the preview values went with the stop.
    ZDataSet* set = motion.mMeasurement->GetDataSet(Parameters()->GetUniqueRunGroupID(2));
    ASSERT_EQ(set->GetDataSize(), 2u);
    ZDataValue kept;
    set->GetDataAtIndex(0, kept);
    EXPECT_DOUBLE_EQ(kept.GetValue(), 2.5);
    set->GetDataAtIndex(1, kept);
    EXPECT_DOUBLE_EQ(kept.GetValue(), 3.5);
    // The independent value is the time passed to the second KeepSample, 0.2, stored beside the
    // reading 3.5.
    set->GetIndependentValueAtIndex(1, kept);
    EXPECT_DOUBLE_EQ(kept.GetValue(), 0.2);
}

TEST_F(RunControlTest, AStopWhileIdleRaisesNothing)
{
    mRepository->StopCollectingRunData();
    mRepository->StopCollectingRemoteRunData();
    // Keeping data also needs a running collection; while idle it must not raise the started event
    // that it raises in a PreStart run.
    mRepository->StartKeepingCollectedData(1.0, 0.0);
    EXPECT_TRUE(mEvents.isEmpty());
}

// After any stop the repository answers that it collects nothing; a reset ends a running
// collection first, with its event.
TEST_F(RunControlTest, StoppingEndsTheCollectionAndResetStopsARunningOne)
{
    Sensor motion = AddSensor("Motion", 0.1);
    Start();
    EXPECT_TRUE(mRepository->IsCollectingData());
    mRepository->StopCollectingRunData();
    EXPECT_FALSE(mRepository->IsCollectingData());
    mRepository->StartCollectingRemoteRunData(Group::Run, 2, "Remote", Mode::Continuous);
    EXPECT_TRUE(mRepository->IsCollectingData());
    // A remote collection is ended by its own stop call, and IsCollectingData has to follow that
    // path as it follows the one for ordinary runs.
    mRepository->StopCollectingRemoteRunData();
    EXPECT_FALSE(mRepository->IsCollectingData());

    // The events of the two collections above are dropped, so that the exact list below covers
    // only run 3 and its reset.
    mEvents.clear();
    Start(Mode::Continuous, ZData::MaxTimeValue, 3);
    mRepository->Reset();
    EXPECT_EQ(mEvents, QStringList({"started 1 0", "stopped 0 1"}));
    EXPECT_FALSE(mRepository->IsCollectingData());
    EXPECT_TRUE(mRepository->GetCollectionDataSetID().isNull());
}

TEST_F(RunControlTest, ASourceRemovedWhileCollectingStopsItsPart)
{
    Sensor motion = AddSensor("Motion", 0.1);
    Sensor force = AddSensor("Force", 0.1);
    Start();
    const ExperimentUID run = mRepository->GetCollectionDataSetID();
    // Both sets are fetched while their measurements are still listed. The removed one is read
    // again after the removal, so its set has to outlive the removal from the list.
    ZDataSet* removed = motion.mMeasurement->GetDataSet(run);
    ZDataSet* kept = force.mMeasurement->GetDataSet(run);
    ASSERT_TRUE(removed && kept);
    ASSERT_TRUE(removed->IsCollectingData());
    mRepository->RemoveDataSourceFromList(motion.mMeasurement->GetID(), true);
    EXPECT_FALSE(removed->IsCollectingData());
    // The removal ends only the collecting of that one measurement; the run itself goes on for the
    // others until the stop.
    EXPECT_TRUE(kept->IsCollectingData());
    mRepository->StopCollectingRunData();
}

// Records the target changes.
class TargetLog : public ZEventHandlerHost
{
public:
    void OnChanged(ZData::IRepository&, const ZData::ManualSamplingTargetsChangedEventArgs& a)
    {
        // Writes the number of targets before and after, so "0>1" means that one target was set
        // where there was none.
        mChanges << QString("%1>%2").arg(a.mPreviousTargets.size()).arg(a.mTargets.size());
    }
    QStringList mChanges;
};

TEST_F(RunControlTest, TheSameTargetsAreAnnouncedOnce)
{
    TargetLog log;
    mRepository->ManualSamplingTargetsChanged.Subscribe(
        ZTwoArgDelegate<TargetLog, TargetLog, ZData::IRepository&, const ZData::ManualSamplingTargetsChangedEventArgs&>(
            &log, &TargetLog::OnChanged));
    // With no target set, the getter still returns an address: index -1 on the null data source.
    // Callers can recognise the empty case by either part.
    EXPECT_EQ(mRepository->GetManualSamplingTarget().mIndex, -1);
    EXPECT_EQ(mRepository->GetManualSamplingTarget().mToken.GetDataSourceID(), ZData::NullDataSourceID);
    const ZDataAddress target(
        ZDataToken(NewID(), NewID(), ZData::DataSourceType::SensorMeasurement, ZData::UnitType::Enum(0)), 3);
    mRepository->SetManualSamplingTarget(target);
    // A list holding the same single target equals what the call before it stored, so it counts as
    // no change and raises no second event.
    mRepository->SetManualSamplingTargets({target});
    EXPECT_EQ(log.mChanges, QStringList({"0>1"}));
    EXPECT_EQ(mRepository->GetManualSamplingTarget(), target);
    // A stop empties them without telling.
    Start(Mode::Manual);
    mRepository->StopCollectingRunData();
    EXPECT_TRUE(mRepository->GetManualSamplingTargets().isEmpty());
    // The count is still one although the stop emptied the targets, so a subscriber cannot learn
    // from this event that they are gone.
    EXPECT_EQ(log.mChanges.size(), 1);
}

TEST_F(RunControlTest, EachCollectionReportsItsFirstOverflowOnce)
{
    RepositoryEventLog log(*mRepository);
    Start();
    mRepository->NotifyDataStorageOverflow();
    mRepository->NotifyDataStorageOverflow();
    // The notice is not raised inside the notifying call but arrives once the event loop runs, so
    // the test waits for it.
    ASSERT_TRUE(OstranaTest::WaitUntil([&log] { return !log.mLog.isEmpty(); }));
    // The condition never holds, so this wait lasts its full 20 ms and gives a second, unwanted
    // notice time to show up.
    OstranaTest::WaitUntil([] { return false; }, 20);
    EXPECT_EQ(log.Take(), QStringList({"error 1"}));
    mRepository->StopCollectingRunData();
    mRepository->NotifyDataStorageOverflow();
    OstranaTest::WaitUntil([] { return false; }, 20);
    // An overflow notified while idle is not reported. Take must also have emptied the log above,
    // or the first error would still be here.
    EXPECT_TRUE(log.Take().isEmpty());
    // A new start allows one report again: the limit of one notice holds for each collection, not
    // for the repository's lifetime.
    Start(Mode::Continuous, ZData::MaxTimeValue, 2);
    mRepository->NotifyDataStorageOverflow();
    ASSERT_TRUE(OstranaTest::WaitUntil([&log] { return !log.mLog.isEmpty(); }));
    EXPECT_EQ(log.Take(), QStringList({"error 1"}));
    mRepository->StopCollectingRunData();
}

// Overflows closer together than the notice's timer period (back to back, or a
// fraction of a millisecond apart, the event loop given a turn after each) do
// not push the notice back: it comes within a few periods of the first.
TEST_F(RunControlTest, OverflowsFasterThanTheNoticesPeriodStillReportItSoon)
{
    RepositoryEventLog log(*mRepository);
    // With 0 the sleep is skipped and overflows come back to back; 100 and 500 put a tenth and a
    // half of a millisecond between them.
    for (const int pauseMicroseconds : {0, 100, 500}) {
        Start();
        QElapsedTimer clock;
        clock.start();
        qint64 reportedAfter = -1;
        // The loop ends at the first notice. If every overflow restarted the waiting period the
        // notice would never come; the 500 ms limit then ends the loop with reportedAfter still at
        // -1, which the first check below turns into a failure.
        while (clock.elapsed() < 500) {
            mRepository->NotifyDataStorageOverflow();
            QCoreApplication::processEvents();
            if (!log.mLog.isEmpty()) {
                reportedAfter = clock.elapsed();
                break;
            }
            if (pauseMicroseconds > 0)
                QThread::usleep(pauseMicroseconds);
        }
        EXPECT_GE(reportedAfter, 0) << "pause " << pauseMicroseconds << " us: no notice in 500 ms";
        EXPECT_LT(reportedAfter, 100) << "pause " << pauseMicroseconds << " us";
        // After the notice, a thousand more overflows in the same collection must not bring
        // another one. The wait that follows catches a late one.
        for (int i = 0; i < 1000; ++i) {
            mRepository->NotifyDataStorageOverflow();
            QCoreApplication::processEvents();
        }
        OstranaTest::WaitUntil([] { return false; }, 20);
        // Taking the log also empties it, so the next pause length starts without the error of
        // this round.
        EXPECT_EQ(log.Take(), QStringList({"error 1"})) << "pause " << pauseMicroseconds << " us";
        mRepository->StopCollectingRunData();
    }
}

// A collection stopped before the notice's turn came still reports its
// overflow, once, while it is on, so that its listeners take it as theirs.
TEST_F(RunControlTest, AStopBeforeTheNoticesTurnReportsTheOverflowOnceWhileCollecting)
{
    // Notes, at the moment of the error event, whether the repository still answers that it is
    // collecting. Reading that state after the stop could not show the order of the two.
    struct Listener : ZEventHandlerHost
    {
        explicit Listener(ZDataRepository& repository) : mRepository(repository) {}
        void OnError(ZData::IRepository&, ZData::RepositoryErrorEventArgs& a)
        {
            mSeen << QString("error %1 %2").arg(a.mCode).arg(mRepository.IsCollectingData() ? "collecting" : "idle");
        }
        ZDataRepository& mRepository;
        QStringList mSeen;
    } listener(*mRepository);
    mRepository->RepositoryError.Subscribe(
        ZTwoArgDelegate<Listener, Listener, ZData::IRepository&, ZData::RepositoryErrorEventArgs&>(&listener,
                                                                                                   &Listener::OnError));
    Start();
    // Removes the started event, leaving only what the stop raises.
    mEvents.clear();
    mRepository->NotifyDataStorageOverflow();
    mRepository->NotifyDataStorageOverflow();
    mRepository->StopCollectingRunData();
    // No event loop has run since the overflows, so the notice must have been raised from within
    // the stop, before the repository turned idle.
    EXPECT_EQ(listener.mSeen, QStringList({"error 1 collecting"}));
    EXPECT_EQ(mEvents, QStringList({"stopped 0 1"}));
    // Gives a notice still pending from before the stop the chance to fire; it must not report the
    // same overflow a second time.
    OstranaTest::WaitUntil([] { return false; }, 20);
    EXPECT_EQ(listener.mSeen, QStringList({"error 1 collecting"})) << "once";

    // A stop with no overflow reports none.
    Start();
    mRepository->StopCollectingRunData();
    OstranaTest::WaitUntil([] { return false; }, 20);
    EXPECT_EQ(listener.mSeen.size(), 1);
}

// A run recorded onto a disk that fills up: the set takes no more values once
// its storage has no room, the repository reports the overflow once, and the
// values recorded before stay readable and are saved.
TEST_F(RunControlTest, ARunOntoAFullDiskStopsTakingValuesReportsItAndKeepsThem)
{
    SmallDataDisk disk(mStaging, 1024);
    // Without the small disk there is nothing to fill, so the test is skipped with the reason
    // instead of failing.
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason();
    Sensor motion = AddSensor("Motion", 0.1);
    RepositoryEventLog log(*mRepository);
    Start();
    ZDataSet* set = motion.mMeasurement->GetCurrentDataSet();
    ASSERT_NE(set, nullptr);
    unsigned int sent = 0;
    // While each value is stored, the set's size equals the number sent: 1000 after one block,
    // 2000 after two. The first block that is cut short breaks the equality and ends the loop. The
    // limit of a million ends it should the disk never fill, and the check of kept against sent
    // then fails.
    while (set->GetDataSize() == sent && sent < 1000000) {
        motion.mHardware->SendSeries(sent * 0.1, 0.1, 1000);
        sent += 1000;
    }
    const unsigned int kept = set->GetDataSize();
    EXPECT_LT(kept, sent);
    EXPECT_GT(kept, 60000u) << "most of the disk holds values";
    QVector<ZDataValue> times, ones;
    for (unsigned int i = 0; i < 1000; ++i) {
        // The times continue right behind the last stored value, so the refusal below is due to
        // the missing room and not to times out of order.
        times.append(ZDataValue((kept + i) * 0.1));
        // The values are 2.0, whereas readBack expects 1.0 throughout, so any of them that got
        // into the set would be counted as wrong.
        ones.append(ZDataValue(2.0));
    }
    // Appending directly to the set shows the error code, which sending through the hardware does
    // not return.
    EXPECT_EQ(set->_AppendDataRange(times, ones, true), ZData::DataError::FileSystemError);
    ASSERT_TRUE(OstranaTest::WaitUntil([&log] { return log.mLog.contains("error 1"); }));
    // Data that still arrives after the notice must neither make the set grow nor cause a second
    // report.
    motion.mHardware->SendSeries(sent * 0.1, 0.1, 1000);
    OstranaTest::WaitUntil([] { return false; }, 20);
    EXPECT_EQ(log.Take(), QStringList({"error 1"}));
    EXPECT_EQ(set->GetDataSize(), kept);
    mRepository->StopCollectingRunData();
    EXPECT_EQ(mEvents.last(), "stopped 0 1");

    // Reads all values and times of a set and returns the number of values with the number of
    // wrong pairs. Point i must be 1.0 at time i * 0.1, so index 30 is expected at 3.0, within
    // 1e-6.
    const auto readBack = [](ZDataSet& s) {
        unsigned int count = s.GetDataSize();
        QVector<ZDataValue> dependent, independent;
        EXPECT_EQ(s.GetDataRangeAtIndex(0, count, dependent), ZData::DataError::NoError);
        // The count is set afresh, so the second read does not depend on what the first call left
        // in it.
        count = s.GetDataSize();
        EXPECT_EQ(s.GetIndependentDataRangeAtIndex(0, count, independent), ZData::DataError::NoError);
        int wrong = 0;
        for (int i = 0; i < dependent.size() && i < independent.size(); ++i)
            if (dependent[i].GetNumber() != 1.0 || std::abs(independent[i].GetNumber() - i * 0.1) > 1e-6)
                ++wrong;
        return std::make_pair(dependent.size(), wrong);
    };
    EXPECT_EQ(readBack(*set), std::make_pair(int(kept), 0));
    // The set is saved to an element and opened from it as a new set. The same count with no wrong
    // pair shows that the values kept before the overflow survive saving.
    QDomElement element = mStaging.NewElement(QStringLiteral("DataSet"));
    set->Save(element);
    ZDataSet opened(nullptr);
    opened.Open(element);
    EXPECT_EQ(readBack(opened), std::make_pair(int(kept), 0));
}

TEST_F(RunControlTest, ALoggedRunWithoutSensorsWritesNoStartTimes)
{
    Sensor motion = AddSensor("Motion", 0.1);
    Zelka::SensorCollection none;
    mRepository->StartCollectingLoggedData(none, 1, "Logged");
    const ExperimentUID run = mRepository->GetCollectionDataSetID();
    EXPECT_EQ(mEvents, QStringList({"started 1 0"}));
    EXPECT_EQ(mRepository->GetCollectionKind(), ZDataRepository::CollectionKind::LoggedData);
    // The start time comes from the device that logged, as the next test shows. An empty sensor
    // collection has no such device, so the row is left without one.
    EXPECT_FALSE(RunValue(run, Parameter::RunStartTime).isValid());
    EXPECT_EQ(RunValue(run, Parameter::SampleRates).toMap().size(), 0);
    // Motion exists but is not in the collection passed in, so it gets no set for this run.
    EXPECT_EQ(motion.mMeasurement->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 0u);
    EXPECT_FALSE(Timer()->IsRunning());
    mRepository->StopCollectingLoggedData();
    EXPECT_EQ(mEvents.last(), "stopped 0 1");
}

TEST_F(RunControlTest, ALoggedRunStartsWhenTheDeviceBeganLogging)
{
    Sensor motion = AddSensor("Motion", 0.1);
    OstranaTest::FakeInterface* device = mHardware->AddInterface(ZData::InterfaceType::Enum(0), "Logger");
    // The sensor has to be a channel of the device, as this is the link from the sensors passed in
    // to the logging time.
    device->AddChannel(motion.mSensor);
    const QDateTime began(QDate(2026, 3, 1), QTime(9, 30));
    // The time stamp is in milliseconds since the epoch. Both start times of the run must convert
    // back to exactly this moment, not to the time of the call.
    device->mLoggingTimeStamp = began.toMSecsSinceEpoch();
    Zelka::SensorCollection sensors{motion.mSensor};
    mRepository->StartCollectingLoggedData(sensors, 1, "Logged");
    const ExperimentUID run = mRepository->GetCollectionDataSetID();
    EXPECT_EQ(RunValue(run, Parameter::RunStartTime).toDateTime(), began);
    EXPECT_EQ(RunValue(run, Parameter::RecordingStartTime).toDateTime(), began);
    // Logged data arrives as a replay, without a stop time.
    ZDataSet* set = motion.mMeasurement->GetDataSet(run);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->IsDataSetUpdating());
    // The set is being updated while its measurement does not count as collecting, so the two
    // questions are not interchangeable for logged runs.
    EXPECT_FALSE(motion.mMeasurement->IsCollectingData());
    mRepository->StopCollectingLoggedData();
}

// Each measurement's set-added event arrives only after every measurement has its set.
TEST_F(RunControlTest, SubscribersSeeTheNewSetsOnlyWhenAllHaveSwitched)
{
    Sensor first = AddSensor("First", 0.1);
    Sensor second = AddSensor("Second", 0.1);
    struct Watcher : ZEventHandlerHost
    {
        void OnAdded(ZData::IDataMeasurement&, ZData::ZDataSetAddedEventArgs& a)
        {
            // All sets of a run share its identifier, so the one carried by the first
            // measurement's event also finds the second measurement's set. False would mean that
            // the event came before the second had switched.
            mSawOthers << (mOther->GetDataSet(a.mDataSetID) != nullptr);
        }
        ZSensorMeasurement* mOther = nullptr;
        QList<bool> mSawOthers;
    } watcher;
    watcher.mOther = second.mMeasurement;
    static_cast<ZData::IDataMeasurement*>(first.mMeasurement)
        ->DataSetAddedEvent.Subscribe(
            ZTwoArgDelegate<Watcher, Watcher, ZData::IDataMeasurement&, ZData::ZDataSetAddedEventArgs&>(
                &watcher, &Watcher::OnAdded));
    Start();
    // One entry also shows that the event was raised once.
    EXPECT_EQ(watcher.mSawOthers, QList<bool>({true}));
    // Holding back the events is temporary: after the start, neither the measurement nor the clock
    // may remain suspended, or later events would be lost.
    EXPECT_FALSE(first.mMeasurement->IsEventFiringSuspended());
    EXPECT_FALSE(Timer()->IsEventFiringSuspended());
    mRepository->StopCollectingRunData();
}

TEST_F(RunControlTest, KeepingPreStartDataTurnsTheRunContinuous)
{
    Sensor motion = AddSensor("Motion", 0.5);
    Start(Mode::PreStart, 8.0);
    const ExperimentUID run = mRepository->GetCollectionDataSetID();
    const QVariant recordingStart = RunValue(run, Parameter::RecordingStartTime);
    // Six points from 0.0 to 2.5; the 1.26 passed next falls between the samples at 1.0 and 1.5.
    motion.mHardware->SendSeries(0.0, 0.5, 6);
    mRepository->StartKeepingCollectedData(1.26, 0.0);
    // Keeping the data raises another started event without a stop before the run goes on.
    EXPECT_EQ(mEvents.last(), "started 1 4");
    EXPECT_EQ(mRepository->GetCurrentRecordingMode(), Mode::Continuous);
    EXPECT_EQ(motion.mMeasurement->GetRecordingMode(), Mode::Continuous);
    // The recording start written at the first start is not replaced when the mode changes.
    EXPECT_EQ(RunValue(run, Parameter::RecordingStartTime), recordingStart);
    // The run is Continuous with a stop time of 8.0 from now on, so the clock has to wait for the
    // measurements as in any such run.
    EXPECT_FALSE(Timer()->GetOKToNotifyStopTime());
    mRepository->StopCollectingRunData();
}

TEST_F(RunControlTest, AResumedRunContinuesInItsModeOnItsSets)
{
    Sensor motion = AddSensor("Motion", 0.1);
    Start(Mode::Continuous);
    const ExperimentUID run = mRepository->GetCollectionDataSetID();
    motion.mHardware->SendSeries(0.0, 0.1, 3);
    mRepository->StopCollectingRunData();
    // Only the run number is passed; the identifier and the sets are those of the earlier run.
    mRepository->ResumeCollectingRunData(1);
    EXPECT_EQ(mEvents.last(), "started 1 0 resumed");
    EXPECT_EQ(mRepository->GetCollectionDataSetID(), run);
    ZDataSet* set = motion.mMeasurement->GetDataSet(run);
    EXPECT_EQ(motion.mMeasurement->GetCurrentDataSet(), set);
    // The resumed points form a segment of their own.
    EXPECT_EQ(set->GetSegments().size(), 2);
    motion.mHardware->SendSeries(1.0, 0.1, 2);
    // The three points from before the stop and the two sent now share one set, although they lie
    // in separate segments.
    EXPECT_EQ(set->GetDataSize(), 5u);
    mRepository->StopCollectingRunData();
}

TEST_F(RunControlTest, ARemoteRunFollowsASubstituteTimeSource)
{
    Sensor motion = AddSensor("Motion", 0.1);
    mRepository->StartCollectingRemoteRunData(Group::Run, 1, "Remote", Mode::Continuous);
    const ExperimentUID run = mRepository->GetCollectionDataSetID();
    EXPECT_EQ(mRepository->GetCollectionKind(), ZDataRepository::CollectionKind::RemoteRunData);
    ZDataSet* set = motion.mMeasurement->GetDataSet(run);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->IsCollectingData());
    // Time does not come from the clock's own timer in a remote run.
    EXPECT_FALSE(Timer()->UsesTimer());
    EXPECT_TRUE(RunValue(run, Parameter::RunStartTime).toDateTime().isValid());
    mRepository->StopCollectingRemoteRunData();
    EXPECT_EQ(mEvents, QStringList({"started 1 0", "stopped 0 1"}));
    EXPECT_EQ(motion.mMeasurement->GetCurrentDataSet(), nullptr);
}

// A fake sensor at 0.02 s through start, data and stop.
TEST_F(RunControlTest, ARunFromStartToStop)
{
    Sensor motion = AddSensor("Motion", 0.02);
    Start();
    const ExperimentUID run = mRepository->GetCollectionDataSetID();
    // The clock takes motion's period of 0.02 s, not the 0.1 s of the fixture's mSensor.
    EXPECT_DOUBLE_EQ(Timer()->GetSamplePeriod(), 0.02);
    EXPECT_FALSE(Timer()->UsesTimer());
    // Each block starts where the one before it left off: block 2 covers 0.20 to 0.28 and block 3
    // begins at 0.30. That gives 25 evenly spaced samples, the last at 0.4 + 4 * 0.02 = 0.48.
    for (int block = 0; block < 5; ++block)
        motion.mHardware->SendSeries(block * 0.1, 0.02, 5);
    mRepository->StopCollectingRunData();

    EXPECT_EQ(RunValue(run, Parameter::RunNumber).toUInt(), 1u);
    EXPECT_TRUE(RunValue(run, Parameter::RunStopTime).toDateTime().isValid());
    ZDataSet* set = motion.mMeasurement->GetDataSet(run);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetDataSize(), 25u);
    // Holds only if the blocks join without a gap or a repeated time.
    EXPECT_TRUE(set->IndependentDataHasRegularInterval());
    ZDataValue last;
    ASSERT_EQ(set->GetIndependentValueAtIndex(24, last), ZData::DataError::NoError);
    EXPECT_NEAR(last.GetValue(), 0.48, 1e-9);
    EXPECT_DOUBLE_EQ(motion.mMeasurement->GetSampleRate(run), 0.02);
    // The clock ended at the last sample time.
    EXPECT_NEAR(Timer()->GetCurrentTimeValue().GetValue(), 0.48, 1e-9);
    // The clock still answers with its set after the stop, with one entry for each of the 25
    // sample times.
    EXPECT_EQ(Timer()->GetCurrentDataSet()->GetDataSize(), 25u);
    // The master time axis holds the run's times.
    ZTimeMeasurement* time = mRepository->GetMasterTimeMeasurement();
    ASSERT_NE(time, nullptr);
    // The axis is looked up by group and run number, not by the run's identifier.
    ZData::IDataInfo* axis = time->GetDataInfo(Group::Run, 1);
    ASSERT_NE(axis, nullptr);
    ZData::IDataRead* times = axis->GetDataRead();
    ASSERT_NE(times, nullptr);
    EXPECT_EQ(times->GetDataSize(), 25u);
    ZDataValue lastTime;
    ASSERT_EQ(times->GetDataAtIndex(24, lastTime), ZData::DataError::NoError);
    EXPECT_NEAR(lastTime.GetValue(), 0.48, 1e-9);
}

TEST_F(RunControlTest, CreateRunMakesARowWithoutCollecting)
{
    mRepository->CreateRun(Group::Run, 7, "Made");
    const ExperimentUID row = Parameters()->GetUniqueRunGroupID(7);
    ASSERT_FALSE(row.isNull());
    EXPECT_EQ(RunValue(row, Parameter::RecordingMode).toInt(), 0);
    EXPECT_EQ(RunValue(row, Parameter::RunName).toString(), "Made");
    // Making a row leaves the repository itself idle: no mode is taken on and no event is raised.
    EXPECT_EQ(mRepository->GetCurrentRecordingMode(), Mode::None);
    EXPECT_TRUE(mEvents.isEmpty());
}

TEST_F(RunControlTest, AMonitorRateChangeMarksTheSetsBeingCollected)
{
    Sensor motion = AddSensor("Motion", 0.1);
    Start();
    EXPECT_FALSE(motion.mMeasurement->HasSampleRateChanged());
    // The new period, 0.05, differs from the 0.1 the sensor was added with. The flag was checked
    // as false just before, so this call is what sets it.
    mRepository->NotifyMonitorRunSampleRateChanged(motion.mSensor, 0.05);
    EXPECT_TRUE(motion.mMeasurement->HasSampleRateChanged());
    mRepository->StopCollectingRunData();
}

} // namespace

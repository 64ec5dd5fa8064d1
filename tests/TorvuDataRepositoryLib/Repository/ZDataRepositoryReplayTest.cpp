/*
 * Drives the repository's replay of recorded runs and its recording state. A start passes the
 * run's identifier and the data timer's replay control to the live data measurements; after that
 * the repository relays the timer's new times to them until StopDataReplay. ReplayProbe writes
 * these calls into the mLog of the RepositoryReplayTest fixture, where the tests read them back. A
 * run must be recorded before it can be replayed, since a run without a row is turned down. The
 * last tests need no replay and run on the plain RepositoryTest fixture.
 */
#include "Sources/ReplayFixture.h"

#include "FakeTimeSource.h"
#include "Repository/SurrogateTimeSync.h"

#include <gtest/gtest.h>

namespace {

using Group = ZData::DataParameter::DataGroup;
using Kind = ZDataRepository::CollectionKind;
using Mode = ZData::RecordingMode;

// A data measurement that writes what replay asks of it into a shared log, with
// whether the repository's replay transition was under way at the time.
class ReplayProbe : public CountedSource
{
public:
    // Log and repository are held by reference, so several probes write into one list and their
    // order relative to each other can be checked.
    ReplayProbe(const QString& name, QStringList& log, ZDataRepository& repository)
        : CountedSource(ZData::DataSourceType::UserEnteredDataMeasurement, name), mLog(log), mRepository(repository)
    {
    }
    void StartDataReplay(const ExperimentUID& id, ZData::IDataReplayControl* control) override
    {
        // The flag is printed as 1 or 0, so "first start 1" means that the call came during the
        // transition. It is read before the base class runs, which keeps the entry in its place.
        mLog << QString("%1 start %2").arg(GetLongName()).arg(mRepository.IsReplayTransitionInProgress());
        mStartedWith = id;
        mControl = control;
        CountedSource::StartDataReplay(id, control);
    }
    void StopDataReplay() override
    {
        mLog << QString("%1 stop %2").arg(GetLongName()).arg(mRepository.IsReplayTransitionInProgress());
        CountedSource::StopDataReplay();
    }
    // Writes the time and does not pass it on to the base class. A jump to 1.5 gives "first goto
    // 1.5".
    void GotoReplayTime(double time) override { mLog << QString("%1 goto %2").arg(GetLongName()).arg(time); }

    QStringList& mLog;
    ZDataRepository& mRepository;
    ExperimentUID mStartedWith;
    ZData::IDataReplayControl* mControl = nullptr;
};

class RepositoryReplayTest : public ReplayTest
{
protected:
    // Registers the probe with the repository. The order of these calls is the order in which the
    // tests expect the probes to be told.
    ReplayProbe* AddProbe(const QString& name)
    {
        auto* probe = new ReplayProbe(name, mLog, *mRepository);
        mRepository->AddDataSource(probe);
        return probe;
    }
    // The repository subscribes to the timer's time event for the length of a replay, so this is
    // expected to be false before and after one.
    bool RelaysTimes() const { return mRepository->IsSubscribedTo(&Control().ReplayTimeUpdatedEvent); }

    QStringList mLog;
};

// One timer object serves both interfaces. The casts choose the matching base, whose addresses
// within the object may differ.
TEST_F(RepositoryReplayTest, TheReplayControlIsTheDataTimer)
{
    ZData::IRepositoryRunControl* control = mRepository;
    EXPECT_EQ(control->GetDataReplayControl(), static_cast<ZData::IDataReplayControl*>(Timer()));
    EXPECT_EQ(control->GetDataTimer(), static_cast<ZData::IDataTimer*>(Timer()));
}

// Follows a whole replay: start, one jump in time and stop. The deleted probe and the constant
// must stay out of it, and the collection kind, run identifier and time subscription must be
// undone at the end.
TEST_F(RepositoryReplayTest, StartingTellsEveryLiveDataMeasurementInListOrder)
{
    Record(0.1, 2.0);
    const ExperimentUID run = Parameters()->GetUniqueRunGroupID(1);
    ReplayProbe* first = AddProbe("first");
    ReplayProbe* deleted = AddProbe("deleted");
    AddProbe("second");
    ASSERT_TRUE(mRepository->RemoveDataSource(deleted->GetID(), true));
    // Constants hold no data sets and take no part in replay.
    mRepository->AddExperimentalConstant("g", ZDataValue(9.81), true);

    // The flag must be off on both sides of the call, while the probes log it as on from inside.
    EXPECT_FALSE(mRepository->IsReplayTransitionInProgress());
    Replay();
    EXPECT_FALSE(mRepository->IsReplayTransitionInProgress());
    // The data timer announces its position while the later sources are still being started.
    EXPECT_EQ(mLog.filter(" start "), QStringList({"first start 1", "second start 1"}));
    EXPECT_EQ(mRepository->GetCollectionKind(), Kind::Replay);
    EXPECT_EQ(mRepository->GetCollectionDataSetID(), run);
    EXPECT_EQ(first->mStartedWith, run);
    EXPECT_EQ(first->mControl, &Control());
    EXPECT_TRUE(RelaysTimes());
    EXPECT_TRUE(Control().IsReplaying());
    mLog.clear();

    // Each new replay time reaches the live measurements.
    Control().GotoTime(1.5);
    EXPECT_EQ(mLog, QStringList({"first goto 1.5", "second goto 1.5"}));
    mLog.clear();

    mRepository->StopDataReplay();
    EXPECT_FALSE(mRepository->IsReplayTransitionInProgress());
    EXPECT_EQ(mLog, QStringList({"first stop 1", "second stop 1"}));
    EXPECT_EQ(mRepository->GetCollectionKind(), Kind::None);
    // The run identifier is cleared together with the kind, so no later source can join a finished
    // replay.
    EXPECT_EQ(mRepository->GetCollectionDataSetID(), ZData::NullUniqueGroupID);
    EXPECT_FALSE(RelaysTimes());
    EXPECT_FALSE(Control().IsReplaying());
}

// While run 1 is replayed, a start for run 2 changes nothing. It has to be stopped first.
TEST_F(RepositoryReplayTest, ASecondStartIsIgnoredEvenForAnotherRun)
{
    // The two runs end at 2 and 3 seconds, so the replay's end shows which of them was really
    // loaded.
    Record(0.1, 2.0, 1);
    Record(0.1, 3.0, 2);
    Replay(1);
    // Added after the first start, so an entry in the log could come only from the second one.
    AddProbe("late");
    Replay(2);
    EXPECT_TRUE(mLog.isEmpty());
    EXPECT_EQ(mRepository->GetCollectionDataSetID(), Parameters()->GetUniqueRunGroupID(1));
    mRepository->StopDataReplay();
    // Stopped, another run can be replayed.
    Replay(2);
    EXPECT_EQ(mRepository->GetCollectionDataSetID(), Parameters()->GetUniqueRunGroupID(2));
    EXPECT_NEAR(Stop(), 3.0, 1e-9);
    mRepository->StopDataReplay();
}

// Row 7 was never recorded. The start must be turned down before anything changes, or the
// repository would be left half in replay and refuse the next start.
TEST_F(RepositoryReplayTest, ARunWithoutARowLeavesTheRepositoryAsItWas)
{
    Record(0.1, 2.0);
    AddProbe("probe");
    // The earlier recording decides this kind, so the test compares with it and does not assume
    // None.
    const Kind::Enum before = mRepository->GetCollectionKind();
    Replay(7);
    EXPECT_EQ(mRepository->GetCollectionKind(), before);
    EXPECT_NE(mRepository->GetCollectionKind(), Kind::Replay);
    EXPECT_FALSE(RelaysTimes());
    EXPECT_FALSE(mRepository->IsReplayTransitionInProgress());
    EXPECT_FALSE(Control().IsReplaying());
    EXPECT_TRUE(mLog.isEmpty());
    // A later start of a recorded run is not refused.
    Replay(1);
    EXPECT_EQ(mRepository->GetCollectionKind(), Kind::Replay);
    EXPECT_EQ(mLog.filter(" start "), QStringList({"probe start 1"}));
    mRepository->StopDataReplay();
}

// A source that was deleted when the replay began, or during it, would otherwise miss the start
// and show no replay data after its recovery.
TEST_F(RepositoryReplayTest, ASourceRecoveredDuringAReplayJoinsIt)
{
    Record(0.1, 2.0);
    ReplayProbe* probe = AddProbe("probe");
    Replay();
    mLog.clear();
    mRepository->RemoveDataSourceFromList(probe->GetID(), true);
    ASSERT_TRUE(mRepository->RecoverDataSource(probe->GetID()));
    // The 0 shows that the source is told outside the start transition, by the recovery itself.
    EXPECT_EQ(mLog.filter(" start "), QStringList({"probe start 0"}));
    EXPECT_EQ(probe->mStartedWith, Parameters()->GetUniqueRunGroupID(1));
    EXPECT_EQ(probe->mControl, static_cast<ZData::IDataReplayControl*>(Timer()));
    mRepository->StopDataReplay();
    // Outside a replay a recovered source is not told to replay.
    mLog.clear();
    mRepository->RemoveDataSourceFromList(probe->GetID(), true);
    mRepository->RecoverDataSource(probe->GetID());
    EXPECT_TRUE(mLog.filter(" start ").isEmpty());
}

// The kind stays RunData after a collection has stopped. StopDataReplay resets it to None and
// tells the sources even though no replay was running.
TEST_F(RepositoryReplayTest, StoppingWithoutAReplayStillTellsEverySource)
{
    AddProbe("probe");
    Start();
    mRepository->StopCollectingRunData();
    EXPECT_EQ(mRepository->GetCollectionKind(), Kind::RunData);
    mRepository->StopDataReplay();
    EXPECT_EQ(mRepository->GetCollectionKind(), Kind::None);
    EXPECT_EQ(mLog, QStringList({"probe stop 1"}));
    EXPECT_FALSE(Control().IsPlaying());
}

// The log is created after the start, so it holds the jump, the start of playing and the pause
// that StopDataReplay brings about.
TEST_F(RepositoryReplayTest, StoppingPausesThePlayingTransport)
{
    Record(0.1, 5.0);
    Replay();
    TransportLog log(Control());
    Control().GotoTime(1.0);
    Control().Play();
    mRepository->StopDataReplay();
    EXPECT_EQ(log.Take(), QStringList({"time 1", "started", "paused"}));
}

// During a replay a data set shows its samples up to the current time. A sample each 0.1 s from 0
// to 10 s makes 101; at 4.0 s there are 41 of them, and at 5.0 s there are 51.
TEST_F(RepositoryReplayTest, ARecordedRunShowsItsDataUpToTheReplayTime)
{
    Sensor sensor = Record(0.1, 10.0);
    const ExperimentUID run = Parameters()->GetUniqueRunGroupID(1);
    Replay();
    ZDataSet* set = sensor.mMeasurement->GetDataSet(run);
    ASSERT_NE(set, nullptr);
    // Right after the recording: the clock keeps the recording's end, on the replay's grid.
    EXPECT_NEAR(Timer()->GetCurrentTimeValue().GetValue(), 10.0, 1e-9);
    Control().GotoTime(4.0);
    EXPECT_EQ(set->GetDataSize(), 41u);
    EXPECT_NEAR(Timer()->GetCurrentTimeValue().GetValue(), 4.0, 1e-9);
    Control().Play();
    // Twenty ticks move the clock from 4.0 to 5.0 s, which is 0.05 s for each tick.
    for (int i = 0; i < 20; ++i)
        Tick();
    EXPECT_NEAR(Timer()->GetCurrentTimeValue().GetValue(), 5.0, 1e-9);
    EXPECT_EQ(set->GetDataSize(), 51u);
    Control().Pause();
    mRepository->StopDataReplay();
    // Out of replay the set shows all its data again.
    EXPECT_FALSE(set->IsReplayingData());
    EXPECT_EQ(set->GetDataSize(), 101u);
}

// An axis created in the middle of a replay takes on the running replay's data set. One created
// after the stop has none.
TEST_F(RepositoryReplayTest, ATimeAxisMadeDuringAReplayJoinsIt)
{
    Record(0.1, 2.0);
    Replay();
    // The repository hands back a proxy, so the measurement behind it is fetched before the cast.
    auto* axis = dynamic_cast<ZTimeMeasurement*>(mRepository->GetActualDataSource(
        mRepository->AddProxyIndependentMeasurement(ZData::IndependentMeasurementType::Time, nullptr)));
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->GetReplayDataSetID(), Parameters()->GetUniqueRunGroupID(1));
    mRepository->StopDataReplay();
    auto* later = dynamic_cast<ZTimeMeasurement*>(mRepository->GetActualDataSource(
        mRepository->AddProxyIndependentMeasurement(ZData::IndependentMeasurementType::Time, nullptr)));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->GetReplayDataSetID(), ZData::NullSetID);
}

// Null is ignored both when registering and when unregistering, so it must not push out the source
// already in use.
TEST_F(RepositoryReplayTest, TimeSourcesReachTheDataTimerAndNullIsIgnored)
{
    FakeTimeSource video(0.04);
    mRepository->RegisterDataReplayTimeSync(nullptr);
    EXPECT_EQ(Control().GetTimeSyncSource(), nullptr);
    mRepository->RegisterDataReplayTimeSync(&video);
    EXPECT_EQ(Control().GetTimeSyncSource(), &video);
    mRepository->UnregisterDataReplayTimeSync(nullptr);
    EXPECT_EQ(Control().GetTimeSyncSource(), &video);
    mRepository->UnregisterDataReplayTimeSync(&video);
    EXPECT_EQ(Control().GetTimeSyncSource(), nullptr);
}

// Remote collection installs its own time source in the data timer. Setting 1.5 on it moves the
// clock to 1.5 s, and stopping takes the source away again.
TEST_F(RepositoryReplayTest, RemoteCollectionMovesTheClockByThePagesTimes)
{
    mRepository->StartCollectingRemoteRunData(Group::Run, 2, "Remote", Mode::Continuous);
    ZData::IDataTimeSyncAndControl* surrogate = Control().GetTimeSyncSource();
    ASSERT_NE(surrogate, nullptr);
    // The static cast relies on the installed source being a SurrogateTimeSync.
    static_cast<SurrogateTimeSync*>(surrogate)->SetTimeSync(ZDataValue(1.5));
    EXPECT_NEAR(Timer()->GetCurrentTimeValue().GetValue(), 1.5, 1e-9);
    mRepository->StopCollectingRemoteRunData();
    EXPECT_EQ(Control().GetTimeSyncSource(), nullptr);
}

// One recording mode and whether the repository must count as recording in it.
struct ModeCase
{
    Mode::Enum mode;
    bool recording;
};

class RecordingStateTest : public RepositoryTest, public ::testing::WithParamInterface<ModeCase>
{
};

// Checks the state before, during and after a collection. The mode passed to the start must be
// reported back unchanged.
TEST_P(RecordingStateTest, IsRecordingExactlyWhileAModeIsSet)
{
    ZData::IRepository* repository = mRepository;
    EXPECT_FALSE(repository->IsRecording());
    EXPECT_EQ(repository->GetCurrentRecordingMode(), Mode::None);
    mRepository->StartCollectingRunData(Group::Run, 1, "Run", GetParam().mode, 0.0, false, ZData::MaxTimeValue);
    EXPECT_EQ(repository->IsRecording(), GetParam().recording);
    EXPECT_EQ(repository->GetCurrentRecordingMode(), GetParam().mode);
    mRepository->StopCollectingRunData();
    EXPECT_FALSE(repository->IsRecording());
}

// Runs the test once for each of the four modes, PreStart among them: it already counts as
// recording.
INSTANTIATE_TEST_SUITE_P(Modes, RecordingStateTest,
                         ::testing::Values(ModeCase{Mode::Continuous, true}, ModeCase{Mode::Manual, true},
                                           ModeCase{Mode::FastMonitor, true}, ModeCase{Mode::PreStart, true}));

} // namespace

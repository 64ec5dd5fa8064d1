/*
 * Tests the replay of a recorded run: the span and step it covers, the transport commands, and the
 * outside time sources that can drive its clock. A typical test records a run, starts the replay,
 * sends commands through Control(), moves time with Tick() or a source's SendTime(), and then
 * compares the clock with the logged events and source commands. Reading a log empties it, so each
 * comparison covers only what happened since the previous read. Sources belong to the test and are
 * unregistered before they are destroyed, because the repository works with the pointers it was
 * given.
 */
#include "ReplayFixture.h"

#include "FakeTimeSource.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using Group = ZData::DataParameter::DataGroup;

// ---- the span of a recorded run ----

struct SpanCase
{
    // Becomes part of the generated test name, so it has to be unique in the suite and may hold
    // only letters, digits and underscores.
    const char* name;
    double period;
    double duration;
    // One clock period before the first sample at 0. That period is the sensor's for fast sensors
    // (0.0625 s gives -0.0625) and 0.1 s for slower ones (0.5 s still gives -0.1).
    double start;
    double stop;
    // The sensor's own period, even where the clock runs on a finer one.
    double step;
    // Highest speed code of the run. A code n plays 2^n times as fast as real time, and longer
    // runs get a higher limit: 10 s gives 4, 3840 s gives 6.
    int fastest;
};

class ReplaySpanTest : public ReplayTest, public ::testing::WithParamInterface<SpanCase>
{
};

TEST_P(ReplaySpanTest, TheSpanStartsAPeriodEarlyAndEndsOnTheRunsLastSample)
{
    const SpanCase& c = GetParam();
    Record(c.period, c.duration);
    Replay();
    EXPECT_TRUE(Control().IsReplaying());
    EXPECT_TRUE(Timer()->IsReplayValid());
    EXPECT_NEAR(StartOfSpan(), c.start, 1e-9);
    EXPECT_NEAR(Stop(), c.stop, 1e-9);
    EXPECT_DOUBLE_EQ(Timer()->GetReplayStep(), c.step);
    // The start time is 0 although the span begins a period before it; the two must not be mixed
    // up.
    EXPECT_DOUBLE_EQ(Control().GetStartTime(), 0.0);
    int minimum = 0;
    int maximum = 0;
    Control().GetReplaySpeedRange(minimum, maximum);
    EXPECT_EQ(minimum, -4);
    EXPECT_EQ(maximum, c.fastest);
    // Played to the end, the clock shows the last sample.
    Control().Play();
    Tick();
    // The go-to comes while the clock is playing, so a jump needs no pause first.
    Control().GotoTime(c.stop);
    EXPECT_NEAR(Now(), c.stop, 1e-9);
    EXPECT_NEAR(Timer()->GetCurrentTimeValue().GetValue(), c.duration, 1e-9);
    mRepository->StopDataReplay();
}

INSTANTIATE_TEST_SUITE_P(Runs, ReplaySpanTest,
                         ::testing::Values(
                             // (10 - -0.1) / 0.1 is just under 101 in doubles: the stop is still 10.
                             SpanCase{"TenHertz", 0.1, 10.0, -0.1, 10.0, 0.1, 4},
                             SpanCase{"SixteenHertz", 0.0625, 10.0, -0.0625, 10.0, 0.0625, 4},
                             // A slow sensor steps by its period; the clock still ticks at 0.1 s.
                             SpanCase{"TwoHertz", 0.5, 10.0, -0.1, 10.0, 0.5, 4},
                             // 2^6 minutes play in one minute at the fastest code.
                             SpanCase{"SixtyFourMinutes", 1.0, 3840.0, -0.1, 3840.0, 1.0, 6}),
                         [](const ::testing::TestParamInfo<SpanCase>& info) { return info.param.name; });

TEST_F(ReplayTest, AStopBetweenTwoGridPointsGoesBackToTheEarlierOne)
{
    Record(0.1, 10.0);
    FakeTimeSource video(0.04);
    // Past the run's last sample at 10 s and between two points of the 0.04 s grid, so the stop
    // has to be rounded.
    video.mEnd = 10.05;
    mRepository->RegisterDataReplayTimeSync(&video);
    Replay();
    // Start 0 - 0.04; (10.05 + 0.04) / 0.04 = 252.25 periods.
    EXPECT_NEAR(StartOfSpan(), -0.04, 1e-9);
    // 252 whole periods counted from -0.04 end at 10.04. One more would give 10.08, beyond the
    // media.
    EXPECT_NEAR(Stop(), -0.04 + 252 * 0.04, 1e-9);
    mRepository->StopDataReplay();
    mRepository->UnregisterDataReplayTimeSync(&video);
}

TEST_F(ReplayTest, WithoutTimeDataTheTransportIgnoresEveryCommandButSoundAndSpeed)
{
    // Run 1 has a row but no data.
    mRepository->CreateRun(Group::Run, 1, "Empty");
    Replay();
    EXPECT_TRUE(Control().IsReplaying());
    // Being in replay and having a valid span are separate states: the replay is on here, but
    // there is nothing to play.
    EXPECT_FALSE(Timer()->IsReplayValid());
    TransportLog log(Control());
    Control().Play();
    Control().GotoTime(1.0);
    Control().StepForward();
    Control().GotoEndOfData();
    Control().GotoBeginningOfData();
    EXPECT_FALSE(Control().IsPlaying());
    EXPECT_FALSE(TimerRuns());
    EXPECT_TRUE(log.Take().isEmpty());
    Control().SetReplaySpeed(1);
    Control().Mute(true);
    // The volume event carries the level and the mute flag together, so muting reports the
    // unchanged 50 with a 1.
    EXPECT_EQ(log.Take(), QStringList({"speed", "volume 50 1"}));
    mRepository->StopDataReplay();
}

TEST_F(ReplayTest, OutsideReplayTheSpanIsZeroAndSpeedIsRefused)
{
    // Starting from values other than 0 shows that both outputs are written and not merely left
    // alone.
    ZDataValue start(3.0);
    ZDataValue stop(4.0);
    Control().GetReplayTimeSpan(start, stop);
    EXPECT_EQ(start.GetValue(), 0.0);
    EXPECT_EQ(stop.GetValue(), 0.0);
    TransportLog log(Control());
    Control().SetReplaySpeed(2);
    // Code 0 is real time. The refused code neither replaces it nor raises a speed event.
    EXPECT_EQ(Control().GetReplaySpeed(), 0);
    EXPECT_TRUE(log.Take().isEmpty());
}

// ---- play, pause and the end of the span ----

TEST_F(ReplayTest, PlayRunsTheClockFromThePeriodBeforeTheFirstSample)
{
    Sensor sensor = Record(0.1, 10.0);
    Replay();
    // The sensor's recorded set. During the replay its size counts only the samples up to the
    // replay clock, which is what the size checks below rely on.
    ZDataSet* set = sensor.mMeasurement->GetDataSet(mRepository->GetCollectionDataSetID());
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(set->IsReplayingData());
    // The clock keeps its place from the recording: the run's end.
    EXPECT_NEAR(Now(), 10.0, 1e-9);
    TransportLog log(Control());
    // Play at the end starts again from the beginning.
    Control().Play();
    EXPECT_TRUE(Control().IsPlaying());
    EXPECT_TRUE(TimerRuns());
    // The jump back is reported before the start, so a listener already knows the new position
    // when playing begins.
    EXPECT_EQ(log.Take(), QStringList({"time -0.1", "started"}));
    EXPECT_EQ(set->GetDataSize(), 0u);
    // The first 50 ms make no whole period, the next lays down the first value.
    Tick();
    EXPECT_TRUE(log.Take().isEmpty());
    Tick();
    // 100 ms have passed. The first whole period yields the starting value -0.1 itself, and only
    // the second one reaches 0 and the first sample.
    EXPECT_EQ(log.Take(), QStringList({"time -0.1"}));
    EXPECT_EQ(set->GetDataSize(), 0u);
    Tick();
    Tick();
    EXPECT_EQ(log.Take(), QStringList({"time 0"}));
    EXPECT_EQ(set->GetDataSize(), 1u);
    // Experiment time follows the replay clock.
    for (int i = 0; i < 20; ++i)
        Tick();
    // Twenty ticks of 50 ms add one second to the clock's 0. The samples from 0 to 1.0 at 0.1 s
    // are then visible, 11 with both ends counted.
    EXPECT_NEAR(Now(), 1.0, 1e-9);
    EXPECT_NEAR(Timer()->GetCurrentTimeValue().GetValue(), 1.0, 1e-9);
    EXPECT_EQ(set->GetDataSize(), 11u);

    Control().Pause();
    EXPECT_FALSE(Control().IsPlaying());
    EXPECT_FALSE(TimerRuns());
    EXPECT_EQ(log.Take().last(), "paused");
    // Pausing again raises nothing.
    Control().Pause();
    EXPECT_TRUE(log.Take().isEmpty());
    mRepository->StopDataReplay();
}

TEST_F(ReplayTest, TheEndOfTheSpanStopsTheClockOnTheStopAndPauses)
{
    Record(0.1, 10.0);
    Replay();
    Control().GotoTime(9.8);
    TransportLog log(Control());
    Control().Play();
    // A second's worth of ticks would pass the stop: the clock stops exactly on it.
    Tick(1000);
    EXPECT_NEAR(Now(), 10.0, 1e-9);
    EXPECT_FALSE(Control().IsPlaying());
    EXPECT_FALSE(TimerRuns());
    // One large tick raises a single time event, for the stop itself, and the pause follows it.
    EXPECT_EQ(log.Take(), QStringList({"started", "time 10", "paused"}));
    mRepository->StopDataReplay();
}

TEST_F(ReplayTest, APlayingSourceDrivesTheClockToTheEnd)
{
    Record(0.1, 10.0);
    FakeTimeSource video(0.04);
    mRepository->RegisterDataReplayTimeSync(&video);
    Replay();
    Control().GotoTime(9.8);
    TransportLog log(Control());
    // Drops whatever was sent during registration, replay start and go-to, so that the next read
    // shows the effect of Play alone.
    video.TakeLog();
    Control().Play();
    // The media plays from 9.8 s: the timer leaves the clock to it.
    EXPECT_EQ(video.TakeLog(), QStringList({"play"}));
    EXPECT_FALSE(TimerRuns());
    // A source time past the stop is cut to 10. The source is then paused and sent to its end, so
    // that both sides rest at the same place.
    video.SendTime(10.5);
    EXPECT_NEAR(Now(), 10.0, 1e-9);
    EXPECT_FALSE(Control().IsPlaying());
    EXPECT_EQ(log.Take(), QStringList({"started", "time 10", "paused"}));
    EXPECT_EQ(video.TakeLog(), QStringList({"pause", "end"}));
    mRepository->StopDataReplay();
    mRepository->UnregisterDataReplayTimeSync(&video);
}

TEST_F(ReplayTest, WithRepeatTheEndGoesBackToTheStartAndKeepsPlaying)
{
    Record(0.1, 2.0);
    Replay();
    Control().SetRepeat(true);
    EXPECT_TRUE(Control().GetRepeat());
    Control().GotoTime(1.9);
    Control().Play();
    TransportLog log(Control());
    // 500 ms from 1.9 would reach 2.4. The clock reports the stop at 2, returns to -0.1 and does
    // not carry the surplus into the next pass.
    Tick(500);
    EXPECT_TRUE(Control().IsPlaying());
    EXPECT_TRUE(TimerRuns());
    EXPECT_NEAR(Now(), -0.1, 1e-9);
    EXPECT_EQ(log.Take(), QStringList({"time 2", "time -0.1"}));
    // And the next ticks play the run again.
    Tick(100);
    Tick(100);
    // Two ticks of 100 ms advance the clock only from -0.1 to 0, because the first period lays
    // down the starting value, as it does after Play.
    EXPECT_NEAR(Now(), 0.0, 1e-9);
    mRepository->StopDataReplay();
}

// ---- go-to and steps ----

TEST_F(ReplayTest, GotoTimeMovesTheClockAndCutsItBack)
{
    Sensor sensor = Record(0.1, 10.0);
    Replay();
    ZDataSet* set = sensor.mMeasurement->GetDataSet(mRepository->GetCollectionDataSetID());
    TransportLog log(Control());
    Control().GotoTime(5.0);
    EXPECT_NEAR(Now(), 5.0, 1e-9);
    // 0 to 5.0 at 0.1 s is 51 samples. Going back to 2.0 leaves 21, so a backward jump hides
    // samples that were already visible.
    EXPECT_EQ(set->GetDataSize(), 51u);
    Control().GotoTime(2.0);
    EXPECT_NEAR(Now(), 2.0, 1e-9);
    EXPECT_EQ(set->GetDataSize(), 21u);
    EXPECT_EQ(log.Take(), QStringList({"time 5", "time 2"}));
    // Before the span, or no time at all: dropped.
    Control().GotoTime(-3.0);
    // Comparisons with NaN are false, so it would slip through a range check that only looks for
    // values below the start or above the stop.
    Control().GotoTime(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR(Now(), 2.0, 1e-9);
    EXPECT_TRUE(log.Take().isEmpty());
    mRepository->StopDataReplay();
}

TEST_F(ReplayTest, AGotoBeyondTheSpanWaitsUntilTheSpanReachesIt)
{
    Record(0.1, 10.0);
    Replay();
    Control().GotoTime(3.0);
    TransportLog log(Control());
    Control().GotoTime(12.0);
    EXPECT_NEAR(Now(), 3.0, 1e-9);
    EXPECT_TRUE(log.Take().isEmpty());
    // The request is not cut to the stop: the clock stays at 3 and the 12 is kept for later.
    EXPECT_NEAR(Timer()->GetPendingGotoTime().GetValue(), 12.0, 1e-9);

    // A source covering 12.5 s widens the span: the clock jumps to 12 s.
    FakeTimeSource video(0.04);
    video.mEnd = 12.5;
    mRepository->RegisterDataReplayTimeSync(&video);
    // (12.5 + 0.04) / 0.04 = 313.5 periods, cut to 313. The stop becomes 12.48, which is far
    // enough for the waiting 12.
    EXPECT_NEAR(Stop(), -0.04 + 313 * 0.04, 1e-9);
    EXPECT_NEAR(Now(), 12.0, 1e-9);
    // An empty value means that no go-to is waiting, so the request is carried out once and then
    // forgotten.
    EXPECT_TRUE(Timer()->GetPendingGotoTime().IsEmpty());
    EXPECT_EQ(log.Take().last(), "time 12");
    mRepository->StopDataReplay();
    mRepository->UnregisterDataReplayTimeSync(&video);
}

TEST_F(ReplayTest, AGotoFromAListenerOfTheTimeUpdateIsIgnored)
{
    Record(0.1, 10.0);
    Replay();
    // Answers each time update with another go-to. If that were carried out, the clock would end
    // at 1.0 and each jump would raise the next event from inside the last.
    struct Listener : ZEventHandlerHost
    {
        void On(ZData::IDataReplayControl& control, ZData::ZDataReplayTimeUpdatedEventArgs&)
        {
            control.GotoTime(1.0);
        }
    } listener;
    Control().ReplayTimeUpdatedEvent.Subscribe(
        ZTwoArgDelegate<Listener, Listener, ZData::IDataReplayControl&, ZData::ZDataReplayTimeUpdatedEventArgs&>(
            &listener, &Listener::On));
    Control().GotoTime(4.0);
    EXPECT_NEAR(Now(), 4.0, 1e-9);
    mRepository->StopDataReplay();
}

TEST_F(ReplayTest, StepsMoveByTheReplayStepAndRaiseTheTime)
{
    Record(0.1, 1.0);
    Replay();
    // Begins at -0.1, so steps of 0.1 land on 0 and then on 0.1.
    Control().GotoBeginningOfData();
    TransportLog log(Control());
    Control().StepForward();
    Control().StepForward();
    EXPECT_NEAR(Now(), 0.1, 1e-9);
    Control().StepBackward();
    EXPECT_NEAR(Now(), 0.0, 1e-9);
    // Back from the first sample reaches the beginning.
    Control().StepBackward();
    EXPECT_NEAR(Now(), -0.1, 1e-9);
    EXPECT_EQ(log.Take(), QStringList({"time 0", "time 0.1", "time 0", "time -0.1"}));
    // No steps while playing.
    Control().Play();
    log.Take();
    Control().StepForward();
    EXPECT_NEAR(Now(), -0.1, 1e-9);
    EXPECT_TRUE(log.Take().isEmpty());
    mRepository->StopDataReplay();
}

TEST_F(ReplayTest, AStepLongerThanWhatIsLeftEndsOnTheLastSample)
{
    // Two samples a second: the step is 0.5 s on a 0.1 s clock.
    Record(0.5, 10.0);
    Replay();
    Control().GotoTime(9.7);
    TransportLog log(Control());
    // 9.7 + 0.5 would be 10.2, past the stop, so the step is shortened to end on 10.
    Control().StepForward();
    EXPECT_NEAR(Now(), 10.0, 1e-9);
    // Fixes the time each event reports but not how many events the step raises.
    for (const QString& event : log.Take())
        EXPECT_EQ(event, "time 10");
    // At the end a step forward does nothing.
    Control().StepForward();
    EXPECT_TRUE(log.Take().isEmpty());
    mRepository->StopDataReplay();
}

TEST_F(ReplayTest, GoingToTheEndsOfTheDataRaisesTheirTimes)
{
    Record(0.1, 10.0);
    Replay();
    TransportLog log(Control());
    Control().GotoEndOfData();
    EXPECT_NEAR(Now(), 10.0, 1e-9);
    // The beginning is the start of the span at -0.1, not the first sample at 0.
    Control().GotoBeginningOfData();
    EXPECT_NEAR(Now(), -0.1, 1e-9);
    EXPECT_EQ(log.Take(), QStringList({"time 10", "time -0.1"}));
    mRepository->StopDataReplay();
}

// ---- speed, volume and mute ----

TEST_F(ReplayTest, SpeedCodeThreeAdvancesEightSecondsPerSecond)
{
    Record(0.1, 20.0);
    FakeTimeSource audio(0.5);
    mRepository->RegisterDataReplayTimeSync(&audio);
    Replay();
    audio.TakeLog();
    TransportLog log(Control());
    Control().SetReplaySpeed(3);
    EXPECT_EQ(Control().GetReplaySpeed(), 3);
    EXPECT_EQ(log.Take(), QStringList({"speed"}));
    // The source is told the code, not the factor 8 that it stands for.
    EXPECT_EQ(audio.TakeLog(), QStringList({"speed 3"}));
    // The same code again raises nothing.
    Control().SetReplaySpeed(3);
    EXPECT_TRUE(log.Take().isEmpty());

    Control().Play();
    // This tick carries the clock over its starting value, so that the second measured below is
    // pure running time.
    Tick(100);
    const double before = Now();
    Tick(1000);
    // 2^3 = 8 seconds for 1000 ms. The 20 s run is long enough that the stop does not cut the
    // distance short.
    EXPECT_NEAR(Now() - before, 8.0, 1e-9);
    mRepository->StopDataReplay();
    // Stopping the replay returns to real time.
    EXPECT_EQ(Control().GetReplaySpeed(), 0);
    EXPECT_DOUBLE_EQ(Timer()->GetRateFactor(), 1.0);
    mRepository->UnregisterDataReplayTimeSync(&audio);
}

TEST_F(ReplayTest, VolumeAndMuteTellTheSourcesAndWorkOutsideReplay)
{
    FakeTimeSource audio(0.5);
    mRepository->RegisterDataReplayTimeSync(&audio);
    TransportLog log(Control());
    EXPECT_DOUBLE_EQ(Control().GetVolume(), 50.0);
    // 50 is already the level, and setting the same value again raises nothing.
    Control().SetVolume(50.0);
    EXPECT_TRUE(log.Take().isEmpty());
    Control().Mute(true);
    EXPECT_TRUE(Control().IsMuted());
    EXPECT_EQ(log.Take(), QStringList({"volume 50 1"}));
    Control().Mute(true);
    EXPECT_TRUE(log.Take().isEmpty());
    // Changing the level does not unmute: the event reports 70 with the flag still at 1.
    Control().SetVolume(70.0);
    EXPECT_DOUBLE_EQ(Control().GetVolume(), 70.0);
    EXPECT_EQ(log.Take(), QStringList({"volume 70 1"}));
    Control().Mute(false);
    EXPECT_EQ(log.Take(), QStringList({"volume 70 0"}));
    // The source hears of real changes only; the repeated 50 and the second mute never reached it.
    EXPECT_EQ(audio.TakeLog(), QStringList({"mute 1", "volume 70", "mute 0"}));
    mRepository->UnregisterDataReplayTimeSync(&audio);
}

// ---- time sources ----

struct Candidate
{
    double step;
    // A value other than 0 marks the source as having an offset, and such a source is preferred to
    // one without, whatever their steps.
    double offset;
};

struct SelectionCase
{
    const char* name;
    // In order of registration, which matters because an equal step leaves the earlier source
    // selected.
    std::vector<Candidate> sources;
    // Index into the sources above, or -1 when none of them can be used.
    int selected;
};

class TimeSourceSelectionTest : public ReplayTest, public ::testing::WithParamInterface<SelectionCase>
{
};

TEST_P(TimeSourceSelectionTest, TheSourceWithAnOffsetOrElseTheSmallestStepIsSelected)
{
    const SelectionCase& c = GetParam();
    // The repository is given raw pointers, so the sources must keep their addresses while the
    // vector grows; the unique_ptr elements see to that.
    std::vector<std::unique_ptr<FakeTimeSource>> sources;
    for (const Candidate& candidate : c.sources) {
        sources.push_back(std::make_unique<FakeTimeSource>(candidate.step, candidate.offset));
        mRepository->RegisterDataReplayTimeSync(sources.back().get());
    }
    ZData::IDataTimeSyncAndControl* expected = c.selected < 0 ? nullptr : sources.at(c.selected).get();
    EXPECT_EQ(Control().GetTimeSyncSource(), expected);
    // Only the selected source has a listener. With -1 no index matches, so none may have one.
    for (int i = 0; i < int(sources.size()); ++i)
        EXPECT_EQ(sources.at(i)->IsListenedTo(), i == c.selected) << i;
    // Removing the sources one by one also takes the selection through those that are left, until
    // nothing remains to select.
    for (const auto& source : sources)
        mRepository->UnregisterDataReplayTimeSync(source.get());
    EXPECT_EQ(Control().GetTimeSyncSource(), nullptr);
    for (const auto& source : sources)
        EXPECT_FALSE(source->IsListenedTo());
}

// NaN is not equal to 0, so as an offset it counts as one being present.
const double kNan = std::numeric_limits<double>::quiet_NaN();

// LaterOffsetNeedsASmallerStep goes through the whole rule: 0.04 is taken first, 0.05 is passed
// over for its larger step although it has an offset, and 0.02 replaces 0.04. Steps of 0 and
// below, as in NoPositiveStep, rule a source out entirely.
INSTANTIATE_TEST_SUITE_P(
    Sources, TimeSourceSelectionTest,
    ::testing::Values(SelectionCase{"One", {{0.04, 0.0}}, 0},
                      SelectionCase{"SmallerStepWins", {{0.04, 0.0}, {0.02, 0.0}}, 1},
                      SelectionCase{"AnEqualStepKeepsTheFirst", {{0.04, 0.0}, {0.04, 0.0}}, 0},
                      SelectionCase{"OffsetBeatsASmallerStep", {{0.04, 1.5}, {0.001, 0.0}}, 0},
                      SelectionCase{"OffsetFoundLater", {{0.001, 0.0}, {0.04, -2.0}}, 1},
                      SelectionCase{"LaterOffsetNeedsASmallerStep", {{0.04, 1.0}, {0.05, 2.0}, {0.02, 3.0}}, 2},
                      SelectionCase{"AnUndefinedOffsetCounts", {{0.001, 0.0}, {0.04, kNan}}, 1},
                      SelectionCase{"NoPositiveStep", {{0.0, 0.0}, {-1.0, 0.0}}, -1}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

TEST_F(ReplayTest, ASourceIsListedOnceAndNullIsIgnored)
{
    FakeTimeSource first(0.04);
    FakeTimeSource second(0.02);
    mRepository->RegisterDataReplayTimeSync(nullptr);
    mRepository->RegisterDataReplayTimeSync(&first);
    mRepository->RegisterDataReplayTimeSync(&first);
    mRepository->RegisterDataReplayTimeSync(&second);
    Control().Mute(true);
    // The source was registered twice but hears the command once; a second entry in the list would
    // have repeated it.
    EXPECT_EQ(first.TakeLog(), QStringList({"mute 1"}));
    // Removing the selected source selects the next best.
    mRepository->UnregisterDataReplayTimeSync(&second);
    // Removing a source that is no longer listed, or null, leaves the selection as it is.
    mRepository->UnregisterDataReplayTimeSync(&second);
    mRepository->UnregisterDataReplayTimeSync(nullptr);
    EXPECT_EQ(Control().GetTimeSyncSource(), &first);
    EXPECT_TRUE(first.IsListenedTo());
    EXPECT_FALSE(second.IsListenedTo());
    // The flag changes after registration and is still noticed, so video is looked up when asked
    // for and not remembered from the time of registering.
    first.mVideo = true;
    EXPECT_TRUE(Control().GetHasVideoData());
    mRepository->UnregisterDataReplayTimeSync(&first);
    EXPECT_FALSE(Control().GetHasVideoData());
}

TEST_F(ReplayTest, TheSourceTimesMoveTheClockOnlyFiftyMillisecondsAhead)
{
    Record(0.1, 10.0);
    FakeTimeSource video(0.04);
    mRepository->RegisterDataReplayTimeSync(&video);
    Replay();
    Control().GotoTime(2.0);
    // 49 ms ahead is just too little to move the clock. The times after it, one behind the clock
    // and one NaN, leave it at 2.0 as well.
    video.SendTime(2.049);
    EXPECT_NEAR(Now(), 2.0, 1e-9);
    video.SendTime(1.5);
    EXPECT_NEAR(Now(), 2.0, 1e-9);
    video.SendTime(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR(Now(), 2.0, 1e-9);
    video.SendTime(2.05);
    // 50 ms ahead is enough, but the clock moves in whole periods: (2.05 + 0.04) / 0.04 = 52.25,
    // and 52 periods from -0.04 give 2.04.
    EXPECT_NEAR(Now(), 2.04, 1e-9);
    video.SendTime(3.0);
    EXPECT_NEAR(Now(), 3.0, 1e-9);
    // Before the span: ignored.
    Control().GotoBeginningOfData();
    video.SendTime(-1.0);
    EXPECT_NEAR(Now(), -0.04, 1e-9);
    mRepository->StopDataReplay();
    mRepository->UnregisterDataReplayTimeSync(&video);
}

TEST_F(ReplayTest, APlayingSourceTakesOverTheClockOnceTheDataStarts)
{
    Record(0.1, 10.0);
    FakeTimeSource video(0.04);
    // The media covers only the first 4 s of a 10 s run, so the clock is handed over twice: from
    // the timer to the source, and back again.
    video.mEnd = 4.0;
    mRepository->RegisterDataReplayTimeSync(&video);
    Replay();
    video.TakeLog();
    // From the end of the run back to -0.04, where the media has not begun: the timer
    // runs and the source is not told to play yet.
    Control().Play();
    EXPECT_TRUE(TimerRuns());
    EXPECT_EQ(video.TakeLog(), QStringList({"beginning"}));
    Tick(50);
    Tick(50);
    EXPECT_NEAR(Now(), 0.0, 1e-9);
    EXPECT_FALSE(TimerRuns());
    // 100 ms hold two whole periods of 0.04 s. The first lays down -0.04, the second reaches 0,
    // where the media begins. The source is told to play before it gets the go-to for that time.
    EXPECT_EQ(video.TakeLog(), QStringList({"goto -0.04", "play", "goto 0"}));
    // The source now drives the clock.
    video.SendTime(1.0);
    EXPECT_NEAR(Now(), 1.0, 1e-9);
    // The media ends before the data: the timer plays on.
    video.SendPlaybackEnd(4.0);
    EXPECT_TRUE(TimerRuns());
    Control().Pause();
    // The end of media while paused leaves the clock alone.
    Control().SetRepeat(true);
    // Repeat is on, and even so an end reported during a pause does not set the clock going.
    video.SendPlaybackEnd(4.0);
    EXPECT_FALSE(TimerRuns());
    mRepository->StopDataReplay();
    EXPECT_FALSE(video.IsListenedTo());
    const QStringList commands = video.TakeLog();
    // Stopping the replay leaves the source paused at its end. It has no listener any more,
    // although it is still registered.
    EXPECT_EQ(commands.mid(commands.size() - 2), QStringList({"pause", "end"}));
    mRepository->UnregisterDataReplayTimeSync(&video);
}

TEST_F(ReplayTest, AnOffsetChangeMovesTheSpan)
{
    Record(0.1, 10.0);
    FakeTimeSource video(0.04, 0.0);
    mRepository->RegisterDataReplayTimeSync(&video);
    Replay();
    Control().GotoTime(1.0);
    video.ChangeOffset(2.0);
    EXPECT_DOUBLE_EQ(Timer()->GetTimeOffset(), 2.0);
    // The media begins two seconds before the data and ends two seconds after it.
    EXPECT_NEAR(StartOfSpan(), -2.04, 1e-9);
    // From -2.04 the time 12.0 is exactly 351 periods of 0.04 s, so no part of the media is cut
    // off at the end.
    EXPECT_NEAR(Stop(), 12.0, 1e-6);
    // The position stays, and the clock's series begins at the new start.
    EXPECT_NEAR(Now(), 1.0, 1e-9);
    ZDataValue first;
    // Index 0 is the oldest value of the clock's series. It has to move as well, or the two added
    // seconds would be missing before the old start.
    ASSERT_EQ(Timer()->GetCurrentDataSet()->GetDataAtIndex(0, first), ZData::DataError::NoError);
    EXPECT_NEAR(first.GetValue(), -2.04, 1e-9);
    mRepository->StopDataReplay();
    mRepository->UnregisterDataReplayTimeSync(&video);
}

TEST_F(ReplayTest, StoppingLeavesVolumeRepeatAndSourcesButForgetsTheSpan)
{
    Record(0.1, 10.0);
    FakeTimeSource video(0.04);
    mRepository->RegisterDataReplayTimeSync(&video);
    Replay();
    Control().SetRepeat(true);
    Control().SetVolume(20.0);
    Control().Play();
    // The replay is stopped in the middle of playing, without a pause first, so stopping has to
    // end the playing and the timer too.
    mRepository->StopDataReplay();
    EXPECT_FALSE(Control().IsReplaying());
    EXPECT_FALSE(Control().IsPlaying());
    EXPECT_FALSE(Timer()->IsReplayValid());
    EXPECT_FALSE(TimerRuns());
    EXPECT_TRUE(Control().GetRepeat());
    EXPECT_DOUBLE_EQ(Control().GetVolume(), 20.0);
    EXPECT_EQ(Control().GetTimeSyncSource(), &video);
    // The null ID says that no recorded run is attached to the clock any more.
    EXPECT_EQ(Timer()->GetReplayDataSetID(), ZData::NullSetID);
    mRepository->UnregisterDataReplayTimeSync(&video);
}

} // namespace

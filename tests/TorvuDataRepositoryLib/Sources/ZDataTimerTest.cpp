/*
 * Tests the timer that provides the common time series of a collection: which sensor stream it
 * follows, when its own timer runs, and how far the series may grow. The tests add sensors, start
 * a collection, feed samples through the fake hardware or call AddTimeValues with a stepped clock,
 * and then look at the series and the current time. Sensor settings and the SkipSensorClock flag
 * are made before Start, since the followed stream is expected to be in place when it returns. The
 * last test covers saving and opening the timer's period.
 */
#include "Repository/RunControlFixture.h"
#include "SteppedClock.h"

#include <QDomDocument>
#include <gtest/gtest.h>

#include <vector>

namespace {

using Group = ZData::DataParameter::DataGroup;
using Mode = ZData::RecordingMode;

TEST_F(RunControlTest, TheDataTimerKeepsOneHiddenTimeSet)
{
    ZDataTimer* timer = Timer();
    EXPECT_EQ(timer->GetDataSourceType(), ZData::DataSourceType::DataTimer);
    EXPECT_EQ(timer->GetLongName(), "!DataTimer!");
    EXPECT_EQ(timer->GetMeasurementName(), "!DataTimer!");
    EXPECT_EQ(timer->GetNumberFormatter().GetFixedPrecision(), 3);
    EXPECT_FALSE(timer->IsVisible());
    EXPECT_FALSE(timer->DataSetsTrackRuns());
    EXPECT_EQ(timer->GetDataGroup(), Group::Other);
    EXPECT_DOUBLE_EQ(timer->GetSamplePeriod(), 0.1);
    ZDataSet* set = timer->GetCurrentDataSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetDataGroup(), Group::Other);
    EXPECT_EQ(set->GetDataGroupNumber(), 4294967292u);
    EXPECT_TRUE(set->IsDataSetReadOnly());
    EXPECT_DOUBLE_EQ(set->GetIndependentDataInterval(), 0.1);
    // Every collection reuses it.
    Start();
    EXPECT_EQ(timer->GetCurrentDataSet(), set);
    mRepository->StopCollectingRunData();
    Start(Mode::Continuous, ZData::MaxTimeValue, 2);
    EXPECT_EQ(timer->GetCurrentDataSet(), set);
    // Two collections have run by now. A count of 1 shows that neither left a further set behind.
    EXPECT_EQ(timer->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 1u);
    mRepository->StopCollectingRunData();
}

// ---- which sensor clocks the series ----

struct SensorSetup
{
    double period;
    bool onboard = false;
    // Such a sensor is not followed even when it is fast; alone, it leaves the series to the timer
    // at 0.05 s.
    bool photogate = false;
    bool on = true;
    // Independent of the switch above: either one being false takes the sensor out of the choice.
    bool measurementEnabled = true;
};

struct ChoiceCase
{
    const char* name;
    std::vector<SensorSetup> sensors;
    Mode::Enum mode;
    // Makes the timer pass over sensors that it would otherwise follow.
    bool skipSensorClock;
    // The sensor followed, or -1.
    int followed;
    // The followed sensor's period, but at most 0.1 s: a 0.5 s sensor still gives 0.1. Without a
    // followed sensor it is 0.05.
    double period;
    // True when no sensor is followed, and also beside a slow one, whose samples come further
    // apart than the series needs. At exactly 0.1 s the sensor is enough by itself.
    bool usesTimer;
};

class DataTimerChoiceTest : public RunControlTest, public ::testing::WithParamInterface<ChoiceCase>
{
};

TEST_P(DataTimerChoiceTest, FollowsTheFastestSuitableSensor)
{
    const ChoiceCase& c = GetParam();
    std::vector<Sensor> sensors;
    for (size_t i = 0; i < c.sensors.size(); ++i) {
        const SensorSetup& setup = c.sensors[i];
        Sensor sensor = AddSensor(QString("S%1").arg(i), setup.period, setup.onboard);
        sensor.mSensor->mPhotogateTimer = setup.photogate;
        sensor.mSensor->mEnabledAndOn = setup.on;
        sensor.mHardware->mEnabled = setup.measurementEnabled;
        sensors.push_back(sensor);
    }
    Timer()->SetSkipSensorClock(c.skipSensorClock);
    Start(c.mode);
    Zelka::IDataStreamProvider* expected
        = c.followed < 0 ? nullptr : sensors[size_t(c.followed)].mHardware->GetDataStreamProvider();
    EXPECT_EQ(Timer()->GetFollowedDataStream(), expected);
    EXPECT_DOUBLE_EQ(Timer()->GetSamplePeriod(), c.period);
    EXPECT_EQ(Timer()->UsesTimer(), c.usesTimer);
    EXPECT_EQ(Timer()->GetTimer().IsActive(), c.usesTimer);
    // The interval has a floor of 50 ms: 0.05 s gives 50 and 0.1 s gives 100. Adding 0.5 before
    // the cast rounds to the nearest millisecond.
    if (c.usesTimer)
        EXPECT_EQ(Timer()->GetTimer().GetInterval(), std::max(50, int(c.period * 1000 + 0.5)));
    mRepository->StopCollectingRunData();
    // Stopping lets go of the stream, so no sensor stays followed between two collections.
    EXPECT_EQ(Timer()->GetFollowedDataStream(), nullptr);
}

// Between external sensors the faster one wins in either position, 0.02 s against 0.5 s. In both
// mixed cases the onboard sensor is the faster, yet the one added later is followed: onboard at
// 0.01 s after external at 0.05 s, but external at 0.5 s after onboard at 0.01 s.
INSTANTIATE_TEST_SUITE_P(
    Sensors, DataTimerChoiceTest,
    ::testing::Values(
        ChoiceCase{"NoSensor", {}, Mode::Continuous, false, -1, 0.05, true},
        ChoiceCase{"FastSensorAlone", {{0.02}}, Mode::Continuous, false, 0, 0.02, false},
        ChoiceCase{"SlowSensorWithTimer", {{0.5}}, Mode::Continuous, false, 0, 0.1, true},
        ChoiceCase{"TenthSecondSensorAlone", {{0.1}}, Mode::Continuous, false, 0, 0.1, false},
        ChoiceCase{"Photogate", {{0.02, false, true}}, Mode::Continuous, false, -1, 0.05, true},
        ChoiceCase{"SwitchedOff", {{0.02, false, false, false}}, Mode::Continuous, false, -1, 0.05, true},
        ChoiceCase{
            "MeasurementsDisabled", {{0.02, false, false, true, false}}, Mode::Continuous, false, -1, 0.05, true},
        ChoiceCase{"FasterExternal", {{0.5}, {0.02}}, Mode::Continuous, false, 1, 0.02, false},
        ChoiceCase{"SlowerExternalIsKept", {{0.02}, {0.5}}, Mode::Continuous, false, 0, 0.02, false},
        ChoiceCase{"FasterOnboardReplacesExternal", {{0.05}, {0.01, true}}, Mode::Continuous, false, 1, 0.01, false},
        ChoiceCase{"ExternalReplacesOnboard", {{0.01, true}, {0.5}}, Mode::Continuous, false, 1, 0.1, true},
        ChoiceCase{"FastMonitor", {{0.02}}, Mode::FastMonitor, false, -1, 0.05, true},
        ChoiceCase{"SkipSensorClock", {{0.02}}, Mode::Continuous, true, -1, 0.05, true}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// ---- the series ----

TEST_F(RunControlTest, AFollowedSensorMovesTheSeriesToItsLastSampleTime)
{
    Sensor motion = AddSensor("Motion", 0.02);
    Start();
    motion.mHardware->SendSeries(0.0, 0.02, 5);
    // The five samples lie at 0 to 0.08, and the series takes over their 0.02 s spacing, so it
    // holds five values too.
    EXPECT_NEAR(Timer()->GetCurrentTimeValue().GetValue(), 0.08, 1e-9);
    EXPECT_EQ(Timer()->GetCurrentDataSet()->GetDataSize(), 5u);
    // Times behind the series do not shorten it.
    motion.mHardware->SendPoints({{0.04, 1.0}});
    EXPECT_EQ(Timer()->GetCurrentDataSet()->GetDataSize(), 5u);
    mRepository->StopCollectingRunData();
}

TEST_F(RunControlTest, WithoutSensorsTheSeriesGrowsByOneValuePerTick)
{
    SteppedClock clock;
    Start();
    ZDataTimer* timer = Timer();
    clock.Advance(50);
    timer->AddTimeValues(SteppedClock::Now());
    // The first 50 ms bring two values, 0 and 0.05, because the start counts as one. After that
    // each tick adds one, and the sixth value is 5 * 0.05 = 0.25.
    EXPECT_EQ(timer->GetCurrentDataSet()->GetDataSize(), 2u);
    for (unsigned int tick = 3; tick <= 6; ++tick) {
        clock.Advance(50);
        timer->AddTimeValues(SteppedClock::Now());
        EXPECT_EQ(timer->GetCurrentDataSet()->GetDataSize(), tick);
    }
    EXPECT_NEAR(timer->GetCurrentTimeValue().GetValue(), 0.25, 1e-9);
    mRepository->StopCollectingRunData();
}

TEST_F(RunControlTest, ACountdownStartsTheClockBelowZero)
{
    SteppedClock clock;
    mRepository->StartCollectingRunData(Group::Run, 1, "Run", Mode::Continuous, 3.0, true, ZData::MaxTimeValue);
    // The clock shows the countdown as negative time at once, before any tick.
    EXPECT_DOUBLE_EQ(Timer()->GetCurrentTimeValue().GetValue(), -3.0);
    EXPECT_DOUBLE_EQ(Timer()->GetCountdownTime(), 3.0);
    clock.Advance(50);
    Timer()->AddTimeValues(SteppedClock::Now());
    ZDataValue first;
    ASSERT_EQ(Timer()->GetCurrentDataSet()->GetDataAtIndex(0, first), ZData::DataError::NoError);
    // The countdown is part of the series, so index 0 holds -3 and not the start of the run at 0.
    EXPECT_DOUBLE_EQ(first.GetValue(), -3.0);
    mRepository->StopCollectingRunData();
    // The next run without a countdown starts at 0.
    Start(Mode::Continuous, ZData::MaxTimeValue, 2);
    EXPECT_DOUBLE_EQ(Timer()->GetCurrentTimeValue().GetValue(), 0.0);
    mRepository->StopCollectingRunData();
}

// Counts the changes of the timer's set and remembers its last end.
class SeriesWatch : public ZEventHandlerHost
{
public:
    // Subscribes on construction, so changes made before the watch exists are not counted.
    explicit SeriesWatch(ZDataSet& set)
    {
        set.DataSetValuesChanged.Subscribe(
            ZTwoArgDelegate<SeriesWatch, SeriesWatch, ZDataSet&, ZData::ZDataChangedEventArgs&>(
                this, &SeriesWatch::OnChanged));
    }
    void OnChanged(ZDataSet&, ZData::ZDataChangedEventArgs&) { ++mChanges; }
    int mChanges = 0;
};

TEST_F(RunControlTest, TheSeriesStopsAPeriodShortUntilEveryMeasurementHasItsStopTime)
{
    Sensor motion = AddSensor("Motion", 0.5);
    Sensor force = AddSensor("Force", 0.5);
    Start(Mode::Continuous, 10.0);
    ZDataTimer* timer = Timer();
    EXPECT_DOUBLE_EQ(timer->GetSamplePeriod(), 0.1);
    ASSERT_FALSE(timer->GetOKToNotifyStopTime());
    // Motion delivers 9.0 to 10.5 and so passes the stop time of 10. The series is held at 10.0 -
    // 0.1 = 9.9 all the same, one clock period short.
    motion.mHardware->SendSeries(9.0, 0.5, 4);
    // Force has not reached the stop time yet.
    EXPECT_NEAR(timer->GetCurrentTimeValue().GetValue(), 9.9, 1e-9);

    SeriesWatch watch(*timer->GetCurrentDataSet());
    force.mHardware->SendSeries(9.0, 0.5, 4);
    // Now both measurements are past 10, which lifts the hold. The series ends on the stop time
    // and does not run on to the last sample at 10.5.
    EXPECT_TRUE(timer->GetOKToNotifyStopTime());
    EXPECT_NEAR(timer->GetCurrentTimeValue().GetValue(), 10.0, 1e-9);
    // The release reaches listeners as a single change, and setting the flag again below adds
    // none.
    EXPECT_EQ(watch.mChanges, 1);
    timer->SetOKToNotifyStopTime(true);
    EXPECT_EQ(watch.mChanges, 1);
    mRepository->StopCollectingRunData();
}

TEST_F(RunControlTest, OutsideContinuousModeTheStopTimeDoesNotHoldTheClock)
{
    Sensor motion = AddSensor("Motion", 0.5);
    Start(Mode::Manual, 1.0);
    motion.mHardware->SendSeries(0.0, 0.5, 5);
    // Five samples at 0.5 s end at 2.0, beyond the stop time of 1.0 given to Start.
    EXPECT_NEAR(Timer()->GetCurrentTimeValue().GetValue(), 2.0, 1e-9);
    mRepository->StopCollectingRunData();
}

TEST_F(RunControlTest, TheDataTimerSavesOnlyItsPeriod)
{
    QDomDocument doc;
    QDomElement element = doc.createElement("DataTimerMeasurement");
    Timer()->Save(element);
    // The flag tells a reader that Period is in seconds. Without it the number is taken as
    // milliseconds, as in the element opened below.
    EXPECT_EQ(element.attribute("PeriodIsDouble"), "TRUE");
    EXPECT_DOUBLE_EQ(element.attribute("Period").toDouble(), 0.1);
    // Neither group nor set is written. A newly built timer already has its set, as the opened one
    // shows.
    EXPECT_FALSE(element.hasAttribute("DataGroup"));
    EXPECT_TRUE(element.firstChildElement("DataSet").isNull());

    QDomElement older = doc.createElement("DataTimerMeasurement");
    // 100 without the flag has to come out as 0.1 s.
    older.setAttribute("Period", 100);
    ZDataTimer opened(NewID(), nullptr);
    // A period unlike the stored one makes it visible what Open replaces and what it leaves alone.
    opened.SetSamplePeriod(0.5);
    opened.Open(older);
    EXPECT_DOUBLE_EQ(opened.GetSamplePeriod(), 0.1);
    // The set keeps its storages until the next start.
    EXPECT_DOUBLE_EQ(opened.GetCurrentDataSet()->GetIndependentDataInterval(), 0.5);
}

} // namespace

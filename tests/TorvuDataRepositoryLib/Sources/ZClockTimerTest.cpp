/*
 * Tests a clock timer that records its own time values. A clock stepped by hand stands in for real
 * time, except in the closing event-loop test. The tests on the series start a run-tracking timer,
 * move the clock or hand in a time, and compare the current data set with an evenly spaced series;
 * a recording subclass keeps the announced ends. Further tests cover sets made on request, a
 * change of the sample period, and saving and opening. A time is stored only once a set exists, so
 * starting or creating comes first.
 */
#include "SteppedClock.h"

#include "Storage/StagingFolder.h"

#include "DataSets/ZDataSet.h"
#include "Sources/ZClockTimerMeasurement.h"
#include "TestEnvironment.h"

#include <QDomDocument>
#include <QUuid>
#include <gtest/gtest.h>

#include <vector>

namespace {

using Group = ZData::DataParameter::DataGroup;
using Mode = ZData::RecordingMode;

// A user clock timer that also records each announced end of its series.
class RecordingClockTimer : public ZClockTimerMeasurement
{
public:
    RecordingClockTimer(bool tracksRuns, bool fixedLength)
        : ZClockTimerMeasurement(ExperimentUID(QUuid::createUuid()), tracksRuns, fixedLength)
    {
    }
    void NotifyCurrentTimeValueUpdated(const ZDataValue& t) override { mAnnounced.push_back(t.GetValue()); }
    std::vector<double> mAnnounced;
};

// A null set gives an empty list, so a missing set shows up as a size mismatch wherever values are
// expected.
std::vector<double> Times(ZDataSet* set)
{
    std::vector<double> times;
    if (!set)
        return times;
    for (unsigned int i = 0; i < set->GetDataSize(); ++i) {
        ZDataValue v;
        set->GetDataAtIndex(i, v);
        times.push_back(v.GetValue());
    }
    return times;
}

// The sizes are compared first because the loop indexes both lists by the expected size. The fatal
// assertion leaves only this helper; the calling test goes on.
void ExpectTimes(ZDataSet* set, const std::vector<double>& expected)
{
    const std::vector<double> actual = Times(set);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "index " << i;
}

// Each value is computed from its index, not by repeated addition, so rounding errors do not pile
// up. Series(0.0, 0.5, 13) runs from 0.0 to 6.0.
std::vector<double> Series(double first, double period, int count)
{
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
        values.push_back(first + i * period);
    return values;
}

class ClockTimerTest : public StagingFolderTest
{
protected:
    // Starts a run-tracking timer of that period; the clock stands at the start.
    void Start(RecordingClockTimer& timer, double period, Mode::Enum mode = Mode::Continuous)
    {
        timer.SetSamplePeriod(period);
        timer.StartCollectingData(ExperimentUID(QUuid::createUuid()), Group::Run, 1, mode, 0.0, false,
                                  ZData::MaxTimeValue, true);
    }

    // As a fixture member it is built before a test body creates its timer, and it outlives that
    // timer.
    SteppedClock mClock;
};

// ---- timer interval ----

struct IntervalCase
{
    double period;
    int intervalMs;
};

class ClockIntervalTest : public ClockTimerTest, public ::testing::WithParamInterface<IntervalCase>
{
};

// The period in seconds is turned into milliseconds, rounded, and raised to at least 50: 0.0625 s
// is 62.5 ms and gives 63, while 0.02 s is 20 ms and gives 50. The underlying timer must carry the
// same interval and be active after the start but not after the stop.
TEST_P(ClockIntervalTest, RoundsThePeriodToWholeMillisecondsOfAtLeastFifty)
{
    RecordingClockTimer timer(true, false);
    Start(timer, GetParam().period);
    EXPECT_EQ(timer.GetTimerInterval(), GetParam().intervalMs);
    EXPECT_EQ(timer.GetTimer().GetInterval(), GetParam().intervalMs);
    EXPECT_TRUE(timer.GetTimer().IsActive());
    timer.StopCollectingData(ZData::MaxTimeValue);
    EXPECT_FALSE(timer.GetTimer().IsActive());
}

INSTANTIATE_TEST_SUITE_P(Periods, ClockIntervalTest,
                         ::testing::Values(IntervalCase{0.02, 50}, IntervalCase{0.1, 100}, IntervalCase{0.0004, 50},
                                           IntervalCase{-0.0004, 50}, IntervalCase{0.25, 250},
                                           IntervalCase{0.0625, 63}));

// ---- ticks ----

struct TickCase
{
    const char* name;
    double period;
    double rate;
    // Wall-clock milliseconds before each tick.
    std::vector<qint64> steps;
    // Series size after each tick.
    std::vector<unsigned int> sizes;
};

class ClockTickTest : public ClockTimerTest, public ::testing::WithParamInterface<TickCase>
{
};

TEST_P(ClockTickTest, LaysDownWholePeriodsAndCarriesTheRest)
{
    const TickCase& c = GetParam();
    RecordingClockTimer timer(true, false);
    timer.SetRateFactor(c.rate);
    Start(timer, c.period);
    ASSERT_EQ(c.steps.size(), c.sizes.size());
    for (size_t i = 0; i < c.steps.size(); ++i) {
        mClock.Advance(c.steps[i]);
        timer.AddTimeValues(SteppedClock::Now());
        ASSERT_EQ(timer.GetCurrentDataSet()->GetDataSize(), c.sizes[i]) << "tick " << i;
    }
    // Sizes alone would not show a gap or a repeated value, so the whole series is checked at the
    // end. Taking the last size needs a case with at least one tick.
    ExpectTimes(timer.GetCurrentDataSet(), Series(0.0, c.period, int(c.sizes.back())));
}

// Elapsed time counts from one timer interval before the start. At a period of 0.1 s that is 100
// ms, so a tick 100 ms after the start covers 200 ms and stores 0.0 and 0.1. TooEarly steps the
// clock back: 50 ms and then 90 ms have passed, both short of a period. In ShortPeriodCarries the
// first tick covers 100 ms and stores five values; the next ones add 2, 3, 2, 3 and 2, since 10 ms
// left over from one tick complete a third value in the next.
INSTANTIATE_TEST_SUITE_P(
    Ticks, ClockTickTest,
    ::testing::Values(
        // The first tick already counts the interval before the start.
        TickCase{"FirstTickTwoValues", 0.1, 1.0, {100}, {2}},
        TickCase{"OneValuePerTick", 0.1, 1.0, {100, 100, 100}, {2, 3, 4}},
        // 50 ms ticks at 0.02 s: two values each and 10 ms carried, a third value every fifth tick.
        TickCase{"ShortPeriodCarries", 0.02, 1.0, {50, 50, 50, 50, 50, 50}, {5, 7, 10, 12, 15, 17}},
        TickCase{"TooEarly", 0.1, 1.0, {-50, 40}, {0, 0}},
        // At four times the speed 50 ms of wall-clock time are 0.2 s.
        TickCase{"FourTimesFaster", 0.1, 4.0, {-50, 50}, {2, 4}}),
    [](const ::testing::TestParamInfo<TickCase>& info) { return std::string(info.param.name); });

TEST_F(ClockTimerTest, AnnouncesEachNewEnd)
{
    RecordingClockTimer timer(true, false);
    Start(timer, 0.1);
    mClock.Advance(100);
    timer.AddTimeValues(SteppedClock::Now());
    mClock.Advance(50);
    timer.AddTimeValues(SteppedClock::Now());
    mClock.Advance(50);
    timer.AddTimeValues(SteppedClock::Now());
    ASSERT_EQ(timer.mAnnounced.size(), 2u);
    EXPECT_NEAR(timer.mAnnounced[0], 0.1, 1e-9);
    EXPECT_NEAR(timer.mAnnounced[1], 0.2, 1e-9);
}

// Without a current set, both a tick and a time given from outside must leave no stored value and
// no announcement.
TEST_F(ClockTimerTest, WithoutASetNothingIsAdded)
{
    RecordingClockTimer timer(false, false);
    timer.AddTimeValues(SteppedClock::Now() + 10000);
    timer.SetCurrentTimeValue(ZDataValue(3.0), false);
    EXPECT_EQ(timer.GetCurrentDataSet(), nullptr);
    EXPECT_TRUE(timer.GetLastStoredTimeValue().IsEmpty());
    EXPECT_TRUE(timer.mAnnounced.empty());
}

// ---- times given from outside ----

class ClockSetTimeTest : public ClockTimerTest
{
protected:
    // The tests here begin with the 13 values from 0.0 to 6.0, as twelve steps of 0.5 need
    // thirteen values. If that fails, the fatal assertion keeps the test body from running.
    void SetUp() override
    {
        Start(mTimer, 0.5);
        mTimer.SetCurrentTimeValue(ZDataValue(6.0), false);
        ASSERT_EQ(mTimer.GetCurrentDataSet()->GetDataSize(), 13u);
        mTimer.mAnnounced.clear();
    }
    RecordingClockTimer mTimer{true, false};
};

// The set was empty when 6.0 was handed in, yet the series does not begin there: the steps from
// 0.0 upwards are filled in.
TEST_F(ClockSetTimeTest, AnEmptySeriesStartsAtTheFirstTimeValue)
{
    ExpectTimes(mTimer.GetCurrentDataSet(), Series(0.0, 0.5, 13));
}

// Given 5.0 while the series ends at 6.0, the timer keeps its 13 values but counts on from 5.0.
// The next value, 6.5, is due after 1.5 s, so 1499 ms add nothing and one more millisecond adds
// the fourteenth.
TEST_F(ClockSetTimeTest, ATimeBehindTheSeriesDelaysTheClock)
{
    mTimer.SetCurrentTimeValue(ZDataValue(5.0), false);
    EXPECT_EQ(mTimer.GetCurrentDataSet()->GetDataSize(), 13u);
    EXPECT_TRUE(mTimer.mAnnounced.empty());
    // Wall-clock time must first make up the second the series is ahead.
    mClock.Advance(1499);
    mTimer.AddTimeValues(SteppedClock::Now());
    EXPECT_EQ(mTimer.GetCurrentDataSet()->GetDataSize(), 13u);
    mClock.Advance(1);
    mTimer.AddTimeValues(SteppedClock::Now());
    EXPECT_EQ(mTimer.GetCurrentDataSet()->GetDataSize(), 14u);
}

// Passing true as the second argument lets values be removed: 5.5 and 6.0 go, 11 remain, and the
// new end is announced.
TEST_F(ClockSetTimeTest, CuttingBackRemovesTheLaterValues)
{
    mTimer.SetCurrentTimeValue(ZDataValue(5.0), true);
    ExpectTimes(mTimer.GetCurrentDataSet(), Series(0.0, 0.5, 11));
    ASSERT_EQ(mTimer.mAnnounced.size(), 1u);
    EXPECT_NEAR(mTimer.mAnnounced[0], 5.0, 1e-9);
}

TEST_F(ClockSetTimeTest, TheSameTimeAnnouncesTheEndAgain)
{
    mTimer.SetCurrentTimeValue(ZDataValue(6.0), false);
    EXPECT_EQ(mTimer.GetCurrentDataSet()->GetDataSize(), 13u);
    ASSERT_EQ(mTimer.mAnnounced.size(), 1u);
    EXPECT_NEAR(mTimer.mAnnounced[0], 6.0, 1e-9);
}

// The gap is filled, not jumped: 6.5 and 7.0 are added, with a single announcement for both.
TEST_F(ClockSetTimeTest, ALaterTimeMovesTheEnd)
{
    mTimer.SetCurrentTimeValue(ZDataValue(7.0), false);
    ExpectTimes(mTimer.GetCurrentDataSet(), Series(0.0, 0.5, 15));
    ASSERT_EQ(mTimer.mAnnounced.size(), 1u);
    EXPECT_NEAR(mTimer.mAnnounced[0], 7.0, 1e-9);
}

TEST_F(ClockSetTimeTest, ReplayTimesCutBack)
{
    mTimer.GotoReplayTime(2.0);
    EXPECT_EQ(mTimer.GetCurrentDataSet()->GetDataSize(), 5u);
}

// ---- the user clock timer ----

TEST_F(ClockTimerTest, ConstructionDefaults)
{
    ZClockTimerMeasurement timer(ExperimentUID(QUuid::createUuid()), true, false);
    EXPECT_EQ(timer.GetDataSourceType(), ZData::DataSourceType::ClockTimerMeasurement);
    EXPECT_DOUBLE_EQ(timer.GetSamplePeriod(), 0.1);
    EXPECT_EQ(timer.GetDataGroup(), Group::NaturalIndependent);
    EXPECT_EQ(timer.GetGenericMeasurementType(), ZData::GenericMeasurementType::Enum(1));
    EXPECT_EQ(timer.GetBaseUnit(), ZData::UnitType::Enum(256));
    EXPECT_EQ(timer.GetDefaultUnit(), ZData::UnitType::Enum(256));
    EXPECT_EQ(timer.GetNumberFormatter().GetFixedPrecision(), 2);
    EXPECT_TRUE(timer.DataSetsTrackRuns());
    EXPECT_EQ(timer.GetNextGroupNumber(), 1);
    ZDataValue low, high;
    timer.GetDefaultDataRange(low, high);
    EXPECT_DOUBLE_EQ(low.GetValue(), 0.0);
    EXPECT_DOUBLE_EQ(high.GetValue(), 10.0);
    EXPECT_DOUBLE_EQ(timer.GetResolution(), 0.1);
}

// Starting a timer that does not track runs has no effect: it makes no set and does not run.
TEST_F(ClockTimerTest, OnlyARunTrackingTimerCollects)
{
    RecordingClockTimer timer(false, false);
    Start(timer, 0.1);
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(timer.GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 0u);
}

TEST_F(ClockTimerTest, ManualAndPreStartSetsTakePreviewValues)
{
    for (Mode::Enum mode : {Mode::Manual, Mode::PreStart, Mode::Continuous}) {
        RecordingClockTimer timer(true, false);
        Start(timer, 0.1, mode);
        ASSERT_NE(timer.GetCurrentDataSet(), nullptr);
        EXPECT_EQ(timer.GetCurrentDataSet()->IsPreviewPhase(), mode != Mode::Continuous) << mode;
        EXPECT_EQ(timer.IsReplayingInRecordingMode(), mode != Mode::Continuous) << mode;
        // Stopping lets go of the current set without deleting it, hence no current set but still
        // a count of one.
        timer.StopCollectingData(2.0);
        EXPECT_EQ(timer.GetCurrentDataSet(), nullptr);
        EXPECT_EQ(timer.GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 1u);
    }
}

TEST_F(ClockTimerTest, KeepingDataGivesTheStopTimeUnlessTheSetsAreOfFixedLength)
{
    for (bool fixed : {false, true}) {
        RecordingClockTimer timer(true, fixed);
        Start(timer, 0.5, Mode::PreStart);
        timer.SetCurrentTimeValue(ZDataValue(3.0), false);
        // Both kinds of timer change from PreStart to Continuous here. With open sets the timer
        // goes on collecting; with fixed-length sets it does not.
        timer.StartKeepingData(1.26, 0.0, Mode::Continuous, 8.0);
        EXPECT_EQ(timer.GetRecordingMode(), Mode::Continuous);
        EXPECT_FALSE(timer._IsSwitchingFromPreStartMode());
        EXPECT_EQ(timer.IsCollectingData(), !fixed);
    }
}

struct CreateCase
{
    const char* name;
    bool fixedLength;
    double endValue;
    unsigned int size;
};

class ClockCreateTest : public ClockTimerTest, public ::testing::WithParamInterface<CreateCase>
{
};

// Each created set takes the next group number, and a %1 in its name is replaced by that number.
// The timer must not track runs, because a tracking one refuses such requests.
TEST_P(ClockCreateTest, NumbersAndNamesTheSetsItMakes)
{
    const CreateCase& c = GetParam();
    RecordingClockTimer timer(false, c.fixedLength);
    ExperimentUID first, second, third;
    timer.CreateDataSet(first, QStringLiteral("Lap %1"), c.endValue);
    timer.CreateDataSet(second, QString());
    timer.CreateDataSet(third, QStringLiteral("Plain"));
    ZDataSet* a = timer.GetDataSet(first);
    ZDataSet* b = timer.GetDataSet(second);
    ZDataSet* d = timer.GetDataSet(third);
    ASSERT_TRUE(a && b && d);
    EXPECT_EQ(a->GetName(), QStringLiteral("Lap 1"));
    EXPECT_EQ(a->GetDataGroup(), Group::UserEnteredData);
    EXPECT_EQ(a->GetDataGroupNumber(), 1u);
    EXPECT_EQ(b->GetDataGroupNumber(), 2u);
    EXPECT_EQ(d->GetDataGroupNumber(), 3u);
    EXPECT_EQ(d->GetName(), QStringLiteral("Plain"));
    EXPECT_FALSE(a->IsDataSetReadOnly());
    EXPECT_EQ(a->GetIndependentVariableType(), ZData::IndependentVariableType::Time);
    EXPECT_EQ(a->GetDataSize(), c.size);
    EXPECT_EQ(timer.GetNextGroupNumber(), 4);
}

// The end value fills only fixed-length sets: 2.0 at the default period of 0.1 makes 20 steps and
// 21 values, while an open set begins empty.
INSTANTIATE_TEST_SUITE_P(Sets, ClockCreateTest,
                         ::testing::Values(CreateCase{"Open", false, 2.0, 0}, CreateCase{"Fixed", true, 2.0, 21}),
                         [](const ::testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.name); });

TEST_F(ClockTimerTest, ARunTrackingTimerMakesNoSetOnRequest)
{
    RecordingClockTimer timer(true, false);
    const ExperimentUID untouched(QUuid::createUuid());
    ExperimentUID id = untouched;
    timer.CreateDataSet(id, QStringLiteral("Lap %1"));
    EXPECT_EQ(id, untouched);
    EXPECT_EQ(timer.GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 0u);
}

struct PeriodCase
{
    const char* name;
    bool fixedLength;
};

class ClockPeriodChangeTest : public ClockTimerTest, public ::testing::WithParamInterface<PeriodCase>
{
};

// Every recorded set keeps its end when the period changes, also when its
// length is not fixed; an empty set stays empty.
TEST_P(ClockPeriodChangeTest, KeepsTheEndOfEveryRecordedSet)
{
    RecordingClockTimer timer(false, GetParam().fixedLength);
    ExperimentUID recorded, empty;
    timer.CreateDataSet(recorded, QString(), 1.0);
    timer.CreateDataSet(empty, QString(), 0.0);
    ZDataSet* set = timer.GetDataSet(recorded);
    // An open set is not filled on creation, so its 11 values from 0.0 to 1.0 are laid down here.
    if (!GetParam().fixedLength)
        set->_SetReceiverIntervalStorageEndValue(ZDataValue(0.0), ZDataValue(1.0), false, true);
    ZDataSet* emptySet = timer.GetDataSet(empty);
    if (GetParam().fixedLength)
        emptySet->ClearAllData();
    ASSERT_EQ(set->GetDataSize(), 11u);
    ASSERT_EQ(emptySet->GetDataSize(), 0u);

    // The end at 1.0 stays while the count falls from 11 to 1.0 / 0.25 + 1 = 5. The set pointers
    // fetched earlier are read again below, so the change has to work on the existing set objects.
    EXPECT_TRUE(timer.SetSamplePeriod(0.25));
    ExpectTimes(set, Series(0.0, 0.25, 5));
    EXPECT_DOUBLE_EQ(set->GetIndependentDataInterval(), 0.25);
    EXPECT_EQ(emptySet->GetDataSize(), 0u);
    EXPECT_DOUBLE_EQ(timer.GetResolution(), 1e-8);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ClockPeriodChangeTest,
                         ::testing::Values(PeriodCase{"Open", false}, PeriodCase{"Fixed", true}),
                         [](const ::testing::TestParamInfo<PeriodCase>& info) { return std::string(info.param.name); });

// The segment is compared by address: setting the period the timer already has must succeed
// without rebuilding the storage.
TEST_F(ClockTimerTest, TheSamePeriodLeavesTheStorages)
{
    RecordingClockTimer timer(true, false);
    Start(timer, 0.1);
    timer.SetCurrentTimeValue(ZDataValue(1.0), false);
    ZDataSet* set = timer.GetCurrentDataSet();
    const auto* segment = set->GetSegments().first();
    EXPECT_TRUE(timer.SetSamplePeriod(0.1));
    EXPECT_EQ(set->GetSegments().first(), segment);
}

// ---- persistence ----

TEST_F(ClockTimerTest, SavesAndOpensItsSettings)
{
    ZClockTimerMeasurement timer(ExperimentUID(QUuid::createUuid()), false, true);
    timer.SetSamplePeriod(0.02);
    ExperimentUID id;
    timer.CreateDataSet(id, QStringLiteral("Lap %1"), 1.0);
    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("DataSource"));
    timer.Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("TracksRuns")), QStringLiteral("FALSE"));
    EXPECT_EQ(element.attribute(QStringLiteral("UseFixedLengthDataSets")), QStringLiteral("TRUE"));
    EXPECT_EQ(element.attribute(QStringLiteral("NextGroupNumber")), QStringLiteral("2"));
    EXPECT_EQ(element.attribute(QStringLiteral("PeriodIsDouble")), QStringLiteral("TRUE"));

    ZClockTimerMeasurement opened;
    opened.Open(element);
    EXPECT_EQ(opened.GetID(), timer.GetID());
    EXPECT_DOUBLE_EQ(opened.GetSamplePeriod(), 0.02);
    EXPECT_FALSE(opened.DataSetsTrackRuns());
    EXPECT_TRUE(opened.UsesFixedLengthDataSets());
    EXPECT_EQ(opened.GetNextGroupNumber(), 2);
    EXPECT_EQ(opened.GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 1u);
}

// Without the PeriodIsDouble attribute the period is read as milliseconds, so 250 becomes 0.25 s.
// With no saved group number, counting starts at 0 and the first created set gets number 0.
TEST_F(ClockTimerTest, OpensOlderForms)
{
    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("DataSource"));
    element.setAttribute(QStringLiteral("Period"), 250);
    ZClockTimerMeasurement opened;
    opened.Open(element);
    EXPECT_DOUBLE_EQ(opened.GetSamplePeriod(), 0.25);
    EXPECT_EQ(opened.GetNextGroupNumber(), 0);
    ExperimentUID id;
    opened.CreateDataSet(id, QString());
    ASSERT_NE(opened.GetDataSet(id), nullptr);
    EXPECT_EQ(opened.GetDataSet(id)->GetDataGroupNumber(), 0u);
}

// ---- the real timer ----

TEST_F(ClockTimerTest, RunsOnItsTimerInAnEventLoop)
{
    // The stepped clock is taken out because it stands still unless a test advances it, and the
    // series would not grow.
    ZClockTimerBase::SetMillisecondClock(nullptr);
    RecordingClockTimer timer(true, false);
    Start(timer, 0.05);
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return timer.GetCurrentDataSet()->GetDataSize() >= 4; }, 5000));
    // Fetched before stopping, since the timer has no current set afterwards.
    ZDataSet* set = timer.GetCurrentDataSet();
    timer.StopCollectingData(ZData::MaxTimeValue);
    const unsigned int size = set->GetDataSize();
    // The condition never holds, so this uses up the whole wait. At an interval of 50 ms a timer
    // that was still active would add values meanwhile.
    OstranaTest::WaitUntil([] { return false; }, 120);
    EXPECT_EQ(set->GetDataSize(), size);
    ExpectTimes(set, Series(0.0, 0.05, int(size)));
}

} // namespace

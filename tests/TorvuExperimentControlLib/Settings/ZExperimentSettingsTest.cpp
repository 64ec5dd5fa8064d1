/*
 * Checks which sampling rates the control offers for a sensor and how experiment settings accept
 * or refuse a rate common to several sensors. The fixture fills a fake hardware with sensors, each
 * given a fastest and a slowest period, and the control and settings answer from those sensors
 * without being handed the hardware. Limits follow the sensors present at the time of the call, so
 * the order of AddSensor and the checks matters. The last test covers the choice of the active
 * sensor, which needs no hardware entry.
 */
#include "ExperimentControl/ZExperimentControl.h"
#include "FakeHardware.h"
#include "Settings/ZExperimentSettings.h"

#include <gtest/gtest.h>

namespace {

using ExperimentControls::ZExperimentControl;
using ExperimentControls::ZExperimentSettings;

// The second base lets the fixture be the target of an event delegate, which the common rate tests
// use to count notifications.
class SettingsTest : public ::testing::Test, public ZEventHandlerHost
{
public:
    void OnCommonRate(ExperimentControls::IExperimentSettings&, ZEventArgs&) { ++mCommonRateEvents; }

protected:
    // Periods are in seconds, so a smaller number is a faster rate, and a slowest period of 0
    // means the sensor sets no slow limit. Each sensor becomes a channel of an interface of its
    // own, whose type decides whether the sensor counts towards the common limits.
    OstranaTest::FakeSensor* AddSensor(const QString& name, double fastest, double slowest, int interfaceType = 3)
    {
        OstranaTest::FakeSensor* sensor = mHardware.AddSensor(ExperimentUID(QUuid::createUuid()), name);
        sensor->mFastestPeriod = fastest;
        sensor->mSlowestPeriod = slowest;
        OstranaTest::FakeInterface* owner = mHardware.AddInterface(ZData::InterfaceType::Enum(interfaceType), name);
        owner->AddChannel(sensor);
        return sensor;
    }
    // Brings rates in different units to seconds, so 100 Hz and 0.01 s compare as equal.
    static double Period(const SamplingRate& rate) { return ExperimentControls::PeriodOf(rate); }
    OstranaTest::FakeHardware mHardware;
    int mCommonRateEvents = 0;
};

TEST_F(SettingsTest, SamplingRatesFollowTheLadderWithinTheSensorsPeriods)
{
    ZExperimentControl control;
    EXPECT_TRUE(control.GetAllSamplingRates(nullptr).isEmpty());

    OstranaTest::FakeSensor* unlimited = AddSensor("Unlimited", 0.01, 0.0);
    const QVector<SamplingRate> rates = control.GetAllSamplingRates(unlimited);
    // Fatal, since first() and last() need a non-empty vector.
    ASSERT_FALSE(rates.isEmpty());
    // No slowest period of its own: an hour at most, so 2000 s is the slowest step.
    EXPECT_DOUBLE_EQ(Period(rates.first()), 2000.0);
    EXPECT_EQ(rates.first().GetUnit(), ZData::UnitType::Seconds);
    EXPECT_DOUBLE_EQ(rates.last().GetValue(), 100.0);
    EXPECT_EQ(rates.last().GetUnit(), ZData::UnitType::Hertz);
    EXPECT_EQ(rates.size(), 17) << "2000 s down to 0.01 s in 1-2-5 steps";

    OstranaTest::FakeSensor* slow = AddSensor("Slow", 0.5, 10.0);
    QVector<double> periods;
    for (const SamplingRate& rate : control.GetAllSamplingRates(slow))
        periods << Period(rate);
    // Both limits are themselves steps of the ladder and are included. Comparing vectors tests the
    // doubles for exact equality, unlike EXPECT_DOUBLE_EQ.
    EXPECT_EQ(periods, QVector<double>({10.0, 5.0, 2.0, 1.0, 0.5}));

    OstranaTest::FakeSensor* beyond = AddSensor("Beyond", 1.0, 86400.0);
    // A slowest period of a day does not lift the cap of an hour: the step after 2000 s would be
    // 5000 s, above 3600 s.
    EXPECT_DOUBLE_EQ(Period(control.GetAllSamplingRates(beyond).first()), 2000.0);
}

TEST_F(SettingsTest, CommonRateLimitsAreTheSlowestFastestAndTheFastestSlowest)
{
    ZExperimentSettings settings(1);
    EXPECT_FALSE(settings.GetCanUseCommonSamplingRate()) << "no sensor";
    AddSensor("A", 0.001, 100.0);
    AddSensor("B", 0.01, 0.0);
    // A Geiger counter keeps its own rate and sets no limit.
    AddSensor("Counter", 1.0, 2.0, 1064);
    // The common rate can be no faster than the slowest sensor allows: of 0.001 s and 0.01 s the
    // longer period wins. Had the counter been included, the result would be 1 s.
    EXPECT_DOUBLE_EQ(Period(settings.GetMaxCommonSamplingRate()), 0.01);
    // B has no slow limit, so its 0 must not be taken as the smallest period; A's 100 s remains.
    // The counter would have made it 2 s.
    EXPECT_DOUBLE_EQ(Period(settings.GetMinCommonSamplingRate()), 100.0);
    EXPECT_TRUE(settings.GetCanUseCommonSamplingRate());
}

struct RateCase
{
    double value;
    ZData::UnitType::Enum unit;
    bool accepted;
};

// WithParamInterface adds only the parameter, because SettingsTest already brings the
// ::testing::Test base.
class CommonRateTest : public SettingsTest, public ::testing::WithParamInterface<RateCase>
{
};

TEST_P(CommonRateTest, RatesOutsideTheLimitsAreRefused)
{
    ZExperimentSettings settings(1);
    AddSensor("A", 0.001, 100.0);
    AddSensor("B", 0.01, 0.0);
    settings.CommonSamplingRateChanged.Subscribe(
        ZTwoArgDelegate<SettingsTest, SettingsTest, ExperimentControls::IExperimentSettings&, ZEventArgs&>(
            this, &SettingsTest::OnCommonRate));
    // Kept so that a refused rate can be shown to leave the old value in place.
    const SamplingRate before = settings.GetCommonSamplingRate();
    const SamplingRate rate(GetParam().value, GetParam().unit);
    EXPECT_EQ(settings.SetCommonSamplingRate(rate), GetParam().accepted);
    EXPECT_EQ(mCommonRateEvents, GetParam().accepted ? 1 : 0);
    EXPECT_DOUBLE_EQ(settings.GetCommonSamplingRate().GetValue(), (GetParam().accepted ? rate : before).GetValue());
}

// The two sensors allow periods from 0.01 s to 100 s, both ends included. 50 Hz is 0.02 s and
// fits; 1000 Hz is 0.001 s, which A could manage but B could not. Zero and negative values are
// refused whatever their unit.
INSTANTIATE_TEST_SUITE_P(Rates, CommonRateTest,
                         ::testing::Values(RateCase{50.0, ZData::UnitType::Hertz, true},
                                           RateCase{100.0, ZData::UnitType::Hertz, true},
                                           RateCase{1000.0, ZData::UnitType::Hertz, false},
                                           RateCase{100.0, ZData::UnitType::Seconds, true},
                                           RateCase{1000.0, ZData::UnitType::Seconds, false},
                                           RateCase{0.0, ZData::UnitType::Hertz, false},
                                           RateCase{-2.0, ZData::UnitType::Seconds, false}));

TEST_F(SettingsTest, TheCommonRateIsOnlySwitchedOnWhenItCanBeUsed)
{
    ZExperimentSettings settings(1);
    // Set only so that the change of the flag below has a target to clear.
    settings.SetTargetSensor(ExperimentUID(QUuid::createUuid()));
    // The return value tells whether the flag changed, so asking for the state it already has
    // gives false, just as a refusal does.
    EXPECT_FALSE(settings._SetUseCommonSamplingRate(true)) << "already on";
    EXPECT_TRUE(settings._SetUseCommonSamplingRate(false));
    EXPECT_TRUE(settings.GetTargetSensor().isNull()) << "a change clears the target";
    EXPECT_FALSE(settings._SetUseCommonSamplingRate(true)) << "no sensor";

    AddSensor("Fast", 0.001, 0.5);
    settings.SetDisableCommonSamplingRateForSingleSensor(true);
    EXPECT_FALSE(settings._SetUseCommonSamplingRate(true)) << "one sensor alone";
    settings.SetDisableCommonSamplingRateForSingleSensor(false);
    AddSensor("Slow", 1.0, 10.0);
    // The fastest common period would be 1 s, set by Slow, and the slowest 0.5 s, set by Fast, so
    // the range is empty.
    EXPECT_FALSE(settings._SetUseCommonSamplingRate(true)) << "no rate suits both";
    EXPECT_FALSE(settings.GetUseCommonSamplingRate());
}

} // namespace

// The file-open rule and the scope adjustment pass false, the page's target request true: each makes the
// sensor the active one.
TEST_F(SettingsTest, EitherFlagMakesTheSensorTheActiveOne)
{
    // Neither id belongs to a sensor in the fake hardware, so the active sensor is stored without
    // one being present.
    ZExperimentSettings settings(1);
    const ExperimentUID first(QUuid::createUuid());
    const ExperimentUID second(QUuid::createUuid());
    settings.SetActiveSensor(first, false);
    EXPECT_EQ(settings.GetActiveSensor(), first);
    settings.SetActiveSensor(second, true);
    EXPECT_EQ(settings.GetActiveSensor(), second);
    settings.SetActiveSensor(second, false);
    EXPECT_EQ(settings.GetActiveSensor(), second);
}

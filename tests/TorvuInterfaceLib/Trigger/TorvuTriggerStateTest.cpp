/*
 * Checks which trigger settings restart a running measurement, in what order the restart happens
 * and what a hard reset clears. Most tests use the fixture's hardware with a scripted interface
 * whose calls are written to mLog; one uses a fake manager and fake sensors instead. Because
 * StartSampling writes to the log as well, it is cleared before the step under test.
 */
#include "HardwareRig.h"
#include "FakeHardware.h"

using namespace OstranaTest;

namespace {

using TriggerStateTest = HardwareFixture;

// While idle, a new level is just stored. While sampling, the interface is stopped, prepared and
// started again, and mRestarting must be down again afterwards.
TEST_F(TriggerStateTest, ALevelChangeRestartsOnlyWhileSampling)
{
    AddScripted(3);
    Zelka::IFrameMode* mode = mHardware->GetTriggerState();
    EXPECT_TRUE(mode->SetLevel(2.5));
    EXPECT_DOUBLE_EQ(mHardware->mTriggerState.mLevel, 2.5);
    EXPECT_TRUE(mLog.isEmpty());
    mHardware->StartSampling(false);
    mLog.clear();
    mode->SetLevel(3.0);
    EXPECT_EQ(mLog, QStringList({"stop 3 restarting", "prepare 3 restarting", "start 65534 3 restarting"}));
    EXPECT_FALSE(mHardware->mTriggerState.mRestarting);
    mLog.clear();
    mode->SetBurstSamplingAllowed(true);
    EXPECT_TRUE(mLog.isEmpty()) << "allowing burst sampling never restarts";
}

// A valid source is set first, so the null seen later proves that the foreign measurement replaced
// it and was not simply ignored.
TEST_F(TriggerStateTest, ASourceOfAnotherClassIsStoredAsNone)
{
    TorvuSensor* sensor = MakeSensor(7);
    AddScripted(3, sensor);
    mHardware->GetTriggerState()->SetSource(sensor->mMeasurements[0]);
    EXPECT_EQ(mHardware->mTriggerState.mSource, sensor->mMeasurements[0]);
    FakeMeasurement other(ExperimentUID(QUuid::createUuid()), "X", nullptr);
    mHardware->GetTriggerState()->SetSource(&other);
    EXPECT_EQ(mHardware->mTriggerState.mSource, nullptr);
}

// Outside scope mode a running sensor does not take a new period, so the trigger state has to
// stop, set and start in that order. The null entry in the collection must be skipped.
TEST_F(TriggerStateTest, ANewPeriodIsSetWhileSamplingIsStopped)
{
    TorvuSensor* sensor = MakeSensor(7);
    AddScripted(3, sensor);
    mHardware->StartSampling(false);
    mLog.clear();
    Zelka::SensorCollection sensors{sensor, nullptr};
    EXPECT_TRUE(mHardware->GetTriggerState()->SetSamplePeriod(sensors, 0.001));
    EXPECT_DOUBLE_EQ(sensor->mRequestedSamplePeriod, 0.001) << "accepted because sampling was stopped";
    EXPECT_EQ(mLog, QStringList({"stop 3 restarting", "prepare 3 restarting", "start 65534 3 restarting"}));
    EXPECT_TRUE(mHardware->IsSampling());
}

TEST_F(TriggerStateTest, InScopeModeEveryNewPeriodIsTakenWhileSamplingAndRestartsIt)
{
    TorvuSensor* sensor = MakeSensor(7);
    AddScripted(3, sensor);
    mHardware->StartSampling(false);
    mLog.clear();
    mHardware->GetTriggerState()->SetScopeMode(true);
    EXPECT_TRUE(mHardware->GetTriggerState()->GetScopeMode());
    EXPECT_TRUE(mLog.isEmpty()) << "the mode itself is only stored";
    // The sensor's own SetSamplePeriod returns false when it takes the period and true when it
    // refuses, the reverse of the trigger state's method of that name.
    EXPECT_FALSE(sensor->SetSamplePeriod(0.02));
    EXPECT_DOUBLE_EQ(sensor->mRequestedSamplePeriod, 0.02);
    EXPECT_TRUE(mLog.contains("start 65534 3 restarting")) << mLog.join(", ").toStdString();

    mHardware->GetTriggerState()->SetScopeMode(false);
    mLog.clear();
    EXPECT_TRUE(sensor->SetSamplePeriod(0.05)) << "refused while sampling";
    EXPECT_TRUE(mLog.isEmpty());
    mHardware->StopSampling(false, false);
}

// The trigger state restarts whatever manager Zelka::Hardware names, and sets periods on any sensor.
TEST(TriggerStateOnAFakeManagerTest, RestartsItsManagerAndSetsThePeriodOfEverySensor)
{
    FakeHardware hardware;
    FakeSensor first("First");
    FakeSensor second("Second");
    TorvuTriggerState& state = hardware.mTriggerState;
    state.SetLevel(1.0);
    EXPECT_TRUE(hardware.mSamplingCalls.isEmpty()) << "not sampling";
    hardware.mSampling = true;
    state.SetPostTriggerSize(0.3);
    EXPECT_EQ(hardware.mSamplingCalls, QStringList({"stop", "start"}));
    EXPECT_DOUBLE_EQ(state.mPostTriggerSize, 0.3);
    // The null in the middle must not keep the second sensor from getting its period.
    Zelka::SensorCollection sensors{&first, nullptr, &second};
    EXPECT_TRUE(state.SetSamplePeriod(sensors, 0.004));
    EXPECT_EQ(first.mPeriodsSet, std::vector<double>({0.004}));
    EXPECT_EQ(second.mPeriodsSet, std::vector<double>({0.004}));
    // The list is not cleared in between, so the first pair belongs to SetPostTriggerSize. Two
    // sensors add one more pair: sampling restarts once per call, not once per sensor.
    EXPECT_EQ(hardware.mSamplingCalls, QStringList({"stop", "start", "stop", "start"}));
    EXPECT_FALSE(state.mRestarting);
}

// Each flag is raised first so that the reset has something to clear. The trigger time of 4.0 has
// to survive.
TEST_F(TriggerStateTest, HardResetClearsEverythingButTheTriggerTime)
{
    TorvuTriggerState& state = mHardware->mTriggerState;
    state.SetMode(ZData::TriggerMode::IsAbove, nullptr, true, 1.0, 0.1, 0.2);
    state.mBurstSamplingAllowed = true;
    state.mTriggerFired = state.mTriggerHandled = state.mUsingHardwareTrigger = true;
    state.mTriggerTime = 4.0;
    state.SetScopeMode(true);
    state.HardReset();
    EXPECT_FALSE(state.GetScopeMode());
    EXPECT_EQ(state.mMode, 0);
    EXPECT_FALSE(state.mOneShot || state.mBurstSamplingAllowed || state.mTriggerFired || state.mTriggerHandled
                 || state.mUsingHardwareTrigger);
    EXPECT_DOUBLE_EQ(state.mTriggerTime, 4.0);
}

} // namespace

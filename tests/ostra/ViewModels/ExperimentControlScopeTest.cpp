// Scope and bar-graph modes: what the experiment-control view model does as
// displays of a chosen kind come and go.
#include "ViewModels/ExperimentControlViewModelFixture.h"

#include "FakeViewModel.h"

#include "Repository/IRepositoryRunControl.h"
#include "Sources/IDataTimer.h"

#include <gtest/gtest.h>

namespace {

using OstranaTest::FakeViewModel;

// Null id as the page text writes it, braces included, for comparison with the ids in the scope
// options.
const QString kNull = QStringLiteral("{00000000-0000-0000-0000-000000000000}");

// Expected argument text of EnteredScopeMode and QuitScopeMode. %2 occurs twice, so the one null
// id fills both SensorEUID and MeasurementEUID. The tests compare whole strings, so the spacing
// counts: a space after each colon, none after the commas between the members.
QString ScopeOptions(bool enabled)
{
    return QStringLiteral("ScopeSamplingOptions: { Enabled: %1,SensorEUID: \"%2\",MeasurementEUID: \"%2\","
                          "SampleRate: {Value: 20, UnitType: 7936}}")
            .arg(enabled ? QStringLiteral("true") : QStringLiteral("false"), kNull);
}

} // namespace

class ExperimentControlScopeTest : public ExperimentControlViewModelTest
{
protected:
    void Created(FakeViewModel& viewModel) { mModel->OnViewModelCreated(&viewModel); }
    void Deleted(FakeViewModel& viewModel) { mModel->OnViewModelDeleted(&viewModel); }
    // Counts from the start of the test: nothing clears the recorded scripts, so later
    // expectations are running totals, not changes since the last check.
    int Count(const QString& name) const { return Events(name).size(); }
    // Reads the flag from the data timer of the repository's run control, not from the model, so
    // it shows the effect of scope mode outside the view model.
    bool UsesMinimumTimerPeriod() const
    {
        return ZData::RepositoryRunControl()->GetDataTimer()->GetSkipSensorClock();
    }
    // The sensor's rate in the current settings; none without settings for it.
    SamplingRate RateSetting(const Sensor& sensor) const
    {
        // Two lookups can come up empty, the settings themselves and this sensor's entry in them.
        // Both give a null pointer here and so a default-constructed rate below.
        ExperimentControls::ISensorSettings* own
                = Settings() ? Settings()->GetSensorSettings().value(sensor.mSensor->GetUniqueID(), nullptr) : nullptr;
        return own ? own->GetSamplingRate() : SamplingRate();
    }
    // Converts before comparing, so the expected number does not depend on the unit the rate is
    // stored in: 20 kHz reads as 20000.
    double RateOf(const Sensor& sensor) const { return RateSetting(sensor).toHertz().GetValue(); }
};

// Traces the shared scope count: 0 to 1 enters, 1 to 2 and 2 to 1 are silent, 1 to 0 quits.
// Entering and quitting must therefore be tied to these steps and not to each creation or
// deletion.
TEST_F(ExperimentControlScopeTest, TheFirstScopeEntersAndTheLastOneLeavesScopeMode)
{
    FakeViewModel first(ViewModelType::Scope);
    FakeViewModel second(ViewModelType::Scope);
    Created(first);
    EXPECT_EQ(Events("EnteredScopeMode"), QStringList({ScopeOptions(true)}));
    EXPECT_TRUE(UsesMinimumTimerPeriod());
    Created(second);
    Deleted(first);
    EXPECT_EQ(Count("EnteredScopeMode"), 1);
    EXPECT_EQ(Count("QuitScopeMode"), 0);
    EXPECT_EQ(mModel->GetScopeCount(), 1);
    Deleted(second);
    EXPECT_EQ(Events("QuitScopeMode"), QStringList({ScopeOptions(false)}));
    EXPECT_FALSE(UsesMinimumTimerPeriod());
    // The counter has no lower bound: only the step from 1 to 0 leaves.
    Deleted(second);
    // The surplus deletion above took the count to -1, so this creation only brings it back to 0.
    // Neither total moves, because no step from 0 to 1 or from 1 to 0 took place.
    Created(first);
    EXPECT_EQ(Count("EnteredScopeMode"), 1);
    EXPECT_EQ(Count("QuitScopeMode"), 1);
}

// An FFT counts like a scope and raises no options update. Creating a view model of another kind
// raises one update each time, but deleting the graph raises none.
TEST_F(ExperimentControlScopeTest, AnFFTAloneEntersScopeModeAndOtherKindsRefreshTheOptions)
{
    FakeViewModel fft(ViewModelType::FFT);
    Created(fft);
    EXPECT_EQ(Count("EnteredScopeMode"), 1);
    EXPECT_EQ(Count("SamplingOptionsUpdated"), 0);
    FakeViewModel graph(ViewModelType::Graph);
    Created(graph);
    // The model is handed itself as the created view model; its own kind is treated like the
    // graph, which makes the second update.
    mModel->OnViewModelCreated(mModel.get());
    EXPECT_EQ(Count("SamplingOptionsUpdated"), 2);
    Deleted(graph);
    EXPECT_EQ(Count("SamplingOptionsUpdated"), 2);
}

// Slow can reach 0.01 s, which is 100 Hz and below the limit, so it gets exactly that. Fast could
// reach 0.00002 s, which is 50 kHz, so it is held at 20 kHz, a period of 0.00005 s.
TEST_F(ExperimentControlScopeTest, SensorsGetTheirFastestRateUpToTwentyKilohertz)
{
    Sensor slow = AddSensor("Slow", 3000, 0.1);
    // Must be set before the scope is created, since the rate is chosen at that moment; AddSensor
    // has already written 0.001 here.
    slow.mSensor->mFastestPeriod = 0.01;
    Sensor fast = AddSensor("Fast", 3001, 0.1);
    fast.mSensor->mFastestPeriod = 0.00002;
    FakeViewModel scope(ViewModelType::Scope);
    Created(scope);
    EXPECT_DOUBLE_EQ(slow.mSensor->mSamplePeriod, 0.01);
    EXPECT_DOUBLE_EQ(RateOf(slow), 100.0);
    EXPECT_DOUBLE_EQ(fast.mSensor->mSamplePeriod, 0.00005);
    EXPECT_DOUBLE_EQ(RateOf(fast), 20000.0);
    EXPECT_FALSE(mHardware->mTriggerState.GetFastMonitorMode()) << "fast monitoring only while the periods are set";
    // Each sensor is adjusted once per scope mode.
    slow.mSensor->mSamplePeriod = 0.5;
    // The 0.5 written above differs from the fastest period, so a second adjustment would show up
    // as 0.01.
    mModel->AdjustSampleRatesForScope();
    EXPECT_DOUBLE_EQ(slow.mSensor->mSamplePeriod, 0.5);
}

TEST_F(ExperimentControlScopeTest, ASensorFirstSeenAfterARecordingInScopeModeKeepsItsRate)
{
    // The handshake is completed first, as in the other test that expects a sensor added during
    // scope mode to be handled on arrival.
    mModel->CompleteHandshake();
    FakeViewModel scope(ViewModelType::Scope);
    Created(scope);
    const Sensor force = AddSensor("Force", 3000, 0.1);
    // The fixture's fastest period of 0.001 s is 1 kHz, under the limit, so it is used unchanged.
    EXPECT_DOUBLE_EQ(force.mSensor->mSamplePeriod, 0.001) << "added in scope mode: adjusted at once";
    int run = 0;
    ASSERT_TRUE(mModel->StartRecording(false, false, SamplingOptionsLite(), run));
    force.mHardware->SendPoints({{0.0, 1.0}});
    ASSERT_TRUE(mModel->StopRecording());
    const Sensor late = AddSensor("Late", 3001, 0.1);
    EXPECT_DOUBLE_EQ(late.mSensor->mSamplePeriod, 0.1);
    EXPECT_DOUBLE_EQ(RateOf(late), 10.0);
}

TEST_F(ExperimentControlScopeTest, AScopeOpenedWithAWorkbookOnlyMarksTheSensors)
{
    const Sensor force = AddSensor("Force", 3000, 0.1);
    FakeViewModel scope(ViewModelType::Scope);
    // Static flag, so it is raised only around the one call: left at true it would carry over into
    // later tests.
    ViewModelBase::mIsOpening = true;
    Created(scope);
    ViewModelBase::mIsOpening = false;
    EXPECT_DOUBLE_EQ(force.mSensor->mSamplePeriod, 0.1);
    EXPECT_EQ(Count("EnteredScopeMode"), 1);
    // Marked as adjusted: applying options later keeps the rate.
    mModel->AdjustSampleRatesForScope();
    EXPECT_DOUBLE_EQ(force.mSensor->mSamplePeriod, 0.1);
}

// Changes everything scope mode touches, such as rates, sensor states and trigger settings,
// records a run in between, and then expects the values from before the scope. The recording must
// not bring the on-board sensors back early; only closing the scope does.
TEST_F(ExperimentControlScopeTest, LeavingScopeModeRestoresEverything)
{
    const Sensor force = AddSensor("Force", 3000, 0.1);
    Sensor onboard = AddSensor("Onboard", 2000, 0.1);
    onboard.mSensor->mOnboard = true;
    Sensor light = AddSensor("Light", 2014, 0.1);
    light.mSensor->mOnboard = true;
    // A copy, not a reference into the settings, so it still holds the 0.1 s rate after scope mode
    // has changed the entry.
    const SamplingRate before = RateSetting(force);
    FakeViewModel scope(ViewModelType::Scope);
    Created(scope);
    EXPECT_FALSE(onboard.mSensor->IsSensorEnabled());
    EXPECT_TRUE(light.mSensor->IsSensorEnabled()) << "2014 is never switched off";
    EXPECT_NE(RateSetting(force), before);
    force.mHardware->SetDisabled(true);
    TorvuTriggerState& trigger = mHardware->mTriggerState;
    // Mode, size and fast monitoring are all moved off the values expected at the end, so those
    // checks cannot pass by default.
    trigger.SetMode(ZData::TriggerMode::IsAbove);
    trigger.SetPostTriggerSize(0.5);
    trigger.SetFastMonitorMode(true);

    // A recording in scope mode leaves the on-board sensors off.
    int run = 0;
    ASSERT_TRUE(mModel->StartRecording(false, false, SamplingOptionsLite(), run));
    force.mHardware->SendPoints({{0.0, 1.0}});
    ASSERT_TRUE(mModel->StopRecording());
    EXPECT_FALSE(onboard.mSensor->IsSensorEnabled());
    EXPECT_TRUE(force.mHardware->IsEnabled());
    // The recording left the measurement enabled, so it is disabled again to give the closing of
    // the scope something to restore.
    force.mHardware->SetDisabled(true);

    const int updates = Count("SamplingOptionsUpdated");
    Deleted(scope);
    // Reading the cached state back is a file open of experiment control.
    EXPECT_EQ(Count("SamplingOptionsUpdated"), updates + 1);
    EXPECT_TRUE(onboard.mSensor->IsSensorEnabled());
    EXPECT_TRUE(force.mHardware->IsEnabled());
    EXPECT_EQ(RateSetting(force), before);
    EXPECT_EQ(trigger.mMode, int(ZData::TriggerMode::Immediate));
    EXPECT_DOUBLE_EQ(trigger.mPostTriggerSize, 0.0);
    EXPECT_FALSE(trigger.GetFastMonitorMode());
    EXPECT_EQ(Events("QuitScopeMode"), QStringList({ScopeOptions(false)}));
}

TEST_F(ExperimentControlScopeTest, OnboardSensorsAddedInScopeModeAreSwitchedOff)
{
    mModel->CompleteHandshake();
    FakeViewModel scope(ViewModelType::Scope);
    Created(scope);
    OstranaTest::FakeSensor* onboard = mHardware->AddSensor(NewHardwareID(), QStringLiteral("Onboard"), 2000);
    // The on-board mark is set before SensorAdded is raised, because it has to be in place when
    // the event arrives. The fixture's AddSensor raises the event itself and would be too early
    // for this.
    onboard->mOnboard = true;
    OstranaTest::FakeSensor* light = mHardware->AddSensor(NewHardwareID(), QStringLiteral("Light"), 2014);
    light->mOnboard = true;
    for (OstranaTest::FakeSensor* sensor : {onboard, light}) {
        Zelka::SensorEventArgs args(sensor);
        mHardware->SensorAdded.Raise(*mHardware, args);
    }
    EXPECT_FALSE(onboard->IsSensorEnabled());
    EXPECT_TRUE(light->IsSensorEnabled());
    EXPECT_DOUBLE_EQ(light->mSamplePeriod, 0.001);
}

// The mode is saved when the first bar graph opens and put back when the last one closes; the
// second bar graph changes nothing. The common rate goes from 5 Hz to 2 Hz in between and must
// stay at 2 Hz.
TEST_F(ExperimentControlScopeTest, BarGraphsSwitchToManualSamplingAndRestoreOnlyTheMode)
{
    FakeViewModel bars(ViewModelType::BarGraph);
    FakeViewModel more(ViewModelType::BarGraph);
    Settings()->SetCommonSamplingRate(SamplingRate(5.0, ZData::UnitType::Hertz));
    Created(bars);
    EXPECT_EQ(Settings()->GetRecordingMode(), ZData::RecordingMode::Manual);
    EXPECT_EQ(Count("SamplingOptionsUpdated"), 1);
    Created(more);
    EXPECT_EQ(Count("SamplingOptionsUpdated"), 1);
    Settings()->SetCommonSamplingRate(SamplingRate(2.0, ZData::UnitType::Hertz));
    Deleted(more);
    Deleted(bars);
    EXPECT_EQ(Settings()->GetRecordingMode(), ZData::RecordingMode::Continuous);
    EXPECT_EQ(Settings()->GetCommonSamplingRate(), SamplingRate(2.0, ZData::UnitType::Hertz)) << "only the mode";
    EXPECT_EQ(Count("SamplingOptionsUpdated"), 2);

    // Closing the last bar graph when the mode already is the saved one raises nothing.
    Created(bars);
    Settings()->SetRecordingMode(ZData::RecordingMode::Continuous);
    Deleted(bars);
    // The total was 2. Opening switched from Continuous to Manual and added one; closing found
    // Continuous already set and added none.
    EXPECT_EQ(Count("SamplingOptionsUpdated"), 3);
}

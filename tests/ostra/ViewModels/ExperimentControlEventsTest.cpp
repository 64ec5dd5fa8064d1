// The experiment-control view model's page events, raised by the landed
// experiment control, the fake hardware manager, the run parameters, the
// repository and the camera manager.
#include "ViewModels/ExperimentControlViewModelFixture.h"

#include "Camera/CameraAdapter.h"
#include "Camera/FakeCameraDriver.h"
#include "HardwareCatalogueFolder.h"
#include "Usb/FakeUsbDriver.h"
#include "viewmodels/SensorToolViewModel.h"
#include "camera/CameraManager.h"
#include "request/EventManager.h"

#include "Conditions/ZStartStopCondition.h"
#include "ExperimentControl/ZExperimentControlEventArgs.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataTimer.h"
#include "Strings/QStringHelper.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDomDocument>
#include <QRegularExpression>

namespace {

using State = ExperimentControls::State;

// The page events carry their ids in braces, so both the source prefix in Take() and the ids in
// the expected texts are built with this one form.
QString BracedText(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces);
}

} // namespace

// Drives the view model through the fixture's fakes and reads back the scripts it hands to the
// sink. The reads consume: Take(), TakeNames() and TakeOf() share the mSeen position, so a test
// calls one of them first to drop set-up events and then asserts on what follows.
class ExperimentControlEventsTest : public ExperimentControlViewModelTest
{
protected:
    // Every page event raised since the last call, as "name: arguments".
    QStringList Take()
    {
        QStringList taken;
        const QStringList scripts = mSink->Scripts();
        // Both the view model's id and the opening quote of the event name are part of the
        // searched text, so the name starts right behind the match.
        const QString source = QStringLiteral("Raise('") + BracedText(mModel->GetViewModelEUID()) + QStringLiteral("','");
        for (int i = mSeen; i < scripts.size(); ++i) {
            const QString& script = scripts[i];
            const int at = script.indexOf(source);
            // A script from another source, or one that raises no event, is passed over without
            // failing the test.
            if (at < 0)
                continue;
            const int nameAt = at + source.size();
            // The name ends where the argument object opens. A script ending in
            // Raise('{id}','RunDeleted',{RunNumber: 1}); becomes "RunDeleted: RunNumber: 1": three
            // characters are skipped after the name and three are cut from the end.
            const int nameEnd = script.indexOf(QStringLiteral("',{"), nameAt);
            const QString name = script.mid(nameAt, nameEnd - nameAt);
            const int argsAt = nameEnd + 3;
            taken << name + QStringLiteral(": ") + script.mid(argsAt, script.size() - argsAt - 3);
        }
        // Moves past the skipped scripts as well, so none is looked at twice.
        mSeen = scripts.size();
        return taken;
    }
    // The names only.
    QStringList TakeNames()
    {
        // Cuts each text at its first ": ", which Take() put behind the name, so colons within the
        // arguments do no harm. This consumes the events just as Take() does; their arguments
        // can't be read afterwards.
        QStringList names;
        for (const QString& event : Take())
            names << event.left(event.indexOf(QStringLiteral(": ")));
        return names;
    }

    void Handshake()
    {
        // Completing the handshake can itself raise SensorAdded for sensors already present, so
        // those events are dropped here and the test starts with an empty list.
        mModel->CompleteHandshake();
        Take();
    }
    void Connect(OstranaTest::FakeSensor* sensor, bool connected) { mHardware->SetSensorConnected(sensor, connected); }
    void RaiseSensorAdded(OstranaTest::FakeSensor* sensor)
    {
        // Raises only the hardware manager's event. Adding a sensor to the fake and announcing it
        // are two steps, which lets a test set the sensor's flags in between.
        Zelka::SensorEventArgs args(sensor);
        mHardware->SensorAdded.Raise(*mHardware, args);
    }
    // The events of one kind since the last take.
    QStringList TakeOf(const QString& name) { return Take().filter(QRegularExpression("^" + name + ": ")); }

    // Options as the page's recording start sends them, without sensors.
    static SamplingOptionsLite Continuous()
    {
        // The common rate of 10 Hz means one point every 0.1 s. A test that needs a sensor's own
        // rate or a start condition changes the returned copy.
        SamplingOptionsLite options;
        options.mRecordingMode = ZData::RecordingMode::Continuous;
        options.mUseCommonSampleRate = true;
        options.mCommonSampleRate = SamplingRate(10.0, ZData::UnitType::Hertz);
        return options;
    }
    bool Record(int& run) { return mModel->StartRecording(false, false, Continuous(), run); }

    // Index of the first script in the sink that has not been taken yet.
    int mSeen = 0;
};

TEST_F(ExperimentControlEventsTest, RecordingStartsOnceAndStopsOnceWithTheStopTime)
{
    // A sensor of 100000 samples a second: the data timer keeps the last time as it came.
    const Sensor force = AddSensor("Force", 3000, 0.00001);
    // Drops whatever adding the sensor raised, so the exact list compared below starts with the
    // recording.
    Take();
    int run = 0;
    // At its own rate: a common rate would set its period.
    SamplingOptionsLite options = Continuous();
    options.mUseCommonSampleRate = false;
    ASSERT_TRUE(mModel->StartRecording(false, false, options, run));
    EXPECT_EQ(Take(), QStringList({"RunCreated: RunNumber: 1,RunName: \"Run 1\"", "RecordingStarted: runID: 1"}));
    // The last time has seven significant digits and the stop event prints six: 12.34567 becomes
    // 12.3457. The points also keep the run from being deleted as empty.
    force.mHardware->SendPoints({{0.0, 1.0}, {12.34567, 2.0}});
    ASSERT_TRUE(mModel->StopRecording());
    const QStringList stopped = Take();
    // Filtered, because other events may accompany the stop; only the number of stop events
    // matters here.
    EXPECT_EQ(stopped.filter("RecordingStopped").size(), 1);
    EXPECT_TRUE(stopped.contains(
            "RecordingStopped: CanStartRecording:true, RunDeleted:false, Time:12.3457, RecordingError:0"))
            << stopped.join('\n').toStdString();
    EXPECT_FALSE(mModel->IsRefreshTimerRunning());
}

TEST_F(ExperimentControlEventsTest, AStopThatDeletesTheEmptyRunSaysSo)
{
    AddSensor("Force");
    Take();
    int run = 0;
    ASSERT_TRUE(Record(run));
    Take();
    // No point was sent, so the run is empty when the recording stops. The page must hear of the
    // deletion first and then of the stop, whose RunDeleted flag agrees with it.
    ASSERT_TRUE(mModel->StopRecording());
    const QStringList stopped = Take();
    ASSERT_EQ(stopped.size(), 2) << stopped.join('\n').toStdString();
    EXPECT_EQ(stopped[0], "RunDeleted: RunNumber: 1");
    // The time is left out of the comparison, as nothing was measured that would fix its value.
    EXPECT_TRUE(stopped[1].startsWith("RecordingStopped: CanStartRecording:true, RunDeleted:true, Time:"))
            << stopped[1].toStdString();
}

TEST_F(ExperimentControlEventsTest, WaitingStartsTheRecordingForThePageAndRecordingAfterItRaisesNothing)
{
    const Sensor force = AddSensor("Force");
    Take();
    SamplingOptionsLite options = Continuous();
    // With the condition enabled the control enters Waiting instead of Recording, until the
    // sensor's value is above 2.0.
    options.mStartCondition.mEnabled = true;
    options.mStartCondition.mType = 1;
    options.mStartCondition.mMeasurementEUID = force.mHardware->GetExperimentUID();
    options.mStartCondition.mThreshold = ZPhysicalQuantity(2.0, ZData::UnitType::Unitless);
    options.mStartCondition.mTriggerMode = ZData::TriggerMode::IsAbove;
    int run = 0;
    ASSERT_TRUE(mModel->StartRecording(false, false, options, run));
    // The page is told that the recording started while the control is still waiting. That is why
    // the later step from Waiting to Recording must stay silent.
    EXPECT_EQ(TakeNames(), QStringList({"RunCreated", "RecordingStarted"}));
    ASSERT_EQ(mControl->GetState(), State::Waiting);
    // The value 1.0 leaves the condition unmet and 3.0 meets it. The state change may need turns
    // of the event loop, hence the wait below.
    force.mHardware->SendPoints({{0.0, 1.0}, {0.1, 3.0}});
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mControl->GetState() == State::Recording; }, 2000));
    force.mHardware->SendPoints({{0.2, 3.0}});
    // The filter keeps each name that contains "Recording", so it would catch a second start as
    // well as an early stop.
    EXPECT_EQ(TakeNames().filter("Recording"), QStringList());
    ASSERT_TRUE(mModel->StopRecording());
    EXPECT_EQ(TakeNames().filter("Recording"), QStringList({"RecordingStopped"}));

    // Monitoring and playback are not recordings.
    const std::pair<State::Enum, State::Enum> moves[] = {{State::Idle, State::Monitoring},
                                                         {State::Monitoring, State::Idle},
                                                         {State::Playback, State::Idle},
                                                         {State::Recording, State::Waiting}};
    // The handler is called directly with made-up moves, so the control itself never changes
    // state. Recording to Waiting is among them: returning to the wait is not a stop for the page.
    for (const auto& move : moves) {
        ExperimentControls::ZExperimentControlEventArgs args(1, 0, move.first, move.second);
        mModel->OnExperimentControlStateChanged(*mControl, args);
    }
    EXPECT_TRUE(Take().isEmpty());

    // Stopped while still waiting: the run goes.
    ASSERT_TRUE(mModel->StartRecording(false, false, options, run));
    Take();
    ASSERT_TRUE(mModel->StopRecording());
    // The stop event comes last, behind the deletion of the run, so the last entry is the one that
    // carries the flag.
    EXPECT_TRUE(Take().last().contains("RunDeleted:true"));
}

TEST_F(ExperimentControlEventsTest, ErrorsRunsAndTheResetReachThePage)
{
    // Both errors carry 4 as their second number, yet only code 13 passes it on as HWErrorCode.
    // For code 7 the page gets the error code alone.
    ExperimentControls::ZExperimentControlErrorEventArgs plain(7, 4);
    mControl->ErrorEvent.Raise(*mControl, plain);
    ExperimentControls::ZExperimentControlErrorEventArgs hardware(13, 4);
    mControl->ErrorEvent.Raise(*mControl, hardware);
    EXPECT_EQ(Take(), QStringList({"HardwareError: ErrorCode: 7", "HardwareError: ErrorCode: 13, HWErrorCode: 4"}));

    const Sensor force = AddSensor("Force");
    int run = 0;
    ASSERT_TRUE(Record(run));
    force.mHardware->SendPoints({{0.0, 1.0}});
    ASSERT_TRUE(mModel->StopRecording());
    Take();
    // The name holds two quotes and a backslash. Each must arrive with a backslash in front, or
    // the script text would end early or change its meaning.
    ASSERT_TRUE(mModel->RenameRun(1, QStringLiteral("Fall \"1\" \\ done")));
    EXPECT_EQ(Take(), QStringList({"RunRenamed: RunNumber: 1,RunName: \"Fall \\\"1\\\" \\\\ done\""}));
    ASSERT_TRUE(mModel->DeleteRuns(TargetRuns::LastRun, 0));
    EXPECT_EQ(Take(), QStringList({"RunDeleted: RunNumber: 1"}));

    // After the reset no rename is reported until a run is created, and the dropped handlers are back.
    mControl->Reset();
    EXPECT_EQ(Take(), QStringList({"Reset: "}));
    mModel->ResetEventHandlers();
    // Settings are created anew after the reset, before the next recording is started.
    mControl->CreateSettings(1, true);
    mControl->ErrorEvent.Raise(*mControl, plain);
    EXPECT_EQ(Take(), QStringList({"HardwareError: ErrorCode: 7"}));
    // Creating this run makes it the newest known one, so the rename below is reported again. The
    // rename uses the number handed back in run, not a fixed 1.
    ASSERT_TRUE(Record(run));
    force.mHardware->SendPoints({{0.0, 1.0}});
    ASSERT_TRUE(mModel->StopRecording());
    EXPECT_EQ(TakeNames(), QStringList({"RunCreated", "RecordingStarted", "RecordingStopped"}));
    // The rename is reported now because StartRecording announced this run after the handlers were
    // reset.
    ASSERT_TRUE(mModel->RenameRun(unsigned(run), QStringLiteral("B")));
    EXPECT_EQ(TakeNames(), QStringList({"RunRenamed"}));
}

// A recording onto a disk that fills up stops, and the page hears it once: the
// stop, which keeps the run, then the error with its text. Points come with a
// pause between batches, back to back with one turn of the event loop after
// each batch, or all at once with the page stopping the recording before the
// event loop had a turn.
TEST_F(ExperimentControlEventsTest, ARecordingOntoAFullDiskStopsAndThePageHearsWhyOnce)
{
    // The pace decides when the event loop gets a turn, and so whether the control can react to
    // the full disk between two batches or only when the page stops it.
    enum class Pace { Paused, BackToBack, StoppedByThePage };
    struct Case
    {
        Pace pace;
        unsigned int batch;
        // An upper limit: the sending loop ends as soon as the control leaves Recording.
        int batches;
    };
    const Sensor force = AddSensor("Force");
    // Counts the recordings across the cases. Each case must keep its run, so the number of runs
    // and the newest run id both equal this count.
    unsigned int expectedRun = 0;
    // The limits allow 1000 x 1000 = 1,000,000 points when paused, 100 x 20000 = 2,000,000 back to
    // back and 1000 x 150 = 150,000 when the page stops the recording.
    for (const Case& c : {Case{Pace::Paused, 1000, 1000}, Case{Pace::BackToBack, 100, 20000},
                          Case{Pace::StoppedByThePage, 1000, 150}}) {
        // Each case gets a small disk of its own, gone at the end of the loop body, so no case
        // starts with space used up by the one before.
        SmallDataDisk disk(mStaging, 1024);
        // A machine that can't mount the disk skips the test with the reason instead of failing
        // it.
        if (!disk.IsMounted())
            GTEST_SKIP() << disk.Reason();
        int run = 0;
        ASSERT_TRUE(Record(run));
        ++expectedRun;
        Take();
        for (int block = 0; block < c.batches && mControl->GetState() == State::Recording; ++block) {
            // Each batch starts where the one before ended: with 1000 points 0.1 apart, block 2
            // starts at time 200. The times keep rising over the whole recording.
            force.mHardware->SendSeries(block * 0.1 * c.batch, 0.1, c.batch);
            if (c.pace == Pace::Paused)
                OstranaTest::WaitUntil([&] { return mControl->GetState() == State::Idle; }, 2);
            else if (c.pace == Pace::BackToBack)
                QCoreApplication::processEvents();
        }
        if (c.pace == Pace::StoppedByThePage)
            EXPECT_TRUE(mModel->StopRecording());
        ASSERT_EQ(mControl->GetState(), State::Idle) << "case " << int(c.pace);
        // The condition never holds, so this just runs the event loop for 50 ms. A stop or error
        // reported twice would arrive in that time and break the count below.
        OstranaTest::WaitUntil([] { return false; }, 50);
        // RunDeleted is kept in the filter so that a deleted run would show up as a third event.
        // Two events therefore mean one stop, one error and no deletion.
        const QStringList events = Take().filter(QRegularExpression("^(RecordingStopped|HardwareError|RunDeleted): "));
        ASSERT_EQ(events.size(), 2) << "case " << int(c.pace) << ": " << events.join('\n').toStdString();
        EXPECT_TRUE(events[0].startsWith("RecordingStopped: CanStartRecording:true, RunDeleted:false, Time:"))
            << events[0].toStdString();
        EXPECT_EQ(events[1], "HardwareError: ErrorCode: 15, ErrorText: \"The disk is full: the recording has stopped. "
                             "The values recorded so far are kept.\"");
        EXPECT_FALSE(mModel->IsRefreshTimerRunning());
        // The runs of the earlier cases are still there: after the third case there are three runs
        // and the newest is run 3.
        EXPECT_EQ(mControl->GetRunIDs().size(), int(expectedRun));
        EXPECT_EQ(mControl->GetRunIDs().last(), expectedRun);
    }
}

TEST_F(ExperimentControlEventsTest, RenamesAboveTheNewestKnownRunAreNotReported)
{
    const Sensor force = AddSensor("Force");
    int run = 0;
    ASSERT_TRUE(Record(run));
    force.mHardware->SendPoints({{0.0, 1.0}});
    ASSERT_TRUE(mModel->StopRecording());
    // Resetting the handlers makes the view model forget the newest run it knows, so run 1 now
    // lies above it. The rename itself still succeeds; just its event is held back.
    mModel->ResetEventHandlers();
    Take();
    ASSERT_TRUE(mModel->RenameRun(1, QStringLiteral("Later")));
    EXPECT_TRUE(Take().isEmpty());
}

TEST_F(ExperimentControlEventsTest, TheHandshakeGatesTheSensorEvents)
{
    OstranaTest::FakeSensor* sensor = mHardware->AddSensor(NewHardwareID(), QStringLiteral("Force"), 3000);
    // Announcing, connecting and switching off each raise a page event once the handshake is done.
    // Before it they must neither reach the page nor touch the target sensor.
    RaiseSensorAdded(sensor);
    Connect(sensor, true);
    sensor->SetSensorTurnedOn(false);
    EXPECT_TRUE(Take().isEmpty());
    EXPECT_TRUE(Settings()->GetTargetSensor().isNull()) << "no setting changed";

    // The sensor added earlier is made up for here: the page gets one SensorAdded, and not the
    // connect and toggle it missed.
    mModel->CompleteHandshake();
    EXPECT_EQ(TakeNames(), QStringList({"SensorAdded"}));
    sensor->SetSensorTurnedOn(true);
    Connect(sensor, false);
    EXPECT_EQ(TakeNames(), QStringList({"SensorToggled", "SensorDisconnected"}));
    // A channel id name change is reported without the handshake too.
    mHardware->ChangeChannelIDName(sensor);
    EXPECT_EQ(Take(), QStringList({"SensorIDNameChanged: sensorEUID: \"" + BracedText(sensor->GetUniqueID())
                                   + "\", qualifier: \"\""}));
}

TEST_F(ExperimentControlEventsTest, SensorTextsCarryTheirNamesEscaped)
{
    Handshake();
    OstranaTest::FakeSensor* sensor = mHardware->AddSensor(NewHardwareID(), QStringLiteral("Say \"hi\"\\"), 3000);
    const QString id = BracedText(sensor->GetUniqueID());
    Connect(sensor, true);
    sensor->SetSensorTurnedOn(false);
    sensor->SetSensorTurnedOn(true);
    Connect(sensor, false);
    const QStringList events = Take();
    // One event per step, in order. With this one sensor CanStartRecording follows its state: true
    // when connected, false when off, true when on again, false when disconnected.
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[0], "SensorConnected: name: \"Say \\\"hi\\\"\\\\\",SensorEUID: \"" + id
                                 + "\", CanStartRecording: true, SensorID: 3000, PromptForCal: 0, IsOnboardSensor: 0");
    EXPECT_TRUE(events[1].startsWith("SensorToggled: name: \"Say \\\"hi\\\"\\\\\",ID: \"" + id
                                     + "\", CanStartRecording: false, TurnedOff: true, SamplingOptions: {"))
            << events[1].toStdString();
    EXPECT_TRUE(events[2].contains("CanStartRecording: true, TurnedOff: false")) << events[2].toStdString();
    EXPECT_EQ(events[3], "SensorDisconnected: name: \"Say \\\"hi\\\"\\\\\",SensorEUID: \"" + id
                                 + "\", CanStartRecording: false");
}

TEST_F(ExperimentControlEventsTest, AddedSensorsAreSortedByTheirKind)
{
    // The catalogue lists sensor id 31000 in group 30.
    OstranaTest::HardwareCatalogueFolder catalogue(QStringLiteral(
            R"(<Datasheets><Sensors/><SensorGroups><Group ID="30" SensorIDs="31000"/></SensorGroups></Datasheets>)"));
    // The catalogue must be loaded before the first sensor is announced, since the listing of id
    // 31000 decides which event that sensor raises.
    OstranaTest::HardwareCatalogueFolder::Load();
    Handshake();
    OstranaTest::FakeSensor* listed = mHardware->AddSensor(NewHardwareID(), QStringLiteral("Hidden"), 31000);
    RaiseSensorAdded(listed);
    // The listed sensor changes the sensor list alone; it raises no SensorAdded and no sampling
    // options.
    EXPECT_EQ(Take(), QStringList({"SensorListChanged: SensorEUID: \"" + BracedText(listed->GetUniqueID())
                                   + "\",Added: true"}));

    OstranaTest::FakeSensor* fixed = mHardware->AddSensor(NewHardwareID(), QStringLiteral("Gate"), 3001);
    // A sensor with a fixed sample rate has no options to choose, so the page just hears whether
    // recording is possible. This event writes the flag as 1, not as true.
    fixed->mCanChangeSampleRate = false;
    RaiseSensorAdded(fixed);
    EXPECT_EQ(Take(), QStringList({"CanRecordChanged: CanStartRecording: 1"}));
    OstranaTest::FakeSensor* timer = mHardware->AddSensor(NewHardwareID(), QStringLiteral("Timer"), 3002);
    timer->mCanChangeSampleRate = false;
    // Being a photogate timer is the one flag that differs from the sensor above, and it adds the
    // SamplingOptionsUpdated event.
    timer->mPhotogateTimer = true;
    RaiseSensorAdded(timer);
    EXPECT_EQ(TakeNames(), QStringList({"CanRecordChanged", "SamplingOptionsUpdated"}));
    // No flag is changed on this sensor: its id is enough to have it handled like the fixed-rate
    // one.
    OstranaTest::FakeSensor* counter = mHardware->AddSensor(NewHardwareID(), QStringLiteral("Count"), 23008);
    RaiseSensorAdded(counter);
    EXPECT_EQ(TakeNames(), QStringList({"CanRecordChanged"}));
    // None of the four sensors may become the target, which is reserved for sensors with a rate to
    // set.
    EXPECT_TRUE(Settings()->GetTargetSensor().isNull());
}

TEST_F(ExperimentControlEventsTest, TheFirstRateSensorIsTheTargetAndTheSecondSwitchesTheCommonRateOn)
{
    Handshake();
    // The common rate is switched off first so that the second sensor has something to switch on.
    Settings()->_SetUseCommonSamplingRate(false);
    const Sensor first = AddSensor("Force", 3000);
    EXPECT_EQ(Settings()->GetTargetSensor(), first.mSensor->GetUniqueID());
    const QStringList added = TakeOf("SensorAdded");
    ASSERT_EQ(added.size(), 1);
    // The blanks are part of the compared text: two before SamplingOptions here, and one before
    // the commas further on.
    EXPECT_TRUE(added[0].startsWith("SensorAdded:   SamplingOptions: {")) << added[0].toStdString();
    EXPECT_TRUE(added[0].contains(", CanStartRecording: true , SensorCapabilities: {")) << added[0].toStdString();
    EXPECT_TRUE(added[0].endsWith("} , IsBLESensor: 0")) << added[0].toStdString();

    // The second sensor ends the single-sensor case: the common rate goes on and the target
    // becomes null. Its id 2020 is reported with IsBLESensor 1, where 3000 gave 0.
    AddSensor("Motion", 2020);
    EXPECT_TRUE(Settings()->GetUseCommonSamplingRate());
    EXPECT_TRUE(Settings()->GetTargetSensor().isNull());
    EXPECT_TRUE(TakeOf("SensorAdded").last().endsWith("IsBLESensor: 1"));
}

TEST_F(ExperimentControlEventsTest, ACounterInterfaceKeepsTheTargetOfTheCommonRate)
{
    Handshake();
    OstranaTest::FakeInterface* counter
            = mHardware->AddInterface(ZData::InterfaceType::WirelessGeigerCounter, QStringLiteral("GM"));
    const Sensor geiger = AddSensor("Radiation", 3100);
    // The sensor is tied to the counter interface before the second one arrives, because the
    // presence of that interface changes how the second is treated.
    counter->AddChannel(geiger.mSensor);
    // Sets up the state of a common rate without a target by hand. The two asserts check that it
    // took hold, or the test would prove nothing.
    Settings()->SetTargetSensor(ExperimentUID());
    Settings()->_SetUseCommonSamplingRate(true);
    ASSERT_TRUE(Settings()->GetUseCommonSamplingRate());
    ASSERT_TRUE(Settings()->GetTargetSensor().isNull());
    const Sensor second = AddSensor("Force", 3000);
    // Without a counter interface a second sensor clears the target; with one, the new sensor
    // becomes the target although the common rate is on.
    EXPECT_EQ(Settings()->GetTargetSensor(), second.mSensor->GetUniqueID());
}

TEST_F(ExperimentControlEventsTest, ASecondSensorOfOneIdRenamesTheFirstAndAThirdRenamesNone)
{
    Handshake();
    const Sensor first = AddSensor("Force", 3000);
    EXPECT_EQ(TakeNames(), QStringList({"MeasurementAdded", "SensorAdded"}));
    AddSensor("Force", 3000);
    // The rename carries the id of the first sensor, not of the one just added. It comes last,
    // after the new sensor is known to the page.
    const QStringList second = Take();
    ASSERT_EQ(second.size(), 3);
    EXPECT_TRUE(second[1].startsWith("SensorAdded: "));
    EXPECT_EQ(second[2], "SensorIDNameChanged: sensorEUID: \"" + BracedText(first.mSensor->GetUniqueID())
                                 + "\", qualifier: \"\"");
    // With two sensors of this id present the first has had its rename already, so a third raises
    // just the two events of its own.
    AddSensor("Force", 3000);
    EXPECT_EQ(TakeNames(), QStringList({"MeasurementAdded", "SensorAdded"}));
}

TEST_F(ExperimentControlEventsTest, RemovingTheLastRateSensorResetsTheTarget)
{
    Handshake();
    const Sensor force = AddSensor("Force", 3000);
    ASSERT_FALSE(Settings()->GetTargetSensor().isNull());
    // Switched off so that the removal has to restore it. The check below also accepts that a
    // common rate can't be used once no sensor is left.
    Settings()->_SetUseCommonSamplingRate(false);
    Take();
    // Kept for a restore, so the sensor outlives its event.
    ASSERT_TRUE(mHardware->RemoveSensor(force.mSensor, true, nullptr));
    EXPECT_TRUE(Settings()->GetTargetSensor().isNull());
    EXPECT_TRUE(Settings()->GetUseCommonSamplingRate() || !Settings()->GetCanUseCommonSamplingRate());
    const QStringList removed = Take();
    ASSERT_EQ(removed.size(), 1);
    EXPECT_TRUE(removed[0].startsWith("SensorRemoved:   name: \"Force\", SensorEUID: \"")) << removed[0].toStdString();
    EXPECT_TRUE(removed[0].contains("\", CanStartRecording: false , SamplingOptions: {"));
}

TEST_F(ExperimentControlEventsTest, AGasSensorPromptsForCalibrationOncePerDeviceKey)
{
    Handshake();
    // Two interfaces of the same type with sensors of the same id: only the device key tells them
    // apart, so a prompt kept per sensor id would fail here.
    OstranaTest::FakeInterface* one = mHardware->AddInterface(ZData::InterfaceType::Enum(1030), QStringLiteral("1"));
    OstranaTest::FakeInterface* two = mHardware->AddInterface(ZData::InterfaceType::Enum(1030), QStringLiteral("2"));
    OstranaTest::FakeSensor* a = mHardware->AddSensor(NewHardwareID(), QStringLiteral("CO2"), 2042);
    OstranaTest::FakeSensor* b = mHardware->AddSensor(NewHardwareID(), QStringLiteral("CO2"), 2042);
    one->AddChannel(a);
    two->AddChannel(b);
    // Connects the sensor and is true only if exactly one event came out and it asks for
    // calibration. It takes the events, so each call judges its own connect.
    auto prompt = [&](OstranaTest::FakeSensor* sensor) {
        Connect(sensor, true);
        const QStringList events = Take();
        return events.size() == 1 && events[0].contains("PromptForCal: 1");
    };
    EXPECT_TRUE(prompt(a));
    EXPECT_FALSE(prompt(a)) << "the key is registered";
    EXPECT_TRUE(prompt(b)) << "another interface";
    EXPECT_TRUE(mHardware->IsCalibratableDeviceRegistered(one->GetDeviceKey()));
    // Disconnecting removes the key from the register, which is why the same sensor prompts again
    // on its next connect.
    Connect(a, false);
    EXPECT_EQ(TakeNames(), QStringList({"SensorDisconnected"}));
    EXPECT_FALSE(mHardware->IsCalibratableDeviceRegistered(one->GetDeviceKey()));
    EXPECT_TRUE(prompt(a));
    // Without an interface it never prompts.
    OstranaTest::FakeSensor* loose = mHardware->AddSensor(NewHardwareID(), QStringLiteral("CO2"), 2042);
    EXPECT_FALSE(prompt(loose));
    // Two keys remain, one for each interface: the first was registered again by the last prompt
    // and the loose sensor added none.
    EXPECT_TRUE(mHardware->mCalibratableDevices.size() == 2);
}

TEST_F(ExperimentControlEventsTest, InterfaceEventsDescribeTheInterface)
{
    OstranaTest::FakeInterface* wired = mHardware->AddInterface(ZData::InterfaceType::Enum(22), QStringLiteral("U"));
    FakeUsbDriver usb;
    // Transport type 1 is reported as IsUsbConnected 1, and type 2, set further down, as 0.
    usb.SetTransportType(1);
    wired->mUsbDriver = &usb;
    const QString id = "'" + BracedText(wired->GetInterfaceEUID()) + "'";
    Zelka::InterfaceEventArgs args(wired);
    mHardware->InterfaceAdded.Raise(*mHardware, args);
    mHardware->InterfaceConnected.Raise(*mHardware, args);
    mHardware->InterfaceDisconnected.Raise(*mHardware, args);
    // A removal reads just like a disconnect for the page, so the third and fourth expected texts
    // are equal.
    Zelka::InterfaceRemovedEventArgs removed(wired, true);
    mHardware->InterfaceRemoved.Raise(*mHardware, removed);
    usb.SetTransportType(2);
    wired->mConnected = false;
    mHardware->InterfaceAdded.Raise(*mHardware, args);
    // Event arguments without an interface must not be followed to one. The page then gets the
    // connected flag alone: false for an added interface, true for a connected one.
    Zelka::InterfaceEventArgs none;
    mHardware->InterfaceAdded.Raise(*mHardware, none);
    mHardware->InterfaceConnected.Raise(*mHardware, none);
    EXPECT_EQ(Take(), QStringList({
                              "InterfaceChanged: connected: true, interfaceID: 22, IsUsbConnected: 1",
                              "InterfaceChanged: connected: true, interfaceID: 22, interfaceEUID: " + id
                                      + ", IsUsbConnected: 1",
                              "InterfaceChanged: connected: false, interfaceID: 22, interfaceEUID: " + id,
                              "InterfaceChanged: connected: false, interfaceID: 22, interfaceEUID: " + id,
                              "InterfaceChanged: connected: false, interfaceID: 22, IsUsbConnected: 0",
                              "InterfaceChanged: connected: false",
                              "InterfaceChanged: connected: true",
                      }));
    // The driver is a local of this test while the interface belongs to the hardware manager,
    // which lives on. The pointer must be cleared before the driver is gone.
    wired->mUsbDriver = nullptr;
}

TEST_F(ExperimentControlEventsTest, ACounterInterfaceGetsTheSensorToolsBeeperSetting)
{
    OstranaTest::FakeInterface* counter
            = mHardware->AddInterface(ZData::InterfaceType::WirelessGeigerCounter, QStringLiteral("GM"));
    Zelka::InterfaceEventArgs args(counter);
    mHardware->InterfaceConnected.Raise(*mHardware, args);
    // The setting is static and outlives the test, so it is put back to true after the second
    // connect; otherwise later tests would see the beeper off.
    SensorToolViewModel::sGMCounterBeepsEnabled = false;
    mHardware->InterfaceConnected.Raise(*mHardware, args);
    SensorToolViewModel::sGMCounterBeepsEnabled = true;
    // Each connect sends the setting as it stands at that moment, so the two calls show that it is
    // read anew and not remembered.
    EXPECT_EQ(counter->mDeviceCalls,
              QStringList({"SetGMCounterBeeperEnabled(true)", "SetGMCounterBeeperEnabled(false)"}));
    EXPECT_TRUE(Take().first().contains("interfaceID: 1064"));
}

TEST_F(ExperimentControlEventsTest, AccessoriesAreNamedByTypeWithTheirOutputAndReferences)
{
    OstranaTest::FakeInterface* node = mHardware->AddInterface(ZData::InterfaceType::Enum(1040), QStringLiteral("N"));
    node->mName = QStringLiteral("Node");
    OstranaTest::FakeOutput output(node, Zelka::OutputDeviceType::Enum(7));
    OstranaTest::FakeAccessory fan(node, Zelka::AccessoryDeviceType::Enum(1));
    // Two references to the fan, to be told apart from the 0 that is reported for an accessory the
    // interface does not have.
    fan.mReferences = 2;
    const QString device = "\"" + BracedText(node->GetInterfaceEUID()) + "\"";
    const QString outputID = "\"" + BracedText(output.GetExperimentUID()) + "\"";
    // Picks the connect or disconnect event by the flag and raises it for the node, which lets the
    // loop below go through the types.
    auto raise = [&](int type, bool connected) {
        Zelka::AccessoryChangedEventArgs args(node, Zelka::AccessoryDeviceType::Enum(type));
        (connected ? mHardware->AccessoryConnected : mHardware->AccessoryDisconnected).Raise(*mHardware, args);
    };
    raise(1, true);
    EXPECT_TRUE(Take().isEmpty()) << "before the handshake";
    Handshake();
    // Type 5 has no name of its own, so its text is built from an empty name and the node's.
    // Entries 0 to 4 of the events are these connects, 5 and 6 the disconnects.
    for (int type = 1; type <= 5; ++type)
        raise(type, true);
    raise(1, false);
    raise(4, false);
    const QStringList events = Take();
    ASSERT_EQ(events.size(), 7);
    const QString fanName = QStringHelper::BuildDataName(QStringLiteral("Fan \"B\""), QStringLiteral("Node"), true,
                                                         false);
    EXPECT_EQ(events[0], "AccessoryConnected: name: \"" + EventManager::EscapeJavascriptString(fanName)
                                 + "\", deviceID: " + device + ", deviceType: 1, outputID: " + outputID);
    // The node's output is named for types 1 and 4 only; types 2 and 3 get an empty id though the
    // same output is there.
    EXPECT_TRUE(events[1].endsWith("deviceType: 2, outputID: \"\"")) << events[1].toStdString();
    EXPECT_TRUE(events[2].endsWith("deviceType: 3, outputID: \"\"")) << events[2].toStdString();
    EXPECT_TRUE(events[3].endsWith("deviceType: 4, outputID: " + outputID)) << events[3].toStdString();
    EXPECT_TRUE(events[4].startsWith("AccessoryConnected: name: \"" + EventManager::EscapeJavascriptString(
                                             QStringHelper::BuildDataName(QString(), QStringLiteral("Node"), true, false))
                                     + "\", ")) << events[4].toStdString();
    EXPECT_TRUE(events[5].endsWith("deviceType: 1, outputID: " + outputID + ", refCount: 2")) << events[5].toStdString();
    // The node has no accessory object of type 4, so the count falls back to 0.
    EXPECT_TRUE(events[6].endsWith(", refCount: 0")) << events[6].toStdString();
}

TEST_F(ExperimentControlEventsTest, MeasurementEventsLeaveOutInternalMeasurements)
{
    Handshake();
    OstranaTest::FakeSensor* sensor = mHardware->AddSensor(NewHardwareID(), QStringLiteral("Force"), 3000);
    OstranaTest::FakeMeasurement* shown = HardwareEventTest::Announce(sensor, "Force", "1", 2);
    EXPECT_EQ(TakeNames(), QStringList({"MeasurementAdded"}));
    OstranaTest::FakeMeasurement* internal = sensor->AddMeasurement(NewHardwareID(), QStringLiteral("Raw"));
    // Marked before it is added, because the flag is read when the add event arrives.
    internal->mInternal = true;
    mHardware->AddMeasurement(internal, false);
    EXPECT_TRUE(Take().isEmpty());
    // Both measurements are removed, and the single event below belongs to the shown one: internal
    // ones stay silent on the way out too.
    mHardware->RemoveMeasurement(internal, false);
    mHardware->RemoveMeasurement(shown, false);
    EXPECT_EQ(Take(), QStringList({"MeasurementRemoved: SensorEUID:'" + BracedText(sensor->GetUniqueID())
                                   + "',MeasurementEUID:'" + BracedText(shown->GetExperimentUID()) + "'"}));
}

TEST_F(ExperimentControlEventsTest, AReplacedMeasurementPassesItsSensorsRateOnAndBothEventsGoOut)
{
    const Sensor from = AddSensor("Force", 3000);
    const Sensor to = AddSensor("Force 2", 3001);
    ExperimentControls::ISensorSettings* fromSettings
            = Settings()->GetSensorSettings().value(from.mSensor->GetUniqueID(), nullptr);
    ExperimentControls::ISensorSettings* toSettings
            = Settings()->GetSensorSettings().value(to.mSensor->GetUniqueID(), nullptr);
    ASSERT_NE(fromSettings, nullptr);
    ASSERT_NE(toSettings, nullptr);
    // Gives the first sensor a rate of 5 Hz, to be found again on the second one after the
    // replacement. The update this raises is dropped by the next Take().
    fromSettings->SetSamplingRate(SamplingRate(5.0, ZData::UnitType::Hertz), false);
    Take();
    mRepository->ReplaceDataSource(from.mHardware->GetExperimentUID(), to.mHardware->GetExperimentUID(), false);
    EXPECT_EQ(toSettings->GetSamplingRate(), SamplingRate(5.0, ZData::UnitType::Hertz));
    const QStringList events = Take();
    // The order is fixed: first the options with the rate passed on, then the two
    // MeasurementReplaced events, one with measurement ids and one with data source ids and the
    // new name.
    ASSERT_EQ(events.size(), 3) << events.join('\n').toStdString();
    EXPECT_TRUE(events[0].startsWith("SamplingOptionsUpdated: "));
    EXPECT_TRUE(events[1].startsWith("MeasurementReplaced: FromMeasurementID:"));
    const QString fromID = BracedText(from.mHardware->GetExperimentUID());
    const QString toID = BracedText(to.mHardware->GetExperimentUID());
    EXPECT_EQ(events[2], "MeasurementReplaced: FromDataSourceID:'" + fromID + "',ToDataSourceID:'" + toID
                                 + "',ToMeasurementName:'" + EventManager::EscapeJavascriptString(
                                         mRepository->FindDataSource(to.mHardware->GetExperimentUID())->GetLongName())
                                 + "'");
}

TEST_F(ExperimentControlEventsTest, OpeningAFileOfOneSensorMakesItTheTarget)
{
    const Sensor force = AddSensor("Force", 3000);
    // No handshake was made, so the added sensor did not become the target. Opening the file is
    // then the only thing that can set it.
    ASSERT_TRUE(Settings()->GetTargetSensor().isNull());
    ASSERT_TRUE(Settings()->GetUseCommonSamplingRate());
    int run = 0;
    ASSERT_TRUE(Record(run));
    force.mHardware->SendPoints({{0.0, 1.0}});
    ASSERT_TRUE(mModel->StopRecording());
    QDomDocument document;
    QDomElement section = document.createElement(QStringLiteral("ExperimentControl"));
    document.appendChild(section);
    ASSERT_TRUE(mControl->Save(section));
    // Forgets the newest run, so that the rename at the end is reported only if opening the file
    // made run 1 known again.
    mModel->ResetEventHandlers();
    Take();
    ASSERT_TRUE(mControl->Open(section));
    EXPECT_EQ(Settings()->GetTargetSensor(), force.mSensor->GetUniqueID());
    EXPECT_FALSE(Settings()->GetUseCommonSamplingRate());
    EXPECT_EQ(TakeNames(), QStringList({"SamplingOptionsUpdated"}));
    // The newest run is known again.
    ASSERT_TRUE(mModel->RenameRun(1, QStringLiteral("A")));
    EXPECT_EQ(TakeNames(), QStringList({"RunRenamed"}));
}

TEST_F(ExperimentControlEventsTest, CameraListChangesAndTheTimeReachThePage)
{
    OstranaTest::FakeCameraDriver cameras;
    CameraAdapter::getInstance()->setDriver(&cameras);
    CameraManager* manager = CameraManager::getInstance();
    // Starts from the list the manager already holds and adds one name, so the lists differ
    // whatever cameras the machine has.
    std::vector<std::string> names = manager->GetCachedCameraList();
    names.push_back("New");
    cameras.SetNames(names);
    ZTimer timer;
    ZTimerElapsedEventArgs args(0);
    // Calls the timer's handler directly, which spares the test a wait for the real timer.
    manager->OnCameraTimerElapsed(timer, args);
    // The adapter is shared by the whole process and the fake driver is a local, so it must be
    // taken out again before the test ends.
    CameraAdapter::getInstance()->setDriver(nullptr);
    EXPECT_EQ(Take(), QStringList({"CamerasChanged: "}));

    mModel->RefreshExperimentTime();
    const QStringList time = Take();
    ASSERT_EQ(time.size(), 1);
    EXPECT_TRUE(time[0].startsWith("ExperimentTimeChanged: Time: ")) << time[0].toStdString();
}

TEST_F(ExperimentControlEventsTest, ADestroyedViewModelHearsNothingMore)
{
    OstranaTest::FakeSensor* sensor = mHardware->AddSensor(NewHardwareID(), QStringLiteral("Force"), 3000);
    Handshake();
    // Counts the sink's scripts instead of using Take(), which asks the view model for its id and
    // can't be called once the model is gone.
    const int before = mSink->Count();
    mModel.reset();
    // The sensor and the control still raise their events. A handler left connected would run on a
    // destroyed object or add a script to the count.
    Connect(sensor, true);
    ExperimentControls::ZExperimentControlErrorEventArgs error(7, 0);
    mControl->ErrorEvent.Raise(*mControl, error);
    EXPECT_EQ(mSink->Count(), before);
    EXPECT_EQ(mControl->GetCurrentSettings(), nullptr) << "the settings went with it";
    // Gives the fixture a view model again, under a new id, so that its members don't find an
    // empty pointer.
    mModel = std::make_unique<ExperimentControlViewModel>(ExperimentUID(QUuid::createUuid()));
}

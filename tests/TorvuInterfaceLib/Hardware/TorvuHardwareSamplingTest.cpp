/*
 * Drives the hardware manager's sampling control through scripted interfaces and checks what it
 * asks of them, in which order and at which USB frame. The tests put the interfaces into the
 * manager, call StartSampling, StopSampling or PollForData, and compare two records: mLog holds
 * the prepare, start, stop and export calls, mRecorder the events emitted. StartSampling works in
 * two passes, prepare and then start, and returns 0 on success. The trigger tests feed raw sample
 * blocks or set the trigger state by hand, then poll until the burst ends. Staggering, wireless
 * time sync, export and sample periods follow the same pattern.
 */
#include "HardwareRig.h"

#include "Usb/FakeUsbDriver.h"

#include <QDateTime>

using namespace OstranaTest;

namespace {

using SamplingTest = HardwareFixture;

// With no interface there is nothing to prepare or start, yet the call still succeeds: it returns
// 0 and the manager counts as sampling.
TEST_F(SamplingTest, NothingConnectedStartsWithAnEmptyStartList)
{
    EXPECT_EQ(mHardware->StartSampling(false), 0);
    EXPECT_TRUE(mHardware->IsSampling());
    EXPECT_TRUE(mLog.isEmpty());
}

TEST_F(SamplingTest, OneCordelLinkAloneStartsAtOnce)
{
    FakeUsbDriver usb(kMakerVendor, 2);
    usb.SetCurrentFrame(1000);
    ScriptedInterface* link = AddScripted(3);
    link->SetUsbDriver(&usb);
    const QDateTime before = QDateTime::currentDateTime();
    ASSERT_EQ(mHardware->StartSampling(false), 0);
    // 0xFFFE is 65534, the number seen as "start 65534" in the logs of other tests. A lone link
    // gets it instead of a frame computed from the driver's counter, which would have been 1000 +
    // 140 = 1140.
    EXPECT_EQ(link->mStartFrames, QList<int>({0xFFFE}));
    EXPECT_LE(before.msecsTo(mHardware->GetSamplingStartTime()), 50) << "no latency is added";
}

// Links on different drivers see different frame counters, so a common start needs a separate
// target for each: its own driver's current frame plus 140.
TEST_F(SamplingTest, TwoWiredPortLinksStartTogetherTheLastFoundFirst)
{
    FakeUsbDriver first(kMakerVendor, 2);
    first.SetCurrentFrame(2040);
    FakeUsbDriver second(kMakerVendor, 9);
    // 0x805 is 2053, which does not fit in 11 bits. Only the low 11 bits count, 2053 & 0x7FF = 5,
    // so this link starts at 5 + 140 = 145.
    second.SetCurrentFrame(0x805);
    ScriptedInterface* a = AddScripted(3);
    a->SetUsbDriver(&first);
    ScriptedInterface* b = AddScripted(7);
    b->SetUsbDriver(&second);
    const QDateTime before = QDateTime::currentDateTime();
    ASSERT_EQ(mHardware->StartSampling(false), 0);
    EXPECT_EQ(mLog, QStringList({"prepare 3", "prepare 7", "start 145 7", "start 2180 3"}));
    EXPECT_EQ(b->mStartFrames, QList<int>({(0x805 & 0x7FF) + 140}));
    // The sum is not wrapped again: 2040 + 140 stays 2180 although it is above 0x7FF, which is
    // 2047.
    EXPECT_EQ(a->mStartFrames, QList<int>({2040 + 140}));
    const qint64 shift = before.msecsTo(mHardware->GetSamplingStartTime());
    // The reported start time has to move along with the delay, 140 frames of 1 ms. The upper
    // bound leaves 50 ms for the test's own running time.
    EXPECT_GE(shift, 140);
    EXPECT_LT(shift, 190);
}

// Preparing ends at the first failure, so 8 is never prepared, but the stop goes to all three
// interfaces, those not yet prepared included. The result is 5, the same as for a failing start.
TEST_F(SamplingTest, AFailingPreparationStopsTheStartAndEveryInterface)
{
    ScriptedInterface* a = AddScripted(3);
    ScriptedInterface* b = AddScripted(7);
    ScriptedInterface* c = AddScripted(8);
    b->mPrepareOk = false;
    (void)a;
    (void)c;
    EXPECT_EQ(mHardware->StartSampling(false), 5);
    EXPECT_FALSE(mHardware->IsSampling());
    EXPECT_EQ(mLog, QStringList({"prepare 3", "prepare 7", "stop 3", "stop 7", "stop 8"}));
}

// Here both preparations succeed and the second pass fails: 12 is never started, and still both
// interfaces are stopped, because both had been prepared.
TEST_F(SamplingTest, AFailingStartSkipsTheRest)
{
    ScriptedInterface* a = AddScripted(11);
    ScriptedInterface* b = AddScripted(12);
    a->mStartOk = false;
    (void)b;
    EXPECT_EQ(mHardware->StartSampling(false), 5);
    EXPECT_EQ(mLog, QStringList({"prepare 11", "prepare 12", "start 65534 11", "stop 11", "stop 12"}));
}

// The first argument alone decides about the flush event. Sampling was never started here, so
// stopping must also work on an idle manager.
TEST_F(SamplingTest, StopFlushesOnlyWhenAsked)
{
    AddScripted(3);
    mHardware->StopSampling(false, false);
    EXPECT_TRUE(mRecorder->Named("DataBuffersFlushed").isEmpty());
    mHardware->StopSampling(true, false);
    EXPECT_EQ(mRecorder->Named("DataBuffersFlushed"), QStringList({"DataBuffersFlushed()"}));
}

struct StaggerCase
{
    double period;
    // Expected start offsets, in the order in which the sensors are added.
    std::vector<double> offsets;
};

TEST_F(SamplingTest, InterferingSensorsAreStaggered)
{
    // With period 1.0 the three sensors sit a third of the period apart. With period 2.0 a third
    // would be 0.667, but the expected step is 0.5, giving 0, 0.5 and 1.0.
    const StaggerCase cases[] = {{1.0, {0.0, 1.0 / 3, 2.0 / 3}}, {2.0, {0.0, 0.5, 1.0}}};
    for (const StaggerCase& c : cases) {
        QVector<TorvuSensor*> sensors;
        for (int i = 0; i < 3; ++i) {
            TorvuSensor* sensor = MakeSensor(7);
            sensor->mSensorClass = 2;
            sensor->mSamplePeriod = c.period;
            AddScripted(3, sensor);
            sensors << sensor;
        }
        // The control: it shares the manager with the three sensors of class 2, but its own offset
        // of 0.7 must survive the staggering.
        TorvuSensor* ordinary = MakeSensor(8);
        ordinary->mStartTimeOffset = 0.7;
        AddScripted(3, ordinary);
        mHardware->StaggerInterferingSensors();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(sensors[i]->mStartTimeOffset, c.offsets[i], 1e-12) << c.period << " " << i;
        EXPECT_DOUBLE_EQ(ordinary->mStartTimeOffset, 0.7);
        // The recorder is built on the manager object, so it goes before the restart and is made
        // anew on the instance fetched afterwards. Keeping either old pointer would carry one case
        // into the next.
        mRecorder.reset();
        RestartHardware();
        mHardware = TorvuHardware::Instance();
        mRecorder = std::make_unique<HardwareEventRecorder>(*mHardware);
    }
}

// A triggered capture: 10 Hz samples 0, 0, 0, 5, ... with a rising edge at 2.5.
class TriggerTest : public HardwareFixture
{
protected:
    void SetUp() override
    {
        HardwareFixture::SetUp();
        mSensor = MakeSensor(7);
        mLink = AddScripted(3, mSensor);
        mRecorder->Watch(*mSensor->mMeasurements[0], "A");
    }
    // Queues one block of samples for the link, two bytes per value with the low byte first, so 5
    // becomes 05 00. Values must fit in 16 bits.
    void Feed(std::initializer_list<int> values)
    {
        QByteArray block;
        for (int v : values) {
            block.append(char(v & 0xFF));
            block.append(char(v >> 8));
        }
        mLink->mBlocks.push_back(block);
    }

    TorvuSensor* mSensor = nullptr;
    ScriptedInterface* mLink = nullptr;
};

TEST_F(TriggerTest, AOneShotTriggerEndsWithOneBurstAndStops)
{
    Zelka::IFrameMode* mode = mHardware->GetTriggerState();
    mode->SetMode(ZData::TriggerMode::PositiveEdge, mSensor->mMeasurements[0], true, 2.5, 0.1, 0.2);
    ASSERT_EQ(mHardware->StartSampling(false), 0);
    EXPECT_EQ(mRecorder->Named("TriggerArmed"), QStringList({"TriggerArmed(0)"}));
    // The signal crosses 2.5 between the fourth and fifth sample. The later blocks supply the data
    // after the edge, so the burst can only be completed over several polls.
    Feed({0, 0, 0, 0, 5, 5});
    Feed({5, 5, 5, 5});
    Feed({5, 5});
    // The limit of five polls makes a trigger that never completes fail the next check instead of
    // looping for ever.
    for (int poll = 0; poll < 5 && mHardware->IsSampling(); ++poll)
        mHardware->PollForData();
    EXPECT_FALSE(mHardware->IsSampling());
    EXPECT_EQ(mRecorder->Named("BurstDone"), QStringList({"BurstDone(0)"}));
    // One more poll after the end must not report a second burst.
    mHardware->PollForData();
    EXPECT_EQ(mRecorder->Named("BurstDone").size(), 1);
    const QStringList data = mRecorder->Named("NewData");
    ASSERT_FALSE(data.isEmpty());
    for (const QString& batch : data) {
        // Strips the first nine characters and the last one, leaving points separated by spaces.
        // The part of a point before its colon is compared with -0.1, the fifth argument given to
        // SetMode, so nothing earlier may be delivered.
        const QStringList points = batch.mid(9, batch.size() - 10).split(' ', Qt::SkipEmptyParts);
        for (const QString& point : points)
            EXPECT_GE(point.section(':', 0, 0).toDouble(), -0.1 - 1e-9) << batch.toStdString();
    }
}

TEST_F(TriggerTest, ARepeatingTriggerRestartsWithTheRestartFlagOnlyMeanwhile)
{
    Zelka::IFrameMode* mode = mHardware->GetTriggerState();
    mode->SetMode(ZData::TriggerMode::PositiveEdge, mSensor->mMeasurements[0], false, 2.5, 0.1, 0.2);
    ASSERT_EQ(mHardware->StartSampling(false), 0);
    // The fired state is set by hand instead of feeding an edge. The first poll only marks the
    // trigger as handled; the second ends the burst, once the sensor says its data is complete.
    mHardware->mTriggerState.mTriggerFired = true;
    mHardware->mTriggerState.mTriggerTime = 0.3;
    mHardware->PollForData();
    EXPECT_TRUE(mHardware->mTriggerState.mTriggerHandled);
    mSensor->mTriggerDataComplete = true;
    mLog.clear();
    mHardware->PollForData();
    EXPECT_EQ(mRecorder->Named("BurstDone"), QStringList({"BurstDone(0)"}));
    EXPECT_TRUE(mHardware->IsSampling()) << "sampling started again at once";
    EXPECT_FALSE(mHardware->mTriggerState.mRestarting);
    EXPECT_FALSE(mHardware->mTriggerState.mTriggerFired);
    EXPECT_FALSE(mSensor->mTriggerDataComplete) << "the sensor began a new run";
    // The log was cleared before the second poll, so this is the whole restart: stop, prepare and
    // start all see the flag set, and it is already clear again when the poll returns.
    EXPECT_EQ(mLog, QStringList({"stop 3 restarting", "prepare 3 restarting", "start 65534 3 restarting"}));
}

} // namespace

#include "TorvuBLE/TorvuBLEDriver.h"

namespace {

// Type 1279 is excluded and 1278 still counts. So 1030 with 1279 is one usable interface and not
// enough, and adding 1278 makes the two that are needed.
TEST_F(SamplingTest, TimeSyncNeedsTwoWirelessInterfacesBelowTheLastType)
{
    TorvuBLEDriver driver;
    ScriptedInterface* first = AddScripted(1030);
    first->mBleDriver = &driver;
    EXPECT_FALSE(mHardware->CanPerformBLETimesync());
    ScriptedInterface* last = AddScripted(1279);
    last->mBleDriver = &driver;
    EXPECT_FALSE(mHardware->CanPerformBLETimesync());
    AddScripted(1278)->mBleDriver = &driver;
    EXPECT_TRUE(mHardware->CanPerformBLETimesync());
    // The driver is a local of this test while the interfaces stay in the manager's list, so they
    // must let go of it before it is destroyed.
    for (TorvuInterface* i : qAsConst(mHardware->mInterfaces))
        static_cast<ScriptedInterface*>(i)->mBleDriver = nullptr;
}

// Sensors a and b share interface 3, which is therefore asked once. Interface 7 then fails, which
// makes the whole call fail and leaves 8 unasked. The earlier call with an empty list succeeds
// without asking any interface.
TEST_F(SamplingTest, LoggedDataIsExportedOncePerInterfaceUntilOneFails)
{
    TorvuSensor* a = MakeSensor(7);
    TorvuSensor* b = MakeSensor(8);
    TorvuSensor* c = MakeSensor(7);
    ScriptedInterface* one = AddScripted(3, a);
    one->AddChannel(2, "CH2")->SetSensor(b);
    ScriptedInterface* two = AddScripted(7, c);
    ScriptedInterface* three = AddScripted(8, MakeSensor(8));
    one->mExportOk = true;
    two->mExportOk = false;
    (void)three;
    EXPECT_TRUE(mHardware->ExportLoggedData({}, true));
    EXPECT_FALSE(mHardware->ExportLoggedData({a, b, c, three->mChannels.first()->GetSensor()}, true));
    EXPECT_EQ(mLog, QStringList({"export 3", "export 7"}));
}

TEST_F(SamplingTest, APeriodForEverySensor)
{
    TorvuSensor* a = MakeSensor(7);
    AddScripted(3, a);
    // This sensor sits on no interface but must take the new period all the same.
    TorvuSensor* waiting = mHardware->AddUnconnectedSensor(8);
    EXPECT_TRUE(mHardware->SetSamplePeriod(0.25));
    EXPECT_DOUBLE_EQ(a->GetSamplePeriod(true), 0.25);
    EXPECT_DOUBLE_EQ(waiting->GetSamplePeriod(false), 0.25);
    EXPECT_EQ(mRecorder->Named("SensorSampleRateChanged"), QStringList({"SensorSampleRateChanged(Probe)"}))
        << "only a sensor on an interface reports its new rate";
}

} // namespace

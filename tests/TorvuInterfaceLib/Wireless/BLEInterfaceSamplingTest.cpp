/*
 * Checks how wireless interfaces are set up for a run, started, triggered and read. Fake devices
 * answer the commands and stream patterned samples, and tests inspect both sides: the bytes the
 * fake received and the samples, trigger state and events the hardware ends up with. Commands and
 * data travel asynchronously, so a test flushes the fake before looking at its writes and keeps
 * polling until data arrives or the run ends. Time-based behaviour is driven by moving the gNow
 * tick clock instead of waiting. Tests that need no connection work on detached interfaces.
 */
#include "WirelessRig.h"

#include "Macros/TorvuMeasurementMacro.h"
#include "System/ZSystemUtility.h"
#include "TorvuBLE/TorvuBLEProtocol.h"

#include <QStringList>

#include <atomic>
#include <cmath>

using namespace OstranaTest;

TEST_F(WirelessSamplingTest, ValidatedPeriodsPerTypeAndBurst)
{
    struct Case
    {
        int type;
        double period;
        bool burst;
        double expected;
    };
    // Type 1024 streams in whole milliseconds with 1 ms as the least, so 0.0123 becomes 0.012 and
    // 0.0004 becomes 0.001. The 1025 results are multiples of 0.05 ms and no less than 0.1 ms, so
    // 0.12346 becomes 0.12345. A period of 0 passes through unchanged. In burst mode the result is
    // held between the sensor's own limit and 0.1 s.
    const Case cases[] = {
        {1024, 0.0123, false, 0.012},  {1024, 0.0004, false, 0.001},  {1024, 0.0, false, 0.0},
        {1025, 0.00012, false, 0.0001}, {1025, 0.000049, false, 0.0001}, {1025, 0.12346, false, 0.12345},
        {1025, 0.0, false, 0.0},        {1024, 0.000001, true, 0.000004}, {1024, 0.2, true, 0.1},
    };
    for (const Case& c : cases) {
        BLEInterface* wireless = AddDetached(c.type);
        TorvuSensor* sensor = wireless->AddSensor({wireless->mChannels[0]}, 301, false, false);
        ASSERT_NE(sensor, nullptr);
        // The fastest burst period is 3 microseconds, yet the case asking for 1 is expected to
        // give 4, so the limit is not simply handed back.
        sensor->mFastestBurstSamplePeriod = 0.000003;
        EXPECT_NEAR(wireless->ValidateSamplePeriod(sensor, c.period, c.burst), c.expected, 1e-12)
            << c.type << " " << c.period << " " << c.burst;
    }
    BLEInterface* other = AddDetached(1025);
    // Created without being put on a channel, so no interface owns it and the test deletes it.
    TorvuSensor* stranger = mHardware->CreateSensor(300);
    EXPECT_EQ(other->ValidateSamplePeriod(stranger, 0.1, false), 0.0) << "a sensor on none of its channels";
    delete stranger;

    // Two sensors on the acceleration device cannot go below a millisecond.
    BLEInterface* accel = AddDetached(1047);
    accel->AddOrRemoveSensors();
    ASSERT_NE(On(accel, 1), nullptr);
    EXPECT_NEAR(accel->ValidateSamplePeriod(On(accel, 0), 0.0005, false), 0.001, 1e-12);
    // The limit counts only sensors that are turned on, so with one left the 0.5 ms period is
    // accepted again.
    On(accel, 1)->mTurnedOn = false;
    EXPECT_NEAR(accel->ValidateSamplePeriod(On(accel, 0), 0.0005, false), 0.0005, 1e-12);
}

TEST_F(WirelessSamplingTest, StartWordsWithAndWithoutSyncOffset)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    FakeBLESensor* fake = nullptr;
    BLEInterface* wireless = Attach(config, &fake);
    ASSERT_NE(wireless, nullptr);
    // Set by hand because StartSampling is called here without the preparation that normally goes
    // before it.
    wireless->mSamplingSensors = true;

    struct Case
    {
        int offset;
        int word;
        int expected;
    };
    // An offset of -1 means no sync has been made, and the word sent is 0xFFFE whatever was asked.
    // A requested 0xFFFE also passes unchanged. Otherwise the offset is added and the sum wraps at
    // 2048: 100 + 2000 = 2100 gives 52, and 5 + 2047 = 2052 gives 4.
    const Case cases[] = {{-1, 100, 0xFFFE}, {2000, 0xFFFE, 0xFFFE}, {2000, 100, 52}, {0, 2047, 2047}, {5, 2047, 4}};
    for (const Case& c : cases) {
        // Clearing between the cases leaves exactly one start word to compare.
        fake->ClearWrites();
        wireless->mSyncStartOffset = c.offset;
        EXPECT_TRUE(wireless->StartSampling(c.word));
        fake->Flush();
        EXPECT_EQ(fake->StartWords(), (QVector<quint16>{quint16(c.expected)})) << c.offset << " " << c.word;
    }
    // A device with nothing to sample is "started" without a command.
    fake->ClearWrites();
    wireless->mSamplingSensors = false;
    EXPECT_TRUE(wireless->StartSampling(100));
    fake->Flush();
    EXPECT_TRUE(fake->StartWords().isEmpty());
}

TEST_F(WirelessSamplingTest, ARunPutsTheStreamAtMultiplesOfThePeriod)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    config.mSamplePattern[0] = {10, 20, 30, 40, 50};
    FakeBLESensor* fake = nullptr;
    BLEInterface* wireless = Attach(config, &fake);
    ASSERT_NE(wireless, nullptr);
    TorvuSensor* sensor = On(wireless, 0);
    ASSERT_NE(sensor, nullptr);
    TorvuMeasurement* temperature = sensor->mMeasurements.first();
    mRecorder->Watch(*temperature, "T");

    ASSERT_EQ(mHardware->StartSampling(false), 0);
    fake->Flush();
    EXPECT_EQ(fake->Setup(0).mPeriodUs, 100000u);
    EXPECT_EQ(fake->Setup(0).mSampleSize, 2);
    QStringList times;
    WaitUntil(
        [&] {
            // Polling brings in the device's packets, and CheckQueue then passes on the queued
            // values, which are what the recorder sees as NewData events.
            mHardware->PollForData();
            temperature->mMacro->mQueue.CheckQueue(true);
            times.clear();
            for (const QString& line : mRecorder->Named("NewData"))
                times << line;
            return sensor->mSampleCount >= 5;
        },
        5000);
    mHardware->StopSampling(false, false);
    EXPECT_EQ(sensor->mSampleCount, 5);
    // The search text includes the space before and the colon after the time, so 0.1 cannot match
    // inside a longer number. Twelve significant digits hide rounding such as 3 * 0.1 =
    // 0.30000000000000004.
    const QString joined = mRecorder->Named("NewData").join(' ');
    for (int k = 0; k < 5; ++k)
        EXPECT_TRUE(joined.contains(QStringLiteral(" %1:").arg(k * 0.1, 0, 'g', 12))) << joined.toStdString();
}

TEST_F(WirelessSamplingTest, ATriggeredBurstOnTheSensorPortAdapterEndsTheRun)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1024;
    config.mSensorIds[0] = {301};
    // The device reports the burst as ending at sample 5000 of the stream. At 1 ms per sample, 100
    // before and 200 after the trigger make a burst of 300 samples.
    config.mSpiTriggerIndex = 5000;
    QVector<quint16> burst(300, 0);
    burst[150] = 1; // the sensor marks the trigger in its data
    config.mSamplePattern[0] = burst;
    FakeBLESensor* fake = nullptr;
    BLEInterface* adapter = Attach(config, &fake);
    ASSERT_NE(adapter, nullptr);
    TorvuSensor* force = On(adapter, 0);
    ASSERT_NE(force, nullptr);
    ASSERT_EQ(force->GetSensorID(), 301);
    EXPECT_NEAR(force->GetSamplePeriod(true), 0.001, 1e-12);

    TorvuTriggerState& trigger = mHardware->mTriggerState;
    trigger.mSource = force->mMeasurements.first();
    trigger.mMode = 2;
    trigger.mLevel = 3.0;
    trigger.mPreTriggerSize = 0.1;
    trigger.mPostTriggerSize = 0.2;
    trigger.mOneShot = true;
    // Removes the events of attaching, so the order checked at the end is that of this run.
    mRecorder->Take();
    ASSERT_EQ(mHardware->StartSampling(false), 0);
    EXPECT_TRUE(trigger.mUsingHardwareTrigger);
    fake->Flush();
    const QVector<QByteArray> spi = fake->SpiWrites(0);
    // At least two writes are needed, because the check below reaches back to the one before the
    // last.
    ASSERT_GE(spi.size(), 2);
    EXPECT_EQ(spi[spi.size() - 2], QByteArray::fromHex("0a"));
    // level 3, 100 before, 200 after, reserved, raw index 0 | 0x10 | rising edge 0x20
    EXPECT_EQ(spi.last(), QByteArray::fromHex("03006400c800ffff3000"));

    // Nothing calls StopSampling here: a one-shot trigger must end the run by itself once its
    // burst is in.
    WaitUntil([&] {
        mHardware->PollForData();
        return !mHardware->IsSampling();
    });
    EXPECT_TRUE(trigger.mTriggerFired);
    // The burst starts at 5000 - 300 = 4700 and the trigger lies 100 samples into it, so the time
    // is 4800 * 0.001 = 4.8 s.
    EXPECT_NEAR(trigger.mTriggerTime, 4.8, 1e-9);
    // 4700 streamed samples precede the burst, whose 300 samples complete the count.
    EXPECT_EQ(force->mSampleCount, 4700 + 300);
    const QStringList events = mRecorder->Take();
    EXPECT_TRUE(events.contains("BurstDataReceived(0)")) << events.join("\n").toStdString();
    EXPECT_TRUE(events.contains("BurstDone(0)"));
    // Listeners must have the burst data before they are told it is done. The two checks above
    // make sure that neither index is -1.
    EXPECT_LT(events.indexOf("BurstDataReceived(0)"), events.indexOf("BurstDone(0)"));
    fake->Flush();
    EXPECT_EQ(fake->SpiWrites(0).mid(fake->SpiWrites(0).size() - 2),
              (QVector<QByteArray>{QByteArray::fromHex("0b"), QByteArray::fromHex("0c")}));
}

TEST_F(WirelessSamplingTest, ABurstLengthBeyondTheBufferIsCutToWholeRecords)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1024;
    config.mSensorIds[0] = {301};
    config.mSpiTriggerIndex = 5000;
    // An odd length and more than the buffer holds. The expected 2048 samples of two bytes each
    // are 4096 bytes, so both the excess and the half record are dropped.
    config.mSpiBurstLength = 5001;
    // Longer bursts than the pattern are asked for on purpose; only the number of samples matters
    // in this test, not their values.
    config.mSamplePattern[0] = QVector<quint16>(300, 1);
    FakeBLESensor* fake = nullptr;
    BLEInterface* adapter = Attach(config, &fake);
    ASSERT_NE(adapter, nullptr);
    TorvuSensor* force = On(adapter, 0);
    ASSERT_NE(force, nullptr);
    TorvuTriggerState& trigger = mHardware->mTriggerState;
    trigger.mSource = force->mMeasurements.first();
    trigger.mMode = 2;
    trigger.mPreTriggerSize = 0.1;
    trigger.mPostTriggerSize = 0.2;
    trigger.mOneShot = true;
    ASSERT_EQ(mHardware->StartSampling(false), 0);
    WaitUntil([&] {
        mHardware->PollForData();
        return !mHardware->IsSampling();
    });
    EXPECT_EQ(force->mSampleCount, 4700 + 2048);
}

TEST_F(WirelessSamplingTest, ASourceWithoutARawIndexSendsTheDisarmedBlockAndIsNotArmed)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1024;
    config.mSensorIds[0] = {301};
    FakeBLESensor* fake = nullptr;
    BLEInterface* adapter = Attach(config, &fake);
    ASSERT_NE(adapter, nullptr);
    TorvuSensor* force = On(adapter, 0);
    ASSERT_NE(force, nullptr);
    TorvuMeasurement* source = force->mMeasurements.first();
    const int rawSize = source->mMacro->mRawSize;
    // A raw size of 0 leaves the source with no position in the raw data, so the device could not
    // be told what to watch.
    source->mMacro->mRawSize = 0;
    TorvuTriggerState& trigger = mHardware->mTriggerState;
    trigger.mSource = source;
    trigger.mMode = 2;
    trigger.mPreTriggerSize = 0.1;
    trigger.mPostTriggerSize = 0.2;
    fake->ClearWrites();
    // Success is returned even though the device is not armed, since the run can go on with
    // software detection.
    EXPECT_TRUE(adapter->SetupHardwareTrigger());
    fake->Flush();
    EXPECT_FALSE(trigger.mUsingHardwareTrigger) << "software detection fires the run";
    ASSERT_FALSE(fake->SpiWrites(0).isEmpty());
    // Level, counts and mode byte are all zero here, so no earlier trigger settings stay active on
    // the sensor.
    EXPECT_EQ(fake->SpiWrites(0).last(), QByteArray::fromHex("000000000000ffff0000"));
    source->mMacro->mRawSize = rawSize;
}

TEST_F(WirelessSamplingTest, TriggerCountsAreLimitedByTheBurstMemory)
{
    struct Case
    {
        double pre;
        double post;
        int max;
        int sentPre;
        int sentPost;
    };
    // At 1 ms per sample the samples before the trigger are served first and those after get what
    // is left. With room for 100, 50 and 80 become 50 and 50, 120 and 10 become 100 and 0, and 20
    // and 50 fit as they are.
    const Case cases[] = {{0.05, 0.08, 100, 50, 50}, {0.12, 0.01, 100, 100, 0}, {0.02, 0.05, 100, 20, 50}};
    FakeBLESensorConfig config;
    config.mInterfaceType = 1024;
    config.mSensorIds[0] = {301};
    FakeBLESensor* fake = nullptr;
    BLEInterface* adapter = Attach(config, &fake);
    ASSERT_NE(adapter, nullptr);
    TorvuSensor* force = On(adapter, 0);
    ASSERT_NE(force, nullptr);
    for (const Case& c : cases) {
        force->mMaxBurstSamples = c.max;
        TorvuTriggerState& trigger = mHardware->mTriggerState;
        trigger.mSource = force->mMeasurements.first();
        trigger.mMode = 1;
        trigger.mLevel = 0;
        trigger.mPreTriggerSize = c.pre;
        trigger.mPostTriggerSize = c.post;
        fake->ClearWrites();
        EXPECT_TRUE(adapter->SetupHardwareTrigger());
        fake->Flush();
        // The block is the last write, ten bytes long, with the counts at bytes 2 to 5, low byte
        // first.
        const QByteArray block = fake->SpiWrites(0).last();
        ASSERT_EQ(block.size(), 10);
        const auto* b = reinterpret_cast<const quint8*>(block.constData());
        EXPECT_EQ(b[2] | (b[3] << 8), c.sentPre);
        EXPECT_EQ(b[4] | (b[5] << 8), c.sentPost);
        EXPECT_EQ(b[8], 0x90) << "immediate mode";
    }
}

TEST_F(WirelessSamplingTest, TimeSyncRunsWhenDueMovesTheStartWordAndIsAnnouncedOnce)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    config.mSyncOffsetMs = 2000;
    FakeBLESensor* fake = AddFake(config);
    // The last sync counts as long past at this point, so one is due as soon as the device is
    // attached.
    mHardware->PollForConnections(); // attaches; the last sync lies 1000 s back
    fake->Flush();
    BLEInterface* wireless = Wireless();
    ASSERT_NE(wireless, nullptr);
    WaitUntil([&] {
        mHardware->PollForConnections();
        fake->Flush();
        return !mRecorder->Named("BLETimeSync").isEmpty();
    });
    EXPECT_EQ(fake->Commands(TorvuBLEProtocol::SEND_SYNC_EVTS).size(), 1);
    EXPECT_FALSE(wireless->IsTimeSyncInProgress());
    // Further polls must neither repeat the announcement nor send another sync command.
    for (int i = 0; i < 3; ++i)
        mHardware->PollForConnections();
    EXPECT_EQ(mRecorder->Named("BLETimeSync").size(), 1);
    EXPECT_EQ(fake->Commands(TorvuBLEProtocol::SEND_SYNC_EVTS).size(), 1) << "not due again";

    // Preparing the run is what copies the measured offset into the start offset.
    ASSERT_TRUE(wireless->PreStartSampling());
    EXPECT_EQ(wireless->mSyncStartOffset, 2000);
    fake->ClearWrites();
    ASSERT_TRUE(wireless->StartSampling(100));
    fake->Flush();
    // 100 + 2000 = 2100 wraps at 2048 to 52.
    EXPECT_EQ(fake->StartWords(), (QVector<quint16>{52}));
    wireless->StopSampling();

    // Due again 300 s later.
    gNow += 301000;
    mHardware->PollForConnections();
    fake->Flush();
    EXPECT_EQ(fake->Commands(TorvuBLEProtocol::SEND_SYNC_EVTS).size(), 1) << "the start cleared the writes";
}

TEST_F(WirelessSamplingTest, KeepAliveFollowsTheTickClockWhileSampling)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    FakeBLESensor* fake = nullptr;
    BLEInterface* wireless = Attach(config, &fake);
    ASSERT_NE(wireless, nullptr);
    fake->ClearWrites();
    // Two polls at the same tick send a single keep-alive between them. The commands are not
    // cleared afterwards, so the later count of 2 includes this one.
    wireless->PollForData();
    wireless->PollForData();
    fake->Flush();
    EXPECT_EQ(fake->Commands(TorvuBLEProtocol::NOP).size(), 1);
    // Moves the clock 15001 ms ahead, enough for the next keep-alive to be due.
    gNow += 15001;
    wireless->PollForData();
    fake->Flush();
    EXPECT_EQ(fake->Commands(TorvuBLEProtocol::NOP).size(), 2);
}

TEST_F(WirelessSamplingTest, RangesAndSupportedTriggers)
{
    BLEInterface* wireless = AddDetached(1025);
    TorvuSensor* sensor = wireless->AddSensor({wireless->mChannels[0]}, 301, false, false);
    bool fast = false;
    // The second argument reports whether the sampling is fast enough, and is written along with
    // the result.
    EXPECT_TRUE(wireless->SupportsHardwareTrigger(sensor->mMeasurements.first(), &fast));
    EXPECT_TRUE(fast);
    EXPECT_FALSE(wireless->SupportsHardwareTrigger(nullptr, &fast));
    // At two samples a second the period is too slow, so both the result and the flag turn false.
    sensor->mRequestedSamplePeriod = 0.5;
    EXPECT_FALSE(wireless->SupportsHardwareTrigger(sensor->mMeasurements.first(), &fast));
    EXPECT_FALSE(fast);
    EXPECT_EQ(wireless->GetCurrentRangeIndex(0), -1) << "a sensor without ranges";
    EXPECT_FALSE(wireless->SendCurrentRange(0, 1)) << "no driver";
}

TEST_F(WirelessSamplingTest, ABurstOfADeviceThatStreamsOnlyTheBurstEndsWithTheDevicesBurstEnd)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1028;
    // Fifty samples match the 10 before and 40 after the trigger at a period of 1 ms.
    config.mSamplePattern[0] = QVector<quint16>(50, 7);
    FakeBLESensor* fake = nullptr;
    BLEInterface* wireless = Attach(config, &fake);
    ASSERT_NE(wireless, nullptr);
    TorvuSensor* force = On(wireless, 0);
    ASSERT_NE(force, nullptr);
    TorvuTriggerState& trigger = mHardware->mTriggerState;
    trigger.mSource = force->mMeasurements.first();
    trigger.mMode = 4;
    trigger.mLevel = 2.0;
    trigger.mPreTriggerSize = 0.01;
    trigger.mPostTriggerSize = 0.04;
    trigger.mOneShot = true;
    mRecorder->Take();
    ASSERT_EQ(mHardware->StartSampling(false), 0);
    fake->Flush();
    EXPECT_TRUE(trigger.mUsingHardwareTrigger);
    const QVector<QByteArray> modes = fake->Commands(TorvuBLEProtocol::SET_TRIGGER_MODE);
    ASSERT_FALSE(modes.isEmpty());
    // device mode 2 (above), level 2, 10 before, 40 after, raw input 0
    EXPECT_EQ(modes.last(), QByteArray::fromHex("020002000a00280000"));
    // The run ends on the device's word that the burst is over, with no stop call from the test.
    WaitUntil([&] {
        mHardware->PollForData();
        return !mHardware->IsSampling();
    });
    EXPECT_TRUE(trigger.mTriggerFired);
    // Unlike the adapter, this device streams nothing ahead of the burst. Time zero is the first
    // burst sample, and the trigger follows 10 samples later at 0.01 s.
    EXPECT_NEAR(trigger.mTriggerTime, 0.01, 1e-12);
    EXPECT_TRUE(force->mTriggerDataComplete);
    const QStringList events = mRecorder->Take();
    EXPECT_TRUE(events.contains("BurstDataReceived(0)"));
    EXPECT_TRUE(events.contains("BurstDone(0)"));
}

TEST_F(WirelessSamplingTest, BatteryReportsAreHandedToTheConnectionPoll)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    // The percentage alone does not decide the low state: it is 42 here and the battery still
    // counts as low, with the flags set to 2.
    config.mBatteryPercent = 42;
    config.mBatteryFlags = 2;
    FakeBLESensor* fake = nullptr;
    BLEInterface* wireless = Attach(config, &fake);
    ASSERT_NE(wireless, nullptr);
    EXPECT_EQ(wireless->GetBatteryPercent(nullptr, nullptr), 42);
    EXPECT_TRUE(wireless->GetIsBatteryLow());
    EXPECT_EQ(wireless->mBatteryValue, 3900);

    // Collects the low flag of each status event, so the test sees both how often it is raised and
    // with what value.
    struct Listener : ZEventHandlerHost
    {
        void On(Zelka::IZelka&, Zelka::BatteryStatusChangedEventArgs& args) { lows << args.mLow; }
        QVector<bool> lows;
    } listener;
    mHardware->BatteryStatusChanged.Subscribe(
        ZTwoArgDelegate<Listener, Listener, Zelka::IZelka&, Zelka::BatteryStatusChangedEventArgs&>(&listener,
                                                                                                 &Listener::On));
    // The report came in while attaching, but the event is raised only from this poll.
    mHardware->PollForConnections();
    EXPECT_EQ(listener.lows, (QVector<bool>{true}));
    // The listener lives on the stack, so its delegate has to be gone before the test returns.
    mHardware->BatteryStatusChanged.RemoveDelegatesOfHost(&listener);
}

TEST_F(WirelessSamplingTest, RangeValuesSentPerType)
{
    struct Case
    {
        int type;
        int index;
        int sent;
    };
    // The list index is not what the device is sent. On 1033 it goes out one higher, while 1032
    // maps 0 to 3 and 2 to 4.
    const Case cases[] = {{1032, 0, 3}, {1032, 2, 4}, {1033, 0, 1}, {1033, 2, 3}};
    for (const Case& c : cases) {
        FakeBLESensorConfig config;
        // The connection is made by name, so each case needs a name of its own to reach its own
        // fake.
        config.mName = QStringLiteral("Range %1 %2").arg(c.type).arg(c.index);
        config.mInterfaceType = c.type;
        FakeBLESensor* fake = AddFake(config);
        BLEInterface* wireless = AddDetached(c.type);
        ASSERT_TRUE(wireless->ConnectToHardware(config.mName));
        wireless->PollForConnections();
        ASSERT_NE(On(wireless, 0), nullptr);
        // The connection already restored the range the device keeps.
        fake->Flush();
        // Counts the ranges already sent, so that only the one sent by the next call is compared.
        const int before = fake->Ranges(0).size();
        EXPECT_TRUE(wireless->SendCurrentRange(0, c.index));
        fake->Flush();
        EXPECT_EQ(fake->Ranges(0).mid(before), (QVector<int>{c.sent})) << c.type << " " << c.index;
        // A negative index is refused, with the driver connected.
        EXPECT_FALSE(wireless->SendCurrentRange(0, -1));
        wireless->mReferenceCount = 1;
        wireless->ConnectToHardware(QString());
        wireless->mReferenceCount = 0;
    }
}

TEST_F(WirelessSamplingTest, OneValueAndValidityBitsFromTheDevice)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1033;
    // The sample arrives low byte first, so 34 12 reads as 0x1234.
    config.mOneSample = QByteArray::fromHex("3412");
    FakeBLESensor* fake = nullptr;
    BLEInterface* wireless = Attach(config, &fake);
    ASSERT_NE(wireless, nullptr);
    TorvuSensor* ranged = On(wireless, 0);
    ASSERT_NE(ranged, nullptr);
    EXPECT_EQ(wireless->ReadOneValue(ranged->mMeasurements.first()), double(0x1234));
    // No measurement gives 0.0, whereas the validity bits below use -1 for no sensor.
    EXPECT_EQ(wireless->ReadOneValue(nullptr), 0.0);

    FakeBLESensorConfig port;
    port.mName = QStringLiteral("Port 1");
    port.mInterfaceType = 1024;
    port.mSensorIds[0] = {302};
    // Both replies are read low byte first as well: 05 00 00 00 is 5 and 22 00 is 34.
    port.mSpiValidity = QByteArray::fromHex("05000000");
    port.mSpiSample = QByteArray::fromHex("2200");
    FakeBLESensor* portFake = AddFake(port);
    // The device's answers are flushed between the two polls, so that the second can act on them
    // before the port sensor is looked up.
    mHardware->PollForConnections();
    portFake->Flush();
    mHardware->PollForConnections();
    // Index 1, because the first device of this test is still attached at index 0.
    BLEInterface* adapter = Wireless(1);
    ASSERT_NE(adapter, nullptr);
    TorvuSensor* onPort = On(adapter, 0);
    ASSERT_NE(onPort, nullptr);
    EXPECT_EQ(adapter->GetValidityBits(onPort), 5);
    EXPECT_EQ(adapter->ReadOneValue(onPort->mMeasurements.first()), 34.0);
    EXPECT_EQ(adapter->GetValidityBits(nullptr), -1);
}

TEST_F(WirelessSamplingTest, SleepDisconnectsADeviceReachedOverBle)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    BLEInterface* wireless = Attach(config);
    ASSERT_NE(wireless, nullptr);
    wireless->mReferenceCount = 1;
    wireless->Sleep();
    // Going to sleep must let go of the driver and not just stop the traffic.
    EXPECT_EQ(wireless->GetBLEDriver(), nullptr);
    wireless->mReferenceCount = 0;
}

TEST_F(WirelessSamplingTest, FirmwareVersionAndUpgradeHandOver)
{
    BLEInterface* detached = AddDetached(1025);
    // With no device behind it, the interface has no version to show and cannot begin an upgrade.
    EXPECT_TRUE(detached->GetFirmwareVersion().isEmpty());
    EXPECT_FALSE(detached->StartFirmwareUpgrade());
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    BLEInterface* wireless = Attach(config);
    ASSERT_NE(wireless, nullptr);
    // One line per part: its name, the device version and the version text.
    EXPECT_TRUE(wireless->GetFirmwareVersion().endsWith(QStringLiteral(": 1.7 (1.7.0)")))
            << wireless->GetFirmwareVersion().toStdString();
}

// Follows the commands sent to a port sensor while a run is prepared. The slower setting must
// reach it first, for the zeroing, and the run's own setting after that.
TEST_F(WirelessSamplingTest, APortSensorThatZeroesOnStartIsSlowedForZeroingThenGetsItsRate)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1024;
    config.mSensorIds[0] = {303};
    FakeBLESensor* fake = nullptr;
    BLEInterface* adapter = Attach(config, &fake);
    ASSERT_NE(adapter, nullptr);
    ASSERT_NE(On(adapter, 0), nullptr);
    fake->ClearWrites();
    ASSERT_TRUE(adapter->PreStartSampling());
    fake->Flush();
    const QVector<QByteArray> spi = fake->SpiWrites(0);
    // The two commands differ in the number after the first byte, low byte first: 5 for the
    // zeroing and 10 for the run.
    const int slow = spi.indexOf(QByteArray::fromHex("4105000000"));
    const int rate = spi.indexOf(QByteArray::fromHex("410a000000"));
    EXPECT_GE(slow, 0);
    // A command that was never sent has index -1. With slow known to be at least 0, this check
    // also proves that the second command was sent.
    EXPECT_GT(rate, slow);
    // The device itself is set to 100000 microseconds, ten samples a second, and not to the
    // zeroing rate.
    EXPECT_EQ(fake->Setup(0).mPeriodUs, 100000u);
}

/*
 * Runs StandardBLEInterface against a fake scanner and a fake heart rate monitor, on a clock that
 * the tests move by hand. A notification reaches OnRecvData on the monitor's own thread and sets
 * mLatestValue; the sample thread copies that value into mSampleValues at fixed intervals, and
 * PollForData passes the queue on to the sensor. Connecting comes first, then PollForConnections
 * attaches the sensor and announces it, then PreStartSampling sets the period that StartSampling
 * runs with. Tests call Flush before they look at the effect of a notification, and read the queue
 * under mValuesLock.
 */
#include "FakeBLEScanner.h"
#include "FakeHeartRateMonitor.h"
#include "HardwareCatalogueFolder.h"
#include "HardwareEnvironment.h"
#include "HardwareEventRecorder.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "Hardware/TorvuHardware.h"
#include "Macros/TorvuMeasurementMacro.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "System/ZSystemUtility.h"
#include "Wireless/StandardBLEInterface.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSet>

#include <atomic>
#include <future>
#include <thread>
#include <memory>

namespace OstranaTest {

namespace {

// Interface 24 has one channel, tied to sensor 2071. Sensor 7 belongs to no channel and serves as
// the stranger that the interface has to turn away.
const char* kCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="2071" Name="Heart Rate" DefaultRate="1Hz"><Measurement ID="1" Name="Rate" Type="RawDigital" DataSize="2"/></Sensor>
<Sensor ID="7" Name="Probe" DefaultRate="1Hz"><Measurement ID="1" Name="A" Type="RawDigital" DataSize="2"/></Sensor>
</Sensors><Interfaces>
<Interface ID="24"><Channel ID="1" Type="Wireless" SensorID="2071" ChannelIDTag="HR"/></Interface>
</Interfaces></Datasheets>)";

// Atomic because the sample thread reads the time while a test moves it forward.
std::atomic<qint64> gNow{1000000};

qint64 FakeNow()
{
    return gNow;
}

class StandardBLEInterfaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The scanner and its device are in place before the interface is made, and the clock
        // starts from the same value in each test, so ticks from one test cannot reach into the
        // next.
        HardwareCatalogueFolder::Load();
        RestartHardware();
        mHardware = TorvuHardware::Instance();
        mRecorder = std::make_unique<HardwareEventRecorder>(*mHardware);
        gNow = 1000000;
        ZSystemUtility::SetMillisecondClock(&FakeNow);
        mPrevious = IBLEScanner::ReplaceInstance(&mScanner);
        mMonitor = new FakeHeartRateMonitor(QStringLiteral("HRM 42"));
        mScanner.AddDevice(mMonitor);
        mInterface = std::make_unique<StandardBLEInterface>(ZData::InterfaceType::Enum(24));
    }
    void TearDown() override
    {
        // The interface is in no manager's list here, so the sensors on its channels are the fixture's to delete.
        QSet<TorvuSensor*> sensors;
        // A test may already have destroyed the interface; the list is then empty and that test
        // deletes the sensor itself.
        const QVector<TorvuInterfaceChannel*> channels = mInterface ? mInterface->mChannels : QVector<TorvuInterfaceChannel*>();
        for (TorvuInterfaceChannel* channel : channels) {
            // A set, because one sensor can sit on several channels and must be deleted once.
            if (auto* sensor = dynamic_cast<TorvuSensor*>(channel->mSensor))
                sensors.insert(sensor);
            // Cleared before the sensors are deleted, so that the interface's destructor finds no
            // dangling pointer on its channels.
            channel->mSensor = nullptr;
        }
        qDeleteAll(sensors);
        // Goes before the scanner is swapped back and before mScanner, which owns the monitor, is
        // destroyed: the interface may still be registered with that monitor.
        mInterface.reset();
        IBLEScanner::ReplaceInstance(mPrevious);
        ZSystemUtility::SetMillisecondClock(nullptr);
        mRecorder.reset();
        RestartHardware();
    }

    // Connected, its datasheet sensor attached and the connection announced.
    TorvuSensor* Connect()
    {
        EXPECT_TRUE(mInterface->ConnectToHardware(QStringLiteral("HRM 42")));
        mInterface->PollForConnections();
        mRecorder->Take();
        return dynamic_cast<TorvuSensor*>(mInterface->mChannels.at(0)->mSensor);
    }
    int Queued()
    {
        // The sample thread appends to this queue, so even its size is read under the lock.
        ZMutexLocker lock(&mInterface->mValuesLock);
        return mInterface->mSampleValues.size();
    }
    QVector<double> QueuedValues()
    {
        // The copy is made before the lock is released, so callers can compare it while sampling
        // goes on.
        ZMutexLocker lock(&mInterface->mValuesLock);
        return mInterface->mSampleValues;
    }

    HardwareCatalogueFolder mCatalogue{QString::fromLatin1(kCatalogue)};
    TorvuHardware* mHardware = nullptr;
    std::unique_ptr<HardwareEventRecorder> mRecorder;
    FakeBLEScanner mScanner;
    IBLEScanner* mPrevious = nullptr;
    FakeHeartRateMonitor* mMonitor = nullptr; // owned by the scanner
    std::unique_ptr<StandardBLEInterface> mInterface;
};

} // namespace

TEST_F(StandardBLEInterfaceTest, TheManagerMakesTypeTwentyFourWithTheDatasheetSensorIds)
{
    std::unique_ptr<TorvuInterface> made(
        mHardware->CreateInterface(ZData::InterfaceType::Enum(24), ZData::InterfaceSubType::None, true));
    auto* standard = dynamic_cast<StandardBLEInterface*>(made.get());
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->mChannels.size(), 1);
    // These are the ids still waiting for a sensor; the first connection poll attaches the sensors
    // and empties the list.
    EXPECT_EQ(standard->mSensorIDs, QVector<int>{2071});
    EXPECT_TRUE(standard->KeepDisconnectedInterface());
    EXPECT_FALSE(standard->IsConnectedToHardware());
}

TEST_F(StandardBLEInterfaceTest, ConnectingSubscribesAndTheFirstPollAttachesTheSensorThenAnnounces)
{
    LogCapture log;
    ASSERT_TRUE(mInterface->ConnectToHardware(QStringLiteral("HRM 42")));
    EXPECT_TRUE(mInterface->IsConnectedToHardware());
    EXPECT_TRUE(mMonitor->Enabled().contains(0x372A));
    // The interface registers itself as the monitor's event sink, which is why it has to withdraw
    // before it is destroyed.
    EXPECT_EQ(mMonitor->mEventHandler.load(), mInterface.get());
    EXPECT_EQ(mInterface->GetSerialPortName(), QStringLiteral("HRM 42"));
    EXPECT_EQ(log.Count(QStringLiteral("StandardBLEInterface successfully connected to HRM 42")), 1);

    mInterface->PollForConnections();
    // The order matters to listeners: the sensor and its measurement exist before the interface
    // and then the sensor are announced as connected. A second poll has nothing left to announce.
    EXPECT_EQ(mRecorder->Take(), (QStringList{"SensorAdded(Heart Rate)", "BeginAddingMeasurements(Heart Rate)",
                                              "MeasurementAdded(Rate)", "EndAddingMeasurements(Heart Rate)",
                                              "InterfaceConnected(24)", "SensorConnected(Heart Rate)"}));
    EXPECT_TRUE(mInterface->mSensorIDs.isEmpty());
    mInterface->PollForConnections();
    EXPECT_TRUE(mRecorder->Take().isEmpty());
}

TEST_F(StandardBLEInterfaceTest, AMissingOrRefusingDeviceLeavesTheInterfaceWithoutOne)
{
    LogCapture log;
    EXPECT_FALSE(mInterface->ConnectToHardware(QStringLiteral("Nobody")));
    EXPECT_EQ(log.Count(QStringLiteral("StandardBLEInterface failed to find BLE device for Nobody")), 1);
    // Now the device is found but refuses the connection, which takes the other failure path with
    // its own log text. No sink may stay registered after it, and both sampling calls have to
    // fail.
    mMonitor->mConnectFails = true;
    EXPECT_FALSE(mInterface->ConnectToHardware(QStringLiteral("HRM 42")));
    EXPECT_EQ(log.Count(QStringLiteral("StandardBLEInterface failed to connect to BLE device HRM 42")), 1);
    EXPECT_FALSE(mInterface->IsConnectedToHardware());
    EXPECT_EQ(mMonitor->mEventHandler.load(), nullptr);
    EXPECT_FALSE(mInterface->PreStartSampling());
    EXPECT_FALSE(mInterface->StartSampling(0xFFFE));
}

TEST_F(StandardBLEInterfaceTest, NotificationsKeepTheLatestNonZeroHeartRate)
{
    struct Case
    {
        QByteArray bytes;
        double expected;
    };
    // The cases run on one interface, so a rejected reading leaves the value of the case before.
    // Bit 0 of the first byte selects the width: 01 2C 01 is low byte first, 0x012C = 300, while
    // 1E has bit 0 clear, so 5A is read as one byte, 90.
    const Case cases[] = {
        {QByteArray::fromHex("0048"), 72.0},   // 8-bit value
        {QByteArray::fromHex("012C01"), 300.0}, // 16-bit value
        {QByteArray::fromHex("0000"), 300.0},   // 0 is no reading
        {QByteArray::fromHex("0100"), 300.0},   // 16-bit flag without its high byte
        {QByteArray::fromHex("00"), 300.0},     // no value at all
        {QByteArray::fromHex("1E5A"), 90.0},    // other flag bits do not matter
        {QByteArray::fromHex("010000"), 90.0},  // 16-bit 0
    };
    for (const Case& c : cases) {
        mInterface->OnRecvData(0x372A, c.bytes.constData(), c.bytes.size());
        EXPECT_EQ(mInterface->mLatestValue.load(), c.expected) << c.bytes.toHex().constData();
    }
}

TEST_F(StandardBLEInterfaceTest, TheMonitorsOwnThreadDeliversHeartRates)
{
    Connect();
    mMonitor->SendHeartRate(72);
    // A 0 sent after 72 must not overwrite it. Flush then makes sure that both have been delivered
    // before the value is read.
    mMonitor->SendHeartRate(0);
    mMonitor->Flush();
    EXPECT_EQ(mInterface->mLatestValue.load(), 72.0);
    // 300 does not fit into one byte, so this covers the 16-bit form on the way through the
    // monitor's thread.
    mMonitor->SendHeartRate(300, true);
    mMonitor->Flush();
    EXPECT_EQ(mInterface->mLatestValue.load(), 300.0);
}

TEST_F(StandardBLEInterfaceTest, ValidatedPeriodsAreWholeMicrosecondsOfAtLeastOneSecond)
{
    TorvuSensor* sensor = Connect();
    ASSERT_NE(sensor, nullptr);
    // Anything below one second becomes 1.0, and fractions of a microsecond are cut off, not
    // rounded: 3.0000019 is 3000001.9 microseconds and becomes 3.000001.
    const std::pair<double, double> cases[] = {{0.5, 1.0}, {2.0000004, 2.0}, {1.5, 1.5}, {0.0, 1.0}, {3.0000019, 3.000001}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(mInterface->ValidateSamplePeriod(sensor, c.first, false), c.second) << c.first;
    std::unique_ptr<TorvuSensor> stranger(mHardware->CreateSensor(7));
    // A sensor that is not on this interface's channel has no valid period, and 0.0 says so; null
    // gets the same answer.
    EXPECT_EQ(mInterface->ValidateSamplePeriod(stranger.get(), 2.0, false), 0.0);
    EXPECT_EQ(mInterface->ValidateSamplePeriod(nullptr, 2.0, false), 0.0);
}

TEST_F(StandardBLEInterfaceTest, ReadOneValueDecodesTheLatestHeartRate)
{
    TorvuSensor* sensor = Connect();
    ASSERT_NE(sensor, nullptr);
    mMonitor->SendHeartRate(72);
    mMonitor->Flush();
    TorvuMeasurement* rate = sensor->mMeasurements.at(0);
    // Works without sampling: the value comes from the latest notification, not from the queue.
    EXPECT_EQ(mInterface->ReadOneValue(rate), 72.0);
    std::unique_ptr<TorvuSensor> stranger(mHardware->CreateSensor(7));
    EXPECT_EQ(mInterface->ReadOneValue(stranger->mMeasurements.at(0)), 0.0);
}

TEST_F(StandardBLEInterfaceTest, SamplesTheLatestValueOnAFixedGridAndCatchesUpWhenLate)
{
    TorvuSensor* sensor = Connect();
    ASSERT_NE(sensor, nullptr);
    // The period is in seconds here and becomes 1000 in mSamplePeriodMs.
    sensor->mSamplePeriod = 1.0;
    mMonitor->SendHeartRate(72);
    mMonitor->Flush();
    ASSERT_TRUE(mInterface->PreStartSampling());
    EXPECT_EQ(mInterface->mSamplePeriodMs.load(), 1000);
    ASSERT_TRUE(mInterface->StartSampling(0xFFFE));
    // The first sample is taken at once.
    ASSERT_TRUE(WaitUntil([this] { return Queued() == 1; }, 2000));
    // Sent after the first sample is known to be queued; sooner, 80 could replace 72 before the
    // thread had read it.
    mMonitor->SendHeartRate(80);
    mMonitor->Flush();
    // The thread was held up for three periods: it takes the missed grid points back to back.
    gNow += 3001;
    ASSERT_TRUE(WaitUntil([this] { return Queued() == 4; }, 3000));
    EXPECT_EQ(QueuedValues(), (QVector<double>{72, 80, 80, 80}));

    // The data poll hands on all but the newest value.
    mInterface->PollForData();
    EXPECT_EQ(sensor->GetSampleCount(), 3);
    EXPECT_EQ(sensor->mMeasurements.at(0)->mMacro->mPoint.y, 80.0);
    EXPECT_EQ(QueuedValues(), QVector<double>{80});
    mInterface->PollForData();
    EXPECT_EQ(sensor->GetSampleCount(), 3);

    // Measured in real time, not on the fake clock: the stop has to wake the waiting thread and
    // not sit out a period that the halted clock would never end.
    QElapsedTimer timer;
    timer.start();
    mInterface->StopSampling();
    EXPECT_TRUE(mInterface->mSampleThread.isFinished());
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST_F(StandardBLEInterfaceTest, StopAndDestructionEndAThreadThatWaitsWithoutLimit)
{
    TorvuSensor* sensor = Connect();
    ASSERT_NE(sensor, nullptr);
    // With its sensor turned off the interface has nothing to sample: the period becomes 0 and the
    // thread waits with no time limit, so StopSampling alone can end it.
    sensor->mTurnedOn = false;
    ASSERT_TRUE(mInterface->PreStartSampling());
    EXPECT_EQ(mInterface->mSamplePeriodMs.load(), 0);
    ASSERT_TRUE(mInterface->StartSampling(0xFFFE));
    // Makes sure that the stop meets a running thread and not one that has yet to start.
    ASSERT_TRUE(WaitUntil([this] { return mInterface->mSampleThread.isRunning(); }, 2000));
    mInterface->StopSampling();
    EXPECT_TRUE(mInterface->mSampleThread.isFinished());
    EXPECT_EQ(Queued(), 0);

    // Destruction while sampling ends the thread before the object goes.
    sensor->mTurnedOn = true;
    ASSERT_TRUE(mInterface->PreStartSampling());
    ASSERT_TRUE(mInterface->StartSampling(0xFFFE));
    ASSERT_TRUE(WaitUntil([this] { return Queued() == 1; }, 2000));
    LogCapture log;
    // The thread is still sampling at this point, so the destructor has to stop it and also
    // withdraw the sink from the monitor, which lives on.
    mInterface.reset();
    EXPECT_EQ(log.Count(QStringLiteral("StandardBLEInterface destroyed")), 1);
    EXPECT_EQ(mMonitor->mEventHandler.load(), nullptr);
    // TearDown finds no interface any more and so cannot reach this sensor through its channels.
    delete sensor;
}

TEST_F(StandardBLEInterfaceTest, ALostLinkRaisesErrorThenDisconnectsAndReconnectsEveryTwoSeconds)
{
    TorvuSensor* sensor = Connect();
    ASSERT_NE(sensor, nullptr);
    ASSERT_TRUE(mInterface->PreStartSampling());
    ASSERT_TRUE(mInterface->StartSampling(0xFFFE));
    mMonitor->DropLink(-1);
    mMonitor->Flush();
    EXPECT_FALSE(mInterface->IsConnectedToHardware());
    EXPECT_EQ(mMonitor->mEventHandler.load(), nullptr);

    // The link is lost on the monitor's thread, but the error is raised from the data poll, and
    // once: the second poll stays silent.
    mInterface->PollForData();
    EXPECT_EQ(mRecorder->Take(), QStringList{"Error(2,0,true)"});
    mInterface->PollForData();
    EXPECT_TRUE(mRecorder->Take().isEmpty());
    mInterface->StopSampling();

    // The disconnection is announced by the connection poll, which also leaves mNextReconnectTick
    // as the starting point for the attempts below.
    mInterface->PollForConnections();
    EXPECT_EQ(mRecorder->Take(), (QStringList{"InterfaceDisconnected(24)", "SensorDisconnected(Heart Rate)"}));
    // The lost device left the scanner's list; it advertises again under its name.
    EXPECT_EQ(mScanner.DeviceCount(), 0);
    auto* again = new FakeHeartRateMonitor(QStringLiteral("HRM 42"));
    // A refusing device keeps the interface searching, so mConnects counts the attempts.
    again->mConnectFails = true;
    mScanner.AddDevice(again);

    // Attempts follow the poll, at most one per 2000 ms.
    const qint64 start = mInterface->mNextReconnectTick;
    QVector<int> attempts;
    // An attempt needs the time to be past the tick, not equal to it. The first comes at start + 1
    // and sets the next tick to start + 2001; the poll at t = 2000 hits exactly that and does
    // nothing, so the second attempt comes at t = 2500. In the same way t = 4500 is passed over
    // and the third comes at t = 5000.
    for (int t = 0; t <= 5000; t += 500) {
        gNow = start + t + 1;
        mInterface->PollForConnections();
        attempts.append(again->mConnects);
    }
    EXPECT_EQ(attempts, (QVector<int>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3}));

    again->mConnectFails = false;
    // The third attempt at start + 5001 set the tick to start + 7001, so this poll is late enough
    // to try again.
    gNow = start + 7502;
    mInterface->PollForConnections();
    EXPECT_TRUE(mInterface->IsConnectedToHardware());
    EXPECT_EQ(mRecorder->Take(), (QStringList{"InterfaceConnected(24)", "SensorConnected(Heart Rate)"}));
    // The sensor stays on its channel throughout the outage, so the same object is announced again
    // and none is added.
    EXPECT_EQ(mInterface->mChannels.at(0)->mSensor, sensor);
}

TEST_F(StandardBLEInterfaceTest, DisconnectingByEmptyNameEndsTheReconnectAttempts)
{
    Connect();
    // An empty name lets go of the device. The result is false because no connection exists
    // afterwards, not because the call failed.
    EXPECT_FALSE(mInterface->ConnectToHardware(QString()));
    EXPECT_EQ(mMonitor->mDisconnects, 1);
    EXPECT_EQ(mMonitor->mEventHandler.load(), nullptr);
    EXPECT_FALSE(mInterface->IsConnectedToHardware());
    mInterface->PollForConnections();
    EXPECT_EQ(mRecorder->Take(), (QStringList{"InterfaceDisconnected(24)", "SensorDisconnected(Heart Rate)"}));
    const int connects = mMonitor->mConnects;
    for (int i = 0; i < 4; ++i) {
        // Each step is longer than the 2000 ms between attempts, so a pending reconnect would show
        // up as a higher mConnects. After a requested disconnect there must be none, unlike after
        // a lost link.
        gNow += 2500;
        mInterface->PollForConnections();
    }
    EXPECT_EQ(mMonitor->mConnects, connects);
    EXPECT_TRUE(mInterface->KeepDisconnectedInterface());
}

} // namespace OstranaTest

namespace OstranaTest {

// A notification the device is still delivering must have returned before the interface lets go of the
// device (it may be deleted right after).
TEST_F(StandardBLEInterfaceTest, LettingGoOfTheDeviceWaitsForANotificationUnderWay)
{
    Connect();
    // The two promises fix the order of the threads: entered tells that the notification is inside
    // the sink callback, and release holds it there until the test lets it go on.
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> delivered{false};
    std::thread notification([&] {
        mMonitor->Dispatch([&](IBLEDeviceEvents* sink) {
            entered.set_value();
            release.get_future().wait();
            const unsigned char bytes[2] = {0, 72};
            sink->OnRecvData(StandardBLEInterface::kHeartRateMeasurementKey, bytes, 2);
            delivered = true;
        });
    });
    // Without this wait the disconnect could run before the notification had begun, and nothing
    // would be tested.
    entered.get_future().wait();

    std::atomic<bool> deliveredBeforeDetach{false};
    // Runs on its own thread because the call is expected to block. The flag is copied right after
    // the call returns, so it shows whether the delivery had finished by then.
    std::future<void> disconnected = std::async(std::launch::async, [&] {
        mInterface->ConnectToHardware(QString());
        deliveredBeforeDetach = delivered.load();
    });
    // A timeout is the wanted result: the disconnect is still waiting after 200 ms. The check does
    // not end the test on failure, as the joinable thread must still be released and joined.
    EXPECT_EQ(disconnected.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the interface let go of the device while a notification was under way";
    // Has to come before the join and the get below, since both wait for the held notification to
    // finish.
    release.set_value();
    notification.join();
    disconnected.get();
    EXPECT_TRUE(deliveredBeforeDetach);
    EXPECT_EQ(mMonitor->mEventHandler.load(), nullptr);
}

} // namespace OstranaTest

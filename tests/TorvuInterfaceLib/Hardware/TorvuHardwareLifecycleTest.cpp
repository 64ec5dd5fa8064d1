/*
 * Tests starting, stopping, sleeping and polling of the hardware manager. The fixture swaps the
 * millisecond clock for gNow, so a test moves time by adding to it instead of waiting. Scripted
 * interfaces count the polls, keep-alives, sleeps and resumes that reach them, and most tests call
 * PollForConnections themselves rather than wait for a timer. Only the last test runs real timers
 * on the real clock.
 */
#include "HardwareRig.h"

#include "System/ZSystemUtility.h"
#include "Timers/ZTimer.h"
#include "Zelka/IZelka.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace OstranaTest;

namespace {

// Shared by the tests and never set back, so a test must work with differences from the current
// value and not with absolute times.
qint64 gNow = 1000000;
qint64 FakeNow()
{
    return gNow;
}

class LifecycleTest : public HardwareFixture
{
protected:
    // The clock is swapped after the base setup and given back before the base teardown, so the
    // fake one never outlives a test. A null clock means the real one.
    void SetUp() override
    {
        HardwareFixture::SetUp();
        ZSystemUtility::SetMillisecondClock(&FakeNow);
    }
    void TearDown() override
    {
        ZSystemUtility::SetMillisecondClock(nullptr);
        HardwareFixture::TearDown();
    }
};

TEST_F(LifecycleTest, StartAndStopSetTheManagerAndItsRunningState)
{
    EXPECT_EQ(Zelka::Hardware(), mHardware);
    EXPECT_TRUE(Zelka::IsZelkaSubsystemRunning());
    Zelka::StartZelka(true);
    EXPECT_EQ(TorvuHardware::Instance(), mHardware) << "a second start changes nothing";
    // The recorder is released while the manager still exists. After StopZelka the instance is
    // gone and mHardware is not used again.
    mRecorder.reset();
    Zelka::StopZelka();
    EXPECT_EQ(Zelka::Hardware(), nullptr);
    EXPECT_EQ(TorvuHardware::Instance(), nullptr);
    EXPECT_FALSE(Zelka::IsZelkaSubsystemRunning());
    // Stopping with nothing running must do no harm, and a start after it must work as the first
    // one did.
    Zelka::StopZelka();
    Zelka::StartZelka(true);
    EXPECT_TRUE(Zelka::IsZelkaSubsystemRunning());
}

TEST_F(LifecycleTest, SleepAndResumeSwitchThePollIntervals)
{
    ScriptedInterface* scripted = AddScripted(3);
    mHardware->StartPolling();
    EXPECT_TRUE(mHardware->IsZelkaPolling());
    EXPECT_EQ(mHardware->mConnectionTimer->GetInterval(), 1000);
    EXPECT_EQ(mHardware->mDataTimer->GetInterval(), 50);

    mHardware->Sleep();
    // Asleep, the connection timer goes on at a slower pace, 240000 ms or four minutes, while the
    // data timer stops altogether.
    EXPECT_EQ(mHardware->mConnectionTimer->GetInterval(), 240000);
    EXPECT_TRUE(mHardware->mConnectionTimer->IsActive());
    EXPECT_FALSE(mHardware->mDataTimer->IsActive());
    EXPECT_EQ(scripted->mSleeps, 1);
    EXPECT_EQ(scripted->mKeepAlives, 1) << "the keep-alive runs at once";
    EXPECT_EQ(SuiteScanner().mSleeps, 1);
    // The deadline is 3300000 ms, or 55 minutes, after the moment of sleep.
    EXPECT_EQ(mHardware->mBackgroundDeadline, quint64(gNow + 3300000));
    mHardware->Sleep();
    EXPECT_EQ(scripted->mSleeps, 1) << "a second sleep has no effect";

    mHardware->Resume();
    EXPECT_EQ(mHardware->mConnectionTimer->GetInterval(), 1000);
    EXPECT_TRUE(mHardware->mConnectionTimer->IsActive());
    EXPECT_TRUE(mHardware->mDataTimer->IsActive());
    EXPECT_EQ(mHardware->mDataTimer->GetInterval(), 50);
    EXPECT_EQ(scripted->mResumes, 1);
    EXPECT_EQ(mRecorder->Named("BackgroundActivityFinished").size(), 1);
    mHardware->StopPolling();
    EXPECT_FALSE(mHardware->IsZelkaPolling());
}

TEST_F(LifecycleTest, PastTheBackgroundDeadlinePollingStopsUntilResume)
{
    ScriptedInterface* scripted = AddScripted(3);
    mHardware->StartPolling();
    mHardware->Sleep();
    // One millisecond past the deadline, so this poll ends the background activity instead of
    // doing its work.
    gNow += 3300001;
    mHardware->PollForConnections();
    EXPECT_FALSE(mHardware->IsZelkaPolling());
    EXPECT_EQ(mRecorder->Named("BackgroundActivityFinished").size(), 1);
    const int keepAlives = scripted->mKeepAlives;
    // Long enough for another keep-alive to be due if background activity were still going on.
    gNow += 240000;
    mHardware->PollForConnections();
    EXPECT_EQ(scripted->mKeepAlives, keepAlives) << "no keep-alive once background activity ended";
    mHardware->Resume();
    EXPECT_TRUE(mHardware->IsZelkaPolling());
}

TEST_F(LifecycleTest, KeepAliveRunsEveryFifteenSecondsInForeground)
{
    ScriptedInterface* scripted = AddScripted(3);
    mHardware->PollForConnections();
    EXPECT_EQ(scripted->mKeepAlives, 1);
    gNow += 14999;
    mHardware->PollForConnections();
    EXPECT_EQ(scripted->mKeepAlives, 1);
    // Together the steps make exactly 15000 ms, so the limit itself already counts as due, while
    // 14999 does not. Connections are polled each time, hence three polls for two keep-alives.
    gNow += 1;
    mHardware->PollForConnections();
    EXPECT_EQ(scripted->mKeepAlives, 2);
    EXPECT_EQ(scripted->mConnectionPolls, 3);
}

TEST_F(LifecycleTest, PollsDoNothingWhileSamplingOrOpeningAFile)
{
    ScriptedInterface* scripted = AddScripted(3);
    // The count is taken first and compared later, so checks made before this point do not matter.
    const int checks = SuiteUsbManager().checks;
    mHardware->mIsSampling = true;
    mHardware->PollForConnections();
    mHardware->mIsSampling = false;
    mHardware->mOpenFileConfiguration = true;
    mHardware->PollForConnections();
    mHardware->mOpenFileConfiguration = false;
    EXPECT_EQ(SuiteUsbManager().checks, checks);
    EXPECT_EQ(scripted->mConnectionPolls, 0);
    EXPECT_EQ(scripted->mKeepAlives, 0);
    mHardware->PollForData();
    EXPECT_EQ(scripted->mDataPolls, 0) << "no data poll while not sampling";
}

TEST_F(LifecycleTest, ThreeUnclaimedWirelessDevicesAttachTwoPerPoll)
{
    // Devices a user connected; each waits in an interface of its name that is not connected.
    QVector<ScriptedInterface*> waiting;
    for (const char* name : {"Dev1", "Dev2", "Dev3"}) {
        ScriptedInterface* scripted = AddScripted(1030);
        scripted->mConnected = false;
        scripted->mPortName = QString::fromLatin1(name);
        waiting << scripted;
        BLEDeviceInfo info;
        info.mName = QString::fromLatin1(name);
        info.mInterfaceType = 1030;
        info.mConnected = true;
        SuiteScanner().mDevices << info;
    }
    BLEDeviceInfo claimed;
    claimed.mName = "Claimed";
    claimed.mInterfaceType = 1030;
    claimed.mConnected = true;
    claimed.mHasEventHandler = true;
    // Put in front, the claimed device takes index 0 and moves Dev1 and Dev2 to indexes 1 and 2,
    // which are used below. It must not use up one of the two places per poll.
    SuiteScanner().mDevices.prepend(claimed);

    mHardware->PollForConnections();
    EXPECT_EQ(mLog.filter("connect").size(), 2);
    EXPECT_TRUE(waiting[0]->mConnected);
    EXPECT_TRUE(waiting[1]->mConnected);
    EXPECT_FALSE(waiting[2]->mConnected);
    // Claimed now, as a connected device's interface attaches its handler.
    SuiteScanner().mDevices[1].mHasEventHandler = true;
    SuiteScanner().mDevices[2].mHasEventHandler = true;
    mHardware->PollForConnections();
    EXPECT_EQ(mLog.filter("connect").size(), 3);
    EXPECT_TRUE(waiting[2]->mConnected);
    EXPECT_EQ(mHardware->mInterfaces.size(), 3) << "no interface was made for the claimed device";
}

TEST_F(LifecycleTest, TimerTicksDropWhileAPollRuns)
{
    ScriptedInterface* scripted = AddScripted(3);
    // Set by hand to stand for a poll in progress. The tick raised below is dropped, not queued:
    // after the flag falls, it takes a new tick to get one poll.
    mHardware->mPollBusy = true;
    ZTimerElapsedEventArgs args(0);
    mHardware->StartPolling();
    mHardware->mConnectionTimer->Elapsed.Raise(*mHardware->mConnectionTimer, args);
    EXPECT_EQ(scripted->mConnectionPolls, 0);
    mHardware->mPollBusy = false;
    mHardware->mConnectionTimer->Elapsed.Raise(*mHardware->mConnectionTimer, args);
    EXPECT_EQ(scripted->mConnectionPolls, 1);
    EXPECT_FALSE(mHardware->mPollBusy);
}

TEST_F(LifecycleTest, RealTimersPollUnderAnEventLoop)
{
    ZSystemUtility::SetMillisecondClock(nullptr);
    ScriptedInterface* scripted = AddScripted(3);
    TorvuSensor* sensor = MakeSensor(7);
    scripted->AddChannel(2, "CH2")->SetSensor(sensor);
    // Data is polled only while sampling, so sampling has to start before the timers can show any
    // effect.
    ASSERT_EQ(mHardware->StartSampling(false), 0);
    mHardware->StartPolling();
    QElapsedTimer clock;
    clock.start();
    // Two polls are enough and take about 100 ms at the 50 ms interval. The limit of 3000 ms ends
    // the loop if the timers never fire.
    while (scripted->mDataPolls < 2 && clock.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(scripted->mDataPolls, 2);
    mHardware->StopPolling();
}

} // namespace

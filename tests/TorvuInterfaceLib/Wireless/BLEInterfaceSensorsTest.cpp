/*
 * Feeds sensor ids into a BLE interface and checks which sensor its channels hold afterwards,
 * which events are raised and which channel bits are set. OnRecvSensorID takes in an id,
 * AddOrRemoveSensors brings the channel into line with it, and PollForConnections announces a
 * chosen sensor once the device has confirmed it. Detached interfaces are driven through these
 * steps by hand; the last test instead sends ids from a second thread while the hardware is being
 * polled. mRecorder collects the events, and mAnswers decides whether a sensor may be removed.
 */
#include "WirelessRig.h"

#include "Catalogue/DatasheetManager.h"
#include "Catalogue/NameValuePairVector.h"
#include "TorvuBLE/TorvuBLEProtocol.h"

#include <atomic>
#include <thread>

using namespace OstranaTest;

namespace {

class ReportedSensorsTest : public WirelessFixture
{
protected:
    // Gives null for an empty channel as well as for a sensor of another class. The channel index
    // must exist, as it is not checked here.
    TorvuSensor* On(BLEInterface* wireless, int channel) const
    {
        return dynamic_cast<TorvuSensor*>(wireless->mChannels[channel]->mSensor);
    }
    TorvuSensor* Choose(BLEInterface* wireless, int channel, int id, bool requested = true)
    {
        return wireless->AddSensor({wireless->mChannels[channel]}, id, requested, false);
    }
};

} // namespace

TEST_F(ReportedSensorsTest, AChosenSensorSurvivesAReportOfNothingAndIsAnnouncedWhenConfirmed)
{
    BLEInterface* node = AddDetached(1057);
    TorvuSensor* motor = Choose(node, 0, 2501);
    ASSERT_NE(motor, nullptr);
    EXPECT_EQ(node->GetReportedSensorIDs()[0], 2501);
    EXPECT_EQ(node->GetRequestedChannels(), 1u);

    // An id of 0 reports an empty port. The choice still awaits confirmation, so the sensor, its
    // requested bit and the id 2501 all outlast the update.
    node->OnRecvSensorID(0, 0);
    node->AddOrRemoveSensors();
    EXPECT_EQ(On(node, 0), motor) << "the choice stays";
    EXPECT_EQ(node->GetReportedSensorIDs()[0], 2501);
    EXPECT_EQ(node->GetRequestedChannels(), 1u);
    EXPECT_FALSE(motor->IsSensorConnected()) << "the device reports nothing on the port";

    mRecorder->Take();
    // The matching id moves bit 0 from the requested mask to the reconnected mask. The
    // announcement waits for PollForConnections, which then clears that bit as well.
    node->OnRecvSensorID(0, 2501);
    EXPECT_EQ(node->GetRequestedChannels(), 0u);
    EXPECT_EQ(node->GetReconnectedChannels(), 1u);
    node->PollForConnections();
    EXPECT_EQ(mRecorder->Named("SensorConnected"), (QStringList{"SensorConnected(MotorA)"}));
    EXPECT_EQ(node->GetReconnectedChannels(), 0u);
    EXPECT_TRUE(motor->IsSensorConnected());
    EXPECT_EQ(On(node, 0), motor);
}

TEST_F(ReportedSensorsTest, EveryReconnectedChannelIsAnnounced)
{
    BLEInterface* node = AddDetached(1057);
    Choose(node, 0, 2501);
    Choose(node, 2, 2504);
    node->OnRecvSensorID(0, 2501);
    node->OnRecvSensorID(2, 2504);
    // One bit stands for one channel: channel 0 gives 1 and channel 2 gives 4, together 5.
    EXPECT_EQ(node->GetReconnectedChannels(), 5u);
    mRecorder->Take();
    node->PollForConnections();
    EXPECT_EQ(mRecorder->Named("SensorConnected"), (QStringList{"SensorConnected(MotorA)", "SensorConnected(Line)"}));
}

TEST_F(ReportedSensorsTest, AnOlderAnalogSensorsIdLeavesTheChosenSensorInPlace)
{
    BLEInterface* adapter = AddDetached(1024);
    TorvuSensor* volt = Choose(adapter, 0, 300, false);
    ASSERT_NE(volt, nullptr);
    mRecorder->Take();
    // The report of 221 must displace neither the stored id 300 nor the sensor object, so the
    // update that follows finds nothing to change.
    adapter->OnRecvSensorID(0, 221);
    adapter->AddOrRemoveSensors();
    EXPECT_EQ(adapter->GetReportedSensorIDs()[0], 300);
    EXPECT_EQ(On(adapter, 0), volt);
    EXPECT_TRUE(mRecorder->Named("SensorRemoved").isEmpty());
}

TEST_F(ReportedSensorsTest, ADifferentIdReplacesTheSensorOrKeepsTheOldOneAside)
{
    for (bool removable : {true, false}) {
        BLEInterface* adapter = AddDetached(1024);
        Choose(adapter, 0, 300, false);
        // The answer decides what becomes of the old sensor: removed with an event, or moved to
        // the unconnected list without one. Either way the sensor with id 301 takes the channel.
        mAnswers->mRemovable = removable;
        mRecorder->Take();
        adapter->OnRecvSensorID(0, 301);
        adapter->AddOrRemoveSensors();
        ASSERT_NE(On(adapter, 0), nullptr);
        EXPECT_EQ(On(adapter, 0)->GetSensorID(), 301) << removable;
        EXPECT_EQ(mRecorder->Named("SensorAdded"), (QStringList{"SensorAdded(Force)"}));
        if (removable) {
            EXPECT_EQ(mRecorder->Named("SensorRemoved"), (QStringList{"SensorRemoved(Volt)"}));
        } else {
            EXPECT_TRUE(mRecorder->Named("SensorRemoved").isEmpty());
            EXPECT_TRUE(mHardware->IsSensorInUnconnectedList(300)) << "kept, not lost";
        }
        // Puts the permissive answer back so that a refusal does not outlast its pass of the loop.
        mAnswers->mRemovable = true;
    }
}

TEST_F(ReportedSensorsTest, ASensorMarkedDisconnectedReconnectsWhenReportedAgain)
{
    BLEInterface* adapter = AddDetached(1024);
    TorvuSensor* volt = Choose(adapter, 0, 300, false);
    // With removal refused, an empty port leaves the sensor on its channel and marks it as
    // disconnected. The same object can then come back when 300 is reported, with SensorConnected
    // but no second SensorAdded.
    mAnswers->mRemovable = false;
    adapter->OnRecvSensorID(0, 0);
    adapter->AddOrRemoveSensors();
    EXPECT_EQ(On(adapter, 0), volt);
    EXPECT_TRUE(volt->IsSensorMarkedAsDisconnected());

    mRecorder->Take();
    adapter->OnRecvSensorID(0, 300);
    adapter->AddOrRemoveSensors();
    EXPECT_EQ(On(adapter, 0), volt);
    EXPECT_FALSE(volt->IsSensorMarkedAsDisconnected());
    EXPECT_EQ(mRecorder->Named("SensorConnected"), (QStringList{"SensorConnected(Volt)"}));
    EXPECT_TRUE(mRecorder->Named("SensorAdded").isEmpty());
}

TEST_F(ReportedSensorsTest, AnIdWithoutADatasheetIsForgotten)
{
    BLEInterface* adapter = AddDetached(1024);
    adapter->OnRecvSensorID(0, 9999);
    adapter->AddOrRemoveSensors();
    EXPECT_EQ(On(adapter, 0), nullptr);
    // The stored id falls back to 0, so the channel does not keep an id for which no sensor can be
    // made.
    EXPECT_EQ(adapter->GetReportedSensorIDs()[0], 0);
    adapter->OnRecvSensorID(5, 300);
    EXPECT_EQ(adapter->GetReportedSensorIDs().size(), 1) << "a channel outside the list is ignored";
}

TEST_F(ReportedSensorsTest, RemovingAChosenSensorForgetsTheChoice)
{
    BLEInterface* node = AddDetached(1057);
    Choose(node, 1, 2502);
    EXPECT_FALSE(node->RemoveSensor(nullptr, false, false, nullptr));
    // Removal has to clear the stored id and the requested bit along with the sensor; otherwise
    // the channel would still be waiting for 2502.
    EXPECT_TRUE(node->RemoveSensor(node->mChannels[1], false, false, nullptr));
    EXPECT_EQ(node->GetReportedSensorIDs()[1], 0);
    EXPECT_EQ(node->GetRequestedChannels(), 0u);
    EXPECT_EQ(On(node, 1), nullptr);
}

TEST_F(ReportedSensorsTest, PossibleSensorsPerPort)
{
    struct Case
    {
        int type;
        int channel;
        int count;
    };
    // A channel that does not exist, such as 9, is no failure: the call still returns true and
    // leaves the list empty.
    const Case cases[] = {{1057, 0, 3}, {1057, 1, 3}, {1057, 2, 1}, {1057, 3, 0}, {1057, 9, 0},
                          {1024, 0, 2}, {1024, 4, 0}, {1025, 0, 0}};
    for (const Case& c : cases) {
        BLEInterface* wireless = AddDetached(c.type);
        NameValuePairVector pairs;
        EXPECT_TRUE(wireless->GetPossibleSensors(c.channel, pairs));
        EXPECT_EQ(int(pairs.size()), c.count) << c.type << "/" << c.channel;
    }
}

TEST_F(ReportedSensorsTest, ControlNodeSensorsShareSamplePeriodsAndMotorReferences)
{
    BLEInterface* node = AddDetached(1057);
    TorvuSensor* motor = Choose(node, 0, 2501);
    TorvuSensor* servo = Choose(node, 1, 2503);
    TorvuSensor* line = Choose(node, 2, 2504);
    EXPECT_EQ(node->GetSensorsWithAssociatedSampleRates(motor), (Zelka::SensorCollection{line}));
    EXPECT_TRUE(node->GetSensorsWithAssociatedSampleRates(servo).isEmpty());
    EXPECT_FALSE(IsAssociativeActunaSensor(2503));

    // Frees channel 1 so that a second motor can take the place of the servo.
    node->RemoveSensor(node->mChannels[1], false, false, nullptr);
    motor->AddReference();
    motor->AddReference();
    TorvuSensor* second = Choose(node, 1, 2502);
    // The new motor takes over the count of the motor already there: two references on the first
    // give 2 on the second.
    node->HandleActunaSensorAdded(second, node->mChannels[1]);
    EXPECT_EQ(second->GetReferenceCount(), 2);
    // The references were taken by hand, so the counts are set back by hand before the fixture is
    // torn down.
    motor->mReferenceCount = 0;
    second->mReferenceCount = 0;
}

TEST_F(ReportedSensorsTest, IdsReportedFromTheSensorsThreadWhilePollsRun)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1024;
    config.mSensorIds[0] = {300};
    FakeBLESensor* fake = AddFake(config);
    mHardware->PollForConnections();
    Settle(fake);
    BLEInterface* adapter = Wireless();
    ASSERT_NE(adapter, nullptr);
    std::atomic<bool> stop{false};
    std::thread reporter([&] {
        for (int i = 0; i < 200 && !stop; ++i) {
            // The id follows the first byte with its low byte in front: 300 is 0x012C and goes out
            // as 2C 01, 301 as 2D 01.
            QByteArray message(1, char(0x82));
            const int id = (i % 2) ? 301 : 300;
            message.append(char(id & 0xFF));
            message.append(char(id >> 8));
            fake->Notify(TorvuBLEProtocol::CharId(1, TorvuBLEProtocol::kIndexEvents), message);
        }
    });
    for (int i = 0; i < 50; ++i)
        mHardware->PollForConnections();
    stop = true;
    // The thread uses locals of this test by reference, so it must end before they do. Joining
    // first also means that no further id is sent after Settle.
    reporter.join();
    Settle(fake);
    mHardware->PollForConnections();
    ASSERT_NE(On(adapter, 0), nullptr);
    // Either id may be the last one handled, so the sensor is compared with the stored id and not
    // with a fixed number.
    EXPECT_EQ(On(adapter, 0)->GetSensorID(), adapter->GetReportedSensorIDs()[0]);
}

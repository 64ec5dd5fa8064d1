/*
 * Exercises the custom-timer interface inside a running manager: creating, removing and restoring
 * timers, delivering events, saving and reopening, counting photogates, and cleaning up when
 * either side of a timer-channel link is deleted. Tests build channels on scripted interfaces,
 * attach timers to them, and compare the recorder's notifications with the expected list. Take
 * empties the recorder, so a call to it before a step limits the next check to that step. Timers
 * and channels point at each other, and the last three tests check that deleting one side clears
 * the other's pointers.
 */
#include "CustomTimerRig.h"

#include "DigitalEvents/DigitalEventDetector.h"

#include <QDomDocument>

namespace OstranaTest {
namespace {

using EventType = Zelka::DigitalTimer::EventType;

class TorvuDigitalInterfaceTest : public CustomTimerFixture
{
protected:
    // The custom-timer element as the hardware document holds it.
    QString Saved()
    {
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Interface"));
        document.appendChild(element);
        mTimers->Save(element);
        // An indent of -1 adds no whitespace, so two saves can be compared as plain strings.
        return document.toString(-1);
    }

    // A fresh custom-timer interface opened from the text; the channels forget the old timers first.
    bool Reopen(const QString& text)
    {
        for (TorvuInterface* hardwareInterface : qAsConst(mHardware->mInterfaces)) {
            for (TorvuInterfaceChannel* channel : qAsConst(hardwareInterface->mChannels))
                channel->ClearCustomTimers();
        }
        // Timers and sensors obtained from the old interface are gone after this, so callers must
        // fetch them again from the new mTimers.
        mHardware->DeleteTorvuDigitalInterface();
        mTimers = mHardware->GetTorvuDigitalInterface();
        QDomDocument document;
        document.setContent(text);
        QDomElement element = document.documentElement();
        // Drops what the teardown and the new interface caused, leaving just the notifications
        // sent by Open.
        mRecorder->Take();
        return mTimers->Open(element);
    }
};

// The sensor is created on demand, so the first timer also reports SensorAdded while the second
// reports its measurement alone. Measurement IDs count up from 1, which gives the second timer ID
// 2.
TEST_F(TorvuDigitalInterfaceTest, TheFirstTimerMakesTheCustomTimerSensor)
{
    EXPECT_EQ(mTimers->GetCustomTimerSensor(), nullptr);
    EXPECT_TRUE(mTimers->GetCustomTimers().isEmpty());
    Zelka::ICustomTimer* first = mTimers->CreateCustomTimer(QString());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mRecorder->Take(), QStringList({"SensorAdded(Custom timers)", "BeginAddingMeasurements(Custom timers)",
                                              "MeasurementAdded(Custom Timer #1)",
                                              "EndAddingMeasurements(Custom timers)"}));
    Zelka::ICustomTimer* second = mTimers->CreateCustomTimer(QStringLiteral("Pendulum"));
    EXPECT_EQ(mRecorder->Take(), QStringList({"BeginAddingMeasurements(Custom timers)", "MeasurementAdded(Pendulum)",
                                              "EndAddingMeasurements(Custom timers)"}));
    EXPECT_EQ(mTimers->GetCustomTimers(), Zelka::CustomTimerCollection({first, second}));

    TorvuSensor* sensor = mTimers->GetCustomTimerSensor();
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->GetSensorID(), 21000);
    EXPECT_EQ(second->GetMeasurement()->GetID(), 2);
    EXPECT_EQ(second->GetMeasurement()->GetUnitType(), ZData::UnitType::Enum(256));
    // The manager's sensor lookups end with the custom-timer sensor.
    EXPECT_EQ(mHardware->GetSensors().last(), sensor);
    EXPECT_EQ(mHardware->GetSensor(21000), sensor);
    EXPECT_EQ(mHardware->GetDigitalInterface(), mTimers);
}

TEST_F(TorvuDigitalInterfaceTest, EventsReachTheChannelSensorAndTheCustomTimers)
{
    ScriptedInterface* device = AddDigitalInterface(9, {0, 1});
    TorvuInterfaceChannel* gate0 = device->mChannels[0];
    TorvuInterfaceChannel* gate1 = device->mChannels[1];
    TorvuSensor* gates = mHardware->CreateSensor(5001);
    ASSERT_NE(gates, nullptr);
    // The link is set from both ends. The order of the sensor's list matters, since "B0B1" in the
    // datasheet refers to positions in it: gate0 is 0 and gate1 is 1.
    for (TorvuInterfaceChannel* channel : {gate0, gate1}) {
        channel->SetSensor(gates);
        gates->mChannels.append(channel);
    }
    // MakeTimer does the same for custom timers; the datasheet timer needs it too for its points
    // to reach the data stream.
    gates->mMeasurements[0]->mMacro->SetDataQueueSize(64, true);

    TorvuMacroCustomTimer* timer = MakeTimer(QStringLiteral("B0B1"));
    timer->AppendEvent(gate0, EventType::Edge1);
    timer->AppendEvent(gate1, EventType::Edge1);
    gates->mMacroManager.Reset();
    mTimers->GetCustomTimerSensor()->mMacroManager.Reset();
    mRecorder->Watch(*timer->mMeasurement, "T");
    mRecorder->Watch(*gates->mMeasurements[0], "G");
    mRecorder->Take();

    // The edge at 1.0 starts both timers. The one at 1.1 is on the right channel but of the other
    // type, so it is passed over, and 1.25 completes both with 1.25 - 1.0 = 0.25. The channel's
    // own sensor reports before the custom timer.
    Send(1, gate0, 1.0);
    Send(2, gate1, 1.1);
    Send(1, gate1, 1.25);
    EXPECT_EQ(mRecorder->Named("NewData"), QStringList({"NewData(G: 1.25:0.25)", "NewData(T: 1.25:0.25)"}));
}

TEST_F(TorvuDigitalInterfaceTest, ValidityFollowsPlugAndDeviceOnEveryCall)
{
    auto* device = new ScriptedInterface(ZData::InterfaceType::Enum(9));
    // With true as the third argument the channel counts as unconnected until
    // SetChannelConnected(true).
    TorvuInterfaceChannel* channel = device->AddChannel(3, QStringLiteral("DIG3"), true, Zelka::ChannelType::JXDigital);
    mHardware->mInterfaces.append(device);
    TorvuMacroCustomTimer* timer = MakeTimer();
    mRecorder->Take();

    // Appending an event rechecks validity by itself, without a call to the update method.
    timer->AppendEvent(channel, EventType::Edge1);
    EXPECT_EQ(mRecorder->Take(), QStringList({"MeasurementInvalid(Custom Timer #1)"}));
    EXPECT_FALSE(timer->IsConnected());

    channel->SetChannelConnected(true);
    // Two calls give two notifications: the state is sent on each call, not just when it changes.
    mTimers->UpdateCustomTimerMeasurementValidity();
    mTimers->UpdateCustomTimerMeasurementValidity();
    EXPECT_EQ(mRecorder->Take(),
              QStringList({"MeasurementValid(Custom Timer #1)", "MeasurementValid(Custom Timer #1)"}));
    EXPECT_TRUE(timer->IsConnected());

    // The channel is still plugged in, but a disconnected device is enough to make the timer
    // invalid.
    device->mConnected = false;
    mTimers->UpdateCustomTimerMeasurementValidity();
    EXPECT_EQ(mRecorder->Take(), QStringList({"MeasurementInvalid(Custom Timer #1)"}));

    // An event without a channel does not count.
    timer->ClearEvents();
    timer->AppendEvent(nullptr, EventType::AnyEdge);
    // Clearing and appending together send one notification. The timer is valid although the
    // device is still disconnected, because no remaining event depends on it.
    EXPECT_EQ(mRecorder->Take(), QStringList({"MeasurementValid(Custom Timer #1)"}));
    EXPECT_EQ(timer->GetEventCount(), 1);
}

TEST_F(TorvuDigitalInterfaceTest, TimersSaveTheirEventsAndReopenOntoTheirChannels)
{
    ScriptedInterface* device = AddDigitalInterface(9, {1, 2});
    TorvuMacroCustomTimer* timer = MakeTimer(QStringLiteral("Gate"));
    timer->AppendEvent(device->mChannels[0], EventType::Edge1);
    timer->AppendEvent(device->mChannels[1], EventType::Edge2);
    // Not saved: it has no channel.
    timer->AppendEvent(nullptr, EventType::Edge1);

    const QString saved = Saved();
    QDomDocument document;
    document.setContent(saved);
    const QDomElement root = document.documentElement();
    EXPECT_EQ(root.attribute("Type"), "15");
    const QDomElement channel = root.firstChildElement("Channel");
    EXPECT_EQ(channel.attribute("Index"), "0");
    const QDomElement sensor = channel.firstChildElement("Sensor");
    EXPECT_EQ(sensor.attribute("ID"), "21000");
    EXPECT_EQ(sensor.attribute("Name"), "Custom timers");
    // Compared as parsed identifiers, so the text form of the attribute does not matter.
    EXPECT_EQ(ExperimentUID(sensor.attribute("EUID")), mTimers->GetCustomTimerSensor()->GetUniqueID());
    const QDomElement measurement = sensor.firstChildElement("Measurement");
    EXPECT_EQ(measurement.attribute("Name"), "Gate");
    const QDomElement first = measurement.firstChildElement("EventList").firstChildElement("Event");
    const QDomElement second = first.nextSiblingElement("Event");
    EXPECT_EQ(first.attribute("EventType"), "1");
    // Index holds the channel's ID, not its position: the channel at position 0 has ID 1.
    EXPECT_EQ(first.attribute("Index"), "1");
    EXPECT_EQ(second.attribute("EventType"), "2");
    EXPECT_EQ(second.attribute("Index"), "2");
    EXPECT_TRUE(second.nextSiblingElement("Event").isNull());

    ASSERT_TRUE(Reopen(saved));
    EXPECT_EQ(mRecorder->Named("SensorAdded"), QStringList({"SensorAdded(Custom timers)"}));
    EXPECT_EQ(mRecorder->Named("MeasurementAdded"), QStringList({"MeasurementAdded(Gate)"}));
    ASSERT_EQ(mTimers->GetCustomTimers().size(), 1);
    Zelka::ICustomTimer* reopened = mTimers->GetCustomTimers().first();
    Zelka::IInterfaceChannel* on = nullptr;
    EventType type = EventType::None;
    ASSERT_EQ(reopened->GetEventCount(), 2);
    ASSERT_TRUE(reopened->GetEvent(1, on, type));
    EXPECT_EQ(on, device->mChannels[1]);
    EXPECT_EQ(type, EventType::Edge2);
    // Reopening restores the link from channel to timer as well as the one from timer to channel.
    EXPECT_EQ(device->mChannels[0]->GetCustomerTimers(), Zelka::CustomTimerCollection({reopened}));
    EXPECT_EQ(device->mChannels[1]->GetCustomerTimers(), Zelka::CustomTimerCollection({reopened}));
    EXPECT_TRUE(mTimers->IsChannelUsedByCustomTimer(device->mChannels[0]));
    EXPECT_FALSE(mTimers->IsChannelUsedByCustomTimer(nullptr));
    // Saving again gives the same text, so the names, the sensor's unique ID and the event order
    // survive the round trip.
    EXPECT_EQ(Saved(), saved);
}

TEST_F(TorvuDigitalInterfaceTest, OpenReportsWhatDidNotResolve)
{
    AddDigitalInterface(9, {1});
    // An element without a Channel fails to open. An empty Channel opens, but creates no sensor
    // because there is no timer to hold.
    EXPECT_FALSE(Reopen(QStringLiteral("<Interface Type=\"15\"/>")));
    EXPECT_TRUE(Reopen(QStringLiteral("<Interface Type=\"15\"><Channel Index=\"0\"/></Interface>")));
    EXPECT_EQ(mTimers->GetCustomTimerSensor(), nullptr);

    // Index 9 names no digital channel; the timer without events has no list.
    const QString text = QStringLiteral(
        "<Interface Type=\"15\"><Channel Index=\"0\"><Sensor ID=\"21000\" Name=\"Timers\">"
        "<Measurement ID=\"1\" Name=\"A\"><EventList><Event EventType=\"1\" Index=\"1\"/>"
        "<Event EventType=\"1\" Index=\"9\"/></EventList></Measurement>"
        "<Measurement ID=\"2\" Name=\"B\"/></Sensor></Channel></Interface>");
    // A false result does not discard what was read: timer A keeps the event that resolved, and B
    // is created without events. The sensor takes its name from the text rather than from the
    // catalogue.
    EXPECT_FALSE(Reopen(text));
    const Zelka::CustomTimerCollection timers = mTimers->GetCustomTimers();
    ASSERT_EQ(timers.size(), 2);
    EXPECT_EQ(timers[0]->GetEventCount(), 1);
    EXPECT_EQ(timers[1]->GetEventCount(), 0);
    EXPECT_EQ(mTimers->GetCustomTimerSensor()->GetName(), "Timers");
}

TEST_F(TorvuDigitalInterfaceTest, EveryEventFailsWithoutDigitalChannels)
{
    QMap<int, Zelka::IInterfaceChannel*> map;
    EXPECT_FALSE(mTimers->ConstructIndexToChannelMap(map));
    // Without digital channels the map is empty and index 0 finds nothing, yet the timer itself is
    // still created.
    EXPECT_FALSE(Reopen(QStringLiteral("<Interface Type=\"15\"><Channel Index=\"0\"><Sensor ID=\"21000\">"
                                       "<Measurement ID=\"1\" Name=\"A\"><EventList><Event EventType=\"1\" "
                                       "Index=\"0\"/></EventList></Measurement></Sensor></Channel></Interface>")));
    ASSERT_EQ(mTimers->GetCustomTimers().size(), 1);
    EXPECT_EQ(mTimers->GetCustomTimers().first()->GetEventCount(), 0);

    // A later channel of the same ID replaces an earlier one; other channel types are left out.
    ScriptedInterface* first = AddDigitalInterface(9, {4});
    first->AddChannel(5, QString(), false, Zelka::ChannelType::JXAnalog);
    ScriptedInterface* second = AddDigitalInterface(10, {4});
    // The analog channel with ID 5 is left out, and ID 4 maps to the interface added last.
    EXPECT_TRUE(mTimers->ConstructIndexToChannelMap(map));
    EXPECT_EQ(map.keys(), QList<int>({4}));
    EXPECT_EQ(map.value(4), second->mChannels[0]);
}

TEST_F(TorvuDigitalInterfaceTest, RemovedTimersHideOrGoAndComeBack)
{
    Zelka::ICustomTimer* timer = MakeTimer();
    EXPECT_FALSE(mTimers->RemoveCustomTimer(nullptr, true));
    mRecorder->Take();

    // With true the timer is hidden but kept, so its pointer stays usable for the restore. Hiding
    // it again succeeds without a second notification, and the saved text leaves it out.
    EXPECT_TRUE(mTimers->RemoveCustomTimer(timer, true));
    EXPECT_TRUE(mTimers->RemoveCustomTimer(timer, true));
    EXPECT_EQ(mRecorder->Take(), QStringList({"MeasurementRemoved(Custom Timer #1,kept)"}));
    EXPECT_TRUE(Saved().indexOf("Measurement") < 0);

    EXPECT_TRUE(mTimers->RestoreCustomTimer(timer));
    EXPECT_TRUE(mTimers->RestoreCustomTimer(timer));
    EXPECT_EQ(mRecorder->Take(), QStringList({"MeasurementRestored(Custom Timer #1)"}));
    // Returns true, but the timer has been restored and stays in place: the next call can still
    // remove it.
    EXPECT_TRUE(mTimers->DeleteRemovedCustomTimer(timer));

    // With false the timer is deleted, and the pointer must not be used afterwards.
    EXPECT_TRUE(mTimers->RemoveCustomTimer(timer, false));
    EXPECT_EQ(mRecorder->Take(), QStringList({"MeasurementRemoved(Custom Timer #1)"}));
    EXPECT_TRUE(mTimers->GetCustomTimers().isEmpty());
}

TEST_F(TorvuDigitalInterfaceTest, UserTimersAreTheDatasheetTimers)
{
    TorvuSensor* gates = mHardware->AddUnconnectedSensor(5001);
    TorvuSensor* counter = mHardware->AddUnconnectedSensor(5002);
    mHardware->AddUnconnectedSensor(7);
    MakeTimer();
    // The result has the photogate timer and the counter, in the order they were added. The plain
    // probe and the custom-timer sensor are left out.
    EXPECT_EQ(mTimers->GetUserTimers(), Zelka::SensorCollection({gates, counter}));
}

TEST_F(TorvuDigitalInterfaceTest, PhotogatesAreCountedOnDigitalChannels)
{
    ScriptedInterface* device = AddDigitalInterface(9, {1, 2});
    TorvuInterfaceChannel* analog = device->AddChannel(3, QString(), false, Zelka::ChannelType::JXAnalog);
    ScriptedInterface* other = AddDigitalInterface(10, {1});
    device->mChannels[0]->mDigitalProbeID = 21022;
    analog->mDigitalProbeID = 22016;
    // One digital channel has a photogate here; the probe ID on the analog channel does not count.
    // HasPhotogates is false at this count of 1 and true at the count of 2 below.
    EXPECT_FALSE(mTimers->HasPhotogates());
    EXPECT_EQ(mTimers->NumPhotogates(), 1);

    device->mChannels[1]->mDigitalProbeID = 22133;
    EXPECT_TRUE(mTimers->HasPhotogates());
    EXPECT_EQ(mTimers->NumPhotogates(), 2);
    EXPECT_EQ(mTimers->NumInterfacePhotogates(device, false), 2);
    EXPECT_EQ(mTimers->NumInterfacePhotogates(other, true), 0);
    EXPECT_EQ(mTimers->NumInterfacePhotogates(nullptr, true), 0);

    // The analog channel's probe is on the same device, so it does not break the condition. One
    // probe on the other interface does.
    EXPECT_TRUE(mTimers->AllProbesBelongToDevice(device, nullptr));
    other->mChannels[0]->mDigitalProbeID = 22020;
    EXPECT_FALSE(mTimers->AllProbesBelongToDevice(device, nullptr));
}

TEST_F(TorvuDigitalInterfaceTest, AdapterInputsCountForTheirPort)
{
    ScriptedInterface* device = AddDigitalInterface(9, {1});
    TorvuSensor* adapter = mHardware->CreateSensor(1129);
    // Channel and adapter are linked from both ends before the adapter is registered, which ties
    // its inputs to this port.
    device->mChannels[0]->SetSensor(adapter);
    adapter->mChannels.append(device->mChannels[0]);
    TrelisDigitalInterface* adapters = mHardware->GetTrelisDigitalInterface(false);
    adapters->AddAdapter(adapter, -1);
    // The adapter's inputs are made digital by hand and given a probe ID, so that they count as
    // photogates.
    for (Zelka::IInterfaceChannel* input : adapters->GetChannelsForDigitalAdapter(adapter)) {
        auto* channel = static_cast<TorvuInterfaceChannel*>(input);
        channel->mChannelType = Zelka::ChannelType::JXDigital;
        channel->mDigitalProbeID = 22016;
    }
    // The port's own channel has no probe, which gives 0. With true the two adapter inputs are
    // counted for the port they hang on.
    EXPECT_EQ(mTimers->NumInterfacePhotogates(device, false), 0);
    EXPECT_EQ(mTimers->NumInterfacePhotogates(device, true), 2);
    adapters->RemoveAdapter(adapter);
}

} // namespace
} // namespace OstranaTest

namespace OstranaTest {
namespace {

TEST_F(TorvuDigitalInterfaceTest, ADeletedTimerLeavesItsChannels)
{
    ScriptedInterface* device = AddDigitalInterface(9, {1, 2});
    TorvuMacroCustomTimer* timer = MakeTimer();
    timer->AppendEvent(device->mChannels[0], EventType::Edge1);
    // AppendEvent points the timer at the channel, and this call points the channel at the timer.
    // Deleting the timer has to clear the second link.
    device->mChannels[0]->AddCustomTimerMeasurement(timer);
    ASSERT_TRUE(mTimers->RemoveCustomTimer(timer, false));
    EXPECT_FALSE(device->mChannels[0]->HasCustomTimers());
    // Moving the channel's timers touches no deleted timer.
    device->mChannels[1]->SwapCustomTimers(device->mChannels[0]);
    EXPECT_FALSE(device->mChannels[1]->HasCustomTimers());
}

TEST_F(TorvuDigitalInterfaceTest, TimersForgetTheChannelsOfADeletedInterface)
{
    ScriptedInterface* gone = AddDigitalInterface(9, {1});
    ScriptedInterface* kept = AddDigitalInterface(10, {2});
    TorvuMacroCustomTimer* timer = MakeTimer();
    timer->AppendEvent(gone->mChannels[0], EventType::Edge1);
    timer->AppendEvent(kept->mChannels[0], EventType::Edge1);
    // The interface leaves the live list before it is deleted, so the manager keeps no pointer to
    // a dead object.
    mHardware->mInterfaces.removeOne(gone);
    delete gone;

    // Starts as a real channel, so the null found below must have been written by GetEvent.
    Zelka::IInterfaceChannel* channel = kept->mChannels[0];
    EventType type = EventType::None;
    ASSERT_TRUE(timer->GetEvent(0, channel, type));
    EXPECT_EQ(channel, nullptr);
    mRecorder->Take();
    mTimers->UpdateCustomTimerMeasurementValidity();
    // The event that lost its channel no longer counts, and the other channel is connected.
    EXPECT_EQ(mRecorder->Take(), QStringList({"MeasurementValid(Custom Timer #1)"}));
    const QString saved = Saved();
    // The space after the name keeps "<EventList" from being counted. Just the event on the
    // surviving channel is saved.
    EXPECT_EQ(saved.count(QStringLiteral("<Event ")), 1);

    // The forgotten event matches no channel.
    mTimers->GetCustomTimerSensor()->mMacroManager.Reset();
    mRecorder->Watch(*timer->mMeasurement, "T");
    // If the event without a channel accepted an arbitrary one, the edge at 1.0 would satisfy it
    // and the edge at 2.0 would complete the sequence with a value of 1. No data shows that the
    // sequence never starts.
    Send(1, kept->mChannels[0], 1.0);
    Send(1, kept->mChannels[0], 2.0);
    EXPECT_TRUE(mRecorder->Named("NewData").isEmpty());
}

} // namespace
} // namespace OstranaTest

namespace OstranaTest {
namespace {

TEST_F(TorvuDigitalInterfaceTest, ChannelsForgetTheTimersOfADeletedCustomTimerInterface)
{
    ScriptedInterface* device = AddDigitalInterface(9, {1, 2});
    TorvuMacroCustomTimer* timer = MakeTimer();
    timer->AppendEvent(device->mChannels[0], EventType::Edge1);
    device->mChannels[0]->AddCustomTimerMeasurement(timer);
    // The timers are deleted with their interface, without RemoveCustomTimer being called first.
    // From here on both timer and mTimers are dangling, so the checks go through the channels
    // alone.
    mHardware->DeleteTorvuDigitalInterface();
    EXPECT_FALSE(device->mChannels[0]->HasCustomTimers());
    // The swap would carry over a timer pointer left behind on the first channel.
    device->mChannels[1]->SwapCustomTimers(device->mChannels[0]);
    EXPECT_FALSE(device->mChannels[1]->HasCustomTimers());
}

} // namespace
} // namespace OstranaTest

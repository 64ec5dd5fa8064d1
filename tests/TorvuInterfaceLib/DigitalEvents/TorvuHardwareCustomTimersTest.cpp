/*
 * Drives the hardware object's handling of custom timers, digital probe IDs and adapters over
 * scripted interfaces. The link between a timer and a channel has two sides, the timer's event
 * list and the channel's own list of timers, and many tests check that an operation keeps both in
 * step. State is read back from the channels and from mHardware's lists, while mRecorder gives the
 * events as text. Since Take() hands over what was recorded and starts afresh, tests call it just
 * before the step under test to drop the events of their own setup.
 */
#include "CustomTimerRig.h"

#include <QDomDocument>

namespace OstranaTest {
namespace {

using EventType = Zelka::DigitalTimer::EventType;

class HardwareCustomTimersTest : public CustomTimerFixture
{
protected:
    // A timer listed on the channels it waits on, as the user builds it.
    TorvuMacroCustomTimer* TimerOn(std::initializer_list<TorvuInterfaceChannel*> channels, EventType type)
    {
        TorvuMacroCustomTimer* timer = MakeTimer();
        for (TorvuInterfaceChannel* channel : channels) {
            // Both calls are needed: the first puts the channel into the timer's event list, the
            // second puts the timer into the channel's list.
            timer->AppendEvent(channel, type);
            channel->AddCustomTimerMeasurement(timer);
        }
        return timer;
    }

    // Stands on channels that only need to be taken.
    TorvuSensor mProbe;
};

TEST_F(HardwareCustomTimersTest, RemovalAndRestoreAcrossInterfacesRaiseTheirEvents)
{
    ScriptedInterface* first = AddDigitalInterface(9, {1, 2});
    ScriptedInterface* second = AddDigitalInterface(10, {3});
    TorvuMacroCustomTimer* timer = TimerOn({first->mChannels[0], second->mChannels[0]}, EventType::Edge1);
    // The channels are collected before the removal because the restore further down has to be
    // told where the timer was.
    const Zelka::InterfaceChannelCollection channels = mHardware->GetChannelsForCustomTimer(timer);
    EXPECT_EQ(channels, Zelka::InterfaceChannelCollection({first->mChannels[0], second->mChannels[0]}));
    mRecorder->Take();

    EXPECT_TRUE(mHardware->RemoveCustomTimersOnAllChannels(timer));
    // One event covers both interfaces; 1 and 3 are the channel numbers, joined in a single text.
    EXPECT_EQ(mRecorder->Take(), QStringList({"CustomTimerRemoved(Custom Timer #1:1,3)"}));
    EXPECT_FALSE(first->mChannels[0]->HasCustomTimers());
    EXPECT_FALSE(second->mChannels[0]->HasCustomTimers());
    // A second removal finds the timer on no channel, so it returns false and raises no event.
    EXPECT_FALSE(mHardware->RemoveCustomTimersOnAllChannels(timer));
    EXPECT_TRUE(mRecorder->Take().isEmpty());

    EXPECT_TRUE(mHardware->RestoreCustomTimersOnAllChannels(timer, channels));
    EXPECT_EQ(mRecorder->Take(), QStringList({"CustomTimerRestored(Custom Timer #1:1,3)"}));
    EXPECT_EQ(mHardware->GetChannelsForCustomTimer(timer), channels);
}

TEST_F(HardwareCustomTimersTest, RestoreIgnoresChannelsThatAreNotDigital)
{
    ScriptedInterface* device = AddDigitalInterface(9, {});
    TorvuInterfaceChannel* analog = device->AddChannel(1, QString(), false, Zelka::ChannelType::JXAnalog);
    TorvuMacroCustomTimer* timer = MakeTimer();
    mRecorder->Take();
    // With only an analog channel to restore to, nothing is placed: the result is false, the
    // channel stays empty and no event goes out.
    EXPECT_FALSE(mHardware->RestoreCustomTimersOnAllChannels(timer, {analog}));
    EXPECT_FALSE(analog->HasCustomTimers());
    EXPECT_TRUE(mRecorder->Take().isEmpty());
}

TEST_F(HardwareCustomTimersTest, TimersAndProbesFollowAnAdapterMovedToAnotherPort)
{
    ScriptedInterface* before = AddDigitalInterface(9, {1});
    ScriptedInterface* after = AddDigitalInterface(10, {4});
    TorvuInterfaceChannel* from = before->mChannels[0];
    TorvuInterfaceChannel* to = after->mChannels[0];
    from->SetDigitalProbeID(22016);
    TorvuMacroCustomTimer* timer = MakeTimer(QStringLiteral("Blocked"));
    // Two events on the same channel, so the swap has to rewrite more than the first entry; the
    // GetEvent(1, ...) check below looks at the second one.
    timer->AppendEvent(from, EventType::Edge1);
    timer->AppendEvent(from, EventType::Edge2);
    from->AddCustomTimerMeasurement(timer);

    // The call is made on the destination. Timers and probe ID move over, and the old channel is
    // left with probe ID 0.
    to->SwapCustomTimers(from);
    EXPECT_EQ(to->GetDigitalProbeID(), 22016);
    EXPECT_EQ(from->GetDigitalProbeID(), 0);
    EXPECT_EQ(mHardware->GetChannelsForCustomTimer(timer), Zelka::InterfaceChannelCollection({to}));
    Zelka::IInterfaceChannel* channel = nullptr;
    EventType type = EventType::None;
    ASSERT_TRUE(timer->GetEvent(1, channel, type));
    EXPECT_EQ(channel, to);

    mTimers->GetCustomTimerSensor()->mMacroManager.Reset();
    mRecorder->Watch(*timer->mMeasurement, "T");
    // Edges on the old channel must have no effect. The timer starts at 2.0 and stops at 2.5 on
    // the new channel, giving 0.5 stamped 2.5; had the old channel's edge at 2.25 still counted,
    // the result would have been 0.25.
    Send(1, from, 1.0);
    Send(1, to, 2.0);
    Send(2, from, 2.25);
    Send(2, to, 2.5);
    EXPECT_EQ(mRecorder->Named("NewData"), QStringList({"NewData(T: 2.5:0.5)"}));

    // The saved timer names the new port's channel.
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Interface"));
    mTimers->Save(element);
    EXPECT_EQ(element.firstChildElement().firstChildElement().firstChildElement().firstChildElement("EventList")
                  .firstChildElement("Event")
                  .attribute("Index"),
              "4");
}

TEST_F(HardwareCustomTimersTest, PhotogateSpacingIsReadFromTheAdapterInputs)
{
    TorvuSensor* adapter = mHardware->AddUnconnectedSensor(266);
    TorvuSensor* small = mHardware->AddUnconnectedSensor(1129);
    TrelisDigitalInterface* adapters = mHardware->GetTrelisDigitalInterface();
    Zelka::IInterfaceChannel* input0 = adapters->GetInputChannel(adapter, 0);
    Zelka::IInterfaceChannel* input1 = adapters->GetInputChannel(adapter, 1);

    double constant = 1.0;
    // A single input leaves the constant editable and the passed variable untouched, so it still
    // reads 1.0.
    EXPECT_TRUE(mHardware->IsTimerConstantEditable({input0}, 5001, 2, constant));
    EXPECT_EQ(constant, 1.0);
    // Inputs 0 and 1 of this adapter, in that order, fix the spacing: the answer turns false and
    // 0.015 is written to the variable.
    EXPECT_FALSE(mHardware->IsTimerConstantEditable({input0, input1}, 5001, 2, constant));
    EXPECT_EQ(constant, 0.015);

    // Set back to 1.0 so that a write by one of the next three calls would show at the end. They
    // differ from the fixed case in one respect each: inputs reversed, 1 in place of 2, or another
    // adapter.
    constant = 1.0;
    EXPECT_TRUE(mHardware->IsTimerConstantEditable({input1, input0}, 5001, 2, constant));
    EXPECT_TRUE(mHardware->IsTimerConstantEditable({input0, input1}, 5001, 1, constant));
    EXPECT_TRUE(mHardware->IsTimerConstantEditable(
        {adapters->GetInputChannel(small, 0), adapters->GetInputChannel(small, 1)}, 5001, 2, constant));
    EXPECT_EQ(constant, 1.0);
}

// The counts are occupied channels on the one device present, and type is the interface type being
// asked about, not the type of that device.
struct CapacityCase
{
    int type;
    int digital;
    int analog;
    bool enough;
};

TEST_F(HardwareCustomTimersTest, OlderInterfaceCapacityCountsUsedChannels)
{
    // The rows sit on both sides of each limit. For type 10, two used digital channels fit and
    // three do not; for type 9, four digital and three analog fit, while five digital or four
    // analog do not. Type 13 is refused even with nothing in use.
    const CapacityCase cases[] = {{10, 3, 0, false}, {10, 2, 3, true}, {9, 4, 3, true}, {9, 5, 0, false},
                                  {9, 0, 4, false},  {13, 0, 0, false}, {9, 0, 0, true}};
    TorvuMacroCustomTimer* timer = MakeTimer();
    for (const CapacityCase& c : cases) {
        auto* device = new ScriptedInterface(ZData::InterfaceType::Enum(9));
        for (int i = 0; i < c.digital; ++i) {
            TorvuInterfaceChannel* channel = device->AddChannel(i, QString(), false, Zelka::ChannelType::JXDigital);
            // Timers and sensors alternate so that both ways of occupying a channel are counted.
            // With three digital channels, 0 and 2 hold the timer and 1 holds the probe.
            if (i % 2 == 0)
                channel->AddCustomTimerMeasurement(timer);
            else
                channel->mSensor = &mProbe;
        }
        // Free channels do not count.
        device->AddChannel(20, QString(), false, Zelka::ChannelType::JXDigital);
        device->AddChannel(21, QString(), false, Zelka::ChannelType::JXAnalog);
        for (int i = 0; i < c.analog; ++i)
            device->AddChannel(30 + i, QString(), false, Zelka::ChannelType::JXAnalog)->mSensor = &mProbe;
        mHardware->mInterfaces.append(device);
        EXPECT_EQ(mHardware->GetHasEnoughDigitalAnalogChannels(ZData::InterfaceType::Enum(c.type)), c.enough)
            << c.type << " " << c.digital << " " << c.analog;
        // The device leaves the list before the next row, otherwise its used channels would add to
        // that row's count.
        mHardware->mInterfaces.removeOne(device);
        // The probe belongs to the fixture and serves every row, so the channels let go of it
        // before their device is deleted.
        for (TorvuInterfaceChannel* channel : qAsConst(device->mChannels))
            channel->mSensor = nullptr;
        delete device;
    }
}

TEST_F(HardwareCustomTimersTest, CapacityCheckMovesTheAdapterInterfaceToTheEnd)
{
    // Created before the device so that it starts at the front of the list, which the assertion
    // below confirms.
    TrelisDigitalInterface* adapters = mHardware->GetTrelisDigitalInterface(true);
    ScriptedInterface* device = AddDigitalInterface(9, {1});
    ASSERT_EQ(mHardware->mInterfaces.first(), adapters);
    // Only the side effect matters here. The query reorders mInterfaces, so an index into that
    // list must not be kept across the call.
    mHardware->GetHasEnoughDigitalAnalogChannels(ZData::InterfaceType::Enum(9));
    EXPECT_EQ(mHardware->mInterfaces, QVector<TorvuInterface*>({device, adapters}));
}

TEST_F(HardwareCustomTimersTest, RecordedTimersFindFreeChannelsOrGo)
{
    ScriptedInterface* old = AddDigitalInterface(9, {0, 1});
    TorvuMacroCustomTimer* kept = TimerOn({old->mChannels[0]}, EventType::Edge1);
    // This timer needs both channels while the other needs only the first, so losing the second
    // channel must cost this timer alone.
    TorvuMacroCustomTimer* dropped = TimerOn({old->mChannels[0], old->mChannels[1]}, EventType::Edge2);
    old->mChannels[0]->mDigitalProbeID = 22016;
    mHardware->AddUnconnectedCustomTimer(0, old->mChannels[0]);
    mHardware->AddUnconnectedCustomTimer(1, old->mChannels[1]);
    // A null channel leaves no record, hence two records after three calls.
    mHardware->AddUnconnectedCustomTimer(2, nullptr);
    ASSERT_EQ(mHardware->mUnconnectedCustomTimers.size(), 2);
    EXPECT_EQ(mHardware->mUnconnectedCustomTimers[0]->mProbeID, 22016);
    // The second timer hangs on both records but is listed once.
    Zelka::CustomTimerCollection all = mHardware->FindUnconnectedCustomTimers();
    EXPECT_EQ(all, Zelka::CustomTimerCollection({kept, dropped}));

    // The old interface goes; the rebuilt one has a taken channel and a free one.
    for (TorvuInterfaceChannel* channel : qAsConst(old->mChannels))
        channel->ClearCustomTimers();
    mHardware->mInterfaces.removeOne(old);
    delete old;
    ScriptedInterface* rebuilt = AddDigitalInterface(9, {0, 1});
    // A probe ID alone makes a channel count as taken, even with no sensor and no timer on it, so
    // the search goes on to channel 1.
    rebuilt->mChannels[0]->mDigitalProbeID = 22020;
    TorvuInterfaceChannel* free = mHardware->FindFreeDigitalChannel(rebuilt);
    EXPECT_EQ(free, rebuilt->mChannels[1]);

    Zelka::CustomTimerCollection placed;
    // Record 0 came from a channel that held both timers, so both are placed. Their events must be
    // pointed at the new channel, since the one they named has been deleted.
    mHardware->AddCustomTimersToChannel(free, mHardware->mUnconnectedCustomTimers[0], placed);
    EXPECT_EQ(placed, Zelka::CustomTimerCollection({kept, dropped}));
    EXPECT_EQ(free->GetDigitalProbeID(), 22016);
    Zelka::IInterfaceChannel* channel = nullptr;
    EventType type = EventType::None;
    ASSERT_TRUE(kept->GetEvent(0, channel, type));
    EXPECT_EQ(channel, free);
    // The channel just filled no longer counts as free, and none is left for record 1.
    EXPECT_EQ(mHardware->FindFreeDigitalChannel(rebuilt), nullptr);

    mRecorder->Take();
    // Record 1 found no channel, so its timer is withdrawn from the placed list and also from the
    // channel that had already received it through record 0. A timer is not left on half of its
    // channels.
    mHardware->RemoveDigitalChannelCustomTimers(mHardware->mUnconnectedCustomTimers[1], placed);
    EXPECT_EQ(placed, Zelka::CustomTimerCollection({kept}));
    EXPECT_EQ(free->GetCustomerTimers(), Zelka::CustomTimerCollection({kept}));
    EXPECT_EQ(mRecorder->Take(), QStringList({"CustomTimerRemoved(Custom Timer #2:1)"}));

    // Timers found but not placed are removed, and the placed ones are announced as available.
    mHardware->ResolveUnconnectedCustomTimers(all, placed);
    EXPECT_EQ(mRecorder->Take(),
              QStringList({"MeasurementRemoved(Custom Timer #2)", "MeasurementAvailable(Custom Timer #1)"}));
    EXPECT_EQ(mTimers->GetCustomTimers(), Zelka::CustomTimerCollection({kept}));
}

TEST_F(HardwareCustomTimersTest, NothingPlacedRemovesEveryPendingTimer)
{
    TorvuMacroCustomTimer* first = MakeTimer();
    TorvuMacroCustomTimer* second = MakeTimer();
    Zelka::CustomTimerCollection all({first, second});
    Zelka::CustomTimerCollection placed;
    mRecorder->Take();
    // With nothing placed, both pending timers are removed, in list order.
    mHardware->ResolveUnconnectedCustomTimers(all, placed);
    EXPECT_EQ(mRecorder->Take(),
              QStringList({"MeasurementRemoved(Custom Timer #1)", "MeasurementRemoved(Custom Timer #2)"}));
    EXPECT_TRUE(mTimers->GetCustomTimers().isEmpty());

    // An empty list of pending timers raises no events at all.
    Zelka::CustomTimerCollection none;
    mHardware->ResolveUnconnectedCustomTimers(none, placed);
    EXPECT_TRUE(mRecorder->Take().isEmpty());
}

TEST_F(HardwareCustomTimersTest, SecondChannelOfATwoPortTimer)
{
    TorvuSensor* gates = mHardware->AddUnconnectedSensor(5001);
    ScriptedInterface* device = AddDigitalInterface(9, {0, 1, 2});
    // The same sensor sits on channels 0 and 2 with a gap at 1, so the search cannot simply take
    // the next record.
    device->mChannels[0]->mSensor = gates;
    device->mChannels[2]->mSensor = gates;
    for (int i = 0; i < 3; ++i)
        mHardware->AddUnconnectedCustomTimer(i, device->mChannels[i]);
    // The channels lose the sensor after recording, so the lookups below depend on what the
    // records kept.
    for (TorvuInterfaceChannel* channel : qAsConst(device->mChannels))
        channel->mSensor = nullptr;

    int index = -1;
    // From channel 0, record 1 is passed over because it lacks the sensor, and index is set to 2.
    EXPECT_EQ(mHardware->GetSecondChannelOfTwoPortTimer(0, gates, index), mHardware->mUnconnectedCustomTimers[2]);
    EXPECT_EQ(index, 2);
    index = -1;
    // From channel 2 there is no later match: its own record comes back and index keeps the -1
    // passed in. The pointer alone therefore does not tell whether a second channel was found.
    EXPECT_EQ(mHardware->GetSecondChannelOfTwoPortTimer(2, gates, index), mHardware->mUnconnectedCustomTimers[2]);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(mHardware->GetSecondChannelOfTwoPortTimer(5, gates, index), nullptr);
}

TEST_F(HardwareCustomTimersTest, ClearingASensorOffAllChannels)
{
    ScriptedInterface* device = AddDigitalInterface(9, {1, 2});
    TorvuSensor* gates = mHardware->CreateSensor(5001);
    // Channel and sensor refer to each other, so the test sets both sides by hand.
    for (TorvuInterfaceChannel* channel : qAsConst(device->mChannels)) {
        channel->SetSensor(gates);
        gates->mChannels.append(channel);
    }
    EXPECT_FALSE(mHardware->RemoveSensorAndClearAllChannels(nullptr, false));
    mRecorder->Take();
    // With keep, the sensor leaves both channels and moves to mRemovedSensors; one SensorRemoved
    // event stands for the two channels.
    EXPECT_TRUE(mHardware->RemoveSensorAndClearAllChannels(gates, true));
    EXPECT_EQ(device->mChannels[0]->GetSensor(), nullptr);
    EXPECT_EQ(device->mChannels[1]->GetSensor(), nullptr);
    EXPECT_TRUE(mHardware->mRemovedSensors.contains(gates));
    EXPECT_EQ(mRecorder->Named("SensorRemoved"), QStringList({"SensorRemoved(Gate timer)"}));

    // Only in the removed list: kept with keep, deleted without.
    EXPECT_FALSE(mHardware->RemoveSensorAndClearAllChannels(gates, true));
    EXPECT_TRUE(mHardware->mRemovedSensors.contains(gates));
    EXPECT_TRUE(mHardware->RemoveSensorAndClearAllChannels(gates, false));
    // contains() only compares addresses, so the deleted sensor is not touched here.
    EXPECT_FALSE(mHardware->mRemovedSensors.contains(gates));
}

TEST_F(HardwareCustomTimersTest, ClearingAnAdapterRemembersItsPosition)
{
    ScriptedInterface* device = AddDigitalInterface(9, {1});
    TorvuSensor* adapter = mHardware->CreateSensor(266);
    device->mChannels[0]->SetSensor(adapter);
    adapter->mChannels.append(device->mChannels[0]);
    // This adapter takes position 0, so the one added next sits at 1 and its remembered position
    // differs from a default of zero.
    mHardware->AddUnconnectedSensor(1129);
    TrelisDigitalInterface* adapters = mHardware->GetTrelisDigitalInterface(true);
    adapters->AddAdapter(adapter, -1);

    EXPECT_TRUE(mHardware->RemoveSensorAndClearAllChannels(adapter, true));
    // The fallback of -1 keeps a missing entry apart from a stored position.
    EXPECT_EQ(mHardware->mRemovedAdapterPositions.value(adapter, -1), 1);
    EXPECT_EQ(adapters->GetAdapterIndex(adapter), -1);
    EXPECT_EQ(device->mChannels[0]->GetSensor(), nullptr);
}

TEST_F(HardwareCustomTimersTest, AdapterTimersAreTakenOffItsInputs)
{
    ScriptedInterface* device = AddDigitalInterface(9, {1});
    TorvuInterfaceChannel* port = device->mChannels[0];
    TorvuSensor* adapter = mHardware->AddUnconnectedSensor(266);
    port->mSensor = adapter;
    TrelisDigitalInterface* adapters = mHardware->GetTrelisDigitalInterface();
    TorvuInterfaceChannel* input = adapters->GetInputChannel(adapter, 2);
    // The timer hangs on an input of the adapter, not on the port the adapter is plugged into; the
    // removal has to get from one to the other.
    input->AddCustomTimerMeasurement(MakeTimer());

    TorvuInterfaceChannel loose;
    // Refused for a null channel, for a channel outside any interface and for a port without an
    // adapter. The timer must survive all three.
    EXPECT_FALSE(mHardware->RemoveTimersFromDigitalAdapter(nullptr));
    EXPECT_FALSE(mHardware->RemoveTimersFromDigitalAdapter(&loose));
    EXPECT_FALSE(mHardware->RemoveTimersFromDigitalAdapter(AddDigitalInterface(10, {2})->mChannels[0]));
    EXPECT_TRUE(input->HasCustomTimers());
    EXPECT_TRUE(mHardware->RemoveTimersFromDigitalAdapter(port));
    EXPECT_FALSE(input->HasCustomTimers());
    // The adapter was put on the port by plain assignment, so it is taken off the same way before
    // teardown.
    port->mSensor = nullptr;
}

TEST_F(HardwareCustomTimersTest, ProbeIDsGoOnlyToDigitalChannels)
{
    ScriptedInterface* device = AddDigitalInterface(9, {1});
    TorvuInterfaceChannel* analog = device->AddChannel(2, QString(), false, Zelka::ChannelType::JXAnalog);
    EXPECT_TRUE(mHardware->SetDigitalProbeIDToChannel(22016, device->mChannels[0]));
    EXPECT_EQ(device->mChannels[0]->GetDigitalProbeID(), 22016);
    // An analog channel and a null one are both refused, and the analog channel keeps probe ID 0.
    EXPECT_FALSE(mHardware->SetDigitalProbeIDToChannel(22016, analog));
    EXPECT_FALSE(mHardware->SetDigitalProbeIDToChannel(22016, nullptr));
    EXPECT_EQ(analog->GetDigitalProbeID(), 0);
}

TEST_F(HardwareCustomTimersTest, DisplacedAdaptersLeaveTheUnconnectedList)
{
    TorvuSensor* adapter = mHardware->AddUnconnectedSensor(266);
    TorvuSensor* probe = mHardware->AddUnconnectedSensor(7);
    mHardware->RemoveDigitalAdaptersFromDisplacedList();
    // Only the adapter goes; the ordinary sensor stays in the list. The adapter also loses its
    // place in the adapter interface.
    EXPECT_EQ(mHardware->mUnconnectedSensors, QVector<TorvuSensor*>({probe}));
    EXPECT_EQ(mHardware->GetTrelisDigitalInterface()->GetAdapterIndex(adapter), -1);
    // The hardware no longer lists the adapter, so the test has to delete it.
    delete adapter;
}

} // namespace
} // namespace OstranaTest

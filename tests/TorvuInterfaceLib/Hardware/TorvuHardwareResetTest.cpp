/*
 * Checks how TorvuHardware empties itself, takes its interfaces down, puts waiting sensors on a
 * rebuilt older interface and settles on an interface family. The tests use a small catalogue of
 * their own, whose interfaces 9 and 10 are the older ones. Sensors still in use wait in
 * mUnconnectedSensors or, for a photogate timer, as records in mUnconnectedCustomTimers, until
 * AssignJXSensorsToInterface handles the records. The field mCurrentHardwarType holds the chosen
 * family between calls and decides what a reset adds again.
 */
#include "HardwareRig.h"

#include "Interfaces/KessaInterface.h"
#include "Interfaces/KiralInterface.h"

using namespace OstranaTest;

namespace {

// The tests depend on these numbers. Interface 9 has its output on channel 1, an analog input on 2
// and digital channels on 3 and 4, so sensor 600 ends up on channel 2 and the two inputs of 21001
// on 3 and 4. Group 6 covers ids 600 to 699, of which only 600 exists here.
const char* kResetCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="7" Name="Probe" DefaultRate="10Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="8" Name="Other" DefaultRate="10Hz"><Measurement ID="1" Name="B" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="33002" Name="Fixed" DefaultRate="1Hz"><Measurement ID="1" Name="F" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="600" Name="Old" DefaultRate="10Hz"><Measurement ID="1" Name="V" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="21001" Name="Gates" NumInputs="2" IsPhotogateTimer="1" DefaultRate="1Hz">
  <Measurement ID="1" Name="T" Type="RawAnalog" DataSize="2"/></Sensor>
</Sensors><SensorGroups><Group ID="6" SensorIDs="600-699"/></SensorGroups><Interfaces>
<Interface ID="9"><Channel ID="1" Type="JXAnalog" NameTag="Output"/><Channel ID="2" Type="JXAnalog" ChannelIDTag="CH A"/>
<Channel ID="3" Type="JXDigital" ChannelIDTag="DIG 1"/><Channel ID="4" Type="JXDigital" ChannelIDTag="DIG 2"/></Interface>
<Interface ID="10"><Channel ID="1" Type="JXAnalog" ChannelIDTag="CH A"/></Interface>
</Interfaces></Datasheets>)";

// Answers that every sensor not held by a reference may be removed, as the data repository does for unused ones.
class RemovalAllowed : public ZEventHandlerHost
{
public:
    explicit RemovalAllowed(TorvuHardware& hardware)
    {
        hardware.CanRemoveSensor.Subscribe(ZTwoArgDelegate<RemovalAllowed, RemovalAllowed, Zelka::IZelka&,
                                                           Zelka::SensorQueryEventArgs&>(this, &RemovalAllowed::On));
    }
    // Says yes to every query without looking at references. That a sensor with a reference is
    // still kept comes from the code that asks.
    void On(Zelka::IZelka&, Zelka::SensorQueryEventArgs& args) { args.mAnswer = true; }
};

class ResetTest : public HardwareFixture
{
protected:
    void TearDown() override
    {
        // Tests write this field directly, and ResetZelka adds an older interface again when it
        // names one. It is cleared first so that the base teardown does not start from a test's
        // leftover family.
        mHardware->mCurrentHardwarType = ZData::InterfaceType::NoInterface;
        HardwareFixture::TearDown();
    }

    // Built together with the fixture object, after the base class members and before SetUp and
    // the test body, so the catalogue is there when a test makes its sensors. The text for "enu"
    // supplies the "Output" name that channel 1 of interface 9 refers to.
    HardwareCatalogueFolder mResetCatalogue{QString::fromLatin1(kResetCatalogue),
                                            {{"enu", QStringLiteral("[InterfaceStrings]\nOutput=Output\n")}}};
};

// Sets up something in each place a reset must empty, along with state that must survive it: the
// registered calibratable device and the running polling. ZelkaReset has to be the last event, so
// a listener finds the manager already emptied.
TEST_F(ResetTest, ResetEmptiesTheManagerAndAnnouncesOnlyTheWiredInterfaces)
{
    ScriptedInterface* wired = AddScripted(3, MakeSensor(7));
    AddScripted(1030, MakeSensor(8));
    TorvuSensor* waiting = mHardware->AddUnconnectedSensor(7);
    mHardware->RemoveSensor(mHardware->AddUnconnectedSensor(8), true, nullptr);
    mHardware->RegisterCalibratableDevice(QStringLiteral("Spectrometer"));
    mHardware->mVirtualWirelessIndex = 5;
    ASSERT_EQ(mHardware->StartSampling(false), 0);
    mHardware->StartPolling();
    mRecorder->Take();
    // Cleared after sampling has started, so the first entry can only come from the reset.
    mLog.clear();
    ASSERT_TRUE(waiting);

    mHardware->ResetZelka();
    EXPECT_EQ(mLog.first(), QStringLiteral("stop 3")) << "sampling stops before anything goes";
    EXPECT_FALSE(mHardware->IsSampling());
    const QStringList events = mRecorder->Take();
    EXPECT_EQ(events.filter("InterfaceRemoved"), QStringList({"InterfaceRemoved(3,false)"}))
        << "the maker's wireless interfaces go without an announcement";
    EXPECT_EQ(events.filter("SensorRemoved"), QStringList({"SensorRemoved(Probe)"})) << "the unconnected sensor";
    EXPECT_EQ(events.last(), QStringLiteral("ZelkaReset()"));
    EXPECT_TRUE(mHardware->mInterfaces.isEmpty());
    EXPECT_TRUE(mHardware->mUnconnectedSensors.isEmpty());
    EXPECT_TRUE(mHardware->mRemovedSensors.isEmpty());
    EXPECT_EQ(mHardware->GetDigitalInterface(), nullptr);
    EXPECT_EQ(mHardware->mVirtualWirelessIndex, 1);
    EXPECT_TRUE(mHardware->IsCalibratableDeviceRegistered(QStringLiteral("Spectrometer")));
    EXPECT_TRUE(mHardware->IsZelkaPolling()) << "polling resumes";
    (void)wired;
}

TEST_F(ResetTest, AnOlderInterfaceInUseIsAddedAgain)
{
    // Each pair holds the type in use and the type expected after the reset, with 0 for none.
    // Types 9 and 10 come back, 3 does not. The interface left by one case is still there in the
    // next, so a size of 1 also shows that the reset removed it.
    const std::pair<int, int> cases[] = {{9, 9}, {10, 10}, {3, 0}, {0, 0}};
    for (const auto& c : cases) {
        mHardware->mCurrentHardwarType = ZData::InterfaceType::Enum(c.first);
        AddScripted(c.first == 0 ? 3 : c.first);
        mHardware->ResetZelka();
        if (c.second == 0) {
            EXPECT_TRUE(mHardware->mInterfaces.isEmpty()) << c.first;
        } else {
            ASSERT_EQ(mHardware->mInterfaces.size(), 1) << c.first;
            EXPECT_EQ(int(mHardware->mInterfaces.first()->GetInterfaceType()), c.second);
        }
    }
}

// The search writes the positions of the interface and the channel into its last two arguments and
// leaves them alone when nothing matches. Here interface 0 holds a 600 on channel 0; interface 1
// holds the connected 7 on channel 0 and another 600 on channel 1. So 221 gives positions 1 and 1,
// while 600 stops at interface 0.
TEST_F(ResetTest, DisconnectedSensorMatchesAndTheirRemoval)
{
    ScriptedInterface* other = AddScripted(9);
    other->mChannels.first()->mConnected = false;
    other->mChannels.first()->mPlugDetect = true;
    ScriptedInterface* wired = AddScripted(3);
    TorvuSensor* oldAnalog = MakeSensor(600);
    TorvuInterfaceChannel* unplugged = wired->AddChannel(2, "CH2", true);
    unplugged->SetSensor(oldAnalog);
    // The link between sensor and channel has two sides, and both are set by hand since neither is
    // reached through AddScripted here.
    oldAnalog->mChannels.append(unplugged);
    TorvuSensor* onOther = MakeSensor(600);
    other->mChannels.first()->SetSensor(onOther);
    onOther->mChannels.append(other->mChannels.first());
    TorvuSensor* connected = MakeSensor(7);
    wired->mChannels.first()->SetSensor(connected);
    connected->mChannels.append(wired->mChannels.first());
    ASSERT_TRUE(connected->IsSensorConnected());

    int i = -1;
    int c = -1;
    EXPECT_EQ(mHardware->FindDisconnectedSensorMatch(7, i, c), nullptr) << "a connected sensor never matches";
    EXPECT_EQ(i, -1);
    EXPECT_EQ(mHardware->FindDisconnectedSensorMatch(221, i, c), oldAnalog)
        << "221 takes an older analog sensor of any id on a wired-port interface, not on the older interface";
    EXPECT_EQ(i, 1);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(mHardware->FindDisconnectedSensorMatch(600, i, c), onOther) << "equal ids match anywhere";
    EXPECT_EQ(i, 0);

    mHardware->RemoveDisconnectedSensor(5, 0);
    mHardware->RemoveDisconnectedSensor(1, 7);
    mHardware->RemoveDisconnectedSensor(-1, 0);
    EXPECT_EQ(unplugged->GetSensor(), oldAnalog) << "positions outside the lists change nothing";
    mRecorder->Take();
    // Takes the sensor off its channel silently and does not delete it, so the test has to.
    mHardware->RemoveDisconnectedSensor(1, 1);
    EXPECT_EQ(unplugged->GetSensor(), nullptr);
    EXPECT_TRUE(mRecorder->Take().isEmpty()) << "no event";
    // Emptied first so that deleting the sensor cannot reach a channel it is no longer on.
    oldAnalog->mChannels.clear();
    delete oldAnalog;
}

// Guards against skipping an entry while removing in a loop. Types 4 and 5 stand at positions 1
// and 2; once 4 is gone, 5 moves to position 1, and a loop going on to 2 would miss it.
TEST_F(ResetTest, AdjacentDisconnectedInterfacesAreBothRemoved)
{
    ScriptedInterface* kept = AddScripted(3);
    AddScripted(4)->mConnected = false;
    AddScripted(5)->mConnected = false;
    mHardware->GetTrelisDigitalInterface(true);
    mRecorder->Take();
    mHardware->FindAndRemoveDisconnectedInterfaces();
    EXPECT_EQ(mRecorder->Named("InterfaceRemoved"), QStringList({"InterfaceRemoved(4,true)", "InterfaceRemoved(5,true)"}));
    ASSERT_EQ(mHardware->mInterfaces.size(), 2) << "the digital-adapter interface stays";
    EXPECT_EQ(mHardware->mInterfaces.first(), kept);
}

// Three sensors meet three fates. The one with a reference waits in mUnconnectedSensors, the spare
// without one goes to mRemovedSensors, and the photogate timer with a reference becomes two
// records, one for each input, instead of an entry in the unconnected list.
TEST_F(ResetTest, TakingTheInterfacesDownKeepsTheSensorsInUse)
{
    RemovalAllowed removal(*mHardware);
    TorvuSensor* inUse = MakeSensor(7);
    inUse->AddReference();
    TorvuSensor* spare = MakeSensor(8);
    ScriptedInterface* first = AddScripted(3, inUse);
    TorvuInterfaceChannel* second = first->AddChannel(2, "CH2");
    second->SetSensor(spare);
    spare->mChannels.append(second);
    TorvuSensor* gates = MakeSensor(21001);
    gates->AddReference();
    ScriptedInterface* timers = AddScripted(4, gates);
    TorvuInterfaceChannel* gateTwo = timers->AddChannel(2, "CH2");
    gateTwo->SetSensor(gates);
    gates->mChannels.append(gateTwo);
    mRecorder->Take();

    mHardware->ResetTorvuInterfaces();
    EXPECT_TRUE(mHardware->mInterfaces.isEmpty());
    EXPECT_EQ(mHardware->mUnconnectedSensors, QVector<TorvuSensor*>({inUse}));
    EXPECT_TRUE(mHardware->mRemovedSensors.contains(spare)) << "a sensor not in use is removed for good";
    ASSERT_EQ(mHardware->mUnconnectedCustomTimers.size(), 2) << "one record per input of the photogate timer";
    EXPECT_EQ(mHardware->mUnconnectedCustomTimers[0]->mSensor, gates);
    EXPECT_EQ(mHardware->mUnconnectedCustomTimers[1]->mChannelIndex, 1);
    const QStringList events = mRecorder->Take();
    // The interfaces are taken down from last to first, so the events of type 4 and its timer come
    // before those of type 3.
    EXPECT_EQ(events.filter("SensorDisconnected"), QStringList({"SensorDisconnected(Gates)", "SensorDisconnected(Probe)"}));
    EXPECT_EQ(events.filter("InterfaceRemoved"), QStringList({"InterfaceRemoved(4,false)", "InterfaceRemoved(3,false)"}));
    // The interface is gone, so the waiting sensor must not point to it or to its channels.
    EXPECT_EQ(inUse->GetInterface(), nullptr);
    EXPECT_TRUE(inUse->mChannels.isEmpty());

    // The rebuilt older interface takes the timer on its digital channels and announces it once.
    auto* kiral = dynamic_cast<KiralInterface*>(mHardware->AddInterface(ZData::InterfaceType::Enum(9),
                                                                        ZData::InterfaceSubType::None));
    ASSERT_TRUE(kiral);
    mRecorder->Take();
    // Uses up the records and puts the timer's inputs on the digital channels in order, input 0 on
    // channel 3 and input 1 on channel 4. Two channels change, yet the sensor is announced once.
    mHardware->AssignJXSensorsToInterface(kiral);
    EXPECT_TRUE(mHardware->mUnconnectedCustomTimers.isEmpty());
    EXPECT_EQ(gates->GetInterface(), kiral);
    ASSERT_EQ(gates->mChannels.size(), 2);
    EXPECT_EQ(gates->mChannels[0]->GetChannelID(), 3);
    EXPECT_EQ(gates->mChannels[1]->GetChannelID(), 4);
    EXPECT_EQ(mRecorder->Named("ChannelIDNameChanged"), QStringList({"ChannelIDNameChanged(Gates)"}));
    // Balances the AddReference calls made in the setup.
    gates->RemoveReference();
    inUse->RemoveReference();
}

// The sensor with id 33002 goes with its interface whether or not it has a reference. Unlike other
// sensors it is in neither list afterwards, and the manager's own reference must be null as well.
// The pointer is not used after the reset.
TEST_F(ResetTest, TheFixedIdSensorGoesOnceWithTheUniversalInterface)
{
    RemovalAllowed removal(*mHardware);
    for (bool inUse : {true, false}) {
        TorvuSensor* fixed = MakeSensor(33002);
        if (inUse)
            fixed->AddReference();
        AddScripted(13, fixed);
        ASSERT_EQ(mHardware->GetFixedIdSensor(), fixed);
        mHardware->ResetTorvuInterfaces();
        EXPECT_EQ(mHardware->GetFixedIdSensor(), nullptr) << inUse;
        EXPECT_TRUE(mHardware->mUnconnectedSensors.isEmpty()) << inUse;
        EXPECT_TRUE(mHardware->mRemovedSensors.isEmpty()) << inUse;
    }
}

TEST_F(ResetTest, AnOlderAnalogSensorTakesTheFirstFreeAnalogInputThatIsNoOutput)
{
    TorvuSensor* old = MakeSensor(600);
    old->AddReference();
    TorvuSensor* probe = MakeSensor(7);
    auto* kiral = dynamic_cast<KiralInterface*>(mHardware->AddInterface(ZData::InterfaceType::Enum(9),
                                                                        ZData::InterfaceSubType::None));
    ASSERT_TRUE(kiral);
    // Records are made by hand here instead of through ResetTorvuInterfaces, one for an older
    // analog sensor and one for a sensor the older interface does not take.
    auto* record = new DigitalTimerChannel;
    record->mSensor = old;
    mHardware->mUnconnectedCustomTimers.append(record);
    auto* other = new DigitalTimerChannel;
    other->mSensor = probe;
    mHardware->mUnconnectedCustomTimers.append(other);
    mRecorder->Take();

    mHardware->AssignJXSensorsToInterface(kiral);
    // mChannels counts from zero, so index 1 is channel 2, the first analog one that is not the
    // output.
    EXPECT_EQ(kiral->mChannels[1]->GetSensor(), old) << "channel 1 is the analog output";
    ASSERT_EQ(old->mChannels.size(), 1);
    EXPECT_EQ(old->mChannels.first(), kiral->mChannels[1]);
    EXPECT_EQ(mRecorder->Take(), QStringList({"SensorConnected(Old)", "ChannelIDNameChanged(Old)"}));
    EXPECT_TRUE(mHardware->mUnconnectedSensors.contains(probe)) << "another sensor waits among the unconnected ones";
    EXPECT_TRUE(mHardware->mUnconnectedCustomTimers.isEmpty());
    old->RemoveReference();
}

// With nothing connected, the family used last decides: Kessa gives type 10 and adds such an
// interface, Trelis gives type 4 and adds none. With interfaces present, their types are weighed
// first, and the last family settles a tie between the older two.
TEST_F(ResetTest, AutoDetectionSettlesTheFamily)
{
    // Nothing connected: the family used last.
    mHardware->AutoDetectInterface(ZData::HardwareType::Kessa);
    EXPECT_EQ(int(mHardware->GetCurrentInterfaceType()), 10);
    ASSERT_EQ(mHardware->mInterfaces.size(), 1);
    EXPECT_EQ(int(mHardware->mInterfaces.first()->GetInterfaceType()), 10);
    RestartHardware();
    mHardware = TorvuHardware::Instance();
    mHardware->AutoDetectInterface(ZData::HardwareType::Trelis);
    EXPECT_EQ(int(mHardware->GetCurrentInterfaceType()), 4);
    EXPECT_TRUE(mHardware->mInterfaces.isEmpty());

    // A Kiral and a Kessa interface with the Kiral used last: the Kessa one goes.
    mRecorder = std::make_unique<HardwareEventRecorder>(*mHardware);
    mHardware->AddInterface(ZData::InterfaceType::Enum(9), ZData::InterfaceSubType::None);
    mHardware->AddInterface(ZData::InterfaceType::Enum(10), ZData::InterfaceSubType::None);
    mHardware->AutoDetectInterface(ZData::HardwareType::Kiral);
    EXPECT_EQ(int(mHardware->GetCurrentInterfaceType()), 9);
    ASSERT_EQ(mHardware->mInterfaces.size(), 1);
    EXPECT_EQ(int(mHardware->mInterfaces.first()->GetInterfaceType()), 9);

    // A wired-port interface beside the on-board one and no older interface: type 4, nothing removed.
    RestartHardware();
    mHardware = TorvuHardware::Instance();
    mRecorder = std::make_unique<HardwareEventRecorder>(*mHardware);
    AddScripted(13);
    AddScripted(3);
    AddScripted(1);
    mHardware->AutoDetectInterface(ZData::HardwareType::Kiral);
    // None of the three interfaces is of type 4, so this value names the family and not a device
    // that is present.
    EXPECT_EQ(int(mHardware->GetCurrentInterfaceType()), 4);
    EXPECT_EQ(mHardware->mInterfaces.size(), 3);
}

// Both functions compare the new type with mCurrentHardwarType. Only a step between the older
// types, 9 and 10, and the others counts as a change: 3 to 9 is one way, 9 to 1030 the other,
// while 9 to 10 and 3 to 13 stay within a family. With 0, no interface, there is nothing to change
// from, so both answer false.
TEST_F(ResetTest, FamilyChangeTests)
{
    struct Case
    {
        int current;
        int newType;
        bool toJX;
        bool toTrelis;
    };
    const Case cases[] = {{3, 9, true, false},   {1030, 10, true, false}, {3, 13, false, false},
                          {9, 1030, false, true}, {10, 4, false, true},    {9, 10, false, false},
                          {0, 9, false, false}};
    for (const Case& c : cases) {
        mHardware->mCurrentHardwarType = ZData::InterfaceType::Enum(c.current);
        EXPECT_EQ(mHardware->TrelisToJX(ZData::InterfaceType::Enum(c.newType)), c.toJX) << c.current << " " << c.newType;
        EXPECT_EQ(mHardware->JXToTrelis(ZData::InterfaceType::Enum(c.newType)), c.toTrelis)
            << c.current << " " << c.newType;
    }
}

} // namespace

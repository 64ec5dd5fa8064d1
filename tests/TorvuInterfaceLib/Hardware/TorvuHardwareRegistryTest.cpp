/*
 * Checks how TorvuHardware keeps its sensors, interfaces, outputs and calibratable devices, and
 * which events it raises while they move between its lists. Each test drives the manager through
 * mHardware, builds devices with MakeSensor and AddScripted, and compares the event texts gathered
 * by mRecorder. Take() hands over what was recorded so far and empties the recorder, so a test
 * calls it after its setup to look at the next step alone. The lists themselves, such as
 * mUnconnectedSensors and mRemovedSensors, are read directly, because the return values do not
 * tell where a sensor ended up.
 */
#include "HardwareRig.h"

#include "Identifiers/SensorNumberFactory.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Outputs/TorvuOutput.h"
#include "Usb/FakeUsbDriver.h"

using namespace OstranaTest;

namespace {

using RegistryTest = HardwareFixture;

// One sensor is removed with keep, restored, and removed without keep. The keep flag shows in the
// measurement event as "(A,kept)", while the SensorRemoved text is the same either way.
TEST_F(RegistryTest, AnUnconnectedSensorIsRemovedKeptAndRestored)
{
    TorvuSensor* sensor = mHardware->AddUnconnectedSensor(7);
    ASSERT_TRUE(sensor);
    // Only the first two events are compared, so further ones raised by adding the sensor do not
    // matter.
    EXPECT_EQ(mRecorder->Take().mid(0, 2), QStringList({"ChannelIDNameChanged(Probe)", "SensorAdded(Probe)"}));
    const ExperimentUID id = sensor->GetUniqueID();

    EXPECT_TRUE(mHardware->RemoveSensor(sensor, true, nullptr));
    EXPECT_EQ(mRecorder->Take(), QStringList({"MeasurementRemoved(A,kept)", "SensorRemoved(Probe)"}));
    // A kept sensor can no longer be looked up by its id, yet the object still exists and its pair
    // of id and pointer still validates. Restoring depends on that.
    EXPECT_EQ(mHardware->GetSensor(id), nullptr);
    EXPECT_TRUE(mHardware->ValidateSensorExistence(id, sensor));

    EXPECT_TRUE(mHardware->RestoreSensor(sensor));
    EXPECT_EQ(mRecorder->Take(), QStringList({"MeasurementRestored(A)", "SensorRestored(Probe)"}));
    // A sensor that held no channels returns to the end of the unconnected list.
    EXPECT_EQ(mHardware->mUnconnectedSensors.last(), sensor);

    EXPECT_TRUE(mHardware->RemoveSensor(sensor, false, nullptr));
    EXPECT_EQ(mRecorder->Take(), QStringList({"MeasurementRemoved(A)", "SensorRemoved(Probe)"}));
    EXPECT_TRUE(mHardware->mUnconnectedSensors.isEmpty());
}

// Removing twice with keep returns false the second time and leaves the entry in mRemovedSensors.
// A removal without keep also works on a sensor that is already in that list and takes it out, so
// keeping first and deleting later is a valid order.
TEST_F(RegistryTest, ARemovedSensorIsDeletedOnlyWithoutKeep)
{
    TorvuSensor* sensor = mHardware->AddUnconnectedSensor(7);
    mHardware->RemoveSensor(sensor, true, nullptr);
    EXPECT_FALSE(mHardware->RemoveSensor(sensor, true, nullptr));
    EXPECT_TRUE(mHardware->mRemovedSensors.contains(sensor));
    EXPECT_TRUE(mHardware->RemoveSensor(sensor, false, nullptr));
    EXPECT_TRUE(mHardware->mRemovedSensors.isEmpty());
}

// mRemovedSensors maps a sensor to the channels it held. The channel forgets its sensor on
// removal, so this entry is what lets RestoreSensor, given the sensor alone, put it back on the
// same channel.
TEST_F(RegistryTest, AConnectedSensorMovesToTheRemovedListWithItsChannels)
{
    TorvuSensor* sensor = MakeSensor(7);
    ScriptedInterface* link = AddScripted(3, sensor);
    // Drops the setup's events; the exact comparison further down would otherwise include them.
    mRecorder->Take();
    EXPECT_TRUE(mHardware->RemoveSensor(sensor, true, nullptr));
    ASSERT_TRUE(mHardware->mRemovedSensors.contains(sensor));
    EXPECT_EQ(mHardware->mRemovedSensors.value(sensor),
              Zelka::InterfaceChannelCollection({link->mChannels.first()}));
    EXPECT_EQ(link->mChannels.first()->GetSensor(), nullptr);
    // The order is part of the check: the channel is cleared first, then the measurement and the
    // sensor are reported, and the name change comes last. An unconnected sensor raises only the
    // middle two.
    EXPECT_EQ(mRecorder->Take(), QStringList({"SensorCleared(1)", "MeasurementRemoved(A,kept)", "SensorRemoved(Probe)",
                                              "ChannelIDNameChanged(Probe)"}));
    EXPECT_TRUE(mHardware->RestoreSensor(sensor));
    EXPECT_EQ(link->mChannels.first()->GetSensor(), sensor);
    EXPECT_TRUE(mRecorder->Named("SensorRestored").size() == 1);
}

// Disconnecting differs from removing: the sensor goes to the unconnected list instead of the
// removed one, carries the disconnected mark and is announced by SensorDisconnected.
TEST_F(RegistryTest, DisconnectingHandsTheSensorToTheUnconnectedList)
{
    TorvuSensor* sensor = MakeSensor(7);
    AddScripted(3, sensor);
    mRecorder->Take();
    EXPECT_TRUE(mHardware->DisconnectSensor(sensor, false, nullptr));
    EXPECT_TRUE(mHardware->mUnconnectedSensors.contains(sensor));
    EXPECT_TRUE(sensor->IsSensorMarkedAsDisconnected());
    EXPECT_EQ(mRecorder->Named("SensorDisconnected"), QStringList({"SensorDisconnected(Probe)"}));
}

// Besides the list or interface that holds it, the manager keeps one extra reference to the sensor
// with id 33002. The steps follow that reference through a newer sensor, a deletion from the list,
// an unplugged interface and a shutdown; it must never outlive its sensor, nor cause a second
// deletion.
TEST_F(RegistryTest, TheFixedIdSensorHasOneOwnerAndTheReferenceGoesWithIt)
{
    EXPECT_EQ(mHardware->GetSensor(33002), nullptr);
    TorvuSensor* first = mHardware->AddUnconnectedSensor(33002);
    EXPECT_EQ(mHardware->GetSensor(33002), first);
    TorvuSensor* second = mHardware->AddUnconnectedSensor(33002);
    EXPECT_EQ(mHardware->GetSensor(33002), second) << "the newest replaces the reference";
    EXPECT_TRUE(mHardware->mUnconnectedSensors.contains(first)) << "the first stays where it was listed";
    // The first sensor with this id is still listed after this call, but the reference does not
    // fall back to it; it becomes null.
    mHardware->RemoveSensor(second, false, nullptr);
    EXPECT_EQ(mHardware->GetFixedIdSensor(), nullptr) << "deleted with its list entry, the reference is cleared";
    // Deleted with its unplugged interface, the reference goes too.
    FakeUsbDriver* usb = new FakeUsbDriver(kMakerVendor, 2);
    SuiteUsbManager().Plug(usb);
    SuiteUsbManager().CheckDevices(nullptr);
    ScriptedInterface* unplugged = AddScripted(3, MakeSensor(33002));
    // Ties the interface to the fake device. Once the device is unplugged, PollForConnections
    // takes the interface down, and its sensor with it.
    unplugged->SetUsbDriver(usb);
    EXPECT_TRUE(mHardware->GetFixedIdSensor());
    SuiteUsbManager().Unplug(usb);
    mHardware->PollForConnections();
    EXPECT_EQ(mHardware->GetFixedIdSensor(), nullptr);
    // One listed in the removed list, one on an interface: shutdown deletes each once.
    TorvuSensor* third = MakeSensor(33002);
    AddScripted(3, third);
    mHardware->RemoveSensor(first, true, nullptr);
    mRecorder.reset();
    Zelka::StopZelka();
    Zelka::StartZelka(true);
    // Stopping ends the manager that mHardware pointed to, so the pointer has to be fetched again
    // after the start.
    mHardware = TorvuHardware::Instance();
}

// A kept sensor is deleted by its unique id. A freshly made id matches nothing and gives false
// without touching the entry, which is why the second call can still succeed.
TEST_F(RegistryTest, DeletingARemovedSensorFindsItByItsId)
{
    TorvuSensor* sensor = mHardware->AddUnconnectedSensor(8);
    const ExperimentUID id = sensor->GetUniqueID();
    mHardware->RemoveSensor(sensor, true, nullptr);
    EXPECT_FALSE(mHardware->DeleteRemovedSensor(ExperimentUID(QUuid::createUuid())));
    EXPECT_TRUE(mHardware->DeleteRemovedSensor(id));
    EXPECT_TRUE(mHardware->mRemovedSensors.isEmpty());
}

// Letters depend on the whole set of interfaces: one alone has none, a second gives both a letter,
// and removing it takes the letter from the first again. Code holding a qualifier string must
// expect it to change whenever an interface comes or goes.
TEST_F(RegistryTest, AddInterfaceAnnouncesAndLettersTheInterfaces)
{
    auto* first = new ScriptedInterface(ZData::InterfaceType::Enum(3));
    EXPECT_TRUE(mHardware->AddInterface(first));
    EXPECT_TRUE(first->GetQualifierString().isEmpty()) << "one interface keeps no letter";
    auto* second = new ScriptedInterface(ZData::InterfaceType::Enum(7));
    mHardware->AddInterface(second);
    EXPECT_EQ(first->GetQualifierString(), "A");
    EXPECT_EQ(second->GetQualifierString(), "B");
    EXPECT_EQ(mRecorder->Named("InterfaceAdded"), QStringList({"InterfaceAdded(3)", "InterfaceAdded(7)"}));
    mHardware->RemoveInterface(second, false, false);
    EXPECT_TRUE(first->GetQualifierString().isEmpty()) << "the one left loses its letter";
    // A removal without keep leaves the object to the caller, so the test deletes it.
    delete second;
    // While this flag is set, AddInterface raises no InterfaceAdded. The test resets the flag by
    // hand afterwards, since it is plain state of the manager.
    mHardware->mIsOpeningDocument = true;
    mRecorder->Take();
    mHardware->AddInterface(new ScriptedInterface(ZData::InterfaceType::Enum(4)));
    EXPECT_TRUE(mRecorder->Named("InterfaceAdded").isEmpty());
    mHardware->mIsOpeningDocument = false;
    EXPECT_FALSE(mHardware->AddInterface(mHardware->GetTrelisDigitalInterface(false)));
}

// 27 is the smallest number of interfaces that needs a two-letter qualifier: positions 0 to 25 use
// up the single letters and position 26 starts at "AA".
TEST_F(RegistryTest, TwentySevenInterfacesGetAToZAndAA)
{
    for (int i = 0; i < 27; ++i)
        mHardware->AddInterface(new ScriptedInterface(ZData::InterfaceType::Enum(3)));
    EXPECT_EQ(mHardware->mInterfaces[0]->GetQualifierString(), "A");
    EXPECT_EQ(mHardware->mInterfaces[25]->GetQualifierString(), "Z");
    EXPECT_EQ(mHardware->mInterfaces[26]->GetQualifierString(), "AA");
    // Positions count from zero and the letters run like spreadsheet columns. "AA" to "AZ" cover
    // 26 to 51, so 52 is "BA": 52 / 26 - 1 = 1 gives B and 52 % 26 = 0 gives A.
    const std::pair<int, const char*> letters[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {52, "BA"}};
    for (const auto& entry : letters)
        EXPECT_EQ(TorvuHardware::LetterForPosition(entry.first), entry.second);
}

// The name is made from the index as it stands, padded to three digits. With true the index moves
// on afterwards: at 999 the call still returns "xxx-999" and leaves the index at 1, so 0 is not
// used after the wrap.
TEST_F(RegistryTest, VirtualWirelessNamesCountToNineHundredNinetyNine)
{
    EXPECT_EQ(mHardware->GenerateNewVirtualWirelessQualifierString(true), "xxx-001");
    mHardware->mVirtualWirelessIndex = 42;
    EXPECT_EQ(mHardware->GenerateNewVirtualWirelessQualifierString(false), "xxx-042");
    mHardware->mVirtualWirelessIndex = 999;
    EXPECT_EQ(mHardware->GenerateNewVirtualWirelessQualifierString(true), "xxx-999");
    EXPECT_EQ(mHardware->mVirtualWirelessIndex, 1);
    // A four-digit index takes the place of the dash, so "xxx1234" is as long as "xxx-042", seven
    // characters.
    mHardware->mVirtualWirelessIndex = 1234;
    EXPECT_EQ(mHardware->GenerateNewVirtualWirelessQualifierString(false), "xxx1234");
}

// Carts are coloured and numbered when they are added, by subtype. The test counts how often a
// cart is given a colour, not which colour it is, to show that adding a red cart leaves the blue
// one alone.
TEST_F(RegistryTest, CartColoursFollowTheCartsAdded)
{
    struct Cart : ScriptedInterface
    {
        // The subtype is set in the constructor because AddInterface already needs it to choose
        // colour and number.
        explicit Cart(int subtype) : ScriptedInterface(ZData::InterfaceType::Enum(1029))
        {
            mSubType = ZData::InterfaceSubType::Enum(subtype);
        }
        // Stores each colour received, so the size of mColors is the number of calls.
        void SetPreferredMeasurementColor(ZColor color) override { mColors << color.GetColor(); }
        QList<quint32> mColors;
    };
    auto* blue = new Cart(2);
    mHardware->AddInterface(blue);
    auto* red = new Cart(1);
    mHardware->AddInterface(red);
    EXPECT_EQ(blue->mColors.size(), 1);
    EXPECT_EQ(red->mColors.size(), 1);
    auto* secondRed = new Cart(1);
    mHardware->AddInterface(secondRed);
    EXPECT_EQ(blue->mColors.size(), 1) << "the blue cart is not recoloured";
    EXPECT_EQ(secondRed->mColors.size(), 1);
    // Numbers run within one colour: the red carts get 1 and 2, and the blue one starts at 1
    // again.
    EXPECT_EQ(red->GetQualifierString(), "1");
    EXPECT_EQ(secondRed->GetQualifierString(), "2");
    EXPECT_EQ(blue->GetQualifierString(), "1");
}

// The result of RegisterCalibratableDevice says whether the name was already listed, so false
// means newly added and not failed. A repeat returns true and adds no second entry.
// UnregisterCalibratableDevice returns true if it found the name.
TEST_F(RegistryTest, CalibratableDevicesAreListedOnce)
{
    EXPECT_FALSE(mHardware->RegisterCalibratableDevice("Force"));
    EXPECT_TRUE(mHardware->RegisterCalibratableDevice("Force"));
    EXPECT_EQ(mHardware->mCalibratableDevices, QStringList({"Force"}));
    EXPECT_TRUE(mHardware->IsCalibratableDeviceRegistered("Force"));
    EXPECT_TRUE(mHardware->UnregisterCalibratableDevice("Force"));
    EXPECT_FALSE(mHardware->UnregisterCalibratableDevice("Force"));
    // The same registry is the hardware manager's to every layer.
    Zelka::IZelka& manager = *mHardware;
    EXPECT_FALSE(manager.RegisterCalibratableDevice("Gas"));
    EXPECT_TRUE(manager.IsCalibratableDeviceRegistered("Gas"));
    EXPECT_TRUE(mHardware->IsCalibratableDeviceRegistered("Gas"));
    EXPECT_TRUE(manager.UnregisterCalibratableDevice("Gas"));
}

// AddOutputToInterface answers null for a pairing it does not accept, and callers must check for
// that. Device type 7 fits the cart, interface type 1029, but not the type 3 interface, and device
// type 3 does not fit the cart.
TEST_F(RegistryTest, CartOutputsAreAddedRemovedAndRestored)
{
    auto* cart = new ScriptedInterface(ZData::InterfaceType::Enum(1029));
    mHardware->AddInterface(cart);
    auto* other = new ScriptedInterface(ZData::InterfaceType::Enum(3));
    mHardware->AddInterface(other);
    EXPECT_EQ(mHardware->AddOutputToInterface(Zelka::OutputDeviceType::Enum(7), other), nullptr);
    EXPECT_EQ(mHardware->AddOutputToInterface(Zelka::OutputDeviceType::Enum(3), cart), nullptr);
    mRecorder->Take();
    Zelka::IOutput* fan = mHardware->AddOutputToInterface(Zelka::OutputDeviceType::Enum(7), cart);
    ASSERT_TRUE(fan);
    EXPECT_EQ(mRecorder->Named("OutputAdded"), QStringList({"OutputAdded(true)"}));
    EXPECT_EQ(mHardware->AddOutputToInterface(Zelka::OutputDeviceType::Enum(12), cart), nullptr);
    Zelka::IInterfaceChannel* channel = mHardware->GetChannelForOutput(fan);
    ASSERT_TRUE(channel);

    // With keep the output leaves the cart while the object lives on in mRemovedOutputs. The same
    // pointer can therefore be restored, and it returns to the channel it had.
    EXPECT_TRUE(mHardware->RemoveOutput(fan, true));
    EXPECT_TRUE(cart->Outputs().isEmpty());
    EXPECT_TRUE(mHardware->RestoreOutput(fan));
    EXPECT_EQ(mHardware->GetChannelForOutput(fan), channel);
    EXPECT_TRUE(mHardware->mRemovedOutputs.isEmpty());

    // Kept while its cart is gone, the output stays in the removed list.
    mHardware->RemoveOutput(fan, true);
    mHardware->RemoveInterface(cart, true, true);
    // The result is true although the output was not put back, so it does not tell whether the
    // output is on an interface again. Membership in mRemovedOutputs does.
    EXPECT_TRUE(mHardware->RestoreOutput(fan));
    EXPECT_TRUE(mHardware->mRemovedOutputs.contains(static_cast<TorvuOutput*>(fan)));
}

TEST_F(RegistryTest, OutputVoltageLeavesZeroOutputsAlone)
{
    auto* link = new ScriptedInterface(ZData::InterfaceType::Enum(13));
    mHardware->AddInterface(link);
    link->AppendOutputChannel(Zelka::OutputDeviceType::Enum(4), false);
    link->AppendOutputChannel(Zelka::OutputDeviceType::Enum(4), false);
    const Zelka::OutputCollection outputs = link->Outputs();
    auto* a = static_cast<TorvuOutput*>(outputs[0]);
    auto* b = static_cast<TorvuOutput*>(outputs[1]);
    // The scripted device takes no commands, so the outputs stay disabled; store their state directly.
    a->SetOutputEnabled(true);
    EXPECT_FALSE(a->IsOutputEnabled());
    EXPECT_DOUBLE_EQ(a->GetOutputVoltage(), 2.5) << "the datasheet default";
    // Filled in step with the returned outputs, one owner for each output. Both outputs sit on the
    // same interface, so it appears twice.
    Zelka::InterfaceCollection owners;
    EXPECT_EQ(mHardware->GetOutputsForDeviceType(Zelka::OutputDeviceType::Enum(4), owners).size(), 2);
    EXPECT_EQ(owners, Zelka::InterfaceCollection({link, link}));
    (void)b;
}

// Fills the manager's lists before stopping it: sensors on interfaces, unconnected and removed, an
// interface removed with keep, a removed output and the digital-adapter interface. Stopping has to
// release all of this, whichever list holds it.
TEST_F(RegistryTest, ShutdownWithEverythingIsClean)
{
    ScriptedInterface* link = AddScripted(3, MakeSensor(7));
    link->AppendOutputChannel(Zelka::OutputDeviceType::Enum(3), false);
    AddScripted(1030, MakeSensor(8));
    mHardware->AddUnconnectedSensor(7);
    TorvuSensor* removed = mHardware->AddUnconnectedSensor(8);
    mHardware->RemoveSensor(removed, true, nullptr);
    auto* kept = new ScriptedInterface(ZData::InterfaceType::Enum(4));
    mHardware->AddInterface(kept);
    mHardware->RemoveInterface(kept, true, true);
    auto* cart = new ScriptedInterface(ZData::InterfaceType::Enum(1029));
    mHardware->AddInterface(cart);
    Zelka::IOutput* fan = mHardware->AddOutputToInterface(Zelka::OutputDeviceType::Enum(7), cart);
    mHardware->RemoveOutput(fan, true);
    mHardware->GetTrelisDigitalInterface(true);
    // The removals above raised events of the same names as those checked below, so they are
    // dropped here.
    mRecorder->Take();
    Zelka::StopZelka();
    EXPECT_EQ(mRecorder->Named("SensorRemoved"), QStringList({"SensorRemoved(Probe)"}));
    // Type 4 is the interface removed with keep earlier. Those still in use, 3, 1030 and 1029, go
    // at shutdown without an InterfaceRemoved.
    EXPECT_EQ(mRecorder->Named("InterfaceRemoved"), QStringList({"InterfaceRemoved(4,true)"}));
    // The recorder stays alive through the stop so that the shutdown events can be read, and is
    // dropped before a new manager starts.
    mRecorder.reset();
    Zelka::StartZelka(true);
    mHardware = TorvuHardware::Instance();
}

} // namespace

namespace {

// Given an interface and channels, RestoreSensor takes the sensor out of the unconnected list,
// puts it on the channel and clears the disconnected mark. It then raises both SensorRestored and
// SensorConnected.
TEST_F(RegistryTest, RestoringOntoChannelsReconnectsAMarkedSensor)
{
    TorvuSensor* sensor = mHardware->AddUnconnectedSensor(7);
    sensor->mMarkedAsDisconnected = true;
    ScriptedInterface* link = AddScripted(3);
    mRecorder->Take();
    EXPECT_TRUE(mHardware->RestoreSensor(sensor, link, {link->mChannels.first()}));
    EXPECT_FALSE(mHardware->mUnconnectedSensors.contains(sensor));
    EXPECT_EQ(link->mChannels.first()->GetSensor(), sensor);
    EXPECT_FALSE(sensor->IsSensorMarkedAsDisconnected());
    const QStringList events = mRecorder->Take();
    EXPECT_EQ(events.filter("SensorRestored"), QStringList({"SensorRestored(Probe)"}));
    EXPECT_EQ(events.filter("SensorConnected"), QStringList({"SensorConnected(Probe)"}));

    // Without channels it waits in the unconnected list.
    TorvuSensor* other = MakeSensor(8);
    // False here does not mean the sensor was dropped: it was added to the unconnected list, so
    // the caller must not delete it.
    EXPECT_FALSE(mHardware->RestoreSensor(other, link, {}));
    EXPECT_EQ(mHardware->mUnconnectedSensors.last(), other);
}

// The id 22128 matches a family of sensor ids, but the two lookups draw it differently. With only
// 21006 listed, IsSensorInUnconnectedList says no while FindDisconnectedSensor takes it; 21002
// counts for the list check too.
TEST_F(RegistryTest, TheFamilyIdFindsItsMembers)
{
    TorvuSensor* six = mHardware->AddUnconnectedSensor(21006);
    EXPECT_FALSE(mHardware->IsSensorInUnconnectedList(22128)) << "21006 is left out of the family here";
    EXPECT_TRUE(mHardware->IsSensorInUnconnectedList(21006));
    EXPECT_EQ(mHardware->FindDisconnectedSensor(22128), six) << "but taken by the search";
    EXPECT_TRUE(mHardware->mUnconnectedSensors.isEmpty());
    // The search took the sensor out of the list, so the caller owns it from then on.
    delete six;
    mHardware->AddUnconnectedSensor(21002);
    EXPECT_TRUE(mHardware->IsSensorInUnconnectedList(22128));
}

// The port name decides on reuse. "COM1" finds the type 7 interface whether connected or not,
// while an empty name makes a second one of the same type.
TEST_F(RegistryTest, AnExistingInterfaceIsReusedOnlyByName)
{
    ScriptedInterface* existing = AddScripted(7);
    existing->mConnected = false;
    existing->mPortName = "COM1";
    EXPECT_EQ(mHardware->AddInterfaceIfNotExists(ZData::InterfaceType::Enum(7), {}, "COM1"), existing);
    existing->mConnected = true;
    EXPECT_EQ(mHardware->AddInterfaceIfNotExists(ZData::InterfaceType::Enum(7), {}, "COM1"), existing)
        << "the same port name, even connected";
    TorvuInterface* fresh = mHardware->AddInterfaceIfNotExists(ZData::InterfaceType::Enum(7), {}, QString());
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, existing) << "an empty name always makes a new one";
    EXPECT_EQ(mHardware->mInterfaces.size(), 2);
}

// A wireless interface with a device name uses that name as its qualifier and does not count for
// the letters. Two interfaces are present, but the wired one is treated as if it were alone.
TEST_F(RegistryTest, NamedWirelessInterfacesKeepTheirNames)
{
    ScriptedInterface* wired = AddScripted(3);
    auto* wireless = new ScriptedInterface(ZData::InterfaceType::Enum(1030));
    wireless->mDeviceName = "xxx-001";
    mHardware->AddInterface(wireless);
    EXPECT_EQ(wireless->GetQualifierString(), "xxx-001");
    EXPECT_TRUE(wired->GetQualifierString().isEmpty()) << "the only unnamed interface gets no letter";
}

// Each channel but one fails for its own reason: the first belongs to the node of type 1057, the
// link's first holds a sensor, and CH3 has a digital probe id. CH2 remains until it is made
// unassignable. The channel type must match as well.
TEST_F(RegistryTest, FreePortsLeaveOutTheControlNodeAndTakenChannels)
{
    ScriptedInterface* node = AddScripted(1057);
    ScriptedInterface* link = AddScripted(3, MakeSensor(7));
    TorvuInterfaceChannel* free = link->AddChannel(2, "CH2");
    link->AddChannel(3, "CH3")->mDigitalProbeID = 4;
    (void)node;
    EXPECT_EQ(mHardware->GetFreeInterfacePort(Zelka::ChannelType::Trelis), free);
    EXPECT_EQ(mHardware->GetFreeInterfacePort(Zelka::ChannelType::Enum(5)), nullptr);
    free->mAssignable = false;
    EXPECT_EQ(mHardware->GetFreeInterfacePort(Zelka::ChannelType::Trelis), nullptr);
}

// The sensor id sets the number of inputs an adapter gets: four for 266, two for 1129. Inputs
// count from zero, so index 2 on the smaller adapter gives null.
TEST_F(RegistryTest, DigitalAdaptersGetInputChannels)
{
    TrelisDigitalInterface* digital = mHardware->GetTrelisDigitalInterface(true);
    TorvuSensor four;
    four.mSensorID = 266;
    TorvuSensor two;
    two.mSensorID = 1129;
    digital->AddAdapter(&four, -1);
    digital->AddAdapter(&two, -1);
    EXPECT_EQ(digital->CountAdapters(), 2);
    EXPECT_EQ(digital->GetChannelsForDigitalAdapter(&four).size(), 4);
    EXPECT_EQ(digital->GetChannelsForDigitalAdapter(&two).size(), 2);
    EXPECT_EQ(digital->GetInputChannel(&two, 2), nullptr);
    TorvuInterfaceChannel* input = digital->GetInputChannel(&two, 1);
    int position = -1;
    // The reverse lookup, from an input channel to its adapter, with the index of the input
    // written to position.
    EXPECT_EQ(digital->GetDigitalAdapterForSensor(input, position), &two);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(mHardware->GetFreeDigitalAdapterChannel(), digital->GetInputChannel(&four, 0));
    input->mDigitalProbeID = 3;
    EXPECT_FALSE(digital->CanRemoveAdapter(&two));
    // The question is about probes outside the given adapter: probe 3 sits on an input of the
    // other one, so the answer for this adapter is true.
    EXPECT_TRUE(digital->HasProbeUnassociatedWithAdapter(&four));
    input->mDigitalProbeID = 0;
    digital->RemoveAdapter(&four);
    digital->AddAdapterAtPosition(&four, 0);
    EXPECT_EQ(digital->GetAdapterIndex(&four), 0);
    // The adapters are local variables while the manager keeps the interface, so it must have let
    // go of them before the test ends.
    digital->ClearAllInputs();
    EXPECT_EQ(digital->CountAdapters(), 0);
}

} // namespace

namespace {

// A single cart shows its colour as text. Once a colour has several carts, unnamed carts show
// numbers, even the only blue one, while a cart with a device name keeps that name.
TEST_F(RegistryTest, ALoneCartShowsItsColourAndCartsOfOneColourTheirNames)
{
    auto* red = new ScriptedInterface(ZData::InterfaceType::Enum(1029));
    red->mSubType = ZData::InterfaceSubType::RedRoverly;
    mHardware->AddInterface(red);
    EXPECT_EQ(red->GetQualifierString(), "Red cart");
    auto* named = new ScriptedInterface(ZData::InterfaceType::Enum(1029));
    named->mSubType = ZData::InterfaceSubType::RedRoverly;
    named->mDeviceName = "Rover-7";
    mHardware->AddInterface(named);
    auto* blue = new ScriptedInterface(ZData::InterfaceType::Enum(1029));
    blue->mSubType = ZData::InterfaceSubType::BlueRoverly;
    mHardware->AddInterface(blue);
    EXPECT_EQ(red->GetQualifierString(), "1");
    EXPECT_EQ(named->GetQualifierString(), "Rover-7");
    EXPECT_EQ(blue->GetQualifierString(), "1") << "with several carts of one colour, numbers, not the colour text";

    Zelka::IOutput* fan = mHardware->AddOutputToInterface(Zelka::OutputDeviceType::Enum(7), blue);
    ASSERT_TRUE(fan);
    EXPECT_EQ(fan->GetOutputName(), "Fan");
}

} // namespace

namespace {

// This overload of RemoveInterface takes a map from each sensor to the channels it is to leave.
// The sensors move to the unconnected list and are reported as disconnected, not removed.
TEST_F(RegistryTest, AnInterfaceRemovedWithItsSensorsLeavesThemUnconnectedAndWhole)
{
    TorvuSensor* sensor = MakeSensor(7);
    ScriptedInterface* link = AddScripted(3, sensor);
    mRecorder->Take();
    Zelka::SensorChannelMap map;
    map.insert(sensor, {link->mChannels.first()});
    mHardware->RemoveInterface(link, map, false);
    EXPECT_FALSE(mHardware->mInterfaces.contains(link));
    EXPECT_TRUE(mHardware->mUnconnectedSensors.contains(sensor));
    const QStringList events = mRecorder->Take();
    EXPECT_EQ(events.filter("SensorDisconnected"), QStringList({"SensorDisconnected(Probe)"}));
    EXPECT_EQ(events.filter("InterfaceRemoved"), QStringList({"InterfaceRemoved(3,true)"}));
    delete link; // removed without keep: the caller's
    // Asked only after the interface is deleted: a sensor still pointing to its old channel or
    // interface would read freed memory here.
    EXPECT_FALSE(sensor->IsSensorConnected());
    EXPECT_EQ(mHardware->GetSensors().size(), 1);
}

} // namespace

namespace {

// Lets every sensor go, as the data repository does for one without data.
struct EveryRemovalAllowed : ZEventHandlerHost
{
    explicit EveryRemovalAllowed(TorvuHardware& hardware)
    {
        hardware.CanRemoveSensor.Subscribe(
            ZTwoArgDelegate<EveryRemovalAllowed, EveryRemovalAllowed, Zelka::IZelka&, Zelka::SensorQueryEventArgs&>(
                this, &EveryRemovalAllowed::On));
    }
    // The reply to the query goes back in the argument object, not as a return value.
    void On(Zelka::IZelka&, Zelka::SensorQueryEventArgs& args) { args.mAnswer = true; }
};

// The subscriber says yes to each query, so a false can only come from the adapter's own inputs. A
// probe id or a sensor on one of them is enough.
TEST_F(RegistryTest, ADigitalAdapterHoldingAProbeIsNotRemovable)
{
    EveryRemovalAllowed allowed(*mHardware);
    TorvuSensor adapter;
    adapter.mSensorID = 266;
    EXPECT_TRUE(adapter.CanRemoveSensor()) << "no digital-adapter interface yet";
    TrelisDigitalInterface* digital = mHardware->GetTrelisDigitalInterface(true);
    digital->AddAdapter(&adapter, -1);
    EXPECT_TRUE(adapter.CanRemoveSensor());
    TorvuInterfaceChannel* input = digital->GetInputChannel(&adapter, 2);
    ASSERT_NE(input, nullptr);
    input->mDigitalProbeID = 5;
    EXPECT_FALSE(adapter.CanRemoveSensor()) << "a probe on an input";
    input->mDigitalProbeID = 0;
    TorvuSensor probe;
    input->mSensor = &probe;
    EXPECT_FALSE(adapter.CanRemoveSensor()) << "a sensor on an input";
    // The probe is a local variable, so the channel must not keep its address. The adapter is
    // taken off the interface at the end for the same reason.
    input->mSensor = nullptr;
    EXPECT_TRUE(adapter.CanRemoveSensor());
    digital->RemoveAdapter(&adapter);
}

} // namespace

namespace {

TEST_F(RegistryTest, SensorsWhoseRateCanChangeLeaveOutAdaptersAndFixedRates)
{
    TorvuSensor* plain = mHardware->AddUnconnectedSensor(7);
    auto* adapter = new TorvuSensor();
    adapter->mSensorID = 266;
    auto* timer = new TorvuSensor();
    // The same id as the connected sensor further down, which stays in the result. So it is the
    // photogate flag, not the id, that leaves this one out.
    timer->mSensorID = 8;
    timer->mIsPhotogateTimer = true;
    mHardware->mUnconnectedSensors << adapter << timer;
    TorvuSensor* connected = MakeSensor(8);
    AddScripted(3, connected);
    // Unconnected sensors come first, then those on interfaces. The adapter is missing from both
    // results, the timer only from this one.
    EXPECT_EQ(mHardware->GetSensorsNoDigitalAdaptersNoFixedSampleRates(),
              (Zelka::SensorCollection{plain, connected}));
    EXPECT_EQ(mHardware->GetSensorsNoDigitalAdapters(), (Zelka::SensorCollection{plain, timer, connected}));
}

TEST_F(RegistryTest, SensorNamesInUseAreDuplicatesAndThereAreNoCameras)
{
    // The factory is one shared object, so it is reset before and after; otherwise names could
    // come from, or leak into, other tests.
    SensorNumberFactory::Instance()->Reset();
    SensorNumberFactory::Instance()->AddSensorName(QStringLiteral("Force 1"));
    EXPECT_TRUE(mHardware->CheckDuplicateSensorName(QStringLiteral("Force 1")));
    EXPECT_FALSE(mHardware->CheckDuplicateSensorName(QStringLiteral("Force 2")));
    SensorNumberFactory::Instance()->Reset();
    Zelka::IZelka* hardware = mHardware;
    EXPECT_TRUE(hardware->GetAllVideoSensors().isEmpty());
    EXPECT_TRUE(hardware->GetConnectedVideoSensors().isEmpty());
    EXPECT_TRUE(hardware->GetVisibleVideoSensors().isEmpty());
}

// The three texts are static and outlive the test, so the old values are saved first and written
// back at the end. The checks use EXPECT, which lets the test run on to that point after a
// failure.
TEST_F(RegistryTest, TheHostSetsTheTextsOfUnitlessMeasurementsEmptySlotsAndPhotogates)
{
    const QString units = TorvuMeasurement::mDefaultUnitsName;
    const QString slots = TorvuMeasurement::mEmptyCalibrationFormat;
    const QString photogates = TorvuHardware::GetPholexFormatString();
    EXPECT_EQ(photogates, QStringLiteral("%1"));
    Zelka::IZelka* hardware = mHardware;
    hardware->SetDefaultUnitsName(QStringLiteral("(none)"));
    hardware->SetEmptyCalibrationNameFormat(QStringLiteral("Empty %1"));
    hardware->SetPholexFormatString(QStringLiteral("Gate %1"));
    EXPECT_EQ(TorvuMeasurement::mDefaultUnitsName, QStringLiteral("(none)"));
    EXPECT_EQ(TorvuMeasurement::mEmptyCalibrationFormat, QStringLiteral("Empty %1"));
    EXPECT_EQ(TorvuHardware::GetPholexFormatString(), QStringLiteral("Gate %1"));
    hardware->SetDefaultUnitsName(units);
    hardware->SetEmptyCalibrationNameFormat(slots);
    hardware->SetPholexFormatString(photogates);
}

// Tells when a sensor joining or leaving an interface may change the fastest rate.
struct MaxRateListener : ZEventHandlerHost
{
    explicit MaxRateListener(TorvuHardware& hardware)
    {
        hardware.SensorMaxSampleRateChanged.Subscribe(
            ZTwoArgDelegate<MaxRateListener, MaxRateListener, Zelka::IZelka&, Zelka::SensorEventArgs&>(
                this, &MaxRateListener::On));
    }
    // Adds one name for each event, so a repeated name means a repeated event.
    void On(Zelka::IZelka&, Zelka::SensorEventArgs& args) { mNames << args.mSensor->GetName(); }
    QStringList mNames;
};

// Runs a sensor on and off the interface twice, first through auto-detection with id 7, then
// through AddSensor and RemoveSensor with id 8. Each of the four steps must add one name, which
// gives Probe, Probe, Other, Other.
TEST_F(RegistryTest, ASensorJoiningOrLeavingAnInterfaceAnnouncesTheMaximumRate)
{
    MaxRateListener listener(*mHardware);
    EveryRemovalAllowed allowed(*mHardware);
    ScriptedInterface* link = AddScripted(3);
    bool added = false;
    link->OnAutoDetectSensorAdded(0, 7, added, false);
    ASSERT_TRUE(added);
    EXPECT_EQ(listener.mNames, QStringList{"Probe"});
    EXPECT_TRUE(link->OnAutoDetectSensorRemoved(0));
    EXPECT_EQ(listener.mNames, (QStringList{"Probe", "Probe"}));
    TorvuSensor* sensor = link->AddSensor(Zelka::InterfaceChannelCollection{link->mChannels.first()}, 8, true, false);
    ASSERT_NE(sensor, nullptr);
    EXPECT_TRUE(link->RemoveSensor(link->mChannels.first(), true, false, nullptr));
    EXPECT_EQ(listener.mNames, (QStringList{"Probe", "Probe", "Other", "Other"}));
}

} // namespace

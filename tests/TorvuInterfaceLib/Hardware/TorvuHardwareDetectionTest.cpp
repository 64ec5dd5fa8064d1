/*
 * Checks how the hardware manager turns devices into interfaces: which class a type number gets,
 * which types may stand beside the current one, and what plugging and unplugging does. The fixture
 * supplies mHardware and mRecorder, which notes the events raised. Devices are plugged into fake
 * managers, and nothing reaches mHardware until PollForConnections, or CheckDevices on the USB
 * manager, has run. Take returns the events noted so far and forgets them, so a test calls it
 * before a step to see that step's events alone.
 */
#include "HardwareRig.h"

#include "Interfaces/KessaInterface.h"
#include "Interfaces/KiralInterface.h"
#include "Interfaces/OOInterface.h"
#include "Interfaces/OhausInterface.h"
#include "Interfaces/OnBoardSensorInterface.h"
#include "Interfaces/QZFInterface.h"
#include "Interfaces/QuentaInterface.h"
#include "Interfaces/RVNInterface.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Interfaces/TrelisInterface.h"
#include "Outputs/TorvuOutput.h"
#include "Usb/FakeUsbDriver.h"

#include <QTest>

#include <typeinfo>

using namespace OstranaTest;

namespace {

using DetectionTest = HardwareFixture;

// One type number with what CreateInterface must make of it. className holds the typeid name of
// the class, and a, b and c are the expected answers of GetCapabilityFlagA, GetCapabilityFlagB and
// GetCapabilityFlagC.
struct CreateCase
{
    int type;
    const char* className;
    bool a, b, c;
};

TEST_F(DetectionTest, CreateInterfaceMakesTheClassOfEachTypeWithItsFlags)
{
    const CreateCase cases[] = {
        {3, typeid(TrelisInterface).name(), false, false, true},  {4, typeid(TrelisInterface).name(), false, false, true},
        {5, typeid(TrelisInterface).name(), false, false, false}, {6, typeid(RVNInterface).name(), true, false, false},
        {7, typeid(TrelisInterface).name(), false, false, false}, {8, typeid(TrelisInterface).name(), false, false, false},
        {9, typeid(KiralInterface).name(), false, true, false},   {10, typeid(KessaInterface).name(), false, false, false},
        {11, typeid(QZFInterface).name(), false, false, false},   {12, typeid(OOInterface).name(), false, false, false},
        {13, typeid(QuentaInterface).name(), false, true, false}, {16, typeid(TrelisInterface).name(), false, false, false},
        {17, typeid(TrelisInterface).name(), false, false, false}, {18, typeid(OhausInterface).name(), false, false, false},
        {20, typeid(OOInterface).name(), false, false, false},    {21, typeid(TrelisInterface).name(), false, false, false},
        {22, typeid(QuentaInterface).name(), false, true, false}, {23, typeid(OnBoardSensorInterface).name(), false, false, false},
        {25, typeid(TrelisInterface).name(), false, false, false}, {26, typeid(TrelisInterface).name(), false, false, false},
        {28, typeid(TrelisInterface).name(), false, false, false},
    };
    for (const CreateCase& c : cases) {
        // The closing true switches off the family rule, so the current hardware type has no say
        // in this table. The interfaces made here belong to the caller, hence the unique_ptr.
        std::unique_ptr<TorvuInterface> made(
            mHardware->CreateInterface(ZData::InterfaceType::Enum(c.type), ZData::InterfaceSubType::None, true));
        ASSERT_TRUE(made) << c.type;
        // Compares the dynamic type, so a class derived from the expected one would fail too.
        EXPECT_STREQ(typeid(*made).name(), c.className) << c.type;
        EXPECT_EQ(int(made->GetInterfaceType()), c.type);
        EXPECT_EQ(made->GetCapabilityFlagA(), c.a) << c.type;
        EXPECT_EQ(made->GetCapabilityFlagB(), c.b) << c.type;
        EXPECT_EQ(made->GetCapabilityFlagC(), c.c) << c.type;
        // Types 13 and 22 both give a QuentaInterface, yet only 13 counts as the Quenta model.
        EXPECT_EQ(made->IsQuentaModel(), c.type == 13);
    }
    // These numbers have no interface class, and the answer is a null pointer even with the family
    // rule switched off.
    for (int none : {0, 2, 14, 15, 19, 27, 29, 500})
        EXPECT_EQ(mHardware->CreateInterface(ZData::InterfaceType::Enum(none), ZData::InterfaceSubType::None, true),
                  nullptr)
            << none;
    // Type 1 differs from the rest: the result is the manager's own digital interface, which stays
    // in mInterfaces. It is held by a plain pointer because deleting it here would leave the
    // manager with a dangling one.
    TorvuInterface* digital = mHardware->CreateInterface(ZData::InterfaceType::Enum(1), {}, true);
    EXPECT_EQ(digital, mHardware->GetTrelisDigitalInterface());
    EXPECT_TRUE(mHardware->mInterfaces.contains(digital));
}

// The type already in use, the type asked for, and whether CreateInterface must answer with null.
struct FamilyCase
{
    int current;
    int created;
    bool refused;
};

// In these cases 9 and 10 go only with their own type or with 0, no current hardware, and the rule
// works in both directions: 9 refuses 3, and 7 refuses 9. The others shown mix freely, such as 13
// beside 3 or 22 beside 13.
TEST_F(DetectionTest, FamilyRuleRefusesInterfacesThatDoNotGoWithTheCurrentOne)
{
    const FamilyCase cases[] = {
        {9, 13, true},  {10, 13, true}, {9, 3, true},   {7, 9, true},    {10, 9, true},   {1030, 9, true},
        {9, 10, true},  {13, 10, true}, {1030, 10, true}, {0, 9, false}, {0, 10, false},  {3, 13, false},
        {13, 22, false}, {1030, 3, false}, {9, 9, false}, {10, 10, false},
    };
    for (const FamilyCase& c : cases) {
        // Written straight to the field, so that the value stands whatever SetCurrentInterface
        // would make of it, and afresh for each case, so that no case depends on the one before.
        mHardware->mCurrentHardwarType = ZData::InterfaceType::Enum(c.current);
        // An accepted interface is deleted at the end of its round; a refused one is null.
        std::unique_ptr<TorvuInterface> made(
            mHardware->CreateInterface(ZData::InterfaceType::Enum(c.created), ZData::InterfaceSubType::None, false));
        EXPECT_EQ(made == nullptr, c.refused) << c.current << " " << c.created;
    }
}

TEST_F(DetectionTest, AQuentaBesideTheKiralIsRefusedWithTheLogLineUnlessTheFamilyIsIgnored)
{
    mHardware->mCurrentHardwarType = ZData::InterfaceType::Enum(9);
    QTest::ignoreMessage(QtDebugMsg, "Reject interface - current hardware type: 9 interface being deleted: 3");
    EXPECT_EQ(mHardware->CreateInterface(ZData::InterfaceType::Enum(13), {}, false), nullptr);
    // The same request passes once the last argument is true, with type 9 still current.
    std::unique_ptr<TorvuInterface> accepted(mHardware->CreateInterface(ZData::InterfaceType::Enum(13), {}, true));
    EXPECT_TRUE(accepted);
    // Automatic detection lifts the rule as well, even though the last argument is false again.
    mHardware->mAutoDetecting = true;
    std::unique_ptr<TorvuInterface> detecting(mHardware->CreateInterface(ZData::InterfaceType::Enum(13), {}, false));
    EXPECT_TRUE(detecting);
}

TEST_F(DetectionTest, CurrentInterfaceIgnoresThePseudoTypes)
{
    // Sets a real type first, so that the loop can show 1, 2, 11 and 14 leaving the 7 in place.
    // The 1029 afterwards proves that other types still replace it.
    mHardware->SetCurrentInterface(ZData::InterfaceType::Enum(7));
    for (int kept : {1, 2, 11, 14})
        mHardware->SetCurrentInterface(ZData::InterfaceType::Enum(kept));
    EXPECT_EQ(int(mHardware->GetCurrentInterfaceType()), 7);
    mHardware->SetCurrentInterface(ZData::InterfaceType::Enum(1029));
    EXPECT_EQ(int(mHardware->GetCurrentInterfaceType()), 1029);
}

TEST_F(DetectionTest, ProductIdsMapBothWays)
{
    // Pairs of product id and interface type. The two numberings are unrelated, so product 3 is
    // type 5 while product 5 is type 4, and type 0 means that the id has no interface.
    const int forward[][2] = {{2, 3},   {3, 5},   {5, 4},   {6, 6},   {8, 8},   {9, 7},   {10, 11},
                              {11, 17}, {12, 13}, {13, 16}, {14, 22}, {15, 25}, {16, 26}, {17, 28},
                              {32, 20}, {33, 21}, {128, 19}, {257, 9}, {4, 0},  {7, 0},   {18, 0}, {31, 0}};
    for (const auto& entry : forward)
        EXPECT_EQ(int(TorvuInterface::ProductIDToIfaceID(entry[0])), entry[1]) << entry[0];
    // The reverse map offers a waiting interface the unused device of its product id.
    const int reverse[][2] = {{3, 2}, {5, 3}, {13, 12}, {16, 13}, {28, 17}};
    for (const auto& entry : reverse) {
        auto* device = new FakeUsbDriver(kMakerVendor, entry[1]);
        SuiteUsbManager().Plug(device);
        SuiteUsbManager().CheckDevices(nullptr);
        ScriptedInterface waiting{ZData::InterfaceType::Enum(entry[0])};
        EXPECT_TRUE(mHardware->RedetectUnusedTorvuUsbDevice(&waiting)) << entry[0];
        // Each device is taken away again and the manager told to look, so that the next round
        // finds its own device and not a leftover.
        SuiteUsbManager().Unplug(device);
        SuiteUsbManager().CheckDevices(nullptr);
    }
    ScriptedInterface unmapped(ZData::InterfaceType::Enum(18));
    EXPECT_FALSE(mHardware->RedetectUnusedTorvuUsbDevice(&unmapped));
}

TEST_F(DetectionTest, IgnoredProductIdsAndOtherVendorsMakeNoInterface)
{
    // The first four ids map to type 0. Product 128 does map, to type 19, but CreateInterface has
    // no class for that type, so it ends without an interface as well.
    for (int product : {4, 7, 18, 31, 128}) {
        auto* device = new FakeUsbDriver(kMakerVendor, product);
        SuiteUsbManager().Plug(device);
    }
    // Product 12 would be a Quenta under kMakerVendor; the other vendor id alone must keep it out.
    SuiteUsbManager().Plug(new FakeUsbDriver(0x1234, 12));
    mHardware->PollForConnections();
    EXPECT_TRUE(mHardware->mInterfaces.isEmpty());
    EXPECT_TRUE(mRecorder->Named("InterfaceAdded").isEmpty());
}

// The Quenta's own outputs arrive with its device lines; here one is given as the interface is announced.
class OutputOnAnnounce : public ZEventHandlerHost
{
public:
    // Subscribes to InterfaceAdded, so On runs in the middle of the poll that creates the
    // interface, before InterfaceConnected is raised.
    explicit OutputOnAnnounce(TorvuHardware& hardware)
    {
        hardware.InterfaceAdded.Subscribe(ZTwoArgDelegate<OutputOnAnnounce, OutputOnAnnounce, Zelka::IZelka&,
                                                          Zelka::InterfaceEventArgs&>(this, &OutputOnAnnounce::On));
    }
    // Adds two output channels to the interface just announced; they account for the two
    // OutputAdded lines the test expects.
    void On(Zelka::IZelka&, Zelka::InterfaceEventArgs& args)
    {
        auto* added = dynamic_cast<TorvuInterface*>(args.mInterface);
        added->AppendOutputChannel(Zelka::OutputDeviceType::Enum(3), false);
        added->AppendOutputChannel(Zelka::OutputDeviceType::Enum(4), false);
    }
};

TEST_F(DetectionTest, AQuentaArrivesByUsbAndLeavesWhenUnplugged)
{
    // Has to exist before the poll, since InterfaceAdded is raised during it.
    OutputOnAnnounce outputs(*mHardware);
    auto* device = new FakeUsbDriver(kMakerVendor, 12);
    SuiteUsbManager().Plug(device);
    mHardware->PollForConnections();
    ASSERT_EQ(mHardware->mInterfaces.size(), 1);
    auto* quenta = dynamic_cast<QuentaInterface*>(mHardware->mInterfaces.first());
    ASSERT_TRUE(quenta);
    EXPECT_EQ(int(quenta->GetInterfaceType()), 13);
    EXPECT_EQ(quenta->GetUsbDriver(), device);
    EXPECT_EQ(int(mHardware->GetCurrentInterfaceType()), 13);
    // The manager asks whether the interface can be supported before announcing it, and reports it
    // connected last, when its outputs are already there.
    EXPECT_EQ(mRecorder->Take(), QStringList({"CanSupportInterface(13)", "InterfaceAdded(13)", "OutputAdded(false)",
                                              "OutputAdded(false)", "InterfaceConnected(13)"}));

    // Sensors on two of the three ports.
    TorvuSensor* first = MakeSensor(7);
    TorvuSensor* second = MakeSensor(8);
    // Channel indexes start at 0 while the events count from 1, so indexes 0 and 2 show up below
    // as channels 1 and 3. The middle port stays empty and must raise nothing.
    quenta->mChannels[0]->SetSensor(first);
    quenta->mChannels[2]->SetSensor(second);
    // Drops whatever attaching the sensors raised, leaving only the unplugging to compare.
    mRecorder->Take();

    SuiteUsbManager().Unplug(device);
    mHardware->PollForConnections();
    EXPECT_TRUE(mHardware->mInterfaces.isEmpty());
    // The order matters to listeners. The interface disconnects first, then each sensor with its
    // channel, and only after that are sensors and their measurements removed. InterfaceRemoved
    // closes the list, when nothing on the interface is left to report.
    EXPECT_EQ(mRecorder->Take(),
              QStringList({"InterfaceDisconnected(13)", "SensorDisconnected(Probe)", "ChannelUnplugDetected(1)",
                           "SensorDisconnected(Other)", "ChannelUnplugDetected(3)", "SensorRemoved(Probe)",
                           "MeasurementRemoved(A)", "SensorRemoved(Other)", "MeasurementRemoved(B)",
                           "InterfaceRemoved(13,true)"}));
}

TEST_F(DetectionTest, ASecondDeviceReusesOnlyAnInterfaceWithoutDriver)
{
    auto* one = new FakeUsbDriver(kMakerVendor, 2);
    SuiteUsbManager().Plug(one);
    mHardware->PollForConnections();
    auto* two = new FakeUsbDriver(kMakerVendor, 2);
    SuiteUsbManager().Plug(two);
    mHardware->PollForConnections();
    // An interface that still holds its driver is not taken over, so the second device of the same
    // product gets one of its own.
    ASSERT_EQ(mHardware->mInterfaces.size(), 2) << "the first interface has its driver";
    TorvuInterface* waiting = mHardware->mInterfaces[0];
    // Puts the first interface in the waiting state, with no driver but still in mInterfaces. The
    // Take that follows clears the events up to this point.
    waiting->SetUsbDriver(nullptr);
    mRecorder->Take();
    auto* three = new FakeUsbDriver(kMakerVendor, 2);
    SuiteUsbManager().Plug(three);
    mHardware->PollForConnections();
    EXPECT_EQ(mHardware->mInterfaces.size(), 2);
    EXPECT_EQ(waiting->GetUsbDriver(), three);
    // Product 2 is type 3. A reused interface only connects: no InterfaceAdded comes, and the list
    // keeps its two entries.
    EXPECT_EQ(mRecorder->Take(), QStringList({"InterfaceConnected(3)"}));
}

TEST_F(DetectionTest, ConnectingOutputsAndSensorsRaisePlugEvents)
{
    ScriptedInterface* scripted = AddScripted(3, MakeSensor(7));
    // The second channel has no sensor, so connecting must raise events for channel 1 alone.
    scripted->AddChannel(2, "CH2");
    mRecorder->Take();
    mHardware->SetSensorConnected(scripted, true);
    EXPECT_EQ(mRecorder->Take(), QStringList({"SensorConnected(Probe)", "ChannelPluginDetected(1)"}));
}

} // namespace

namespace {

// A word counts wherever it stands in the name, as in "my tethra 12". "Calvex" alone gives 1025,
// but "Halda Calvex" gives 22, so the entry that yields 22 has to be tried first. A name without a
// known word, the empty one included, gives 0.
TEST(BluetoothNames, TheFirstWordInTableOrderDecidesWithoutRegardToCase)
{
    const std::pair<const char*, int> cases[] = {
        {"my tethra 12", 17},  {"OstraLink Air", 16},   {"Spectrometer-3", 20}, {"POLARIMETER", 21},
        {"Halda Calvex", 22},  {"Calvex temp", 1025},   {"Headset", 0},         {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(IfaceTypeFromBluetoothName(QString::fromLatin1(c.first))), c.second) << c.first;
}

TEST_F(DetectionTest, ConnectionsOfferedForAnInterface)
{
    // The scanner already lists a device when the balance asks, so the empty result comes from
    // type 18 and not from a lack of devices.
    ScriptedInterface balance{ZData::InterfaceType::Enum(18)};
    BLEDeviceInfo device;
    device.mName = "Temp 123";
    device.mInterfaceType = 1025;
    device.mRSSI = -60;
    SuiteScanner().mDevices << device;
    QVector<Zelka::NamedConnection> connections;
    mHardware->GetSerialPortStrings(&balance, connections);
    EXPECT_TRUE(connections.isEmpty()) << "a balance is offered nothing";

    // This text names the entry for a free cable. It is shared by the whole class, so it is reset
    // after the call to keep it out of later tests.
    TorvuHardware::SetConnectedViaUSBString("USB");
    SuiteUsbManager().Plug(new FakeUsbDriver(kMakerVendor, 2));
    SuiteUsbManager().CheckDevices(nullptr);
    // Type 3 is what product 2 maps to, so the cable just plugged in fits this interface.
    ScriptedInterface link{ZData::InterfaceType::Enum(3)};
    mHardware->GetSerialPortStrings(&link, connections);
    TorvuHardware::SetConnectedViaUSBString(QString());
    // Only the first and last entries are pinned down: the cable leads and the scanned device ends
    // the list, and other connections may lie between.
    ASSERT_GE(connections.size(), 2);
    EXPECT_EQ(connections[0].mName, "USB");
    EXPECT_EQ(connections[0].mInterfaceType, 3);
    EXPECT_EQ(connections.last().mName, "Temp 123");
    EXPECT_TRUE(connections.last().mIsWirelessDevice);
    EXPECT_EQ(connections.last().mSignalStrength, -60);
}

// The page's device list asks without an interface: the searches' devices
// are offered, a free cable is not.
TEST_F(DetectionTest, ConnectionsOfferedWithoutAnInterfaceAreTheSearchedDevices)
{
    BLEDeviceInfo device;
    device.mName = "Temp 456";
    device.mInterfaceType = 1025;
    device.mRSSI = -70;
    SuiteScanner().mDevices << device;
    // The label and the cable are set up as for an interface that would be offered them, so that
    // their absence below is due to the null interface.
    TorvuHardware::SetConnectedViaUSBString("USB");
    SuiteUsbManager().Plug(new FakeUsbDriver(kMakerVendor, 2));
    SuiteUsbManager().CheckDevices(nullptr);
    QVector<Zelka::NamedConnection> connections;
    mHardware->GetSerialPortStrings(nullptr, connections);
    TorvuHardware::SetConnectedViaUSBString(QString());
    // Stops the test on an empty list, where the loop would pass without checking anything and
    // last() would not be valid.
    ASSERT_FALSE(connections.isEmpty());
    for (const Zelka::NamedConnection& connection : connections)
        EXPECT_NE(connection.mName, "USB");
    EXPECT_EQ(connections.last().mName, "Temp 456");
    EXPECT_EQ(connections.last().mInterfaceType, 1025);
    EXPECT_TRUE(connections.last().mIsWirelessDevice);
    EXPECT_EQ(connections.last().mSignalStrength, -70);
}

} // namespace

#include "FakeSerialPortManager.h"
#include "Interfaces/OhausInterface.h"

namespace {

TEST_F(DetectionTest, BalancesArriveOnTheirCablesAndWaitWhenUnplugged)
{
    auto* serial = new FakeSerialPortManager();
    mHardware->mSerialPortManagers.AddManager(serial);
    // This port carries another hardware id and is plugged in first; it must be passed over
    // without ending the search.
    serial->Plug("ttyUSB7", "USB\\VID_1234");
    FakeSerialPort* first = serial->Plug("ttyUSB0", "FTDIBUS\\COMPORT&VID_0403&PID_6001");
    mHardware->PollForConnections();
    ASSERT_EQ(mHardware->mInterfaces.size(), 1) << "only the balance cable makes an interface";
    auto* balance = dynamic_cast<OhausInterface*>(mHardware->mInterfaces.first());
    ASSERT_TRUE(balance);
    EXPECT_EQ(balance->GetSerialDriver(), first);
    EXPECT_EQ(mRecorder->Take(), QStringList({"InterfaceAdded(18)", "InterfaceConnected(18)"}));

    serial->Unplug(first);
    mHardware->PollForConnections();
    // Unlike the Quenta, the balance outlives its cable: it loses the driver but stays in
    // mInterfaces, and InterfaceRemoved is not raised.
    EXPECT_EQ(balance->GetSerialDriver(), nullptr);
    EXPECT_EQ(mRecorder->Take(), QStringList({"InterfaceDisconnected(18)"}));

    // Both the port name and the product id differ from the first cable, so reuse depends on the
    // interface waiting for a driver and not on the same cable coming back.
    FakeSerialPort* second = serial->Plug("ttyUSB1", "FTDIBUS\\COMPORT&VID_0403&PID_6015");
    mHardware->PollForConnections();
    EXPECT_EQ(mHardware->mInterfaces.size(), 1) << "the waiting balance is reused";
    EXPECT_EQ(balance->GetSerialDriver(), second);
    EXPECT_EQ(mRecorder->Take(), QStringList({"InterfaceConnected(18)"}));
}

} // namespace

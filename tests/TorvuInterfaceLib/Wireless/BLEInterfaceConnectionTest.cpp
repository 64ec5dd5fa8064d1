/*
 * Exercises how a wireless interface is attached, reports errors, loses its device, is kept or let
 * go, and comes back, using fake BLE sensors and a fake USB cable. The tests call the polls by
 * hand, let the fake device finish its work, and then compare the events held by the recorder with
 * the expected ones. Taking the events also empties the recorder, so a take before a step discards
 * what the setup raised. Errors and removals are only noted when reported; a later poll raises the
 * events and drops the driver. Setting the reference count to 1 keeps an interface registered
 * through a disconnection.
 */
#include "WirelessRig.h"

#include "Hardware/TorvuHardware.h"
#include "LogCapture.h"
#include "Wireless/StandardBLEInterface.h"
#include "System/ZSystemUtility.h"
#include "Usb/FakeUsbDriver.h"
#include "Usb/FakeUsbDriverMgr.h"
#include "Usb/UsbBleBridge.h"
#include "Usb/UsbVendorSettings.h"

#include <QStringList>

#include <thread>

using namespace OstranaTest;

namespace {

// Matches on the name plus an opening bracket, so "SensorAdded" would drop "SensorAdded(Temp)" but
// not an event whose name merely begins the same way. The remaining lines keep their order and
// their duplicates, which the exact list comparisons rely on.
QStringList Without(QStringList lines, const QStringList& names)
{
    QStringList kept;
    for (const QString& line : lines) {
        bool drop = false;
        for (const QString& name : names)
            drop = drop || line.startsWith(name + "(");
        if (!drop)
            kept << line;
    }
    return kept;
}

class WirelessConnectionTest : public WirelessFixture
{
protected:
    // Lists a sensor, lets a connection poll take it and returns the interface the poll made for it.
    BLEInterface* PolledIn(const FakeBLESensorConfig& config, FakeBLESensor** fake = nullptr)
    {
        FakeBLESensor* added = AddFake(config);
        mHardware->PollForConnections();
        Settle(added);
        // The fake is handed out only to tests that go on to act on the device, such as dropping
        // its link.
        if (fake)
            *fake = added;
        // This can be null when the poll attached nothing, so callers assert on the result before
        // using it.
        return Wireless();
    }
};

} // namespace

TEST_F(WirelessConnectionTest, TheConnectionPollAttachesAListedSensorAndTurnsItsIdIntoASensor)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    FakeBLESensor* fake = AddFake(config);
    // Throws away whatever adding the fake recorded, so that the list checked below starts with
    // the poll.
    mRecorder->Take();

    mHardware->PollForConnections();
    Settle(fake);

    BLEInterface* wireless = Wireless();
    ASSERT_NE(wireless, nullptr);
    EXPECT_EQ(int(wireless->GetInterfaceType()), 1025);
    EXPECT_TRUE(wireless->IsConnected());
    EXPECT_EQ(wireless->GetSerialPortName(), config.mName);
    EXPECT_EQ(wireless->GetInterfaceQualifier(), QStringLiteral("T>x"));
    TorvuSensor* sensor = dynamic_cast<TorvuSensor*>(wireless->mChannels[0]->mSensor);
    ASSERT_NE(sensor, nullptr);
    // The config sets only the interface type, so this ID comes from the fake's defaults.
    EXPECT_EQ(sensor->GetSensorID(), 1234);
    EXPECT_TRUE(sensor->IsSensorConnected());
    // These events are left out because the test fixes neither their number nor their place. What
    // remains is compared exactly.
    const QStringList events =
        Without(mRecorder->Take(), {"ChannelIDNameChanged", "CanRemoveSensor", "SensorCleared", "CanSupportInterface"});
    // The order matters to subscribers: the interface is announced before its sensor, the
    // measurements arrive between the begin and end events, and both connected events come last,
    // the interface's before the sensor's.
    EXPECT_EQ(events, (QStringList{"InterfaceAdded(1025)", "SensorAdded(Temp)", "BeginAddingMeasurements(Temp)",
                                   "MeasurementAdded(T)", "EndAddingMeasurements(Temp)", "InterfaceConnected(1025)",
                                   "SensorConnected(Temp)"}))
        << events.join("\n").toStdString();

    // A second poll attaches nothing new and announces nothing again.
    mHardware->PollForConnections();
    EXPECT_EQ(mHardware->mInterfaces.size(), 1);
    EXPECT_TRUE(Without(mRecorder->Take(), {"ChannelIDNameChanged", "CanRemoveSensor"}).isEmpty());
}

// Covers two ways to fail: a listed device that refuses the connection, and a name that no listed
// device has. In the first case no driver may stay behind, or the interface would look connected.
TEST_F(WirelessConnectionTest, AFailedConnectionLeavesTheInterfaceWithoutADriver)
{
    BLEInterface* wireless = AddDetached(1025);
    FakeBLESensorConfig config;
    config.mConnectFails = true;
    AddFake(config);
    EXPECT_FALSE(wireless->ConnectToHardware(config.mName));
    EXPECT_EQ(wireless->GetBLEDriver(), nullptr);
    EXPECT_FALSE(wireless->IsConnectedToHardware());
    EXPECT_FALSE(wireless->ConnectToHardware(QStringLiteral("nobody")));
}

TEST_F(WirelessConnectionTest, DriverErrorsAreRecordedByKind)
{
    struct Case
    {
        int code;
        int kind; // -1: the one-argument form
        int expected;
    };
    // With one argument the kind is derived from the code: 123456 gives 6, 1 gives 1 and 5 gives
    // 2. With two arguments the given kind counts, so code 7 gives 3 or 2 as passed. It is not
    // copied blindly, though, since kind 9 is recorded as 2.
    const Case cases[] = {{123456, -1, 6}, {1, -1, 1}, {5, -1, 2}, {7, 3, 3}, {7, 2, 2}, {0, 9, 2}};
    BLEInterface* wireless = AddDetached(1025);
    for (const Case& c : cases) {
        // Cleared in each round, so that the flag found afterwards was set by this case and not by
        // the one before.
        wireless->mErrorPending = false;
        if (c.kind < 0)
            wireless->OnError(c.code);
        else
            wireless->OnError(c.code, c.kind);
        EXPECT_TRUE(wireless->mErrorPending);
        EXPECT_EQ(wireless->GetErrorType(), c.expected) << c.code << "," << c.kind;
    }
    wireless->mErrorPending = false;
    // The last case above left kind 2 here. Clearing it shows that the 1 expected at the end comes
    // from the disconnection itself.
    wireless->mErrorType = 0;
    wireless->OnInterfaceDisconnected(0);
    EXPECT_FALSE(wireless->mErrorPending) << "a clean disconnection is no error";
    // Any non-zero reason would do for the contrast with 0; 19 is recorded as an error of kind 1.
    wireless->OnInterfaceDisconnected(19);
    EXPECT_TRUE(wireless->mErrorPending);
    EXPECT_EQ(wireless->GetErrorType(), 1);
}

TEST_F(WirelessConnectionTest, AnErrorOfKindThreeIsReportedWithoutDroppingTheConnection)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    BLEInterface* wireless = PolledIn(config);
    ASSERT_NE(wireless, nullptr);
    mRecorder->Take();

    // This only notes the error. The poll on the next line raises the event, with the kind as its
    // first value, and clears the pending flag so that it is reported once.
    wireless->OnError(7, 3);
    mHardware->PollForConnections();
    EXPECT_EQ(mRecorder->Named("Error"), (QStringList{"Error(3,1025,true)"}));
    EXPECT_NE(wireless->GetBLEDriver(), nullptr);
    EXPECT_FALSE(wireless->mErrorPending);

    // Any other kind drops the driver: the sensors become disconnected and the
    // interface leaves the live list unless somebody keeps it.
    mRecorder->Take();
    // Code 5 is recorded as kind 2. The connection poll drops the driver for it, whereas the data
    // poll keeps the link for the same kind, so the two polls must not be assumed to treat errors
    // alike.
    wireless->OnError(5);
    mHardware->PollForConnections();
    EXPECT_EQ(mRecorder->Named("Error"), (QStringList{"Error(2,1025,true)"}));
    EXPECT_EQ(wireless->GetBLEDriver(), nullptr);
    EXPECT_EQ(mRecorder->Named("InterfaceDisconnected").size(), 1);
    EXPECT_FALSE(mHardware->mInterfaces.contains(wireless));
    // The interface is moved to this list and not deleted at once, which is why the pointer can
    // still be used for the checks above.
    EXPECT_TRUE(mHardware->mReleasedInterfaces.contains(wireless)) << "the manager owns what left its list";
}

TEST_F(WirelessConnectionTest, ALinkLostOnTheSensorsThreadIsActedOnByTheNextPoll)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    FakeBLESensor* fake = nullptr;
    BLEInterface* wireless = PolledIn(config, &fake);
    ASSERT_NE(wireless, nullptr);
    mRecorder->Take();

    fake->DropLink(8);
    // Settling before the check lets the lost link reach the interface, so an empty record means
    // that the event was held back and not that it was merely late.
    Settle(fake);
    EXPECT_TRUE(mRecorder->Take().isEmpty()) << "nothing is raised on the sensor's thread";
    EXPECT_NE(wireless->GetBLEDriver(), nullptr);

    mHardware->PollForConnections();
    // The reason 8 given to the dropped link is not passed on; it arrives as an error of kind 1,
    // like the non-zero disconnection reason in the test of error kinds.
    EXPECT_EQ(mRecorder->Named("Error"), (QStringList{"Error(1,1025,true)"}));
    EXPECT_EQ(wireless->GetBLEDriver(), nullptr);
    EXPECT_TRUE(mHardware->mReleasedInterfaces.contains(wireless)) << "the manager owns what left its list";
}

TEST_F(WirelessConnectionTest, ADisconnectRequestIsServedOnce)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    BLEInterface* wireless = PolledIn(config);
    ASSERT_NE(wireless, nullptr);
    // Kept, so that the disconnection leaves it registered.
    wireless->mReferenceCount = 1;

    // The request is carried out by the interface's own poll, which must also clear it. If it
    // stayed set, the poll after the reconnection below would cut the new link.
    wireless->DisconnectFromHardwareWhenSafe();
    wireless->PollForConnections();
    EXPECT_EQ(wireless->GetBLEDriver(), nullptr);
    EXPECT_FALSE(wireless->mDisconnectRequested);

    // Connected again by hand, a later poll leaves it connected.
    ASSERT_TRUE(wireless->ConnectToHardware(config.mName));
    wireless->PollForConnections();
    EXPECT_NE(wireless->GetBLEDriver(), nullptr);
    EXPECT_TRUE(wireless->IsConnected());
    wireless->mReferenceCount = 0;
}

// Walks through the decision in order: a reference settles it, then the interface's own flag, and
// only then are subscribers asked. With no reference, no flag and no subscriber, the interface is
// not kept.
TEST_F(WirelessConnectionTest, KeepingADisconnectedInterface)
{
    BLEInterface* wireless = AddDetached(1025);
    wireless->mReferenceCount = 1;
    EXPECT_TRUE(wireless->KeepDisconnectedInterface()) << "a referenced interface is kept without asking";
    wireless->mReferenceCount = 0;
    EXPECT_TRUE(wireless->KeepDisconnectedInterface()) << "a fresh interface is kept";
    wireless->mKeepWhenDisconnected = false;
    EXPECT_FALSE(wireless->KeepDisconnectedInterface()) << "nobody asked to keep it";

    struct Keeper : ZEventHandlerHost
    {
        // The answer works the opposite way round from the method's result: false here makes
        // KeepDisconnectedInterface return true.
        void OnQuery(Zelka::IZelka&, Zelka::InterfaceQueryEventArgs& args) { args.mAnswer = false; }
    } keeper;
    mHardware->ShouldKeepDisconnectedInterface.Subscribe(
        ZTwoArgDelegate<Keeper, Keeper, Zelka::IZelka&, Zelka::InterfaceQueryEventArgs&>(&keeper, &Keeper::OnQuery));
    EXPECT_TRUE(wireless->KeepDisconnectedInterface()) << "a subscriber that says no keeps it";
    // The keeper is a local object, so its delegate has to go before the test ends. Removing it
    // here also means that the last check cannot succeed because of the subscriber.
    mHardware->ShouldKeepDisconnectedInterface.RemoveDelegatesOfHost(&keeper);

    // With the count at 0 and nobody subscribed, only the restoration can turn the answer back to
    // true.
    wireless->OnInterfaceRestored();
    EXPECT_TRUE(wireless->KeepDisconnectedInterface());
}

TEST_F(WirelessConnectionTest, UniqueDeviceIdFromTheDeviceNumber)
{
    struct Case
    {
        int serial;
        const char* expected;
    };
    // The number is split before its last three digits, and each part is padded with zeros to at
    // least three. So 5 splits into 0 and 5 and gives "000-005", while 1234567 splits into 1234
    // and 567, the longer front part staying whole.
    const Case cases[] = {{5, "000-005"}, {1234567, "1234-567"}, {999, "000-999"}};
    for (const Case& c : cases) {
        BLEInterface* wireless = AddDetached(1025);
        EXPECT_EQ(wireless->GetUniqueDeviceID(), QString()) << "without a driver";
        FakeBLESensorConfig config;
        // Each round adds another fake, so each needs its own name for the connection to find the
        // right one.
        config.mName = QStringLiteral("Dev %1").arg(c.serial);
        config.mSerialNumber = c.serial;
        AddFake(config);
        ASSERT_TRUE(wireless->ConnectToHardware(config.mName));
        EXPECT_EQ(wireless->GetUniqueDeviceID(), QString::fromLatin1(c.expected));
        EXPECT_EQ(wireless->GetConnectionDebugInfo(), QStringLiteral("tx/rx=20/20 interval=30ms heap=5000"));
        wireless->mReferenceCount = 1;
        // An empty name means disconnect. The reference held around the call keeps the interface
        // registered.
        wireless->ConnectToHardware(QString());
        wireless->mReferenceCount = 0;
    }
}

// The first three entries are reset by position, not by value: 2501 is dropped at the front but
// survives as the fifth entry. A list shorter than three must be handled too, without growing or
// being overrun. The reset happens even though the node never had a driver.
TEST_F(WirelessConnectionTest, DisconnectingAControlNodeDropsTheChoicesOnItsThreeSensorPorts)
{
    BLEInterface* node = AddDetached(1057);
    node->mReportedSensorIDs = {2501, 2502, 2504, 2503, 2501};
    EXPECT_FALSE(node->ConnectToHardware(QString()));
    EXPECT_EQ(node->GetReportedSensorIDs(), (QVector<int>{0, 0, 0, 2503, 2501}));
    node->mReportedSensorIDs = {2501, 2502};
    node->ConnectToHardware(QString());
    EXPECT_EQ(node->GetReportedSensorIDs(), (QVector<int>{0, 0}));
}

// Both values are in place on a detached interface, before any device has been connected, so they
// do not depend on what a sensor reports.
TEST_F(WirelessConnectionTest, TheDatasheetGivesLoggingSupportAndTheFixedSensorIds)
{
    BLEInterface* logging = AddDetached(1056);
    EXPECT_TRUE(logging->mSupportsLogging);
    EXPECT_EQ(logging->GetReportedSensorIDs(), (QVector<int>{2504}));
    BLEInterface* adapter = AddDetached(1024);
    EXPECT_FALSE(adapter->mSupportsLogging);
    EXPECT_EQ(adapter->GetReportedSensorIDs(), (QVector<int>{0})) << "a channel without SensorID gives 0";
}

TEST_F(WirelessConnectionTest, TheManagerCreatesWirelessInterfacesByType)
{
    // 1024 and 1279 are the outermost types tried that give a BLEInterface, and 1280, just above,
    // gives nothing. Type 24 lies outside this group and is served by a different class.
    for (int type : {1024, 1025, 1051, 1279}) {
        TorvuInterface* created = mHardware->CreateInterface(ZData::InterfaceType::Enum(type),
                                                             ZData::InterfaceSubType::Enum(2), true);
        auto* wireless = dynamic_cast<BLEInterface*>(created);
        ASSERT_NE(wireless, nullptr) << type;
        EXPECT_EQ(int(wireless->GetSubType()), 2);
        EXPECT_EQ(wireless->GetCapabilityFlagB(), type == 1051);
        // The created interface belongs to the caller here, so the test deletes it.
        delete created;
    }
    EXPECT_EQ(mHardware->CreateInterface(ZData::InterfaceType::Enum(1280), ZData::InterfaceSubType::None, true),
              nullptr);
    TorvuInterface* standard = mHardware->CreateInterface(ZData::InterfaceType::Enum(24), ZData::InterfaceSubType::None, true);
    EXPECT_NE(dynamic_cast<StandardBLEInterface*>(standard), nullptr);
    delete standard;
}

TEST_F(WirelessConnectionTest, DestroyingAConnectedInterfaceReachesNothing)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    FakeBLESensor* fake = nullptr;
    BLEInterface* wireless = PolledIn(config, &fake);
    ASSERT_NE(wireless, nullptr);
    // The test deletes the interface itself, so it is taken off the manager's list first;
    // otherwise the manager would be left with a dangling pointer.
    mHardware->mInterfaces.removeAll(wireless);
    for (TorvuInterfaceChannel* channel : qAsConst(wireless->mChannels)) {
        delete dynamic_cast<TorvuSensor*>(channel->mSensor);
        // Cleared so that the interface's destructor does not meet a sensor that has just been
        // deleted.
        channel->mSensor = nullptr;
    }
    mRecorder->Take();
    // Deleted while still connected: the destructor must let go of the device without announcing a
    // disconnection.
    delete wireless;
    EXPECT_TRUE(mRecorder->Named("InterfaceDisconnected").isEmpty());
    EXPECT_FALSE(fake->mInUse);
}

namespace {

// Used both for the fake USB driver and for the vendor setting, which have to agree for the cable
// tests.
constexpr int kVendor = 0x0945;

// A wireless sensor on its USB cable, plugged into the suite's USB manager.
struct Cable
{
    explicit Cable(const FakeBLESensorConfig& config) : sensor(config)
    {
        usb = new FakeUsbDriver(kVendor, config.mInterfaceType);
        usb->SetBulkReadTimeout(5000);
        usb->SetDefaultResults(false, true);
        usb->SetReadReleaseRequest(251, 0x3300, 0x82);
        bridge = std::make_unique<UsbBleBridge>(*usb, sensor);
        // Plugged in last, once the driver is set up and the bridge is in place, so that the
        // device can answer as soon as the manager sees it.
        SuiteUsbManager().Plug(usb);
    }
    // The flush comes first so that the sensor's outstanding work finishes while the bridge still
    // exists. The bridge then goes before the sensor and the driver it was built on.
    ~Cable()
    {
        sensor.Flush();
        bridge.reset();
    }
    // Declared before the bridge, which is built on it, so it is constructed earlier and destroyed
    // later.
    FakeBLESensor sensor;
    FakeUsbDriver* usb = nullptr;
    std::unique_ptr<UsbBleBridge> bridge;
};

} // namespace

TEST_F(WirelessConnectionTest, AWirelessDeviceOnItsCableBecomesAnInterfaceOverUsb)
{
    UsbVendorSettings::SetMakerVendorID(kVendor);
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    // A device that is also connected over BLE would be refused, as the next test shows.
    config.mAlsoConnectedOverBle = false;
    config.mLogStatusReply = QByteArray::fromHex("000000004000");
    {
        Cable cable(config);
        mRecorder->Take();
        mHardware->PollForConnections();
        cable.sensor.Flush();
        BLEInterface* wireless = Wireless();
        ASSERT_NE(wireless, nullptr);
        EXPECT_EQ(wireless->GetUsbDriver(), cable.usb);
        EXPECT_TRUE(wireless->IsConnected());
        EXPECT_TRUE(wireless->GetSerialPortName().isEmpty()) << "no BLE link";
        ASSERT_NE(wireless->mChannels[0]->mSensor, nullptr);
        EXPECT_EQ(wireless->mChannels[0]->mSensor->GetSensorID(), 1234);
        const QStringList events = mRecorder->Take();
        // Only the relative order is checked here, not the full list. A missing event has index
        // -1, so this first check also anchors the ones below: each later index must be greater
        // than one that is at least 0, which proves that those events are present as well.
        EXPECT_GE(events.indexOf("InterfaceAdded(1025)"), 0) << events.join("\n").toStdString();
        EXPECT_LT(events.indexOf("InterfaceAdded(1025)"), events.indexOf("SensorAdded(Temp)"));
        // The last occurrence is used, so an earlier connected event for the interface would not
        // upset the comparison.
        EXPECT_LT(events.indexOf("SensorAdded(Temp)"), events.lastIndexOf("InterfaceConnected(1025)"));
        EXPECT_LT(events.lastIndexOf("InterfaceConnected(1025)"), events.indexOf("SensorConnected(Temp)"));

        // Unplugged: the driver goes and the sensors become disconnected.
        wireless->mReferenceCount = 1;
        wireless->SetUsbDriver(nullptr);
        EXPECT_EQ(wireless->GetBLEDriver(), nullptr);
        EXPECT_FALSE(wireless->IsConnectedToHardware());
        wireless->mReferenceCount = 0;
    }
    // The setting is static and outlives the test, so it is put back for the tests that follow.
    UsbVendorSettings::SetMakerVendorID(0);
}

TEST_F(WirelessConnectionTest, ACableOfADeviceAlsoConnectedOverBleIsRefused)
{
    UsbVendorSettings::SetMakerVendorID(kVendor);
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    config.mAlsoConnectedOverBle = true;
    {
        // Created before the poll, since the refusal shows only as a missing interface and one log
        // line.
        LogCapture log;
        Cable cable(config);
        mHardware->PollForConnections();
        cable.sensor.Flush();
        EXPECT_EQ(Wireless(), nullptr);
        EXPECT_EQ(log.Count("USB connection rejected due to possibly already being connected via BLE"), 1);
    }
    UsbVendorSettings::SetMakerVendorID(0);
}

TEST_F(WirelessConnectionTest, TheCartsColourComesFromItsRecord)
{
    struct Case
    {
        int byte; // -1: no record byte at all
        int subtype;
    };
    // Bytes 0, 1 and 2 are the subtype itself, and the larger 7 ends up as 2. Without a record the
    // subtype stays 0 and the connection still succeeds.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-1, 0}};
    for (const Case& c : cases) {
        BLEInterface* cart = AddDetached(1029);
        FakeBLESensorConfig config;
        config.mName = QStringLiteral("Cart %1").arg(c.byte);
        config.mInterfaceType = 1029;
        if (c.byte >= 0)
            config.mRecords[10] = QByteArray(1, char(c.byte));
        else
            config.mMissingRecordsFail = true;
        AddFake(config);
        mRecorder->Take();
        ASSERT_TRUE(cart->ConnectToHardware(config.mName));
        EXPECT_EQ(int(cart->GetSubType()), c.subtype) << c.byte;
        // The event carries the old and the new subtype, so byte 7 gives
        // "InterfaceSubtypeChanged(0,2)". A cart starts at 0, which is why a result of 0 raises no
        // event.
        const QStringList changed = mRecorder->Named("InterfaceSubtypeChanged");
        if (c.subtype == 0)
            EXPECT_TRUE(changed.isEmpty());
        else
            EXPECT_EQ(changed, (QStringList{QStringLiteral("InterfaceSubtypeChanged(0,%1)").arg(c.subtype)}));
        // The same colour again changes nothing.
        mRecorder->Take();
        cart->GetRoverlyColor();
        EXPECT_TRUE(mRecorder->Named("InterfaceSubtypeChanged").isEmpty());
        cart->mReferenceCount = 1;
        cart->ConnectToHardware(QString());
        cart->mReferenceCount = 0;
    }
}

TEST_F(WirelessConnectionTest, TheDataPollReportsErrorsAndKeepsTheLinkForKindsTwoAndThree)
{
    struct Case
    {
        int kind;
        bool keeps;
    };
    // The data poll reports all four kinds but drops the driver only for 1 and 6.
    const Case cases[] = {{1, false}, {2, true}, {3, true}, {6, false}};
    for (const Case& c : cases) {
        BLEInterface* wireless = AddDetached(1025);
        FakeBLESensorConfig config;
        config.mName = QStringLiteral("Err %1").arg(c.kind);
        AddFake(config);
        ASSERT_TRUE(wireless->ConnectToHardware(config.mName));
        wireless->mReferenceCount = 1;
        mRecorder->Take();
        // The fields are set directly instead of through OnError, so each kind reaches the poll
        // without being derived from a code.
        wireless->mErrorType = c.kind;
        wireless->mErrorPending = true;
        wireless->PollForData();
        EXPECT_EQ(mRecorder->Named("Error"), (QStringList{QStringLiteral("Error(%1,1025,true)").arg(c.kind)}));
        EXPECT_EQ(wireless->GetBLEDriver() != nullptr, c.keeps) << c.kind;
        EXPECT_FALSE(wireless->mErrorPending);
        wireless->ConnectToHardware(QString());
        wireless->mReferenceCount = 0;
    }
}

TEST_F(WirelessConnectionTest, DecliningToHarvestALogRemovesTheSensorsAndDisconnects)
{
    struct Decliner : ZEventHandlerHost
    {
        void On(Zelka::IZelka&, Zelka::ConnectAndHarvestDataQueryEventArgs& args)
        {
            ++asked;
            args.mAnswer = false;
        }
        // Remembers the interface as it leaves, because by the time the test looks, the fixture no
        // longer finds it.
        void OnGone(Zelka::IZelka&, Zelka::InterfaceEventArgs& args)
        {
            gone = dynamic_cast<BLEInterface*>(args.mInterface);
        }
        int asked = 0;
        BLEInterface* gone = nullptr;
    } decliner;
    mHardware->ShouldConnectAndHarvestData.Subscribe(
        ZTwoArgDelegate<Decliner, Decliner, Zelka::IZelka&, Zelka::ConnectAndHarvestDataQueryEventArgs&>(
            &decliner, &Decliner::On));
    mHardware->InterfaceDisconnected.Subscribe(
        ZTwoArgDelegate<Decliner, Decliner, Zelka::IZelka&, Zelka::InterfaceEventArgs&>(&decliner, &Decliner::OnGone));
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    // The running log in this reply is what makes the manager ask whether to connect and harvest.
    config.mLogStatusReply = QByteArray::fromHex("011000004000"); // logging, 16 records
    FakeBLESensor* fake = AddFake(config);
    mRecorder->Take();
    mHardware->PollForConnections();
    fake->Flush();
    EXPECT_EQ(decliner.asked, 1);
    const QStringList events = mRecorder->Take();
    EXPECT_TRUE(events.contains("SensorRemoved(Temp)")) << events.join("\n").toStdString();
    // The sensor was already added when the question was asked, so declining has to remove it
    // again, and the interface must never be announced as connected.
    EXPECT_FALSE(events.contains("InterfaceConnected(1025)"));
    EXPECT_TRUE(events.contains("InterfaceDisconnected(1025)"));
    EXPECT_EQ(Wireless(), nullptr) << "nobody keeps it";
    ASSERT_NE(decliner.gone, nullptr);
    EXPECT_TRUE(mHardware->mReleasedInterfaces.contains(decliner.gone)) << "the manager owns what left its list";
    // The decliner lives on the stack, so both subscriptions are removed before it is destroyed.
    mHardware->ShouldConnectAndHarvestData.RemoveDelegatesOfHost(&decliner);
    mHardware->InterfaceDisconnected.RemoveDelegatesOfHost(&decliner);
}

TEST_F(WirelessConnectionTest, ARemovalReportedFromAnotherThreadIsActedOnByTheNextPoll)
{
    BLEInterface* wireless = AddDetached(1025);
    wireless->mReferenceCount = 1; // kept when it goes
    mRecorder->Take();
    std::thread reporter([wireless] { wireless->OnInterfaceRemoved(); });
    // After the join the report is complete, so the empty record that follows shows that the
    // reporting thread raised nothing itself.
    reporter.join();
    EXPECT_TRUE(mRecorder->Named("InterfaceDisconnected").isEmpty());
    wireless->PollForConnections();
    EXPECT_EQ(mRecorder->Named("InterfaceDisconnected"), (QStringList{"InterfaceDisconnected(1025)"}));
    EXPECT_TRUE(mHardware->mInterfaces.contains(wireless));
    mRecorder->Take();
    wireless->PollForConnections();
    EXPECT_TRUE(mRecorder->Named("InterfaceDisconnected").isEmpty()) << "acted on once";
    wireless->mReferenceCount = 0;
}

TEST_F(WirelessConnectionTest, AKeptInterfaceGetsItsSensorBackWhenTheDeviceReturns)
{
    FakeBLESensorConfig config;
    config.mInterfaceType = 1025;
    FakeBLESensor* fake = AddFake(config);
    mHardware->PollForConnections();
    fake->Flush();
    BLEInterface* wireless = Wireless();
    ASSERT_NE(wireless, nullptr);
    TorvuSensor* sensor = dynamic_cast<TorvuSensor*>(wireless->mChannels[0]->mSensor);
    ASSERT_NE(sensor, nullptr);
    // With removal refused, the sensor stays in its channel when the link is lost. Together with
    // the reference this is what allows the same pair to be found again later.
    mAnswers->mRemovable = false; // the sensor holds data
    wireless->mReferenceCount = 1;

    fake->DropLink(8);
    fake->Flush();
    mRecorder->Take();
    mHardware->PollForConnections();
    EXPECT_EQ(wireless->GetBLEDriver(), nullptr);
    EXPECT_EQ(mRecorder->Named("SensorDisconnected"), (QStringList{"SensorDisconnected(Temp)"}));
    EXPECT_TRUE(mHardware->mInterfaces.contains(wireless));
    EXPECT_EQ(wireless->mChannels[0]->mSensor, sensor);

    // The device is listed again: the same interface and sensor come back.
    fake->mConnected = true;
    fake->mLastSeen = IBLEDevice::Now();
    mRecorder->Take();
    mHardware->PollForConnections();
    fake->Flush();
    // Still one interface: the poll reconnects the kept one instead of creating a second for the
    // same device.
    EXPECT_EQ(mHardware->mInterfaces.size(), 1);
    EXPECT_NE(wireless->GetBLEDriver(), nullptr);
    EXPECT_TRUE(wireless->IsConnected());
    EXPECT_EQ(wireless->mChannels[0]->mSensor, sensor);
    const QStringList events = mRecorder->Take();
    EXPECT_TRUE(events.contains("InterfaceConnected(1025)")) << events.join("\n").toStdString();
    EXPECT_TRUE(events.contains("SensorConnected(Temp)"));
    EXPECT_TRUE(mRecorder->Named("SensorAdded").isEmpty());
    wireless->mReferenceCount = 0;
    // The answers object is put back to allowing removal, so that the sensor is no longer held.
    mAnswers->mRemovable = true;
}

// An interface whose device went away and that nobody keeps leaves the live list in the poll that learns of
// it; the manager deletes it at its next connection poll.
TEST_F(WirelessConnectionTest, AnInterfaceNobodyKeepsIsDeletedByTheNextPoll)
{
    // Both ways of losing the device must end alike: an error noted on the interface, and a
    // removal reported from another thread while the driver is still attached.
    struct Case
    {
        const char* name;
        bool fromAnotherThread; // the removal is reported while the driver still exists
    };
    for (const Case& c : {Case{"driver error", false}, Case{"removal from the driver's thread", true}}) {
        FakeBLESensorConfig config;
        config.mInterfaceType = 1025;
        FakeBLESensor* fake = nullptr;
        BLEInterface* wireless = PolledIn(config, &fake);
        ASSERT_NE(wireless, nullptr) << c.name;
        if (c.fromAnotherThread) {
            std::thread reporter([wireless] { wireless->OnInterfaceRemoved(); });
            reporter.join();
        } else {
            wireless->OnError(5);
        }
        mHardware->PollForConnections();
        // The first poll only moves the interface from the live list to the released one; the
        // second deletes it.
        ASSERT_FALSE(mHardware->mInterfaces.contains(wireless)) << c.name;
        ASSERT_TRUE(mHardware->mReleasedInterfaces.contains(wireless)) << c.name;

        fake->mConnected = false; // not listed as attachable again
        // Started after the first poll, so the single message counted belongs to the second.
        LogCapture log;
        mRecorder->Take();
        mHardware->PollForConnections();
        // The deletion is checked through the log and the emptied list, because the pointer must
        // not be used any more after this poll.
        EXPECT_EQ(log.Count(QStringLiteral("BLE Interface destroyed")), 1) << c.name;
        EXPECT_TRUE(mHardware->mReleasedInterfaces.isEmpty()) << c.name;
    }
}

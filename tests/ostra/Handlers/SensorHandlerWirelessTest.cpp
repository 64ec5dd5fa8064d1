// Wireless devices through the sensor request object: the Bluetooth search,
// the device list (search records and devices on their USB cable), connecting
// a fake sensor that speaks the device protocol, remote logging in its memory,
// the remote-logging trigger and the sensors a logging screen lists.
#include "Handlers/SensorHandlerFixture.h"

#include "FakeBLEScanner.h"
#include "FakeBLESensor.h"
#include "FakeHardware.h"
#include "RecordingTriggerState.h"
#include "Usb/FakeUsbDriver.h"

#include "BLE/IBLEDevice.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "TorvuBLE/TorvuBLEProtocol.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Wireless/BLEInterface.h"

#include <memory>

using SensorTest::Json;

namespace {

// A wireless device on its USB cable as the handler sees it: connected, with a
// USB driver and a wireless driver that speaks to the fake over the cable.
class CabledWireless : public FakeWiredInterface
{
public:
    // The type defaults to 1047, the wireless type the device list test also uses for its search
    // records; the cast lets a test pass a plain number.
    CabledWireless(FakeBLESensor* device, UsbDriver* usb, int type = 1047)
        : FakeWiredInterface(ZData::InterfaceType::Enum(type)), mUsb(usb)
    {
        // Set by hand because no connect request is made for a cabled device: it has to count as
        // connected as soon as the hardware gets it.
        mConnectedToHardware = true;
        mDriver.SetTimingPercent(5);
        mDriver.SetBLEDriver(device);
    }
    // The body runs before mDriver is destroyed, so the driver lets go of the fake while both
    // still exist. The fake belongs to the test fixture and must live at least until here.
    ~CabledWireless() override { mDriver.SetBLEDriver(nullptr); }
    UsbDriver* GetUsbDriver() const override { return mUsb; }
    TorvuBLEDriver* GetBLEDriver() const override { return &mDriver; }

    // Not owned: the fixture keeps the USB driver in mCableUsb and must keep it longer than this
    // interface.
    UsbDriver* mUsb;
    // Mutable because GetBLEDriver() is const yet hands out a pointer through which the driver can
    // be changed.
    mutable TorvuBLEDriver mDriver;
};

// Builds one search record as the scanner would report it. The record carries no device id: the
// handler works that out from the name, so the choice of name decides whether a record gets an id
// or 0. The default RSSI of -60 and distance of 1.5 come back unchanged in the list test's
// expected reply.
BLEDeviceInfo Found(const QString& name, int type, int rssi = -60, double distance = 1.5, bool connected = false,
                    bool logged = false)
{
    BLEDeviceInfo info;
    info.mName = name;
    info.mInterfaceType = type;
    info.mRSSI = rssi;
    info.mDistance = distance;
    info.mConnected = connected;
    info.mHasLoggedData = logged;
    return info;
}

} // namespace

// Works with two scanners. The shim scanner only lists records that a test writes into mDevices; a
// FakeBLEScanner, made on the first AddFake(), holds fake sensors that can really be connected. A
// test that never calls AddFake() stays on the shim.
class SensorHandlerWirelessTest : public SensorHandlerFixture
{
protected:
    // The order matters: the base class ends the engine first, while the fakes still exist. Then
    // the shim scanner is installed again before mScanner is destroyed, so the installed scanner
    // is never a deleted one.
    void TearDown() override
    {
        SensorHandlerFixture::TearDown();
        // The engine is gone, and with it every interface that spoke to a fake.
        OstranaTest::ShimScanner().mDevices.clear();
        // The shim scanner is shared by the tests, so records and a scanning flag left behind
        // would leak into the next one.
        OstranaTest::ShimScanner().mScanning = false;
        OstranaTest::ShimScanner().Install();
        mScanner.reset();
    }

    // A fake sensor the system scanner lists, connectable by its name.
    FakeBLESensor* AddFake(FakeBLESensorConfig config)
    {
        // Made once and reused, so several fakes in one test end up in the same scanner.
        if (!mScanner) {
            mScanner = std::make_unique<FakeBLEScanner>();
            mScanner->Install();
        }
        // Gives a fake without device memory a log status to answer with. Only a null reply is
        // replaced: an empty QByteArray that is not null counts as the test's own choice and is
        // kept.
        if (config.mLogStatusReply.isNull() && !config.mDeviceMemory)
            config.mLogStatusReply = QByteArray::fromHex("000000004000");
        auto* fake = new FakeBLESensor(config);
        // The connected flag and the time last seen are set before the scanner gets the fake, so
        // it is complete from the moment it can be listed.
        fake->mConnected = true;
        fake->mLastSeen = IBLEDevice::Now();
        mScanner->AddSensor(fake);
        return fake;
    }
    // Returns the result member as JSON text, so a test compares the whole answer, including which
    // members are absent.
    std::string Connect(const std::string& params)
    {
        return Result("connect", params);
    }

    // Null until AddFake() is called; TearDown() resets it only after the shim scanner is back in
    // place.
    std::unique_ptr<FakeBLEScanner> mScanner;
    // Outlive the engine, whose interfaces speak to them.
    std::unique_ptr<FakeBLESensor> mCableSensor;
    std::unique_ptr<FakeUsbDriver> mCableUsb;
};

TEST_F(SensorHandlerWirelessTest, ADevicesIdIsTheFirmwareUpdatersNumberForItsName)
{
    EXPECT_EQ(SensorHandler::DeviceIdFromName(QStringLiteral("ABC-123-456")), 33350208u);
    EXPECT_EQ(SensorHandler::DeviceIdFromName(QStringLiteral("ABC123456")), 33350208u) << "hyphens do not count";
    // Short names get the id 0. "ABC12" and "ABC-1-2" hold the same five letters and digits, but
    // the second is seven characters long with its hyphens and gets a real id, so the length is
    // checked before the hyphens are dropped.
    EXPECT_EQ(SensorHandler::DeviceIdFromName(QStringLiteral("ABC12")), 0u);
    EXPECT_EQ(SensorHandler::DeviceIdFromName(QStringLiteral("ABC-1-2")), 19464192u) << "the length counts the hyphens";
    // Names with a space, with characters outside ASCII and of great length must give the same
    // number as the updater. The cast compares its result as an unsigned 32-bit value.
    for (const QString& name : {QStringLiteral("Temp 123-456"), QStringLiteral("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
                                QStringLiteral("ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ")})
        EXPECT_EQ(SensorHandler::DeviceIdFromName(name), quint32(TorvuFirmwareMgr::GetDeviceNameHash(name)));
}

TEST_F(SensorHandlerWirelessTest, TheSearchIsStartedOnceAndStoppedUnlessReconnectionNeedsIt)
{
    ScriptedBLEScanner& scanner = OstranaTest::ShimScanner();
    EXPECT_EQ(Result("startWirelessDiscovery"), "true");
    EXPECT_TRUE(scanner.mScanning);
    EXPECT_TRUE(SensorHandler::sWirelessDiscoveryStarted);
    // The flag is cleared by hand so that a second start that reached the scanner would show. It
    // stays false because the handler goes by its own sWirelessDiscoveryStarted and not by the
    // scanner's state.
    scanner.mScanning = false;
    EXPECT_EQ(Result("startWirelessDiscovery"), "true");
    EXPECT_FALSE(scanner.mScanning) << "started once";

    // Put back to true, as a running search would have it, so that the stop has something to
    // change.
    scanner.mScanning = true;
    EXPECT_EQ(Result("stopWirelessDiscovery"), "true");
    EXPECT_FALSE(scanner.mScanning);
    EXPECT_FALSE(SensorHandler::sWirelessDiscoveryStarted);
    EXPECT_EQ(Result("startWirelessDiscovery"), "true");
    EXPECT_TRUE(scanner.mScanning) << "started again";

    // An interface of type 24 needs the search for its reconnection.
    AddInterface(24);
    // The answer is true even though the search is kept: the caller cannot tell from it whether
    // the scanner stopped.
    EXPECT_EQ(Result("stopWirelessDiscovery"), "true");
    EXPECT_TRUE(scanner.mScanning);
    EXPECT_TRUE(SensorHandler::sWirelessDiscoveryStarted);
    // The refused stop left sWirelessDiscoveryStarted set, so a further start leaves the scanner
    // alone, just as after the first start.
    scanner.mScanning = false;
    EXPECT_EQ(Result("startWirelessDiscovery"), "true");
    EXPECT_FALSE(scanner.mScanning) << "still counted as running";

    EXPECT_EQ(Result("isBLEOnAndAuthorized"), "true");
    EXPECT_EQ(Result("hasWirelessDongle"), "false");
}

TEST_F(SensorHandlerWirelessTest, TheDeviceListOffersTheSearchRecordsThenTheDevicesOnTheirCable)
{
    // The records are deliberately out of name order, and two must drop out: "ABC12", whose id is
    // 0, and "Spectrum 000-111", which is of type 20. The other four have to come back sorted.
    OstranaTest::ShimScanner().mDevices = {
        Found(QStringLiteral("ABC-123-456"), 1047, -61, 2.25, false, true),
        Found(QStringLiteral("ABC12"), 1047),
        Found(QStringLiteral("Spectrum 000-111"), 20),
        Found(QStringLiteral("Probe 222-333"), 1024),
        Found(QStringLiteral("Scale 444-555"), 18),
        Found(QStringLiteral("Meter 666-777"), 7, 0, 0.0, true),
    };
    FakeBLESensorConfig config;
    config.mName = QStringLiteral("Cable-654-321");
    config.mDeviceMemory = true;
    // Ten bytes of log memory, so that the cabled entry has logged data to report. The connect
    // test leaves the memory empty and expects HasLoggedData to be false.
    config.mLogMemory = QByteArray(10, 'x');
    config.mRecords[31] = QByteArray(1, char(1));
    mCableSensor = std::make_unique<FakeBLESensor>(config);
    mCableSensor->mConnected = true;
    mCableUsb = std::make_unique<FakeUsbDriver>(0x0945, 1047);
    OnEngine([this] {
        // The interface is made on the engine and goes away with it, while the sensor and USB
        // driver it points to stay with the fixture until after that.
        mHardware->AddInterface(static_cast<TorvuInterface*>(new CabledWireless(mCableSensor.get(), mCableUsb.get())));
    });

    const rapidjson::Document reply = Ask("getDeviceList");
    ASSERT_TRUE(reply["result"].IsArray()) << Json(reply);
    const rapidjson::Value& devices = reply["result"];
    QStringList names;
    for (const rapidjson::Value& device : devices.GetArray())
        names << SensorTest::Text(device["DisplayName"]);
    // The search records come sorted by name, the cabled devices after them.
    EXPECT_EQ(names, (QStringList{"ABC-123-456", "Meter 666-777", "Probe 222-333", "Scale 444-555", "Cable-654-321"}))
            << "no id 0, no type 20";
    // Comparing the text pins the order of the members as well as their values. Type 1047 has an
    // icon, HasLoggedData taken from the record, and logging support.
    EXPECT_EQ(Json(devices[0]),
              R"({"DisplayName":"ABC-123-456","IsConnected":false,"IsConnectedViaUSB":false,"DeviceId":33350208,)"
              R"("RSSI":-61,"distance":2.25,"InterfaceType":1047,"InterfaceSubType":0,)"
              R"("IconName":"./images/Wireless1047.png","originalName":"ABC-123-456","updateAvailable":true,)"
              R"("IsBLEDevice":true,"HasLoggedData":true,"SupportsLogging":true})");
    // Type 1024 counts as a BLE device but has no IconName or HasLoggedData, and SupportsLogging
    // is false. The id is computed from the name, since the first test already checks that
    // calculation.
    EXPECT_EQ(Json(devices[2]),
              "{\"DisplayName\":\"Probe 222-333\",\"IsConnected\":false,\"IsConnectedViaUSB\":false,\"DeviceId\":"
                      + std::to_string(SensorHandler::DeviceIdFromName(QStringLiteral("Probe 222-333")))
                      + R"(,"RSSI":-60,"distance":1.5,"InterfaceType":1024,"InterfaceSubType":0,"originalName":"Probe 222-333",)"
                        R"("updateAvailable":true,"IsBLEDevice":true,"SupportsLogging":false})");
    EXPECT_TRUE(devices[3]["IsBLEDevice"].GetBool()) << "type 18";
    EXPECT_FALSE(devices[3].HasMember("originalName"));
    // Index 1 is "Meter 666-777", moved up by the sorting. Type 7 is no BLE device, and its
    // connected state comes straight from the search record.
    EXPECT_FALSE(devices[1]["IsBLEDevice"].GetBool());
    EXPECT_TRUE(devices[1]["IsConnected"].GetBool());
    const rapidjson::Value& cable = devices[4];
    EXPECT_TRUE(cable["IsConnected"].GetBool());
    EXPECT_TRUE(cable["IsConnectedViaUSB"].GetBool());
    EXPECT_TRUE(cable["HasLoggedData"].GetBool());
    // A cabled device has no search record behind it, so signal strength and distance are both
    // reported as 0.
    EXPECT_EQ(cable["RSSI"].GetInt(), 0);
    EXPECT_EQ(cable["distance"].GetDouble(), 0.0);
}

TEST_F(SensorHandlerWirelessTest, ConnectTakesTheFirstRecordOfTheIdAndReportsFailuresPlainly)
{
    // The first two names are too short for an id, so both records have the id 0. That makes
    // visible which one a request for 0 picks: "ABC12", the earlier one.
    OstranaTest::ShimScanner().mDevices = {Found(QStringLiteral("ABC12"), 1047), Found(QStringLiteral("XY1"), 1047),
                                           Found(QStringLiteral("ABC-123-456"), 1047)};
    // No record has this id, so the answer has no DisplayName. Once a record matches, its name is
    // given even if connecting fails.
    EXPECT_EQ(Connect(R"({"deviceId":12345})"), R"({"IsConnected":false})");
    // No id, an id of another kind and 0 all name the first record whose id is 0.
    for (const char* params : {"{}", R"({"deviceId":"33350208"})", R"({"deviceId":0})", R"({"deviceId":0.5})"}) {
        SCOPED_TRACE(params);
        EXPECT_EQ(Connect(params), R"({"DisplayName":"ABC12","IsConnected":false})");
    }
    // The record is found by its id, but no fake sensor stands behind it in this test, so the
    // connection itself fails.
    EXPECT_EQ(Connect(R"({"deviceId":33350208})"), R"({"DisplayName":"ABC-123-456","IsConnected":false})")
            << "no such radio device";
}

TEST_F(SensorHandlerWirelessTest, AConnectedDeviceIsDescribedLoggedInAndLetGo)
{
    FakeBLESensorConfig config;
    config.mName = QStringLiteral("Temp 123-456");
    config.mDeviceMemory = true;
    AddFake(config);
    const quint32 id = SensorHandler::DeviceIdFromName(config.mName);
    const rapidjson::Document connected = Ask("connect", "{\"deviceId\":" + std::to_string(id) + "}");
    const rapidjson::Value& device = connected["result"];
    ASSERT_TRUE(device.IsObject()) << Json(connected);
    ASSERT_TRUE(device["IsConnected"].GetBool()) << Json(device);
    QStringList members;
    for (auto it = device.MemberBegin(); it != device.MemberEnd(); ++it)
        members << QString::fromLatin1(it->name.GetString());
    // RapidJSON iterates members in the order they were added, so this checks the order of the
    // description as well as its contents.
    EXPECT_EQ(members, (QStringList{"InterfaceEUID", "InterfaceType", "InterfaceSubType", "DeviceId", "SupportsLogging",
                                    "IsConnected", "IsConnectedViaUSB", "IconName", "FirmwareVersion",
                                    "BatteryLevelPercent", "IsBatteryLow", "DisplayName", "ShowBattery", "IsBLEDevice",
                                    "HasLoggedData"}));
    EXPECT_EQ(device["DeviceId"].GetInt(), int(id));
    EXPECT_EQ(device["InterfaceType"].GetInt(), 1047);
    EXPECT_EQ(SensorTest::Text(device["DisplayName"]), config.mName);
    EXPECT_FALSE(device["IsConnectedViaUSB"].GetBool());
    EXPECT_TRUE(device["ShowBattery"].GetBool());
    EXPECT_FALSE(device["HasLoggedData"].GetBool()) << "an empty log";
    const std::string interfaceId = SensorTest::Text(device["InterfaceEUID"]).toStdString();

    const rapidjson::Document listed = Ask("getConnectedDeviceInfo");
    ASSERT_EQ(listed["result"].Size(), 1u) << Json(listed);
    EXPECT_EQ(Json(listed["result"][0]["InterfaceEUID"]), "\"" + interfaceId + "\"");
    EXPECT_EQ(listed["result"][0]["DeviceId"].GetInt(), int(id));

    // Left without its closing brace on purpose: each request below adds its own members and then
    // closes the object.
    const std::string named = R"({"interfaceEUID":")" + interfaceId + "\"";
    FakeBLESensor* fake = nullptr;
    // The fake is fetched through the connected interface's driver, so the checks below look at
    // the very device the connection speaks to. The cast is valid because the scanner holds
    // nothing but fakes here.
    OnEngine([&] { fake = static_cast<FakeBLESensor*>(mHardware->GetInterface(ExperimentUID(QString::fromStdString(interfaceId)))->GetBLEDriver()->GetBLEDevice()); });
    ASSERT_NE(fake, nullptr);
    // Rates that are no list start nothing.
    EXPECT_EQ(Result("startRemoteDataLogging", named + R"(,"deferLogging":false,"sampleRates":{"a":1}})"), "false");
    fake->Flush();
    EXPECT_FALSE(fake->IsLogging());
    // Three faulty inputs, two outcomes: an object in place of the list is answered with false,
    // while a list with an element that is no number, or no list at all, rejects the request.
    EXPECT_TRUE(IsRejected(Ask("startRemoteDataLogging", named + R"(,"deferLogging":false,"sampleRates":[100000,"x"]})")));
    EXPECT_TRUE(IsRejected(Ask("startRemoteDataLogging", named + R"(,"deferLogging":false})")));
    EXPECT_EQ(Result("startRemoteDataLogging", named + R"(,"deferLogging":false,"sampleRates":[100000]})"), "true");
    fake->Flush();
    EXPECT_TRUE(fake->IsLogging());

    const rapidjson::Document stamp = Ask("getLoggedDataTimeStamp", named + "}");
    EXPECT_TRUE(stamp["result"].GetBool());
    EXPECT_TRUE(stamp["timeStamp"].IsInt64()) << Json(stamp);
    // The duration comes back in the timeStamp member next to the result, as the time stamp does.
    // The rates go under sampleRateArray here, not sampleRates as when logging is started.
    const rapidjson::Document duration = Ask("getLoggingDuration", named + R"(,"sampleRateArray":[0.1]})");
    EXPECT_TRUE(duration["result"].GetBool());
    EXPECT_TRUE(duration["timeStamp"].IsInt64());
    EXPECT_FALSE(duration["lowBattery"].GetBool());
    EXPECT_TRUE(IsRejected(Ask("getLoggingDuration", named + R"(,"sampleRateArray":[true]})")));

    // The device refuses to delete its log: the answer stays true.
    fake->config().mErrorCommands.insert(TorvuBLEProtocol::DELETE_NVR);
    EXPECT_EQ(Result("eraseLoggedData", named + "}"), "true");

    EXPECT_EQ(Result("disconnect", named + "}"), "true");
    EXPECT_EQ(Result("getConnectedDeviceInfo"), "[]");
    // An id that names no interface is no error: each of these requests answers false. The time
    // stamp reply then has no timeStamp member at all.
    const std::string unknown = R"({"interfaceEUID":"{00000000-0000-0000-0000-0000000000ff}")";
    EXPECT_EQ(Result("disconnect", unknown + "}"), "false");
    EXPECT_EQ(Json(Ask("getLoggedDataTimeStamp", unknown + "}")), R"({"jsonrpc":"2.0","id":"s1","result":false})");
    EXPECT_EQ(Result("getLoggingDuration", unknown + R"(,"sampleRateArray":[]})"), "false");
    EXPECT_EQ(Result("eraseLoggedData", unknown + "}"), "false");
    EXPECT_EQ(Result("startRemoteDataLogging", unknown + R"(,"deferLogging":true,"sampleRates":[]})"), "false");
}

// The start condition's trigger goes to the hardware's trigger state in its
// fixed order before the device logs; the stop condition sets its length.
TEST_F(SensorHandlerWirelessTest, ARemoteLoggingStartTriggerIsConfiguredInItsOrder)
{
    // The probe that supplies the trigger measurement sits on the fixture's hardware, while the
    // device that logs is added to a separate FakeHardware. The handler must find each by its id.
    TorvuSensor* probe = PlugAlone(7);
    const std::string measurement = Id(Measurement(probe, 1));
    std::unique_ptr<OstranaTest::FakeHardware> hardware;
    RecordingTriggerState trigger;
    OstranaTest::FakeInterface* device = nullptr;
    OnEngine([&] {
        hardware = std::make_unique<OstranaTest::FakeHardware>();
        // The recorder stands in for the hardware's trigger state and notes each setter call as
        // text, which is how the order can be compared.
        hardware->mTriggerStateInUse = &trigger;
        device = hardware->AddInterface(ZData::InterfaceType::Enum(1047), QString());
    });
    const std::string named = "{\"interfaceEUID\":\"" + device->mEUID.toString().toStdString()
                              + R"(","deferLogging":true,"sampleRates":[0.1,0.5])";
    // Each value shows up in one expected call: TriggerMode 2 in SetMode(2), PreRecordTime 0.5 in
    // SetPreTriggerSize(0.5) and the threshold 2.5 in SetLevel(2.5).
    const std::string start = R"(,"startCondition":{"Enabled":true,"Type":1,"MeasurementEUID":")" + measurement
                              + R"(","TriggerMode":2,"PreRecordTime":0.5,"Threshold":{"Value":2.5}})";
    struct Case
    {
        std::string extra;
        QStringList calls;
    };
    // The closing 10000 is the length used when no stop condition applies: none given, one that is
    // disabled, or one of type 1.
    const QStringList full{"SetHardwareConditionTriggering(true)", "SetOneShot(true)", "SetSource(A)",
                           "SetLevel(2.5)", "SetMode(2)", "SetPreTriggerSize(0.5)", "SetPostTriggerSize(10000)"};
    // An enabled stop condition of type 0 replaces only the last call: its threshold value 30
    // becomes SetPostTriggerSize(30).
    QStringList stopped = full;
    stopped.last() = QStringLiteral("SetPostTriggerSize(30)");
    QStringList noPre = full;
    // Index 5 is SetPreTriggerSize, which is not called when PreRecordTime is 0.
    noPre.removeAt(5);
    const Case cases[] = {
        {start, full},
        {start + R"(,"stopCondition":{"Enabled":true,"Type":0,"Threshold":{"Value":30,"UnitType":256}})", stopped},
        {start + R"(,"stopCondition":{"Enabled":false,"Type":0})", full},
        {start + R"(,"stopCondition":{"Enabled":true,"Type":1})", full},
        {R"(,"startCondition":{"Enabled":true,"Type":1,"MeasurementEUID":")" + measurement
                 + R"(","TriggerMode":3,"PreRecordTime":0,"Threshold":{"Value":2.5}})",
         [&] {
             // The mode still sits at index 4, because the removed call came after it.
             QStringList calls = noPre;
             calls[4] = QStringLiteral("SetMode(3)");
             return calls;
         }()},
        {R"(,"startCondition":{"Enabled":true,"Type":1,"MeasurementEUID":")" + measurement
                 + R"(","TriggerMode":6,"PreRecordTime":0.5})",
         {}},
        {R"(,"startCondition":{"Enabled":true,"Type":1,"MeasurementEUID":"{00000000-0000-0000-0000-0000000000ff}"})", {}},
        {R"(,"startCondition":{"Enabled":false,"Type":1})", {}},
        {R"(,"startCondition":"not an object","stopCondition":7)", {}},
    };
    // The cases with an empty call list (mode 6, an unknown measurement, a disabled condition,
    // conditions that are no objects) set no trigger at all, yet logging still starts and the
    // answer is true.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        // Both recorders are shared by all cases, so each case must start with empty lists.
        trigger.mCalls.clear();
        device->mLoggingCalls.clear();
        EXPECT_EQ(Result("startRemoteDataLogging", named + c.extra + "}"), "true");
        EXPECT_EQ(trigger.mCalls, c.calls);
        EXPECT_EQ(device->mLoggingCalls, QStringList{QStringLiteral("StartDataLogging(0.1,0.5;true)")});
    }
    // A condition member of another kind, once read, rejects the request before anything is set.
    for (const std::string& extra :
         {std::string(R"(,"stopCondition":{"Enabled":"yes","Type":0})"),
          std::string(R"(,"stopCondition":{"Enabled":true,"Type":0,"Threshold":{"Value":30}})"),
          std::string(R"(,"startCondition":{"Enabled":true,"Type":1,"MeasurementEUID":")") + measurement
                  + R"(","TriggerMode":"2","PreRecordTime":0.5})",
          start + R"(,"stopCondition":{"Enabled":true,"Type":0,"Threshold":{"Value":"30","UnitType":1}})"}) {
        SCOPED_TRACE(extra);
        trigger.mCalls.clear();
        device->mLoggingCalls.clear();
        // The last case pairs a valid start condition with a threshold value given as text. That
        // no call is recorded shows that both conditions are read completely before the trigger is
        // touched.
        EXPECT_TRUE(IsRejected(Ask("startRemoteDataLogging", named + extra + "}")));
        EXPECT_TRUE(trigger.mCalls.isEmpty());
        EXPECT_TRUE(device->mLoggingCalls.isEmpty());
    }
    // Released on the engine, where it was made, and while the trigger it points to still exists.
    OnEngine([&] { hardware.reset(); });
}

TEST_F(SensorHandlerWirelessTest, TheLoggingScreenGetsTheDevicesSensorsAndWhatTheyCanTrigger)
{
    // Without an id the answer is an empty object; an id that names no interface is echoed back
    // with empty lists. A number for forRemoteLogging is rejected, as it must be a boolean.
    EXPECT_EQ(Result("getSensorEUIDs"), "{}");
    EXPECT_EQ(Result("getSensorEUIDs", R"({"interfaceEUID":"{00000000-0000-0000-0000-0000000000ff}"})"),
              R"({"InterfaceEUID":"{00000000-0000-0000-0000-0000000000ff}","sensorList":[],"sensorOnOffList":[],)"
              R"("prefersNoLoggingList":[],"supportsTrigger":false})");
    EXPECT_TRUE(IsRejected(Ask("getSensorEUIDs", R"({"interfaceEUID":"x","forRemoteLogging":1})")));

    FakeWiredInterface* counter = AddInterface(1064);
    TorvuSensor* force = Plug(counter, 301);
    TorvuSensor* quiet = Plug(counter, 2086);
    TorvuSensor* second = Plug(counter, 301);
    OnEngine([&] {
        // One sensor is turned off and also made an associated sensor, between two of the same
        // type 301, so every list in the reply has to tell the middle one apart.
        quiet->SetSensorTurnedOn(false);
        counter->mAssociatedSensors = {quiet};
    });
    const std::string named = "{\"interfaceEUID\":\"" + counter->GetInterfaceEUID().toString().toStdString() + "\"";
    const std::string ids = "[\"" + Id(force) + "\",\"" + Id(quiet) + "\",\"" + Id(second) + "\"]";
    // The lists run in parallel in plugging order: position 1 is the quiet sensor, off and
    // preferring no logging. It is missing from triggerSensorList, which names only the two
    // others. The substr call strips the outer brackets from the associated list, so that "[a]"
    // becomes "a" inside the expected array.
    EXPECT_EQ(Result("getSensorEUIDs", named + R"(,"forRemoteLogging":true})"),
              "{\"InterfaceEUID\":\"" + counter->GetInterfaceEUID().toString().toStdString() + "\",\"sensorList\":" + ids
                      + R"(,"sensorOnOffList":[true,false,true],"prefersNoLoggingList":[false,true,false],)"
                        R"("supportsTrigger":true,"triggerSensorList":[")"
                      + Id(force) + "\",\"" + Id(second) + R"("],"AssociatedSensorList":[)"
                      + Result("getAssociatedSensorList").substr(1, Result("getAssociatedSensorList").size() - 2)
                      + R"(],"DisdainsCommonSamplingRate":true})");
    // Without remote logging: the interface decides about the trigger, nobody prefers not to log.
    const std::string local = Result("getSensorEUIDs", named + "}");
    // The closing brace is part of the search text: supportsTrigger must be the last member, so no
    // trigger or associated list follows it.
    EXPECT_NE(local.find(R"("prefersNoLoggingList":[false,false,false],"supportsTrigger":false})"), std::string::npos)
            << local;
    // Only the interface's own flag changes, and supportsTrigger follows it.
    OnEngine([&] { counter->mHardwareTrigger = true; });
    EXPECT_NE(Result("getSensorEUIDs", named + "}").find(R"("supportsTrigger":true})"), std::string::npos);
}

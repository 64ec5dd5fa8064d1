// The shim's sensor list, configuration dialog, ion-selective measurements and
// adapter operations on a started engine (shim, repository and the real
// hardware manager) with a universal interface and wired digital adapters.
#include "Engine/EngineFixture.h"
#include "FakeHardware.h"
#include "FakeWiredInterface.h"

#include "Camera/CameraAdapter.h"
#include "Camera/FakeCameraDriver.h"
#include "RecordingJavascriptSink.h"
#include "viewmodels/ExperimentControlViewModel.h"
#include "hardware/TorvuLibShim.h"
#include "request/JSONDocument.h"

#include "Channels/TorvuInterfaceChannel.h"
#include "Hardware/TorvuHardware.h"
#include "Interfaces/TrelisDigitalInterface.h"
#include "Repository/IRepository.h"
#include "Resources/ZHWResourceInfo.h"
#include "Sources/ISensorMeasurement.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/IZelka.h"

#include <memory>
#include <string>
#include <vector>

using EngineTest::RunOnEngine;
using OstranaTest::FakeWiredInterface;

namespace {

// Boots the engine on a small catalogue and drives the shim through its listing, configuration,
// calibration and adapter calls. Sensors and adapters come into being by catalogue ID, either
// plugged into a fake interface or added unconnected, and the shim finds them again as VLSSensor
// records by the sensor's unique ID. Results are read from three places: the JSON reply, the
// returned flag with the created ID, and the sensor that sits on a channel afterwards. The
// attributes in the catalogue are the expected values of many checks, so a changed ID, constant,
// flag or order here changes what the tests must expect.
const char* kCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="7" Name="Probe" DefaultRate="10Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="221" Name="Analog adapter" DefaultRate="10Hz"><Measurement ID="1" Name="V" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="266" Name="Photogate adapter" DefaultRate="50Hz"><Measurement ID="1" Name="State" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="2055" Name="Second photogate adapter" DefaultRate="50Hz"><Measurement ID="1" Name="State" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="1129" Name="Two-input adapter" DefaultRate="50Hz"><Measurement ID="1" Name="State" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="23001" Name="Gate" NumInputs="1" DefaultRate="1Hz"><Measurement ID="1" Name="Gate time" TimerTest="B0B1"/>
<Measurement ID="100" Name="Spacing" Type="Constant" Value="0.1"/><Measurement ID="101" Name="Flag" Type="Constant" Value="0.2"/>
<Measurement ID="102" Name="Length" Type="Constant" Value="0.3"/><Measurement ID="103" Name="Extra" Type="Constant" Value="0.4"/></Sensor>
<Sensor ID="23002" Name="Two gates" NumInputs="2" PholexChannels="1,2" DefaultRate="1Hz"><Measurement ID="1" Name="Time" TimerTest="B0B1"/></Sensor>
<Sensor ID="23003" Name="Three gates" NumInputs="3" DefaultRate="1Hz"><Measurement ID="1" Name="Time" TimerTest="B0B1"/></Sensor>
<Sensor ID="23011" Name="Pendulum" NumInputs="1" DefaultRate="1Hz"><Measurement ID="1" Name="Period" TimerTest="B0B1"/></Sensor>
<Sensor ID="23050" Name="UK gate" NumInputs="1" DefaultRate="1Hz"><Measurement ID="1" Name="Time" TimerTest="B0B1"/></Sensor>
<Sensor ID="2021" Name="Ion" DefaultRate="10Hz">
<Measurement ID="1" Name="Nitrate" Type="RawAnalog" DataSize="2" IsISE="1" Precision="3" Accuracy="0.5"/>
<Measurement ID="2" Name="Calcium" Type="RawAnalog" DataSize="2" IsISE="1" UserCalType="Ysi"/>
<Measurement ID="3" Name="Chloride" Type="UserCal" CalFlags="0,1,0,1" IsISE="1"/>
<Measurement ID="4" Name="Ammonium" Type="UserCal" CalFlags="0,1,0,0" IsISE="1"/></Sensor>
<Sensor ID="2033" Name="Cart" DefaultRate="10Hz"><Measurement ID="1" Name="X" Type="RawAnalog" DataSize="2"/>
<Measurement ID="101" Name="Mass" Type="Constant" Value="1"/><Measurement ID="102" Name="Wheel" Type="Constant" Value="2"/></Sensor>
<Sensor ID="2041" Name="Oxygen" DefaultRate="10Hz">
<Measurement ID="1" Name="O2" Type="RawAnalog" DataSize="2" IsDefaultMeas="1"/></Sensor>
<Sensor ID="2059" Name="Ranged" DefaultRate="10Hz"><Measurement ID="1" Name="R" Type="RawAnalog" DataSize="2"/>
<Measurement ID="5" Name="Range" Type="Constant" Value="20" Values="Ten:10:Twenty:20:Thirty:30" HasCustom="1" IsRange="1"/></Sensor>
<Sensor ID="3100" Name="Chooser" DefaultRate="10Hz"><Measurement ID="1" Name="R" Type="RawAnalog" DataSize="2"/>
<Measurement ID="5" Name="Range" Type="Constant" Value="25" Values="Ten:10:Twenty:20:Thirty:30" HasCustom="1"
 IsRange="1" Description="RangeHelp" CustomNameTag="OwnRange"/>
<Measurement ID="6" Name="Sound" Type="Constant" Value="343" ConstType="SpeedOfSound"/></Sensor>
<Sensor ID="31000" Name="Hidden" DefaultRate="10Hz"><Measurement ID="1" Name="H" Type="RawAnalog" DataSize="2"/></Sensor>
</Sensors><SensorGroups><Group ID="30" SensorIDs="31000"/></SensorGroups></Datasheets>)";

// The writer emits compact text without spaces, so expectations can compare whole objects, member
// order included, or search for fragments such as "sensorId":7. Such a fragment would also match
// an ID that merely begins with 7; the catalogue has only the one. The text is copied into the
// returned string before the local buffer goes away.
std::string Json(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// Takes a position in the channel list, not a channel number; the two agree only on the universal
// interface built below. The position must be in range, and the cast is unchecked, so the
// interface has to hold TorvuInterfaceChannel objects.
TorvuInterfaceChannel* Channel(Zelka::IInterface* interface, int position)
{
    return static_cast<TorvuInterfaceChannel*>(interface->Channels().at(position));
}

} // namespace

// Gives each test a freshly started engine and the two singletons it works on. Test bodies go
// through OnEngine, and the helpers build hardware there before a shim call is made.
class ShimListingTest : public EngineFixture
{
protected:
    // The order matters: the base class provides the resource folder, the catalogue is written
    // into it, and only then does the controller start, so the sensor IDs used below are known to
    // the engine. The singletons are fetched last, once the engine is up.
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(OstraTest::WriteFile(mResources.path() + QStringLiteral("/Sensors/datasheets.xml"),
                                         QByteArray(kCatalogue)));
        StartController();
        ASSERT_TRUE(Started());
        OnEngine([this] {
            mShim = TorvuLibShim::GetInstance();
            mHardware = TorvuHardware::Instance();
        });
        // A failed assertion inside OnEngine leaves only the lambda or OnEngine itself, not SetUp.
        // The pointers are therefore checked again here, where a failure really ends the setup.
        ASSERT_NE(mShim, nullptr);
        ASSERT_NE(mHardware, nullptr);
    }
    void TearDown() override
    {
        // The camera adapter is a singleton that one test points at mCameras, a member of this
        // fixture. Clearing the driver keeps it from holding the address of a destroyed object
        // when the next test runs.
        CameraAdapter::getInstance()->setDriver(nullptr);
        EngineFixture::TearDown();
    }

    // Relies on RunOnEngine finishing the work before it returns: lambdas capture locals by
    // reference and SetUp reads the pointers straight afterwards. A fatal assertion within the
    // work ends that lambda only, so code after the call still runs.
    void OnEngine(const std::function<void()>& work) { ASSERT_TRUE(RunOnEngine(work)); }

    // Lives in the fixture rather than in a test body so that it outlasts the test until TearDown
    // has detached it from the camera adapter.
    OstranaTest::FakeCameraDriver mCameras;

    // Channel numbers 0 to lastChannel at list positions 0 to lastChannel (ports
    // 2 and 3 analog, 6 and 7 digital with plug detection), then the output.
    FakeWiredInterface* AddUniversalInterface(int lastChannel = 7, bool withOutput = true)
    {
        // The interface is allocated here and handed to the hardware manager; the tests keep the
        // pointer for access only and never delete it. With the defaults the list has nine
        // entries: channels 0 to 7 and the output at position 8.
        auto* interface = new FakeWiredInterface(ZData::InterfaceType::Enum(22));
        // Set before AddInterface, so the hardware manager never sees this interface in an
        // unconnected state.
        interface->mConnectedToHardware = true;
        for (int id = 0; id <= lastChannel; ++id) {
            const bool digital = id == 6 || id == 7;
            interface->AddChannel(id, QStringLiteral("CH%1").arg(id), digital,
                                  digital ? Zelka::ChannelType::JXDigital : Zelka::ChannelType::Trelis);
        }
        // The output takes the position after the last channel. With lastChannel 5 it sits at
        // position 6, where a digital port would otherwise be, and with lastChannel 2 it would
        // fill position 3, which is why one test leaves it out.
        if (withOutput)
            interface->AppendOutputChannel(Zelka::OutputDeviceType::Enum(6), false);
        mHardware->AddInterface(static_cast<TorvuInterface*>(interface));
        return interface;
    }
    // An adapter on the wired digital-adapter interface; its inputs report no probe.
    VLSSensor* AddAdapter(int id)
    {
        // Expectations are used instead of assertions because a function that returns a value
        // cannot use the fatal form. Callers must check the result for null before they use it.
        TorvuSensor* adapter = mHardware->AddUnconnectedSensor(id);
        EXPECT_NE(adapter, nullptr);
        // Clearing the flag gives a known start: a test then marks the input that is to carry a
        // probe by setting mConnected itself, which decides where a timer is placed.
        for (Zelka::IInterfaceChannel* input : Inputs(adapter))
            static_cast<TorvuInterfaceChannel*>(input)->mConnected = false;
        VLSSensor* record = adapter ? mShim->GetSensorFromSensorEUID(adapter->GetUniqueID()) : nullptr;
        EXPECT_NE(record, nullptr);
        return record;
    }
    Zelka::InterfaceChannelCollection Inputs(Zelka::ISensor* adapter)
    {
        // The digital-adapter interface may not exist yet, in which case the collection is empty.
        // Callers check its size or know that an adapter was added before they index into it.
        TrelisDigitalInterface* digital = mHardware->GetTrelisDigitalInterface();
        return digital ? digital->GetChannelsForDigitalAdapter(static_cast<TorvuSensor*>(adapter))
                       : Zelka::InterfaceChannelCollection();
    }
    TorvuSensor* Plug(FakeWiredInterface* interface, int position, int id)
    {
        // The position is a list index: on a wired interface whose first channel is number 1, that
        // channel is reached with position 0. The single-element collection makes this a one-input
        // sensor.
        return interface->AddSensor(Zelka::InterfaceChannelCollection{interface->Channels().at(position)}, id,
                                    false, false);
    }
    // Adapting the page port answers false and creates no sensor.
    void ExpectPortTakesNothing(int port, int sensorId)
    {
        // Counted after the interface is in place, so only the adapt call can change it. The count
        // catches a sensor that was created and left behind although the call answered false.
        const int sensors = mHardware->GetSensors().size();
        ExperimentUID created;
        EXPECT_FALSE(mShim->AdaptSensor(port, sensorId, -1, created));
        EXPECT_EQ(mHardware->GetSensors().size(), sensors);
        EXPECT_TRUE(created.isNull());
    }
    // The flags and the filter pass straight to the shim, in the order measurements, calibration,
    // cameras, configuration. A null filter, the default, does not limit the list to one
    // interface. The text form suits checks that something is present or absent.
    std::string SensorList(bool all, bool calibratable, bool cameras, bool config, ExperimentUID filter = {})
    {
        JSONDocument reply("1");
        mShim->GetSensorAndChannelList(all, calibratable, cameras, config, filter, reply);
        return Json(reply["result"]);
    }

    // Both are singletons obtained in SetUp; the fixture does not own them.
    TorvuLibShim* mShim = nullptr;
    TorvuHardware* mHardware = nullptr;
};

// Checks the helper rather than the shim: later tests name a port by its list position, and their
// expectations would point at the wrong channel if number and position drifted apart.
TEST_F(ShimListingTest, TheUniversalInterfaceListsChannelNumberNAtPositionN)
{
    OnEngine([this] {
        FakeWiredInterface* interface = AddUniversalInterface();
        for (int n : {2, 3, 6, 7})
            EXPECT_EQ(interface->Channels().at(n)->GetChannelID(), n);
    });
}

TEST_F(ShimListingTest, TheSensorListLeavesOutHiddenAndLinkedSensorsAndFiltersByInterface)
{
    // The driver is set before the engine work, so the names are in place when the list asks for
    // cameras. Their order here becomes cameraIndex in the reply.
    mCameras.SetNames({"Front", "Back"});
    CameraAdapter::getInstance()->setDriver(&mCameras);
    OnEngine([this] {
        FakeWiredInterface* interface = AddUniversalInterface();
        Plug(interface, 2, 7);
        // Sensor 31000 is plugged in like the probe and has a datasheet, but the catalogue puts it
        // in sensor group 30. That group is what must keep it out of the list.
        Plug(interface, 3, 31000);
        // This adapter is on no channel of the universal interface. It therefore appears in the
        // unfiltered list and has to vanish once the list is limited to that interface.
        TorvuSensor* analog = mHardware->AddUnconnectedSensor(221);
        ASSERT_NE(analog, nullptr);

        JSONDocument reply("1");
        mShim->GetSensorAndChannelList(false, false, true, false, ExperimentUID(), reply);
        const rapidjson::Value& result = reply["result"];
        ASSERT_TRUE(result["sensorList"].IsArray());
        QStringList ids;
        for (const rapidjson::Value& sensor : result["sensorList"].GetArray()) {
            ids << QString::number(sensor["sensorId"].GetInt());
            // The measurements member stays present as an empty array when measurements were not
            // asked for, so a reader of the reply can iterate over it without testing for it.
            EXPECT_TRUE(sensor["measurements"].IsArray() && sensor["measurements"].Empty());
        }
        EXPECT_TRUE(ids.contains(QStringLiteral("7"))) << ids.join(',').toStdString();
        EXPECT_TRUE(ids.contains(QStringLiteral("221")));
        EXPECT_FALSE(ids.contains(QStringLiteral("31000")));
        EXPECT_TRUE(result.HasMember("digitalChannels"));
        EXPECT_TRUE(result.HasMember("analogChannels"));
        EXPECT_EQ(Json(result["cameraList"]), R"([{"cameraName":"Front","cameraIndex":0,"previewASAP":false},)"
                                              R"({"cameraName":"Back","cameraIndex":1,"previewASAP":false}])");

        // The camera flag is still true, yet a filter on one interface drops the camera list and
        // both channel lists and leaves only the sensors plugged into that interface.
        const std::string filtered = SensorList(false, false, true, false, interface->GetInterfaceEUID());
        EXPECT_EQ(filtered.find("digitalChannels"), std::string::npos);
        EXPECT_EQ(filtered.find("analogChannels"), std::string::npos);
        EXPECT_EQ(filtered.find("cameraList"), std::string::npos);
        EXPECT_NE(filtered.find("\"sensorId\":7"), std::string::npos) << filtered;
        EXPECT_EQ(filtered.find("Analog adapter"), std::string::npos);
    });
}

TEST_F(ShimListingTest, ALinkedDigitalAdapterIsMissingFromTheListAndTheAnalogAdapterStays)
{
    OnEngine([this] {
        VLSSensor* adapter = AddAdapter(1129);
        ASSERT_NE(adapter, nullptr);
        // Establishes that the adapter is listed while unlinked; otherwise its absence after the
        // adapt call would prove nothing.
        EXPECT_NE(SensorList(false, false, false, false).find("\"sensorId\":1129"), std::string::npos);
        ExperimentUID created;
        ASSERT_TRUE(mShim->AdaptSensor(adapter, 1, -1, false, created));
        EXPECT_EQ(SensorList(false, false, false, false).find("\"sensorId\":1129"), std::string::npos);
        const std::string list = SensorList(false, false, false, false);
        // The timer takes the adapter's place in the list. The three members are matched as one
        // run of text, so their order in the reply counts as well as their values.
        EXPECT_NE(list.find("\"sensorIsTimer\":true,\"timerType\":1,\"sensorType\":6"), std::string::npos) << list;
    });
}

TEST_F(ShimListingTest, MeasurementsAreListedWhenAskedAndCalibratableSensorsListNoneForCalibration)
{
    OnEngine([this] {
        FakeWiredInterface* interface = AddUniversalInterface();
        TorvuSensor* oxygen = Plug(interface, 2, 2041);
        ASSERT_NE(oxygen, nullptr);
        JSONDocument reply("1");
        // Only calibration is asked for. The oxygen sensor's single measurement is raw analog, so
        // nothing is listed below it, although the sensor itself is marked as one to calibrate.
        mShim->GetSensorAndChannelList(false, true, false, false, interface->GetInterfaceEUID(), reply);
        ASSERT_EQ(reply["result"]["sensorList"].Size(), 1u);
        EXPECT_TRUE(reply["result"]["sensorList"][0]["measurements"].Empty());
        EXPECT_TRUE(reply["result"]["sensorList"][0]["calibrateSensor"].GetBool());

        JSONDocument all("2");
        mShim->GetSensorAndChannelList(true, false, false, false, interface->GetInterfaceEUID(), all);
        const rapidjson::Value& measurements = all["result"]["sensorList"][0]["measurements"];
        ASSERT_EQ(measurements.Size(), 1u);
        EXPECT_EQ(measurements[0]["measurementId"].GetInt(), 1);
        EXPECT_TRUE(measurements[0]["IsDefaultMeas"].GetBool());
        EXPECT_FALSE(measurements[0]["IsCalibratable"].GetBool());
        // The calibration unit is written only for a calibratable measurement. The ion test checks
        // the opposite case, where the member has to be there.
        EXPECT_FALSE(measurements[0].HasMember("calibrationUnitName"));

        // A hand-made record is enough, since the call works from the sensor it points to. The
        // entries are appended to the array given and take their memory from the document, so the
        // array must not be used after the document is gone.
        VLSSensor record;
        record.mSensor = oxygen;
        rapidjson::Value array(rapidjson::kArrayType);
        EXPECT_TRUE(mShim->EnumerateMeasurements(&record, false, array, all.GetAllocator()));
        EXPECT_EQ(array.Size(), 1u);

        // A sensor whose measurements were never announced has no data sources.
        TorvuSensor* silent = mHardware->CreateSensor(7);
        ASSERT_NE(silent, nullptr);
        VLSSensor unannounced;
        unannounced.mSensor = silent;
        rapidjson::Value none(rapidjson::kArrayType);
        // False means that there was nothing to enumerate, and the array stays untouched. The same
        // sensor type answers with entries once its measurements have been announced by plugging
        // it in.
        EXPECT_FALSE(mShim->EnumerateMeasurements(&unannounced, false, none, all.GetAllocator()));
        EXPECT_TRUE(none.Empty());
        // CreateSensor did not register this sensor with the hardware manager, so the test has to
        // release it itself.
        delete silent;
    });
}

TEST_F(ShimListingTest, TheConfigurationObjectHasItsFixedMembersAndTheConstantChoices)
{
    OnEngine([this] {
        FakeWiredInterface* interface = AddUniversalInterface();
        TorvuSensor* probe = Plug(interface, 2, 7);
        TorvuSensor* chooser = Plug(interface, 3, 3100);
        ASSERT_TRUE(probe && chooser);

        JSONDocument unknown("1");
        // An ID that belongs to no sensor gives an empty object rather than an error or a missing
        // result.
        mShim->GetSensorConfigurationInfo(ExperimentUID::createUuid(), unknown);
        EXPECT_EQ(Json(unknown["result"]), "{}");

        JSONDocument minimal("2");
        mShim->GetSensorConfigurationInfo(probe->GetUniqueID(), minimal);
        // Comparing the whole text shows that a sensor without constants gets these members and no
        // others. The zero-on-start value is read from the sensor, so the test does not depend on
        // its default. Both placeholders are filled in one call.
        EXPECT_EQ(Json(minimal["result"]),
                  QStringLiteral(R"({"sensorEUID":"%1","sensorID":7,"shouldZeroOnStart":%2,)"
                                 R"("supportsZeroing":false,"properties":[]})")
                      .arg(probe->GetUniqueID().toString(),
                           probe->GetZeroOnStart() ? QStringLiteral("true") : QStringLiteral("false"))
                      .toStdString());

        JSONDocument choices("3");
        mShim->GetSensorConfigurationInfo(chooser->GetUniqueID(), choices);
        const rapidjson::Value& properties = choices["result"]["properties"];
        ASSERT_EQ(properties.Size(), 2u);
        std::vector<double> values;
        for (const rapidjson::Value& option : properties[0]["options"].GetArray())
            values.push_back(option["value"].GetDouble());
        // The catalogue offers 10, 20 and 30, but the current value 25 is none of them. As the
        // constant allows a custom value, the last option carries it, giving 10, 20, 25. Further
        // down the value is set to 20, one of the presets, and the list reads 10, 20, 30 again.
        EXPECT_EQ(values, (std::vector<double>{10, 20, 25}));
        EXPECT_TRUE(properties[0]["hasCustomValue"].GetBool());
        EXPECT_FALSE(properties[0]["useTextEdit"].GetBool());
        EXPECT_TRUE(properties[0]["isRange"].GetBool());
        // Both texts are looked up by their catalogue keys with the same resource object the
        // expectation uses, so the checks hold whatever language the strings are in.
        ZHWResourceInfo* strings = ZHWResourceInfo::Instance();
        EXPECT_EQ(properties[0]["propertyDescription"].GetString(),
                  strings->GetLocalizedDescription(QStringLiteral("RangeHelp")).toStdString());
        EXPECT_EQ(properties[0]["customName"].GetString(),
                  strings->GetLocalizedSensorMeasurementName(QStringLiteral("OwnRange")).toStdString());
        // A speed-of-sound constant is reduced to this one marker: neither its ID nor its value
        // 343 is sent. It still takes up a place in the array, so positions match the order of the
        // constants.
        EXPECT_EQ(Json(properties[1]), R"({"isSpeedOfSound":true})");

        Zelka::IMeasurement* range = chooser->GetConstants().at(0);
        // Changed on the sensor's own constant and not through the shim, which shows that the
        // options are worked out afresh from the current value on each request.
        range->SetConstantValue(20);
        JSONDocument chosen("4");
        mShim->GetSensorConfigurationInfo(chooser->GetUniqueID(), chosen);
        values.clear();
        for (const rapidjson::Value& option : chosen["result"]["properties"][0]["options"].GetArray())
            values.push_back(option["value"].GetDouble());
        EXPECT_EQ(values, (std::vector<double>{10, 20, 30}));

        // The ratio goes into the constant at position 1, here ID 6, which held 343 before. The
        // probe has no constants at all and is refused, as is a null sensor.
        EXPECT_TRUE(mShim->SetSensorDistanceRatio(chooser, 0.25));
        EXPECT_EQ(chooser->GetConstants().at(1)->GetConstantValue(), 0.25);
        EXPECT_FALSE(mShim->SetSensorDistanceRatio(probe, 0.25));
        EXPECT_FALSE(mShim->SetSensorDistanceRatio(nullptr, 0.25));
    });
}

TEST_F(ShimListingTest, RangesOfSensor2059AreNoRangesAndSensor2033ShowsOnlyItsWheel)
{
    OnEngine([this] {
        FakeWiredInterface* interface = AddUniversalInterface();
        TorvuSensor* ranged = Plug(interface, 2, 2059);
        TorvuSensor* cart = Plug(interface, 3, 2033);
        ASSERT_TRUE(ranged && cart);
        JSONDocument reply("1");
        mShim->GetSensorConfigurationInfo(ranged->GetUniqueID(), reply);
        // The constant of sensor 2059 carries IsRange="1" just like the one of sensor 3100, so the
        // marker is withheld because of the sensor ID and not because of the datasheet.
        EXPECT_FALSE(reply["result"]["properties"][0].HasMember("isRange"));
        JSONDocument wheel("2");
        mShim->GetSensorConfigurationInfo(cart->GetUniqueID(), wheel);
        const rapidjson::Value& properties = wheel["result"]["properties"];
        // The cart has two constants, 101 and 102, and only 102 is offered. Its restore value is
        // the 2 from the catalogue, and without a list of preset values it is edited as text.
        ASSERT_EQ(properties.Size(), 1u);
        EXPECT_EQ(properties[0]["measID"].GetInt(), 102);
        EXPECT_EQ(properties[0]["restoreConstantValue"].GetDouble(), 2.0);
        EXPECT_TRUE(properties[0]["useTextEdit"].GetBool());
    });
}

TEST_F(ShimListingTest, GainValuesBecomeGainIndexes)
{
    OnEngine([this] {
        FakeWiredInterface* interface = AddUniversalInterface();
        TorvuSensor* probe = Plug(interface, 2, 7);
        ASSERT_NE(probe, nullptr);
        // The probe starts without gain settings, and even a valid gain is refused then. The flag
        // set next is what opens the method for the table below.
        EXPECT_FALSE(mShim->SetAnalogSensorGain(probe, 10)) << "no gain settings";
        probe->mHasGainSettings = true;
        struct Case {
            int value;
            bool result;
            int index;
        };
        // Gains 1000, 100 and 10 map to indexes 3, 2 and 1. Other positive values fall to index 0:
        // 5 is accepted but not raised to the index of 10. A negative gain is refused.
        for (const Case& c : {Case{1000, true, 3}, Case{100, true, 2}, Case{10, true, 1}, Case{5, true, 0},
                              Case{1, true, 0}, Case{-1, false, 0}}) {
            SCOPED_TRACE(c.value);
            // Reset before each case, so that an index left by the previous gain cannot pass for
            // the result of this one.
            probe->mGainIndex = 0;
            EXPECT_EQ(mShim->SetAnalogSensorGain(probe, c.value), c.result);
            EXPECT_EQ(probe->GetGainIndex(), c.index);
        }
        // In the table the refused gain starts from index 0 and also expects 0, which cannot tell
        // "unchanged" from "reset to 0". Starting from 2 separates the two.
        probe->mGainIndex = 2;
        EXPECT_FALSE(mShim->SetAnalogSensorGain(probe, -1));
        EXPECT_EQ(probe->GetGainIndex(), 2) << "a refused value changes nothing";
    });
}

TEST_F(ShimListingTest, TimerConstantsAndUKTiming)
{
    OnEngine([this] {
        FakeWiredInterface* interface = AddUniversalInterface();
        TorvuSensor* gate = interface->AddSensor(
            Zelka::InterfaceChannelCollection{interface->Channels().at(6)}, 23001, false, false);
        TorvuSensor* uk = interface->AddSensor(Zelka::InterfaceChannelCollection{interface->Channels().at(7)},
                                               23050, false, false);
        TorvuSensor* pendulum = Plug(interface, 5, 23011);
        ASSERT_TRUE(gate && uk && pendulum);
        QVector<double> values;
        // The constants come back in catalogue order, 100 to 103.
        ASSERT_TRUE(mShim->GetTimerConstants(gate->GetUniqueID(), values));
        EXPECT_EQ(values, (QVector<double>{0.1, 0.2, 0.3, 0.4}));

        // The first argument must name the timer type the sensor really has. The ID passed here is
        // that of another timer, so nothing is written, which the values read back after the next
        // call rely on.
        EXPECT_FALSE(mShim->SetTimerConstants(23002, gate->GetUniqueID(), {1, 2, 3}));
        EXPECT_TRUE(mShim->SetTimerConstants(23001, gate->GetUniqueID(), {1, 2, 3}));
        values.clear();
        mShim->GetTimerConstants(gate->GetUniqueID(), values);
        // Values are written from the front, and constants beyond the end of the list keep theirs:
        // three numbers replace 0.1, 0.2 and 0.3, while 0.4 remains.
        EXPECT_EQ(values, (QVector<double>{1, 2, 3, 0.4}));

        // The first two numbers together choose the stored type and the last one becomes the mask:
        // 1 with 4 gives type 8, 2 with 4 gives type 20. A later call replaces the earlier type,
        // and a first number of 3 is refused.
        EXPECT_TRUE(mShim->SetUKTimingConfiguration(uk->GetUniqueID(), 1, 4, 3));
        EXPECT_EQ(int(uk->GetUKTimingConfigurationType()), 8);
        EXPECT_EQ(int(uk->GetUKTimingConfigurationMask()), 3);
        EXPECT_TRUE(mShim->SetUKTimingConfiguration(uk->GetUniqueID(), 2, 4, 1));
        EXPECT_EQ(int(uk->GetUKTimingConfigurationType()), 20);
        EXPECT_FALSE(mShim->SetUKTimingConfiguration(uk->GetUniqueID(), 3, 0, 1));
        EXPECT_FALSE(mShim->SetUKTimingConfiguration(gate->GetUniqueID(), 1, 4, 1)) << "no UK timer";
        EXPECT_FALSE(mShim->SetUKTimingConfiguration(pendulum->GetUniqueID(), 1, 4, 1)) << "no UK timer";
        // The refusal has to leave the type alone as well; neither 8, the result of the same
        // arguments on the UK gate, nor anything else derived from them may show up here.
        EXPECT_EQ(int(pendulum->GetUKTimingConfigurationType()), 32);
    });
}

TEST_F(ShimListingTest, IonSelectiveMeasurementsAreListedAndSwitched)
{
    OnEngine([this] {
        FakeWiredInterface* interface = AddUniversalInterface();
        TorvuSensor* ion = Plug(interface, 2, 2021);
        TorvuSensor* probe = Plug(interface, 3, 7);
        ASSERT_TRUE(ion && probe);
        VLSSensor* record = mShim->GetSensorFromSensorEUID(ion->GetUniqueID());
        ASSERT_NE(record, nullptr);

        JSONDocument empty("0");
        // Having no ion-selective measurement is no failure: the call answers true with an empty
        // array, which differs from a result that was never set.
        EXPECT_TRUE(mShim->EnumerateISEMeasurements(mShim->GetSensorFromSensorEUID(probe->GetUniqueID()), empty));
        EXPECT_EQ(Json(empty["result"]), "[]");

        // A unit without string-table key.
        ion->GetMeasurement(1)->mUnitType = ZData::UnitType::Enum(11008);
        JSONDocument reply("1");
        EXPECT_TRUE(mShim->EnumerateISEMeasurements(record, reply));
        const rapidjson::Value& list = reply["result"];
        ASSERT_EQ(list.Size(), 4u);
        // What a dialog should calibrate for one measurement. Entries are compared by position, so
        // they follow the order of the measurements in the catalogue.
        struct Flags {
            bool offset;
            bool slope;
        };
        // Preferred calibration types 0, 3, 1 and 2.
        const Flags flags[] = {{false, false}, {false, true}, {true, true}, {true, false}};
        // Type 0 asks for neither step and type 3, from UserCalType="Ysi", for the slope alone.
        // The user-calibration pair differs in the last of its CalFlags: 0,1,0,1 gives type 1 with
        // both steps, and 0,1,0,0 gives type 2 with the offset alone.
        for (rapidjson::SizeType i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list[i]["shouldCalibrateOffset"].GetBool(), flags[i].offset);
            EXPECT_EQ(list[i]["shouldCalibrateSlope"].GetBool(), flags[i].slope);
        }
        EXPECT_EQ(list[2]["measType"].GetInt(), 7);
        EXPECT_EQ(list[0]["measurementId"].GetInt(), 1);
        // Precision and accuracy are the catalogue attributes of Nitrate, 3 and 0.5, passed on as
        // numbers.
        EXPECT_EQ(list[0]["fixedPrecisionDigitsCount"].GetInt(), 3);
        EXPECT_EQ(list[0]["accuracy"].GetDouble(), 0.5);
        EXPECT_EQ(list[0]["measurementType"].GetInt(), 1000);
        EXPECT_TRUE(list[0]["isISE"].GetBool());
        EXPECT_FALSE(list[0]["shouldCalibrateOffset"].GetBool()) << "type 0";
        EXPECT_FALSE(list[0]["shouldCalibrateSlope"].GetBool());
        EXPECT_FALSE(list[1]["shouldCalibrateOffset"].GetBool()) << "type 3";
        EXPECT_TRUE(list[1]["shouldCalibrateSlope"].GetBool());
        EXPECT_STREQ(list[0]["units"].GetString(), list[0]["unitName"].GetString());
        EXPECT_EQ(list[0]["time"].GetInt(), 0);
        EXPECT_EQ(list[0]["sampleCount"].GetInt(), 1);
        EXPECT_EQ(list[0]["unitType"].GetInt(), 11008);
        EXPECT_EQ(list[0]["unitTranslationKey"].GetInt(), 0);
        EXPECT_EQ(list[0]["measurementEUID"].GetString(),
                  ion->GetMeasurement(1)->GetExperimentUID().toString().toStdString());

        // Only the user-calibration measurements when only those are asked for.
        JSONDocument calibration("2");
        mShim->GetSensorAndChannelList(false, true, false, false, interface->GetInterfaceEUID(), calibration);
        const rapidjson::Value& sensors = calibration["result"]["sensorList"];
        ASSERT_EQ(sensors.Size(), 2u);
        // The ion sensor and the probe both hang on the filtered interface, and the test makes no
        // assumption about which comes first.
        const rapidjson::Value& ionEntry = sensors[0]["sensorId"].GetInt() == 2021 ? sensors[0] : sensors[1];
        EXPECT_TRUE(ionEntry["configureISE"].GetBool());
        const rapidjson::Value& calibratable = ionEntry["measurements"];
        // All four measurements are ion-selective, but only 3 and 4 are of the user-calibration
        // type, so those two remain when calibration is the only thing asked for.
        ASSERT_EQ(calibratable.Size(), 2u);
        EXPECT_EQ(calibratable[0]["measurementId"].GetInt(), 3);
        EXPECT_TRUE(calibratable[0]["IsCalibratable"].GetBool());
        EXPECT_TRUE(calibratable[0].HasMember("calibrationUnitName"));
        EXPECT_TRUE(calibratable[0]["isISE"].GetBool());
        EXPECT_TRUE(calibratable[0]["enabled"].GetBool());
        const std::string text = Json(calibratable[0]);
        // A JSON object may hold the same member twice, and a lookup by name would not reveal it.
        // Equal first and last positions in the text prove that the member was written once.
        EXPECT_EQ(text.find("\"enabled\""), text.rfind("\"enabled\"")) << "one enabled member";

        // Without recorded data the disabled measurement leaves the visible ones.
        EXPECT_TRUE(mShim->ConfigureISEMeasurement(record, 1, 2));
        // The first number passed names the measurement to switch off, the second the one to
        // switch on. With 1 and 2, Nitrate leaves the visible measurements and Calcium is among
        // them, and the enabled flags agree.
        Zelka::MeasurementCollection visible = ion->Measurements(false);
        EXPECT_FALSE(visible.contains(ion->GetMeasurement(1)));
        EXPECT_TRUE(visible.contains(ion->GetMeasurement(2)));
        EXPECT_FALSE(ion->GetMeasurement(1)->IsEnabled());
        EXPECT_TRUE(ion->GetMeasurement(2)->IsEnabled());
    });
}

TEST_F(ShimListingTest, ADisabledIonMeasurementWithRecordedDataStaysVisible)
{
    OnEngine([this] {
        FakeWiredInterface* interface = AddUniversalInterface();
        TorvuSensor* ion = Plug(interface, 2, 2021);
        ASSERT_NE(ion, nullptr);
        VLSSensor* record = mShim->GetSensorFromSensorEUID(ion->GetUniqueID());
        // The repository keeps its own object for the measurement, found under the same unique ID.
        // The data set has to be added there, since that is where recorded data counts.
        ZData::ISensorMeasurement* recorded =
            ZData::Repository()->GetSensorMeasurement(ion->GetMeasurement(1)->GetExperimentUID());
        ASSERT_NE(recorded, nullptr);
        ExperimentUID set;
        recorded->CreatePredictionDataSet(set, QStringLiteral("Run 1"), 1, ZData::IndependentVariableType::Time);
        // Guards the meaning of the test: without a data set the measurement would be expected to
        // disappear, as in the test before.
        ASSERT_GT(recorded->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 0u);
        EXPECT_TRUE(mShim->ConfigureISEMeasurement(record, 1, 2));
        // Visible and enabled are separate states. The same switch that hides an empty measurement
        // only disables one that has data, so its recorded run can still be shown.
        EXPECT_TRUE(ion->Measurements(false).contains(ion->GetMeasurement(1)));
        EXPECT_FALSE(ion->GetMeasurement(1)->IsEnabled());
    });
}

TEST_F(ShimListingTest, AdaptingRefusesUnknownPortsAndMissingInterfaces)
{
    OnEngine([this] {
        ExperimentUID created;
        // No interface has been added yet, so the analog port 98 and the digital port 198 have
        // nothing to resolve to. Once the interface exists, 199 is still no port.
        EXPECT_FALSE(mShim->AdaptSensor(98, 7, -1, created));
        EXPECT_FALSE(mShim->AdaptSensor(198, 1, -1, created));
        AddUniversalInterface();
        EXPECT_FALSE(mShim->AdaptSensor(199, 7, -1, created));
        EXPECT_TRUE(created.isNull());

        // An ordinary wired interface whose only channel is number 1 at position 0. It carries a
        // plain probe, so the record passed to the adapt call exists but is not that of an
        // adapter.
        FakeWiredInterface* wired = new FakeWiredInterface(ZData::InterfaceType::Enum(3));
        wired->AddChannel(1, QStringLiteral("P1"));
        mHardware->AddInterface(static_cast<TorvuInterface*>(wired));
        TorvuSensor* plain = Plug(wired, 0, 7);
        ASSERT_NE(plain, nullptr);
        EXPECT_FALSE(mShim->AdaptSensor(mShim->GetSensorFromSensorEUID(plain->GetUniqueID()), 7, -1, false, created))
            << "no adapter";
    });
}

TEST_F(ShimListingTest, TheDigitalPortTakesATimerOnItsFirstOrProbedInput)
{
    OnEngine([this] {
        FakeWiredInterface* interface = AddUniversalInterface();
        ExperimentUID created;
        // Port 198 stands for the digital pair at positions 6 and 7. With no probe detected on
        // either, the timer goes to the first, and the number 1 selects timer 23001.
        ASSERT_TRUE(mShim->AdaptSensor(198, 1, -1, created));
        Zelka::ISensor* first = Channel(interface, 6)->GetSensor();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetSensorID(), 23001);
        EXPECT_EQ(first->GetUniqueID(), created);
        // Frees position 6 again; otherwise the second round would not start from an empty port,
        // and the check that the position stays empty would fail.
        interface->RemoveSensor(Channel(interface, 6), false, false, nullptr);

        // A detected probe outweighs the preference for the first input, so the new timer goes to
        // position 7.
        Channel(interface, 7)->mConnected = true;
        ASSERT_TRUE(mShim->AdaptSensor(198, 1, -1, created));
        EXPECT_EQ(Channel(interface, 6)->GetSensor(), nullptr);
        ASSERT_NE(Channel(interface, 7)->GetSensor(), nullptr);
        EXPECT_EQ(Channel(interface, 7)->GetSensor()->GetUniqueID(), created);
    });
}

TEST_F(ShimListingTest, AUniversalInterfaceWithoutItsDigitalPortTakesNoTimer)
{
    OnEngine([this] {
        // Six channels and the output: no list position 7 among the ports.
        ASSERT_EQ(AddUniversalInterface(5)->Channels().size(), 7);
        // Position 6 does exist here but holds the output, and position 7 is beyond the end. The
        // port must be refused as a whole instead of putting a timer on the output.
        ExpectPortTakesNothing(198, 1);
    });
}

TEST_F(ShimListingTest, AUniversalInterfaceWithoutPosition3TakesNoSensorOnPort99)
{
    OnEngine([this] {
        // The output is left out on purpose, as it would land at position 3 and make the list look
        // long enough for port 99.
        FakeWiredInterface* interface = AddUniversalInterface(2, false);
        ASSERT_EQ(interface->Channels().size(), 3);
        ExpectPortTakesNothing(99, 7);
        ExperimentUID created;
        ASSERT_TRUE(mShim->AdaptSensor(98, 7, -1, created)) << "position 2 is there";
        // The short list rules out only the port it lacks: port 98 maps to position 2, the last
        // entry, and still takes the probe.
        EXPECT_EQ(Channel(interface, 2)->GetSensor()->GetUniqueID(), created);
    });
}

TEST_F(ShimListingTest, AOneInputTimerWaitsOnTheFirstInputUntilAProbeIsPlugged)
{
    OnEngine([this] {
        VLSSensor* adapter = AddAdapter(1129);
        ASSERT_NE(adapter, nullptr);
        ExperimentUID created;
        // Fetched before the adapt call, so the checks compare the same channel objects before and
        // after the timer moves.
        const Zelka::InterfaceChannelCollection inputs = Inputs(adapter->mSensor);
        ASSERT_EQ(inputs.size(), 2);

        ASSERT_TRUE(mShim->AdaptSensor(adapter, 1, -1, false, created));
        ASSERT_NE(inputs.at(0)->GetSensor(), nullptr);
        Zelka::ISensor* timer = inputs.at(0)->GetSensor();
        EXPECT_EQ(timer->GetUniqueID(), created);
        // With no probe on either input the place of the timer is only provisional, and the
        // adapter is remembered as pending.
        EXPECT_EQ(mShim->mPendingDigitalAdapters, QList<VLSSensor*>{adapter});
        EXPECT_EQ(adapter->mAdapterState, 1);
        ASSERT_NE(adapter->mLinkedSensor, nullptr);
        EXPECT_EQ(adapter->mLinkedSensor->mSensor, timer);
        // Once linked, the adapter can no longer be found by its own ID, so code that needs it has
        // to hold the record or go through the pending list. The record itself lives on.
        EXPECT_EQ(mShim->GetSensorFromSensorEUID(adapter->mSensor->GetUniqueID()), nullptr);

        // Reports a probe on the second input. The same timer object moves over instead of a new
        // one being made, so the ID handed out earlier stays valid, and the adapter stops being
        // pending.
        EXPECT_TRUE(mShim->HandlePendingDigitalAdapter(inputs.at(1)));
        EXPECT_EQ(inputs.at(0)->GetSensor(), nullptr);
        EXPECT_EQ(inputs.at(1)->GetSensor(), timer);
        EXPECT_TRUE(mShim->mPendingDigitalAdapters.isEmpty());
    });
}

TEST_F(ShimListingTest, AOneInputTimerStartsAtTheProbedInput)
{
    OnEngine([this] {
        VLSSensor* adapter = AddAdapter(1129);
        ASSERT_NE(adapter, nullptr);
        const Zelka::InterfaceChannelCollection inputs = Inputs(adapter->mSensor);
        // The probe is present before the adapt call this time, so the timer is placed for good at
        // once and the pending list stays empty.
        static_cast<TorvuInterfaceChannel*>(inputs.at(1))->mConnected = true;
        ExperimentUID created;
        ASSERT_TRUE(mShim->AdaptSensor(adapter, 1, -1, false, created));
        EXPECT_EQ(inputs.at(0)->GetSensor(), nullptr);
        ASSERT_NE(inputs.at(1)->GetSensor(), nullptr);
        EXPECT_EQ(inputs.at(1)->GetSensor()->GetUniqueID(), created);
        EXPECT_TRUE(mShim->mPendingDigitalAdapters.isEmpty());
    });
}

TEST_F(ShimListingTest, AnAdapterWithTooFewInputsTakesNoTimer)
{
    OnEngine([this] {
        VLSSensor* adapter = AddAdapter(1129);
        ASSERT_NE(adapter, nullptr);
        const int sensors = mHardware->GetSensors().size();
        ExperimentUID created;
        // The number 3 asks for a timer with NumInputs="3", and there is no second adapter that
        // could lend the third input. The refusal must come before any sensor, link or ID is made.
        EXPECT_FALSE(mShim->AdaptSensor(adapter, 3, -1, false, created)) << "three inputs on two";
        EXPECT_EQ(mHardware->GetSensors().size(), sensors);
        EXPECT_EQ(adapter->mLinkedSensor, nullptr);
        EXPECT_TRUE(created.isNull());
    });
}

TEST_F(ShimListingTest, PholexChannelsPickTheFirstAndThirdInputs)
{
    OnEngine([this] {
        VLSSensor* adapter = AddAdapter(266);
        ASSERT_NE(adapter, nullptr);
        const Zelka::InterfaceChannelCollection inputs = Inputs(adapter->mSensor);
        ASSERT_EQ(inputs.size(), 4);
        // A probe on one of the chosen inputs does not shift the choice: the timer still begins at
        // position 0.
        static_cast<TorvuInterfaceChannel*>(inputs.at(2))->mConnected = true;
        ExperimentUID created;
        ASSERT_TRUE(mShim->AdaptSensor(adapter, 2, -1, false, created));
        Zelka::ISensor* timer = inputs.at(0)->GetSensor();
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->GetSensorID(), 23002);
        EXPECT_EQ(inputs.at(1)->GetSensor(), nullptr);
        EXPECT_EQ(inputs.at(2)->GetSensor(), timer);
        // PholexChannels="1,2" in the catalogue selects positions 0 and 2 and skips 1. The order
        // of the collection is checked too, since it tells which input is the timer's first.
        EXPECT_EQ(timer->GetInputChannels(), (Zelka::InterfaceChannelCollection{inputs.at(0), inputs.at(2)}));
    });
}

TEST_F(ShimListingTest, AThreeInputTimerBorrowsItsThirdInputFromAnotherFourInputAdapter)
{
    OnEngine([this] {
        // Two adapters share ID 266 and the third has another ID. Only the one with the same ID is
        // expected to lend an input.
        VLSSensor* adapter = AddAdapter(266);
        VLSSensor* partner = AddAdapter(266);
        VLSSensor* other = AddAdapter(2055);
        ASSERT_TRUE(adapter && partner && other);
        const Zelka::InterfaceChannelCollection own = Inputs(adapter->mSensor);
        const Zelka::InterfaceChannelCollection lent = Inputs(partner->mSensor);
        ExperimentUID created;
        ASSERT_TRUE(mShim->AdaptSensor(adapter, 3, -1, false, created));
        Zelka::ISensor* timer = own.at(0)->GetSensor();
        ASSERT_NE(timer, nullptr);
        // The timer's own adapter supplies its first two inputs and the partner its first,
        // although the adapter has four inputs of its own. The borrowed one comes last in the
        // order.
        EXPECT_EQ(timer->GetInputChannels(), (Zelka::InterfaceChannelCollection{own.at(0), own.at(1), lent.at(0)}));
        // State 1 marks the adapter the timer was made on, 2 the one that lends an input, and 3 an
        // adapter that was passed over. The first two share one linked record, so whoever removes
        // the timer has two adapters to release.
        EXPECT_EQ(adapter->mAdapterState, 1);
        EXPECT_EQ(partner->mAdapterState, 2);
        ASSERT_NE(partner->mLinkedSensor, nullptr);
        EXPECT_EQ(partner->mLinkedSensor, adapter->mLinkedSensor);
        EXPECT_EQ(other->mAdapterState, 3);
        EXPECT_EQ(other->mLinkedSensor, nullptr);
    });
}

TEST_F(ShimListingTest, TheLaserSwitchStartsAtTheFourthInput)
{
    OnEngine([this] {
        VLSSensor* adapter = AddAdapter(266);
        ASSERT_NE(adapter, nullptr);
        const Zelka::InterfaceChannelCollection inputs = Inputs(adapter->mSensor);
        // Inputs 0 and 3 both carry a probe, so a plain search from the front could stop at 0. The
        // true flag in the adapt call is what sends the timer to position 3.
        static_cast<TorvuInterfaceChannel*>(inputs.at(0))->mConnected = true;
        static_cast<TorvuInterfaceChannel*>(inputs.at(3))->mConnected = true;
        ExperimentUID created;
        ASSERT_TRUE(mShim->AdaptSensor(adapter, 1, -1, true, created));
        EXPECT_EQ(inputs.at(0)->GetSensor(), nullptr);
        ASSERT_NE(inputs.at(3)->GetSensor(), nullptr);
        EXPECT_EQ(inputs.at(3)->GetSensor()->GetUniqueID(), created);
        EXPECT_TRUE(mShim->mPendingDigitalAdapters.isEmpty());
    });
}

TEST_F(ShimListingTest, UnlinkedTwoInputAdaptersLoseTheirRecordsOnceATimerIsMade)
{
    OnEngine([this] {
        VLSSensor* adapter = AddAdapter(1129);
        VLSSensor* spare = AddAdapter(1129);
        ASSERT_TRUE(adapter && spare);
        // Taken out of the record beforehand, because the adapt call drops the record of the spare
        // adapter and it must not be read afterwards. The hardware sensor itself remains usable.
        Zelka::ISensor* spareSensor = spare->mSensor;
        ExperimentUID created;
        ASSERT_TRUE(mShim->AdaptSensor(adapter, 1, -1, false, created));
        EXPECT_EQ(mShim->GetSensorFromSensorEUID(spareSensor->GetUniqueID()), nullptr);
        // The used adapter keeps its record in mSensors, in contrast to the spare one, because the
        // timer's link depends on it.
        EXPECT_TRUE(mShim->mSensors.contains(adapter));
        JSONDocument reply("1");
        // Initialization runs over what is left after the removal and has to answer plain true,
        // which shows that the dropped record left nothing behind to trip over.
        mShim->InitializeSensors(reply);
        EXPECT_TRUE(reply["result"].IsBool() && reply["result"].GetBool()) << Json(reply["result"]);
    });
}

TEST_F(ShimListingTest, ADigitalAdapterWithoutDigitalInterfaceOrInputsAnswersTrueAndCreatesNothing)
{
    OnEngine([this] {
        auto* wired = new FakeWiredInterface(ZData::InterfaceType::Enum(3));
        wired->AddChannel(1, QStringLiteral("P1"));
        wired->AddChannel(2, QStringLiteral("P2"));
        mHardware->AddInterface(static_cast<TorvuInterface*>(wired));
        // The adapter is plugged into an ordinary wired channel, so it has a record but no inputs
        // on a digital-adapter interface.
        TorvuSensor* loose = Plug(wired, 0, 1129);
        ASSERT_NE(loose, nullptr);
        VLSSensor* record = mShim->GetSensorFromSensorEUID(loose->GetUniqueID());
        ASSERT_NE(record, nullptr);
        // A precondition of the first half: the digital-adapter interface must not exist yet.
        // Adding adapter 266 further down brings it into being for the second half.
        ASSERT_EQ(GetTrelisDigitalInterface(), nullptr);
        const int sensors = mHardware->GetSensors().size();
        ExperimentUID created;
        EXPECT_TRUE(mShim->AdaptSensor(record, 1, -1, false, created));
        EXPECT_EQ(mHardware->GetSensors().size(), sensors);

        // A digital-adapter interface that holds other adapters' inputs only.
        ASSERT_NE(AddAdapter(266), nullptr);
        // Counted anew, because adding the other adapter raised the number of sensors.
        const int withOther = mHardware->GetSensors().size();
        EXPECT_TRUE(mShim->AdaptSensor(record, 1, -1, false, created));
        EXPECT_EQ(mHardware->GetSensors().size(), withOther);
        // True does not mean that a sensor was made. A caller has to look at the created ID, which
        // stays null here, and the adapter is neither linked nor pending.
        EXPECT_TRUE(created.isNull());
        EXPECT_EQ(record->mLinkedSensor, nullptr);
        EXPECT_TRUE(mShim->mPendingDigitalAdapters.isEmpty());
    });
}

TEST_F(ShimListingTest, TheAnalogAdapterAndTheAnalogPortsTakeTheNamedSensor)
{
    OnEngine([this] {
        FakeWiredInterface* interface = AddUniversalInterface();
        TorvuSensor* adapter = Plug(interface, 2, 221);
        ASSERT_NE(adapter, nullptr);
        VLSSensor* record = mShim->GetSensorFromSensorEUID(adapter->GetUniqueID());
        ASSERT_NE(record, nullptr);
        ExperimentUID created;
        // A sensor the channel cannot create (no datasheet) is refused; the adapter stays.
        EXPECT_FALSE(mShim->AdaptSensor(record, 9999, -1, false, created));
        // Port 98 leads to the same position 2 on which the adapter sits, so both ways of naming
        // the place are tried with an unknown sensor, and neither may remove the adapter.
        EXPECT_FALSE(mShim->AdaptSensor(98, 9999, -1, created));
        EXPECT_TRUE(created.isNull());
        EXPECT_EQ(Channel(interface, 2)->GetSensor(), adapter);
        ASSERT_TRUE(mShim->AdaptSensor(record, 7, -1, false, created));
        // The new probe replaces the adapter on its own channel: position 2 now answers with
        // sensor 7 under the ID that was handed back.
        Zelka::ISensor* probe = Channel(interface, 2)->GetSensor();
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(probe->GetSensorID(), 7);
        EXPECT_EQ(probe->GetUniqueID(), created);

        ExperimentUID second;
        // Port 99 maps to position 3, which is still empty, so a port works without an adapter
        // being plugged in first.
        ASSERT_TRUE(mShim->AdaptSensor(99, 2041, -1, second));
        ASSERT_NE(Channel(interface, 3)->GetSensor(), nullptr);
        EXPECT_EQ(Channel(interface, 3)->GetSensor()->GetSensorID(), 2041);
        EXPECT_EQ(Channel(interface, 3)->GetSensor()->GetUniqueID(), second);

        // An adapter without inputs has nothing to turn into a sensor.
        TorvuSensor* loose = mHardware->AddUnconnectedSensor(221);
        ASSERT_NE(loose, nullptr);
        ExperimentUID none;
        EXPECT_TRUE(mShim->AdaptSensor(mShim->GetSensorFromSensorEUID(loose->GetUniqueID()), 7, -1, false, none));
        EXPECT_TRUE(none.isNull());
    });
}

TEST_F(ShimListingTest, PotentialMatchesFollowTheMeasurementTypeMap)
{
    OnEngine([this] {
        OstranaTest::FakeSensor sensor(QStringLiteral("S"));
        // The record points to the fake measurement, which points to the fake sensor. Declared in
        // this order, each object outlives the one that refers to it.
        OstranaTest::FakeMeasurement hardware(ExperimentUID(QUuid::createUuid()), QStringLiteral("M"), &sensor);
        VLSMeasurement record(&hardware);
        // One row of the map: the generic type of the measurement at hand, the type asked for, and
        // whether the two may be paired.
        struct Case {
            int type;
            int standard;
            bool match;
        };
        // Equality is no general rule: type 12 matches 12, but type 9 does not match 9 and instead
        // answers to 8, 48 and 56. Negative requests are valid too, such as -3 for type 58 and -1
        // for type 0.
        for (const Case& c : {Case{12, 12, true}, Case{12, 13, false}, Case{62, 78, true}, Case{1, 0, true},
                              Case{9, 8, true}, Case{9, 48, true}, Case{9, 56, true}, Case{9, 9, false},
                              Case{58, -3, true}, Case{0, -1, true}}) {
            SCOPED_TRACE(c.type);
            // Changed in place under the same record, so the shim has to read the type on each
            // call and may not remember it.
            hardware.mGenericType = ZData::GenericMeasurementType::Enum(c.type);
            EXPECT_EQ(mShim->IsMeasurementPotentialMatch(c.standard, 0, &record), c.match);
        }
        // Type 68 matches 29 and 30 by unit family.
        hardware.mGenericType = ZData::GenericMeasurementType::Enum(68);
        hardware.mUnit = ZData::UnitType::Enum(5 * 256 + 2);
        // The family is the part of the unit number above the low byte: 1281 and the measurement's
        // 1282 both belong to family 5, while 1537 belongs to family 6. The numbers are converted
        // first, because the method expects the other unit numbering.
        const int sameFamily = TorvuLibShim::OstraUnitIDFromMeridelUnitID(5 * 256 + 1);
        const int otherFamily = TorvuLibShim::OstraUnitIDFromMeridelUnitID(6 * 256 + 1);
        EXPECT_TRUE(mShim->IsMeasurementPotentialMatch(29, sameFamily, &record));
        EXPECT_TRUE(mShim->IsMeasurementPotentialMatch(30, sameFamily, &record));
        // The right family alone is not enough; type 68 is tied to 29 and 30. A null record is
        // answered with false.
        EXPECT_FALSE(mShim->IsMeasurementPotentialMatch(31, sameFamily, &record));
        EXPECT_FALSE(mShim->IsMeasurementPotentialMatch(29, otherFamily, &record));
        EXPECT_FALSE(mShim->IsMeasurementPotentialMatch(29, sameFamily, nullptr));
    });
}

TEST_F(ShimListingTest, OnlyAFreeDigitalPortOfAUniversalInterfaceReportsItsPlug)
{
    // Declared before the model and outside the engine work, so it is there for the scripts the
    // model causes and can still be read after the model is gone.
    RecordingJavascriptSink page;
    std::unique_ptr<ExperimentControlViewModel> model;
    OnEngine([&] {
        model = std::make_unique<ExperimentControlViewModel>(ExperimentUID(QUuid::createUuid()));
        FakeWiredInterface* interface = AddUniversalInterface();
        EXPECT_NE(Plug(interface, 7, 23011), nullptr) << "port 7 occupied";
        // Raises the hardware event directly instead of changing a channel, so the test exercises
        // only the path from the event to the page.
        auto plug = [&](Zelka::IInterfaceChannel* channel, bool in) {
            Zelka::ChannelEventArgs args(channel);
            (in ? mHardware->ChannelPluginDetected : mHardware->ChannelUnplugDetected).Raise(*mHardware, args);
        };
        // Five events are raised and two may get through: plug and unplug on the free digital port
        // 6. Port 7 is digital but occupied, port 2 is analog, and the last event carries no
        // channel.
        plug(interface->Channels().at(6), true);
        plug(interface->Channels().at(6), false);
        plug(interface->Channels().at(7), true);
        plug(interface->Channels().at(2), true);
        plug(nullptr, true);
        // The model is destroyed inside the engine work, where it was also created, and not when
        // the test function ends.
        model.reset();
    });
    // Scripts reach the sink with a delay, so the test waits up to five seconds for two of them.
    // The wait accepts more than two; the exact count afterwards is what rejects a report from one
    // of the other three events.
    EXPECT_TRUE(OstranaTest::WaitUntil([&] { return page.Scripts().filter("ChannelPlugChanged").size() >= 2; }, 5000));
    const QStringList plugs = page.Scripts().filter("ChannelPlugChanged");
    ASSERT_EQ(plugs.size(), 2);
    EXPECT_TRUE(plugs[0].endsWith("','ChannelPlugChanged',{});")) << plugs[0].toStdString();
}

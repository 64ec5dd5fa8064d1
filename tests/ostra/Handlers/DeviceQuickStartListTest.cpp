// The quick-start labs of "quickStart.json" in the test's resources folder,
// with lab files in its experiments folder, as the started engine's hardware
// allows them.
#include "Engine/EngineFixture.h"
#include "FakeWiredInterface.h"
#include "HardwareCatalogueFolder.h"
#include "hardware/SensorHandler.h"
#include "request/JSONDocument.h"

#include "Hardware/TorvuHardware.h"
#include "Sensors/TorvuSensor.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>

using EngineTest::RunOnEngine;
using OstranaTest::FakeWiredInterface;

namespace {

// Two sensors with one measurement apiece: 7 is connected switched on and 600 switched off. The
// constraint 999 in the labs matches neither.
const QByteArray kCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="7" Name="Probe" DefaultRate="10Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="600" Name="Jack" DefaultRate="10Hz"><Measurement ID="1" Name="V" Type="RawAnalog" DataSize="2"/></Sensor>
</Sensors></Datasheets>)";

// Device 22 is the fake universal interface; -1701, -1138 and 0 are entries that no interface type
// here stands for. Shared, Later and Missing appear twice to show which entry wins. The groups
// from device 13 on give no labs: 13 is not connected, "22" is a text, one has no DeviceID, one
// has an object for Items, and the last is a bare 7.
const char* kLabs = R"({"QuickStart": [
 {"DeviceID": 22, "Items": [
   {"ExperimentsFileName": "Motion.otk", "TitleStringID": 30001, "DescStringID": 30002, "Title": "Unused"},
   {"ExperimentsFileName": "Shared.otk", "Title": "First shared"},
   {"ExperimentsFileName": "Later.otk", "SensorConstraint": 999, "Title": "Fails"},
   {"ExperimentsFileName": "Missing.otk", "Title": "Missing"},
   {"ExperimentsFileName": "Measured.otk", "MeasurementConstraint": 1, "Title": "Measured", "DescStringID": 39999},
   {"ExperimentsFileName": "Unmeasured.otk", "MeasurementConstraint": 5},
   {"ExperimentsFileName": "Untitled.otk", "TitleStringID": 39999},
   {"Title": "No file name"}]},
 {"DeviceID": -1701, "Items": [
   {"ExperimentsFileName": "Shared.otk", "Title": "Second shared"},
   {"ExperimentsFileName": "Later.otk", "SensorConstraint": 7, "Title": "Later passes"},
   {"ExperimentsFileName": "Missing.otk", "Title": "Missing again"},
   {"ExperimentsFileName": "AnyMeasured.otk", "MeasurementConstraint": 1},
   {"ExperimentsFileName": "SwitchedOff.otk", "SensorConstraint": 600}]},
 {"DeviceID": -1138, "Items": [
   {"ExperimentsFileName": "Launcher.otk", "AccessoryType": 2},
   {"ExperimentsFileName": "Display.otk", "AccessoryType": 3},
   {"ExperimentsFileName": "AccessoryMeasured.otk", "MeasurementConstraint": 1}]},
 {"DeviceID": 0, "Items": [
   {"ExperimentsFileName": "Plain.otk"},
   {"ExperimentsFileName": "NoDeviceMeasured.otk", "MeasurementConstraint": 1}]},
 {"DeviceID": 13, "Items": [{"ExperimentsFileName": "Absent.otk"}]},
 {"DeviceID": "22", "Items": [{"ExperimentsFileName": "Texty.otk"}]},
 {"Items": [{"ExperimentsFileName": "NoDevice.otk"}]},
 {"DeviceID": 22, "Items": {"ExperimentsFileName": "NotAList.otk"}},
 7
]})";

class DeviceQuickStartListTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        OstranaTest::HardwareCatalogueFolder::Reset();
        // 30001 and 30002 resolve to texts, while 39999, which some labs use, is left out to test
        // an unknown string.
        WriteDictionary(QByteArrayLiteral(R"({"0": "09", "1": "01", "4": ".", "9": "MDY", "10": "TRUE",
            "30001": "Localized title", "30002": "Localized tip"})"));
        // Dropped after the dictionary is written and before the engine starts, so that strings
        // are not looked up in an instance made earlier.
        LocaleManager::destroyInstance();
        mCatalogueXml = kCatalogue;
        // A fatal failure inside StartEngine would merely return from that function; the wrapper
        // makes it end SetUp as well.
        ASSERT_NO_FATAL_FAILURE(StartEngine());
        // Missing.otk is the one file named in kLabs that is not created. The rest exist, so when
        // one is not listed the reason lies in its entry and not on the disk.
        for (const char* name : {"Motion.otk", "Shared.otk", "Later.otk", "Measured.otk", "Unmeasured.otk",
                                 "Untitled.otk", "AnyMeasured.otk", "SwitchedOff.otk", "Launcher.otk", "Display.otk",
                                 "AccessoryMeasured.otk", "Plain.otk", "NoDeviceMeasured.otk", "Absent.otk",
                                 "Texty.otk", "NoDevice.otk", "NotAList.otk"})
            ASSERT_TRUE(OstraTest::WriteFile(LabFolder() + QString::fromLatin1(name), "<lab/>"));
    }
    void TearDown() override
    {
        EngineFixture::TearDown();
        OstranaTest::HardwareCatalogueFolder::Reset();
    }

    QString LabFolder() const { return mResources.path() + QStringLiteral("/Experiments/Quick Start Labs/"); }
    void WriteLabs(const QByteArray& text)
    {
        ASSERT_TRUE(OstraTest::WriteFile(mResources.path() + QStringLiteral("/quickStart.json"), text));
    }
    // The reply text and the answer, asked on the data-engine thread.
    std::string Ask(bool* accepted = nullptr)
    {
        // Filled by reference inside the engine call, so the reply is built and serialized there
        // and just the finished text comes back.
        std::string text;
        EXPECT_TRUE(RunOnEngine([&] {
            JSONDocument reply("q");
            const bool answer = SensorHandler::sInstance.GetDeviceQuickStartList(reply);
            if (accepted)
                *accepted = answer;
            rapidjson::StringBuffer buffer;
            // This writer adds no whitespace, hence the compact expected texts, unlike the
            // indented replies of the page handler.
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            reply.Accept(writer);
            text = buffer.GetString();
        }));
        return text;
    }
    // A universal interface with sensor 7 on port 2 and a launcher accessory,
    // and a wired interface with a switched-off sensor 600.
    void ConnectHardware()
    {
        EXPECT_TRUE(RunOnEngine([] {
            auto* universal = new FakeWiredInterface(ZData::InterfaceType::Enum(22));
            universal->mConnectedToHardware = true;
            universal->AddChannel(2, QStringLiteral("CH1"), false, Zelka::ChannelType::JXAnalog);
            // Accessory 2 lets Launcher.otk through, while Display.otk asks for 3 and is left out.
            universal->mAccessoryDeviceType = Zelka::AccessoryDeviceType::Enum(2);
            TorvuHardware::Instance()->AddInterface(static_cast<TorvuInterface*>(universal));
            // ASSERT_NE returns from this lambda alone, not from the calling test.
            ASSERT_NE(universal->AddSensor(universal->Channels(), 7, false, false), nullptr);
            auto* wired = new FakeWiredInterface(ZData::InterfaceType::Enum(3));
            wired->mConnectedToHardware = true;
            wired->AddChannel(1, QStringLiteral("P1"));
            TorvuHardware::Instance()->AddInterface(static_cast<TorvuInterface*>(wired));
            TorvuSensor* off = wired->AddSensor(wired->Channels(), 600, false, false);
            ASSERT_NE(off, nullptr);
            // Being connected is not enough: SwitchedOff.otk requires sensor 600 and must stay
            // unlisted while it is off.
            off->SetSensorTurnedOn(false);
        }));
    }
};

} // namespace

TEST_F(DeviceQuickStartListTest, WithoutAUsableCatalogueTheListIsEmpty)
{
    EXPECT_EQ(Ask(), R"({"jsonrpc":"2.0","id":"q","result":[]})") << "no quickStart.json";
    // In turn: cut-off JSON, an array at the root, no "QuickStart" member, an object in place of
    // the list, and an empty file. All of them are accepted with an empty list, not answered with
    // an error.
    for (const char* text : {"{\"QuickStart\": [", "[]", "{\"Other\": []}", "{\"QuickStart\": {}}", ""}) {
        SCOPED_TRACE(text);
        WriteLabs(text);
        // Starts as false so that the true checked below has to come from the handler.
        bool accepted = false;
        EXPECT_EQ(Ask(&accepted), R"({"jsonrpc":"2.0","id":"q","result":[]})");
        EXPECT_TRUE(accepted);
    }
}

TEST_F(DeviceQuickStartListTest, LabsAreListedOnceAsTheirDevicesSensorsMeasurementsAndAccessoriesAllow)
{
    ConnectHardware();
    WriteLabs(kLabs);
    bool accepted = false;
    // The lambda returns the document by move, since rapidjson documents cannot be copied. Parse
    // copies the strings, so the temporary text from Ask may go.
    const rapidjson::Document reply = [&] {
        rapidjson::Document document;
        document.Parse(Ask(&accepted).c_str());
        return document;
    }();
    ASSERT_TRUE(accepted);
    // Checked first because rapidjson does not allow indexing a member that is absent.
    ASSERT_TRUE(reply.HasMember("result") && reply["result"].IsArray());
    QStringList listed;
    for (const rapidjson::Value& lab : reply["result"].GetArray()) {
        listed << QStringLiteral("%1|%2|%3")
                      .arg(QString::fromUtf8(lab["fileName"].GetString()), QString::fromUtf8(lab["title"].GetString()))
                      .arg(lab["deviceID"].GetInt());
        EXPECT_EQ(QString::fromUtf8(lab["fullFilePath"].GetString()),
                  LabFolder() + QString::fromUtf8(lab["fileName"].GetString()));
    }
    // Later.otk fails under 22 for lack of sensor 999, then passes under -1701 because sensor 7 is
    // connected, and carries that entry's number. Shared.otk was already listed under 22, so its
    // second entry is dropped. The measurement constraint 1 holds under 22 but not under -1701,
    // -1138 or 0. Untitled.otk has an unknown string and no "Title", so its title is empty.
    EXPECT_EQ(listed, (QStringList{"Motion.otk|Localized title|22", "Shared.otk|First shared|22",
                                   "Measured.otk|Measured|22", "Untitled.otk||22", "Later.otk|Later passes|-1701",
                                   "Launcher.otk||-1138", "Plain.otk||0"}));

    // Members in order; the tooltip only when there is one.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    reply["result"][0].Accept(writer);
    EXPECT_EQ(QString::fromUtf8(buffer.GetString()),
              QStringLiteral(R"({"fileName":"Motion.otk","fullFilePath":"%1Motion.otk","title":"Localized title",)"
                             R"("tooltip":"Localized tip","deviceID":22})")
                  .arg(LabFolder()));
    // Starts at 1 because the first lab, Motion.otk, is the one with a tooltip. Measured.otk names
    // description 39999, which the dictionary lacks, so it gets no member at all.
    for (rapidjson::SizeType i = 1; i < reply["result"].Size(); ++i)
        EXPECT_FALSE(reply["result"][i].HasMember("tooltip")) << i;
}

TEST_F(DeviceQuickStartListTest, WithoutHardwareOnlyTheLabsThatNeedNoDeviceAreListed)
{
    WriteLabs(kLabs);
    const std::string text = Ask();
    // The leading quote restricts the match to the file name, since in the full path a slash
    // stands before it.
    EXPECT_NE(text.find("\"Plain.otk\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"Motion.otk\""), std::string::npos);
    EXPECT_EQ(text.find("\"Launcher.otk\""), std::string::npos);
    EXPECT_NE(text.find("\"Shared.otk\",\"fullFilePath\""), std::string::npos) << "under -1701";
    // With device 22 gone, the first entry no longer claims the file, so the title now comes from
    // the one under -1701.
    EXPECT_NE(text.find("\"title\":\"Second shared\""), std::string::npos) << text;
}

TEST_F(DeviceQuickStartListTest, NumbersThatAreNoIntegersAndFileNamesThatAreNoTextRejectTheRequest)
{
    // 1e12 is refused because it is no 32-bit integer, even though Other.otk does not exist on
    // disk. The valid Plain.otk before it does not save the reply: one bad value rejects the whole
    // request.
    const char* cases[] = {
        R"({"QuickStart": [{"DeviceID": 2.5, "Items": []}]})",
        R"({"QuickStart": [{"DeviceID": 0, "Items": [{"ExperimentsFileName": 5}]}]})",
        R"({"QuickStart": [{"DeviceID": 0, "Items": [{"ExperimentsFileName": "Plain.otk", "SensorConstraint": 1.5}]}]})",
        R"({"QuickStart": [{"DeviceID": 0, "Items": [{"ExperimentsFileName": "Plain.otk"}]},
                          {"DeviceID": 0, "Items": [{"ExperimentsFileName": "Other.otk", "TitleStringID": 1e12}]}]})"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        WriteLabs(text);
        // Starts as true so that the false checked below has to come from the handler.
        bool accepted = true;
        EXPECT_EQ(Ask(&accepted), R"({"jsonrpc":"2.0","id":"q","error":{"code":-32602}})");
        EXPECT_FALSE(accepted);
    }
}

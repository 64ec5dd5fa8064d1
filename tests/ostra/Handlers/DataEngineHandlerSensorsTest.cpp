// "DataEngineHandler" over real sensors: sensors of the datasheet catalogue
// plugged into the tests' wired fake, their runs recorded through the
// repository, and the sensor-data blocks read and written in transport form.
#include "Engine/EngineFixture.h"
#include "FakeWiredInterface.h"
#include "Handlers/DataEngineRequests.h"
#include "HardwareCatalogueFolder.h"

#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Enumerations/ZDataParameter.h"
#include "Hardware/TorvuHardware.h"
#include "Numerics/ZPointEx.h"
#include "Repository/ZDataRepository.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "Sources/IDataMeasurement.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

using DataEngineRequests::AnswerOnEngine;
using DataEngineRequests::kEnvelope;
using DataEngineRequests::Parsed;
using DataEngineRequests::Request;
using EngineTest::RunOnEngine;
using OstranaTest::FakeWiredInterface;

namespace {

// A temperature probe (Celsius, Fahrenheit its US unit) and a sensor of the hidden group 30.
const QByteArray kCatalogue = R"(<Datasheets>
<Units><UnitGroup ID="10" USDefault="F"><Unit ID="0" Tag="C" Scale="1" Offset="0"/>
<Unit ID="1" Tag="K" Scale="1" Offset="273.15"/><Unit ID="2" Tag="F" Scale="1.8" Offset="32"/></UnitGroup></Units>
<Sensors>
<Sensor ID="7" Name="Probe" DefaultRate="10Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2"
 UnitType="C" Minimum="-40" Maximum="135" TypicalMin="-5" TypicalMax="45" Accuracy="0.5"/></Sensor>
<Sensor ID="9" Name="Hidden" DefaultRate="10Hz"><Measurement ID="1" Name="H" Type="RawAnalog" DataSize="2"/></Sensor>
</Sensors>
<SensorGroups><Group ID="30" SensorIDs="9"/></SensorGroups>
</Datasheets>)";

// A unit type holds the unit group's ID in the high byte and the unit's ID in the low byte. Group
// 10 is 0x0A, so unit 0 (C) is 0x0A00 = 2560 and unit 2 (F) is 0x0A02 = 2562, the decimal numbers
// used in the requests below.
constexpr int kCelsius = 0x0A00;
constexpr int kFahrenheit = 0x0A02;

// Builds the parameters of a request about one measurement. `rest` is pasted in as it stands, so
// it has to be empty or begin with a comma.
std::string WithId(const std::string& id, const std::string& rest = "")
{
    return "{\"measurementEUID\": \"" + id + "\"" + rest + "}";
}

// `starts` is the inside of the startIndicesMap object, such as "\"<id>\": 590"; empty text asks
// from the beginning. `all` lifts the limit of 512 values a block.
std::string Poll(int run, const std::string& starts, bool all)
{
    return AnswerOnEngine(Request("GetPeriodicSensorData", "{\"runNumber\": " + std::to_string(run)
                                                                   + ", \"startIndicesMap\": {" + starts
                                                                   + "}, \"encodeAllData\": "
                                                                   + (all ? "true" : "false") + "}"));
}

// One sensorData entry in transport form. `count` is passed on unchecked against `data`, so that
// tests can send counts the text does not cover; the text takes 16 characters a value.
std::string Item(const std::string& id, unsigned int start, unsigned int count, const std::string& data)
{
    return "{\"type\": 1, \"start\": " + std::to_string(start)
           + ", \"count\": " + std::to_string(count) + ", \"EUID\": \"" + id + "\", \"data\": \"" + data + "\"}";
}

// Sends one entry for the run. The reply is the bare envelope even where nothing gets written, so
// callers have to read the values back to see the effect.
std::string Write(int run, const std::string& item)
{
    return AnswerOnEngine(Request("SetSensorData", "{\"runNumber\": " + std::to_string(run)
                                                           + ", \"clockTime\": 0, \"sensorData\": [" + item + "]}"));
}

// RapidJSON keeps members in document order, so comparing this list checks the order of the
// members as well as their names.
QStringList Keys(const rapidjson::Value& object)
{
    QStringList keys;
    for (const auto& member : object.GetObject())
        keys << QString::fromUtf8(member.name.GetString());
    return keys;
}

} // namespace

// Runs the handler against sensors on a fake wired interface. SetUp puts the catalogue in place,
// starts the engine and adds the interface; Plug then creates a sensor, Record feeds values
// through its hardware measurement, and Poll, Write and Values reach the same data by request or
// directly. Plug must come before Record, and a run must be recorded before Write can change it.
// Everything that touches the repository or the hardware goes through RunOnEngine.
class DataEngineHandlerSensorsTest : public DataEngineHandlerFixture
{
protected:
    // A plugged sensor as the tests see it. The pointers are not owned and are used only while the
    // engine runs; `id` is a copy in the text form that requests and replies use.
    struct Sensor
    {
        TorvuSensor* sensor = nullptr;
        TorvuMeasurement* hardware = nullptr;
        // The repository's sensor measurement of the hardware measurement.
        std::string id;
    };

    void SetUp() override
    {
        EngineFixture::SetUp();
        // The catalogue of an earlier test would stand in for this one.
        OstranaTest::HardwareCatalogueFolder::Reset();
        // Has to be set before StartEngine, since the sensor ids given to Plug refer to this
        // catalogue.
        mCatalogueXml = kCatalogue;
        ASSERT_NO_FATAL_FAILURE(StartEngine(QByteArrayLiteral(R"({"0": "09", "1": "01", "4": ".", "9": "MDY",
            "10": "FALSE", "14000": "Clock", "20202": "Run %d", "20311": "Time Category", "32005": "Data Set"})")));
        ASSERT_NO_FATAL_FAILURE(UseOwnStaging());
        ASSERT_TRUE(RunOnEngine([this] {
            mWired = new FakeWiredInterface(ZData::InterfaceType::Enum(22));
            // Set before the interface is added, so that the hardware sees a connected interface
            // from the start.
            mWired->mConnectedToHardware = true;
            TorvuHardware::Instance()->AddInterface(mWired);
        }));
    }
    void TearDown() override
    {
        // The engine stops before the catalogue folder is reset, so nothing running can still be
        // using it. The reset here keeps this catalogue from reaching tests of other fixtures.
        StopEngine();
        OstranaTest::HardwareCatalogueFolder::Reset();
    }

    // The sensor of that datasheet id on a new channel of the wired fake; a
    // channel with plug detection starts unplugged.
    Sensor Plug(int sensorId, bool plugDetect = false)
    {
        // If a check in the lambda fails, the remaining fields keep their null or empty defaults
        // and the test is marked as failed.
        Sensor plugged;
        EXPECT_TRUE(RunOnEngine([&] {
            // Channel numbers count from 1, so the first channel on an empty fake gets number 1.
            TorvuInterfaceChannel* channel = mWired->AddChannel(mWired->mChannels.size() + 1, QString(), plugDetect);
            plugged.sensor = mWired->AddSensor(Zelka::InterfaceChannelCollection{channel}, sensorId, false, false);
            ASSERT_NE(plugged.sensor, nullptr);
            TorvuMeasurementVector measurements;
            plugged.sensor->GetMeasurements(measurements);
            // Taking first() of an empty vector is undefined, so this has to stop the lambda. Each
            // sensor in the catalogue has exactly one measurement, which makes the first one the
            // right one.
            ASSERT_FALSE(measurements.isEmpty());
            plugged.hardware = measurements.first();
            plugged.id = plugged.hardware->GetExperimentUID().toString().toStdString();
            // The hardware measurement and the repository's measurement share one identifier. This
            // check proves that the repository knows the sensor, so a sensor missing from a later
            // reply was left out by the handler.
            ASSERT_NE(ZData::Repository()->GetSensorMeasurement(plugged.hardware->GetExperimentUID()), nullptr);
        }));
        return plugged;
    }

    // Records run `run`: each sensor gets `counts` values (i / 4 + run), 0.1 s apart from `start`.
    void Record(unsigned int run, const std::vector<std::pair<Sensor, int>>& counts, double start = 0.0,
                bool keepCollecting = false)
    {
        // Collecting has to start before the points are delivered, so that they land in this run.
        ASSERT_TRUE(RunOnEngine([&] {
            auto* repository = static_cast<ZDataRepository*>(ZData::Repository());
            repository->StartCollectingRunData(ZData::DataParameter::DataGroup::Run, run,
                                               QStringLiteral("Run %1").arg(run), ZData::RecordingMode::Continuous,
                                               0.0, false, ZData::MaxTimeValue);
            // A count of 0 delivers an empty block. The sensor still has a data set for the run,
            // which the polling and writing tests rely on.
            for (const auto& entry : counts) {
                std::vector<ZPointEx<double>> points;
                // For run 1 the values are 1, 1.25, 1.5 and so on, and run 2 starts at 2, so
                // values show which run they came from. With a start of 0.25 the times are 0.25,
                // 0.35, 0.45.
                for (int i = 0; i < entry.second; ++i)
                    points.emplace_back(start + i * 0.1, i / 4.0 + run);
                entry.first.hardware->OnReceiveData(points.data(), int(points.size()));
            }
            // With keepCollecting the run stays open, and the caller has to stop it if the test
            // needs it finished.
            if (!keepCollecting)
                repository->StopCollectingRunData();
        }));
    }

    // The values the run's data set of the measurement holds.
    std::vector<double> Values(const std::string& id, unsigned int run)
    {
        std::vector<double> values;
        EXPECT_TRUE(RunOnEngine([&] {
            // Each step may find nothing: no measurement, no data set for the run, or no data. All
            // of these end in an empty vector, which the test of a run without a data set depends
            // on.
            ZData::IDataMeasurement* measurement =
                    ZData::Repository()->GetDataMeasurement(ExperimentUID(QString::fromStdString(id)));
            ZData::IDataInfo* set = measurement ? measurement->GetDataInfo(ZData::DataParameter::DataGroup::Run, run)
                                                : nullptr;
            ZData::IDataRead* read = set ? measurement->GetData(set->GetSetID()) : nullptr;
            for (unsigned int i = 0; read && i < read->GetDataSize(); ++i) {
                ZDataValue value;
                read->GetDataAtIndex(i, value);
                values.push_back(value.GetValue());
            }
        }));
        return values;
    }

    // Created on the engine in SetUp and handed to the hardware there; this fixture does not
    // delete it.
    FakeWiredInterface* mWired = nullptr;
};

TEST_F(DataEngineHandlerSensorsTest, PollsAnswerTheBlocksAfterTheStartIndices)
{
    const Sensor a = Plug(7);
    const Sensor b = Plug(7);
    // 600 values are more than one block may carry, and b takes part in the run without a single
    // value.
    Record(1, {{a, 600}, {b, 0}});

    // From the start: every sensor measurement of the run, at most 512 values a block.
    const std::string first = Poll(1, "", false);
    const rapidjson::Document reply = Parsed(first);
    ASSERT_TRUE(reply["result"].IsObject()) << first;
    // Nothing is being recorded, yet the poll is not done, because it returned a block. A client
    // keeps asking until a poll comes back empty.
    EXPECT_FALSE(reply["result"]["done"].GetBool()) << "new data was found";
    const rapidjson::Value& data = reply["result"]["data"];
    ASSERT_EQ(data.Size(), 2u) << first;
    EXPECT_EQ(Keys(data[0]), (QStringList{"type", "EUID", "start", "count", "data"})) << "a run from 0 s has no offset";
    EXPECT_EQ(data[0]["EUID"].GetString(), a.id);
    EXPECT_EQ(data[0]["type"].GetInt(), 1) << "regular samples travel without their times";
    EXPECT_EQ(data[0]["start"].GetUint(), 0u);
    EXPECT_EQ(data[0]["count"].GetUint(), 512u);
    // 16 characters a value, so a full block is 512 * 16 = 8192 characters long.
    EXPECT_EQ(data[0]["data"].GetStringLength(), 512u * 16u);
    EXPECT_EQ(data[1]["EUID"].GetString(), b.id);
    // With an empty map even a measurement without values gets a block; the cases below show that
    // it is left out once the map names a measurement.
    EXPECT_EQ(data[1]["count"].GetUint(), 0u);
    EXPECT_STREQ(data[1]["data"].GetString(), "");

    // One poll and its expected blocks in reply order. `start` is compared with the first block
    // only.
    struct Case
    {
        std::string starts;
        bool all;
        std::vector<std::pair<std::string, unsigned int>> blocks; // measurement, count
        unsigned int start;
    };
    // Start 590 leaves 600 - 590 = 10 values. For the doubled member, 88 leaves 512, while the
    // earlier index 1 would have given 599, as the limit is off there. In the last case b has
    // nothing after 3, and a, which the map does not name, comes from index 0 and stops at 512.
    const Case cases[] = {
            {"", true, {{a.id, 600u}, {b.id, 0u}}, 0},
            {"\"" + a.id + "\": 590", false, {{a.id, 10u}}, 590},
            // A later member of one measurement replaces the earlier one.
            {"\"" + a.id + "\": 1, \"" + a.id + "\": 88", true, {{a.id, 512u}}, 88},
            {"\"" + b.id + "\": 3", false, {{a.id, 512u}}, 0},
    };
    for (const Case& c : cases) {
        const rapidjson::Document poll = Parsed(Poll(1, c.starts, c.all));
        const rapidjson::Value& blocks = poll["result"]["data"];
        // Fatal, because the loop and the check after it index both lists by position.
        ASSERT_EQ(blocks.Size(), c.blocks.size()) << c.starts;
        for (rapidjson::SizeType i = 0; i < blocks.Size(); ++i) {
            EXPECT_EQ(blocks[i]["EUID"].GetString(), c.blocks[i].first) << c.starts;
            EXPECT_EQ(blocks[i]["count"].GetUint(), c.blocks[i].second) << c.starts;
        }
        EXPECT_EQ(blocks[0]["start"].GetUint(), c.start) << c.starts;
    }

    // Nothing after the indices and no recording: done.
    EXPECT_EQ(Poll(1, "\"" + a.id + "\": 600", false),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": {\n        \"data\": [],\n"
              "        \"done\": true\n    }\n}");
}

TEST_F(DataEngineHandlerSensorsTest, ARecordingIsNotDoneAndARunLaterThanZeroSecondsCarriesItsOffset)
{
    const Sensor a = Plug(7);
    // Five values from 0.25 s on, with the recording left open.
    Record(2, {{a, 5}}, 0.25, true);
    // Index 5 lies just behind the last value, so there is nothing to send, and only the running
    // recording keeps the poll from being done.
    const rapidjson::Document recording = Parsed(Poll(2, "\"" + a.id + "\": 5", false));
    EXPECT_EQ(recording["result"]["data"].Size(), 0u);
    EXPECT_FALSE(recording["result"]["done"].GetBool()) << "still recording";

    const rapidjson::Document fromStart = Parsed(Poll(2, "", false));
    ASSERT_EQ(fromStart["result"]["data"].Size(), 1u);
    const rapidjson::Value& item = fromStart["result"]["data"][0];
    ASSERT_TRUE(item.HasMember("timeOffset"));
    EXPECT_DOUBLE_EQ(item["timeOffset"].GetDouble(), 0.25);
    // Values 2 to 4 are still sent but without the offset, so a client has to remember it from the
    // block that began at 0.
    const rapidjson::Document later = Parsed(Poll(2, "\"" + a.id + "\": 2", false));
    EXPECT_FALSE(later["result"]["data"][0].HasMember("timeOffset")) << "only a block from index 0";

    ASSERT_TRUE(RunOnEngine([] { static_cast<ZDataRepository*>(ZData::Repository())->StopCollectingRunData(); }));
    // The same poll as the first one; only the end of the recording has changed, and that alone
    // turns done to true.
    EXPECT_TRUE(Parsed(Poll(2, "\"" + a.id + "\": 5", false))["result"]["done"].GetBool());
}

TEST_F(DataEngineHandlerSensorsTest, WrittenBlocksReadBackAsTheyWereSent)
{
    const Sensor a = Plug(7);
    const Sensor b = Plug(7);
    // The empty run gives b a data set to write into; without one the write would be passed over,
    // as the end of this test shows.
    Record(1, {{a, 40}, {b, 0}});
    const rapidjson::Document read = Parsed(Poll(1, "\"" + a.id + "\": 0", true));
    const std::string text = read["result"]["data"][0]["data"].GetString();
    // The later checks cut values out of this text by position, so its length has to be exactly 40
    // values.
    ASSERT_EQ(text.size(), 40u * 16u);

    // A's block into B's run, then read back from B.
    EXPECT_EQ(Write(1, Item(b.id, 0, 40, text)), kEnvelope) << "the envelope only";
    const rapidjson::Document back = Parsed(Poll(1, "\"" + b.id + "\": 0", true));
    const rapidjson::Value& blocks = back["result"]["data"];
    // The map names only b, but a is sent as well, from its beginning. It comes first, so b is
    // block 1.
    ASSERT_EQ(blocks.Size(), 2u);
    EXPECT_EQ(blocks[1]["EUID"].GetString(), b.id);
    EXPECT_EQ(blocks[1]["count"].GetUint(), 40u);
    EXPECT_EQ(blocks[1]["data"].GetString(), text);
    // The text could match even if it were merely stored, so the decoded values are compared too.
    EXPECT_EQ(Values(b.id, 1), Values(a.id, 1));

    // A count the text does not cover writes what the text holds: 4 values behind the end.
    const std::string four = text.substr(16 * 10, 16 * 4);
    // Start 40 is the end of b's data. The text holds a's values 10 to 13, which are 3.5, 3.75, 4
    // and 4.25; the count of 20 does not pad it.
    EXPECT_EQ(Write(1, Item(b.id, 40, 20, four)), kEnvelope);
    std::vector<double> expected = Values(a.id, 1);
    expected.insert(expected.end(), expected.begin() + 10, expected.begin() + 14);
    EXPECT_EQ(Values(b.id, 1), expected);
    // Reading from 40 on returns exactly the appended text, which shows that only four values were
    // added.
    const rapidjson::Document tail = Parsed(Poll(1, "\"" + b.id + "\": 40", true));
    EXPECT_EQ(tail["result"]["data"][1]["data"].GetString(), four);

    // Nothing is written where the text holds nothing, or at a start no data set can reach.
    for (const std::string& item : {Item(b.id, 44, 3, ""), Item(b.id, 4294967295u, 4, four), Item(b.id, 0, 4, "A")})
        EXPECT_EQ(Write(1, item), kEnvelope) << item;
    // The three writes above all answered with the envelope, so only the unchanged 44 values show
    // that they had no effect.
    EXPECT_EQ(Values(b.id, 1), expected);
    // A run the measurement has no data set for is passed over.
    EXPECT_EQ(Write(4, Item(b.id, 0, 4, four)), kEnvelope);
    EXPECT_TRUE(Values(b.id, 4).empty());
}

TEST_F(DataEngineHandlerSensorsTest, SensorListsProfilesAndRuns)
{
    const Sensor a = Plug(7);
    // Plug checks that the repository knows this sensor too, so its absence from the list below
    // comes from its group and not from a failed plug.
    const Sensor hidden = Plug(9);
    // With plug detection the channel starts unplugged: the sensor exists and is listed but counts
    // as not connected.
    const Sensor away = Plug(7, true);
    Record(1, {{a, 3}});
    // Run 2 is skipped so that the run list has to report numbers and not positions.
    Record(3, {{a, 3}});

    const rapidjson::Document summary = Parsed(AnswerOnEngine(
            Request("GetSensorSummary", R"({"sensorListIncludesTime": false, "ExcludedMeasurementTypes": []})")));
    const rapidjson::Value& sensors = summary["result"];
    ASSERT_TRUE(sensors.IsArray());
    // Collects the identifiers in reply order, so the comparison after the loop checks order,
    // omissions and duplicates together.
    std::vector<std::string> listed;
    for (const rapidjson::Value& item : sensors.GetArray()) {
        EXPECT_EQ(Keys(item), (QStringList{"enabled", "isConnected", "isTurnedOff", "sensorEUID", "sensorId",
                                           "sensorName", "isOnboardSensor", "canZero", "measurements"}));
        listed.push_back(item["measurements"][0]["measurementEUID"].GetString());
        const bool isAway = listed.back() == away.id;
        EXPECT_TRUE(item["enabled"].GetBool());
        EXPECT_EQ(item["isConnected"].GetBool(), !isAway) << "enabled, but its channel is unplugged";
        // Checked for the plugged sensor only, since nothing was recorded from the unplugged one.
        if (!isAway)
            EXPECT_TRUE(item["measurements"][0]["measurementHasRuns"].GetBool());
        EXPECT_EQ(item["measurements"][0]["measurementType"].GetInt(), 1000);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{a.id, away.id})) << "group 30 is never listed";
    (void)hidden;

    const rapidjson::Document runs = Parsed(AnswerOnEngine(Request("GetMeasurementsRunList")));
    ASSERT_TRUE(runs["result"].HasMember(a.id.c_str()));
    const rapidjson::Value& numbers = runs["result"][a.id.c_str()];
    ASSERT_EQ(numbers.Size(), 2u);
    EXPECT_EQ(numbers[0].GetUint(), 1u);
    EXPECT_EQ(numbers[1].GetUint(), 3u);

    const std::string no = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": false\n}";
    // Asking to set a value in a sensor's measurement is answered with a plain false and not with
    // an error. The count of 3 after it shows that no value was added or removed.
    EXPECT_EQ(AnswerOnEngine(Request("SetUserEnteredDataValue",
                                     WithId(a.id, ", \"runNumber\": 1, \"dataIndex\": 0, \"stringValue\": \"4\""))),
              no)
            << "a sensor measurement is no user-entered column";
    EXPECT_EQ(Values(a.id, 1).size(), 3u);
}

TEST_F(DataEngineHandlerSensorsTest, UnitsAndPropertiesComeFromTheSensor)
{
    const Sensor a = Plug(7);
    const rapidjson::Document properties = Parsed(AnswerOnEngine(Request("GetMeasurementProperties", WithId(a.id))));
    const rapidjson::Value& p = properties["result"];
    ASSERT_TRUE(p.IsObject());
    // These are TypicalMin and TypicalMax of the catalogue, not its Minimum of -40 and Maximum of
    // 135.
    EXPECT_EQ(p["defaultRangeMinimum"].GetDouble(), -5.0) << "the datasheet's typical range";
    EXPECT_EQ(p["defaultRangeMaximum"].GetDouble(), 45.0);
    EXPECT_EQ(p["accuracy"].GetDouble(), 0.5);
    EXPECT_EQ(p["defaultUnitId"].GetInt(), kCelsius);
    EXPECT_TRUE(p["enabled"].GetBool());
    EXPECT_FALSE(p.HasMember("protectDataFromRunDeletion")) << "no column";

    // The request passes 2560, which is Celsius, with format 1. The answer is the unit that the
    // group names in USDefault, Fahrenheit.
    const rapidjson::Document us = Parsed(
            AnswerOnEngine(Request("GetUnitFormatInfo", WithId(a.id, ", \"unitType\": 2560, \"unitFormat\": 1"))));
    EXPECT_EQ(us["result"]["unitType"].GetInt(), kFahrenheit);

    // Asks the engine anew on each call, so it shows the unit after the request just before it.
    const auto defaultUnit = [&] {
        return Parsed(AnswerOnEngine(Request("GetMeasurementProperties", WithId(a.id))))["result"]["defaultUnitId"]
                .GetInt();
    };
    const std::string yes = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": true\n}";
    // This request names no measurement, yet the probe's default unit follows it: 1 selects the
    // group's US unit.
    EXPECT_EQ(AnswerOnEngine(Request("SetDefaultUnitsByUnitFormat", R"({"unitFormat": 1})")), yes);
    EXPECT_EQ(defaultUnit(), kFahrenheit);
    EXPECT_EQ(AnswerOnEngine(Request("SetDefaultUnitsByUnitFormat", R"({"unitFormat": 2})")), yes);
    EXPECT_EQ(defaultUnit(), kCelsius) << "any other format: the base unit";

    // A sensor measurement's properties answer true alone, without a profile.
    const std::string set = AnswerOnEngine(Request(
            "SetMeasurementProperties",
            WithId(a.id, R"(, "measurementProperties": {"displayRangeMinimum": 1, "displayRangeMaximum": 2,
                "accuracy": 0.25, "performRangeValidation": false, "numericOutputFormatMode": 1, "exponentFormat": 0,
                "negativeNumberLocaleSettings": 1, "rangeValidationAction": 1, "significantFiguresDigitsCount": 3,
                "fixedPrecisionDigitsCount": 2, "scientificNotationDigitsCount": 3, "engineeringNotationDigitsCount": 3,
                "allowTransitionToScientificNotation": true, "lowerScientificNotationExponentTransitionThreshold": -4,
                "upperScientificNotationExponentTransitionThreshold": 7, "allowZeroThresholdDetection": false,
                "lowerZeroDetectionThreshold": 0, "upperZeroDetectionThreshold": 0, "defaultUnitId": 2562})")));
    EXPECT_EQ(set, yes);
    // The unit was Celsius just before, so the change can only come from the defaultUnitId 2562
    // sent above.
    EXPECT_EQ(defaultUnit(), kFahrenheit);
    const rapidjson::Document range = Parsed(AnswerOnEngine(
            Request("GetMeasurementDisplayRange", WithId(a.id, ", \"unitType\": " + std::to_string(kFahrenheit)))));
    // The range 1 to 2 was sent along with a Fahrenheit default but is taken as Celsius. Read in
    // Fahrenheit with scale 1.8 and offset 32 it becomes 1 * 1.8 + 32 = 33.8 and 2 * 1.8 + 32 =
    // 35.6; the tolerance covers rounding in the conversion.
    EXPECT_NEAR(range["result"]["displayRangeMin"].GetDouble(), 33.8, 1e-9) << "stored in Celsius";
    EXPECT_NEAR(range["result"]["displayRangeMax"].GetDouble(), 35.6, 1e-9);
}

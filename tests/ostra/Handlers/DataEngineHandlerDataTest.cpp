// Units, measurement properties and user-entered columns through
// "DataEngineHandler" on a started engine with the real repository.
#include "Engine/EngineFixture.h"
#include "Handlers/DataEngineRequests.h"

#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Namespaces/ZNamespaceFactory.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Units/ZUnitManager.h"
#include "engine/DataEngineHandler.h"
#include "engine/DataEngineHelper.h"

#include <QDomDocument>

#include "System/ZModuleInstance.h"

#include <QDir>
#include <QTemporaryDir>

#include <string>
#include <vector>

using EngineTest::RunOnEngine;
using DataEngineRequests::Request;
using DataEngineRequests::kEnvelope;
using DataEngineRequests::AnswerOnEngine;
using DataEngineRequests::Parsed;
using DataEngineRequests::IsInvalidParams;

namespace {

// A unit type holds the group's ID in the high byte and the unit's ID in the low byte, matching
// the definitions loaded in SetUp(): 0x0A02 is group 10, unit 2. The requests write the same
// numbers in decimal: 0x0A00 is 2560, 0x0A02 is 2562 and 0x0B00 is 2816.
constexpr int kCelsius = 0x0A00;
constexpr int kFahrenheit = 0x0A02;
constexpr int kMetre = 0x0B00;

// Well formed, but given to no measurement here, so a request that uses it gets past the parsing
// of the identifier and fails only at the lookup.
const std::string kUnknownId = "{6b1c5a1e-0000-4000-8000-000000000001}";

// The extra members go in right after the identifier, so a non-empty text must start with a comma.
std::string WithId(const std::string& id, const std::string& rest = "")
{
    return "{\"measurementEUID\": \"" + id + "\"" + rest + "}";
}

// Every member "SetMeasurementProperties" requires, with the given overrides appended.
std::string Properties(const std::string& extra = "", bool withAccuracy = true,
                       const std::string& validation = R"(, "performRangeValidation": false, "rangeValidationAction": 1)")
{
    // The pieces are joined as plain text. The fixed part ends without a comma, so both the
    // validation part and the extra part have to begin with one. A caller's validation text
    // replaces both range validation members together, which lets a test send a wrong type without
    // writing a member twice. Leaving out the accuracy gives an object that lacks exactly one
    // required member.
    std::string p = R"("displayRangeMinimum": -5, "displayRangeMaximum": 50,)";
    if (withAccuracy)
        p += R"("accuracy": 0.25,)";
    p += R"("numericOutputFormatMode": 1, "exponentFormat": 0,
        "negativeNumberLocaleSettings": 1, "significantFiguresDigitsCount": 4, "fixedPrecisionDigitsCount": 3,
        "scientificNotationDigitsCount": 2, "engineeringNotationDigitsCount": 2,
        "allowTransitionToScientificNotation": false, "lowerScientificNotationExponentTransitionThreshold": -4,
        "upperScientificNotationExponentTransitionThreshold": 6, "allowZeroThresholdDetection": false,
        "lowerZeroDetectionThreshold": -0.001, "upperZeroDetectionThreshold": 0.001,
        "protectDataFromRunDeletion": true, "getNewSetGetsPriorSetDataBool": true)";
    return "{" + p + validation + extra + "}";
}

} // namespace

// The tests create columns directly through the engine helper, send requests about them, and check
// either the reply or the repository itself. Everything that touches the repository goes through
// RunOnEngine(), and only plain values such as identifier texts, run numbers and names come back.
// That is why the helpers return copies and never measurement pointers.
class DataEngineHandlerDataTest : public DataEngineHandlerFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The run-name pattern has two "%d" on purpose-built ground: whether one or both are
        // filled in tells how a run 1 came into being, and the tests on deleting and restoring
        // runs depend on that.
        ASSERT_NO_FATAL_FAILURE(StartEngine(QByteArrayLiteral(R"({"0": "09", "1": "01", "4": ".", "9": "MDY",
            "10": "FALSE", "14000": "Clock", "20202": "Run %d of %d", "20311": "Time Category", "32005": "Data Set"})")));
        ASSERT_NO_FATAL_FAILURE(UseOwnStaging());
        ASSERT_TRUE(RunOnEngine([] {
            // Temperatures on Celsius with Fahrenheit as the US default, lengths on the metre.
            QDomDocument units;
            // A value is converted from the group's base by value * Scale + Offset: 100 on Celsius
            // gives 100 * 1.8 + 32 = 212 Fahrenheit. The second group names no US default and has
            // a single unit, which makes it the foreign group in the conversion test.
            ASSERT_TRUE(units.setContent(QStringLiteral(
                    "<Units><UnitGroup ID=\"10\" USDefault=\"F\"><Unit ID=\"0\" Tag=\"C\" Scale=\"1\" Offset=\"0\"/>"
                    "<Unit ID=\"1\" Tag=\"K\" Scale=\"1\" Offset=\"273.15\"/>"
                    "<Unit ID=\"2\" Tag=\"F\" Scale=\"1.8\" Offset=\"32\"/></UnitGroup>"
                    "<UnitGroup ID=\"11\"><Unit ID=\"0\" Tag=\"m\" Scale=\"1\" Offset=\"0\"/></UnitGroup></Units>")));
            ZUnitManager::LoadUnitDefinitions(units.documentElement());
        }));
    }
    void TearDown() override { StopEngine(); }

    // A user-entered column (it starts with run 1); its identifier text.
    std::string Column(const QString& name, bool protect = false, const QString& unit = QStringLiteral("cm"))
    {
        // If the creation fails, the ASSERT leaves only the lambda; the test goes on with an empty
        // identifier and the failure already recorded.
        std::string id;
        EXPECT_TRUE(RunOnEngine([&] {
            ZData::IDataMeasurement* column =
                    DataEngineHelper::CreateUEDMeasurement(name, unit, false, protect, ExperimentUID::createUuid());
            ASSERT_NE(column, nullptr);
            id = column->GetID().toString().toStdString();
        }));
        return id;
    }
    // Adds to the run 1 that the column has from its creation, so a column given runs 2 and 3
    // holds three. The name is written out here and does not come from the dictionary's pattern.
    void AddRun(const std::string& id, unsigned int run)
    {
        ASSERT_TRUE(RunOnEngine([&] {
            // The cast gives null for a measurement that is not a user-entered column, such as the
            // time measurement, and the check then ends the step before it is used.
            auto* column = dynamic_cast<ZData::IUserEnteredDataMeasurement*>(Measurement(id));
            ASSERT_NE(column, nullptr);
            ExperimentUID set;
            column->CreateUEDDataSet(set, QStringLiteral("Run %1").arg(run), run);
        }));
    }
    // On the engine thread only.
    static ZData::IDataMeasurement* Measurement(const std::string& id)
    {
        return ZData::Repository()->GetDataMeasurement(ExperimentUID(QString::fromStdString(id)));
    }
    // The identifier must belong to an existing measurement, as the pointer is used unchecked.
    // Callers compare the whole vector, so the order of the data sets counts as well as their
    // numbers.
    std::vector<unsigned int> Runs(const std::string& id)
    {
        std::vector<unsigned int> runs;
        EXPECT_TRUE(RunOnEngine([&] {
            QList<ZData::IDataInfo*> sets;
            Measurement(id)->GetDataSetList(sets, ZData::DataSetFilter::AllSets);
            for (ZData::IDataInfo* set : sets)
                runs.push_back(set->GetDataGroupNumber());
        }));
        return runs;
    }

    // Gives the names in the same list order as Runs(), so the two results can be matched by
    // position.
    std::vector<std::string> RunNames(const std::string& id)
    {
        std::vector<std::string> names;
        EXPECT_TRUE(RunOnEngine([&] {
            QList<ZData::IDataInfo*> sets;
            Measurement(id)->GetDataSetList(sets, ZData::DataSetFilter::AllSets);
            for (ZData::IDataInfo* set : sets)
                names.push_back(set->GetName().toStdString());
        }));
        return names;
    }

    // The time measurement exists without being a user-entered column, which makes it the
    // counterexample for requests that accept columns only.
    std::string TimeId()
    {
        std::string id;
        EXPECT_TRUE(RunOnEngine([&] {
            id = ZData::Repository()->GetTimeDataToken().GetDataSourceID().toString().toStdString();
        }));
        return id;
    }
};

TEST_F(DataEngineHandlerDataTest, DisplayRangeConvertsWithinTheGroupOnly)
{
    const std::string id = Column(QStringLiteral("Temperature"));
    ASSERT_TRUE(RunOnEngine([&] {
        ZData::IDataMeasurement* column = Measurement(id);
        // The column starts with a free unit text and gets Celsius as its base here; its generic
        // type is passed back unchanged. The typical values set next are therefore in Celsius.
        column->SetGenericTypeAndBaseUnit(column->GetGenericMeasurementType(),
                                          static_cast<ZData::UnitType::Enum>(kCelsius), false, false);
        column->SetMinimumTypicalValue(0.0);
        column->SetMaximumTypicalValue(100.0);
    }));
    struct Case
    {
        int unit;
        double minimum;
        double maximum;
    };
    // Only Fahrenheit is another unit of the column's own group, so only there do 0 and 100 become
    // 32 and 212. The metre belongs to group 11 and 0x8000 to no loaded group, and both leave the
    // range as it is.
    for (const Case& c : {Case{kFahrenheit, 32.0, 212.0}, Case{kMetre, 0.0, 100.0}, Case{kCelsius, 0.0, 100.0},
                          Case{0x8000, 0.0, 100.0}}) {
        const rapidjson::Document range = Parsed(AnswerOnEngine(
                Request("GetMeasurementDisplayRange", WithId(id, ", \"unitType\": " + std::to_string(c.unit)))));
        ASSERT_TRUE(range["result"].IsObject()) << c.unit;
        EXPECT_NEAR(range["result"]["displayRangeMin"].GetDouble(), c.minimum, 1e-9) << c.unit;
        EXPECT_NEAR(range["result"]["displayRangeMax"].GetDouble(), c.maximum, 1e-9) << c.unit;
    }
    // Three ways to go wrong get three different answers: an unknown measurement an empty result,
    // a missing unit type the bare envelope, and a unit type sent as text an invalid-parameters
    // error.
    EXPECT_EQ(AnswerOnEngine(Request("GetMeasurementDisplayRange", WithId(kUnknownId, ", \"unitType\": 2560"))),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": {}\n}");
    EXPECT_EQ(AnswerOnEngine(Request("GetMeasurementDisplayRange", WithId(id))), kEnvelope);
    EXPECT_TRUE(IsInvalidParams(
            AnswerOnEngine(Request("GetMeasurementDisplayRange", WithId(id, ", \"unitType\": \"2560\"")))));
}

TEST_F(DataEngineHandlerDataTest, NaNBoundsAreWrittenAsNaN)
{
    const std::string id = Column(QStringLiteral("Empty"));
    ASSERT_TRUE(RunOnEngine([&] { Measurement(id)->SetMinimumTypicalValue(std::nan("")); }));
    // The reply is searched as text, because standard JSON has no NaN and an ordinary parse could
    // refuse it.
    const std::string reply =
            AnswerOnEngine(Request("GetMeasurementDisplayRange", WithId(id, ", \"unitType\": 2560")));
    EXPECT_NE(reply.find("\"displayRangeMin\": NaN"), std::string::npos) << reply;
}

TEST_F(DataEngineHandlerDataTest, UnitNamesFamiliesAndFormats)
{
    const std::string id = Column(QStringLiteral("Height"), false, QStringLiteral("hands"));
    const rapidjson::Document custom =
            Parsed(AnswerOnEngine(Request("GetMeasurementAndUnitName", WithId(id, ", \"unitType\": 32768"))));
    EXPECT_STREQ(custom["result"]["measurementName"].GetString(), "Height");
    EXPECT_TRUE(custom["result"].HasMember("shortMeasName"));
    EXPECT_STREQ(custom["result"]["unitName"].GetString(), "hands") << "the column's own unit text";
    EXPECT_EQ(custom["result"]["unitType"].GetInt(), 32768);

    // The two arrays are read in pairs, identifier by unit type. An unknown identifier still takes
    // up its place in the result, with empty names and unit type 0 in place of the requested 2560,
    // so the positions of the others do not shift.
    const rapidjson::Document list = Parsed(AnswerOnEngine(Request(
            "GetMeasurementAndUnitNameList",
            "{\"measurementEUID\": [\"" + id + "\", \"" + kUnknownId + "\"], \"unitType\": [32768, 2560]}")));
    ASSERT_EQ(list["result"].Size(), 2u);
    EXPECT_STREQ(list["result"][0]["unitName"].GetString(), "hands");
    const rapidjson::Value& unknown = list["result"][1];
    EXPECT_STREQ(unknown["measurementName"].GetString(), "");
    EXPECT_STREQ(unknown["unitName"].GetString(), "");
    EXPECT_EQ(unknown["unitType"].GetInt(), 0);
    EXPECT_FALSE(unknown.HasMember("shortMeasName"));

    // With arrays of unequal length there is no pairing, and the whole list comes back empty
    // instead of stopping at the shorter one. An element of the wrong type is a different matter
    // and makes the request invalid.
    const std::string emptyList = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": []\n}";
    EXPECT_EQ(AnswerOnEngine(Request("GetUnitFormatInfoList",
                                     "{\"measurementEUID\": [\"" + id + "\", \"" + id + "\", \"" + id
                                             + "\"], \"unitType\": [2560, 2560], \"unitFormat\": 1}")),
              emptyList)
            << "three identifiers and two unit types";
    EXPECT_TRUE(IsInvalidParams(AnswerOnEngine(Request(
            "GetUnitFormatInfoList", "{\"measurementEUID\": [\"" + id + "\"], \"unitType\": [\"x\"], \"unitFormat\": 1}"))));

    // Not a sensor measurement: the group's default in that format.
    const rapidjson::Document us =
            Parsed(AnswerOnEngine(Request("GetUnitFormatInfo", WithId(id, ", \"unitType\": 2560, \"unitFormat\": 1"))));
    // Format 1 picks the group's US default: 2560 is Celsius, and its group names "F", so the
    // answer is 2562.
    EXPECT_EQ(us["result"]["unitType"].GetInt(), kFahrenheit);
    const rapidjson::Document formats = Parsed(AnswerOnEngine(Request(
            "GetUnitFormatInfoList", "{\"measurementEUID\": [\"" + id + "\", \"" + kUnknownId
                                             + "\"], \"unitType\": [2560, 2816], \"unitFormat\": 0}")));
    // Format 0 gives the unit with ID 0 in both groups. The second identifier is unknown, yet
    // metre is still found, since the unit type alone decides the group.
    ASSERT_EQ(formats["result"].Size(), 2u);
    EXPECT_EQ(formats["result"][0]["unitType"].GetInt(), kCelsius);
    EXPECT_EQ(formats["result"][1]["unitType"].GetInt(), kMetre);

    // The request names Fahrenheit, not the group's first unit, and still gets the whole group in
    // ID order: 2560, 2561 and 2562.
    const rapidjson::Document family = Parsed(AnswerOnEngine(Request("GetUnitFamilyInfo", R"({"unitType": 2562})")));
    ASSERT_EQ(family["result"].Size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(family["result"][i]["unitType"].GetInt(), kCelsius + i);
}

TEST_F(DataEngineHandlerDataTest, DefaultUnitsByFormatStoresTheFormat)
{
    EXPECT_EQ(AnswerOnEngine(Request("SetDefaultUnitsByUnitFormat", R"({"unitFormat": 2})")),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": true\n}");
    // Starts at -1, a value the request did not send, so the check cannot pass unless the
    // repository really returns 2.
    int stored = -1;
    ASSERT_TRUE(RunOnEngine([&] { stored = ZData::Repository()->GetUnitFormatForDefaultUnits(); }));
    EXPECT_EQ(stored, 2);
}

// Reads the properties, sets new ones and reads them again. The first document has to stay alive
// to the end, because p points into it and its colour is compared after the change.
TEST_F(DataEngineHandlerDataTest, PropertiesOfAColumnReadBackWhatWasSet)
{
    const std::string id = Column(QStringLiteral("Mass"));
    const rapidjson::Document before = Parsed(AnswerOnEngine(Request("GetMeasurementProperties", WithId(id))));
    const rapidjson::Value& p = before["result"];
    ASSERT_TRUE(p.IsObject());
    EXPECT_EQ(p["defaultRangeMinimum"].GetDouble(), -10.0);
    EXPECT_EQ(p["defaultRangeMaximum"].GetDouble(), 10.0);
    EXPECT_EQ(p["accuracy"].GetDouble(), 0.0);
    EXPECT_FALSE(p["protectDataFromRunDeletion"].GetBool());
    // Seven characters are the length of a colour text such as "#123456".
    EXPECT_EQ(std::string(p["PreferredColor"].GetString()).size(), 7u);
    // Kept because the request below sends an action that is not taken over; the later check needs
    // the former value, whatever it was.
    const int action = p["rangeValidationAction"].GetInt();

    // One request mixes values to be stored with two that are not: the action 7 and a colour sent
    // as a number. They must be passed over one by one, without rejecting the rest, so the new
    // name and the range still arrive.
    const std::string set = AnswerOnEngine(Request(
            "SetMeasurementProperties",
            WithId(id, ", \"measurementProperties\": "
                               + Properties(R"(, "measurementName": "Weight", "PreferredColor": 255)", true,
                                            R"(, "rangeValidationAction": 7, "performRangeValidation": true)"))));
    const rapidjson::Document reply = Parsed(set);
    EXPECT_TRUE(reply["result"].GetBool());
    // For a column the reply has a "profile" beside "result", at the top level and not inside it.
    // It already shows the two behaviour flags as they are after the change.
    ASSERT_TRUE(reply.HasMember("profile")) << set;
    EXPECT_TRUE(reply["profile"]["protectDataFromRunDeletion"].GetBool());
    EXPECT_TRUE(reply["profile"]["getNewSetGetsPriorSetDataBool"].GetBool());

    const rapidjson::Document after = Parsed(AnswerOnEngine(Request("GetMeasurementProperties", WithId(id))));
    const rapidjson::Value& q = after["result"];
    EXPECT_STREQ(q["measurementName"].GetString(), "Weight");
    EXPECT_EQ(q["displayRangeMinimum"].GetDouble(), -5.0);
    EXPECT_EQ(q["displayRangeMaximum"].GetDouble(), 50.0);
    EXPECT_EQ(q["fixedPrecisionDigitsCount"].GetInt(), 3);
    EXPECT_EQ(q["upperScientificNotationExponentTransitionThreshold"].GetInt(), 6);
    EXPECT_TRUE(q["performRangeValidation"].GetBool());
    EXPECT_EQ(q["rangeValidationAction"].GetInt(), action) << "action 7 keeps the former action";
    EXPECT_STREQ(q["PreferredColor"].GetString(), p["PreferredColor"].GetString()) << "a numeric colour is ignored";
    EXPECT_TRUE(q["protectDataFromRunDeletion"].GetBool());

    const rapidjson::Document formatter =
            Parsed(AnswerOnEngine(Request("GetMeasurementNumberFormatter", WithId(id))));
    EXPECT_EQ(formatter["result"]["significantFiguresDigitsCount"].GetInt(), 4);
    // The exact count makes this check fail when a member is added to or dropped from the
    // formatter, even if the other values stay right.
    EXPECT_EQ(formatter["result"].MemberCount(), 15u);
}

TEST_F(DataEngineHandlerDataTest, PropertiesMissingAMemberChangeNothing)
{
    const std::string id = Column(QStringLiteral("Mass"));
    // The accuracy is missing here, and the next request sends a number where a boolean is
    // required. Both carry an upper display limit of 50, and the first a new name too, so the
    // checks afterwards would show whether something had been stored before the refusal.
    EXPECT_TRUE(IsInvalidParams(AnswerOnEngine(Request(
            "SetMeasurementProperties",
            WithId(id, ", \"measurementProperties\": " + Properties(R"(, "measurementName": "Weight")", false))))));
    EXPECT_TRUE(IsInvalidParams(AnswerOnEngine(Request(
            "SetMeasurementProperties",
            WithId(id, ", \"measurementProperties\": "
                               + Properties("", true, R"(, "performRangeValidation": 1, "rangeValidationAction": 1)"))))));
    const rapidjson::Document after = Parsed(AnswerOnEngine(Request("GetMeasurementProperties", WithId(id))));
    EXPECT_STREQ(after["result"]["measurementName"].GetString(), "Mass");
    EXPECT_NE(after["result"]["displayRangeMaximum"].GetDouble(), 50.0);

    const std::string yes = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": true\n}";
    // The property object is empty, which a known column would reject for its missing members.
    // With an unknown identifier it is accepted and the answer is true, so a true here does not
    // prove that something was stored.
    EXPECT_EQ(AnswerOnEngine(Request("SetMeasurementProperties",
                                     WithId(kUnknownId, ", \"measurementProperties\": {}"))),
              yes)
            << "an unknown measurement changes nothing";
    EXPECT_EQ(AnswerOnEngine(Request("GetMeasurementProperties", WithId(kUnknownId))), kEnvelope);
    EXPECT_EQ(AnswerOnEngine(Request("GetMeasurementNumberFormatter", WithId(kUnknownId))),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": {}\n}");
    // The time measurement is no column: no behaviour profile.
    const std::string time = TimeId();
    // The comparison covers the whole reply, so it also shows that no "profile" is added, unlike
    // the reply for a column.
    EXPECT_EQ(AnswerOnEngine(Request("SetMeasurementProperties",
                                     WithId(time, ", \"measurementProperties\": " + Properties()))),
              yes)
            << "the time measurement is no column: no behaviour flags needed";
}

TEST_F(DataEngineHandlerDataTest, NextRunPutsTheRunListBesideTheResult)
{
    const std::string id = Column(QStringLiteral("Height"));
    // The column now has runs 1 and 3. The next run is one above the highest, 3 + 1 = 4; the gap
    // at 2 is not filled and the number of runs plays no part. The run list then has three
    // entries.
    AddRun(id, 3);
    const std::string reply = AnswerOnEngine(Request("CreateNextUEDRun", WithId(id)));
    const rapidjson::Document next = Parsed(reply);
    EXPECT_EQ(next["result"].GetUint(), 4u);
    ASSERT_TRUE(next["runList"].IsArray());
    EXPECT_EQ(next["runList"].Size(), 3u);
    // Looking members up by name in the parsed document would not reveal their order, so the
    // positions in the raw text are compared.
    EXPECT_LT(reply.find("\"runList\""), reply.find("\"result\"")) << "the run list comes first";
    EXPECT_EQ(AnswerOnEngine(Request("CreateNextUEDRun", WithId(TimeId()))), kEnvelope);

    const rapidjson::Document created = Parsed(AnswerOnEngine(Request(
            "CreateUEDMeasurement", R"({"measurementName": "Width", "unitName": "mm",
                                        "getNewSetGetsPriorSetDataBool": false, "protectDataFromRunDeletion": true})")));
    ASSERT_TRUE(created["result"].IsObject());
    EXPECT_STREQ(created["result"]["measurementName"].GetString(), "Width");
    // A new column has runs at once, because run 1 is made together with it; the list beside it
    // therefore has at least one entry.
    EXPECT_TRUE(created["result"]["measurementHasRuns"].GetBool());
    EXPECT_GE(created["result"]["runList"].Size(), 1u);

    const std::string width = created["result"]["measurementEUID"].GetString();
    // Asked with the identifier of an existing column, the request answers with that same column.
    // The time measurement again gets only the bare envelope.
    const rapidjson::Document defaults = Parsed(AnswerOnEngine(Request("GetDefaultUEDMeasurement", WithId(width))));
    EXPECT_STREQ(defaults["result"]["measurementEUID"].GetString(), width.c_str());
    EXPECT_EQ(AnswerOnEngine(Request("GetDefaultUEDMeasurement", WithId(TimeId()))), kEnvelope);
}

TEST_F(DataEngineHandlerDataTest, CellsAreSetAndCleared)
{
    const std::string id = Column(QStringLiteral("Height"));
    const std::string yes = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": true\n}";
    const std::string no = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": false\n}";
    // Builds one cell request. The text goes into the JSON unescaped, so it must hold no quotes or
    // backslashes.
    const auto cell = [&](const std::string& target, int run, int index, const std::string& text) {
        return AnswerOnEngine(Request("SetUserEnteredDataValue",
                                      WithId(target, ", \"runNumber\": " + std::to_string(run) + ", \"dataIndex\": "
                                                             + std::to_string(index) + ", \"stringValue\": \"" + text
                                                             + "\"")));
    };
    EXPECT_EQ(cell(id, 1, 0, "4.5"), yes);
    EXPECT_EQ(cell(id, 1, 1, "abc"), yes);
    unsigned int count = 0;
    ASSERT_TRUE(RunOnEngine([&] {
        ZData::IDataRead* read = Measurement(id)->GetLatestData(ZData::DataParameter::DataGroup::Run);
        // Without data the pointer may be null, which counts as zero cells. The expected two show
        // that "abc", which is no number, still takes up its cell.
        count = read ? read->GetDataSize() : 0;
    }));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(cell(id, 1, 0, ""), yes) << "an empty text clears the cell";
    // The refusals differ in cause but look alike to the page: a run the column does not have, a
    // negative index, a measurement of another kind and an unknown identifier all give false and
    // not an error.
    EXPECT_EQ(cell(id, 7, 0, "1"), no) << "no data set for run 7";
    EXPECT_EQ(cell(id, 1, -1, "1"), no);
    EXPECT_EQ(cell(TimeId(), 1, 0, "1"), no) << "not a user-entered column";
    EXPECT_EQ(cell(kUnknownId, 1, 0, "1"), no);
}

// Each case gives an open and a protected column the runs 1 to 3, sends one deletion and compares
// what is left. The protected column must come through each case untouched.
TEST_F(DataEngineHandlerDataTest, DeletingRunsKeepsEveryNonProtectedColumnUsable)
{
    struct Case
    {
        // 0 addresses no single run but all of them, up to the highest one given.
        int run;
        // Matters when the run is 0: with 3 the runs 1 to 3 go and a fresh run 1 takes their
        // place, while with 0 nothing is removed.
        int highest;
        std::vector<unsigned int> open;      // runs of the non-protected column afterwards
        std::vector<unsigned int> protect;  // runs of the protected column afterwards
    };
    // Both columns hold runs 1, 2 and 3 before each case.
    const std::vector<Case> cases = {
            {2, 5, {1, 3}, {1, 2, 3}},
            {0, 3, {1}, {1, 2, 3}},
            {0, 0, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        const std::string open = Column(QStringLiteral("Open %1").arg(c.run));
        const std::string kept = Column(QStringLiteral("Kept %1").arg(c.run), true);
        for (const std::string& id : {open, kept})
            for (unsigned int run : {2u, 3u})
                AddRun(id, run);
        EXPECT_EQ(AnswerOnEngine(Request("DeleteNonProtectedUEDRuns",
                                         "{\"runNumber\": " + std::to_string(c.run)
                                                 + ", \"highestRunNumber\": " + std::to_string(c.highest) + "}")),
                  "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": true\n}");
        EXPECT_EQ(Runs(open), c.open) << c.run << " " << c.highest;
        // The run number alone cannot tell a kept run 1 from a new one, but the name can. The run
        // made with the column is called "Run 1 of 1", whereas one made after a deletion has only
        // the first "%d" filled in.
        if (c.run == 0 && c.highest == 3)
            EXPECT_EQ(RunNames(open), std::vector<std::string>{"Run 1 of %d"}) << "the fresh run 1";
        EXPECT_EQ(Runs(kept), c.protect) << c.run << " " << c.highest;
        // The deletion request reaches the open columns of the whole repository, and two cases use
        // the same names, so both columns are removed before the next case begins.
        ASSERT_TRUE(RunOnEngine([&] {
            for (const std::string& id : {open, kept})
                ZData::Repository()->RemoveDataSource(ExperimentUID(QString::fromStdString(id)), false);
        }));
    }
    // A column that had run 2 only gets a new run 1.
    const std::string only = Column(QStringLiteral("Only"));
    AddRun(only, 2);
    // Brings the column to a state that creation alone does not give: run 2 without run 1. The
    // list is taken before the loop, so deleting a set does not disturb the walk through the
    // measurement's sets.
    ASSERT_TRUE(RunOnEngine([&] {
        QList<ZData::IDataInfo*> sets;
        Measurement(only)->GetDataSetList(sets, ZData::DataSetFilter::AllSets);
        for (ZData::IDataInfo* set : sets)
            if (set->GetDataGroupNumber() != 2)
                dynamic_cast<ZData::IUserEnteredDataMeasurement*>(Measurement(only))->DeleteUEDDataSet(set->GetSetID(),
                                                                                                      false);
    }));
    ASSERT_EQ(Runs(only), std::vector<unsigned int>{2});
    // Deleting run 2 takes the column's last run. The column must not end up without one, so a run
    // 1 appears in its place.
    AnswerOnEngine(Request("DeleteNonProtectedUEDRuns", R"({"runNumber": 2, "highestRunNumber": 5})"));
    EXPECT_EQ(Runs(only), std::vector<unsigned int>{1});

    // The two parameters are treated differently: without the highest run the request is invalid,
    // while without the run number it is answered with the bare envelope.
    EXPECT_TRUE(IsInvalidParams(AnswerOnEngine(Request("DeleteNonProtectedUEDRuns", R"({"runNumber": 2})"))))
            << "the highest run is read without a presence check";
    EXPECT_EQ(AnswerOnEngine(Request("DeleteNonProtectedUEDRuns", R"({"highestRunNumber": 2})")), kEnvelope);
}

TEST_F(DataEngineHandlerDataTest, RestoreAndTheNonProtectedList)
{
    // Asked before a column exists, so the list of non-protected columns must be there but empty.
    // The raw text is kept because the order of the three members is checked on it.
    const std::string none = AnswerOnEngine(Request("GetDataEngineInfo"));
    const rapidjson::Document info = Parsed(none);
    ASSERT_TRUE(info["result"].IsObject()) << none;
    EXPECT_TRUE(info["result"]["dataSourceNameList"].IsArray());
    EXPECT_TRUE(info["result"]["measurementToRunList"].IsObject());
    ASSERT_TRUE(info["result"]["nonProtectedUEDList"].IsArray());
    EXPECT_EQ(info["result"]["nonProtectedUEDList"].Size(), 0u);
    EXPECT_LT(none.find("dataSourceNameList"), none.find("measurementToRunList"));
    EXPECT_LT(none.find("measurementToRunList"), none.find("nonProtectedUEDList"));

    const std::string open = Column(QStringLiteral("Open"));
    Column(QStringLiteral("Kept"), true);
    // A new column's first run replaces every "%d" (a run 1 made again after
    // the runs were deleted only the first, see the run deletions).
    EXPECT_EQ(RunNames(open), std::vector<std::string>{"Run 1 of 1"});
    const rapidjson::Document list = Parsed(AnswerOnEngine(Request("GetNonProtectedUEDList")));
    // Two columns exist by now, but the protected one must not be listed.
    ASSERT_EQ(list["result"].Size(), 1u);
    EXPECT_EQ(list["result"][0].GetString(), open);

    // The identifiers are collected first and the sets deleted afterwards, so the walk does not
    // depend on a list that changes under it.
    ASSERT_TRUE(RunOnEngine([&] {
        QList<ExperimentUID> ids;
        Measurement(open)->GetDataSetIDList(ids, ZData::DataSetFilter::AllSets);
        for (const ExperimentUID& set : ids)
            dynamic_cast<ZData::IUserEnteredDataMeasurement*>(Measurement(open))->DeleteUEDDataSet(set, false);
    }));
    const rapidjson::Document restored = Parsed(AnswerOnEngine(Request("RestoreUEDDataSets")));
    ASSERT_TRUE(restored["result"].IsObject());
    // The result is an object keyed by the measurement's identifier text, with that column's runs
    // as the value; the key has to match the text that Column() returned.
    ASSERT_TRUE(restored["result"].HasMember(open.c_str()));
    EXPECT_EQ(restored["result"][open.c_str()].Size(), 1u);
    EXPECT_EQ(Runs(open), std::vector<unsigned int>{1});
    // A run 1 made again by the run deletions would be called "Run 1 of %d". Both numbers filled
    // in mark the name given when the column was created.
    EXPECT_EQ(RunNames(open), std::vector<std::string>{"Run 1 of 1"}) << "run 1 is still there: its own name";
}

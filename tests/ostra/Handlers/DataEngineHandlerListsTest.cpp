// The measurement lists and summaries of "DataEngineHandler" on a started
// engine with the real repository.
#include "Engine/EngineFixture.h"
#include "Handlers/DataEngineRequests.h"
#include "RecordingJavascriptSink.h"

#include "Enumerations/ZDataParameter.h"
#include "Parameters/IDataParameterControl.h"
#include "viewmodels/ViewModelHandler.h"

#include <QVariant>

#include "Namespaces/ZNamespaceFactory.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "engine/DataEngineHandler.h"
#include "engine/DataEngineHelper.h"
#include "request/JSONText.h"

#include <string>
#include <vector>

using EngineTest::RunOnEngine;
using DataEngineRequests::Request;
using DataEngineRequests::kEnvelope;
using DataEngineRequests::AnswerOnEngine;
using DataEngineRequests::Parsed;
using DataEngineRequests::IsInvalidParams;

// Sends list, summary and sensor-data requests as JSON to a started engine, then checks the exact
// reply text or the parsed reply. Each test gets its own engine between SetUp and TearDown, so
// columns made by one test do not reach the next. Tests that need stored data first call
// ColumnWithRunsOneAndThree on the engine, then refer to the column by name or by the returned
// identifier. Replies fall into three kinds that the tests keep apart: a bare envelope when a
// needed parameter is left out, an invalid-params error for a wrong type, and a result.
class DataEngineHandlerListsTest : public DataEngineHandlerFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to come before StartEngine. ASSERT_NO_FATAL_FAILURE is needed
        // because a fatal assertion inside StartEngine only leaves StartEngine; the macro ends
        // SetUp as well, and GoogleTest then skips the test body.
        EngineFixture::SetUp();
        // The string table handed to the engine. Expected replies depend on it: "Clock" comes back
        // as the name of the time measurement and "Time Category" as the name of the time sensor,
        // so changing a text here breaks those tests.
        ASSERT_NO_FATAL_FAILURE(StartEngine(QByteArrayLiteral(R"({"0": "09", "1": "01", "4": ".", "9": "MDY",
            "10": "FALSE", "14000": "Clock", "20202": "Run %d", "20311": "Time Category", "32005": "Data Set"})")));
    }
    // GoogleTest calls this even after a fatal failure in SetUp, so StopEngine is also reached
    // when the start did not succeed.
    void TearDown() override { StopEngine(); }

    // A user-entered column holding runs 1 and 3; its identifier text.
    std::string ColumnWithRunsOneAndThree(const QString& name)
    {
        // Filled on the engine and returned as plain text, so callers hold no pointer to the
        // column. It stays empty if the column could not be created.
        std::string id;
        // EXPECT rather than ASSERT, because ASSERT macros need a function returning void. The
        // ASSERT inside the lambda is allowed for that reason, but it leaves the lambda only.
        EXPECT_TRUE(RunOnEngine([&] {
            // Run 1 comes with the new column; only run 3 is added below. The gap at 2 lets the
            // tests tell a run number from a position in a list.
            ZData::IDataMeasurement* column = DataEngineHelper::CreateUEDMeasurement(
                    name, QStringLiteral("m"), false, false, ExperimentUID::createUuid());
            ASSERT_NE(column, nullptr);
            ExperimentUID set;
            dynamic_cast<ZData::IUserEnteredDataMeasurement*>(column)->CreateUEDDataSet(set, QStringLiteral("Run 3"),
                                                                                        3);
            id = column->GetID().toString().toStdString();
        }));
        return id;
    }
};

TEST_F(DataEngineHandlerListsTest, DefaultMeasurementsPutTheTimeItemBesideTheResult)
{
    const rapidjson::Document reply = Parsed(AnswerOnEngine(Request("GetDefaultMeasurements")));
    ASSERT_TRUE(reply.IsObject());
    EXPECT_TRUE(reply["result"].IsBool() && reply["result"].GetBool()) << "inside the result only true";
    // RapidJSON asserts when operator[] is asked for a missing member, so the member is checked
    // before it is read.
    ASSERT_TRUE(reply.HasMember("TimeMeasurementItem"));
    const rapidjson::Value& time = reply["TimeMeasurementItem"];
    EXPECT_STREQ(time["measurementName"].GetString(), "Clock");
    // Time takes no part in the runs, which is also why the run list in a later test leaves it
    // out.
    EXPECT_FALSE(time["measurementHasRuns"].GetBool());
    // The time item answers 1002, while a sensor's measurement answers 1000 in the sensors test.
    EXPECT_EQ(time["measurementType"].GetInt(), 1002);
}

TEST_F(DataEngineHandlerListsTest, SensorSummaryParameters)
{
    // The parameters are tried step by step: no flag gives the bare envelope, a flag without the
    // list is refused, then a list holding text, then a fractional type number.
    EXPECT_EQ(AnswerOnEngine(Request("GetSensorSummary")), kEnvelope) << "nothing built without the time flag";
    EXPECT_TRUE(IsInvalidParams(AnswerOnEngine(Request("GetSensorSummary", R"({"sensorListIncludesTime": false})"))))
            << "the exclusion list is required once the flag is there";
    EXPECT_TRUE(IsInvalidParams(AnswerOnEngine(
            Request("GetSensorSummary", R"({"sensorListIncludesTime": false, "ExcludedMeasurementTypes": ["a"]})"))));
    EXPECT_TRUE(IsInvalidParams(AnswerOnEngine(Request(
            "GetSensorSummary",
            R"({"sensorListIncludesTime": false, "ExcludedMeasurementTypes": [], "SpecifiedGenericMeasType": 1.5})"))));

    // A text as SpecifiedGenericMeasType is accepted, unlike the 1.5 above, so the request gets as
    // far as building the empty list.
    const rapidjson::Document none = Parsed(AnswerOnEngine(Request(
            "GetSensorSummary",
            R"({"sensorListIncludesTime": false, "ExcludedMeasurementTypes": [], "SpecifiedGenericMeasType": "x"})")));
    ASSERT_TRUE(none["result"].IsArray());
    EXPECT_EQ(none["result"].Size(), 0u) << "no sensors connected";

    const rapidjson::Document withTime = Parsed(AnswerOnEngine(
            Request("GetSensorSummary", R"({"sensorListIncludesTime": true, "ExcludedMeasurementTypes": []})")));
    ASSERT_TRUE(withTime["result"].IsArray());
    // Only a lower bound: the test fixes what stands first, not how many entries follow.
    ASSERT_GE(withTime["result"].Size(), 1u);
    const rapidjson::Value& first = withTime["result"][0];
    // The sensor entry takes its name from text 20311, not the "Clock" that names the time
    // measurement.
    EXPECT_STREQ(first["sensorName"].GetString(), "Time Category");
    EXPECT_TRUE(first["enabled"].GetBool());
    EXPECT_TRUE(first["isConnected"].GetBool());
    ASSERT_TRUE(first["measurements"].IsArray());
}

TEST_F(DataEngineHandlerListsTest, UserEnteredColumnsAreListedAndTheirRunsCounted)
{
    const std::string id = ColumnWithRunsOneAndThree(QStringLiteral("Height"));

    // Leaving the constants flag out and giving it as the number 1 must both list the column; a
    // non-boolean flag is not refused here.
    for (const char* params : {"{}", R"({"sourceListIncludesConstants": 1})"}) {
        const rapidjson::Document summary = Parsed(AnswerOnEngine(Request("GetUEDCalcSummary", params)));
        const rapidjson::Value& ued = summary["result"]["UEDMeasurementList"];
        ASSERT_TRUE(ued.IsArray()) << params;
        ASSERT_EQ(ued.Size(), 1u) << params;
        // Comparing with a std::string compares the characters; two char pointers would need
        // EXPECT_STREQ.
        EXPECT_EQ(ued[0]["measurementEUID"].GetString(), id);
        EXPECT_TRUE(ued[0]["measurementHasRuns"].GetBool());
        EXPECT_TRUE(summary["result"]["calcMeasurementList"].IsArray());
    }

    const rapidjson::Document runs = Parsed(AnswerOnEngine(Request("GetMeasurementsRunList")));
    ASSERT_TRUE(runs["result"].IsObject());
    ASSERT_TRUE(runs["result"].HasMember(id.c_str()));
    // The reply maps each measurement identifier to an array of run numbers, here [1, 3]; the
    // missing run 2 is not filled in.
    const rapidjson::Value& numbers = runs["result"][id.c_str()];
    ASSERT_EQ(numbers.Size(), 2u);
    EXPECT_EQ(numbers[0].GetUint(), 1u);
    EXPECT_EQ(numbers[1].GetUint(), 3u);
    EXPECT_EQ(runs["result"].MemberCount(), 1u) << "time and the other independent measurements are never listed";

    const rapidjson::Document names = Parsed(AnswerOnEngine(Request("GetDataSourceAndUnitNames")));
    ASSERT_TRUE(names["result"].IsArray());
    // Becomes true only if the column is in the list and its profile reports runs, so the final
    // check covers both.
    bool found = false;
    for (const rapidjson::Value& profile : names["result"].GetArray()) {
        EXPECT_FALSE(profile.HasMember("measurementType")) << "profiles without detail";
        if (profile["measurementEUID"].GetString() == id)
            found = profile["measurementHasRuns"].GetBool();
    }
    EXPECT_TRUE(found);
}

TEST_F(DataEngineHandlerListsTest, MeasurementNameExists)
{
    // The identifier is not needed, since this request looks the column up by name.
    ColumnWithRunsOneAndThree(QStringLiteral("Height"));
    // Whole replies are compared as text, which fixes the indentation and member order along with
    // the value.
    const std::string yes = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": true\n}";
    const std::string no = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": false\n}";
    EXPECT_EQ(AnswerOnEngine(Request("GetMeasurementNameExists", R"({"measurementName": "Height"})")), yes);
    EXPECT_EQ(AnswerOnEngine(Request("GetMeasurementNameExists", R"({"measurementName": "Depth"})")), no);
    // A missing name gives the bare envelope, neither true nor false; a name of the wrong type is
    // refused instead.
    EXPECT_EQ(AnswerOnEngine(Request("GetMeasurementNameExists")), kEnvelope);
    EXPECT_TRUE(IsInvalidParams(AnswerOnEngine(Request("GetMeasurementNameExists", R"({"measurementName": 3})"))));
}

TEST_F(DataEngineHandlerListsTest, RunListsAndTheirConnectErrors)
{
    const std::string id = ColumnWithRunsOneAndThree(QStringLiteral("Height"));
    // Connect errors travel inside an ordinary result: 24 for a well-formed identifier that no
    // measurement has, 2 when the identifier is left out.
    EXPECT_EQ(AnswerOnEngine(Request("GetMeasurementRunList", R"({"measurementEUID": "{6b1c5a1e-0000-4000-8000-000000000001}"})")),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": {\n        \"ConnectError\": 24\n    }\n}");
    EXPECT_EQ(AnswerOnEngine(Request("GetMeasurementRunList")),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": {\n        \"ConnectError\": 2\n    }\n}");

    const rapidjson::Document runs =
            Parsed(AnswerOnEngine(Request("GetMeasurementRunList", "{\"measurementEUID\": \"" + id + "\"}")));
    const rapidjson::Value& items = runs["result"]["RunItems"];
    ASSERT_TRUE(items.IsArray());
    ASSERT_EQ(items.Size(), 2u);
    EXPECT_EQ(items[0]["RunNumber"].GetUint(), 1u);
    // The helper never named run 1, so this name comes from the engine; "Run 3" below is the name
    // the helper passed in.
    EXPECT_STREQ(items[0]["RunName"].GetString(), "Run 1");
    EXPECT_EQ(items[1]["RunNumber"].GetUint(), 3u);
    EXPECT_STREQ(items[1]["RunName"].GetString(), "Run 3");
    EXPECT_TRUE(items[1]["DataSymbol"].IsInt());
    // Seven characters are a "#" and six digits, the form of "#ffffff" below. The colour itself is
    // not fixed.
    EXPECT_EQ(std::string(items[1]["DataColor"].GetString()).size(), 7u);

    const rapidjson::Document symbol = Parsed(AnswerOnEngine(
            Request("GetDataSymbolAndRunColor", R"({"measurementEUID": "{6b1c5a1e-0000-4000-8000-000000000001}", "runNumber": 1})")));
    // An unknown measurement brings no ConnectError here but a fallback pair: shape -1 and white.
    EXPECT_EQ(symbol["result"]["DataSymbolShape"].GetInt(), -1);
    EXPECT_STREQ(symbol["result"]["DataSymbolColor"].GetString(), "#ffffff");
}

TEST_F(DataEngineHandlerListsTest, LocalizeRunNamesAnswersANestedTrue)
{
    // The true sits one level deeper than in the reply of GetMeasurementNameExists, so a client
    // has to read result.result.
    EXPECT_EQ(AnswerOnEngine(Request("LocalizeRunNames")),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": {\n        \"result\": true\n    }\n}");
}

TEST_F(DataEngineHandlerListsTest, SensorDataWhileIdleAndTheManualTargetRoundTrip)
{
    // With no recording and no data the poll is complete at once: an empty list and done.
    EXPECT_EQ(AnswerOnEngine(Request("GetPeriodicSensorData",
                                     R"({"runNumber": 1, "startIndicesMap": {}, "encodeAllData": false})")),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": {\n        \"data\": [],\n"
              "        \"done\": true\n    }\n}");
    // Start indices have to be numbers; the text "1" is refused. Leaving out encodeAllData, as
    // below, is no error but gives the bare envelope.
    EXPECT_TRUE(IsInvalidParams(AnswerOnEngine(Request(
            "GetPeriodicSensorData", R"({"runNumber": 1, "startIndicesMap": {"x": "1"}, "encodeAllData": false})"))));
    EXPECT_EQ(AnswerOnEngine(Request("GetPeriodicSensorData", R"({"runNumber": 1, "startIndicesMap": {}})")),
              kEnvelope);

    // The sensorData list is empty, so the target index is the only thing this request can be seen
    // to change.
    EXPECT_EQ(AnswerOnEngine(Request("SetSensorData", R"({"runNumber": 1, "clockTime": 2.5, "sensorData": [],
                                                          "targetIndex": 5})")),
              kEnvelope);
    const rapidjson::Document manual =
            Parsed(AnswerOnEngine(Request("GetManualSensorData", R"({"runNumber": 1, "numPreviewPoints": 3})")));
    EXPECT_EQ(manual["result"]["targetIndex"].GetUint(), 5u) << "the target set is the target read";
    EXPECT_TRUE(manual["result"]["done"].GetBool());

    // The same request without targetIndex. The read after it must still give 5, which shows that
    // a missing member does not reset the target to 0.
    EXPECT_EQ(AnswerOnEngine(Request("SetSensorData", R"({"runNumber": 1, "clockTime": 2.5, "sensorData": []})")),
              kEnvelope);
    const rapidjson::Document kept =
            Parsed(AnswerOnEngine(Request("GetManualSensorData", R"({"runNumber": 1, "numPreviewPoints": 3})")));
    EXPECT_EQ(kept["result"]["targetIndex"].GetUint(), 5u) << "no targetIndex leaves the target";

    // The item has a type and an identifier but no start, count or data, and the whole request is
    // refused for it.
    EXPECT_TRUE(IsInvalidParams(AnswerOnEngine(Request(
            "SetSensorData", R"({"runNumber": 1, "clockTime": 2.5, "sensorData": [{"type": 1, "EUID": "x"}]})"))));
}

// The calculator's edit transaction, the run-name events and the sensor-data
// write path of "DataEngineHandler" on a started engine.
#include "PageText.h"
#include "Engine/EngineFixture.h"
#include "Handlers/DataEngineRequests.h"
#include "RecordingJavascriptSink.h"

#include "DataSets/IDataEdit.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "DataSets/ZDataSet.h"
#include "Enumerations/ZDataParameter.h"
#include "Model/ICalculationManager.h"
#include "Namespaces/ZNamespaceFactory.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "viewmodels/ViewModelHandler.h"
#include "engine/DataEngineHandler.h"
#include "engine/DataEngineHelper.h"

#include <memory>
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

namespace {

// The complete reply text is compared, four-space indentation and member order included, so a
// change in how replies are printed fails these comparisons even when the value stays the same.
const std::string kTrue = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": true\n}";
const std::string kFalse = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": false\n}";

// Each call is a real request that changes the addressed row of the open edit, not a dry run. The
// equation is pasted into the JSON unescaped, so a quote or a backslash in it would spoil the
// request. The raw reply is returned so that callers can compare it whole or print it when a check
// fails.
std::string Parse(int index, const std::string& equation)
{
    return AnswerOnEngine(Request("ParseCalculation", "{\"calcIndex\": " + std::to_string(index)
                                                              + ", \"calcEquation\": \"" + equation
                                                              + "\", \"calcUsesDegrees\": false}"));
}

// The equations of a calculation list, in row order.
std::vector<std::string> Equations(const rapidjson::Value& list)
{
    // The list must be a JSON array whose rows all carry a text "calcEquation"; rapidjson asserts
    // on anything else, so callers first check that the reply succeeded.
    std::vector<std::string> equations;
    for (const rapidjson::Value& row : list.GetArray())
        equations.push_back(row["calcEquation"].GetString());
    return equations;
}

} // namespace

// Each test talks to the engine as a page would, by JSON requests whose text replies are parsed
// and checked. Most open an edit with Edit(), fill rows with Parse(), and end it with an apply, a
// cancel or a sync. The engine is started afresh for each test, so row numbers, properties IDs and
// measurements do not carry over from one test to the next.
class DataEngineHandlerCalculatorTest : public DataEngineHandlerFixture
{
protected:
    void SetUp() override
    {
        // A fatal failure inside a helper only leaves that helper, so the wrappers are needed to
        // end the setup too and keep the test body from running on a half-started engine. Two
        // dictionary texts matter later: key 20202 is the run-name pattern, and key 11100 is the
        // unit text that the last test expects.
        EngineFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartEngine(QByteArrayLiteral(R"({"0": "09", "1": "01", "4": ".", "9": "MDY",
            "10": "FALSE", "11100": "units", "14000": "Clock", "20202": "Run %d", "20311": "Time Category",
            "32005": "Data Set"})")));
        ASSERT_NO_FATAL_FAILURE(UseOwnStaging());
    }
    void TearDown() override
    {
        // The teardown also runs after a failed test. It takes things down in the reverse of the
        // order in which the rename test builds them: the view model handler goes first and the
        // sink after it, so the handler never outlives the sink. In tests that made no sink the
        // reset does nothing.
        StopEngine([this] {
            ViewModelHandler::DeleteInstance();
            mSink.reset();
        });
    }

    // Opens the edit transaction that Parse() needs; many tests call it for that effect alone and
    // drop the document. The check is an EXPECT because a fatal gtest assertion cannot be used in
    // a function that returns a value.
    rapidjson::Document Edit()
    {
        const std::string reply = AnswerOnEngine(Request("EditCalculations"));
        rapidjson::Document edit = Parsed(reply);
        EXPECT_TRUE(edit["result"].IsObject()) << reply;
        return edit;
    }

    // Stays null except in the rename test, which creates it on the engine; the stop callback in
    // TearDown() destroys it.
    std::unique_ptr<RecordingJavascriptSink> mSink;
};

// "y=2*q" is sent for row 0 while q is unknown. The engine adds a row for q above it, so q ends up
// in row 0 and y in row 1. The reply then carries the whole list, because more than the requested
// row has changed.
TEST_F(DataEngineHandlerCalculatorTest, AnUndefinedNameGetsItsOwnRowAbove)
{
    const rapidjson::Document edit = Edit();
    EXPECT_TRUE(edit["result"]["calcList"].IsArray());
    EXPECT_TRUE(edit["result"]["sensorDataList"].IsArray());
    EXPECT_TRUE(edit["result"]["userDataList"].IsArray());

    const std::string reply = AnswerOnEngine(
            Request("ParseCalculation", R"({"calcIndex":0,"calcEquation":"y=2*q","calcUsesDegrees":false})"));
    const rapidjson::Document parsed = Parsed(reply);
    const rapidjson::Value& result = parsed["result"];
    ASSERT_TRUE(result.IsObject()) << reply;
    // Membership is asserted before the value is read, since rapidjson's operator[] does not
    // tolerate a missing member. The size check below protects the two row accesses in the same
    // way.
    ASSERT_TRUE(result.HasMember("newCalcVarsInserted")) << reply;
    EXPECT_TRUE(result["newCalcVarsInserted"].GetBool());
    EXPECT_EQ(result["calcIndex"].GetInt(), 1) << "y moved down by the row of q";
    ASSERT_GE(result["calcList"].Size(), 2u) << reply;
    EXPECT_EQ(result["calcList"][0]["calcName"].GetString(), std::string("q"));
    EXPECT_EQ(result["calcList"][1]["calcName"].GetString(), std::string("y"));
    // Properties IDs count down in the order in which rows are made, not by position: y came first
    // and keeps -1 although it now sits in row 1.
    EXPECT_EQ(result["calcList"][1]["calcPropertiesID"].GetInt(), -1) << "the first new row of the transaction";
}

// Follows one edit through its life: a, b and c go into rows 0, 1 and 5, some are parsed again,
// the list is applied, and a second edit then adds d. The steps build on each other, so a changed
// row number or an extra Parse() shifts the counts and IDs expected further down.
TEST_F(DataEngineHandlerCalculatorTest, RowsBeyondTheEndAndOriginIndices)
{
    Edit();
    const rapidjson::Document first = Parsed(Parse(0, "a=1"));
    // The second Parse() sits in the failure message, which gtest evaluates only when the check
    // fails, so a passing run sends the request once.
    ASSERT_TRUE(first["result"].HasMember("calcInfo")) << Parse(0, "a=1");
    EXPECT_EQ(first["result"]["calcInfo"]["calcName"].GetString(), std::string("a"));
    // A row that is new in this edit has no origin index yet; the list returned by the apply below
    // does carry one.
    EXPECT_FALSE(first["result"]["calcInfo"].HasMember("originIndex"));
    const int origin = first["result"]["calcInfo"]["calcPropertiesID"].GetInt();
    EXPECT_EQ(origin, -1) << "the transaction's first new row";

    EXPECT_EQ(Parsed(Parse(1, "b=2"))["result"]["calcInfo"]["calcPropertiesID"].GetInt(), -2);
    const std::string far = Parse(5, "c=3");
    const rapidjson::Document placed = Parsed(far);
    ASSERT_TRUE(placed["result"].HasMember("calcInfo")) << far;
    EXPECT_EQ(placed["result"]["calcInfo"]["calcIndex"].GetInt(), 5) << "empty rows fill the gap";
    // The filler rows 2 to 4 use up no properties ID: after -1 for a and -2 for b, c in row 5 gets
    // -3 and not -6.
    EXPECT_EQ(placed["result"]["calcInfo"]["calcPropertiesID"].GetInt(), -3);

    // A re-parse keeps the row's origin index.
    const rapidjson::Document again = Parsed(Parse(0, "a=7"));
    EXPECT_EQ(again["result"]["calcInfo"]["calcPropertiesID"].GetInt(), origin);

    // U+200F and U+200E are invisible right-to-left and left-to-right marks. The marked text is
    // compared with what the engine makes of a plain "b=5", so the test does not depend on how
    // equations are formatted. Both requests address row 1, which therefore ends with the same
    // content and still has ID -2.
    const rapidjson::Document marks = Parsed(Parse(1, "\u200Fb=\u200E5"));
    EXPECT_STREQ(marks["result"]["calcInfo"]["calcEquation"].GetString(),
                 Parsed(Parse(1, "b=5"))["result"]["calcInfo"]["calcEquation"].GetString())
            << "direction marks are stripped";
    EXPECT_EQ(marks["result"]["calcInfo"]["calcPropertiesID"].GetInt(), -2);

    // With "calcComplete" false the rows of the open edit are listed, blank ones too; after the
    // apply the same request with true gives the finished calculations.
    const rapidjson::Document listed =
            Parsed(AnswerOnEngine(Request("EnumCalculations", R"({"calcComplete": false})")));
    ASSERT_EQ(listed["result"]["calcList"].Size(), 6u) << "rows 0 to 5, the empty ones included";

    // Apply drops the empty rows in between and keeps the trailing one.
    const std::string applied =
            AnswerOnEngine(Request("ApplyCalculations", R"({"calcPropertiesMap": {}, "prepForSync": true})"));
    const rapidjson::Document apply = Parsed(applied);
    ASSERT_TRUE(apply["result"]["success"].GetBool()) << applied;
    // Of the six rows, the blank ones at 2, 3 and 4 go, which leaves a, b and c.
    EXPECT_EQ(Equations(apply["result"]["calcList"]).size(), 3u) << applied;
    EXPECT_TRUE(apply["result"]["calcList"][0].HasMember("originIndex")) << applied;
    // A cancel answers false when no edit is open, which makes it a cheap probe for that state.
    // The parse on the next line shows the other sign: outside an edit its result is an empty
    // object, not an error.
    EXPECT_EQ(AnswerOnEngine(Request("CancelCalculations")), kFalse) << "the apply closed the sandbox";
    EXPECT_EQ(Parse(0, "z=1"), "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": {}\n}");
    const rapidjson::Document complete =
            Parsed(AnswerOnEngine(Request("EnumCalculations", R"({"calcComplete": true})")));
    EXPECT_EQ(complete["result"]["calcList"].Size(), 3u);

    // The kept trailing row takes the next calculation: it lands after the others.
    Edit();
    // Row 3 comes directly after the three applied rows. A list of exactly four shows that d took
    // that place without leaving a gap or overwriting c.
    Parse(3, "d=4");
    const rapidjson::Document next = Parsed(AnswerOnEngine(Request("EnumCalculations", R"({"calcComplete": false})")));
    const std::vector<std::string> equations = Equations(next["result"]["calcList"]);
    ASSERT_EQ(equations.size(), 4u);
    // Only the name and the equals sign are compared, so the way the right-hand side is written
    // out does not matter here.
    EXPECT_EQ(equations[3].substr(0, 2), "d=");
    EXPECT_EQ(equations[2].substr(0, 2), "c=");
}

TEST_F(DataEngineHandlerCalculatorTest, ConstantsAreListedOnlyWhenAskedFor)
{
    // "returnCalcInfo" makes the apply answer with the new measurement's profile. Its identifier
    // is the only thing used to find the constant in the summaries below, so a measurement of the
    // same name could not be mistaken for it.
    Edit();
    Parse(0, "k=3");
    const rapidjson::Document apply = Parsed(
            AnswerOnEngine(Request("ApplyCalculations", R"({"calcPropertiesMap": {}, "returnCalcInfo": true})")));
    ASSERT_TRUE(apply["result"].HasMember("calcMeasurementInfo"));
    const std::string k = apply["result"]["calcMeasurementInfo"]["measurementEUID"].GetString();
    // Sends a fresh summary request on each call and looks for the constant by identifier. The
    // flag behind hasRuns is written only when the constant is found, so it means something only
    // after a call that returned true.
    const auto listed = [&](const std::string& params, bool* hasRuns) {
        const rapidjson::Document summary = Parsed(AnswerOnEngine(Request("GetUEDCalcSummary", params)));
        bool found = false;
        for (const rapidjson::Value& profile : summary["result"]["calcMeasurementList"].GetArray())
            if (profile["measurementEUID"].GetString() == k) {
                found = true;
                *hasRuns = profile["measurementHasRuns"].GetBool();
            }
        return found;
    };
    bool hasRuns = false;
    EXPECT_FALSE(listed("{}", &hasRuns));
    EXPECT_FALSE(listed(R"({"sourceListIncludesConstants": 1})", &hasRuns)) << "a number reads as false";
    EXPECT_TRUE(listed(R"({"sourceListIncludesConstants": true})", &hasRuns));
    EXPECT_TRUE(hasRuns) << "a constant always has runs";
}

// The first half sends the requests with no edit open and expects refusals rather than errors; the
// second half shows that the same remove and cancel succeed once an edit exists.
TEST_F(DataEngineHandlerCalculatorTest, CancelRemoveAndSyncGuards)
{
    EXPECT_EQ(AnswerOnEngine(Request("CancelCalculations")), kFalse);
    EXPECT_EQ(AnswerOnEngine(Request("RemoveCalculation", R"({"calcIndex": 0})")),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": {\n        \"removed\": false\n    }\n}");
    // The list is an object where an array belongs. That is answered with a plain false, unlike an
    // array with an incomplete item, which the sync test below sees rejected as an error.
    EXPECT_EQ(AnswerOnEngine(Request("SyncCalculations", R"({"calcList": {}})")), kFalse);
    EXPECT_EQ(AnswerOnEngine(Request("CancelCalculations")), kFalse) << "the sync opened no sandbox";
    EXPECT_EQ(AnswerOnEngine(Request("EnumerateCalculations", R"({"calcComplete": true})")), kEnvelope);

    Edit();
    Parse(0, "a=1");
    const rapidjson::Document removed =
            Parsed(AnswerOnEngine(Request("RemoveCalculation", R"({"calcIndex": 0})")));
    EXPECT_TRUE(removed["result"]["removed"].GetBool());
    // Removing the only row does not end the edit: there is still a transaction to cancel, hence
    // true.
    EXPECT_EQ(AnswerOnEngine(Request("CancelCalculations")), kTrue);
}

// A sync needs no open edit. The test sends an incomplete item first and a complete one after it,
// and the finished list must then hold exactly the one calculation that was sent.
TEST_F(DataEngineHandlerCalculatorTest, SyncReplacesTheCalculations)
{
    const std::string id = "{6b1c5a1e-0000-4000-8000-00000000000a}";
    const std::string item = "{\"calcUsesDegrees\": false, \"calcIndex\": 0, \"calcEquation\": \"k=4\", "
                             "\"measurementEUID\": \""
                             + id + "\", \"calcName\": \"k\", \"originIndex\": 3}";
    // -32602 is the JSON-RPC code for invalid parameters. The cancel that follows must answer
    // false, which shows that the rejected sync left no edit open behind it.
    EXPECT_NE(AnswerOnEngine(Request("SyncCalculations", "{\"calcList\": [{\"calcIndex\": 0}]}")).find("-32602"),
              std::string::npos)
            << "an item missing its members rejects the sync";
    EXPECT_EQ(AnswerOnEngine(Request("CancelCalculations")), kFalse);

    const std::string synced = AnswerOnEngine(Request("SyncCalculations", "{\"calcList\": [" + item + "]}"));
    const rapidjson::Document sync = Parsed(synced);
    ASSERT_TRUE(sync["result"].IsObject()) << synced;
    EXPECT_TRUE(sync["result"]["success"].GetBool()) << synced;
    const rapidjson::Document complete =
            Parsed(AnswerOnEngine(Request("EnumCalculations", R"({"calcComplete": true})")));
    ASSERT_EQ(complete["result"]["calcList"].Size(), 1u);
    EXPECT_EQ(complete["result"]["calcList"][0]["calcName"].GetString(), std::string("k"));
}

// Two edits whose rows an empty sync replaces, each with a name it made up
// on the way; the engine then stops (in TearDown) without freeing a symbol twice.
TEST_F(DataEngineHandlerCalculatorTest, EmptySyncsAfterEditsThatMadeUpANameLeaveTheStopClean)
{
    // Neither round cancels or applies its edit; the sync with an empty array is what replaces the
    // rows. The loop can only check that the reply has no error. What the test is really about
    // happens afterwards, when TearDown() stops the engine and the symbols are released.
    for (const char* equation : {"y=3*q", "y=3jq"}) {
        Edit();
        Parse(0, equation);
        EXPECT_EQ(AnswerOnEngine(Request("SyncCalculations", R"({"calcList": []})")).find("error"),
                  std::string::npos);
    }
}

// A calculation parsed for a row the page cannot reach is not stored: the
// parser keeps it, with the edit's symbols, until the next parse. The edit may
// end before that parse, which must not then read the edit's freed symbols.
TEST_F(DataEngineHandlerCalculatorTest, ACalculationLeftStagedOutlivesTheEditThatParsedIt)
{
    // Both ways of ending an edit are tried. The last parse comes when no edit is open, and it is
    // the step that makes the parser let go of the calculation left from row 100000. Its answer
    // may be an empty result; what counts is that one arrives.
    for (const char* end : {"CancelCalculations", "ApplyCalculations"}) {
        Edit();
        Parse(100000, "y=2*q");
        AnswerOnEngine(Request(end));
        EXPECT_NE(Parse(0, "a=1").find("result"), std::string::npos) << end;
    }
}

// Makes three runs, then switches the run-name pattern for each case and asks for the names to be
// localised. The scripts collected by the sink must include one rename event per run, in run
// order.
TEST_F(DataEngineHandlerCalculatorTest, RunRenamedCarriesEachRunNameAsALiteral)
{
    ASSERT_TRUE(RunOnEngine([this] {
        // The sink must exist before the first view model request. That request names a method
        // "Nothing" and its answer is not looked at; it is sent so that the handler's single
        // instance exists, which the next check confirms. An ASSERT in here leaves only the
        // lambda, not the test.
        mSink = std::make_unique<RecordingJavascriptSink>();
        OstraTest::CompletionRecord record;
        PageText::Send(&ViewModelHandler::handle,
                       R"({"id":"v","object":"ViewModelHandler","method":"Nothing","params":{}})",
                       record.Completion());
        ASSERT_NE(ViewModelHandler::sInstance, nullptr);
        auto* repository = static_cast<ZDataRepository*>(ZData::Repository());
        // Each run is started and stopped at once, so the repository holds three finished runs,
        // numbered 1 to 3, for the renaming to walk through.
        for (unsigned int run : {1u, 2u, 3u}) {
            repository->StartCollectingRunData(ZData::DataParameter::DataGroup::Run, run, QStringLiteral("Run"),
                                               ZData::RecordingMode::Continuous, 0.0, false, ZData::MaxTimeValue);
            repository->StopCollectingRunData();
        }
    }));
    struct Case
    {
        // The text stored under dictionary key 20202 for this case.
        QByteArray format;
        // The event's text of run %1; only the first "%d" is the run's number.
        QString literal;
    };
    const Case cases[] = {
        {"Run %d", QStringLiteral("{RunNumber: %1,RunName: 'Run %1'});")},
        // An apostrophe in a translation must not end the script's literal.
        {"Run %d d'essai %d", QStringLiteral("{RunNumber: %1,RunName: 'Run %1 d\\'essai %d'});")},
    };
    for (const Case& c : cases) {
        // Rewriting the dictionary is not enough, because the locale manager may still hold the
        // former texts; it is destroyed on the engine below so that the next lookup starts from
        // the new ones. The count taken at the same moment marks where this case's scripts begin.
        WriteDictionary(R"({"0": "09", "1": "01", "4": ".", "9": "MDY", "10": "FALSE", "20202": ")" + c.format
                        + "\"}");
        int before = 0;
        ASSERT_TRUE(RunOnEngine([&] {
            LocaleManager::destroyInstance();
            before = mSink->Count();
        }));
        EXPECT_EQ(AnswerOnEngine(Request("LocalizeRunNames")),
                  "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": {\n        \"result\": true\n    }\n}");
        QStringList renamed;
        ASSERT_TRUE(RunOnEngine([&] {
            // Scripts from earlier cases are skipped by position and other events by name. The
            // size is asserted before the loop below, since QStringList::at() needs a valid index.
            for (const QString& script : mSink->Scripts().mid(before))
                if (script.contains(QStringLiteral("'RunRenamed'")))
                    renamed << script;
        }));
        ASSERT_EQ(renamed.size(), 3) << renamed.join('\n').toStdString();
        for (int run = 1; run <= 3; ++run)
            EXPECT_TRUE(renamed.at(run - 1).endsWith(c.literal.arg(run))) << renamed.at(run - 1).toStdString();
    }
}

// The text holds 96 / 16 = 6 values, that is 3 pairs. The counts go from none, through fewer than
// and exactly 3, to 7 and the largest 32-bit number. The start is that largest number as well, so
// start plus count would wrap: 4294967295 + 2 becomes 1. Each request must get the same reply; the
// stored values are not looked at.
TEST_F(DataEngineHandlerCalculatorTest, SensorDataCountsBeyondTheTextAreHarmless)
{
    // Three pairs of encoded values (16 characters each, the independent column first).
    const std::string text(96, 'A');
    std::string target;
    ASSERT_TRUE(RunOnEngine([&] {
        // The target must be an existing measurement, so it is created on the engine and only its
        // identifier text is carried back to the test thread.
        ZData::IDataMeasurement* to = DataEngineHelper::CreateUEDMeasurement(
                QStringLiteral("To"), QStringLiteral("m"), false, false, ExperimentUID::createUuid());
        ASSERT_NE(to, nullptr);
        target = to->GetID().toString().toStdString();
    }));
    for (unsigned int count : {0u, 2u, 3u, 7u, 4294967295u})
        EXPECT_EQ(AnswerOnEngine(Request("SetSensorData",
                                         "{\"runNumber\": 1, \"clockTime\": 0, \"sensorData\": [{\"type\": 2, "
                                         "\"start\": 4294967295, \"count\": "
                                                 + std::to_string(count) + ", \"EUID\": \"" + target
                                                 + "\", \"data\": \"" + text + "\"}]}")),
                  kEnvelope)
                << count;
}

// The properties are keyed "0", whereas the first new row of an edit has the ID -1, so this entry
// names no row. The next test covers the case where the key does match. Here the interest is in
// the reply's profile and in the values a constant has by itself.
TEST_F(DataEngineHandlerCalculatorTest, ApplyAnswersTheParsedCalculationsProfile)
{
    Edit();
    Parse(0, "k=3");
    const std::string properties = R"({"0": {"displayRangeMinimum": -1, "displayRangeMaximum": 42, "accuracy": 0.5,
        "performRangeValidation": false, "numericOutputFormatMode": 1, "exponentFormat": 0,
        "negativeNumberLocaleSettings": 1, "rangeValidationAction": 1, "significantFiguresDigitsCount": 3,
        "fixedPrecisionDigitsCount": 2, "scientificNotationDigitsCount": 3, "engineeringNotationDigitsCount": 3,
        "allowTransitionToScientificNotation": true, "lowerScientificNotationExponentTransitionThreshold": -4,
        "upperScientificNotationExponentTransitionThreshold": 7, "allowZeroThresholdDetection": false,
        "lowerZeroDetectionThreshold": 0, "upperZeroDetectionThreshold": 0}})";
    const std::string applied = AnswerOnEngine(
            Request("ApplyCalculations", "{\"calcPropertiesMap\": " + properties + ", \"returnCalcInfo\": true}"));
    const rapidjson::Document apply = Parsed(applied);
    ASSERT_TRUE(apply["result"]["success"].GetBool()) << applied;
    EXPECT_FALSE(apply["result"].HasMember("calcList")) << "only with prepForSync";
    ASSERT_TRUE(apply["result"].HasMember("calcMeasurementInfo")) << applied;
    const rapidjson::Value& info = apply["result"]["calcMeasurementInfo"];
    EXPECT_STREQ(info["measurementName"].GetString(), "k");
    EXPECT_TRUE(info["measurementHasRuns"].GetBool()) << "a constant always has runs";

    // The properties are read back by a separate request, which shows the stored state and not
    // just what the apply reported.
    const std::string id = info["measurementEUID"].GetString();
    const rapidjson::Document read = Parsed(AnswerOnEngine(
            Request("GetMeasurementProperties", "{\"measurementEUID\": \"" + id + "\"}")));
    ASSERT_TRUE(read["result"].IsObject());
    // The default range stays at -10 to 10 and is separate from the display range of -1 to 42
    // given in the map.
    EXPECT_EQ(read["result"]["defaultRangeMinimum"].GetDouble(), -10.0);
    EXPECT_EQ(read["result"]["defaultRangeMaximum"].GetDouble(), 10.0);
    EXPECT_EQ(read["result"]["accuracy"].GetDouble(), 0.0) << "a calculation's accuracy is not its own";
}

TEST_F(DataEngineHandlerCalculatorTest, MappedPropertiesReachTheCalculatedMeasurement)
{
    // The column has to exist before the equation is parsed: "[Height]" refers to it by name, and
    // that reference is what makes d a measurement and not a plain constant.
    ASSERT_TRUE(RunOnEngine([] {
        ASSERT_NE(DataEngineHelper::CreateUEDMeasurement(QStringLiteral("Height"), QStringLiteral("m"), false, false,
                                                         ExperimentUID::createUuid()),
                  nullptr);
    }));
    Edit();
    // The map names a row by its "calcPropertiesID", which the row keeps
    // while rows before it go (the row without an assignment is dropped).
    Parse(0, "3+4");
    const std::string parsed = Parse(1, "d=2*[Height]");
    const rapidjson::Document row = Parsed(parsed);
    ASSERT_TRUE(row["result"].HasMember("calcInfo")) << parsed;
    EXPECT_TRUE(row["result"]["calcInfo"]["calcIsMeasurement"].GetBool()) << parsed;
    const int key = row["result"]["calcInfo"]["calcPropertiesID"].GetInt();
    // "3+4" assigns nothing, yet it took -1 as the first new row, so d has -2. When the apply
    // drops that row, d moves from index 1 to index 0 but keeps -2. A map keyed by row index would
    // miss it.
    EXPECT_EQ(key, -2);
    // The digit counts differ on purpose-relevant members, 6 for significant figures and 5 for
    // fixed precision, so two values swapped on the way would show. The name "Double" must
    // likewise replace the "d" taken from the equation.
    const std::string properties = "{\"" + std::to_string(key) + R"(": {"displayRangeMinimum": -1, "displayRangeMaximum": 42, "accuracy": 0.5,
        "performRangeValidation": true, "numericOutputFormatMode": 1, "exponentFormat": 2,
        "negativeNumberLocaleSettings": 1, "rangeValidationAction": 2, "significantFiguresDigitsCount": 6,
        "fixedPrecisionDigitsCount": 5, "scientificNotationDigitsCount": 3, "engineeringNotationDigitsCount": 3,
        "allowTransitionToScientificNotation": false, "lowerScientificNotationExponentTransitionThreshold": -4,
        "upperScientificNotationExponentTransitionThreshold": 7, "allowZeroThresholdDetection": false,
        "lowerZeroDetectionThreshold": 0, "upperZeroDetectionThreshold": 0, "measurementName": "Double",
        "PreferredColor": "#123456", "UsePreferredColor": true}})";
    const std::string applied = AnswerOnEngine(
            Request("ApplyCalculations", "{\"calcPropertiesMap\": " + properties + ", \"returnCalcInfo\": true}"));
    const rapidjson::Document apply = Parsed(applied);
    ASSERT_TRUE(apply["result"]["success"].GetBool()) << applied;
    ASSERT_TRUE(apply["result"].HasMember("calcMeasurementInfo")) << applied;
    const std::string id = apply["result"]["calcMeasurementInfo"]["measurementEUID"].GetString();

    const rapidjson::Document read =
            Parsed(AnswerOnEngine(Request("GetMeasurementProperties", "{\"measurementEUID\": \"" + id + "\"}")));
    const rapidjson::Value& p = read["result"];
    ASSERT_TRUE(p.IsObject());
    EXPECT_EQ(p["measurementType"].GetInt(), 1007) << "a calculated measurement";
    EXPECT_STREQ(p["measurementName"].GetString(), "Double");
    EXPECT_EQ(p["displayRangeMinimum"].GetDouble(), -1.0);
    EXPECT_EQ(p["displayRangeMaximum"].GetDouble(), 42.0);
    EXPECT_EQ(p["fixedPrecisionDigitsCount"].GetInt(), 5);
    EXPECT_EQ(p["significantFiguresDigitsCount"].GetInt(), 6);
    EXPECT_EQ(p["exponentFormat"].GetInt(), 2);
    EXPECT_TRUE(p["performRangeValidation"].GetBool());
    EXPECT_EQ(p["rangeValidationAction"].GetInt(), 2);
    EXPECT_STREQ(p["PreferredColor"].GetString(), "#123456");
    EXPECT_TRUE(p["UsePreferredColor"].GetBool());
    EXPECT_EQ(p["accuracy"].GetDouble(), 0.0) << "a calculation's accuracy is not its own";
    // 32768 is 0x8000, the unit type for which a user-entered column answers with its own unit
    // text. The calculation has none, so the dictionary text set in SetUp() takes its place.
    const rapidjson::Document unit = Parsed(AnswerOnEngine(
            Request("GetMeasurementAndUnitName", "{\"measurementEUID\": \"" + id + "\", \"unitType\": 32768}")));
    EXPECT_STREQ(unit["result"]["unitName"].GetString(), "units") << "no unit of its own: the text of key 11100";
}

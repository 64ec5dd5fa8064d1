// The request-parameter check, the reply error forms, event numbers and the
// page events of the view-model base.
#include "LogCapture.h"
#include "RecordingJavascriptSink.h"

#include "viewmodels/GraphViewModel.h"
#include "request/JSONHasMember.h"
#include "request/EventManager.h"
#include "request/JSONText.h"

#include "Formatting/ZNumberFormatter.h"

#include "NoEngineTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// EXPECT_TRUE does not stop the test, so a literal that fails to parse is reported with its text
// while the caller still gets a document. A rapidjson document can be moved but not copied, and
// the return relies on that.
rapidjson::Document Parse(const char* text)
{
    rapidjson::Document document;
    EXPECT_TRUE(JSONText::Parse(document, text)) << text;
    return document;
}

} // namespace

// The empty fixtures only give each group its own suite name; setup and teardown come from
// NoEngineTest.
class JSONHasMemberTest : public NoEngineTest
{
};

class ViewModelReplyTest : public NoEngineTest
{
};

class EventNumberTest : public NoEngineTest
{
};

class ViewModelEventTest : public NoEngineTest
{
};

TEST_F(JSONHasMemberTest, KindsAndTheLogLineOfAFailedCheck)
{
    // The kind is held as a plain int and cast to rapidjson::Type at the call, because the
    // JSONType constants are passed through that enum.
    struct Case
    {
        const char* json;
        int type;
        bool present;
    };
    // Bool accepts both true and false although its value, 1, is the one rapidjson gives to false
    // alone. BoolTrue, 2, accepts only true. A member that is null or absent fails, and so does a
    // root that is an array instead of an object.
    const Case cases[] = {
        {R"({"a": true})", JSONType::Bool, true},
        {R"({"a": false})", JSONType::Bool, true},
        {R"({"a": true})", JSONType::BoolTrue, true},
        {R"({"a": false})", JSONType::BoolTrue, false},
        {R"({"a": 1})", JSONType::Double, true},
        // Every numeric kind is the number kind: 2.5 passes an Int check.
        {R"({"a": 2.5})", JSONType::Int, true},
        {R"({"a": -1})", JSONType::Uint, true},
        {R"({"a": "1"})", JSONType::Int, false},
        {R"({"a": "x"})", JSONType::String, true},
        {R"({"a": {}})", JSONType::Object, true},
        {R"({"a": []})", JSONType::Array, true},
        {R"({"a": null})", JSONType::Object, false},
        {R"({"b": 1})", JSONType::Number, false},
        {R"([1])", JSONType::Number, false},
    };
    for (const Case& c : cases) {
        const rapidjson::Document document = Parse(c.json);
        // A fresh capture for each row keeps the count at that row's own lines: none when the
        // check passes, exactly one when it fails.
        LogCapture log;
        EXPECT_EQ(JSONHasMember(document, "a", rapidjson::Type(c.type)), c.present) << c.json;
        EXPECT_EQ(log.Lines().size(), c.present ? 0 : 1) << c.json;
    }
    // These values are pinned because they are cast to rapidjson::Type, where 6 is the number
    // kind, 1 is false and 2 is true.
    EXPECT_EQ(JSONType::Number, 6);
    EXPECT_EQ(JSONType::Bool, 1);
    EXPECT_EQ(JSONType::BoolTrue, 2);

    // Missing and mistyped members log alike: the name, the object.
    const rapidjson::Document mistyped = Parse(R"({"a": "1"})");
    LogCapture log;
    JSONHasMember(mistyped, "a", rapidjson::Type(JSONType::Int));
    ASSERT_EQ(log.Lines().size(), 1);
    const QString line = log.Lines().at(0);
    EXPECT_TRUE(line.startsWith(QStringLiteral("\" a \" is missing or has a wrong type: a"))) << line.toStdString();
    // The object's text may be logged with its inner quotes escaped or plain, and either spelling
    // passes.
    EXPECT_TRUE(line.contains(QStringLiteral("a\\\": \\\"1")) || line.contains(QStringLiteral("\"a\": \"1\"")))
            << line.toStdString();
}

TEST_F(ViewModelReplyTest, ConnectErrorWithAndWithoutResult)
{
    // Without a "result" the second argument, 4, becomes the ConnectError itself and the error
    // code does not appear in the reply.
    JSONDocument bare("r");
    ViewModelBase::SetConnectError(bare, 4, ViewModelErrorCode::MissingRunNumber);
    EXPECT_STREQ(bare.GetString(),
                 "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"r\",\n    \"result\": {\n        \"ConnectError\": 4\n    }\n}");

    JSONDocument withResult("r");
    // AddMember moves the value into the reply and leaves the source null. Building it with the
    // reply's own allocator ties its memory to the document that ends up holding it.
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("AxisID", "x", withResult.GetAllocator());
    withResult.AddMember("result", result, withResult.GetAllocator());
    // With a "result" present the fields change roles: ConnectError carries the error code, 18,
    // and the second argument, 5, moves to ConnectErrorFunction. Members already there, such as
    // AxisID, are kept.
    ViewModelBase::SetConnectError(withResult, 5, ViewModelErrorCode::UnknownAxisID);
    EXPECT_STREQ(withResult.GetString(),
                 "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"r\",\n    \"result\": {\n        \"AxisID\": \"x\",\n"
                 "        \"ConnectError\": 18,\n        \"ConnectErrorFunction\": 5\n    }\n}");
}

TEST_F(ViewModelReplyTest, DataErrorWithAndWithoutResult)
{
    GraphViewModel graph(ExperimentUID(QStringLiteral("{11111111-2222-4333-8444-555555555555}")));
    JSONDocument bare("r");
    // Starts as a null value. With no "result" in the reply, SetDataError turns it into an object
    // holding the code, so the caller has to place it in the reply itself.
    rapidjson::Value value;
    graph.SetDataError(bare, value, 7);
    EXPECT_STREQ(bare.GetString(), "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"r\"\n}") << "the reply stays untouched";
    ASSERT_TRUE(value.IsObject());
    ASSERT_TRUE(value.HasMember("DataError"));
    EXPECT_EQ(value["DataError"].GetInt(), 7);

    JSONDocument withResult("r");
    withResult.AddMember("result", rapidjson::Value(rapidjson::kObjectType), withResult.GetAllocator());
    // Stays null, because an existing "result" takes the code directly. Only one of the two
    // targets is written in either case.
    rapidjson::Value unused;
    graph.SetDataError(withResult, unused, 3);
    EXPECT_STREQ(withResult.GetString(),
                 "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"r\",\n    \"result\": {\n        \"DataError\": 3\n    }\n}");
    EXPECT_TRUE(unused.IsNull());
}

// With 'f' and 6 the text is padded to six decimals, so -0.25 gives -0.250000, while the default
// arguments give 0.5 without padding. NaN and the infinities ignore the format and become names
// that a script can evaluate.
TEST_F(EventNumberTest, FiniteInTheAskedFormatNonFiniteAsScriptWords)
{
    EXPECT_EQ(EventManager::FormatJavascriptNumber(-0.25, 'f', 6), QStringLiteral("-0.250000"));
    EXPECT_EQ(EventManager::FormatJavascriptNumber(10000.0, 'f', 6), QStringLiteral("10000.000000"));
    EXPECT_EQ(EventManager::FormatJavascriptNumber(0.5), QStringLiteral("0.5"));
    EXPECT_EQ(EventManager::FormatJavascriptNumber(std::nan("")), QStringLiteral("NaN"));
    EXPECT_EQ(EventManager::FormatJavascriptNumber(std::numeric_limits<double>::infinity(), 'f', 6),
              QStringLiteral("Infinity"));
    EXPECT_EQ(EventManager::FormatJavascriptNumber(-std::numeric_limits<double>::infinity()),
              QStringLiteral("-Infinity"));
}

TEST_F(ViewModelEventTest, EventsCarryTheViewModelIdAsSource)
{
    // Declared before the graph and therefore destroyed after it, so it can record whatever the
    // graph raises during its lifetime.
    RecordingJavascriptSink sink;
    const ExperimentUID id(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));
    GraphViewModel graph(id);
    graph.RaiseEvent(QStringLiteral("Some"), QStringLiteral("a:1"));
    // The overload taking a JSON value leaves the count at 1; only the text form above produces a
    // script.
    graph.RaiseEvent(QStringLiteral("Other"), rapidjson::Value(1));
    ASSERT_EQ(sink.Count(), 1) << "the JSON form raises nothing";
    EXPECT_EQ(sink.Scripts().at(0),
              QStringLiteral("(new EventManager()).Raise('{11111111-2222-4333-8444-555555555555}','Some',{a:1});"));
    // The source is still the graph's own id, not the default-constructed one passed in. Of the
    // three arguments only the input index, 1, reaches the script.
    graph.RaiseBundleNumberFormatterChanged(ExperimentUID(), 1, ZNumberFormatter());
    ASSERT_EQ(sink.Count(), 2);
    EXPECT_EQ(sink.Scripts().at(1), QStringLiteral("(new EventManager()).Raise('{11111111-2222-4333-8444-555555555555}',"
                                                   "'InputNumberFormatterChanged',{InputIndex:1});"));
}

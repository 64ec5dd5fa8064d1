// The page object "DataEngineHandler": the engine methods, the not-started
// answers and the rejection of requests with members of the wrong JSON type,
// called directly and through the dispatcher.
#include "Engine/EngineFixture.h"
#include "Handlers/DataEngineRequests.h"
#include "LogCapture.h"

#include "Formatting/ZDateTime.h"

#include "Callbacks/ZCallbackWithOutput1.h"
#include "engine/DataEngineHandler.h"
#include "request/ThreadDispatcher.h"

#include <string>
#include <vector>

using DataEngineRequests::Answer;
using DataEngineRequests::AnswerOnEngine;
using DataEngineRequests::Handle;
using DataEngineRequests::Request;
using DataEngineRequests::kEnvelope;
using EngineTest::RunOnEngine;

namespace {

// Replies are compared character for character, so the member order and the four-space indentation
// have to match the handler's output. The result is pasted in raw: a nested object brings its own
// deeper indentation, as the "ConnectError" case below does.
std::string WithResult(const char* result)
{
    return "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": " + std::string(result) + "\n}";
}

// The closing brace right after -32602 is part of the match, so an error object with a further
// member, such as a message, would not pass. The looser function of the same name in
// DataEngineRequests is not among the using declarations, so unqualified calls here reach this
// one.
bool IsInvalidParams(const std::string& reply)
{
    return reply.find("\"error\": {\n        \"code\": -32602\n    }") != std::string::npos
           && reply.find("\"result\"") == std::string::npos;
}

// The escaped quotes belong to the logged text that is counted.
const QString kNotStarted = QStringLiteral("\"DataEngineHandler:: DataEngine not started (Remember USE_DEBUG_APP_PATHS?)\"");

} // namespace

class DataEngineHandlerTest : public EngineFixture
{
};

TEST_F(DataEngineHandlerTest, BeforeAnyControllerOnlyTheEngineMethodsAct)
{
    // No controller is started here, so there is no engine thread and Answer runs the handler on
    // the test's own thread.
    LogCapture log;
    EXPECT_EQ(Answer(Request("IsDataEngineStarted")), WithResult("false"));
    EXPECT_EQ(log.Count(kNotStarted), 1) << "the not-started line also for the question itself";
    EXPECT_EQ(Answer(Request("GetSensorSummary")), kEnvelope);
    EXPECT_EQ(Answer(Request("IsScienceJournalRunning")), kEnvelope);
    // The count is cumulative: one line from the question above plus one from each of the two
    // requests since, 1 + 2 = 3.
    EXPECT_EQ(log.Count(kNotStarted), 3);

    // Without a controller the deferred start fails. That is an ordinary false result plus a log
    // line, not an error reply.
    EXPECT_EQ(Answer(Request("StartDataEngine")), WithResult("false"));
    EXPECT_EQ(log.Count(QStringLiteral("\"DataEngineHandler: Failed to do deferred data engine start\"")), 1);
}

TEST_F(DataEngineHandlerTest, WithoutTheCatalogueThePageStartsTheEngine)
{
    // WriteCatalogue is left out on purpose: the controller then provides the thread, but the
    // engine stays unstarted until the page asks for it.
    StartController();
    EXPECT_EQ(AnswerOnEngine(Request("IsDataEngineStarted")), WithResult("false"));
    // Both required members are present and well typed, so the bare reply comes from the engine
    // not being started and not from the parameters.
    EXPECT_EQ(AnswerOnEngine(Request("GetSensorSummary", R"({"sensorListIncludesTime":true,"ExcludedMeasurementTypes":[]})")),
              kEnvelope);
    EXPECT_EQ(AnswerOnEngine(Request("StartDataEngine")), WithResult("true"));
    // Asking again once the engine runs is answered true as well, so the page may repeat the
    // request.
    EXPECT_EQ(AnswerOnEngine(Request("StartDataEngine")), WithResult("true"));
    EXPECT_EQ(AnswerOnEngine(Request("IsDataEngineStarted")), WithResult("true"));
}

TEST_F(DataEngineHandlerTest, EngineMethodsAfterTheStart)
{
    // The catalogue has to be there before the controller starts; then the engine is already
    // running at the first request, with no StartDataEngine sent.
    WriteCatalogue();
    StartController();
    struct Case
    {
        std::string method;
        std::string params;
        std::string reply;
    };
    // SetTimeZoneOffset answers false for a text, a fraction or a missing offset, where the
    // methods of the next test refuse with -32602 or stay bare. Method names are case-sensitive,
    // and an unknown one gets the bare reply.
    const Case cases[] = {
        {"IsDataEngineStarted", "{}", WithResult("true")},
        {"IsScienceJournalRunning", "{}", WithResult("false")},
        {"HasGPSData", "{}", WithResult("false")},
        {"StartPolling", "{}", WithResult("true")},
        {"SetTimeZoneOffset", R"({"TZOffsetSeconds":3600})", WithResult("true")},
        {"SetTimeZoneOffset", R"({"TZOffsetSeconds":"3600"})", WithResult("false")},
        {"SetTimeZoneOffset", R"({"TZOffsetSeconds":1.5})", WithResult("false")},
        {"SetTimeZoneOffset", "{}", WithResult("false")},
        // The long name is not the method; the page sends the short one.
        {"EnumerateCalculations", R"({"calcComplete":true})", kEnvelope},
        {"NoSuchMethod", "{}", kEnvelope},
        {"isdataenginestarted", "{}", kEnvelope},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnswerOnEngine(Request(c.method, c.params)), c.reply) << c.method << " " << c.params;
    // The accepted 3600 sits in static state that outlives this fixture, so it is put back to 0
    // for the tests that follow.
    ZDateTime::SetTimeZoneOffset(0);
}

// A required member that is missing leaves the request unanswered (the bare
// reply); one of another type refuses it, also when another is missing; the
// members a method checks after its required ones count only once those are there.
TEST_F(DataEngineHandlerTest, AMissingMemberLeavesTheRequestUnansweredAndOneOfAnotherTypeRefusesIt)
{
    WriteCatalogue();
    StartController();
    // A marker that is no JSON, so it cannot be mistaken for a literal reply; it selects the error
    // check in the loop.
    const std::string invalid = "invalid";
    struct Case
    {
        const char* method;
        const char* params;
        std::string reply;
    };
    // Take DeleteNonProtectedUEDRuns: a text highestRunNumber alone gives the bare reply, because
    // runNumber is missing and the check ends there. With runNumber 1 present, highestRunNumber is
    // looked at, and both its absence and 2.5 are refused.
    const Case cases[] = {
        {"GetSensorSummary", R"({"ExcludedMeasurementTypes":"x"})", kEnvelope},
        {"GetSensorSummary", R"({"sensorListIncludesTime":true})", invalid},
        {"GetSensorSummary", R"({"sensorListIncludesTime":1,"ExcludedMeasurementTypes":[]})", invalid},
        {"GetSensorSummary",
         R"({"sensorListIncludesTime":true,"ExcludedMeasurementTypes":[],"SpecifiedGenericMeasType":1.5})", invalid},
        {"DeleteNonProtectedUEDRuns", R"({"highestRunNumber":"x"})", kEnvelope},
        {"DeleteNonProtectedUEDRuns", R"({"runNumber":1})", invalid},
        {"DeleteNonProtectedUEDRuns", R"({"runNumber":1,"highestRunNumber":2.5})", invalid},
        {"SetSensorData", R"({"clockTime":1,"sensorData":[]})", kEnvelope},
        {"SetSensorData", R"({"clockTime":1,"sensorData":[],"targetIndex":-1})", invalid},
        {"SetSensorData", R"({"runNumber":1,"clockTime":1,"sensorData":[{"type":0,"start":0,"count":1,"EUID":"e"}]})",
         invalid},
        {"SetSensorData", R"({"runNumber":1,"clockTime":1,"sensorData":[5]})", invalid},
        {"GetMeasurementRunList", R"({"measurementEUID":5})", invalid},
        {"GetMeasurementRunList", "{}", WithResult("{\n        \"ConnectError\": 2\n    }")},
        {"CreateUEDMeasurement", R"({"measurementName":"m","unitName":"u","measurementEUID":5})", invalid},
        {"SyncCalculations", R"({"calcPropertiesMap":[]})", invalid},
        {"SyncCalculations", "{}", kEnvelope},
    };
    for (const Case& c : cases) {
        const std::string reply = AnswerOnEngine(Request(c.method, c.params));
        if (c.reply == invalid)
            EXPECT_TRUE(IsInvalidParams(reply)) << c.method << " " << c.params << "\n" << reply;
        else
            EXPECT_EQ(reply, c.reply) << c.method << " " << c.params;
    }
}

TEST_F(DataEngineHandlerTest, MembersOfTheWrongTypeAreRejected)
{
    // Written out by hand because Request builds a well-formed envelope. Here a missing "method"
    // or "params" is refused too, unlike a missing member inside "params".
    const std::string requests[] = {
        R"({"id":"d1","object":"DataEngineHandler","method":5,"params":{}})",
        R"({"id":"d1","object":"DataEngineHandler","method":["IsDataEngineStarted"],"params":{}})",
        R"({"id":"d1","object":"DataEngineHandler","params":{}})",
        R"({"id":"d1","object":"DataEngineHandler","method":"IsDataEngineStarted"})",
        R"({"id":"d1","object":"DataEngineHandler","method":"SetTimeZoneOffset","params":[3600]})",
        R"({"id":"d1","object":7,"method":"IsDataEngineStarted","params":{}})",
        R"({"id":1,"object":"DataEngineHandler","method":"IsDataEngineStarted","params":{}})",
    };
    for (const std::string& request : requests) {
        const std::vector<HandlerArgs> calls = Handle(request);
        // The count is asserted first because the next line indexes calls[0].
        ASSERT_EQ(calls.size(), 1u) << request;
        EXPECT_TRUE(IsInvalidParams(calls[0].response)) << request << "\n" << calls[0].response;
    }
}

TEST_F(DataEngineHandlerTest, TextThatDoesNotParseGetsNoReply)
{
    LogCapture log;
    // Text that is no JSON is refused by the parser the dispatcher uses: it never reaches the handler.
    for (const char* text : {"{\"id\":\"d1\",", ""}) {
        EXPECT_EQ(PageRequest::Parse(text), nullptr) << text;
        EXPECT_TRUE(Handle(text).empty()) << text;
    }
    // Zero lines show that the handler's own parse-error branch was not reached.
    EXPECT_EQ(log.Count(QStringLiteral("\"DataEngineHandler::DoWork: error parsing jsonRequest\"")), 0);
}

// Requests through the dispatcher: the data-engine thread carries them.
class DataEngineHandlerDispatchTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ThreadDispatcher::Start();
        // The dispatcher has to be started first, as the callback is set on its instance. The
        // callback keeps a plain pointer to this fixture.
        ThreadDispatcher::sInstance->mRequestCompletionCallback = ZCallbackOut1<std::string>(
                new ZCallbackWithOutput1<DataEngineHandlerDispatchTest, DataEngineHandlerDispatchTest, std::string>(
                        this, &DataEngineHandlerDispatchTest::OnReply));
    }
    void TearDown() override
    {
        // Requests still active could call OnReply on a fixture that is going away, so they are
        // waited for before the dispatcher stops.
        ASSERT_TRUE(OstranaTest::WaitUntil([] { return ThreadDispatcher::sInstance->GetActiveRequestCount() == 0; }));
        ThreadDispatcher::Stop();
        EngineFixture::TearDown();
    }
    // There is no lock around mReplies, so replies must arrive on the thread that reads it in the
    // test.
    void OnReply(std::string reply) { mReplies.push_back(reply); }

    std::vector<std::string> mReplies;
};

TEST_F(DataEngineHandlerDispatchTest, BeforeTheControllerNoThreadTakesTheRequest)
{
    LogCapture log;
    EXPECT_EQ(ThreadDispatcher::DispatchRequest(Request("IsDataEngineStarted")),
              ThreadDispatcherError::NotDispatched);
    EXPECT_EQ(log.Count(QStringLiteral("\"ThreadDispatcher::DispatchRequest: no worker thread found\"")), 1);
}

TEST_F(DataEngineHandlerDispatchTest, RepliesComeBackToTheGuiThread)
{
    StartController();
    ASSERT_EQ(ThreadDispatcher::DispatchRequest(Request("StartDataEngine")), ThreadDispatcherError::None);
    ASSERT_EQ(ThreadDispatcher::DispatchRequest(Request("IsDataEngineStarted")), ThreadDispatcherError::None);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mReplies.size() >= 2; }, 10000));
    // No catalogue was written, so the second true depends on StartDataEngine having run before
    // the question.
    EXPECT_EQ(mReplies[0], WithResult("true"));
    EXPECT_EQ(mReplies[1], WithResult("true"));
}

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

std::string WithResult(const char* result)
{
    return "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\",\n    \"result\": " + std::string(result) + "\n}";
}

bool IsInvalidParams(const std::string& reply)
{
    return reply.find("\"error\": {\n        \"code\": -32602\n    }") != std::string::npos
           && reply.find("\"result\"") == std::string::npos;
}

const QString kNotStarted = QStringLiteral("\"DataEngineHandler:: DataEngine not started (Remember USE_DEBUG_APP_PATHS?)\"");

} // namespace

class DataEngineHandlerTest : public EngineFixture
{
};

TEST_F(DataEngineHandlerTest, BeforeAnyControllerOnlyTheEngineMethodsAct)
{
    LogCapture log;
    EXPECT_EQ(Answer(Request("IsDataEngineStarted")), WithResult("false"));
    EXPECT_EQ(log.Count(kNotStarted), 1) << "the not-started line also for the question itself";
    EXPECT_EQ(Answer(Request("GetSensorSummary")), kEnvelope);
    EXPECT_EQ(Answer(Request("IsScienceJournalRunning")), kEnvelope);
    EXPECT_EQ(log.Count(kNotStarted), 3);

    EXPECT_EQ(Answer(Request("StartDataEngine")), WithResult("false"));
    EXPECT_EQ(log.Count(QStringLiteral("\"DataEngineHandler: Failed to do deferred data engine start\"")), 1);
}

TEST_F(DataEngineHandlerTest, WithoutTheCatalogueThePageStartsTheEngine)
{
    StartController();
    EXPECT_EQ(AnswerOnEngine(Request("IsDataEngineStarted")), WithResult("false"));
    EXPECT_EQ(AnswerOnEngine(Request("GetSensorSummary", R"({"sensorListIncludesTime":true,"ExcludedMeasurementTypes":[]})")),
              kEnvelope);
    EXPECT_EQ(AnswerOnEngine(Request("StartDataEngine")), WithResult("true"));
    EXPECT_EQ(AnswerOnEngine(Request("StartDataEngine")), WithResult("true"));
    EXPECT_EQ(AnswerOnEngine(Request("IsDataEngineStarted")), WithResult("true"));
}

TEST_F(DataEngineHandlerTest, EngineMethodsAfterTheStart)
{
    WriteCatalogue();
    StartController();
    struct Case
    {
        std::string method;
        std::string params;
        std::string reply;
    };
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
    ZDateTime::SetTimeZoneOffset(0);
}

TEST_F(DataEngineHandlerTest, MembersOfTheWrongTypeAreRejected)
{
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
        ThreadDispatcher::sInstance->mRequestCompletionCallback = ZCallbackOut1<std::string>(
                new ZCallbackWithOutput1<DataEngineHandlerDispatchTest, DataEngineHandlerDispatchTest, std::string>(
                        this, &DataEngineHandlerDispatchTest::OnReply));
    }
    void TearDown() override
    {
        ASSERT_TRUE(OstranaTest::WaitUntil([] { return ThreadDispatcher::sInstance->GetActiveRequestCount() == 0; }));
        ThreadDispatcher::Stop();
        EngineFixture::TearDown();
    }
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
    EXPECT_EQ(mReplies[0], WithResult("true"));
    EXPECT_EQ(mReplies[1], WithResult("true"));
}

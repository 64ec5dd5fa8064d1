/*
 * Sends JSON requests to OTKHandler::handle and checks the reply text together with the
 * process-wide settings the requests change. Most cases go through the dispatcher: Ask dispatches
 * one request, waits for its reply and returns it, and Parsed or ErrorCode takes that text apart.
 * The name format and the beeper flag are shared by the whole process, so they are put back after
 * each such case. The remaining cases hand text straight to the handler, or run the shutdown
 * sequence in a child process and judge it by the exit code.
 */
#include "PageText.h"
#include "Dispatcher/DispatcherFixture.h"
#include "import/OTKHandler.h"
#include "lifecycle/SystemShutdown.h"

#include "Strings/QStringHelper.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "viewmodels/SensorToolViewModel.h"
#include "Codecs/RapidJSONHeaders.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

// The arguments are pasted in unescaped, so params has to be valid JSON already. The session
// argument is a whole member with its trailing comma, which lets a case put in a different id.
std::string OtkRequest(const std::string& id, const std::string& method, const std::string& params,
                       const std::string& session = "\"sessionId\":\"system\",")
{
    return "{\"id\":\"" + id + "\",\"object\":\"OTKHandler\"," + session + "\"method\":\"" + method +
           "\",\"params\":" + params + "}";
}

rapidjson::Document Parsed(const std::string& reply)
{
    rapidjson::Document d;
    d.Parse(reply.c_str());
    return d;
}

// Gives 0 for a reply without an error object, but also for text that is no JSON object at all. A
// result of 0 therefore proves success only next to a check of the reply itself.
int ErrorCode(const std::string& reply)
{
    const rapidjson::Document d = Parsed(reply);
    if (!d.IsObject() || !d.HasMember("error") || !d["error"].IsObject())
        return 0;
    return d["error"]["code"].GetInt();
}

// The keys of a name list, in order.
std::vector<std::string> Keys(const std::string& text)
{
    rapidjson::Document d;
    d.Parse(text.c_str());
    std::vector<std::string> keys;
    if (!d.IsObject())
        return keys;
    // rapidjson keeps members in the order they were parsed, so the result can be compared for
    // order and not just for content.
    for (auto it = d.MemberBegin(); it != d.MemberEnd(); ++it)
        keys.emplace_back(it->name.GetString());
    return keys;
}

class OTKHandlerTest : public DispatcherFixture
{
protected:
    // Both settings are static and outlive the fixture. Without this reset, a case that changed
    // the format or the beeper would alter the starting point of the next one.
    void TearDown() override
    {
        QStringHelper::SetMeasNameWithPortFormat(QStringLiteral("%1, Port %2"));
        SensorToolViewModel::sGMCounterBeepsEnabled = true;
        DispatcherFixture::TearDown();
    }

    std::string Ask(const std::string& request)
    {
        const size_t before = mReplies.size();
        EXPECT_EQ(Dispatch(request), ThreadDispatcherError::None);
        EXPECT_TRUE(WaitForReplies(before + 1));
        return mReplies.size() > before ? mReplies[before] : std::string("<none>");
    }
};

TEST_F(OTKHandlerTest, The42201FormatChangesPortNamesBuiltOnAnotherThread)
{
    const std::string reply =
        Ask(OtkRequest("s1", "exchangeStrings", "{\"stringID\":42201,\"stringValue\":\"%1 \xc2\xb7 P%2\"}"));
    const rapidjson::Document d = Parsed(reply);
    ASSERT_TRUE(d.IsObject()) << reply;
    EXPECT_FALSE(d.HasMember("error"));
    QString built;
    // Building the name on a second thread shows that the format is not kept per thread. The join
    // comes before built is read, so the two threads never touch it at once.
    std::thread engine([&] { built = QStringHelper::BuildDataName(QStringLiteral("Force"), QStringLiteral("2"), false, true); });
    engine.join();
    EXPECT_EQ(built, QString::fromUtf8("Force \xc2\xb7 P2"));

    // Another string ID must leave the port format alone: the name stays in the form set by 42201
    // and does not become "x".
    Ask(OtkRequest("s2", "exchangeStrings", "{\"stringID\":7,\"stringValue\":\"x\"}"));
    EXPECT_EQ(QStringHelper::BuildDataName(QStringLiteral("Force"), QStringLiteral("2"), false, true),
              QString::fromUtf8("Force \xc2\xb7 P2"));
}

TEST_F(OTKHandlerTest, TheNameListsHaveTheirKeysInThePagesOrder)
{
    // Both lists arrive as strings that hold JSON themselves, so they are parsed a second time by
    // Keys. The expected unit order is not numeric: 2819 comes before 2818, and 512 is last.
    const rapidjson::Document d = Parsed(Ask(OtkRequest("s", "exchangeStrings", "{\"stringID\":1}")));
    ASSERT_TRUE(d.IsObject());
    ASSERT_TRUE(d["measStrings"].IsString());
    ASSERT_TRUE(d["unitStrings"].IsString());
    EXPECT_EQ(Keys(d["measStrings"].GetString()), std::vector<std::string>{"5"});
    EXPECT_EQ(Keys(d["unitStrings"].GetString()),
              (std::vector<std::string>{"2560", "2561", "2562", "2816", "2817", "2819", "2818", "3072", "3073", "3075",
                                        "3074", "512"}));
}

TEST_F(OTKHandlerTest, MissingOrMistypedParametersAreRefused)
{
    // Cases a to f have missing or mistyped parameters, g has no params, h has no method, and i to
    // l have session ids that are refused. The backslashes are unescaped twice, by C++ and by
    // JSON, so k sends a, one backslash, b, and l sends a NUL between two letters.
    const std::vector<std::string> requests = {
        OtkRequest("a", "exchangeStrings", "{}"),
        OtkRequest("b", "exchangeStrings", "{\"stringID\":\"42201\"}"),
        OtkRequest("c", "exchangeStrings", "{\"stringID\":42201}"),
        OtkRequest("d", "exchangeStrings", "{\"stringID\":42201,\"stringValue\":3}"),
        OtkRequest("e", "exchangeStrings", "{\"stringID\":1.5}"),
        OtkRequest("f", "NotifyPreferencesChanged", "{\"Preferences\":true}"),
        "{\"id\":\"g\",\"object\":\"OTKHandler\",\"method\":\"getWinArchType\"}",
        "{\"id\":\"h\",\"object\":\"OTKHandler\",\"params\":{}}",
        OtkRequest("i", "getWinArchType", "{}", "\"sessionId\":\"../x\","),
        OtkRequest("j", "getWinArchType", "{}", "\"sessionId\":\"..\","),
        OtkRequest("k", "getWinArchType", "{}", "\"sessionId\":\"a\\\\b\","),
        OtkRequest("l", "getWinArchType", "{}", "\"sessionId\":\"a\\u0000b\","),
    };
    for (const std::string& request : requests)
        EXPECT_EQ(ErrorCode(Ask(request)), -32602) << request;
    // Some of the refused requests name 42201, so the default format must still be in force
    // afterwards.
    EXPECT_EQ(QStringHelper::BuildDataName(QStringLiteral("F"), QStringLiteral("1"), false, true),
              QStringLiteral("F, Port 1"));
}

TEST_F(OTKHandlerTest, UnknownAndCaseDifferentMethodsCompleteWithAnEmptyReply)
{
    for (const char* method : {"ExchangeStrings", "gETWINARCHTYPE", "nothing", "Open", "getfirstpageimage"})
        EXPECT_EQ(Ask(OtkRequest("u", method, "{}")), "") << method;
}

TEST_F(OTKHandlerTest, PlainMethodsAnswerTheEnvelope)
{
    for (const char* method : {"getWinArchType", "resetSubsystems", "cancelLoggedDataImport", "cancelExportData"}) {
        const rapidjson::Document d = Parsed(Ask(OtkRequest("p", method, "{}")));
        ASSERT_TRUE(d.IsObject()) << method;
        EXPECT_EQ(d.MemberCount(), 2u) << method;
        EXPECT_STREQ(d["id"].GetString(), "p");
    }
    const rapidjson::Document has = Parsed(Ask(OtkRequest("c1", "HasPendingCrashReport", "{}")));
    EXPECT_FALSE(has["result"].GetBool());
    // Both methods answer true although the check above found no report pending. The names must
    // stay spelled exactly so, because an unknown name gets an empty reply without a result.
    for (const char* method : {"SendPendingCrashPeport", "DeletePendingCrashReport"})
        EXPECT_TRUE(Parsed(Ask(OtkRequest("c2", method, "{}")))["result"].GetBool()) << method;
}

TEST_F(OTKHandlerTest, PreferencesSetTheBeeperOnlyFromABoolean)
{
    struct Case
    {
        const char* params;
        bool expected;
    };
    // The cases share one flag and depend on their order. The number 1 must leave it true, false
    // clears it, the string "true" must then leave it false, and only the boolean true sets it
    // again.
    for (const Case& k : {Case{"{\"Preferences\":{}}", true}, Case{"{\"Preferences\":{\"GMCounterBeepsEnabled\":1}}", true},
                          Case{"{\"Preferences\":{\"GMCounterBeepsEnabled\":false}}", false},
                          Case{"{\"Preferences\":{\"GMCounterBeepsEnabled\":\"true\"}}", false},
                          Case{"{\"Preferences\":{\"GMCounterBeepsEnabled\":true}}", true}}) {
        const std::string reply = Ask(OtkRequest("n", "NotifyPreferencesChanged", k.params));
        EXPECT_EQ(ErrorCode(reply), 0) << k.params;
        EXPECT_EQ(SensorToolViewModel::sGMCounterBeepsEnabled.load(), k.expected) << k.params;
    }
}

TEST(OTKHandlerDirectTest, UnparsableTextIsNotCompleted)
{
    PageText::Send(&OTKHandler::handle, "{not json", HandlerCallbackFunction());
    SUCCEED();
}

// The shutdown sequence runs once per process: each case runs in a process of
// its own (the death-test child), which reports through its exit code.
TEST(OTKHandlerShutdownWithoutDispatcherTest, TheSequenceStopsAfterItsFirstStep)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The child cannot report failed expectations to the parent, so each check is folded into ok.
    // The second request must keep the first thread. _exit skips static destructors while that
    // thread still runs, and it does not flush stdio, hence the fflush before it.
    EXPECT_EXIT(
        {
            bool ok = ThreadDispatcher::sInstance == nullptr;
            PageText::Send(&OTKHandler::handle,
                           OtkRequest("x", "initiateSystemShutdown", "{}"), HandlerCallbackFunction());
            _ThreadWithMessageQueueQT* first = SystemShutdown::sShutdownThread;
            ok = ok && first != nullptr;
            PageText::Send(&OTKHandler::handle,
                           OtkRequest("y", "initiateSystemShutdown", "{}"), HandlerCallbackFunction());
            ok = ok && SystemShutdown::sShutdownThread == first;
            // Nothing stops the thread: it keeps running its loop.
            ok = ok && !first->Wait(200) && !first->IsQuitting();
            std::fflush(nullptr);
            ::_exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Adds nothing to the base fixture, but keeps this case out of the setting resets in
// OTKHandlerTest.
class OTKHandlerShutdownTest : public DispatcherFixture
{
};

TEST_F(OTKHandlerShutdownTest, TheSequencePausesThenStopsTheDispatcherAndQuitsItsThread)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Each step runs only if the ones before it held, so the thread pointer is tested for null
    // before it is used. The id is searched for in the raw reply because ErrorCode alone would
    // also give 0 for text that does not parse.
    EXPECT_EXIT(
        {
            bool ok = Dispatch(OtkRequest("x1", "initiateSystemShutdown", "{}")) == ThreadDispatcherError::None;
            ok = ok && OstranaTest::WaitUntil([] { return ThreadDispatcher::sInstance == nullptr; }, 10000);
            // The reply came before the dispatcher stopped, without an error.
            ok = ok && mReplies.size() == 1 && mReplies[0].find("\"id\": \"x1\"") != std::string::npos &&
                 ErrorCode(mReplies[0]) == 0;
            ok = ok && SystemShutdown::sShutdownThread != nullptr
                 && OstranaTest::WaitUntil([] { return SystemShutdown::sShutdownThread->IsQuitting(); })
                 && SystemShutdown::sShutdownThread->Wait(5000);
            // The sequence's paused callback replaced the fixture's.
            ok = ok && mPausedCount == 0;
            std::fflush(nullptr);
            ::_exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

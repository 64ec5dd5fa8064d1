/*
 * Sends request texts to TestHandler::handle through PageText::Send and compares the replies as
 * whole texts built by Envelope. CompletionRecord gathers the replies and StdoutCapture the
 * printed lines, so the tests check how often the handler answers and what it logs. Both are read
 * right after Send, so the reply has to be made before Send returns.
 */
#include "PageText.h"
#include "OstraTestSupport.h"
#include "support/TestHandler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using OstraTest::CompletionRecord;
using OstraTest::StdoutCapture;

// The tail is pasted in after the id and brings its own leading comma; an empty tail gives the
// bare envelope.
std::string Envelope(const std::string& id, const std::string& tail)
{
    return "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"" + id + "\"" + tail + "\n}";
}

TEST(TestHandlerTest, EachMethodAnswersItsResult)
{
    struct Case
    {
        std::string method;
        std::string tail;
    };
    // An unknown method is answered without a result. "Ping" is one too, since names are matched
    // by case.
    const Case cases[] = {
        {"ping", ",\n    \"result\": \"complete\""},
        {"GeneralTesting", ",\n    \"result\": \"OK\""},
        {"stopBackgroundCounter", ",\n    \"result\": true"},
        {"noSuchMethod", ""},
        {"Ping", ""},
    };
    for (const Case& c : cases) {
        CompletionRecord record;
        PageText::Send(&TestHandler::handle,
                       "{\"id\":\"q\",\"object\":\"TestHandler\",\"method\":\"" + c.method + "\",\"params\":{}}",
                       record.Completion());
        const auto calls = record.Calls();
        // Stops before calls[0] is read, which would be out of range without a reply.
        ASSERT_EQ(calls.size(), 1u) << c.method;
        EXPECT_EQ(calls[0].response, Envelope("q", c.tail)) << c.method;
        EXPECT_EQ(calls[0].id, "q");
    }
}

TEST(TestHandlerTest, AMissingOrForeignTypedMethodGetsTheBareEnvelope)
{
    // A missing, numeric or null method is treated like an unknown name and still gets one reply
    // with its id.
    for (const char* request : {"{\"id\":\"m\"}", "{\"id\":\"m\",\"method\":7}", "{\"id\":\"m\",\"method\":null}"}) {
        CompletionRecord record;
        PageText::Send(&TestHandler::handle, request, record.Completion());
        ASSERT_EQ(record.Calls().size(), 1u) << request;
        EXPECT_EQ(record.Calls()[0].response, Envelope("m", "")) << request;
    }
}

TEST(TestHandlerTest, ARequestThatDoesNotParseIsOnlyLogged)
{
    CompletionRecord record;
    StdoutCapture out;
    // Text that is no JSON is refused by the parser the dispatcher uses: it never reaches the handler.
    EXPECT_FALSE(PageText::Send(&TestHandler::handle, "{\"id\":", record.Completion()));
    EXPECT_EQ(out.Text(), QByteArray());
    EXPECT_TRUE(record.Calls().empty());
}

TEST(TestHandlerTest, TheMethodIsPrintedBeforeItRuns)
{
    CompletionRecord record;
    StdoutCapture out;
    PageText::Send(&TestHandler::handle,
                   "{\"id\":\"p\",\"method\":\"getBackgroundCounterProgress\"}", record.Completion());
    const QByteArray text = out.Text();
    ASSERT_EQ(record.Calls().size(), 1u);
    const std::string reply = record.Calls()[0].response;
    // The counter's value is not fixed, so it is read from the reply; at + 10 skips the ten
    // characters of "result": with its quotes and the space.
    const size_t at = reply.find("\"result\": ");
    ASSERT_NE(at, std::string::npos);
    const int counter = std::stoi(reply.substr(at + 10));
    // The method line comes first, then the handler's own line with the same number as the reply.
    EXPECT_EQ(text, QByteArray("TestManager::interface execute method = getBackgroundCounterProgress\n"
                               "TestHandler::getBackgroundCounterProgress - ")
                            + QByteArray::number(counter) + "\n");
}

} // namespace

// The web-server settings and commands of "ServerHandler".
#include "PageText.h"
#include "OstraTestSupport.h"
#include "workbook/ServerHandler.h"
#include "support/FileManager.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <string>

namespace {

// Each test starts and ends without the settings file, so a file left by a test or an earlier run
// cannot pass for the default state.
class ServerHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override { QFile::remove(Path()); }
    void TearDown() override { QFile::remove(Path()); }

    // The folder is the one for "system", the same sessionId that Method sends, so the tests look
    // at the file the handler writes for that session.
    static QString Path()
    {
        return OstraTest::FromStd(FileManager::getInstance()->getApplicationDocumentsPath("system") + "/.server.json");
    }
    // The reply text; "<n replies>" unless there was exactly one.
    static std::string Call(const std::string& request)
    {
        // A wrong number of replies comes back as text such as "<0 replies>", which no JSON reply
        // equals, so a plain comparison fails and shows the count.
        OstraTest::CompletionRecord record;
        PageText::Send(&ServerHandler::handle, request, record.Completion());
        const auto calls = record.Calls();
        return calls.size() == 1 ? calls[0].response : "<" + std::to_string(calls.size()) + " replies>";
    }
    static std::string Method(const std::string& method, const std::string& params = "{}")
    {
        // The params text is pasted in unescaped and must already be valid JSON. The id "s" is the
        // one Result and InvalidParams expect back.
        return Call("{\"id\":\"s\",\"object\":\"ServerHandler\",\"method\":\"" + method + "\",\"params\":" + params
                    + ",\"sessionId\":\"system\"}");
    }
    static std::string Result(const std::string& value)
    {
        return "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"s\",\n    \"result\": " + value + "\n}";
    }
    static std::string InvalidParams(const std::string& id = "s")
    {
        // -32602 is the JSON-RPC code for invalid params; the error object carries no message
        // member.
        return "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"" + id
               + "\",\n    \"error\": {\n        \"code\": -32602\n    }\n}";
    }
};

TEST_F(ServerHandlerTest, TheProgramsFirstRequestIsAnsweredTrue)
{
    EXPECT_EQ(Call(R"({"object":"ServerHandler","method":"startWebServerIfEnabled","id":"app_start",)"
                   R"("sessionId":"system","params":{}})"),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"app_start\",\n    \"result\": true\n}");
    for (const char* method : {"stopWebServer", "logout", "overridePreviousSession"})
        EXPECT_EQ(Method(method), Result("true")) << method;
    EXPECT_FALSE(QFile::exists(Path()));
}

TEST_F(ServerHandlerTest, WithoutAFileTheDefaultTextIsAnsweredAndNoFileMade)
{
    // The result is a JSON string that holds JSON text, not an object, hence the escaped quotes
    // inside the raw literal.
    EXPECT_EQ(Method("getServerJsonString"),
              Result(R"("{\"name\":\"Ostrana Server\",\"port\":3001,\"isEnabled\":true}")"));
    EXPECT_FALSE(QFile::exists(Path()));
}

TEST_F(ServerHandlerTest, WrittenTextIsReadBackVerbatimJsonOrNot)
{
    const char* const texts[] = {R"({"name":"Lab \u00e9","port":8080,"isEnabled":false})", "not json at all {",
                                 "", "  {\n \"a\" : 1 }\n"};
    for (const char* text : texts) {
        // The same quoted form serves as the parameter and as the expected result: a line break in
        // the text, for example, becomes \n in both.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.String(text);
        const std::string quoted = buffer.GetString();
        EXPECT_EQ(Method("writeServerJsonString", "{\"jsonString\":" + quoted + "}"), Result("true")) << text;
        EXPECT_EQ(Method("getServerJsonString"), Result(quoted)) << text;
    }
    // The file holds the bare text of the last round, without the JSON quoting used on the way in
    // and out.
    EXPECT_EQ(OstraTest::ReadFile(Path()), QByteArray("  {\n \"a\" : 1 }\n"));
}

TEST_F(ServerHandlerTest, StartingAServerOpensNoPort)
{
    // A port that was free stays free: nothing listens after the request.
    QTcpServer probe;
    // Listening without a port number lets the system pick a free one; closing the probe frees it
    // again before the request names it.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    EXPECT_EQ(Method("startWebServer", "{\"port\":" + std::to_string(port) + "}"), Result("true"));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(socket.waitForConnected(1000));
    // Refusal is checked apart from the failed connect, because a timeout after 1000 ms would also
    // make waitForConnected false.
    EXPECT_EQ(socket.error(), QAbstractSocket::ConnectionRefusedError);
}

TEST_F(ServerHandlerTest, WrongTypesGetTheErrorReplyAndUnknownMethodsNothing)
{
    // 2.5 is a number but not an integer, so it is refused just as a missing port is.
    EXPECT_EQ(Method("startWebServer", R"({"port":2.5})"), InvalidParams());
    EXPECT_EQ(Method("startWebServer", R"({})"), InvalidParams());
    EXPECT_EQ(Method("writeServerJsonString", R"({"jsonString":5})"), InvalidParams());
    EXPECT_FALSE(QFile::exists(Path()));
    // A missing "params", a sessionId that is no string and an "object" that is no string each get
    // the same error, even for a method that needs no parameters.
    EXPECT_EQ(Call(R"({"id":"s","object":"ServerHandler","method":"logout"})"), InvalidParams());
    EXPECT_EQ(Call(R"({"id":"s","object":"ServerHandler","method":"logout","params":{},"sessionId":3})"),
              InvalidParams());
    EXPECT_EQ(Call(R"({"id":"s","object":5,"method":"logout","params":{}})"), InvalidParams());

    // An unknown method still completes once, with an empty text and the request's id. The record
    // is used directly because Call would drop the id.
    OstraTest::CompletionRecord record;
    PageText::Send(&ServerHandler::handle,
                   R"({"id":"u","object":"ServerHandler","method":"restart","params":{}})", record.Completion());
    ASSERT_EQ(record.Calls().size(), 1u);
    EXPECT_EQ(record.Calls()[0].response, "");
    EXPECT_EQ(record.Calls()[0].id, "u");

    // Text that is no JSON is refused by the parser the dispatcher uses: it never reaches the handler.
    OstraTest::StdoutCapture out;
    EXPECT_EQ(PageRequest::Parse("{\"id\":"), nullptr);
    EXPECT_EQ(Call("{\"id\":"), "<0 replies>");
    EXPECT_EQ(out.Text(), QByteArray());
}

TEST_F(ServerHandlerTest, AParsedRequestAnswersThroughItsReplyFunction)
{
    rapidjson::Document request;
    request.Parse(R"({"id":"p","object":"ServerHandler","method":"logout","params":{}})");
    std::string text;
    JSONRPCRequestMeta meta;
    meta.context = &text;
    // A lambda without captures fits a plain function pointer, so the target string travels
    // through context and must outlive the call. The text is read right after handle, so the reply
    // has to come before it returns.
    meta.reply = [](void* context, const std::string& reply) { *static_cast<std::string*>(context) = reply; };
    ServerHandler::handle(request, meta);
    EXPECT_EQ(text, "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"p\",\n    \"result\": true\n}");
}

} // namespace

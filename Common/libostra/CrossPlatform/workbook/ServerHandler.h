#pragma once

#include "workbook/WebSocketServerDelegate.h"
#include "request/HandlerArgs.h"
#include "request/MethodTable.h"

#include "Codecs/RapidJSONHeaders.h"

#include <string>
#include <vector>

// A reply function and its context, for requests that come already parsed.
struct JSONRPCRequestMeta
{
    void (*reply)(void* context, const std::string& text) = nullptr;
    void* context = nullptr;
};

// The page object "ServerHandler": the web-server settings file
// ".server.json" in the documents folder, kept as opaque text, and the
// server commands. There is no web server: the commands answer true and
// change nothing. Runs on pooled threads; it keeps no state of its own.
class ServerHandler : public WebSocketServerDelegate
{
public:
    static ServerHandler* getInstance();

    // The dispatcher's entry.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    // The names of the methods it answers.
    static std::vector<std::string> MethodNames();
    // The same methods for a parsed request; the reply text goes to meta's function.
    static void handle(const rapidjson::Value& request, const JSONRPCRequestMeta& meta);

    void onLog(std::string text) override;

    // The file's text, or the default text when there is no file.
    std::string getServerJsonString();
    // Stores the text unchanged; a failed write is not reported.
    void writeServerJsonString(const std::string& text);

    static const char* const kDefaultServerJson;

private:
    ServerHandler() = default;
    // Answers the request through the completion (an empty text for an unknown method).
    void Run(const PageRequest& request, HandlerCallbackFunction& completion);
    static std::string SettingsPath();

    // The methods the handler answers.
    static const MethodRow<ServerHandler> kMethods[];
    // A refused request gets the invalid-params error, a name in no row an empty text.
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::AddError, ReplyPolicy::Unknown::EmptyText};
    void GetServerJsonString(MethodCall& call);
    void WriteServerJsonString(MethodCall& call);
    void StartWebServer(MethodCall& call);
    // The server commands: there is no web server.
    void Succeed(MethodCall& call);
};

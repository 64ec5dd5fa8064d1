/*
 * Reads and writes the server settings text for the page and answers the server commands with a
 * plain true. A request comes either as a page request or as a parsed JSON value with a reply
 * function; both end in Run, which checks it, looks its method up in the table and has it answered
 * through a completion. The settings are looked up on disk for each call, so nothing is cached
 * between requests.
 */
#include "workbook/ServerHandler.h"

#include "support/FileManager.h"
#include "request/JSONDocument.h"
#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"

#include "Callbacks/ICallbackWithOutput.h"

#include <cstdio>

const char* const ServerHandler::kDefaultServerJson = "{\"name\":\"Ostrana Server\",\"port\":3001,\"isEnabled\":true}";

namespace {

const char* const kServerFile = "/.server.json";

} // namespace

// FindMethod searches these rows and MethodNames reports them, so a command without a row cannot
// be reached. Four of the commands share Succeed.
const MethodRow<ServerHandler> ServerHandler::kMethods[] = {
    {"getServerJsonString", &ServerHandler::GetServerJsonString},
    {"writeServerJsonString", &ServerHandler::WriteServerJsonString},
    {"startWebServer", &ServerHandler::StartWebServer},
    {"startWebServerIfEnabled", &ServerHandler::Succeed},
    {"stopWebServer", &ServerHandler::Succeed},
    {"logout", &ServerHandler::Succeed},
    {"overridePreviousSession", &ServerHandler::Succeed},
};

std::vector<std::string> ServerHandler::MethodNames()
{
    // The leading :: picks the free function; without it the name would find this member, which
    // takes no argument.
    return ::MethodNames(kMethods);
}

void ServerHandler::GetServerJsonString(MethodCall& call)
{
    call.reply.AddMember("result", JSONText::Text(getServerJsonString(), call.Allocator()), call.Allocator());
}

void ServerHandler::WriteServerJsonString(MethodCall& call)
{
    const std::string text = call.params.RequiredString("jsonString");
    // A refused call adds no result and leaves the file untouched; the error comes from the reply
    // policy.
    if (call.params.Refused())
        return;
    writeServerJsonString(text);
    call.reply.AddMember("result", true, call.Allocator());
}

void ServerHandler::StartWebServer(MethodCall& call)
{
    // The port must be present and an integer, but its value is not used.
    call.params.Require("port", ParamType::Int);
    if (!call.params.Refused())
        call.reply.AddMember("result", true, call.Allocator());
}

void ServerHandler::Succeed(MethodCall& call)
{
    call.reply.AddMember("result", true, call.Allocator());
}

ServerHandler* ServerHandler::getInstance()
{
    static ServerHandler* const instance = new ServerHandler;
    return instance;
}

namespace {

// The completion of a parsed request: the reply text goes to meta's function.
class MetaReply : public ICallbackWithOutput<HandlerArgs>
{
public:
    explicit MetaReply(const JSONRPCRequestMeta& meta) : mMeta(meta) {}
    void Invoke(HandlerArgs args) override
    {
        if (mMeta.reply)
            mMeta.reply(mMeta.context, args.response);
    }
    // The clone carries the same function and context, so a copied completion still replies to the
    // same place.
    MetaReply* Clone() const override { return new MetaReply(mMeta); }

private:
    // A copy, so the caller's struct may go away; what its context points to must stay valid until
    // the reply is made.
    JSONRPCRequestMeta mMeta;
};

} // namespace

void ServerHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    getInstance()->Run(*request, completion);
}

void ServerHandler::handle(const rapidjson::Value& request, const JSONRPCRequestMeta& meta)
{
    HandlerCallbackFunction completion(new MetaReply(meta));
    // The copied request is a temporary that lives to the end of this statement, and so for the
    // whole of Run.
    getInstance()->Run(*PageRequest::Copy(request), completion);
}

void ServerHandler::Run(const PageRequest& request, HandlerCallbackFunction& completion)
{
    JSONDocument reply(request.Id());
    MethodCall call(request, reply, completion);
    // A request may leave the session out, but one that is given must be a string: a session of 5
    // gets the invalid-params code before any method is looked up.
    const rapidjson::Value* session = request.SessionValue();
    if (!request.IsComplete() || (session && !session->IsString())) {
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
        call.Send(reply.GetString());
        return;
    }
    AnswerCall(*this, FindMethod(kMethods, request.Method()), kReplies, call);
}

void ServerHandler::onLog(std::string text)
{
    std::printf("[WebSocketServer] %s", text.c_str());
    std::fflush(stdout);
}

std::string ServerHandler::SettingsPath()
{
    return FileManager::getInstance()->getApplicationDocumentsPath("system") + kServerFile;
}

std::string ServerHandler::getServerJsonString()
{
    FileManager* files = FileManager::getInstance();
    const std::string path = SettingsPath();
    // A missing file is answered with the default text and is not created here; only a write
    // creates it.
    if (!files->exists(path))
        return kDefaultServerJson;
    return files->readTextFile(path);
}

void ServerHandler::writeServerJsonString(const std::string& text)
{
    FileManager* files = FileManager::getInstance();
    // A fresh account may have no Documents folder yet.
    files->createDirectory(files->getApplicationDocumentsPath("system"));
    files->write(SettingsPath(), text);
}

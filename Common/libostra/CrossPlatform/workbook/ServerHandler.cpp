#include "workbook/ServerHandler.h"

#include "support/FileManager.h"
#include "request/JSONDocument.h"
#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"

#include <cstdio>

const char* const ServerHandler::kDefaultServerJson = "{\"name\":\"Ostrana Server\",\"port\":3001,\"isEnabled\":true}";

namespace {

const char* const kServerFile = "/.server.json";

} // namespace

const MethodRow<ServerHandler> ServerHandler::kMethods[] = {
    {"getServerJsonString", &ServerHandler::GetServerJsonString},
    {"writeServerJsonString", &ServerHandler::WriteServerJsonString},
    {"startWebServer", &ServerHandler::StartWebServer},
    {"startWebServerIfEnabled", &ServerHandler::Succeed},
    {"stopWebServer", &ServerHandler::Succeed},
    {"logout", &ServerHandler::Succeed},
    {"overridePreviousSession", &ServerHandler::Succeed},
};

void ServerHandler::GetServerJsonString(MethodCall& call)
{
    call.reply.AddMember("result", JSONText::Text(getServerJsonString(), call.Allocator()), call.Allocator());
}

void ServerHandler::WriteServerJsonString(MethodCall& call)
{
    const std::string text = call.params.RequiredString("jsonString");
    if (call.params.Refused())
        return;
    writeServerJsonString(text);
    call.reply.AddMember("result", true, call.Allocator());
}

void ServerHandler::StartWebServer(MethodCall& call)
{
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

void ServerHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    std::string text = getInstance()->Answer(*request);
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(std::move(text), request->Id()));
}

void ServerHandler::handle(const rapidjson::Value& request, const JSONRPCRequestMeta& meta)
{
    const std::string text = getInstance()->Answer(*PageRequest::Copy(request));
    if (meta.reply)
        meta.reply(meta.context, text);
}

std::string ServerHandler::Answer(const PageRequest& request)
{
    JSONDocument reply(request.Id());
    const rapidjson::Value* session = request.SessionValue();
    if (!request.IsComplete() || (session && !session->IsString())) {
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
        return reply.GetString();
    }
    const MethodRow<ServerHandler>* row = FindMethod(kMethods, request.Method());
    if (!row)
        return std::string();
    HandlerCallbackFunction none;
    MethodCall call(request, reply, none);
    RunMethod(*this, *row, call);
    if (call.params.Refused())
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
    return reply.GetString();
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

#include "workbook/ServerHandler.h"

#include "support/FileManager.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"
#include "request/MethodTable.h"
#include "request/ParamReader.h"

#include <cstdio>

const char* const ServerHandler::kDefaultServerJson = "{\"name\":\"Ostrana Server\",\"port\":3001,\"isEnabled\":true}";

namespace {

const char* const kServerFile = "/.server.json";

// A method writes its reply; the params are an object.
using Method = void (*)(ServerHandler& handler, ParamReader& params, JSONDocument& reply);

void Succeed(ServerHandler&, ParamReader&, JSONDocument& reply)
{
    reply.AddMember("result", true, reply.GetAllocator());
}

const struct
{
    const char* name;
    Method run;
} kMethods[] = {
        {"getServerJsonString",
         [](ServerHandler& handler, ParamReader&, JSONDocument& reply) {
             auto& allocator = reply.GetAllocator();
             reply.AddMember("result", JSONText::Text(handler.getServerJsonString(), allocator), allocator);
         }},
        {"writeServerJsonString",
         [](ServerHandler& handler, ParamReader& params, JSONDocument& reply) {
             const rapidjson::Value* text = params.Require("jsonString", ParamType::String);
             if (!text) {
                 reply.SetErrorCode(ServerHandler::kInvalidParams);
                 return;
             }
             handler.writeServerJsonString(std::string(text->GetString(), text->GetStringLength()));
             reply.AddMember("result", true, reply.GetAllocator());
         }},
        {"startWebServer",
         [](ServerHandler&, ParamReader& params, JSONDocument& reply) {
             if (!params.Require("port", ParamType::Int))
                 reply.SetErrorCode(ServerHandler::kInvalidParams);
             else
                 reply.AddMember("result", true, reply.GetAllocator());
         }},
        // The server commands: there is no web server.
        {"startWebServerIfEnabled", &Succeed},
        {"stopWebServer", &Succeed},
        {"logout", &Succeed},
        {"overridePreviousSession", &Succeed},
};

} // namespace

ServerHandler* ServerHandler::getInstance()
{
    static ServerHandler* const instance = new ServerHandler;
    return instance;
}

void ServerHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    std::string text = getInstance()->Answer(request->Document());
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(std::move(text), request->Id()));
}

void ServerHandler::handle(const rapidjson::Value& request, const JSONRPCRequestMeta& meta)
{
    const std::string text = getInstance()->Answer(request);
    if (meta.reply)
        meta.reply(meta.context, text);
}

std::string ServerHandler::Answer(const rapidjson::Value& request)
{
    const JSONText::Envelope envelope = JSONText::ReadEnvelope(request);
    JSONDocument reply(envelope.id);
    const rapidjson::Value* session = JSONText::FindMember(request, "sessionId");
    if (!envelope.complete || (session && !session->IsString())) {
        reply.SetErrorCode(kInvalidParams);
        return reply.GetString();
    }
    const auto* row = FindMethod(kMethods, envelope.method);
    if (!row)
        return std::string();
    ParamReader params(envelope.params);
    row->run(*this, params, reply);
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

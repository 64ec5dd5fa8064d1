/*
 * Answers JSON requests about the web server's settings and keeps those settings as one text file
 * in the "system" documents folder. Both handle overloads pass the request to Answer, which checks
 * the envelope, picks a branch by method name and returns the reply text; they differ in how the
 * request arrives and how the text goes back. The settings text is stored and returned as it
 * stands, without being parsed here. The commands for starting, stopping, logging out and
 * overriding a session are only acknowledged with true.
 */
#include "handlers/ServerHandler.h"

#include "managers/FileManager.h"
#include "util/JSONDocument.h"
#include "util/JSONText.h"

#include <cstdio>

const char* const ServerHandler::kDefaultServerJson = "{\"name\":\"Ostrana Server\",\"port\":3001,\"isEnabled\":true}";

namespace {

const char* const kServerFile = "/.server.json";

bool IsCommand(const std::string& method)
{
    return method == "startWebServerIfEnabled" || method == "stopWebServer" || method == "logout"
           || method == "overridePreviousSession";
}

} // namespace

ServerHandler* ServerHandler::getInstance()
{
    // Created on the first call and never deleted, so the pointer stays valid while other static
    // objects are destroyed at exit.
    static ServerHandler* const instance = new ServerHandler;
    return instance;
}

void ServerHandler::handle(std::string request, HandlerCallbackFunction completion)
{
    rapidjson::Document document;
    // Text that does not parse ends here, and the callback is not invoked.
    if (!JSONText::ParseRequest(document, request, "OTKHandler::DoWork: error parsing jsonRequest"))
        return;
    std::string text = getInstance()->Answer(document);
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(std::move(text), JSONText::StringMember(document, "id")));
}

void ServerHandler::handle(const rapidjson::Value& request, const JSONRPCRequestMeta& meta)
{
    const std::string text = getInstance()->Answer(request);
    // Without a reply function the request has still been carried out; only its answer is dropped.
    if (meta.reply)
        meta.reply(meta.context, text);
}

std::string ServerHandler::Answer(const rapidjson::Value& request)
{
    const JSONText::Envelope envelope = JSONText::ReadEnvelope(request);
    JSONDocument reply(envelope.id);
    auto& allocator = reply.GetAllocator();
    const rapidjson::Value* session = JSONText::FindMember(request, "sessionId");
    // "sessionId" may be missing, but must be a string when present. Checking the envelope first
    // is what allows envelope.params to be dereferenced below.
    if (!envelope.complete || (session && !session->IsString())) {
        reply.SetErrorCode(kInvalidParams);
        return reply.GetString();
    }
    const std::string& method = envelope.method;
    const rapidjson::Value& params = *envelope.params;

    if (method == "getServerJsonString") {
        reply.AddMember("result", JSONText::Text(getServerJsonString(), allocator), allocator);
    } else if (method == "writeServerJsonString") {
        const rapidjson::Value* text = JSONText::FindMember(params, "jsonString");
        if (!text || !text->IsString()) {
            reply.SetErrorCode(kInvalidParams);
        } else {
            writeServerJsonString(std::string(text->GetString(), text->GetStringLength()));
            reply.AddMember("result", true, allocator);
        }
    } else if (method == "startWebServer") {
        const rapidjson::Value* port = JSONText::FindMember(params, "port");
        if (!port || !port->IsInt())
            reply.SetErrorCode(kInvalidParams);
        else
            reply.AddMember("result", true, allocator);
    } else if (IsCommand(method)) {
        reply.AddMember("result", true, allocator);
    } else {
        // An unknown method gives an empty text instead of an error object, and both handle
        // overloads still pass it on.
        return std::string();
    }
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
    // The default is returned without creating the file, which first appears with
    // writeServerJsonString.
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

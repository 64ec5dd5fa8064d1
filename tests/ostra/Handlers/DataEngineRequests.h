#pragma once

// Requests to "DataEngineHandler" as the page sends them, and their answers
// taken on the calling thread or on the data-engine thread.
#include "Engine/EngineFixture.h"

#include "handlers/DataEngineHandler.h"

#include <rapidjson/document.h>

#include <string>
#include <vector>

namespace DataEngineRequests {

inline std::string Request(const std::string& method, const std::string& params = "{}")
{
    return "{\"id\":\"d1\",\"object\":\"DataEngineHandler\",\"method\":\"" + method + "\",\"params\":" + params
           + ",\"sessionId\":\"system\"}";
}

// The answer without a result, as the handler writes it.
const std::string kEnvelope = "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"d1\"\n}";

// The handler's answers to one request on the calling thread; empty without one.
inline std::vector<HandlerArgs> Handle(const std::string& request)
{
    OstraTest::CompletionRecord record;
    DataEngineHandler::handle(request, record.Completion());
    return record.Calls();
}

inline std::string Answer(const std::string& request)
{
    const std::vector<HandlerArgs> calls = Handle(request);
    return calls.size() == 1 ? calls[0].response : std::string("<" + std::to_string(calls.size()) + " replies>");
}

// The answer with the handler run on the data-engine thread.
inline std::string AnswerOnEngine(const std::string& request)
{
    std::string reply;
    EXPECT_TRUE(EngineTest::RunOnEngine([&] { reply = Answer(request); }));
    return reply;
}

inline rapidjson::Document Parsed(const std::string& text)
{
    rapidjson::Document document;
    document.Parse(text.c_str());
    return document;
}

// An invalid-params error and no result.
inline bool IsInvalidParams(const std::string& reply)
{
    return reply.find("\"code\": -32602") != std::string::npos && reply.find("\"result\"") == std::string::npos;
}

} // namespace DataEngineRequests

#pragma once

// Requests to "DataEngineHandler" as the page sends them, and their answers
// taken on the calling thread or on the data-engine thread.
#include "PageText.h"
#include "Engine/EngineFixture.h"

#include "Namespaces/ZNamespaceFactory.h"
#include "System/ZModuleInstance.h"
#include "engine/DataEngineHandler.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include "Codecs/RapidJSONHeaders.h"

#include <functional>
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
    PageText::Send(&DataEngineHandler::handle, request, record.Completion());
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

// A started engine with the test catalogue for the handler's requests.
class DataEngineHandlerFixture : public EngineFixture
{
protected:
    void StartEngine(const QByteArray& dictionary)
    {
        WriteDictionary(dictionary);
        WriteCatalogue();
        StartController();
        ASSERT_TRUE(Started());
    }
    // Data sets keep their values in files of a staging folder of the test's own.
    void UseOwnStaging()
    {
        ASSERT_TRUE(EngineTest::RunOnEngine([this] {
            mOldStaging = ZModuleInstance::sExperimentStagingPath;
            ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
            ZModuleInstance::CreateStagingSubDirectories();
        }));
        mOwnStaging = true;
    }
    // The handler goes first, then whatever else the test made on the engine.
    void StopEngine(std::function<void()> alsoOnEngine = {})
    {
        EngineTest::RunOnEngine([alsoOnEngine] {
            DataEngineHandler::DeleteInstance();
            if (alsoOnEngine)
                alsoOnEngine();
        });
        EngineFixture::TearDown();
        if (mOwnStaging)
            ZModuleInstance::sExperimentStagingPath = mOldStaging;
        delete Namespaces::ZNamespaceFactory::sInstance;
        Namespaces::ZNamespaceFactory::sInstance = nullptr;
    }

private:
    QTemporaryDir mStaging;
    QDir mOldStaging;
    bool mOwnStaging = false;
};

#include "support/LocaleHandler.h"

#include "support/LocaleManager.h"
#include "request/JSONDocument.h"
#include "request/MethodTable.h"

#include "Threads/ZMutex.h"


LocaleHandler* LocaleHandler::sInstance = nullptr;

// Read by the tests; the core never asks.
LocaleHandler* LocaleHandler::getInstance()
{
    static ZMutex mutex;
    ZMutexLocker lock(&mutex);
    if (!sInstance)
        sInstance = new LocaleHandler;
    return sInstance;
}

namespace {

void GetDefaultLanguageCodes(LocaleManager* locale, const std::string& id, std::string& reply)
{
    JSONDocument response(id);
    const int64_t ids = locale->getDefaultLanguageIds();
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("primaryLanguageId", static_cast<int>(static_cast<uint32_t>(ids)), response.GetAllocator());
    result.AddMember("subLanguageId", static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(ids) >> 32)),
                     response.GetAllocator());
    response.AddMember("result", result, response.GetAllocator());
    reply = response.GetString();
}

struct Row
{
    const char* name;
    void (*run)(LocaleManager* locale, const std::string& id, std::string& reply);
};

const Row kMethods[] = {{"getDefaultLanguageCodes", &GetDefaultLanguageCodes}};

} // namespace

void LocaleHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    const std::string& id = request->Id();
    // A missing method, or one that is no string, is an unknown method.
    LocaleManager* locale = LocaleManager::getInstance();

    std::string reply;
    if (const Row* row = FindMethod(kMethods, request->Method()))
        row->run(locale, id, reply);
    LocaleManager::destroyInstance();
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(reply, id));
}

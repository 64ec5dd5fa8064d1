/*
 * Answers the page's request for the default language codes. handle is static and works without
 * sInstance: it parses the request, splits one packed number from LocaleManager into two ids and
 * passes the reply to the callback.
 */
#include "handlers/LocaleHandler.h"

#include "managers/LocaleManager.h"
#include "util/JSONDocument.h"
#include "util/JSONText.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

LocaleHandler* LocaleHandler::sInstance = nullptr;

LocaleHandler* LocaleHandler::getInstance()
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    if (!sInstance)
        sInstance = new LocaleHandler;
    return sInstance;
}

void LocaleHandler::handle(std::string request, HandlerCallbackFunction completion)
{
    rapidjson::Document document;
    // On this path completion is not invoked.
    if (!JSONText::Parse(document, request)) {
        std::printf("LocaleHandler::DoWork: error parsing jsonRequest");
        return;
    }
    const std::string id = JSONText::StringMember(document, "id");
    // A missing method, or one that is no string, is an unknown method.
    const std::string method = JSONText::StringMember(document, "method");
    LocaleManager* locale = LocaleManager::getInstance();

    std::string reply;
    if (method == "getDefaultLanguageCodes") {
        JSONDocument response(id);
        const int64_t ids = locale->getDefaultLanguageIds();
        rapidjson::Value result(rapidjson::kObjectType);
        // The low 32 bits are the primary id and the high 32 bits the sub id: 0x0000000100000009
        // gives 9 and 1.
        result.AddMember("primaryLanguageId", static_cast<int>(static_cast<uint32_t>(ids)), response.GetAllocator());
        result.AddMember("subLanguageId", static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(ids) >> 32)),
                         response.GetAllocator());
        response.AddMember("result", result, response.GetAllocator());
        reply = response.GetString();
    }
    // The reply text is complete by now, so nothing below uses locale any more.
    LocaleManager::destroyInstance();
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(reply, id));
}

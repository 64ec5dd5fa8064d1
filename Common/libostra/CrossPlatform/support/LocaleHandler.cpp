/*
 * Answers page requests for the system's preferred language. handle looks the method up in
 * kMethods, runs it on the shared handler and collects the reply text. The locale manager is
 * obtained at the start and destroyed before the answer is sent, even for an unknown method, so a
 * page that asks again at once does not meet the old one.
 */
#include "support/LocaleHandler.h"

#include "support/LocaleManager.h"
#include "request/JSONDocument.h"

#include "Threads/ZMutex.h"


LocaleHandler* LocaleHandler::sInstance = nullptr;

LocaleHandler* LocaleHandler::getInstance()
{
    static ZMutex mutex;
    ZMutexLocker lock(&mutex);
    if (!sInstance)
        sInstance = new LocaleHandler;
    return sInstance;
}

const MethodRow<LocaleHandler> LocaleHandler::kMethods[] = {
    {"getDefaultLanguageCodes", &LocaleHandler::GetDefaultLanguageCodes}};

std::vector<std::string> LocaleHandler::MethodNames()
{
    return ::MethodNames(kMethods);
}

void LocaleHandler::GetDefaultLanguageCodes(MethodCall& call)
{
    const int64_t ids = LocaleManager::getInstance()->getDefaultLanguageIds();
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember("primaryLanguageId", static_cast<int>(static_cast<uint32_t>(ids)), call.Allocator());
    // Reverses the packing: 4294967305 shifted right by 32 gives 1, and its low half above gives
    // 9. Shifting an unsigned copy keeps sign bits out.
    result.AddMember("subLanguageId", static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(ids) >> 32)),
                     call.Allocator());
    call.reply.AddMember("result", result, call.Allocator());
}

void LocaleHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    const std::string& id = request->Id();
    // A missing method, or one that is no string, is an unknown method.
    LocaleManager::getInstance();
    JSONDocument reply(id);
    MethodCall call(*request, reply, completion);
    const MethodRow<LocaleHandler>* row = FindMethod(kMethods, request->Method());
    std::string text;
    if (row) {
        RunMethod(*getInstance(), *row, call);
        text = call.ReplyText(kReplies);
    }
    // The manager goes before the answer does.
    LocaleManager::destroyInstance();
    if (row)
        call.Send(std::move(text));
    else
        call.AnswerUnknown(kReplies);
}

#pragma once

#include "request/HandlerArgs.h"
#include "request/MethodTable.h"

#include <string>
#include <vector>

// The page object "LocaleHandler": the language the system prefers.
// Method "getDefaultLanguageCodes" answers {"primaryLanguageId",
// "subLanguageId"}; any other method gets an empty reply text. Every request
// drops the string dictionary, so a language changed in ".locale.json" takes
// effect at the next lookup.
class LocaleHandler
{
public:
    static LocaleHandler* getInstance();

    // The dispatcher's entry; runs on a pooled thread.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    // The names of the methods it answers.
    static std::vector<std::string> MethodNames();

    static LocaleHandler* sInstance;

private:
    LocaleHandler() = default;

    // The methods the handler answers.
    static const MethodRow<LocaleHandler> kMethods[];
    // Nothing refuses; a name in no row gets an empty text.
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::AsWritten, ReplyPolicy::Unknown::EmptyText};
    void GetDefaultLanguageCodes(MethodCall& call);
};

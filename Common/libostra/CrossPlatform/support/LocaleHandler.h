#pragma once

#include "request/HandlerArgs.h"
#include "request/MethodTable.h"

#include <string>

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

    static LocaleHandler* sInstance;

private:
    LocaleHandler() = default;

    // The methods the handler answers.
    static const MethodRow<LocaleHandler> kMethods[];
    void GetDefaultLanguageCodes(MethodCall& call);
};

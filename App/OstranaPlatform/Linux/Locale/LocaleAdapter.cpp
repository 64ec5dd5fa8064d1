/*
 * Turns the system's first preferred language into one 64-bit number that holds a primary and a
 * sub-language id. The code is looked up in a fixed table, and the pair found there is packed by
 * Combine. An unknown or empty code ends at the English pair, so callers always get a usable
 * value.
 */
#include "Locale/LocaleAdapter.h"

#include "Locale/ZPlatformLocale.h"

#include "Threads/ZMutex.h"
#include <QtDebug>

LocaleAdapter* LocaleAdapter::sInstance = nullptr;

namespace {

struct LanguageCode
{
    const char* code;
    int primary;
    int sub;
};

const LanguageCode kLanguageCodes[] = {
    {"da", 6, 1},  {"de", 7, 1},  {"en", 9, 1},       {"es", 10, 3}, {"fr", 12, 1}, {"it", 16, 1},
    {"nl", 19, 1}, {"no", 20, 1}, {"pt", 22, 1},      {"pt-PT", 22, 2}, {"fi", 11, 1}, {"sv", 29, 1},
    {"tr", 31, 1}, {"cs", 5, 1},  {"ru", 25, 1},      {"ar", 1, 3},  {"zh", 4, 2},  {"zh-Hant", 4, 1},
    {"ja", 17, 1}, {"ko", 18, 1}, {"th", 30, 1},      {"pl", 21, 1},
};

int64_t Combine(int primary, int sub)
{
    // The 32-bit unsigned casts keep either half from spilling into the other: (9, 1) gives
    // 4294967305, which is 2^32 + 9.
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(sub)) << 32)
                                | static_cast<uint32_t>(primary));
}

} // namespace

LocaleAdapter* LocaleAdapter::getInstance()
{
    static ZMutex mutex;
    ZMutexLocker lock(&mutex);
    if (!sInstance)
        sInstance = new LocaleAdapter;
    return sInstance;
}

int64_t LocaleAdapter::languageIdsForCode(const QString& code)
{
    for (const LanguageCode& entry : kLanguageCodes)
        if (code == QLatin1String(entry.code))
            return Combine(entry.primary, entry.sub);
    return Combine(9, 1);
}

int64_t LocaleAdapter::getDefaultLanguageIds()
{
    // value(0) yields an empty string for an empty list; that matches no table entry and so falls
    // back to (9, 1).
    const QString preferred = ZPlatformLocale::Read().preferredLanguages.value(0);
    qDebug() << "LocaleAdapter::getDefaultLanguageIds: preferred language" << preferred;
    return languageIdsForCode(preferred);
}

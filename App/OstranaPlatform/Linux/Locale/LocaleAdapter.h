#pragma once

#include <QString>
#include <cstdint>

// Which language the operating system prefers, as the primary and
// sub-language numbers of the Windows language identifiers.
class LocaleAdapter
{
public:
    static LocaleAdapter* getInstance();

    // The primary number in the low 32 bits, the sub-language number in the
    // high 32 bits; (9, 1), English (United States), when the preferred
    // language is none of the known codes.
    int64_t getDefaultLanguageIds();

    // The pair for one language code, compared exactly ("en-US" is not "en").
    static int64_t languageIdsForCode(const QString& code);

    static LocaleAdapter* sInstance;

private:
    LocaleAdapter() = default;
};

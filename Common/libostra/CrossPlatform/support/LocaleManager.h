#pragma once

#include "Codecs/RapidJSONHeaders.h"

#include "Threads/ZReadWriteLock.h"
#include <QString>

#include <cstdint>
#include <string>

// The core's strings in the user's language: one JSON dictionary per
// language in the resources' "Strings" folder, keyed by decimal integers. The
// support folder's ".locale.json" names the dictionary ("fileName"), by
// default "Ostra_enu.json".
//
// Used from any thread. destroyInstance does not free the object: it drops
// the dictionary under the write lock, so no lookup is under way, and the next
// use loads it again. Pointers from getInstance stay valid.
class LocaleManager
{
public:
    static LocaleManager* getInstance();
    static void destroyInstance();

    // Reads ".locale.json": the numbers change only where the file holds
    // integers; true when it holds a "languageId" string.
    static bool getLanguageInfo(std::string& languageId, int& languageNumber, int& subLanguageNumber);

    // The key's text, "" when the key is missing or holds no string.
    std::string getStringForKey(int key);
    QString getQStringForKey(int key);
    // Key 10 begins with "1" or "T".
    bool isRightToLeftLanguage();
    // Key 3 is "heb".
    bool isRightToLeftLanguageUsingLeftToRightNumber();
    // The system's preferred language: primary number in the low 32 bits,
    // sub-language number in the high 32 bits.
    int64_t getDefaultLanguageIds();
    // The key's text as UCS-4 code points and a terminating 0; at most
    // bufferLength values in all, the text cut to fit.
    // Part of the operations this class offers; only the tests call it today.
    void CopyStringToWChar(int key, int bufferLength, wchar_t* buffer);

    static LocaleManager* sInstance;

private:
    LocaleManager() = default;
    ~LocaleManager() = default;

    void EnsureLoaded();
    // Under the write lock.
    void Load();
    void Unload();
    std::string Lookup(int key) const;

    ZReadWriteLock mLock;
    rapidjson::Document mDictionary;
    bool mLoaded = false;
};

/*
 * Answers localized strings from one JSON dictionary, loaded on first use and kept until it is
 * dropped. getInstance makes the object once and loads the dictionary before handing the object
 * out. A lookup takes the read lock; if an unload came in between, it loads again under the write
 * lock. mLoaded and mDictionary change together under that write lock. The settings text chooses
 * the dictionary's file, and a missing name, file or valid parse ends in a default or in empty
 * strings.
 */
#include "support/LocaleManager.h"

#include "Locale/LocaleAdapter.h"
#include "support/FileManager.h"
#include "request/JSONText.h"

#include "Threads/ZMutex.h"
#include <QVector>

#include <cstdio>

LocaleManager* LocaleManager::sInstance = nullptr;

namespace {

const char kDefaultDictionary[] = "Ostra_enu.json";

// A function-local static is built once, on the first call, even when several threads arrive
// together, so the mutex exists before the first instance does.
ZMutex& InstanceMutex()
{
    static ZMutex mutex;
    return mutex;
}

// Only a name inside the Strings folder: no separator, nothing that climbs out.
bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The explicit length 3 puts the NUL into the searched set; from the literal alone the
    // std::string would end after the backslash. "a/b" is refused, "Ostra_enu.json" passes.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string ReadSettingsText()
{
    FileManager* files = FileManager::getInstance();
    return files->readTextFile(files->GetSettingsFilePath(std::string()));
}

} // namespace

LocaleManager* LocaleManager::getInstance()
{
    LocaleManager* instance;
    {
        ZMutexLocker lock(&InstanceMutex());
        if (!sInstance)
            sInstance = new LocaleManager;
        instance = sInstance;
    }
    // Runs after InstanceMutex is released, so that mutex is not held while files are read or
    // mLock is waited for.
    instance->EnsureLoaded();
    return instance;
}

void LocaleManager::destroyInstance()
{
    LocaleManager* instance;
    {
        ZMutexLocker lock(&InstanceMutex());
        instance = sInstance;
    }
    if (instance)
        instance->Unload();
}

// The numbers are stored before the id is checked, so a false answer can still have changed them:
// a file with just "languageNumber": 9 sets 9 and returns false.
bool LocaleManager::getLanguageInfo(std::string& languageId, int& languageNumber, int& subLanguageNumber)
{
    const std::string text = ReadSettingsText();
    if (text.empty())
        return false;
    rapidjson::Document settings;
    if (!JSONText::Parse(settings, text))
        return false;
    const rapidjson::Value* number = JSONText::FindMember(settings, "languageNumber");
    if (number && number->IsInt())
        languageNumber = number->GetInt();
    const rapidjson::Value* subNumber = JSONText::FindMember(settings, "subLanguageNumber");
    if (subNumber && subNumber->IsInt())
        subLanguageNumber = subNumber->GetInt();
    const rapidjson::Value* id = JSONText::FindMember(settings, "languageId");
    if (!id || !id->IsString())
        return false;
    languageId.assign(id->GetString(), id->GetStringLength());
    return true;
}

void LocaleManager::EnsureLoaded()
{
    {
        ZReadLocker lock(&mLock);
        if (mLoaded)
            return;
    }
    // Another thread may have loaded between the two locks, so mLoaded is tested again; otherwise
    // the dictionary would be read twice.
    ZWriteLocker lock(&mLock);
    if (!mLoaded)
        Load();
}

void LocaleManager::Load()
{
    std::string fileName = kDefaultDictionary;
    rapidjson::Document settings;
    if (JSONText::Parse(settings, ReadSettingsText())) {
        const rapidjson::Value* named = JSONText::FindMember(settings, "fileName");
        if (named && named->IsString()) {
            const std::string name(named->GetString(), named->GetStringLength());
            if (IsPlainFileName(name))
                fileName = name;
        }
    }
    FileManager* files = FileManager::getInstance();
    const std::string strings = files->getApplicationResourcesPath() + "/Strings/";
    std::string path = strings + fileName;
    // A well-formed name may still have no file in the folder, in which case the default
    // dictionary's path replaces it.
    if (!files->exists(path))
        path = strings + kDefaultDictionary;
    std::printf("Strings file: \"%s\"\n", path.c_str());

    rapidjson::Document dictionary;
    if (!JSONText::Parse(dictionary, files->readTextFile(path))) {
        const rapidjson::ParseErrorCode code = dictionary.GetParseError();
        std::printf("Error loading localized string dictionary, error = %s(%d)\n", rapidjson::GetParseError_En(code),
                    static_cast<int>(code));
        // A null document fails Lookup's IsObject test, so keys give empty strings. mLoaded still
        // becomes true below, which keeps a bad file from being parsed again at each lookup.
        dictionary.SetNull();
    }
    mDictionary.Swap(dictionary);
    mLoaded = true;
}

void LocaleManager::Unload()
{
    ZWriteLocker lock(&mLock);
    rapidjson::Document released;
    // released is declared after the lock and therefore destroyed before it, so the old tree is
    // freed while readers are still shut out.
    mDictionary.Swap(released);
    mLoaded = false;
}

// The caller holds mLock, for reading or writing, until the text is copied out.
std::string LocaleManager::Lookup(int key) const
{
    if (!mDictionary.IsObject())
        return std::string();
    const std::string name = std::to_string(key);
    // StringRef points into name without copying, so name must outlive nameValue. Key 10 is looked
    // up as "10".
    const rapidjson::Value nameValue(rapidjson::StringRef(name.data(), name.size()));
    const auto it = mDictionary.FindMember(nameValue);
    if (it == mDictionary.MemberEnd() || !it->value.IsString())
        return std::string();
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

std::string LocaleManager::getStringForKey(int key)
{
    {
        ZReadLocker lock(&mLock);
        if (mLoaded)
            return Lookup(key);
    }
    // Load and lookup share one write lock, so a destroyInstance on another thread cannot empty
    // the dictionary between them.
    ZWriteLocker lock(&mLock);
    if (!mLoaded)
        Load();
    return Lookup(key);
}

QString LocaleManager::getQStringForKey(int key)
{
    const std::string text = getStringForKey(key);
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

bool LocaleManager::isRightToLeftLanguage()
{
    const std::string flag = getStringForKey(10);
    return !flag.empty() && (flag[0] == '1' || flag[0] == 'T');
}

bool LocaleManager::isRightToLeftLanguageUsingLeftToRightNumber()
{
    return getStringForKey(3) == "heb";
}

int64_t LocaleManager::getDefaultLanguageIds()
{
    return LocaleAdapter::getInstance()->getDefaultLanguageIds();
}

void LocaleManager::CopyStringToWChar(int key, int bufferLength, wchar_t* buffer)
{
    if (!buffer || bufferLength <= 0)
        return;
    // toUcs4 joins surrogate pairs, so a character takes one place. With bufferLength 4, "Hello"
    // gives n = 3: "Hel" and the 0 at index 3.
    const QVector<uint> codePoints = getQStringForKey(key).toUcs4();
    const int n = qMin(codePoints.size(), bufferLength - 1);
    for (int i = 0; i < n; ++i)
        buffer[i] = static_cast<wchar_t>(codePoints[i]);
    buffer[n] = 0;
}

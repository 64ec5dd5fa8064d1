/*
 * Passes file and folder requests on to the FileAdapter and adds session folders, a lock on text
 * reads and the language settings. For the language, getPrimaryAndSubLanguageNumbers gets the path
 * from GetSettingsFilePath, which may first copy the file into place, then reads, parses and packs
 * the two numbers.
 */
#include "managers/FileManager.h"

#include "Files/FileAdapter.h"
#include "util/JSONText.h"

#include <QMutexLocker>

FileManager* FileManager::sInstance = nullptr;
QMutex FileManager::sWriteMutex;

namespace {

// Packs the sub number above the primary: (9, 1) gives 1 * 2^32 + 9 = 4294967305. The casts to
// uint32_t keep a negative primary from spreading its sign bits over the upper half.
int64_t LanguagePair(int primary, int sub)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(sub)) << 32)
                                | static_cast<uint32_t>(primary));
}

} // namespace

FileManager* FileManager::getInstance()
{
    static QMutex mutex;
    // Check and creation share one lock, so simultaneous first callers get the same object.
    QMutexLocker lock(&mutex);
    if (!sInstance)
        sInstance = new FileManager;
    return sInstance;
}

std::string FileManager::getApplicationSupportPath()
{
    return FileAdapter::getInstance()->getApplicationSupportPath();
}

std::string FileManager::getApplicationResourcesPath()
{
    return FileAdapter::getInstance()->getApplicationResourcesPath();
}

std::string FileManager::getApplicationHtmlFilePath()
{
    return FileAdapter::getInstance()->getApplicationHtmlFilePath();
}

std::string FileManager::getApplicationDocumentsPath(std::string sessionId)
{
    std::string path = FileAdapter::getInstance()->getApplicationDocumentsPath();
    if (!sessionId.empty() && sessionId != "system")
        path += "/" + sessionId;
    return path;
}

bool FileManager::exists(std::string path)
{
    return FileAdapter::getInstance()->exists(path);
}

bool FileManager::createDirectory(std::string path)
{
    return FileAdapter::getInstance()->createDirectory(path);
}

std::string FileManager::readTextFile(std::string path)
{
    // The mutex is not recursive: a caller that already holds sWriteMutex would deadlock here.
    QMutexLocker lock(&sWriteMutex);
    return FileAdapter::getInstance()->readTextFile(path);
}

bool FileManager::readBinaryFile(std::string path, unsigned char*& buffer, size_t* length, size_t offset)
{
    return FileAdapter::getInstance()->readBinaryFile(path, buffer, length, offset);
}

std::string FileManager::GetSettingsFilePath(std::string sessionId)
{
    const std::string support = getApplicationSupportPath();
    const std::string path = support + "/.locale.json";
    // An existing file is left alone, so settings already there are not overwritten. With an empty
    // support path nothing is copied, since the destination would then be "/.locale.json" at the
    // root.
    if (!support.empty() && !exists(path)) {
        FileAdapter* adapter = FileAdapter::getInstance();
        if (!exists(support))
            adapter->createDirectory(support);
        // Made with the user's own permissions: the file is the user's, not
        // the machine's.
        adapter->copyToNewFile(getApplicationDocumentsPath(sessionId) + "/.locale.json", path);
    }
    return path;
}

int64_t FileManager::getPrimaryAndSubLanguageNumbers(std::string sessionId)
{
    rapidjson::Document document;
    if (!JSONText::Parse(document, readTextFile(GetSettingsFilePath(sessionId))))
        return LanguagePair(9, 1);
    const rapidjson::Value* primary = JSONText::FindMember(document, "languageNumber");
    const rapidjson::Value* sub = JSONText::FindMember(document, "subLanguageNumber");
    // The default replaces both numbers together; one good number is not combined with half of the
    // default. IsInt also rejects 9.0 and "9".
    if (!primary || !sub || !primary->IsInt() || !sub->IsInt())
        return LanguagePair(9, 1);
    return LanguagePair(primary->GetInt(), sub->GetInt());
}

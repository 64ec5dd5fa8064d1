/*
 * Gives the application one object for files, standard folders, archives and picker results, and
 * hands the platform work to a FileAdapter. Plain file calls go to the shared adapter, while
 * archive calls use an adapter kept per session id in fileAdapterSessionMap. Text reads and
 * whole-file writes share sWriteMutex, and the session map has its own mutex. On top of these
 * calls it finds the cover image of an EPUB, reads the language numbers and removes outdated
 * workbooks. Outcomes are passed on to mDelegate, which has to be set beforehand or they are
 * dropped.
 */
#include "support/FileManager.h"

#include "Settings/ZSettings.h"
#include "support/FileManagerDelegate.h"
#include "support/JSONFileHelper.h"
#include "request/JSONText.h"

#include "Threads/ZMutex.h"
#include <QStringList>

FileManager* FileManager::sInstance = nullptr;
ZMutex FileManager::sWriteMutex;
// Owns the adapters it points to. getFileAdapterForSessionId fills it on demand, and
// sSessionAdapterOwner deletes them at exit.
std::map<std::string, FileAdapter*> FileManager::fileAdapterSessionMap;

namespace {

// Guards fileAdapterSessionMap.
ZMutex sSessionMapMutex;

// The session adapters live to the end of the program; this goes at exit,
// before the map (defined earlier, destroyed later).
struct SessionAdapterOwner
{
    ~SessionAdapterOwner()
    {
        for (auto& entry : FileManager::fileAdapterSessionMap)
            delete entry.second;
        FileManager::fileAdapterSessionMap.clear();
    }
} sSessionAdapterOwner;

// Packs two 32-bit numbers into one value, sub in the high half and primary in the low half: (9,
// 1) gives 4294967296 + 9 = 4294967305. Both go through uint32_t first, because a negative primary
// widened directly would fill the high half with sign bits and overwrite sub.
int64_t LanguagePair(int primary, int sub)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(sub)) << 32)
                                | static_cast<uint32_t>(primary));
}

using JSONText::Text;

FileAdapter* Adapter()
{
    return FileAdapter::getInstance();
}

} // namespace

FileManager* FileManager::getInstance()
{
    static ZMutex mutex;
    // Held across the test and the creation, so that two threads calling for the first time cannot
    // each make a manager.
    ZMutexLocker lock(&mutex);
    if (!sInstance)
        sInstance = new FileManager;
    return sInstance;
}

std::string FileManager::getApplicationRootFilePath()
{
    return Adapter()->getApplicationRootFilePath();
}

std::string FileManager::getApplicationHtmlFilePath()
{
    return Adapter()->getApplicationHtmlFilePath();
}

std::string FileManager::getApplicationResourcesPath()
{
    return Adapter()->getApplicationResourcesPath();
}

std::string FileManager::getApplicationExperimentsPath()
{
    return Adapter()->getApplicationExperimentsPath();
}

// Read by the tests; the core never asks.
std::string FileManager::getApplicationFirmwarePath()
{
    return Adapter()->getApplicationFirmwarePath();
}

std::string FileManager::getApplicationDocumentsPath(std::string sessionId)
{
    std::string path = Adapter()->getApplicationDocumentsPath();
    if (!sessionId.empty() && sessionId != "system")
        path += "/" + sessionId;
    return path;
}

std::string FileManager::getApplicationTempPath(std::string sessionId)
{
    std::string path = Adapter()->getApplicationTempPath();
    // Unlike the Documents path, "system" is no exception here: it gets a folder ending in
    // "/torvu_system", and only the empty id yields the bare temp path.
    if (!sessionId.empty())
        path += "/torvu_" + sessionId;
    return path;
}

std::string FileManager::getApplicationSupportPath()
{
    return Adapter()->getApplicationSupportPath();
}

// Read by the tests; the core never asks.
std::string FileManager::getApplicationLegacySupportPath()
{
    return Adapter()->getApplicationLegacySupportPath();
}

std::string FileManager::getApplicationUserSupportPath()
{
    return Adapter()->getApplicationUserSupportPath();
}

void FileManager::getApplicationPaths(std::string sessionId, rapidjson::Document& document)
{
    rapidjson::Document::AllocatorType& allocator = document.GetAllocator();
    rapidjson::Value paths(rapidjson::kObjectType);
    paths.AddMember("rootFilePath", Text(getApplicationRootFilePath(), allocator), allocator);
    paths.AddMember("htmlFilePath", Text(getApplicationHtmlFilePath(), allocator), allocator);
    paths.AddMember("resourcePath", Text(getApplicationResourcesPath(), allocator), allocator);
    paths.AddMember("documentsPath", Text(getApplicationDocumentsPath(sessionId), allocator), allocator);
    paths.AddMember("experimentsPath", Text(getApplicationExperimentsPath(), allocator), allocator);
    paths.AddMember("tempPath", Text(getApplicationTempPath(sessionId), allocator), allocator);
    paths.AddMember("supportPath", Text(getApplicationSupportPath(), allocator), allocator);
    paths.AddMember("localAppPath", Text(getApplicationUserSupportPath(), allocator), allocator);
    // Discards whatever the document held. The paths built above stay valid, since SetObject does
    // not release the allocator's memory, and AddMember then moves them in without a copy.
    document.SetObject();
    document.AddMember("paths", paths, allocator);
}

bool FileManager::exists(std::string path)
{
    return Adapter()->exists(path);
}

bool FileManager::remove(std::string path)
{
    return Adapter()->remove(path);
}

bool FileManager::createDirectory(std::string path)
{
    return Adapter()->createDirectory(path);
}

bool FileManager::copy(std::string source, std::string destination)
{
    return Adapter()->copy(source, destination);
}

bool FileManager::move(std::string source, std::string destination)
{
    return Adapter()->move(source, destination);
}

std::string FileManager::getLastPathComponent(std::string path)
{
    return FileAdapter::getLastPathComponent(path);
}

std::string FileManager::getPathCompoenent(std::string path)
{
    return FileAdapter::getPathComponent(path);
}

std::string FileManager::getFileExtension(std::string path)
{
    return FileAdapter::getFileExtension(path);
}

bool FileManager::write(std::string path, std::string text)
{
    // One mutex serves every path, so writes to unrelated files also wait for each other and for
    // readTextFile.
    ZMutexLocker lock(&sWriteMutex);
    return Adapter()->write(path, text);
}

bool FileManager::append(std::string path, std::string text)
{
    return Adapter()->append(path, text);
}

bool FileManager::appendBase64(std::string path, std::string dataUrl)
{
    return Adapter()->appendBase64(path, dataUrl);
}

std::string FileManager::readTextFile(std::string path)
{
    // The text is fully read into the return value before the lock is released.
    ZMutexLocker lock(&sWriteMutex);
    return Adapter()->readTextFile(path);
}

bool FileManager::readBinaryFile(std::string path, unsigned char*& buffer, size_t* length, size_t offset)
{
    return Adapter()->readBinaryFile(path, buffer, length, offset);
}

uint64_t FileManager::getFileSize(std::string path)
{
    return Adapter()->getFileSize(path);
}

std::string FileManager::readImageDataBase64(std::string path)
{
    return Adapter()->readImageDataBase64(path);
}

bool FileManager::saveScreenshotToDisk(std::string imageUrl, std::string filePath)
{
    Adapter()->saveScreenshotToDisk(imageUrl, filePath);
    return true;
}

bool FileManager::setFilePermissions(std::string path, std::string mode)
{
    return Adapter()->setFilePermissions(path, mode);
}

std::string FileManager::getUrlPathFormat(std::string path)
{
    return Adapter()->getUrlPathFormat(path);
}

void FileManager::openUrl(std::string url)
{
    Adapter()->openUrl(url);
}

bool FileManager::printDocument(std::string contents)
{
    Adapter()->printDocument(contents);
    return true;
}

void FileManager::openFileChooser(std::string type, double x, double y)
{
    FileAdapter* adapter = Adapter();
    // Set before the picker opens, so that the chosen path comes back to this object's
    // onMediaFileSelected, which passes it on to mDelegate. The conversion to the private base
    // FileAdapterDelegate is possible only inside this class.
    adapter->mDelegate = this;
    adapter->openFilePicker(type, x, y);
}

void FileManager::copyContentURIToFilePath(std::string sourceUri, std::string destinationPath)
{
    // The delegate is called before this method returns, so the caller must be ready for the
    // answer by then. Neither argument is used, and the reported path is empty.
    onCopyContentURIToFilePath(std::string(), 1);
}

void FileManager::copyFilePathToContentURI(std::string sourcePath, std::string destinationUri)
{
    onCopyFilePathToContentURI(1);
}

// Makes one pass for one type and appends to what is already there, so the caller must have made
// the document an array first; PushBack requires one.
void getFileDescriptionTypeMap(const std::vector<FolderEntry>& entries, const std::string& type,
                               rapidjson::Document& document)
{
    rapidjson::Document::AllocatorType& allocator = document.GetAllocator();
    const auto valueOf = [](const FolderEntry& entry, const char* key) {
        const auto it = entry.find(key);
        return it == entry.end() ? std::string() : it->second;
    };
    for (const FolderEntry& entry : entries) {
        // An entry without a "type" key matches no pass and is left out, whereas a missing
        // "filename" or "filePath" only becomes empty text.
        const auto found = entry.find("type");
        if (found == entry.end() || found->second != type)
            continue;
        rapidjson::Value item(rapidjson::kObjectType);
        item.AddMember("filename", Text(valueOf(entry, "filename"), allocator), allocator);
        item.AddMember("filePath", Text(valueOf(entry, "filePath"), allocator), allocator);
        item.AddMember("type", Text(valueOf(entry, "type"), allocator), allocator);
        document.PushBack(item, allocator);
    }
}

void FileManager::getFolderContents(std::string folderPath, rapidjson::Document& document)
{
    const std::vector<FolderEntry> entries = Adapter()->getFolderContents(folderPath);
    // Clears the document once, before both passes add to it. The passes put folders ahead of
    // files and keep the adapter's order within each group; an entry of some other type does not
    // appear.
    document.SetArray();
    getFileDescriptionTypeMap(entries, "folder", document);
    getFileDescriptionTypeMap(entries, "file", document);
}

bool FileManager::getJSONContents(std::string text, rapidjson::Document& document)
{
    return !JSONText::Parse(document, text);
}

// Returns the session's adapter, making it on first use. The pointer stays owned by the map, so
// callers must not delete it. The lock covers only the lookup, so a long zip run does not keep
// other sessions from finding their adapters.
FileAdapter* FileManager::getFileAdapterForSessionId(std::string sessionId)
{
    ZMutexLocker lock(&sSessionMapMutex);
    // A reference to the map's slot: an unknown id inserts a null pointer, and the assignment
    // below then stores the new adapter in the map itself.
    FileAdapter*& adapter = fileAdapterSessionMap[sessionId];
    if (!adapter)
        adapter = new FileAdapter;
    return adapter;
}

bool FileManager::zipFileAtPath(std::string sessionId, std::string source, std::string destination)
{
    return getFileAdapterForSessionId(sessionId)->zipFileAtPath(source, destination);
}

bool FileManager::unzipFileAtPath(std::string sessionId, std::string source, std::string destination,
                                  std::string* reason)
{
    return getFileAdapterForSessionId(sessionId)->unzipFileAtPath(source, destination, reason);
}

bool FileManager::unzipSpecificFileAtPath(std::string sessionId, std::string source, std::string targetName,
                                          std::string destination)
{
    return getFileAdapterForSessionId(sessionId)->unzipSpecificFileAtPath(source, targetName, destination);
}

double FileManager::getZipProgress(std::string sessionId)
{
    // Progress is read from the same adapter that zipFileAtPath uses for this id, so both calls
    // must pass the same session id. Asking for an id not seen before creates its adapter.
    return getFileAdapterForSessionId(sessionId)->getZipProgress();
}

// Lets the adapter look for a cover first. Failing that, it follows the book itself: table of
// contents, first page, background image of that page. Each step needs the file unpacked by the
// one before, and the first failure ends the search with an empty string.
std::string FileManager::unzipFirstPageImageForEpubAtPath(std::string sessionId, std::string source,
                                                          std::string destination)
{
    FileAdapter* adapter = getFileAdapterForSessionId(sessionId);
    const std::string cover = adapter->unzipFirstPageImageForEpubAtPath(source, destination);
    if (!cover.empty())
        return cover;
    // Ends with "/" because archive entry names are appended to it directly. With a temp path of
    // "/tmp" and session "abc" it is "/tmp/torvu_abc/torvu/findImage/".
    const std::string scratch = getApplicationTempPath(sessionId) + "/torvu/findImage/";
    const std::string html = getFirstPageHtmlForEpubAtPath(sessionId, source, scratch);
    if (html.empty() || !adapter->unzipSpecificFileAtPath(source, html, scratch))
        return std::string();
    const std::string name = parsePageHtmlForImageName(scratch + html);
    if (name.empty())
        return std::string();
    const std::string image = "EPUB/images/" + name;
    if (!adapter->unzipSpecificFileAtPath(source, image, scratch))
        return std::string();
    // On this route the image lies in the scratch folder and not under destination, so callers
    // have to use the returned path.
    return scratch + image;
}

// Unpacks the table of contents below destination and returns the archive entry name of its first
// page, not a path on disk. A first "htmlFile" of "p1.html" gives "EPUB/html/p1.html"; a missing
// or malformed table gives an empty string.
std::string FileManager::getFirstPageHtmlForEpubAtPath(std::string sessionId, std::string source,
                                                       std::string destination)
{
    const std::string toc = "EPUB/config/toc.json";
    if (!getFileAdapterForSessionId(sessionId)->unzipSpecificFileAtPath(source, toc, destination))
        return std::string();
    // The entry keeps its own folders below destination, so a separator is added when the caller
    // left it out: "/t" leads to "/t/EPUB/config/toc.json".
    std::string folder = destination;
    if (!folder.empty() && folder.back() != '/')
        folder += "/";
    rapidjson::Document document;
    if (!JSONText::Parse(document, readTextFile(folder + toc)))
        return std::string();
    const rapidjson::Value* pages = JSONText::FindMember(document, "tableOfContents");
    // The emptiness test has to come before the index below, since element 0 of an empty array may
    // not be accessed.
    if (!pages || !pages->IsArray() || pages->Empty())
        return std::string();
    const rapidjson::Value* html = JSONText::FindMember((*pages)[0], "htmlFile");
    if (!html || !html->IsString())
        return std::string();
    return "EPUB/html/" + std::string(html->GetString(), html->GetStringLength());
}

// Searches the page as plain text and looks only at its first background image. From
// "background-image: url(../EPUB/images/a.png?r=5);" it returns "a.png".
std::string FileManager::parsePageHtmlForImageName(std::string htmlPath)
{
    const std::string text = readTextFile(htmlPath);
    const std::string style = "background-image: url(";
    const size_t p = text.find(style);
    if (p == std::string::npos)
        return std::string();
    const size_t afterP = p + style.size();
    const size_t e = text.find(");", afterP);
    if (e == std::string::npos)
        return std::string();
    const std::string folder = "EPUB/images/";
    const size_t s = text.find(folder, afterP);
    // A folder name found after the closing ");" belongs to some later part of the page, not to
    // this image.
    if (s == std::string::npos || s >= e)
        return std::string();
    const size_t start = s + folder.size();
    // The name stops at the "?r=" suffix if there is one inside this url. A "?r=" beyond e comes
    // from later text, so the closing bracket ends the name instead.
    size_t end = text.find("?r=", start);
    if (end == std::string::npos || e < end)
        end = e;
    if (end < start)
        return std::string();
    return text.substr(start, end - start);
}

std::string FileManager::getPagePropertiesFilePath()
{
    // On a fresh machine the support folder is not there yet; the file is saved into it.
    const std::string support = getApplicationSupportPath();
    if (!support.empty() && !exists(support))
        FileAdapter::getInstance()->createDirectory(support);
    return support + "/.ZQinfo.json";
}

// Works in a fixed order: configuration, flag, deletion, flag written. The flag is written only
// once no listed file is left, so a run that fails partway is repeated by the next call. True also
// covers having nothing to do.
bool FileManager::removeOldKVExperiments()
{
    ZSettings settings(QSettings::UserScope);
    const QString folder = settings.value(QStringLiteral("Files/OutdatedLabFolder")).toString();
    const QStringList names = settings.value(QStringLiteral("Files/OutdatedLabNames")).toStringList();
    // Nothing configured: nothing to remove, and no flag that would keep a
    // later configuration from running.
    if (folder.isEmpty() || names.isEmpty())
        return true;

    // The support folder is the user's own here: the file keeps the user's
    // default permissions.
    JSONFileHelper helper(getPagePropertiesFilePath());
    const rapidjson::Value* done = JSONText::FindMember(helper.GetJSONDocument(), "oldKVRemoved");
    if (helper.isLoaded() && done && done->IsBool() && done->GetBool())
        return true;

    const std::string experiments = getApplicationExperimentsPath();
    // With an empty path, base would start at the root of the file system and the deletions would
    // be aimed there.
    if (experiments.empty())
        return false;
    const std::string base = experiments + "/" + folder.toStdString() + "/";
    bool all = true;
    for (const QString& name : names) {
        // A name is a file of that folder, never a path out of it.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")
            || name == QLatin1String(".")) {
            continue;
        }
        const std::string path = base + name.toStdString();
        // A file that was already gone makes remove fail but does not count as a failure; only one
        // that still exists afterwards does. The loop goes on, so one stubborn file does not keep
        // the others from being removed.
        if (!remove(path) && exists(path))
            all = false;
    }
    if (!all)
        return false;
    helper.WriteBool("oldKVRemoved", true);
    // Should the flag not reach the disk, the next call goes through the names again and accepts
    // the files already gone.
    helper.SaveDocument();
    return true;
}

// The session id only chooses which Documents folder supplies the first copy. The resulting path
// has no id in it, so all sessions share the file once it exists.
std::string FileManager::GetSettingsFilePath(std::string sessionId)
{
    const std::string support = getApplicationSupportPath();
    const std::string path = support + "/.locale.json";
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
    // IsInt also rejects numbers written with a fraction, so 9.0 leads to the default pair. One
    // bad member discards both, which keeps a primary number from being joined with an unrelated
    // sub number.
    if (!primary || !sub || !primary->IsInt() || !sub->IsInt())
        return LanguagePair(9, 1);
    return LanguagePair(primary->GetInt(), sub->GetInt());
}

void FileManager::onMediaFileSelected(std::string filePath)
{
    // Without a delegate the selection is dropped and not kept for later; the other on... methods
    // below do the same.
    if (mDelegate)
        mDelegate->onMediaFileSelected(filePath);
}

void FileManager::onOpenFileChooser(std::string filePath, bool isBundledExperiment, int errorCode)
{
    if (mDelegate)
        mDelegate->onOpenFileChooser(filePath, isBundledExperiment, errorCode);
}

void FileManager::onCopyFilePathToContentURI(int errorCode)
{
    if (mDelegate)
        mDelegate->onCopyFilePathToContentURI(errorCode);
}

void FileManager::onCopyContentURIToFilePath(std::string filePath, int errorCode)
{
    if (mDelegate)
        mDelegate->onCopyContentURIToFilePath(filePath, errorCode);
}

void FileManager::onGetFolderContents(std::vector<FolderEntry> entries)
{
    if (mDelegate)
        mDelegate->onGetFolderContents(entries);
}

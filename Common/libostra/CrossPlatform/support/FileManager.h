#pragma once

#include "Files/FileAdapter.h"
#include "Files/FileAdapterDelegate.h"
#include "Codecs/RapidJSONHeaders.h"

#include "Threads/ZMutex.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class FileManagerDelegate;

// The one facade through which the application reaches files and its
// standard folders; each operation goes to the platform's FileAdapter (the
// zip operations to the session's adapter). Paths are UTF-8 with "/" as
// separator.
class FileManager : private FileAdapterDelegate
{
public:
    static FileManager* getInstance();

    // Offered with the manager's interface; nothing here asks for it yet.
    static char separator() { return '/'; }

    std::string getApplicationRootFilePath();
    std::string getApplicationHtmlFilePath();
    std::string getApplicationResourcesPath();
    std::string getApplicationExperimentsPath();
    // Ends with "/", unlike the other paths.
    std::string getApplicationFirmwarePath();
    // The Documents folder; for a session id other than "" and "system"
    // followed by "/" and the id.
    std::string getApplicationDocumentsPath(std::string sessionId);
    // The cache folder; for a non-empty session id followed by "/torvu_" and the id.
    std::string getApplicationTempPath(std::string sessionId);
    std::string getApplicationSupportPath();
    std::string getApplicationLegacySupportPath();
    // The support folder, created when missing.
    std::string getApplicationUserSupportPath();
    // Makes the document {"paths": {...}} with the eight paths of a session.
    void getApplicationPaths(std::string sessionId, rapidjson::Document& document);

    bool exists(std::string path);
    bool remove(std::string path);
    bool createDirectory(std::string path);
    bool copy(std::string source, std::string destination);
    bool move(std::string source, std::string destination);
    // Both paths name one file or folder.
    bool isSameFile(std::string first, std::string second) { return FileAdapter::isSameFile(first, second); }
    std::string getLastPathComponent(std::string path);
    std::string getPathCompoenent(std::string path);
    std::string getFileExtension(std::string path);
    // Under sWriteMutex: the whole file replaced.
    bool write(std::string path, std::string text);
    bool append(std::string path, std::string text);
    bool appendBase64(std::string path, std::string dataUrl);
    // Under sWriteMutex, so that no reader sees a half-written file.
    std::string readTextFile(std::string path);
    bool readBinaryFile(std::string path, unsigned char*& buffer, size_t* length, size_t offset);
    // Offered with the manager's interface; nothing here asks for it yet.
    uint64_t getFileSize(std::string path);
    std::string readImageDataBase64(std::string path);
    // Nothing on this platform: empty text.
    std::string readBase64(std::string path) { return std::string(); }
    // Nothing on this platform: true.
    bool writeBase64(std::string path, std::string text) { return true; }
    // Writes a "data:" URL's bytes; true in every case.
    bool saveScreenshotToDisk(std::string imageUrl, std::string filePath);
    bool setFilePermissions(std::string path, std::string mode);
    std::string getUrlPathFormat(std::string path);
    void openUrl(std::string url);
    bool emailAttachment(std::string path, int type) { return true; }
    // Hands the HTML text to the printing; true in every case.
    bool printDocument(std::string contents);
    // The open or save panel; completes through onMediaFileSelected.
    void openFileChooser(std::string type, double x, double y);
    // No content URIs here: the delegate hears error code 1 at once.
    void copyContentURIToFilePath(std::string sourceUri, std::string destinationPath);
    void copyFilePathToContentURI(std::string sourcePath, std::string destinationUri);
    std::string checkExternalFilePath() { return std::string(); }
    bool clearExternalFilePath() { return true; }
    // Makes the document an array: folders, then files, each by name.
    void getFolderContents(std::string folderPath, rapidjson::Document& document);
    // True when the text does NOT parse.
    // Part of the operations this class offers; only the tests call it today.
    bool getJSONContents(std::string text, rapidjson::Document& document);

    FileAdapter* getFileAdapterForSessionId(std::string sessionId);
    // True unless writing the archive failed (a missing source is no failure).
    bool zipFileAtPath(std::string sessionId, std::string source, std::string destination);
    // False when the archive is missing or refused; reason, when given, then
    // says why for the user when the zip service knows.
    bool unzipFileAtPath(std::string sessionId, std::string source, std::string destination,
                         std::string* reason = nullptr);
    bool unzipSpecificFileAtPath(std::string sessionId, std::string source, std::string targetName,
                                 std::string destination);
    double getZipProgress(std::string sessionId);
    std::string unzipFirstPageImageForEpubAtPath(std::string sessionId, std::string source, std::string destination);
    std::string getFirstPageHtmlForEpubAtPath(std::string sessionId, std::string source, std::string destination);
    std::string parsePageHtmlForImageName(std::string htmlPath);
    // Removes the outdated curriculum workbooks named by the settings
    // "Files/OutdatedLabFolder" and "Files/OutdatedLabNames" once; the flag
    // "oldKVRemoved" in ".ZQinfo.json" records it.
    bool removeOldKVExperiments();
    // The support folder's ".ZQinfo.json".
    std::string getPagePropertiesFilePath();

    // The support folder's ".locale.json". When nothing is there, the folder
    // is created and the Documents folder's ".locale.json" copied in (never
    // through a link at the destination); the path is the result either way.
    std::string GetSettingsFilePath(std::string sessionId);
    // "languageNumber" in the low 32 bits and "subLanguageNumber" in the high
    // 32 bits of ".locale.json"; (9, 1) unless both are integers.
    int64_t getPrimaryAndSubLanguageNumbers(std::string sessionId);

    // Offered with the manager's interface; nothing here asks for it yet.
    void onOpenFileChooser(std::string filePath, bool isBundledExperiment, int errorCode);
    void onCopyFilePathToContentURI(int errorCode);
    void onCopyContentURIToFilePath(std::string filePath, int errorCode);
    // Offered with the manager's interface; nothing here asks for it yet.
    void onGetFolderContents(std::vector<FolderEntry> entries);

    FileManagerDelegate* mDelegate = nullptr;

    static FileManager* sInstance;
    static ZMutex sWriteMutex;
    static std::map<std::string, FileAdapter*> fileAdapterSessionMap;

private:
    FileManager() = default;

    void onMediaFileSelected(std::string filePath) override;
};

// Appends to the array, for each entry of that type, {"filename",
// "filePath", "type"} (missing keys as empty text).
void getFileDescriptionTypeMap(const std::vector<FolderEntry>& entries, const std::string& type,
                               rapidjson::Document& document);

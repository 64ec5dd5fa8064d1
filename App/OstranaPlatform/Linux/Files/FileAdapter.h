#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class FileAdapterDelegate;
class IFilePanelHost;
class IPrintHost;
class IUrlOpener;

// One entry of a folder listing: "filePath", "filename" and "type" ("folder"
// or "file"; absent when the entry cannot be examined, a dangling link).
using FolderEntry = std::map<std::string, std::string>;

// The platform's side of the file services: the application's standard
// folders and the file operations behind FileManager. Paths are UTF-8 with
// "/" as separator; folders come without a trailing separator.
class FileAdapter
{
public:
    static FileAdapter* getInstance();
    // A further adapter (one per session; the zip operations run on it).
    FileAdapter() = default;

    // The program's own folder; empty before the application object exists.
    std::string getApplicationRootFilePath();
    // The application-support folder: the user's data folder followed by
    // "/Torvu/Ostrana" (on Linux no machine-wide folder is writable).
    std::string getApplicationSupportPath();
    // The user's data folder followed by "/TORVU/Ostra".
    std::string getApplicationLegacySupportPath();
    // The support folder, created with its parents; empty when that fails.
    std::string getApplicationUserSupportPath();
    // The setting "Paths/ResourcesFolder", else the source tree's
    // BundleResources folder; empty when the folder does not exist.
    std::string getApplicationResourcesPath();
    // The resources folder followed by "/www"; empty when it does not exist.
    std::string getApplicationHtmlFilePath();
    // The resources folder followed by "/Experiments"; empty without resources.
    std::string getApplicationExperimentsPath();
    // The resources folder followed by "/Firmware/" (with the separator).
    std::string getApplicationFirmwarePath();
    // The user's Documents folder.
    std::string getApplicationDocumentsPath();
    // The user's cache folder.
    std::string getApplicationTempPath();

    // A file or folder exists at the path.
    bool exists(const std::string& path);
    // The file, link or folder with its content; true when nothing is there.
    bool remove(const std::string& path);
    // Creates the folder with its missing parents; true when it exists afterwards.
    bool createDirectory(const std::string& path);
    // Replaces destination by a copy of the file or folder tree (links are
    // copied as links); false for an empty source, and without touching
    // anything when destination is the source itself or lies inside it.
    bool copy(const std::string& source, const std::string& destination);
    // Both paths name one file or folder (links followed).
    static bool isSameFile(const std::string& first, const std::string& second);
    // Moves or renames; false when something exists at destination.
    bool move(const std::string& source, const std::string& destination);
    static std::string getLastPathComponent(const std::string& path);
    // The path without its last component.
    static std::string getPathComponent(const std::string& path);
    // The extension without its dot; empty when there is none.
    static std::string getFileExtension(const std::string& path);
    // Replaces the whole file: a temporary file moved into place.
    bool write(const std::string& path, const std::string& text);
    // Adds the bytes at the end; a missing file is written as by write.
    bool append(const std::string& path, const std::string& text);
    // Appends the bytes of a "data:" URL; false for text without "base64,"
    // and for any other kind of URL, which is never loaded.
    bool appendBase64(const std::string& path, const std::string& dataUrl);
    // The whole file as UTF-8; empty when missing, unreadable or not valid UTF-8.
    std::string readTextFile(const std::string& path);
    // length bytes from offset (length 0: to the end); a null buffer is
    // allocated with malloc for the caller to free.
    bool readBinaryFile(const std::string& path, unsigned char*& buffer, size_t* length, size_t offset);
    uint64_t getFileSize(const std::string& path);
    // "data:image/gif;base64," with the bytes of a path holding ".gif", else
    // "data:image/png;base64," with the image re-encoded as PNG; the bare
    // head when the file cannot be read.
    std::string readImageDataBase64(const std::string& path);
    // Writes the bytes of a "data:" URL to filePath (folder made when
    // missing); any other URL writes nothing.
    bool saveScreenshotToDisk(const std::string& imageUrl, const std::string& filePath);
    // mode is octal text such as "644".
    bool setFilePermissions(const std::string& path, const std::string& mode);
    std::string getUrlPathFormat(const std::string& path) { return path; }
    // Opens http, https and mailto URLs, and file URLs inside the resources
    // folder; anything else is refused (false, logged).
    bool openUrl(const std::string& url);
    // Hands the HTML text to the installed printing; logged when there is none.
    void printDocument(const std::string& contents);
    // Shows the open panel, or the save panel when type holds "SAVE" in any
    // case, and raises onMediaFileSelected with the path on this thread; ""
    // without installed panels.
    void openFilePicker(const std::string& type, double x, double y);
    // Direct entries, names not starting with "."; sorted by name (bytes).
    std::vector<FolderEntry> getFolderContents(const std::string& folderPath);
    // Copies source to destination only when nothing (not even a link)
    // exists there; the new file gets the user's default permissions.
    bool copyToNewFile(const std::string& source, const std::string& destination);

    // The zip service; a destination holding ".otklab" gets the workbook
    // prefix byte 0x73 in front.
    bool zipFileAtPath(const std::string& source, const std::string& destination);
    // False when nothing exists at source or the archive is refused; reason,
    // when given, then says why for the user when the zip service knows.
    bool unzipFileAtPath(const std::string& source, const std::string& destination, std::string* reason = nullptr);
    bool unzipSpecificFileAtPath(const std::string& source, const std::string& targetName,
                                 const std::string& destination);
    double getZipProgress();
    std::string unzipFirstPageImageForEpubAtPath(const std::string& source, const std::string& destination);

    // What the program installs; null uninstalls (the opener falls back to
    // the desktop's).
    static void setFilePanelHost(IFilePanelHost* host);
    static void setPrintHost(IPrintHost* host);
    // Used by the tests; nothing in the core calls it.
    static void setUrlOpener(IUrlOpener* opener);

    FileAdapterDelegate* mDelegate = nullptr;

    static FileAdapter* sInstance;

private:
    static std::atomic<IFilePanelHost*> sFilePanelHost;
    static std::atomic<IPrintHost*> sPrintHost;
    static std::atomic<IUrlOpener*> sUrlOpener;
};

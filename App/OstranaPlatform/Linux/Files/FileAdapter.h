#pragma once

#include <cstddef>
#include <string>

// The platform's side of the file services: the application's standard
// folders and the file operations behind FileManager. Paths are UTF-8 with
// "/" as separator; folders come without a trailing separator.
class FileAdapter
{
public:
    static FileAdapter* getInstance();

    // The application-support folder: the user's data folder followed by
    // "/Torvu/Ostrana" (on Linux no machine-wide folder is writable).
    std::string getApplicationSupportPath();
    // The setting "Paths/ResourcesFolder", else the source tree's
    // BundleResources folder; empty when the folder does not exist.
    std::string getApplicationResourcesPath();
    // The resources folder followed by "/www"; empty when it does not exist.
    std::string getApplicationHtmlFilePath();
    // The user's Documents folder.
    std::string getApplicationDocumentsPath();

    // A file or folder exists at the path.
    bool exists(const std::string& path);
    // Creates the folder with its missing parents; true when it exists afterwards.
    bool createDirectory(const std::string& path);
    // The whole file as UTF-8; empty when missing, unreadable or not valid UTF-8.
    std::string readTextFile(const std::string& path);
    // length bytes from offset (length 0: to the end); a null buffer is
    // allocated with malloc for the caller to free.
    bool readBinaryFile(const std::string& path, unsigned char*& buffer, size_t* length, size_t offset);
    // Copies source to destination only when nothing (not even a link)
    // exists there; the new file gets the user's default permissions.
    bool copyToNewFile(const std::string& source, const std::string& destination);

    static FileAdapter* sInstance;

private:
    FileAdapter() = default;
};

#pragma once

#include <QMutex>

#include <cstddef>
#include <cstdint>
#include <string>

// The one facade through which the application reaches files and its
// standard folders; each operation goes to the platform's FileAdapter. Paths
// are UTF-8 with "/" as separator.
class FileManager
{
public:
    static FileManager* getInstance();

    std::string getApplicationSupportPath();
    std::string getApplicationResourcesPath();
    std::string getApplicationHtmlFilePath();
    // The Documents folder; for a session id other than "" and "system"
    // followed by "/" and the id.
    std::string getApplicationDocumentsPath(std::string sessionId);

    bool exists(std::string path);
    bool createDirectory(std::string path);
    // Under sWriteMutex, so that no reader sees a half-written file.
    std::string readTextFile(std::string path);
    bool readBinaryFile(std::string path, unsigned char*& buffer, size_t* length, size_t offset);

    // The support folder's ".locale.json". When nothing is there, the folder
    // is created and the Documents folder's ".locale.json" copied in (never
    // through a link at the destination); the path is the result either way.
    std::string GetSettingsFilePath(std::string sessionId);
    // "languageNumber" in the low 32 bits and "subLanguageNumber" in the high
    // 32 bits of ".locale.json"; (9, 1) unless both are integers.
    int64_t getPrimaryAndSubLanguageNumbers(std::string sessionId);

    static FileManager* sInstance;
    static QMutex sWriteMutex;

private:
    FileManager() = default;
};

#pragma once

#include <map>
#include <string>
#include <vector>

// Receives the outcome of the file manager's operations that may complete
// later (on this platform only the first, third and fourth are raised).
class FileManagerDelegate
{
public:
    virtual void onMediaFileSelected(std::string filePath) = 0;
    virtual void onOpenFileChooser(std::string filePath, bool isBundledExperiment, int errorCode) = 0;
    virtual void onCopyFilePathToContentURI(int errorCode) = 0;
    virtual void onCopyContentURIToFilePath(std::string filePath, int errorCode) = 0;
    virtual void onGetFolderContents(std::vector<std::map<std::string, std::string>> entries) = 0;

protected:
    ~FileManagerDelegate() = default;
};

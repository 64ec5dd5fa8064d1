#pragma once

#include "support/FileManagerDelegate.h"
#include "request/HandlerArgs.h"
#include "Codecs/RapidJSONHeaders.h"

#include "Threads/ZMutex.h"

#include <functional>
#include <string>

class JSONDocument;

// The page object "FileHandler": paths, text, Base64 and image reads and
// writes, copies, moves, listings, zip archives, the file chooser, printing,
// URLs and the page's properties in ".ZQinfo.json". Runs on pooled threads;
// the three asynchronous methods (the chooser and the two content-URI
// copies) are answered by the file manager's delegate calls, one at a time.
class FileHandler : private FileManagerDelegate
{
public:
    static FileHandler* getInstance();

    // The dispatcher's entry.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);

    void copyContentURIToFilePath(std::string sourceUri, std::string destinationPath);
    void copyFilePathToContentURI(std::string destinationUri, std::string sourcePath);
    void openFileChooser(std::string type, double x, double y);

    // Adds "propertyValue" to the reply when ".ZQinfo.json" holds the
    // property as a boolean, a string, a 32-bit integer or a double.
    static bool getPropertyInSettingsFile(bool isGlobalScope, std::string propertyName, rapidjson::Document& reply);
    // Stores a boolean, string, 32-bit integer or double; false otherwise
    // and when the file cannot be written.
    static bool setPropertyInSettingsFile(bool isGlobalScope, std::string propertyName,
                                          const rapidjson::Value& propertyValue);

    // The error code of a request whose parameter is missing or of another type.
    static constexpr int kInvalidParams = -32602;

    static FileHandler* sInstance;

    // One request on its way through its method.
    struct Call;

private:
    FileHandler() = default;

    // A method answers true when it has sent its reply itself.
    struct Row
    {
        const char* name;
        bool (*run)(Call& call);
    };
    // The methods the handler answers.
    static const Row kMethods[];
    enum class AsyncKind { CopyContentURIToFilePath, CopyFilePathToContentURI, OpenFileChooser };
    // Reads the parameters of an asynchronous method and starts it; its
    // answer comes through the delegate calls.
    static bool StartAsyncMethod(Call& call, AsyncKind kind);

    void StartAsync(const std::string& id, HandlerCallbackFunction& completion);
    // Answers the pending asynchronous request and frees the next one.
    void Finish(const std::function<void(JSONDocument&)>& fill);

    void onMediaFileSelected(std::string filePath) override;
    void onOpenFileChooser(std::string filePath, bool isBundledExperiment, int errorCode) override;
    void onCopyFilePathToContentURI(int errorCode) override;
    void onCopyContentURIToFilePath(std::string filePath, int errorCode) override;
    void onGetFolderContents(std::vector<std::map<std::string, std::string>> entries) override;

    ZMutex mMutex;
    HandlerCallbackFunction mCompletion;
    std::string mRequestId;
};

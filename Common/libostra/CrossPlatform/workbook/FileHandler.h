#pragma once

#include "support/FileManagerDelegate.h"
#include "request/HandlerArgs.h"
#include "request/MethodTable.h"
#include "Codecs/RapidJSONHeaders.h"

#include "Threads/ZMutex.h"

#include <functional>
#include <string>
#include <vector>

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
    // The names of the methods it answers.
    static std::vector<std::string> MethodNames();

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

    static FileHandler* sInstance;

private:
    FileHandler() = default;

    // The methods the handler answers; a request whose parameter is missing
    // or of another type gets the invalid-params error instead of "result".
    static const MethodRow<FileHandler> kMethods[];
    // A refused request gets the invalid-params error, a name in no row an empty text.
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::AddError, ReplyPolicy::Unknown::EmptyText};
    void GetApplicationDocumentsPathForUser(MethodCall& call);
    void GetApplicationPaths(MethodCall& call);
    void GetFolderContents(MethodCall& call);
    void ReadTextFile(MethodCall& call);
    void ReadLanguageFile(MethodCall& call);
    void ReadBase64(MethodCall& call);
    void WriteBase64(MethodCall& call);
    void CopyContentURIToFilePath(MethodCall& call);
    void CopyFilePathToContentURI(MethodCall& call);
    void OpenFileChooser(MethodCall& call);
    void SaveScreenshotToDisk(MethodCall& call);
    void Copy(MethodCall& call);
    void Move(MethodCall& call);
    void ZipFile(MethodCall& call);
    void UnzipFile(MethodCall& call);
    void GetZipProgress(MethodCall& call);
    void Write(MethodCall& call);
    void Append(MethodCall& call);
    void AppendBase64(MethodCall& call);
    void GetAllJournals(MethodCall& call);
    void Remove(MethodCall& call);
    void Exists(MethodCall& call);
    void CreateDirectory(MethodCall& call);
    void EmailAttachment(MethodCall& call);
    void PrintDocument(MethodCall& call);
    void CheckExternalFilePath(MethodCall& call);
    void ClearExternalFilePath(MethodCall& call);
    void ReadImageDataBase64(MethodCall& call);
    void GetPropertyInSettingsFile(MethodCall& call);
    void SetPropertyInSettingsFile(MethodCall& call);
    void OpenUrl(MethodCall& call);

    enum class AsyncKind { CopyContentURIToFilePath, CopyFilePathToContentURI, OpenFileChooser };
    // Reads the parameters of an asynchronous method and starts it; its
    // answer comes through the delegate calls.
    void StartAsyncMethod(MethodCall& call, AsyncKind kind);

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

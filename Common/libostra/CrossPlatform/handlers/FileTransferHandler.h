#pragma once

#include "managers/FileTransferManagerDelegate.h"
#include "util/HandlerArgs.h"

#include <mutex>
#include <string>

// The page object "FileTransferHandler": downloads into a local path,
// uploads to an address or to the cloud file store, the progress and the
// computer's address. A transfer is answered when it has finished; transfers
// run one at a time, a second request waiting on its own pooled thread.
class FileTransferHandler : public FileTransferManagerDelegate
{
public:
    static FileTransferHandler* getInstance();

    // The dispatcher's entry.
    static void handle(std::string request, HandlerCallbackFunction completion);

    void onDownloadCompleted(bool success, std::string text) override;
    void onUploadCompleted(bool success, std::string text) override;

    static constexpr int kInvalidParams = -32602;

private:
    FileTransferHandler() = default;
    void DoWork(const std::string& request, HandlerCallbackFunction& completion);
    void Complete(const char* member, bool success, const std::string& text);

    // Held by a transfer from its request to its completion.
    std::mutex mTransferLock;
    HandlerCallbackFunction mCompletion;
    std::string mRequestId;
    bool mPending = false;
};

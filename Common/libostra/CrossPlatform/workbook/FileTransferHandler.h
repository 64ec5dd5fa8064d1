#pragma once

#include "workbook/FileTransferManagerDelegate.h"
#include "request/HandlerArgs.h"
#include "request/MethodTable.h"

#include <mutex>
#include <string>
#include <vector>

// The page object "FileTransferHandler": downloads into a local path,
// uploads to an address or to the cloud file store, the progress and the
// computer's address. A transfer is answered when it has finished; transfers
// run one at a time, a second request waiting on its own pooled thread.
class FileTransferHandler : public FileTransferManagerDelegate
{
public:
    static FileTransferHandler* getInstance();

    // The dispatcher's entry.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    // The names of the methods it answers.
    static std::vector<std::string> MethodNames();

    void onDownloadCompleted(bool success, std::string text) override;
    void onUploadCompleted(bool success, std::string text) override;

private:
    FileTransferHandler() = default;
    // The methods the handler answers; a transfer is answered when it has finished.
    static const MethodRow<FileTransferHandler> kMethods[];
    // A refused request gets the invalid-params error, a name in no row an empty text.
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::AddError, ReplyPolicy::Unknown::EmptyText};
    enum class TransferKind { Download, Upload, UploadTo };

    void DoWork(const PageRequest& request, HandlerCallbackFunction& completion);
    void Download(MethodCall& call);
    void Upload(MethodCall& call);
    void UploadTo(MethodCall& call);
    void GetProgress(MethodCall& call);
    void GetIPAddress(MethodCall& call);
    // Reads the transfer's parameters and runs it; a refused transfer is
    // answered by the handler, any other from here.
    void Transfer(TransferKind kind, MethodCall& call);
    void Complete(const char* member, bool success, const std::string& text);

    // Held by a transfer from its request to its completion.
    std::mutex mTransferLock;
    HandlerCallbackFunction mCompletion;
    std::string mRequestId;
    bool mPending = false;
};

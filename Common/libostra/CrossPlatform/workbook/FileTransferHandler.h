#pragma once

#include "workbook/FileTransferManagerDelegate.h"
#include "request/HandlerArgs.h"
#include "request/ParamReader.h"

#include <mutex>
#include <string>

class JSONDocument;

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

    void onDownloadCompleted(bool success, std::string text) override;
    void onUploadCompleted(bool success, std::string text) override;

    static constexpr int kInvalidParams = -32602;

private:
    FileTransferHandler() = default;
    // A method answers true when it has sent its reply itself.
    using Method = bool (FileTransferHandler::*)(const std::string& id, ParamReader& params, JSONDocument& reply,
                                                 HandlerCallbackFunction& completion);
    struct Row
    {
        const char* name;
        Method run;
    };
    // The methods the handler answers.
    static const Row kMethods[];
    enum class TransferKind { Download, Upload, UploadTo };

    void DoWork(const PageRequest& request, HandlerCallbackFunction& completion);
    bool Download(const std::string& id, ParamReader& params, JSONDocument& reply, HandlerCallbackFunction& completion);
    bool Upload(const std::string& id, ParamReader& params, JSONDocument& reply, HandlerCallbackFunction& completion);
    bool UploadTo(const std::string& id, ParamReader& params, JSONDocument& reply, HandlerCallbackFunction& completion);
    bool GetProgress(const std::string& id, ParamReader& params, JSONDocument& reply,
                     HandlerCallbackFunction& completion);
    bool GetIPAddress(const std::string& id, ParamReader& params, JSONDocument& reply,
                      HandlerCallbackFunction& completion);
    // Reads the transfer's parameters and runs it; the reply always goes out from here.
    bool Transfer(TransferKind kind, const std::string& id, ParamReader& params, JSONDocument& reply,
                  HandlerCallbackFunction& completion);
    void Complete(const char* member, bool success, const std::string& text);

    // Held by a transfer from its request to its completion.
    std::mutex mTransferLock;
    HandlerCallbackFunction mCompletion;
    std::string mRequestId;
    bool mPending = false;
};

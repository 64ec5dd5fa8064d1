/*
 * Runs the page's downloads and uploads and reports progress and the IP address. DoWork finds the
 * method in a table; the three transfer methods meet in Transfer, which stores the completion and
 * request id, makes itself the FileTransferManager's delegate and starts the job. The manager
 * calls back on the same thread during that call, and Complete builds and sends the answer.
 * mTransferLock lets one transfer at a time use the stored state, and mPending shows whether an
 * answer has gone out.
 */
#include "workbook/FileTransferHandler.h"

#include "Strings/CredentialMask.h"
#include "workbook/FileTransferManager.h"
#include "request/JSONDocument.h"
#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"

#include <QtDebug>

FileTransferHandler* FileTransferHandler::getInstance()
{
    // Initialisation of a local static is thread-safe, so concurrent first requests get one
    // instance. It is never deleted, so the pointer given to the manager stays valid.
    static FileTransferHandler* const instance = new FileTransferHandler;
    return instance;
}

const MethodRow<FileTransferHandler> FileTransferHandler::kMethods[] = {
    {"download", &FileTransferHandler::Download},         {"upload", &FileTransferHandler::Upload},
    {"uploadTo", &FileTransferHandler::UploadTo},         {"getProgress", &FileTransferHandler::GetProgress},
    {"getIPAddress", &FileTransferHandler::GetIPAddress},
};

std::vector<std::string> FileTransferHandler::MethodNames()
{
    return ::MethodNames(kMethods);
}

void FileTransferHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    getInstance()->DoWork(*request, completion);
}

void FileTransferHandler::DoWork(const PageRequest& request, HandlerCallbackFunction& completion)
{
    const std::string& method = request.Method();
    JSONDocument reply(request.Id());
    MethodCall call(request, reply, completion);
    // A request refused here goes no further, and no method is looked up for it.
    if (call.RefuseIncomplete())
        return;
    const MethodRow<FileTransferHandler>* row = FindMethod(kMethods, method);
    // An unknown name is just logged here; AnswerCall still gets the null row and replies as
    // kReplies says.
    if (!row) {
        qDebug().noquote() << QString::asprintf("!!!!!!!!!!!!! Unsupported Handler Function: %s:%s\n",
                                                request.Object().c_str(), method.c_str());
    }
    AnswerCall(*this, row, kReplies, call);
}

void FileTransferHandler::Download(MethodCall& call)
{
    Transfer(TransferKind::Download, call);
}

void FileTransferHandler::Upload(MethodCall& call)
{
    Transfer(TransferKind::Upload, call);
}

void FileTransferHandler::UploadTo(MethodCall& call)
{
    Transfer(TransferKind::UploadTo, call);
}

void FileTransferHandler::GetProgress(MethodCall& call)
{
    // Does not take mTransferLock, so a request on another thread need not wait for the running
    // transfer to end before it learns the progress.
    call.reply.AddMember("result", FileTransferManager::getInstance()->getProgress(), call.Allocator());
}

void FileTransferHandler::GetIPAddress(MethodCall& call)
{
    auto& allocator = call.Allocator();
    call.reply.AddMember("result", JSONText::Text(FileTransferManager::getInstance()->getIPAddress(), allocator),
                         allocator);
}

void FileTransferHandler::Transfer(TransferKind kind, MethodCall& call)
{
    ParamReader& params = call.params;
    const std::string filePath = params.RequiredString("filePath");
    // Stays empty for a plain upload, which needs nothing but "filePath".
    std::string url;
    bool useSecure = false;
    if (kind == TransferKind::Download) {
        url = params.RequiredString("url");
    } else if (kind == TransferKind::UploadTo) {
        url = params.RequiredString("destinationUrl");
        useSecure = params.RequiredBool("useSecure");
    }
    // Returns before the completion is taken, so the refusal can still be answered through the
    // call.
    if (params.Refused())
        return;
    FileTransferManager* manager = FileTransferManager::getInstance();
    // The completion comes back through the manager on this thread before the call returns.
    std::lock_guard<std::mutex> transfer(mTransferLock);
    // The stored state and the delegate must be in place before the manager starts, because the
    // callback arrives inside that call.
    mCompletion = call.TakeCompletion().Callback();
    mRequestId = call.Id();
    mPending = true;
    manager->setDelegate(this);
    if (kind == TransferKind::Download) {
        qDebug() << "++ Called Download in FileTransferHandler";
        manager->download(url, filePath);
    } else if (kind == TransferKind::Upload) {
        qDebug() << "++ Called uploadFile in FileTransferHandler";
        manager->upload(filePath);
    } else {
        qDebug() << "++ Called uploadFileTo in FileTransferHandler";
        manager->upload(filePath, url, useSecure);
    }
    // Complete clears the flag, so it is still set only if no callback came. A download that
    // returns silently is answered with "isDownloaded" false and an empty "filePath".
    if (mPending) {
        // No completion came: the request still gets its failure.
        Complete(kind == TransferKind::Download ? "isDownloaded" : "isUploaded", false, std::string());
    }
}

void FileTransferHandler::onDownloadCompleted(bool success, std::string text)
{
    Complete("isDownloaded", success, text);
}

void FileTransferHandler::onUploadCompleted(bool success, std::string text)
{
    Complete("isUploaded", success, text);
}

// Called with mTransferLock held by Transfer, so it must not lock it again: a std::mutex is not
// recursive.
void FileTransferHandler::Complete(const char* member, bool success, const std::string& text)
{
    JSONDocument reply(mRequestId);
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    // StringRef keeps the pointer without copying, so member must outlive the reply; the callers
    // pass string literals.
    result.AddMember(rapidjson::StringRef(member), success, allocator);
    result.AddMember("filePath", JSONText::Text(text, allocator), allocator);
    reply.AddMember("result", result, allocator);
    const std::string response = reply.GetString();
    // The service's answer may be an address that carries its own signature.
    qDebug().noquote() << CredentialMask::Masked(
            QStringLiteral("FileTransferHandler completed: %1 %2 %3")
                    .arg(success ? QStringLiteral("true") : QStringLiteral("false"), QString::fromStdString(text),
                         QString::fromStdString(response)));
    // Copies are taken and the flag is cleared before the completion runs, so Transfer finds the
    // request answered and sends no second reply.
    HandlerCallbackFunction completion;
    completion = mCompletion;
    const std::string id = mRequestId;
    mRequestId.clear();
    mPending = false;
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(response, id));
}

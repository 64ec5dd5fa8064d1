#include "workbook/FileTransferHandler.h"

#include "Strings/CredentialMask.h"
#include "workbook/FileTransferManager.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"
#include "request/MethodTable.h"

#include <QtDebug>

FileTransferHandler* FileTransferHandler::getInstance()
{
    static FileTransferHandler* const instance = new FileTransferHandler;
    return instance;
}

const FileTransferHandler::Row FileTransferHandler::kMethods[] = {
        {"download", &FileTransferHandler::Download},
        {"upload", &FileTransferHandler::Upload},
        {"uploadTo", &FileTransferHandler::UploadTo},
        {"getProgress", &FileTransferHandler::GetProgress},
        {"getIPAddress", &FileTransferHandler::GetIPAddress},
};

void FileTransferHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    getInstance()->DoWork(*request, completion);
}

void FileTransferHandler::DoWork(const PageRequest& request, HandlerCallbackFunction& completion)
{
    const std::string& id = request.Id();
    const std::string& method = request.Method();
    JSONDocument reply(id);
    if (RefuseIncomplete(request, completion, reply, kInvalidParams))
        return;
    const Row* row = FindMethod(kMethods, method);
    if (!row) {
        qDebug().noquote() << QString::asprintf("!!!!!!!!!!!!! Unsupported Handler Function: %s:%s\n",
                                                request.Object().c_str(), method.c_str());
        if (!completion.IsEmpty())
            completion.Invoke(HandlerArgs(std::string(), id));
        return;
    }
    ParamReader params(request.Params());
    if ((this->*row->run)(id, params, reply, completion))
        return;
    SendReply(completion, reply, id);
}

bool FileTransferHandler::Download(const std::string& id, ParamReader& params, JSONDocument& reply,
                                   HandlerCallbackFunction& completion)
{
    return Transfer(TransferKind::Download, id, params, reply, completion);
}

bool FileTransferHandler::Upload(const std::string& id, ParamReader& params, JSONDocument& reply,
                                 HandlerCallbackFunction& completion)
{
    return Transfer(TransferKind::Upload, id, params, reply, completion);
}

bool FileTransferHandler::UploadTo(const std::string& id, ParamReader& params, JSONDocument& reply,
                                   HandlerCallbackFunction& completion)
{
    return Transfer(TransferKind::UploadTo, id, params, reply, completion);
}

bool FileTransferHandler::GetProgress(const std::string&, ParamReader&, JSONDocument& reply, HandlerCallbackFunction&)
{
    reply.AddMember("result", FileTransferManager::getInstance()->getProgress(), reply.GetAllocator());
    return false;
}

bool FileTransferHandler::GetIPAddress(const std::string&, ParamReader&, JSONDocument& reply, HandlerCallbackFunction&)
{
    auto& allocator = reply.GetAllocator();
    reply.AddMember("result", JSONText::Text(FileTransferManager::getInstance()->getIPAddress(), allocator), allocator);
    return false;
}

bool FileTransferHandler::Transfer(TransferKind kind, const std::string& id, ParamReader& params, JSONDocument& reply,
                                   HandlerCallbackFunction& completion)
{
    const std::string filePath = params.RequiredString("filePath");
    std::string url;
    bool useSecure = false;
    if (kind == TransferKind::Download) {
        url = params.RequiredString("url");
    } else if (kind == TransferKind::UploadTo) {
        url = params.RequiredString("destinationUrl");
        const rapidjson::Value* secure = params.Require("useSecure", ParamType::Bool);
        useSecure = !params.Refused() && secure->GetBool();
    }
    if (params.Refused()) {
        reply.SetErrorCode(kInvalidParams);
        SendReply(completion, reply, id);
        return true;
    }
    FileTransferManager* manager = FileTransferManager::getInstance();
    // The completion comes back through the manager on this thread before the call returns.
    std::lock_guard<std::mutex> transfer(mTransferLock);
    mCompletion = HandlerCallbackFunction(completion);
    mRequestId = id;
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
    if (mPending) {
        // No completion came: the request still gets its failure.
        Complete(kind == TransferKind::Download ? "isDownloaded" : "isUploaded", false, std::string());
    }
    return true;
}

void FileTransferHandler::onDownloadCompleted(bool success, std::string text)
{
    Complete("isDownloaded", success, text);
}

void FileTransferHandler::onUploadCompleted(bool success, std::string text)
{
    Complete("isUploaded", success, text);
}

void FileTransferHandler::Complete(const char* member, bool success, const std::string& text)
{
    JSONDocument reply(mRequestId);
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    result.AddMember(rapidjson::StringRef(member), success, allocator);
    result.AddMember("filePath", JSONText::Text(text, allocator), allocator);
    reply.AddMember("result", result, allocator);
    const std::string response = reply.GetString();
    // The service's answer may be an address that carries its own signature.
    qDebug().noquote() << CredentialMask::Masked(
            QStringLiteral("FileTransferHandler completed: %1 %2 %3")
                    .arg(success ? QStringLiteral("true") : QStringLiteral("false"), QString::fromStdString(text),
                         QString::fromStdString(response)));
    HandlerCallbackFunction completion;
    completion = mCompletion;
    const std::string id = mRequestId;
    mRequestId.clear();
    mPending = false;
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(response, id));
}

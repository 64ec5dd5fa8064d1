/*
 * Answers page requests for file transfers, transfer progress and the computer's address. handle
 * passes the JSON text to the single instance's DoWork, which checks the parameters and calls the
 * FileTransferManager. A finished transfer comes back through onDownloadCompleted or
 * onUploadCompleted, and both lead to Complete, which builds the reply and invokes the stored
 * callback. mCompletion, mRequestId and mPending link the two halves, so DoWork sets them under
 * mTransferLock before it starts the manager.
 */
#include "handlers/FileTransferHandler.h"

#include "Strings/CredentialMask.h"
#include "managers/FileTransferManager.h"
#include "util/JSONDocument.h"
#include "util/JSONText.h"

#include <QtDebug>

namespace {

// Leaves value untouched when the member is missing or no string. The explicit length keeps text
// with an embedded null character whole.
bool StringParam(const rapidjson::Value& params, const char* name, std::string& value)
{
    const rapidjson::Value* member = JSONText::FindMember(params, name);
    if (!member || !member->IsString())
        return false;
    value.assign(member->GetString(), member->GetStringLength());
    return true;
}

} // namespace

FileTransferHandler* FileTransferHandler::getInstance()
{
    static FileTransferHandler* const instance = new FileTransferHandler;
    return instance;
}

void FileTransferHandler::handle(std::string request, HandlerCallbackFunction completion)
{
    getInstance()->DoWork(request, completion);
}

void FileTransferHandler::DoWork(const std::string& request, HandlerCallbackFunction& completion)
{
    rapidjson::Document document;
    if (!JSONText::ParseRequest(document, request, "FileTransferHandler::DoWork: error parsing jsonRequest"))
        return;
    const JSONText::Envelope envelope = JSONText::ReadEnvelope(document);
    const std::string& id = envelope.id;
    const std::string& method = envelope.method;
    JSONDocument reply(id);
    auto& allocator = reply.GetAllocator();
    if (!envelope.complete) {
        reply.SetErrorCode(kInvalidParams);
        SendReply(completion, reply, id);
        return;
    }
    const rapidjson::Value& params = *envelope.params;
    FileTransferManager* manager = FileTransferManager::getInstance();

    if (method == "download" || method == "upload" || method == "uploadTo") {
        std::string filePath;
        std::string url;
        bool useSecure = false;
        bool valid = StringParam(params, "filePath", filePath);
        if (method == "download") {
            valid = StringParam(params, "url", url) && valid;
        } else if (method == "uploadTo") {
            valid = StringParam(params, "destinationUrl", url) && valid;
            const rapidjson::Value* secure = JSONText::FindMember(params, "useSecure");
            // The short circuit guards the pointer here and in the next line. A missing or
            // non-boolean useSecure rejects the request instead of counting as false.
            valid = valid && secure && secure->IsBool();
            useSecure = valid && secure->GetBool();
        }
        if (!valid) {
            reply.SetErrorCode(kInvalidParams);
            SendReply(completion, reply, id);
            return;
        }
        // The completion comes back through the manager on this thread before the call returns.
        std::lock_guard<std::mutex> transfer(mTransferLock);
        // Complete reads these three while the manager call below is still running, so they must
        // be set first. It runs with the lock already held by this thread and must not take
        // mTransferLock itself, since std::mutex is not recursive.
        mCompletion = HandlerCallbackFunction(completion);
        mRequestId = id;
        mPending = true;
        manager->setDelegate(this);
        if (method == "download") {
            qDebug() << "++ Called Download in FileTransferHandler";
            manager->download(url, filePath);
        } else if (method == "upload") {
            qDebug() << "++ Called uploadFile in FileTransferHandler";
            manager->upload(filePath);
        } else {
            qDebug() << "++ Called uploadFileTo in FileTransferHandler";
            manager->upload(filePath, url, useSecure);
        }
        // Complete clears mPending, so a value that is still true means neither callback arrived
        // during the call. The failure reply carries an empty filePath.
        if (mPending) {
            // No completion came: the request still gets its failure.
            Complete(method == "download" ? "isDownloaded" : "isUploaded", false, std::string());
        }
        return;
    }
    // The two queries do not take mTransferLock, so a progress request need not wait for the
    // transfer it asks about.
    if (method == "getProgress") {
        reply.AddMember("result", manager->getProgress(), allocator);
    } else if (method == "getIPAddress") {
        reply.AddMember("result", JSONText::Text(manager->getIPAddress(), allocator), allocator);
    } else {
        qDebug().noquote() << QString::asprintf("!!!!!!!!!!!!! Unsupported Handler Function: %s:%s\n",
                                                JSONText::StringMember(document, "object").c_str(), method.c_str());
        // An unknown method is answered with an empty response text and the request's id, not with
        // an error code.
        if (!completion.IsEmpty())
            completion.Invoke(HandlerArgs(std::string(), id));
        return;
    }
    SendReply(completion, reply, id);
}

void FileTransferHandler::onDownloadCompleted(bool success, std::string text)
{
    Complete("isDownloaded", success, text);
}

void FileTransferHandler::onUploadCompleted(bool success, std::string text)
{
    Complete("isUploaded", success, text);
}

// Common end of finished transfers and of the fallback in DoWork. With "isDownloaded", true and
// "/tmp/a.csv", the result is {"isDownloaded":true,"filePath":"/tmp/a.csv"}.
void FileTransferHandler::Complete(const char* member, bool success, const std::string& text)
{
    JSONDocument reply(mRequestId);
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    // StringRef keeps the pointer without copying the characters, so member must outlive reply;
    // the callers pass string literals.
    result.AddMember(rapidjson::StringRef(member), success, allocator);
    result.AddMember("filePath", JSONText::Text(text, allocator), allocator);
    reply.AddMember("result", result, allocator);
    const std::string response = reply.GetString();
    // The service's answer may be an address that carries its own signature.
    qDebug().noquote() << CredentialMask::Masked(
            QStringLiteral("FileTransferHandler completed: %1 %2 %3")
                    .arg(success ? QStringLiteral("true") : QStringLiteral("false"), QString::fromStdString(text),
                         QString::fromStdString(response)));
    // The callback and the id are copied to locals and the pending state is cleared before the
    // call, so the request already counts as answered while the callback runs.
    HandlerCallbackFunction completion;
    completion = mCompletion;
    const std::string id = mRequestId;
    mRequestId.clear();
    mPending = false;
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(response, id));
}

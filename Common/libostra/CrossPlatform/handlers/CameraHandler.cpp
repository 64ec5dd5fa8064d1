/*
 * Answers the page's camera requests. The handler parses the JSON text, picks a branch by method
 * name, lets CameraManager do the work and passes one reply to the completion on the calling
 * thread. Image replies take their own path through ImageReply, which writes the reply text while
 * the image mutex is held, because the JSON value refers to the image bytes without copying them.
 */
#include "handlers/CameraHandler.h"

#include "managers/CameraManager.h"
#include "util/JSONDocument.h"
#include "util/JSONText.h"

#include "Camera/CameraAdapter.h"

#include <QMutexLocker>

#include <cstdio>
#include <vector>

namespace {

// StringRef keeps the pointer and makes no copy, so the message must outlive the reply; the
// callers pass string literals.
void AddError(JSONDocument& reply, int code, const char* message)
{
    auto& allocator = reply.GetAllocator();
    rapidjson::Value error(rapidjson::kObjectType);
    error.AddMember("code", code, allocator);
    error.AddMember("message", rapidjson::StringRef(message), allocator);
    reply.AddMember("error", error, allocator);
}

bool IsEmpty(const CameraImageStruct* image)
{
    return !image || !image->data || image->length == 0;
}

// The image of the operation, or its error, written into the reply text while the image is valid.
template <class Operation>
std::string ImageReply(JSONDocument& reply, Operation operation, int emptyCode)
{
    // The lock covers fetching the image, building the reply and GetString. Until GetString has
    // written the bytes into the text, the reply still points at the image's memory, so releasing
    // the lock earlier would let the bytes change underneath it.
    QMutexLocker lock(&CameraAdapter::getInstance()->imageMutex());
    CameraImageStruct image;
    if (IsEmpty(operation(&image)))
        AddError(reply, emptyCode, "Image unavailable");
    else
        reply.AddMember("result", CameraHandler::jsonifyCameraImage(image, reply.GetAllocator()),
                        reply.GetAllocator());
    return reply.GetString();
}

} // namespace

// The returned value borrows the data and format strings from the image and must not be used after
// them. The data length is given explicitly, so the bytes need no terminating zero; format does
// need one.
rapidjson::Value CameraHandler::jsonifyCameraImage(const CameraImageStruct& image,
                                                   rapidjson::Document::AllocatorType& allocator)
{
    rapidjson::Value object(rapidjson::kObjectType);
    object.AddMember("data",
                     rapidjson::StringRef(reinterpret_cast<const char*>(image.data), rapidjson::SizeType(image.length)),
                     allocator);
    object.AddMember("width", image.width, allocator);
    object.AddMember("height", image.height, allocator);
    // StringRef must not get a null pointer, so a missing format becomes an empty string.
    object.AddMember("format", rapidjson::StringRef(image.format ? image.format : ""), allocator);
    return object;
}

void CameraHandler::handle(std::string request, HandlerCallbackFunction completion)
{
    rapidjson::Document document;
    if (!JSONText::Parse(document, request)) {
        // Without a parsed request there is no id to answer to, so the completion is not invoked.
        std::printf("OTKHandler::DoWork: error parsing jsonRequest\n");
        std::fflush(stdout);
        return;
    }
    const std::string id = JSONText::StringMember(document, "id");
    const std::string method = JSONText::StringMember(document, "method");
    JSONDocument reply(id);
    auto& allocator = reply.GetAllocator();
    CameraManager* manager = CameraManager::getInstance();

    // Filled only by the two image methods, whose text has to be written under the image lock. For
    // the others it stays empty and the text is made at the end.
    std::string text;
    if (method == "getCameraList") {
        std::vector<std::string> names;
        manager->getCameraList(names);
        rapidjson::Value list(rapidjson::kArrayType);
        for (const std::string& name : names)
            list.PushBack(JSONText::Text(name, allocator), allocator);
        reply.AddMember("result", list, allocator);
    } else if (method == "initialize") {
        const rapidjson::Value* params = JSONText::FindMember(document, "params");
        const rapidjson::Value* index = params ? JSONText::FindMember(*params, "cameraIndex") : nullptr;
        // A missing params member, a missing index and an index that is no int give the same
        // error, and the manager is not called.
        if (!index || !index->IsInt())
            reply.SetErrorCode(kInvalidParams);
        else
            reply.AddMember("result", manager->initialize(index->GetInt()), allocator);
    } else if (method == "deinitialize") {
        manager->deinitialize();
        reply.AddMember("result", true, allocator);
    } else if (method == "startCamera") {
        const int status = manager->startCamera();
        // A nonzero status is handed to the page as the error code itself.
        if (status != 0)
            AddError(reply, status, "Unexpected Error");
        else
            reply.AddMember("result", true, allocator);
    } else if (method == "stopCamera") {
        manager->stopCamera();
        reply.AddMember("result", true, allocator);
    } else if (method == "getImageBufferBase64") {
        std::string base64;
        manager->getImageBufferBase64(base64);
        reply.AddMember("result", JSONText::Text(base64, allocator), allocator);
    } else if (method == "getPreviewImage") {
        // The code for an empty preview is settled before the image is fetched: 2 while the camera
        // index is -1, otherwise 1. An empty snapshot gets 1 in either case.
        const int code = manager->getCameraIndex() == -1 ? 2 : 1;
        text = ImageReply(reply, [manager](CameraImageStruct* image) { return manager->getPreviewImage(image); },
                          code);
    } else if (method == "getSnapshotImage") {
        text = ImageReply(reply, [manager](CameraImageStruct* image) { return manager->getSnapshotImage(image); },
                          1);
    } else {
        // An unknown method is printed, and the reply still goes out below with neither a result
        // nor an error added here.
        std::printf("!!!!!!!!!!!!! Unsupported Handler Function: %s:%s\n",
                    JSONText::StringMember(document, "object").c_str(), method.c_str());
        std::fflush(stdout);
    }
    if (text.empty())
        text = reply.GetString();
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(std::move(text), id));
}

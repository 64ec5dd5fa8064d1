#include "camera/CameraHandler.h"

#include "camera/CameraManager.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"
#include "request/MethodTable.h"
#include "request/ParamReader.h"

#include "Camera/CameraAdapter.h"

#include "Threads/ZMutex.h"

#include <cstdio>
#include <vector>

namespace {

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
    ZMutexLocker lock(&CameraAdapter::getInstance()->imageMutex());
    CameraImageStruct image;
    if (IsEmpty(operation(&image)))
        AddError(reply, emptyCode, "Image unavailable");
    else
        reply.AddMember("result", CameraHandler::jsonifyCameraImage(image, reply.GetAllocator()),
                        reply.GetAllocator());
    return reply.GetString();
}

} // namespace

rapidjson::Value CameraHandler::jsonifyCameraImage(const CameraImageStruct& image,
                                                   rapidjson::Document::AllocatorType& allocator)
{
    rapidjson::Value object(rapidjson::kObjectType);
    object.AddMember("data",
                     rapidjson::StringRef(reinterpret_cast<const char*>(image.data), rapidjson::SizeType(image.length)),
                     allocator);
    object.AddMember("width", image.width, allocator);
    object.AddMember("height", image.height, allocator);
    object.AddMember("format", rapidjson::StringRef(image.format ? image.format : ""), allocator);
    return object;
}

namespace {

// What a method answers: the reply text, or empty text for the reply document as it stands.
using Method = std::string (*)(const PageRequest& request, JSONDocument& reply, CameraManager* manager);

std::string GetCameraList(const PageRequest&, JSONDocument& reply, CameraManager* manager)
{
    auto& allocator = reply.GetAllocator();
    std::vector<std::string> names;
    manager->getCameraList(names);
    rapidjson::Value list(rapidjson::kArrayType);
    for (const std::string& name : names)
        list.PushBack(JSONText::Text(name, allocator), allocator);
    reply.AddMember("result", list, allocator);
    return std::string();
}

std::string Initialize(const PageRequest& request, JSONDocument& reply, CameraManager* manager)
{
    const rapidjson::Value* index = ParamReader(request.Params()).Optional("cameraIndex", ParamType::Int);
    if (!index)
        reply.SetErrorCode(CameraHandler::kInvalidParams);
    else
        reply.AddMember("result", manager->initialize(index->GetInt()), reply.GetAllocator());
    return std::string();
}

std::string Deinitialize(const PageRequest&, JSONDocument& reply, CameraManager* manager)
{
    manager->deinitialize();
    reply.AddMember("result", true, reply.GetAllocator());
    return std::string();
}

std::string StartCamera(const PageRequest&, JSONDocument& reply, CameraManager* manager)
{
    const int status = manager->startCamera();
    if (status != 0)
        AddError(reply, status, "Unexpected Error");
    else
        reply.AddMember("result", true, reply.GetAllocator());
    return std::string();
}

std::string StopCamera(const PageRequest&, JSONDocument& reply, CameraManager* manager)
{
    manager->stopCamera();
    reply.AddMember("result", true, reply.GetAllocator());
    return std::string();
}

std::string GetImageBufferBase64(const PageRequest&, JSONDocument& reply, CameraManager* manager)
{
    std::string base64;
    manager->getImageBufferBase64(base64);
    reply.AddMember("result", JSONText::Text(base64, reply.GetAllocator()), reply.GetAllocator());
    return std::string();
}

std::string GetPreviewImage(const PageRequest&, JSONDocument& reply, CameraManager* manager)
{
    const int code = manager->getCameraIndex() == -1 ? 2 : 1;
    return ImageReply(reply, [manager](CameraImageStruct* image) { return manager->getPreviewImage(image); }, code);
}

std::string GetSnapshotImage(const PageRequest&, JSONDocument& reply, CameraManager* manager)
{
    return ImageReply(reply, [manager](CameraImageStruct* image) { return manager->getSnapshotImage(image); }, 1);
}

const struct
{
    const char* name;
    Method run;
} kMethods[] = {
        {"getCameraList", &GetCameraList},       {"initialize", &Initialize},
        {"deinitialize", &Deinitialize},         {"startCamera", &StartCamera},
        {"stopCamera", &StopCamera},             {"getImageBufferBase64", &GetImageBufferBase64},
        {"getPreviewImage", &GetPreviewImage},   {"getSnapshotImage", &GetSnapshotImage},
};

} // namespace

void CameraHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    const std::string& id = request->Id();
    const std::string& method = request->Method();
    JSONDocument reply(id);
    CameraManager* manager = CameraManager::getInstance();

    std::string text;
    if (const auto* row = FindMethod(kMethods, method)) {
        text = row->run(*request, reply, manager);
    } else {
        std::printf("!!!!!!!!!!!!! Unsupported Handler Function: %s:%s\n", request->Object().c_str(), method.c_str());
        std::fflush(stdout);
    }
    if (text.empty())
        text = reply.GetString();
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(std::move(text), id));
}

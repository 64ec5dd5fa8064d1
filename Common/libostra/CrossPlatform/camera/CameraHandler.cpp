/*
 * Turns a page's JSON request about the camera into a call on the camera manager, and the outcome
 * into a JSON reply. The entry builds a reply, a handler and a call for one request, finds the
 * method's row in the table by name and passes them to AnswerCall. The plain methods add a
 * "result" or "error" member to the reply and return. The two image methods differ: they turn the
 * reply into text themselves under the adapter's image mutex, then send that text through the
 * call's completion.
 */
#include "camera/CameraHandler.h"

#include "camera/CameraManager.h"
#include "request/JSONDocument.h"
#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"

#include "Camera/CameraAdapter.h"

#include "Threads/ZMutex.h"

#include <cstdio>
#include <vector>

namespace {

// The message is referenced, not copied, so it has to outlive the reply; the callers here pass
// string literals. AddMember moves the error object into the reply and leaves the local value
// null.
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
    // Held until the returned std::string has been built. Released earlier, the reply would still
    // reference pixels that the mutex no longer protects.
    ZMutexLocker lock(&CameraAdapter::getInstance()->imageMutex());
    CameraImageStruct image;
    // The returned pointer decides between image and error, but the reply is built from the local
    // struct, so an operation has to fill the struct it is given.
    if (IsEmpty(operation(&image)))
        AddError(reply, emptyCode, "Image unavailable");
    else
        reply.AddMember("result", CameraHandler::jsonifyCameraImage(image, reply.GetAllocator()),
                        reply.GetAllocator());
    return reply.GetString();
}

// The reply text goes out through the call's completion.
void SendText(MethodCall& call, std::string text)
{
    call.TakeCompletion().Send(std::move(text));
}

} // namespace

rapidjson::Value CameraHandler::jsonifyCameraImage(const CameraImageStruct& image,
                                                   rapidjson::Document::AllocatorType& allocator)
{
    rapidjson::Value object(rapidjson::kObjectType);
    // The length is passed explicitly, so the pixel text needs no terminating null.
    object.AddMember("data",
                     rapidjson::StringRef(reinterpret_cast<const char*>(image.data), rapidjson::SizeType(image.length)),
                     allocator);
    object.AddMember("width", image.width, allocator);
    object.AddMember("height", image.height, allocator);
    // StringRef needs a non-null pointer, so a missing format goes out as an empty string.
    object.AddMember("format", rapidjson::StringRef(image.format ? image.format : ""), allocator);
    return object;
}

// MethodNames and handle both read this table, so one row makes a method both listed and callable.
const MethodRow<CameraHandler> CameraHandler::kMethods[] = {
    {"getCameraList", &CameraHandler::GetCameraList},
    {"initialize", &CameraHandler::Initialize},
    {"deinitialize", &CameraHandler::Deinitialize},
    {"startCamera", &CameraHandler::StartCamera},
    {"stopCamera", &CameraHandler::StopCamera},
    {"getImageBufferBase64", &CameraHandler::GetImageBufferBase64},
    {"getPreviewImage", &CameraHandler::GetPreviewImage},
    {"getSnapshotImage", &CameraHandler::GetSnapshotImage},
};

std::vector<std::string> CameraHandler::MethodNames()
{
    // Without the leading :: the name would find this member function, which takes no arguments.
    return ::MethodNames(kMethods);
}

void CameraHandler::GetCameraList(MethodCall& call)
{
    auto& allocator = call.Allocator();
    std::vector<std::string> names;
    mManager->getCameraList(names);
    rapidjson::Value list(rapidjson::kArrayType);
    for (const std::string& name : names)
        list.PushBack(JSONText::Text(name, allocator), allocator);
    call.reply.AddMember("result", list, allocator);
}

void CameraHandler::Initialize(MethodCall& call)
{
    const rapidjson::Value* index = call.params.Optional("cameraIndex", ParamType::Int);
    if (!index)
        call.params.Refuse();
    else
        call.reply.AddMember("result", mManager->initialize(index->GetInt()), call.Allocator());
}

void CameraHandler::Deinitialize(MethodCall& call)
{
    mManager->deinitialize();
    call.reply.AddMember("result", true, call.Allocator());
}

void CameraHandler::StartCamera(MethodCall& call)
{
    const int status = mManager->startCamera();
    // A nonzero status becomes the error's code; zero is reported as true, not as the number.
    if (status != 0)
        AddError(call.reply, status, "Unexpected Error");
    else
        call.reply.AddMember("result", true, call.Allocator());
}

void CameraHandler::StopCamera(MethodCall& call)
{
    mManager->stopCamera();
    call.reply.AddMember("result", true, call.Allocator());
}

void CameraHandler::GetImageBufferBase64(MethodCall& call)
{
    std::string base64;
    mManager->getImageBufferBase64(base64);
    call.reply.AddMember("result", JSONText::Text(base64, call.Allocator()), call.Allocator());
}

void CameraHandler::GetPreviewImage(MethodCall& call)
{
    CameraManager* manager = mManager;
    // Used only if no image comes back: 2 when the camera index is -1, 1 when a camera is selected
    // but has no frame.
    const int code = manager->getCameraIndex() == -1 ? 2 : 1;
    SendText(call,
             ImageReply(
                 call.reply, [manager](CameraImageStruct* image) { return manager->getPreviewImage(image); }, code));
}

void CameraHandler::GetSnapshotImage(MethodCall& call)
{
    CameraManager* manager = mManager;
    SendText(call,
             ImageReply(
                 call.reply, [manager](CameraImageStruct* image) { return manager->getSnapshotImage(image); }, 1));
}

void CameraHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    const std::string& method = request->Method();
    JSONDocument reply(request->Id());
    CameraHandler handler(CameraManager::getInstance());
    MethodCall call(*request, reply, completion);

    const MethodRow<CameraHandler>* row = FindMethod(kMethods, method);
    if (!row) {
        std::printf("!!!!!!!!!!!!! Unsupported Handler Function: %s:%s\n", request->Object().c_str(), method.c_str());
        std::fflush(stdout);
    }
    // The row may be null here; kReplies then selects the bare reply.
    AnswerCall(handler, row, kReplies, call);
}

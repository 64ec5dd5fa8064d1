#pragma once

#include "request/HandlerArgs.h"
#include "request/MethodTable.h"

#include "Codecs/RapidJSONHeaders.h"

#include <string>
#include <vector>

class CameraManager;
struct CameraImageStruct;

// The page object "CameraHandler": the camera list, opening and closing a
// camera, capture, and the newest frame as a preview, a snapshot or JPEG
// Base64 text. Runs on pooled threads, several requests at once; the images
// are written into their reply while the adapter's image mutex is held.
class CameraHandler
{
public:
    // The dispatcher's entry.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    // The names of the methods it answers.
    static std::vector<std::string> MethodNames();

    // The image object: "data" (the pixel text as a JSON string), "width", "height", "format". The text
    // is referenced, not copied: the object is used while the image is valid.
    static rapidjson::Value jsonifyCameraImage(const CameraImageStruct& image,
                                               rapidjson::Document::AllocatorType& allocator);

private:
    explicit CameraHandler(CameraManager* manager) : mManager(manager) {}

    // The methods the handler answers; a refused request gets the invalid-params error.
    static const MethodRow<CameraHandler> kMethods[];
    // A refused request gets the invalid-params error, a name in no row the bare reply.
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::AddError, ReplyPolicy::Unknown::BareReply};
    void GetCameraList(MethodCall& call);
    void Initialize(MethodCall& call);
    void Deinitialize(MethodCall& call);
    void StartCamera(MethodCall& call);
    void StopCamera(MethodCall& call);
    void GetImageBufferBase64(MethodCall& call);
    // The image is written into the reply text while it is valid; the
    // text goes out after.
    void GetPreviewImage(MethodCall& call);
    void GetSnapshotImage(MethodCall& call);

    CameraManager* mManager;
};

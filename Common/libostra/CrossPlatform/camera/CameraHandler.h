#pragma once

#include "request/HandlerArgs.h"

#include "Codecs/RapidJSONHeaders.h"

#include <string>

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

    // The image object: "data" (the pixel text as a JSON string), "width", "height", "format". The text
    // is referenced, not copied: the object is used while the image is valid.
    static rapidjson::Value jsonifyCameraImage(const CameraImageStruct& image,
                                               rapidjson::Document::AllocatorType& allocator);

    static constexpr int kInvalidParams = -32602;
};

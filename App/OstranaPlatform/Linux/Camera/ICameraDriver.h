#pragma once

#include <string>
#include <vector>

// One capture session on one of the computer's cameras, as the camera
// adapter drives it. The newest frame is kept until a newer one replaces it,
// also across stop and teardown.
class ICameraDriver
{
public:
    virtual ~ICameraDriver() = default;

    // The cameras' localized names (UTF-8), in the platform's device order.
    virtual std::vector<std::string> getCameraNames() = 0;
    virtual bool isVideoCaptureAuthorized() = 0;
    // Opens the camera at the index (-1: the first): 0 opened; -1 no such camera, no permission or no input;
    // -2 the camera cannot be loaded; -3 it takes no frame format the driver reads. Any earlier session goes.
    virtual int initialize(int index) = 0;
    // Stops and closes the session; the index becomes -1.
    virtual void deinitialize() = 0;
    virtual void startCamera() = 0;
    virtual void stopCamera() = 0;
    // The index given to the last successful initialize, -1 when none.
    virtual int getCameraIndex() const = 0;
    // The newest frame as 640 x 480 pixels of 4 bytes R, G, B, A, rows from the top, into destination
    // (1,228,800 bytes); false, and destination untouched, before the first frame.
    virtual bool getImageBuffer(unsigned char* destination) = 0;
    // The newest frame as JPEG in Base64 text; empty before the first frame.
    virtual std::string getBase64ImageBuffer() = 0;
};

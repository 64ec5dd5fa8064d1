#pragma once

#include "Threads/ZMutex.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ICameraDriver;
class LinuxCameraDriver;

// An image handed out by the camera adapter: the bytes stay the adapter's and
// are valid until its next image operation.
struct CameraImageStruct
{
    const unsigned char* data = nullptr;
    size_t length = 0;
    int width = 0;
    int height = 0;
    // "json/rgba" for pixel text, "rgba" for raw pixels.
    const char* format = nullptr;
};

// The platform side of the camera service: the driver and two buffers,
// allocated once at their largest size and zero-filled, from which the
// images are handed out. The capture size is fixed at 640 x 480.
//
// Image operations share the buffers: each one holds imageMutex(), and a
// caller that uses what it handed out holds it too, from the operation to the
// last use of the image.
class CameraAdapter
{
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;
    // The longest pixel text of a frame plus one spare byte.
    static constexpr size_t kTextBytes = 4915202;
    static const char* const kPixelTextFormat;
    static const char* const kRawFormat;

    static CameraAdapter* getInstance();
    ~CameraAdapter();
    CameraAdapter(const CameraAdapter&) = delete;
    CameraAdapter& operator=(const CameraAdapter&) = delete;

    // Appends the cameras' names (UTF-8) in device order; the list is not cleared first.
    void getCameraList(std::vector<std::string>& names);
    // The driver's open status (0 opened).
    int initialize(int index);
    void deinitialize();
    // Always 0.
    int startCamera();
    void stopCamera();
    int getCameraIndex();
    // The newest frame as JPEG in Base64 text, empty before the first frame.
    void getImageBufferBase64(std::string& text);

    // Each fills the record (a new, zero-filled one when given none, which the caller then owns) and returns
    // it: the pixel text of the newest frame, 640 x 480 or halved to 320 x 240, or the frame's pixels as
    // B, G, R, A. Before the first frame the frame buffer keeps what it held.
    CameraImageStruct* getSnapshotImage(CameraImageStruct* image);
    CameraImageStruct* getPreviewImage(CameraImageStruct* image);
    CameraImageStruct* getRawSnapshotDataImage(CameraImageStruct* image);

    ZRecursiveMutex& imageMutex() { return mImageMutex; }

    // The driver in use; null puts the platform's own back (tests give a fake, which they keep).
    void setDriver(ICameraDriver* driver);
    ICameraDriver* getDriver();

private:
    CameraAdapter();
    // Pixel text of the frame buffer's first width x height pixels into the text buffer.
    CameraImageStruct* HandOutText(CameraImageStruct* image, int width, int height);
    void RefreshFrame();

    std::unique_ptr<unsigned char[]> mFrameBuffer;
    std::unique_ptr<char[]> mTextBuffer;
    std::unique_ptr<LinuxCameraDriver> mPlatformDriver;
    ICameraDriver* mDriver = nullptr;
    // Opening, closing, starting and stopping take turns.
    ZMutex mControlMutex;
    ZMutex mDriverMutex;
    ZRecursiveMutex mImageMutex;
};

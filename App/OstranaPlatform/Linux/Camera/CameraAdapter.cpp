/*
 * Hands out camera images from two buffers that are reused for each request. An image operation
 * takes the image mutex, has the driver copy its newest frame into the frame buffer, reworks the
 * pixels there, and returns a record that points into one of the buffers. Session control goes to
 * the driver under a separate mutex, so opening a camera does not hold up image requests at this
 * level.
 */
#include "Camera/CameraAdapter.h"

#include "Camera/CameraPixels.h"
#include "Camera/LinuxCameraDriver.h"

#include "Threads/ZMutex.h"
#include <QtDebug>

#include <utility>

// For 640 x 480 the frame has 1,228,800 bytes: three digits each make 3,686,400, the commas
// 1,228,799 and the brackets 2. With the spare byte that is 4,915,202.
static_assert(CameraAdapter::kTextBytes
                      == CameraPixels::MaxTextLength(size_t(CameraAdapter::kWidth) * CameraAdapter::kHeight) + 1,
              "the text buffer holds the longest pixel text of a frame and one spare byte");

const char* const CameraAdapter::kPixelTextFormat = "json/rgba";
const char* const CameraAdapter::kRawFormat = "rgba";

CameraAdapter* CameraAdapter::getInstance()
{
    static CameraAdapter cameraAdapter;
    return &cameraAdapter;
}

CameraAdapter::CameraAdapter()
    : mFrameBuffer(new unsigned char[kFrameBytes]())
    , mTextBuffer(new char[kTextBytes]())
    , mPlatformDriver(std::make_unique<LinuxCameraDriver>())
{
}

// Defined here because the header only declares LinuxCameraDriver, and unique_ptr needs the whole
// type to delete it.
CameraAdapter::~CameraAdapter() = default;

// Used by the tests; nothing in the core calls it.
void CameraAdapter::setDriver(ICameraDriver* driver)
{
    ZMutexLocker lock(&mDriverMutex);
    mDriver = driver;
}

ICameraDriver* CameraAdapter::getDriver()
{
    // The lock covers the choice of the pointer, not the calls made on the driver afterwards, so a
    // driver that was set must stay alive while calls may still be using it.
    ZMutexLocker lock(&mDriverMutex);
    return mDriver ? mDriver : mPlatformDriver.get();
}

void CameraAdapter::getCameraList(std::vector<std::string>& names)
{
    for (std::string& name : getDriver()->getCameraNames())
        names.push_back(std::move(name));
}

int CameraAdapter::initialize(int index)
{
    ZMutexLocker lock(&mControlMutex);
    const int status = getDriver()->initialize(index);
    if (status == -1)
        qWarning() << "Failed to start initialize camera! Disconnect/Reconnect or Reboot?";
    return status;
}

void CameraAdapter::deinitialize()
{
    ZMutexLocker lock(&mControlMutex);
    getDriver()->deinitialize();
}

int CameraAdapter::startCamera()
{
    ZMutexLocker lock(&mControlMutex);
    getDriver()->startCamera();
    return 0;
}

void CameraAdapter::stopCamera()
{
    ZMutexLocker lock(&mControlMutex);
    getDriver()->stopCamera();
}

int CameraAdapter::getCameraIndex()
{
    return getDriver()->getCameraIndex();
}

void CameraAdapter::getImageBufferBase64(std::string& text)
{
    text = getDriver()->getBase64ImageBuffer();
}

void CameraAdapter::RefreshFrame()
{
    getDriver()->getImageBuffer(mFrameBuffer.get());
}

CameraImageStruct* CameraAdapter::HandOutText(CameraImageStruct* image, int width, int height)
{
    // jsonifyBitmap moves this pointer past the closing bracket, which gives the length below. The
    // text has no terminating zero, so readers must go by the length: one opaque black pixel is
    // [0,0,0,255], 11 characters.
    char* out = mTextBuffer.get();
    CameraPixels::jsonifyBitmap(out, mFrameBuffer.get(), width, height);
    if (!image)
        image = new CameraImageStruct();
    image->data = reinterpret_cast<const unsigned char*>(mTextBuffer.get());
    image->length = size_t(out - mTextBuffer.get());
    image->width = width;
    image->height = height;
    image->format = kPixelTextFormat;
    return image;
}

CameraImageStruct* CameraAdapter::getSnapshotImage(CameraImageStruct* image)
{
    ZMutexLocker lock(&mImageMutex);
    RefreshFrame();
    return HandOutText(image, kWidth, kHeight);
}

CameraImageStruct* CameraAdapter::getPreviewImage(CameraImageStruct* image)
{
    ZMutexLocker lock(&mImageMutex);
    RefreshFrame();
    // Halving in place leaves the 320 x 240 result in the first 307,200 bytes of the buffer, the
    // part that HandOutText then reads.
    CameraPixels::downScale2(mFrameBuffer.get(), kWidth, kHeight);
    return HandOutText(image, kWidth / 2, kHeight / 2);
}

CameraImageStruct* CameraAdapter::getRawSnapshotDataImage(CameraImageStruct* image)
{
    ZMutexLocker lock(&mImageMutex);
    RefreshFrame();
    unsigned char* pixels = mFrameBuffer.get();
    // R, G, B, A becomes B, G, R, A: a 32-bit ARGB value per pixel in little-endian memory.
    for (size_t i = 0; i < kFrameBytes; i += 4)
        std::swap(pixels[i], pixels[i + 2]);
    if (!image)
        image = new CameraImageStruct();
    // Points at the frame buffer itself, not at a copy, so the next refresh writes over these
    // pixels.
    image->data = pixels;
    image->length = kFrameBytes;
    image->width = kWidth;
    image->height = kHeight;
    image->format = kRawFormat;
    return image;
}

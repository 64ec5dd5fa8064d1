#pragma once

#include "Camera/LinuxCameraDriver.h"

#include <QImage>
#include "Threads/ZMutex.h"
#include <QStringList>
#include <QVideoFrame>

#include <string>
#include <utility>
#include <vector>

namespace OstranaTest {

// A camera driver for tests: no platform camera; the cameras are the names a
// test gives, opening answers the scripted status, and the test delivers the
// frames a capture session would. The frames go through the driver's own
// newest-frame slot and conversions. The calls are recorded in order
// ("initialize(-1)", "startCamera", ...).
class FakeCameraDriver : public LinuxCameraDriver
{
public:
    FakeCameraDriver() = default;
    explicit FakeCameraDriver(std::vector<std::string> names) : mNames(std::move(names)) {}
    ~FakeCameraDriver() override { SetCameraIndex(-1); }

    std::vector<std::string> getCameraNames() override
    {
        ZMutexLocker lock(&mMutex);
        return mNames;
    }
    // The scripted status when one is set; else -1 for no camera at the index, 0 opened.
    int initialize(int index) override
    {
        ZMutexLocker lock(&mMutex);
        mCalls << QStringLiteral("initialize(%1)").arg(index);
        if (mStatus != 0)
            return mStatus;
        if (mNames.empty() || index < -1 || index >= int(mNames.size()))
            return -1;
        SetCameraIndex(index);
        return 0;
    }
    void deinitialize() override
    {
        ZMutexLocker lock(&mMutex);
        mCalls << QStringLiteral("deinitialize");
        SetCameraIndex(-1);
    }
    void startCamera() override { Record(QStringLiteral("startCamera")); }
    void stopCamera() override { Record(QStringLiteral("stopCamera")); }

    // A frame as the capture session's frame thread hands it over.
    void Deliver(const QImage& image) { captureOutput(QVideoFrame(image)); }
    // A frame of one colour.
    static QImage Solid(int width, int height, QRgb colour)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    }

    void SetNames(std::vector<std::string> names)
    {
        ZMutexLocker lock(&mMutex);
        mNames = std::move(names);
    }
    void SetStatus(int status)
    {
        ZMutexLocker lock(&mMutex);
        mStatus = status;
    }
    QStringList Calls() const
    {
        ZMutexLocker lock(&mMutex);
        return mCalls;
    }

private:
    void Record(const QString& call)
    {
        ZMutexLocker lock(&mMutex);
        mCalls << call;
    }

    mutable ZMutex mMutex;
    std::vector<std::string> mNames;
    int mStatus = 0;
    QStringList mCalls;
};

} // namespace OstranaTest

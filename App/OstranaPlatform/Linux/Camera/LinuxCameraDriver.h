#pragma once

#include "Camera/ICameraDriver.h"

#include <QByteArray>
#include "Threads/ZMutex.h"
#include <QVideoFrame>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCamera;
class QImage;
class QObject;
class QThread;
class CameraFrameSurface;

// The computer's cameras through Qt Multimedia: a QCamera at 640 x 480 feeds
// a video surface on the driver's own frame thread; each frame replaces the
// newest one, which the image operations convert outside the lock. Camera
// access needs no permission here.
class LinuxCameraDriver : public ICameraDriver
{
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    LinuxCameraDriver();
    ~LinuxCameraDriver() override;
    LinuxCameraDriver(const LinuxCameraDriver&) = delete;
    LinuxCameraDriver& operator=(const LinuxCameraDriver&) = delete;

    std::vector<std::string> getCameraNames() override;
    bool isVideoCaptureAuthorized() override { return true; }
    int initialize(int index) override;
    // Waits at most 10 s for the frame thread to end; returns at once when nothing was opened.
    void deinitialize() override;
    void startCamera() override;
    void stopCamera() override;
    int getCameraIndex() const override { return mCameraIndex; }
    bool getImageBuffer(unsigned char* destination) override;
    std::string getBase64ImageBuffer() override;

    // The frame callbacks (on the frame thread for the camera's frames).
    void captureOutput(const QVideoFrame& frame);

    // Standard Base64 without line breaks.
    static std::string base64ForData(const QByteArray& bytes);
    // The image as the fixed 640 x 480 pixels R, G, B, A: an image of another size is scaled to it first.
    static bool CopyFrame(const QImage& image, unsigned char* destination);

protected:
    // A reference to the newest frame; invalid before the first.
    QVideoFrame CurrentFrame() const;
    // Used by the tests; nothing in the core calls it.
    void SetCameraIndex(int index) { mCameraIndex = index; }

private:
    // Runs the work on the frame thread and waits for it.
    void OnFrameThread(const std::function<void()>& work);
    // The camera and its surface go, stopped, on the frame thread; the thread stays.
    void ReleaseSession();

    mutable ZMutex mFrameMutex;
    QVideoFrame mCurrentSampleBuffer;
    std::unique_ptr<QThread> mThread;
    QObject* mContext = nullptr;
    QCamera* mCaptureSession = nullptr;
    CameraFrameSurface* mCaptureDecompressedVideoOutput = nullptr;
    std::atomic<int> mCameraIndex{-1};
};

/*
 * Runs one camera session on a thread of its own and keeps the newest frame for readers on other
 * threads. The control methods pass their work to that thread and block until it is done, so the
 * camera and its surface are created, used and deleted there. Frames come in through the surface
 * to captureOutput, which swaps them in under the frame mutex. Readers take a shared handle to the
 * current frame and convert it outside the lock, either to fixed-size R, G, B, A pixels or to JPEG
 * text.
 */
#include "Camera/LinuxCameraDriver.h"
#include "Threads/ZInvoke.h"

#include <QAbstractVideoSurface>
#include <QBuffer>
#include <QCamera>
#include <QCameraInfo>
#include <QCameraViewfinderSettings>
#include <QEventLoop>
#include <QImage>
#include <QMetaObject>
#include "Threads/ZMutex.h"
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <cstring>

namespace {

// How long a camera may take to load before it counts as failing.
const int kLoadTimeoutMs = 5000;
// Limits how long deinitialize waits for the frame thread to end.
const unsigned long kTeardownWaitMs = 10000;

} // namespace

// The frame output: every frame the camera presents goes to the driver.
class CameraFrameSurface : public QAbstractVideoSurface
{
public:
    explicit CameraFrameSurface(LinuxCameraDriver* driver) : mDriver(driver) {}

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType type) const override
    {
        // Only frames in ordinary memory are accepted; for other handle types the empty list tells
        // the camera that nothing fits.
        if (type != QAbstractVideoBuffer::NoHandle)
            return {};
        // The formats QVideoFrame::image converts.
        return {QVideoFrame::Format_ARGB32, QVideoFrame::Format_ARGB32_Premultiplied, QVideoFrame::Format_RGB32,
                QVideoFrame::Format_RGB24,  QVideoFrame::Format_RGB565,               QVideoFrame::Format_BGRA32,
                QVideoFrame::Format_BGR32,  QVideoFrame::Format_YUV420P,              QVideoFrame::Format_YV12,
                QVideoFrame::Format_NV12,   QVideoFrame::Format_NV21,                 QVideoFrame::Format_UYVY,
                QVideoFrame::Format_YUYV,   QVideoFrame::Format_Jpeg};
    }
    bool present(const QVideoFrame& frame) override
    {
        // The pointer is read once, so the test and the call see the same value even if Detach
        // clears it in between.
        if (LinuxCameraDriver* driver = mDriver)
            driver->captureOutput(frame);
        return true;
    }
    // No frame reaches the driver from now on.
    void Detach() { mDriver = nullptr; }

private:
    // Not owned. Atomic because Detach and present may run on different threads.
    std::atomic<LinuxCameraDriver*> mDriver;
};

LinuxCameraDriver::LinuxCameraDriver() = default;

LinuxCameraDriver::~LinuxCameraDriver()
{
    // The qualified name calls this class's own version without virtual dispatch. The session must
    // end here, while the frame members that captureOutput writes still exist.
    LinuxCameraDriver::deinitialize();
}

// The position in this list is the index that initialize takes, but each call asks the system
// anew, so plugging or unplugging a camera in between can shift the positions.
std::vector<std::string> LinuxCameraDriver::getCameraNames()
{
    std::vector<std::string> names;
    for (const QCameraInfo& camera : QCameraInfo::availableCameras())
        names.push_back(camera.description().toUtf8().toStdString());
    return names;
}

// Blocks until the work has run, which is why callers may capture locals by reference. It must not
// be called from the frame thread itself: a blocking call to one's own thread never returns.
// Before the first initialize there is no context and the work is skipped.
void LinuxCameraDriver::OnFrameThread(const std::function<void()>& work)
{
    if (!mContext)
        return;
    ZInvokeMethod(mContext, work, Qt::BlockingQueuedConnection);
}

void LinuxCameraDriver::ReleaseSession()
{
    if (!mContext)
        return;
    // The order matters: the surface is cut off from the driver first, then the camera stops and
    // lets go of the surface, and only then are both deleted. A session that failed halfway may
    // have no surface, which the null checks and delete allow for. The thread and the newest frame
    // are kept.
    OnFrameThread([this] {
        if (mCaptureDecompressedVideoOutput)
            mCaptureDecompressedVideoOutput->Detach();
        if (mCaptureSession) {
            if (mCaptureSession->state() == QCamera::ActiveState)
                mCaptureSession->stop();
            // The cast picks one of the setViewfinder overloads; a bare nullptr would be
            // ambiguous.
            mCaptureSession->setViewfinder(static_cast<QAbstractVideoSurface*>(nullptr));
        }
        delete mCaptureSession;
        delete mCaptureDecompressedVideoOutput;
    });
    mCaptureSession = nullptr;
    mCaptureDecompressedVideoOutput = nullptr;
}

int LinuxCameraDriver::initialize(int index)
{
    ReleaseSession();
    const QList<QCameraInfo> cameras = QCameraInfo::availableCameras();
    // With two cameras, -1, 0 and 1 pass and 2 is refused. The earlier session is already gone by
    // then.
    if (cameras.isEmpty() || index < -1 || index >= cameras.size())
        return -1;
    if (!isVideoCaptureAuthorized())
        return -1;
    // The thread is started once and reused by later sessions until deinitialize ends it. The
    // context has no parent, since an object with a parent cannot be moved to another thread.
    if (!mThread) {
        mThread = std::make_unique<QThread>();
        mThread->setObjectName(QStringLiteral("com.Torvu.Ostrana.videoCameraQueue"));
        mThread->start();
        mContext = new QObject;
        mContext->moveToThread(mThread.get());
    }
    const QCameraInfo info = cameras.at(index < 0 ? 0 : index);
    int status = 0;
    OnFrameThread([&] {
        auto* camera = new QCamera(info);
        // Stored before the first check, so that ReleaseSession can delete the camera whichever
        // step fails.
        mCaptureSession = camera;
        if (!camera->isAvailable() || camera->error() != QCamera::NoError) {
            status = -2;
            return;
        }
        QObject::connect(camera, &QCamera::errorOccurred, camera, [camera](QCamera::Error) {
            qWarning().noquote() << "------------------------------------------\n"
                                 << camera->errorString() << "\n------------------------------------------";
        });
        QObject::connect(camera, &QCamera::stateChanged, camera, [](QCamera::State state) {
            qDebug() << (state == QCamera::ActiveState ? "didStartRunning" : "didStopRunning");
        });
        // Loading may finish later, so a local event loop waits for the loaded status, an error or
        // the time limit. The signals are connected before load() so that none is missed.
        if (camera->status() != QCamera::LoadedStatus) {
            QEventLoop loop;
            QObject::connect(camera, &QCamera::statusChanged, &loop, [&loop](QCamera::Status s) {
                if (s == QCamera::LoadedStatus)
                    loop.quit();
            });
            QObject::connect(camera, &QCamera::errorOccurred, &loop, &QEventLoop::quit);
            QTimer::singleShot(kLoadTimeoutMs, &loop, &QEventLoop::quit);
            camera->load();
            // Checked again because load() may have finished or failed at once; its quit() would
            // then have come before exec() and been lost, costing the full time limit.
            if (camera->status() != QCamera::LoadedStatus && camera->error() == QCamera::NoError)
                loop.exec();
        }
        // Also catches the time limit: the loop ended, but the camera is still not loaded.
        if (camera->status() != QCamera::LoadedStatus || camera->error() != QCamera::NoError) {
            status = -2;
            return;
        }
        auto* surface = new CameraFrameSurface(this);
        mCaptureDecompressedVideoOutput = surface;
        const QList<QVideoFrame::PixelFormat> readable = surface->supportedPixelFormats(QAbstractVideoBuffer::NoHandle);
        const QList<QVideoFrame::PixelFormat> offered = camera->supportedViewfinderPixelFormats();
        QCameraViewfinderSettings settings;
        settings.setResolution(kWidth, kHeight);
        // A camera that lists no formats is not refused here: the settings then carry just the
        // resolution, and the error check after setViewfinder decides.
        bool taken = offered.isEmpty();
        // The camera's own order decides: the first offered format that the surface can read is
        // taken.
        for (QVideoFrame::PixelFormat format : offered)
            if (readable.contains(format)) {
                settings.setPixelFormat(format);
                taken = true;
                break;
            }
        if (!taken) {
            status = -3;
            return;
        }
        camera->setViewfinderSettings(settings);
        camera->setViewfinder(static_cast<QAbstractVideoSurface*>(surface));
        if (camera->error() != QCamera::NoError)
            status = -3;
    });
    // Cleaning up has to wait until the work above has returned, because ReleaseSession makes a
    // blocking call to the same thread.
    if (status != 0) {
        ReleaseSession();
        return status;
    }
    mCameraIndex = index;
    return 0;
}

void LinuxCameraDriver::startCamera()
{
    OnFrameThread([this] {
        if (mCaptureSession)
            mCaptureSession->start();
    });
}

void LinuxCameraDriver::stopCamera()
{
    OnFrameThread([this] {
        // Only the flow of frames ends; the camera stays open, so startCamera can resume without
        // another initialize.
        if (mCaptureSession)
            mCaptureSession->stop();
    });
}

void LinuxCameraDriver::deinitialize()
{
    mCameraIndex = -1;
    // Nothing was opened: no thread to wait for.
    if (!mThread)
        return;
    // Must come before quit(): once the thread's event loop has ended, the blocking call inside
    // would wait forever.
    ReleaseSession();
    mThread->quit();
    if (mThread->wait(kTeardownWaitMs)) {
        qDebug() << "sampleQueueCleared";
        // The thread has ended: its context goes from here.
        delete mContext;
        mContext = nullptr;
        mThread.reset();
    } else {
        // A thread that did not end is left running rather than destroyed under its own feet.
        qWarning() << "LinuxCameraDriver::deinitialize: the frame queue did not finish within 10 s";
        // The context is not deleted, since the running thread may still use it. With both
        // pointers empty, the next initialize starts a new thread and context.
        mContext = nullptr;
        (void)mThread.release();
    }
}

void LinuxCameraDriver::captureOutput(const QVideoFrame& frame)
{
    QVideoFrame replaced;
    {
        ZMutexLocker lock(&mFrameMutex);
        // Copying a QVideoFrame shares its buffer rather than the pixels, so the lock is held only
        // briefly.
        replaced = mCurrentSampleBuffer;
        mCurrentSampleBuffer = frame;
    }
    // The frame replaced is released outside the lock.
}

// The returned handle keeps the frame's buffer alive even if a newer frame replaces it while the
// caller is converting.
QVideoFrame LinuxCameraDriver::CurrentFrame() const
{
    ZMutexLocker lock(&mFrameMutex);
    return mCurrentSampleBuffer;
}

bool LinuxCameraDriver::CopyFrame(const QImage& image, unsigned char* destination)
{
    if (image.isNull() || !destination)
        return false;
    // Other sizes are stretched without keeping their proportions: 1280 x 720 is squeezed to 640 x
    // 480.
    QImage frame = image.size() == QSize(kWidth, kHeight)
                           ? image
                           : image.scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Output rows are packed at 2,560 bytes each, so the last row starts at byte 1,226,240.
    const int rowBytes = kWidth * 4;
    const QImage::Format format = frame.format();
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied) {
        // The usual camera forms, written straight into the buffer as R, G, B, A (alpha premultiplied).
        const bool premultiply = format == QImage::Format_ARGB32;
        for (int row = 0; row < kHeight; ++row) {
            const QRgb* in = reinterpret_cast<const QRgb*>(frame.constScanLine(row));
            unsigned char* out = destination + row * rowBytes;
            for (int x = 0; x < kWidth; ++x) {
                // Plain ARGB is multiplied by its alpha here: red 255 at alpha 128 becomes 128.
                // RGB32 has no meaningful alpha, so 255 is written for it.
                const QRgb pixel = premultiply ? qPremultiply(in[x]) : in[x];
                *out++ = static_cast<unsigned char>(qRed(pixel));
                *out++ = static_cast<unsigned char>(qGreen(pixel));
                *out++ = static_cast<unsigned char>(qBlue(pixel));
                *out++ = static_cast<unsigned char>(format == QImage::Format_RGB32 ? 255 : qAlpha(pixel));
            }
        }
        return true;
    }
    frame = frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (frame.isNull())
        return false;
    // Copied row by row because the image's rows may be padded, while the destination's are not.
    for (int row = 0; row < kHeight; ++row)
        std::memcpy(destination + row * rowBytes, frame.constScanLine(row), size_t(rowBytes));
    return true;
}

bool LinuxCameraDriver::getImageBuffer(unsigned char* destination)
{
    const QVideoFrame frame = CurrentFrame();
    if (!frame.isValid())
        return false;
    return CopyFrame(frame.image(), destination);
}

std::string LinuxCameraDriver::getBase64ImageBuffer()
{
    const QVideoFrame frame = CurrentFrame();
    const QImage image = frame.isValid() ? frame.image() : QImage();
    // Covers both a missing first frame and a frame that Qt could not convert to an image.
    if (image.isNull()) {
        qDebug() << "imageBuffer is nil";
        return std::string();
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // The frame is encoded at the camera's own size, without the scaling that CopyFrame does.
    if (!image.save(&buffer, "JPG"))
        return std::string();
    return base64ForData(jpeg);
}

std::string LinuxCameraDriver::base64ForData(const QByteArray& bytes)
{
    return bytes.toBase64().toStdString();
}

/*
 * Forwards camera calls to the adapter, writes the raw snapshot to an image file and watches the
 * list of cameras with a repeating timer. Each tick fetches the names, compares them with the
 * cached list and, on a difference, replaces the cache before raising CamerasChanged. Name lookups
 * by index read that cache, not the devices, so they find nothing until a poll has filled it.
 * Starting the timer first stops a running one, and Shutdown ends polling before it closes the
 * camera.
 */
#include "camera/CameraManager.h"

#include "Camera/CameraAdapter.h"

#include "Events/ZDelegate.h"
#include "System/ZFileSave.h"
#include <QBuffer>
#include <QFileInfo>

#include <QImage>
#include "Threads/ZMutex.h"
#include <QSet>
#include <QtDebug>

namespace {

using TimerDelegate = ZTwoArgDelegate<CameraManager, CameraManager, ZTimer&, ZTimerElapsedEventArgs&>;

// Case folding lets names that differ only in case, such as "Front" and "FRONT", compare equal.
QString Folded(const std::string& name)
{
    return QString::fromUtf8(name.data(), int(name.size())).toCaseFolded();
}

} // namespace

CameraManager* CameraManager::getInstance()
{
    // Kept to the end of the process: a view model destroyed late still stops its polling here.
    static CameraManager* cameraManager = new CameraManager;
    return cameraManager;
}

CameraManager::CameraManager() = default;

CameraManager::~CameraManager()
{
    StopCameraTimer();
}

void CameraManager::getCameraList(std::vector<std::string>& names)
{
    CameraAdapter::getInstance()->getCameraList(names);
}

int CameraManager::initialize(int index)
{
    return CameraAdapter::getInstance()->initialize(index);
}

void CameraManager::deinitialize()
{
    CameraAdapter::getInstance()->deinitialize();
}

int CameraManager::startCamera()
{
    return CameraAdapter::getInstance()->startCamera();
}

void CameraManager::stopCamera()
{
    CameraAdapter::getInstance()->stopCamera();
}

int CameraManager::getCameraIndex()
{
    return CameraAdapter::getInstance()->getCameraIndex();
}

void CameraManager::getImageBufferBase64(std::string& text)
{
    CameraAdapter::getInstance()->getImageBufferBase64(text);
}

CameraImageStruct* CameraManager::getPreviewImage(CameraImageStruct* image)
{
    return CameraAdapter::getInstance()->getPreviewImage(image);
}

CameraImageStruct* CameraManager::getSnapshotImage(CameraImageStruct* image)
{
    return CameraAdapter::getInstance()->getSnapshotImage(image);
}

// Wraps the adapter's pixels in a QImage at 4 bytes a pixel, so a row of 640 pixels takes 2560
// bytes, with no padding between rows. Encoding comes before any file access: a failure there
// returns false and leaves an existing file of that name untouched.
bool CameraManager::saveNewSnapshotImage(const std::string& fileName)
{
    CameraAdapter* adapter = CameraAdapter::getInstance();
    // Lasts to the end of the function, because the wrapped image reads the adapter's memory while
    // it is encoded.
    ZMutexLocker lock(&adapter->imageMutex());
    CameraImageStruct image;
    if (!adapter->getRawSnapshotDataImage(&image) || !image.data || image.length == 0)
        return false;
    // The pixels stay the adapter's: wrapped, not copied.
    const QImage wrapped(image.data, image.width, image.height, image.width * 4, QImage::Format_ARGB32);
    const QString name = QString::fromUtf8(fileName.data(), int(fileName.size()));
    qDebug().noquote() << QStringLiteral("Inside CameraManager::saveNewSnapshotImage with imageFileName = ") + name;
    // Encoded in memory in the format the name's suffix gives, then saved
    // whole: a full disk leaves no cut-short image in the workbook.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format pointer belongs to a temporary byte array that lives until the end of this
    // expression, so it must not be stored for later use. "Photo.PNG" gives "png".
    if (!wrapped.save(&buffer, QFileInfo(name).suffix().toLower().toLatin1().constData()))
        return false;
    return ZFileSave::WriteWhole(name, bytes);
}

bool CameraManager::getVideoCameraName(int index, QString& name) const
{
    if (index < 0 || size_t(index) >= mCameraList.size())
        return false;
    const std::string& found = mCameraList[size_t(index)];
    name = QString::fromUtf8(found.data(), int(found.size()));
    return true;
}

void CameraManager::StartCameraTimer()
{
    // An unpaired start does not leave a second timer polling.
    StopCameraTimer();
    mCameraTimer = std::make_unique<ZTimer>(TimerRepeat::Repeating);
    mCameraTimer->Elapsed.Subscribe(TimerDelegate(this, &CameraManager::OnCameraTimerElapsed));
    mCameraTimer->SetInterval(kCameraPollingIntervalMs);
    mCameraTimer->Start();
}

void CameraManager::StopCameraTimer()
{
    if (!mCameraTimer || !mCameraTimer->IsActive())
        return;
    mCameraTimer->Stop();
    // A new delegate with the same object and method stands for the one subscribed at the start;
    // the two have to stay identical for the removal to work.
    mCameraTimer->Elapsed.Unsubscribe(TimerDelegate(this, &CameraManager::OnCameraTimerElapsed));
}

void CameraManager::Shutdown()
{
    StopCameraTimer();
    mCameraTimer.reset();
    deinitialize();
}

void CameraManager::OnCameraTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs&)
{
    bool changed = false;
    // getCameraList appends, so it can fill the cache directly only while the cache is empty;
    // otherwise a separate list is needed. Finding no camera again is not a change.
    if (mCameraList.empty()) {
        getCameraList(mCameraList);
        changed = !mCameraList.empty();
    } else {
        std::vector<std::string> fresh;
        getCameraList(fresh);
        // Lists of one camera or none are always taken as the same.
        bool differ = fresh.size() != mCameraList.size();
        // With "A", "B" cached, a fresh "B", "A" fails the ordered match but passes the unordered
        // one, so the cache keeps its order and no event is raised. A different count skips both
        // matches.
        if (!differ && fresh.size() >= 2)
            differ = !PerformInOrderMatch(fresh, mCameraList) && !PerformOutOfOrderMatch(fresh, mCameraList);
        if (differ) {
            mCameraList = fresh;
            changed = true;
        }
    }
    // Raised after the cache is updated, so a subscriber that looks up a name gets the new list.
    if (changed && CamerasChanged.HasDelegates())
        CamerasChanged.Raise(*this);
    // The next tick comes a whole interval after this one was handled.
    timer.Restart();
}

// Case counts here, and extra names in the second list are ignored: "A" matches "A", "B". The
// caller therefore compares the sizes first.
bool CameraManager::PerformInOrderMatch(std::vector<std::string> first, std::vector<std::string> second)
{
    for (size_t i = 0; i < first.size(); ++i)
        if (i >= second.size() || first[i] != second[i])
            return false;
    return true;
}

// Puts the first list's folded names in a set and looks up the second's by position: "Front",
// "Rear" matches "rear", "FRONT".
bool CameraManager::PerformOutOfOrderMatch(std::vector<std::string> first, std::vector<std::string> second)
{
    QSet<QString> names;
    for (const std::string& name : first)
        names.insert(Folded(name));
    for (size_t i = 0; i < first.size(); ++i)
        if (i >= second.size() || !names.contains(Folded(second[i])))
            return false;
    return true;
}

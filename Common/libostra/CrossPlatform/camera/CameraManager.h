#pragma once

#include "camera/ICameraManager.h"

#include "Events/ZEventHandlerHost.h"
#include "Timers/ZTimer.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

struct CameraImageStruct;

// The application's entry to the computer's cameras: it forwards to the
// camera adapter, saves snapshots as image files and, while its timer runs,
// polls the list of cameras every 5 s and raises CamerasChanged when the list
// differs from the cached one. The timer ticks, and the cached list is read,
// on the thread that started the timer (the data engine's).
class CameraManager : public ZEventHandlerHost, public ICameraManager
{
public:
    static CameraManager* getInstance();

    CameraManager();
    // Stops the timer.
    ~CameraManager() override;
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;

    // Appends the current camera names (UTF-8), in device order; the list is not cleared first.
    void getCameraList(std::vector<std::string>& names);
    int initialize(int index);
    void deinitialize();
    // Always 0.
    int startCamera();
    void stopCamera();
    int getCameraIndex();
    void getImageBufferBase64(std::string& text);
    // The adapter's images (see CameraAdapter); hold the adapter's image mutex while using them.
    CameraImageStruct* getPreviewImage(CameraImageStruct* image);
    CameraImageStruct* getSnapshotImage(CameraImageStruct* image);
    // Saves the raw snapshot as an image file, its format chosen by the name's extension; false when it
    // cannot be written.
    bool saveNewSnapshotImage(const std::string& fileName);
    // The cached list's name at the index; false for an index outside it (or before the first poll).
    bool getVideoCameraName(int index, QString& name) const;

    // Camera-list polling: each start is paired with a stop before the next start.
    void StartCameraTimer();
    void StopCameraTimer();
    void OnCameraTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);
    // The lists are the same: name by name in order (an empty first list always is).
    static bool PerformInOrderMatch(std::vector<std::string> first, std::vector<std::string> second);
    // Each of the second list's first names, as many as the first list has, is one of the first
    // list's names, compared without regard to case.
    static bool PerformOutOfOrderMatch(std::vector<std::string> first, std::vector<std::string> second);

    // The data engine's stop: the timer goes on its thread, and an open camera is closed.
    void Shutdown();

    // Read by the tests; the core never asks.
    const std::vector<std::string>& GetCachedCameraList() const { return mCameraList; }

    static const int kCameraPollingIntervalMs = 5000;

private:
    std::unique_ptr<ZTimer> mCameraTimer;
    std::vector<std::string> mCameraList;
};

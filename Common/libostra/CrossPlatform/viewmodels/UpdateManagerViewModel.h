#pragma once

#include "viewmodels/ViewModelBase.h"

#include "System/ZVersion.h"
#include "Timers/ZTimer.h"
#include "Updates/IFileDownloader.h"
#include "Updates/SoftwareUpdateState.h"

#include <QString>

#include <atomic>

class ZUpdateManager;

// The update view model's request functions: the page's "Function" codes.
enum class UpdateManagerViewModelFunction : int
{
    // The page asks only for the reply.
    NoOperation = 0,
    CheckForUpdates = 1,
    DownloadUpdate = 2,
    AbortDownload = 3,
    InstallUpdate = 4
};

// The software-update state as the page sees it, built fresh for each report.
struct UpdateManagerOptions
{
    // Read from the update manager; state 1 and 0.0.0.0 without one.
    UpdateManagerOptions();

    int mState = SoftwareUpdateState::NoUpdateAvailable;
    ZVersion mUpdateRevision;
    ZVersion mCurrentRevision;
    bool mDisableSoftwareUpdates = false;

    // The body of the page event's argument object; the auto-check flag is
    // that of the newest update view model.
    QString ToJSON() const;
};

// The page's view of the software update (view-model kind 9): check,
// download, cancel, install, and the state and progress of each step. The
// registry keeps one. Requests run on the data-engine thread; the update
// manager's events reach it through the relay UpdateManagerEvents, from
// whichever thread raises them.
class UpdateManagerViewModel : public ViewModelBase
{
public:
    explicit UpdateManagerViewModel(ExperimentUID id);
    ~UpdateManagerViewModel() override;

    void HandleRequest(const rapidjson::Value& params, JSONDocument& reply) override;
    void Save(QDomElement&) override {}
    void Open(QDomElement&) override {}

    void OnUpdateManagerStateChanged(ZUpdateManager* manager, SoftwareUpdateState::Enum state);
    void OnUpdateManagerDownloadProgress(const DownloadProgressEventArgs& args);
    void OnStateChangedTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);

    bool IsAutoCheckForUpdates() const { return mAutoCheckForUpdates; }
    // The newest instance's auto-check flag; false without one.
    static bool NewestAutoCheckForUpdates();

    // The newest instance, or null once it is gone.
    static std::atomic<UpdateManagerViewModel*> sInstance;

    static const char* const JSONKey_State;
    static const char* const JSONKey_CurrentRevision;
    static const char* const JSONKey_UpdateRevision;
    static const char* const JSONKey_AutoCheckForUpdatesComplete;
    static const char* const JSONKey_DisableSoftwareUpdates;
    static const char* const JSONKey_IsAutoCheckForUpdates;
    static const char* const JSONKey_BytesReceived;
    static const char* const JSONKey_BytesTotal;

    static const int kStateTimerInterval = 1500;

private:
    // False when the request's parameters are refused.
    bool Dispatch(int code, const rapidjson::Value& params);
    bool HandleCheckForUpdates(const rapidjson::Value& params);
    bool HandleDownloadUpdate();
    bool HandleAbortDownload();
    bool HandleInstallUpdate();

    ZTimer* mStateTimer;
    std::atomic<bool> mAutoCheckForUpdates{false};
    bool mFollowsManager = false;
};

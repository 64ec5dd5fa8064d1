#pragma once

#include "Events/ZEventHandlerHost.h"
#include "Updates/IFileDownloader.h"
#include "Updates/SoftwareUpdateState.h"

#include "Threads/ZMutex.h"

class UpdateManagerViewModel;
class ZUpdateManager;

// Brings the update manager's events to the update view model. The manager
// raises them on the GUI thread (download results, progress) and on the
// data-engine thread (what a request changes at once), while the view model
// is made and destroyed on the data-engine thread. The relay subscribes once,
// on the GUI thread when the manager is made; the view model enters and
// leaves it, and an event is handed on under the relay's mutex, so it never
// reaches a view model that is being destroyed.
class UpdateManagerEvents : public ZEventHandlerHost
{
public:
    // Subscribes to the manager unless already subscribed; program entry.
    static void Attach(ZUpdateManager* manager);
    // Unsubscribes; before the manager goes.
    static void Detach();

    static void Enter(UpdateManagerViewModel* viewModel);
    // Waits for an event being handed to it.
    static void Leave(UpdateManagerViewModel* viewModel);

    void OnStateChanged(ZUpdateManager* manager, SoftwareUpdateState::Enum state);
    void OnDownloadProgress(const DownloadProgressEventArgs& args);

private:
    UpdateManagerEvents() = default;
    static UpdateManagerEvents* Instance();

    ZMutex mMutex;
    ZUpdateManager* mManager = nullptr;
    UpdateManagerViewModel* mViewModel = nullptr;
};

/*
 * Passes the update manager's two events on to the view model that entered last. Attach and Detach
 * handle the subscription, while Enter and Leave change only the target pointer. Both handlers
 * hold mMutex for the whole call into the view model, so that call must not lead back to Enter or
 * Leave unless the mutex allows re-entry.
 */
#include "viewmodels/UpdateManagerEvents.h"

#include "viewmodels/UpdateManagerViewModel.h"

#include "Events/ZDelegate.h"
#include "Updates/ZUpdateManager.h"

#include "Threads/ZMutex.h"

namespace {

using Self = UpdateManagerEvents;
using StateDelegate = ZTwoArgDelegate<Self, Self, ZUpdateManager*, SoftwareUpdateState::Enum>;
using ProgressDelegate = ZOneArgDelegate<Self, Self, DownloadProgressEventArgs const&>;

} // namespace

UpdateManagerEvents* UpdateManagerEvents::Instance()
{
    // Created on first use and not deleted, so it still exists for a late Leave or Detach at
    // shutdown.
    static UpdateManagerEvents* const instance = new UpdateManagerEvents;
    return instance;
}

void UpdateManagerEvents::Attach(ZUpdateManager* manager)
{
    UpdateManagerEvents* relay = Instance();
    // A second Attach, even with another manager, changes nothing until Detach has cleared
    // mManager.
    if (!manager || relay->mManager)
        return;
    relay->mManager = manager;
    manager->StateChanged.Subscribe(StateDelegate(relay, &Self::OnStateChanged));
    manager->DownloadProgress.Subscribe(ProgressDelegate(relay, &Self::OnDownloadProgress));
}

void UpdateManagerEvents::Detach()
{
    UpdateManagerEvents* relay = Instance();
    ZUpdateManager* manager = relay->mManager;
    if (!manager)
        return;
    manager->StateChanged.Unsubscribe(StateDelegate(relay, &Self::OnStateChanged));
    manager->DownloadProgress.Unsubscribe(ProgressDelegate(relay, &Self::OnDownloadProgress));
    relay->mManager = nullptr;
}

void UpdateManagerEvents::Enter(UpdateManagerViewModel* viewModel)
{
    UpdateManagerEvents* relay = Instance();
    ZMutexLocker lock(&relay->mMutex);
    relay->mViewModel = viewModel;
}

void UpdateManagerEvents::Leave(UpdateManagerViewModel* viewModel)
{
    UpdateManagerEvents* relay = Instance();
    ZMutexLocker lock(&relay->mMutex);
    // A newer view model may have entered already, and an older one leaving must not clear its
    // pointer.
    if (relay->mViewModel == viewModel)
        relay->mViewModel = nullptr;
}

void UpdateManagerEvents::OnStateChanged(ZUpdateManager* manager, SoftwareUpdateState::Enum state)
{
    ZMutexLocker lock(&mMutex);
    if (mViewModel)
        mViewModel->OnUpdateManagerStateChanged(manager, state);
}

void UpdateManagerEvents::OnDownloadProgress(const DownloadProgressEventArgs& args)
{
    ZMutexLocker lock(&mMutex);
    if (mViewModel)
        mViewModel->OnUpdateManagerDownloadProgress(args);
}

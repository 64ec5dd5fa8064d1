/*
 * Answers the page's software-update requests and reports back through events. A request goes from
 * HandleRequest through Dispatch to one handler, which passes it to ZUpdateManager; the reply only
 * says that the request was accepted, and its outcome shows in StateChanged and DownloadProgress
 * events. Each StateChanged event carries a newly built UpdateManagerOptions. If no manager exists
 * at construction, a single-shot timer sends one such event instead.
 */
#include "viewmodels/UpdateManagerViewModel.h"

#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"
#include "request/ParamReader.h"
#include "viewmodels/UpdateManagerEvents.h"

#include "Events/ZDelegate.h"
#include "Updates/ZUpdateManager.h"

#include <QCoreApplication>
#include "Threads/ZMutex.h"
#include <QVariant>
#include <QtDebug>

// Being atomic does not keep the object alive, so code that calls through this pointer must hold
// InstanceMutex meanwhile, as NewestAutoCheckForUpdates does.
std::atomic<UpdateManagerViewModel*> UpdateManagerViewModel::sInstance{nullptr};

const char* const UpdateManagerViewModel::JSONKey_State = "State";
const char* const UpdateManagerViewModel::JSONKey_CurrentRevision = "CurrentRevision";
const char* const UpdateManagerViewModel::JSONKey_UpdateRevision = "UpdateRevision";
const char* const UpdateManagerViewModel::JSONKey_AutoCheckForUpdatesComplete = "AutoCheckForUpdatesComplete";
const char* const UpdateManagerViewModel::JSONKey_DisableSoftwareUpdates = "DisableSoftwareUpdates";
const char* const UpdateManagerViewModel::JSONKey_IsAutoCheckForUpdates = "IsAutoCheckForUpdates";
const char* const UpdateManagerViewModel::JSONKey_BytesReceived = "BytesReceived";
const char* const UpdateManagerViewModel::JSONKey_BytesTotal = "BytesTotal";

namespace {

using Self = UpdateManagerViewModel;
using TimerDelegate = ZTwoArgDelegate<Self, Self, ZTimer&, ZTimerElapsedEventArgs&>;

const char* const kStateChanged = "StateChanged";
const char* const kDownloadProgress = "DownloadProgress";

// Guards sInstance against its instance going while its flag is read.
ZMutex& InstanceMutex()
{
    // Built on the first call, which C++ makes thread-safe, so no order of static initialisation
    // matters.
    static ZMutex mutex;
    return mutex;
}

// Version 2, 1, 0 with build 45 becomes 2.1.0.45.
QString RevisionText(const ZVersion& version)
{
    return QStringLiteral("%1.%2.%3.%4")
            .arg(version.mMajor)
            .arg(version.mMinor)
            .arg(version.mRevision)
            .arg(version.mBuild);
}

} // namespace

UpdateManagerOptions::UpdateManagerOptions()
{
    if (ZUpdateManager* manager = ZUpdateManager::sInstance.get()) {
        mState = int(manager->GetState());
        mUpdateRevision = manager->GetUpdateRevision();
        mCurrentRevision = manager->GetCurrentVersion();
    }
    // Updates count as enabled without an application object, and also when the property was not
    // set, since an invalid QVariant converts to false.
    if (QCoreApplication* application = QCoreApplication::instance())
        mDisableSoftwareUpdates = application->property("DisableSoftwareUpdates").toBool();
}

QString UpdateManagerOptions::ToJSON() const
{
    return QStringLiteral("%1:%2,%3:'%4',%5:'%6',%7:%8,%9:%10")
            .arg(QLatin1String(Self::JSONKey_State), QString::number(mState),
                 QLatin1String(Self::JSONKey_CurrentRevision), RevisionText(mCurrentRevision),
                 QLatin1String(Self::JSONKey_UpdateRevision), RevisionText(mUpdateRevision),
                 QLatin1String(Self::JSONKey_AutoCheckForUpdatesComplete),
                 QLatin1String(Self::NewestAutoCheckForUpdates() ? "1" : "0"),
                 QLatin1String(Self::JSONKey_DisableSoftwareUpdates))
            .arg(QLatin1String(mDisableSoftwareUpdates ? "true" : "false"));
}

UpdateManagerViewModel::UpdateManagerViewModel(ExperimentUID id)
    : ViewModelBase(id, ViewModelType::UpdateManager), mStateTimer(new ZTimer(TimerRepeat::SingleShot))
{
    if (ZUpdateManager::sInstance) {
        // Remembers which branch was taken, so the destructor undoes the right one even if the
        // manager has gone by then.
        mFollowsManager = true;
        UpdateManagerEvents::Enter(this);
    } else {
        // Without a manager the page still learns the state once.
        mStateTimer->Elapsed.Subscribe(TimerDelegate(this, &Self::OnStateChangedTimerElapsed));
        mStateTimer->SetInterval(kStateTimerInterval);
        mStateTimer->Start();
    }
    // Enter has returned by now, so the relay's mutex is not held here. An event does nest the two
    // locks, the relay's first and this one inside ToJSON; taking them the other way round could
    // deadlock.
    ZMutexLocker lock(&InstanceMutex());
    sInstance = this;
}

UpdateManagerViewModel::~UpdateManagerViewModel()
{
    // Events are cut off before anything is torn down: Leave returns only after a relay event
    // running in this object has finished.
    if (mFollowsManager)
        UpdateManagerEvents::Leave(this);
    else
        mStateTimer->Elapsed.Unsubscribe(TimerDelegate(this, &Self::OnStateChangedTimerElapsed));
    delete mStateTimer;
    mStateTimer = nullptr;
    ZMutexLocker lock(&InstanceMutex());
    // Only the instance in the slot clears it, so a newer one stays registered when an older one
    // goes.
    if (sInstance == this)
        sInstance = nullptr;
}

bool UpdateManagerViewModel::NewestAutoCheckForUpdates()
{
    ZMutexLocker lock(&InstanceMutex());
    UpdateManagerViewModel* newest = sInstance;
    return newest && newest->IsAutoCheckForUpdates();
}

void UpdateManagerViewModel::HandleRequest(const rapidjson::Value& params, JSONDocument& reply)
{
    int function = 0;
    // An unreadable function number and a handler that refuses its parameters end in the same
    // error reply.
    if (!ParamReader(params).Int(JSONKey_Function, function) || !Dispatch(function, params)) {
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
        return;
    }
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    // StringRef keeps the pointer and copies nothing, so these keys must outlive the reply.
    result.AddMember(rapidjson::StringRef(JSONKey_ReturnValue), true, allocator);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

bool UpdateManagerViewModel::Dispatch(int code, const rapidjson::Value& params)
{
    using Function = UpdateManagerViewModelFunction;
    switch (Function(code)) {
    case Function::NoOperation: return true;
    case Function::CheckForUpdates: return HandleCheckForUpdates(params);
    case Function::DownloadUpdate: return HandleDownloadUpdate();
    case Function::AbortDownload: return HandleAbortDownload();
    case Function::InstallUpdate: return HandleInstallUpdate();
    }
    // Codes outside 0 to 4 are logged and still answered with true, so the page gets a normal
    // reply, not an error.
    qDebug().noquote() << QStringLiteral("HandleRequest Undefined function %1").arg(code);
    return true;
}

bool UpdateManagerViewModel::HandleCheckForUpdates(const rapidjson::Value& params)
{
    bool autoCheck = false;
    if (!ParamReader(params).RequireBool(JSONKey_IsAutoCheckForUpdates, autoCheck))
        return false;
    // Stored before the check starts, because the manager may raise a state change during that
    // call and the event reports this flag.
    mAutoCheckForUpdates = autoCheck;
    if (ZUpdateManager* manager = ZUpdateManager::sInstance.get())
        manager->CheckForUpdates();
    return true;
}

// True even without a manager: the answer says that the request was valid, not that a download
// began.
bool UpdateManagerViewModel::HandleDownloadUpdate()
{
    if (ZUpdateManager* manager = ZUpdateManager::sInstance.get())
        manager->DownloadUpdate();
    return true;
}

bool UpdateManagerViewModel::HandleAbortDownload()
{
    if (ZUpdateManager* manager = ZUpdateManager::sInstance.get())
        manager->AbortDownload();
    return true;
}

bool UpdateManagerViewModel::HandleInstallUpdate()
{
    if (ZUpdateManager* manager = ZUpdateManager::sInstance.get())
        manager->InstallUpdate(QString());
    return true;
}

// The announced state is ignored; the options ask the manager again, so the event shows the state
// at the moment it is built.
void UpdateManagerViewModel::OnUpdateManagerStateChanged(ZUpdateManager*, SoftwareUpdateState::Enum)
{
    RaiseEvent(QLatin1String(kStateChanged), UpdateManagerOptions().ToJSON());
}

void UpdateManagerViewModel::OnUpdateManagerDownloadProgress(const DownloadProgressEventArgs& args)
{
    // Each arg call fills the lowest placeholder left, so 512 of 2048 bytes gives
    // BytesReceived:512,BytesTotal:2048.
    RaiseEvent(QLatin1String(kDownloadProgress), QStringLiteral("%1:%2,%3:%4")
                                                         .arg(QLatin1String(JSONKey_BytesReceived))
                                                         .arg(args.mBytesReceived)
                                                         .arg(QLatin1String(JSONKey_BytesTotal))
                                                         .arg(args.mBytesTotal));
}

void UpdateManagerViewModel::OnStateChangedTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    // A manager made since construction is picked up here, as the options look for it anew.
    const QString text = UpdateManagerOptions().ToJSON();
    qDebug().noquote() << QStringLiteral("OnStateChangedTimerElapsed ") + text;
    RaiseEvent(QLatin1String(kStateChanged), text);
}

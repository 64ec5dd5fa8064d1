/*
 * Answers the page's firmware requests from the firmware manager's device records and steers
 * updates by setting a record's state. handle looks the method up in kMethods; the row's method
 * reads the parameters, takes the completion and calls the lower-case method that builds and sends
 * the reply. "getInterfaces" picks the current device, and updateFirmware, ignoreUpdates and the
 * progress reply then act on that pick, so it has to come first. Progress comes from the status
 * event, which stores the highest percent and the last part name under mMutex. Where both locks
 * are needed, mMutex is taken first.
 */
#include "hardware/FirmwareUpdaterHandler.h"

#include "Events/ZDelegate.h"
#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareInfo.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "lifecycle/DataEngineController.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include "Threads/ZMutex.h"

#include <cstdio>

FirmwareUpdaterHandler* FirmwareUpdaterHandler::sInstance = nullptr;

namespace {

using StatusDelegate = ZOneArgDelegate<FirmwareUpdaterHandler, FirmwareUpdaterHandler,
                                       TorvuFirmwareUpgradeStatusEventArgs&>;
using Devices = QList<TorvuFirmwareDevice*>;
using JSONText::Text;

// Major and minor as one number; wide enough for any two ints.
long long Packed(int major, int minor)
{
    // The cast comes before the multiplication, so the product cannot overflow an int. Packed
    // numbers order versions by major, then minor: 2.10 gives 131082 and 2.9 gives 131081, where a
    // text comparison would put 2.9 higher.
    return static_cast<long long>(major) * 65536 + minor;
}

// The device version as the page sees it: a part in boot mode of the tablet
// models shows no version.
struct Version
{
    int major = 0;
    int minor = 0;
    long long Packed() const { return ::Packed(major, minor); }
    QString Text() const { return QString::number(major) + QLatin1Char('.') + QString::number(minor); }
};

Version Shown(const TorvuFirmwareInfo& part)
{
    const int type = part.mFirmwareType;
    // The default version packs to 0, below a file version such as 1.0 (65536), so such a part
    // counts as out of date and gets listed.
    if (part.mBootMode && (type == 32 || type == 35 || type == 41))
        return Version();
    return Version{part.mDeviceVersion[0], part.mDeviceVersion[1]};
}

Version FileVersion(const TorvuFirmwareInfo& part)
{
    return Version{part.mFileVersion[0], part.mFileVersion[1]};
}

bool IsOptionalUpdate(const TorvuFirmwareInfo& part)
{
    // An optional version of 0.0 means that none is set. With 1.5 set (65541), a device at 1.6
    // (65542) makes the update optional and one at 1.4 (65540) does not.
    const long long optional = Packed(part.mOptionalVersion[0], part.mOptionalVersion[1]);
    return optional != 0 && Shown(part).Packed() >= optional;
}

rapidjson::Value PartObject(const TorvuFirmwareInfo& part, rapidjson::Document::AllocatorType& allocator)
{
    rapidjson::Value object(rapidjson::kObjectType);
    object.AddMember("name", Text(part.mPartName, allocator), allocator);
    object.AddMember("currentVersion", Text(Shown(part).Text(), allocator), allocator);
    object.AddMember("latestVersion", Text(FileVersion(part).Text(), allocator), allocator);
    object.AddMember("wirelessConnection", part.mWirelessOnly ? 1 : 0, allocator);
    object.AddMember("isOptionalUpdate", IsOptionalUpdate(part), allocator);
    return object;
}

int InterfaceID(const TorvuFirmwareDevice* device)
{
    // Page requests name a device by this number. It comes from the port name, so it does not
    // depend on the device's place in the pending list.
    return TorvuFirmwareMgr::GetDeviceNameHash(device->mPortName);
}

void Send(HandlerCallbackFunction& completion, const std::string& text, const std::string& id)
{
    if (!completion.IsEmpty())
        completion.Invoke(HandlerArgs(text, id));
}

} // namespace

FirmwareUpdaterHandler* FirmwareUpdaterHandler::getInstance()
{
    // The lock covers both the check and the construction, so two pooled threads with the first
    // requests cannot create two handlers that each subscribe to the event.
    static ZMutex mutex;
    ZMutexLocker lock(&mutex);
    if (!sInstance)
        sInstance = new FirmwareUpdaterHandler;
    return sInstance;
}

FirmwareUpdaterHandler::FirmwareUpdaterHandler()
{
    // The manager raises its events from the hardware polling on the
    // data-engine thread, and an event's list is no place for two threads:
    // the subscription is made there. Without an engine nothing polls.
    const auto subscribe = [this] {
        TorvuFirmwareMgr::Instance()->UpgradeStatus.Subscribe(
                StatusDelegate(this, &FirmwareUpdaterHandler::OnFirmwareUpgradeStatus));
    };
    if (!DataEngineController::RunWorkOnDataEngineThread(subscribe))
        subscribe();
}

FirmwareUpdaterHandler::~FirmwareUpdaterHandler()
{
    // The delegate is built from the same object and method as in the constructor, which is what
    // identifies the subscription to remove.
    TorvuFirmwareMgr::Instance()->UpgradeStatus.Unsubscribe(
            StatusDelegate(this, &FirmwareUpdaterHandler::OnFirmwareUpgradeStatus));
}

void FirmwareUpdaterHandler::OnFirmwareUpgradeStatus(TorvuFirmwareUpgradeStatusEventArgs& args)
{
    ZMutexLocker lock(&mMutex);
    // The percent only rises during an update: after 40, an event with 10 leaves 40, so the page's
    // bar does not jump back. updateFirmware sets it to 0 again. The part name follows every
    // event.
    if (args.mPercent > mMaxProgress)
        mMaxProgress = args.mPercent;
    mStatusText = args.mPartName;
}

QString FirmwareUpdaterHandler::GetStatusText() const
{
    ZMutexLocker lock(&mMutex);
    return mStatusText;
}

const TorvuFirmwareDevice* FirmwareUpdaterHandler::GetCurrentDevice() const
{
    ZMutexLocker lock(&mMutex);
    return mCurrentDevice;
}

const MethodRow<FirmwareUpdaterHandler> FirmwareUpdaterHandler::kMethods[] = {
    {"getInterfaces", &FirmwareUpdaterHandler::GetInterfaces},
    {"getQriInterface", &FirmwareUpdaterHandler::GetQriInterface},
    {"updateFirmware", &FirmwareUpdaterHandler::UpdateFirmware},
    {"getUpdateFirmwareProgress", &FirmwareUpdaterHandler::GetUpdateFirmwareProgress},
    {"ignoreUpdates", &FirmwareUpdaterHandler::IgnoreUpdates},
    {"updateCurrentStateForDevice", &FirmwareUpdaterHandler::UpdateCurrentStateForDevice},
};

std::vector<std::string> FirmwareUpdaterHandler::MethodNames()
{
    return ::MethodNames(kMethods);
}

void FirmwareUpdaterHandler::GetInterfaces(MethodCall& call)
{
    // Without an integer "interfaceId" the value is -1, which sendInterfaceResponse takes as "any
    // device".
    const rapidjson::Value* value = call.params.Optional("interfaceId", ParamType::Int);
    sendInterfaceResponse(value ? value->GetInt() : -1, call.Id(), call.TakeCompletion().Callback());
}

void FirmwareUpdaterHandler::GetQriInterface(MethodCall& call)
{
    sendQriInterfaceResponse(call.Id(), call.TakeCompletion().Callback());
}

void FirmwareUpdaterHandler::UpdateFirmware(MethodCall& call)
{
    const rapidjson::Value* value = call.params.Optional("updateRequestedByUser", ParamType::Bool);
    updateFirmware(value && value->GetBool(), call.Id(), call.TakeCompletion().Callback());
}

void FirmwareUpdaterHandler::GetUpdateFirmwareProgress(MethodCall& call)
{
    getUpdateFirmwareProgress(call.Id(), call.TakeCompletion().Callback());
}

void FirmwareUpdaterHandler::IgnoreUpdates(MethodCall& call)
{
    ignoreUpdates(call.Id(), call.TakeCompletion().Callback());
}

void FirmwareUpdaterHandler::UpdateCurrentStateForDevice(MethodCall& call)
{
    unsigned interfaceId = 0;
    // The unsigned type is tried first so that ids above the int range pass. A negative id is then
    // taken as an int and wrapped, -1 becoming 4294967295, which matches the equally cast hash in
    // updateCurrentStateForDevice.
    if (const rapidjson::Value* value = call.params.Optional("interfaceId", ParamType::UInt))
        interfaceId = value->GetUint();
    else if (const rapidjson::Value* value = call.params.Optional("interfaceId", ParamType::Int))
        interfaceId = static_cast<unsigned>(value->GetInt());
    updateCurrentStateForDevice(interfaceId, call.Id(), call.TakeCompletion().Callback());
}

void FirmwareUpdaterHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    const std::string& method = request->Method();
    FirmwareUpdaterHandler* handler = getInstance();
    JSONDocument reply(request->Id());
    MethodCall call(*request, reply, completion);

    const MethodRow<FirmwareUpdaterHandler>* row = FindMethod(kMethods, method);
    // An unknown name is only logged here; the null row goes on to AnswerCall, which replies as
    // kReplies says.
    if (!row) {
        std::printf("!!!!!!!!!!!!! Unsupported Handler Function: %s:%s\n", request->Object().c_str(), method.c_str());
        std::fflush(stdout);
    }
    AnswerCall(*handler, row, kReplies, call);
}

void FirmwareUpdaterHandler::sendInterfaceResponse(int interfaceId, std::string id, HandlerCallbackFunction completion)
{
    JSONDocument reply(id);
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kArrayType);
    {
        // Held around the whole visit because the visitor writes mCurrentDevice.
        ZMutexLocker lock(&mMutex);
        TorvuFirmwareMgr::Instance()->VisitPendingDevices([&](const Devices& devices) {
            for (int i = 0; i < devices.size(); ++i) {
                TorvuFirmwareDevice* device = devices.at(i);
                const int state = device->mState;
                // Finished and declined devices are passed over, so the next device in the list
                // can be offered.
                if (state == TorvuFirmwareDevice::kFinished || state == TorvuFirmwareDevice::kDeclined)
                    continue;
                // An update the user asked for lists all parts, even those that are up to date;
                // otherwise a part is listed only when its shown version is below the file's.
                const bool everyPart = device->mUpdateRequested;
                rapidjson::Value parts(rapidjson::kArrayType);
                // From the last part to the first, as the page lists them.
                for (int p = device->mFirmwareInfo.size() - 1; p >= 0; --p) {
                    const TorvuFirmwareInfo& part = device->mFirmwareInfo.at(p);
                    if (everyPart || Shown(part).Packed() < FileVersion(part).Packed())
                        parts.PushBack(PartObject(part, allocator), allocator);
                }
                // A device with nothing to list is skipped even when the page named it, so the
                // result can be an empty array. In that case mCurrentDevice keeps its earlier
                // value.
                if (parts.Empty() || (interfaceId != -1 && InterfaceID(device) != interfaceId))
                    continue;
                rapidjson::Value entry(rapidjson::kObjectType);
                // This is the index in the pending list, not the hash that "interfaceId" is
                // compared with.
                entry.AddMember("id", i, allocator);
                entry.AddMember("connectionType", device->mViaTethra ? 1 : 2, allocator);
                entry.AddMember("firmwareInfoList", parts, allocator);
                result.PushBack(entry, allocator);
                // This pick is what the later update, progress and ignore requests work on. The
                // loop stops here, so one reply carries at most one device.
                mCurrentDevice = device;
                break;
            }
        });
    }
    reply.AddMember("result", result, allocator);
    // Sent after the lock's block has ended, so the callback does not run with mMutex held.
    Send(completion, reply.GetString(), id);
}

void FirmwareUpdaterHandler::sendQriInterfaceResponse(std::string id, HandlerCallbackFunction completion)
{
    JSONDocument reply(id);
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kArrayType);
    // Only the manager's list lock is needed, since neither mCurrentDevice nor the progress is
    // used. The first device with one of the three product numbers is reported, whatever its
    // state.
    TorvuFirmwareMgr::Instance()->VisitPendingDevices([&](const Devices& devices) {
        for (const TorvuFirmwareDevice* device : devices) {
            const int product = device->mProductID;
            if (product != 15 && product != 16 && product != 17)
                continue;
            // A device without parts gets a default record, so first() is not called on an empty
            // list.
            const TorvuFirmwareInfo first =
                    device->mFirmwareInfo.isEmpty() ? TorvuFirmwareInfo() : device->mFirmwareInfo.first();
            rapidjson::Value entry(rapidjson::kObjectType);
            entry.AddMember("name", Text(first.mPartName, allocator), allocator);
            entry.AddMember("currentVersion", Text(Shown(first).Text(), allocator), allocator);
            result.PushBack(entry, allocator);
            break;
        }
    });
    reply.AddMember("result", result, allocator);
    Send(completion, reply.GetString(), id);
}

void FirmwareUpdaterHandler::updateFirmware(bool requestedByUser, std::string id, HandlerCallbackFunction completion)
{
    std::string text;
    {
        ZMutexLocker lock(&mMutex);
        // Cleared before the state changes, so that the highest percent of an earlier update is
        // not shown for this one.
        mMaxProgress = 0;
        TorvuFirmwareMgr::Instance()->VisitPendingDevices([&](const Devices& devices) {
            // A device that has left the list since it was picked is not started; the reply below
            // then says "FINISHED" at 100.
            if (!mCurrentDevice || !devices.contains(mCurrentDevice))
                return;
            // Set only, never cleared here: a request without the flag leaves an earlier user
            // request standing.
            if (requestedByUser)
                mCurrentDevice->mUpdateRequested = true;
            mCurrentDevice->mState = TorvuFirmwareDevice::kGo;
        });
        // Built under the same hold of mMutex as the start, so no other request can change the
        // current device in between.
        text = ProgressReply(id);
    }
    Send(completion, text, id);
}

void FirmwareUpdaterHandler::getUpdateFirmwareProgress(std::string id, HandlerCallbackFunction completion)
{
    std::string text;
    {
        ZMutexLocker lock(&mMutex);
        text = ProgressReply(id);
    }
    Send(completion, text, id);
}

std::string FirmwareUpdaterHandler::ProgressReply(const std::string& id)
{
    bool listed = false;
    int state = 0;
    TorvuFirmwareMgr::Instance()->VisitPendingDevices([&](const Devices& devices) {
        // The pointer is looked up in the list before the record is read; without a match, state
        // stays 0 and the reply relies on listed alone.
        listed = mCurrentDevice && devices.contains(mCurrentDevice);
        if (listed)
            state = mCurrentDevice->mState;
    });
    const bool ended = state == TorvuFirmwareDevice::kFinished || state == TorvuFirmwareDevice::kFailed;

    JSONDocument reply(id);
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    reply.AddMember("firmwareInfo", Text(mStatusText, allocator), allocator);
    rapidjson::Value progress(rapidjson::kObjectType);
    progress.AddMember("id", 1, allocator);
    progress.AddMember("method", "FirmwareUpdaterManager::updateFirmware", allocator);
    // A failed update also reports "FINISHED"; the "error" member tells it apart. StringRef stores
    // the pointer without copying, which suits string literals.
    progress.AddMember("status", rapidjson::StringRef(!listed || ended ? "FINISHED" : "RUNNING"), allocator);
    // A device no longer listed counts as complete. One that failed at 40 still shows 40 together
    // with the error.
    progress.AddMember("currentProgress", listed ? mMaxProgress : 100, allocator);
    progress.AddMember("maxProgress", 100, allocator);
    if (listed && state == TorvuFirmwareDevice::kFailed)
        progress.AddMember("error", 1, allocator);
    progress.AddMember("message", "", allocator);
    rapidjson::Value result(rapidjson::kArrayType);
    result.PushBack(progress, allocator);
    reply.AddMember("result", result, allocator);
    // Once the end is reported the pick is dropped, so later polls answer "FINISHED" at 100
    // without an error until "getInterfaces" picks again.
    if (!listed || ended)
        mCurrentDevice = nullptr;
    return reply.GetString();
}

void FirmwareUpdaterHandler::ignoreUpdates(std::string id, HandlerCallbackFunction completion)
{
    {
        ZMutexLocker lock(&mMutex);
        TorvuFirmwareMgr::Instance()->VisitPendingDevices([&](const Devices& devices) {
            // A declined device stays out of "getInterfaces" until updateCurrentStateForDevice
            // sets it back to pending.
            if (mCurrentDevice && devices.contains(mCurrentDevice))
                mCurrentDevice->mState = TorvuFirmwareDevice::kDeclined;
        });
        mCurrentDevice = nullptr;
    }
    JSONDocument reply(id, true);
    Send(completion, reply.GetString(), id);
}

void FirmwareUpdaterHandler::updateCurrentStateForDevice(unsigned interfaceId, std::string id,
                                                         HandlerCallbackFunction completion)
{
    {
        ZMutexLocker lock(&mMutex);
        TorvuFirmwareMgr::Instance()->VisitPendingDevices([&](const Devices& devices) {
            for (TorvuFirmwareDevice* device : devices) {
                if (static_cast<unsigned>(InterfaceID(device)) != interfaceId)
                    continue;
                // A declined device becomes pending again, so "getInterfaces" can offer it once
                // more, and the search ends.
                if (device->mState == TorvuFirmwareDevice::kDeclined) {
                    device->mState = TorvuFirmwareDevice::kPending;
                    break;
                }
                // In another state the record is left alone and only the pick is dropped; progress
                // then reads as finished until "getInterfaces" picks a device.
                mCurrentDevice = nullptr;
            }
        });
    }
    JSONDocument reply(id, true);
    Send(completion, reply.GetString(), id);
}

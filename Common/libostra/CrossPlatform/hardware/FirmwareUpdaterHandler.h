#pragma once

#include "Events/ZEventHandlerHost.h"
#include "request/HandlerArgs.h"
#include "request/MethodTable.h"

#include "Threads/ZMutex.h"
#include <QString>

#include <string>
#include <vector>

class TorvuFirmwareDevice;
class TorvuFirmwareUpgradeStatusEventArgs;

// The page object "FirmwareUpdaterHandler": which connected device has
// firmware to update and which parts, starting or declining its update and
// its progress. It never talks to a device: it reads the firmware manager's
// records and sets their state, which the manager's polling acts on, and it
// follows the manager's status event.
//
// Requests run on pooled threads and the status event on the polling
// thread: the members are guarded by the handler's mutex, and every record is
// read or written under the manager's list lock, so that a record whose
// device went away is never touched (the current device is only compared
// with the listed records, never followed).
class FirmwareUpdaterHandler : public ZEventHandlerHost
{
public:
    ~FirmwareUpdaterHandler() override;

    // The dispatcher's entry.
    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);
    // The names of the methods it answers.
    static std::vector<std::string> MethodNames();
    // Created on first use, subscribed to the manager's status event; never deleted.
    static FirmwareUpdaterHandler* getInstance();

    void OnFirmwareUpgradeStatus(TorvuFirmwareUpgradeStatusEventArgs& args);

    void sendInterfaceResponse(int interfaceId, std::string id, HandlerCallbackFunction completion);
    void sendQriInterfaceResponse(std::string id, HandlerCallbackFunction completion);
    void updateFirmware(bool requestedByUser, std::string id, HandlerCallbackFunction completion);
    void getUpdateFirmwareProgress(std::string id, HandlerCallbackFunction completion);
    void ignoreUpdates(std::string id, HandlerCallbackFunction completion);
    void updateCurrentStateForDevice(unsigned interfaceId, std::string id, HandlerCallbackFunction completion);

    // Read by the tests; the core never asks.
    QString GetStatusText() const;
    // The record last reported by "getInterfaces"; compare it, never follow it.
    // Part of the operations this class offers; only the tests call it today.
    const TorvuFirmwareDevice* GetCurrentDevice() const;

private:
    FirmwareUpdaterHandler();

    // The methods the handler answers; each takes the completion and sends its reply itself.
    // Parameters of the wrong type fall back to their defaults.
    static const MethodRow<FirmwareUpdaterHandler> kMethods[];
    // Every method takes the completion and answers at once; a name in no row gets "Unrecognized Command".
    static constexpr ReplyPolicy kReplies = {ReplyPolicy::Refused::AsWritten,
                                             ReplyPolicy::Unknown::UnrecognizedCommand};
    void GetInterfaces(MethodCall& call);
    void GetQriInterface(MethodCall& call);
    void UpdateFirmware(MethodCall& call);
    void GetUpdateFirmwareProgress(MethodCall& call);
    void IgnoreUpdates(MethodCall& call);
    void UpdateCurrentStateForDevice(MethodCall& call);

    // The reply of "getUpdateFirmwareProgress"; under mMutex.
    std::string ProgressReply(const std::string& id);

    static FirmwareUpdaterHandler* sInstance;

    mutable ZMutex mMutex;
    int mMaxProgress = 0;
    QString mStatusText;
    TorvuFirmwareDevice* mCurrentDevice = nullptr;
};

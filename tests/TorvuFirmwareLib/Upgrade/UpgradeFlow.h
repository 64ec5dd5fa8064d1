/*
 * Drives one fake USB device through a firmware upgrade on a real TorvuFirmwareMgr and records the
 * status events that the manager raises. Arrive has to come first, because Start and State pass on
 * the record that it stores. Start then requests the update and repeated Poll calls carry it
 * forward, after which the recorded statuses can be compared with an expected list.
 */
#pragma once

#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "Firmware/FakeTrelisUsbDevice.h"
#include "ManagerPolls.h"
#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareMgr.h"

#include <ostream>
#include <vector>

// A device's whole upgrade on the real manager, status by status.
namespace FirmwareFlow {

constexpr int kFlowVendor = 0x0945;

struct Status
{
    int percent;
    bool done;
    bool failed;
    QString part;
    int type;
    bool operator==(const Status& o) const
    {
        return percent == o.percent && done == o.done && failed == o.failed && part == o.part && type == o.type;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Status& s)
{
    return out << "(" << s.percent << (s.done ? " done" : "") << (s.failed ? " failed" : "") << " "
               << qPrintable(s.part) << " " << s.type << ")";
}

class Statuses : public ZEventHandlerHost
{
public:
    explicit Statuses(TorvuFirmwareMgr& manager)
    {
        // The delegate keeps this object's address, so the recorder must stay where it is for as
        // long as the manager can raise the event.
        manager.UpgradeStatus.Subscribe(
                ZOneArgDelegate<Statuses, Statuses, TorvuFirmwareUpgradeStatusEventArgs&>(this, &Statuses::OnStatus));
    }
    void OnStatus(TorvuFirmwareUpgradeStatusEventArgs& s)
    {
        mAll.push_back(Status{s.mPercent, s.mDone, s.mFailed, s.mPartName, s.mFirmwareType});
        // Pushed in step with mAll, so entry i of both lists comes from the same event.
        mProducts.push_back(s.mProductID);
    }
    std::vector<Status> mAll;
    std::vector<int> mProducts;
};

// One device on the real manager: the page starts its update, the poll runs
// passes and a restarted device is re-plugged.
struct Flow
{
    Flow(int product, const QByteArray& text, const FakeTrelisUsbDevice::Config& base = FakeTrelisUsbDevice::Config())
        : device(WithText(base, text), kFlowVendor, product), statuses(manager)
    {
        device.Usb().SetTransportType(1);
    }
    // Takes the config by value, so the caller's base config stays unchanged and can serve several
    // flows.
    static FakeTrelisUsbDevice::Config WithText(FakeTrelisUsbDevice::Config config, const QByteArray& text)
    {
        config.mFirmwareText = text;
        return config;
    }
    TorvuFirmwareDevice* Arrive()
    {
        manager.OnDeviceAdded(&device.Usb(), nullptr);
        record = manager.FindDevice(&device.Usb());
        return record;
    }
    void Start() { RequestUpdate(manager, record); }
    int State() { return StateOf(manager, record); }
    bool Poll() { return PollOnce(manager, device); }

    // Order matters: statuses subscribes to manager in its constructor, so manager must be built
    // first. Destruction runs backwards, so the manager goes before the device whose address it
    // was given.
    FakeTrelisUsbDevice device;
    TorvuFirmwareMgr manager;
    Statuses statuses;
    TorvuFirmwareDevice* record = nullptr;
};

} // namespace FirmwareFlow

// Answers the firmware record's identity requests with arbitrary replies:
// the unique id, the firmware parts and the boot state of every wired
// product the updater knows, through a USB transport that plays back the
// input.
//
// Input: a product selector byte, then the replies in request order. A reply
// is a length byte (0xFF: the transfer fails) and up to that many bytes; the
// transport hands over no more than the request asked for.
#include "ReplayUsbDriver.h"
#include "Upgrade/TorvuFirmwareDevice.h"
#include "Usb/UsbVendorSettings.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kVendor = 0x0945;
const int kProducts[] = {2, 3, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 17, 32, 33, 256, 257, 0xFFFF, 1025, 0x0547};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void QuietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

using OstranaFuzz::ReplayUsbDriver;

// The firmware requests check how their out requests went, so those take replies too.
void LoadReplies(ReplayUsbDriver& usb, const uint8_t* data, size_t size, int vendor, int product)
{
    usb.Load(data, size, product, 1);
    usb.SetVendorID(vendor);
    usb.SetOutRequestsReplied(true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        qInstallMessageHandler(QuietMessages);
        UsbVendorSettings::SetMakerVendorID(kVendor);
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    const int product = kProducts[data[0] % (sizeof(kProducts) / sizeof(kProducts[0]))];
    const int vendor = product == 0x0547 ? 0x0547 : kVendor;

    ReplayUsbDriver idUsb;
    LoadReplies(idUsb, data + 1, size - 1, vendor, product);
    TorvuFirmwareDevice::ReadUniqueID(&idUsb);

    ReplayUsbDriver usb;
    LoadReplies(usb, data + 1, size - 1, vendor, product);
    TorvuFirmwareDevice device(nullptr);
    device.SetUsbDriver(&usb);
    if (device.LoadFirmwareInfo()) {
        Check(device.mFirmwareInfo.size() <= 4);
        for (const TorvuFirmwareInfo& part : device.mFirmwareInfo)
            Check(part.mDateStamp.size() <= 64);
        device.GetFirmwareVersionString();
    }
    device.LoadDeviceState();
    Check(!device.mExtendedBootMode || product == 6);
    return 0;
}

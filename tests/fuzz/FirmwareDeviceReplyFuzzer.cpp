// Answers the firmware record's identity requests with arbitrary replies:
// the unique id, the firmware parts and the boot state of every wired
// product the updater knows, through a USB transport that plays back the
// input.
//
// Input: a product selector byte, then the replies in request order. A reply
// is a length byte (0xFF: the transfer fails) and up to that many bytes; the
// transport hands over no more than the request asked for.
#include "Upgrade/TorvuFirmwareDevice.h"
#include "Usb/UsbDriver.h"
#include "Usb/UsbVendorSettings.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kVendor = 0x0945;
const int kProducts[] = {2, 3, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 17, 32, 33, 256, 257, 0xFFFF, 1025, 0x0547};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void QuietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

class ReplayUsbDriver : public UsbDriver
{
public:
    ReplayUsbDriver(const uint8_t* data, size_t size, int vendor, int product)
        : mData(data), mSize(size), mVendor(vendor), mProduct(product)
    {
    }
    int GetVendorID() override { return mVendor; }
    int GetProductID() override { return mProduct; }
    int GetTransportType() override { return 1; }
    bool VendorRequestIn(int, int, int, void* data, int length, int* received) override
    {
        return Reply(data, length, received);
    }
    bool VendorRequestOut(int, int, int, const void*, int) override { return Reply(nullptr, 0, nullptr); }
    bool BulkReadRequest(int, void* data, int length, int* received) override
    {
        return Reply(data, length, received);
    }
    bool BulkWriteRequest(int, const void*, int length, int* written) override
    {
        if (written)
            *written = length;
        return true;
    }
    bool ClearEpStall(int) override { return true; }

private:
    bool Reply(void* data, int length, int* received)
    {
        if (received)
            *received = 0;
        if (mAt >= mSize)
            return false;
        const int header = mData[mAt++];
        if (header == 0xFF)
            return false;
        const int available = qMin(header, int(mSize - mAt));
        const int n = data ? qMin(available, qMax(0, length)) : 0;
        if (n > 0)
            std::memcpy(data, mData + mAt, size_t(n));
        mAt += size_t(available);
        if (received)
            *received = n;
        return true;
    }

    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
    int mVendor;
    int mProduct;
};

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

    ReplayUsbDriver idUsb(data + 1, size - 1, vendor, product);
    TorvuFirmwareDevice::ReadUniqueID(&idUsb);

    ReplayUsbDriver usb(data + 1, size - 1, vendor, product);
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

/*
 * Supplies the failing defaults of the placeholder transport and two operations built on the
 * virtual requests. Because the id query and the firmware download go through VendorRequestIn and
 * VendorRequestOut, they work over whichever transport overrides those, and on the placeholder
 * they simply fail.
 */
#include "Usb/UsbDriver.h"

#include "Usb/CordelFirmwareImage.h"

#include <QByteArray>
#include <QtDebug>

#include <algorithm>

UsbDriver::~UsbDriver() = default;

int UsbDriver::GetVendorID() { return 0; }
int UsbDriver::GetProductID() { return 0; }
// Offered with UsbDriver's interface; only the tests ask for it.
bool UsbDriver::IsHighSpeed() { return false; }
QString UsbDriver::GetPortName() { return QString(); }
int UsbDriver::GetTransportType() { return 0; }
int UsbDriver::GetCurrentFrame() { return -1; }

bool UsbDriver::VendorRequestIn(int, int, int, void*, int, int* received)
{
    // Zeroing the count keeps a caller that looks only at received from using stale data.
    if (received)
        *received = 0;
    return false;
}

bool UsbDriver::VendorRequestOut(int, int, int, const void*, int) { return false; }

bool UsbDriver::BulkReadRequest(int, void*, int, int* received)
{
    if (received)
        *received = 0;
    return false;
}

bool UsbDriver::BulkWriteRequest(int, const void*, int, int* written)
{
    if (written)
        *written = 0;
    return false;
}

bool UsbDriver::ClearEpStall(int) { return false; }
// Offered with UsbDriver's interface; only the tests ask for these.
bool UsbDriver::AbortEp(int) { return false; }
bool UsbDriver::ReservedQuery() { return false; }
UsbDriver* UsbDriver::GetTransportDriver() { return this; }

int UsbDriver::GetFauxUsbProductID()
{
    unsigned char answer[2] = {0, 0};
    int received = 0;
    if (!VendorRequestIn(kFauxProductIDRequest, 0, 0, answer, 2, &received) || received != 2)
        return -1;
    // The low byte comes first: 0x34, 0x12 gives 0x1234.
    return answer[0] | (answer[1] << 8);
}

bool UsbDriver::LoadCordelFirmware()
{
    QByteArray image;
    if (!CordelFirmwareImage::Load(image))
        return false;

    // Writing 1 to the control address holds the processor in reset, so it cannot run code memory
    // while that is being overwritten.
    unsigned char hold = 1;
    if (!VendorRequestOut(kFirmwareLoadRequest, kCpuControlAddress, 0, &hold, 1))
        return false;
    // The offset doubles as the target address, as the image starts at 0. The 5168 bytes go out as
    // five chunks of 1000 and a last one of 168.
    for (int offset = 0; offset < image.size(); offset += kFirmwareChunkSize) {
        const int length = std::min(kFirmwareChunkSize, image.size() - offset);
        if (!VendorRequestOut(kFirmwareLoadRequest, offset, 0, image.constData() + offset, length))
            return false;
    }
    // The chip restarts into the loaded firmware and drops off the bus, so
    // the answer to the release is not looked at.
    unsigned char release = 0;
    VendorRequestOut(kFirmwareLoadRequest, kCpuControlAddress, 0, &release, 1);
    return true;
}

UsbDriver* UsbDriver::GetPlaceholder()
{
    // Shared by all holders and built on first use, so no holder may delete it.
    static UsbDriver placeholder;
    return &placeholder;
}

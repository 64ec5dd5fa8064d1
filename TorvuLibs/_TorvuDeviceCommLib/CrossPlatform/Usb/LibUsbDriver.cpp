/*
 * Turns each transport request into one blocking libusb call on the handle held in the device
 * record. The handle is fetched from the record on every request and not cached, so requests begin
 * to fail as soon as the manager clears it. Byte counts are reported through optional out
 * parameters, which are zeroed before anything can fail.
 */
#include "Usb/LibUsbDriver.h"

#include <libusb.h>

LibUsbDriver::LibUsbDriver(LibUsbDeviceRecord* record) : mRecord(record) {}

// Nothing is closed here: the handle belongs to the record, and the manager closes it before
// deleting the driver.
LibUsbDriver::~LibUsbDriver() = default;

libusb_device_handle* LibUsbDriver::Handle() const
{
    return mRecord ? mRecord->handle : nullptr;
}

// Read from the record on each call, so a product id the manager replaces after opening shows up
// here.
int LibUsbDriver::GetVendorID() { return mRecord ? mRecord->vendorID : 0; }
int LibUsbDriver::GetProductID() { return mRecord ? mRecord->productID : 0; }
// Offered with LibUsbDriver's interface; only the tests ask for it.
bool LibUsbDriver::IsHighSpeed() { return mRecord ? mRecord->highSpeed : false; }
QString LibUsbDriver::GetPortName() { return QString(); }
int LibUsbDriver::GetTransportType() { return 1; }

int LibUsbDriver::GetCurrentFrame()
{
    libusb_device_handle* handle = Handle();
    return handle ? CurrentFrame(handle) : 0;
}

int LibUsbDriver::CurrentFrame(libusb_device_handle* handle)
{
    // libusb has no frame query and usbfs offers none, so the answer is 0
    // whether or not the device is still attached.
    (void)handle;
    return 0;
}

bool LibUsbDriver::VendorRequestIn(int request, int value, int index, void* data, int length, int* received)
{
    if (received)
        *received = 0;
    libusb_device_handle* handle = Handle();
    if (!handle)
        return false;
    // 0xC0 marks a vendor request to the device with data coming in. The result is the byte count
    // or a negative error code.
    const int rc = libusb_control_transfer(handle, 0xC0, static_cast<uint8_t>(request & 0xFF),
                                           static_cast<uint16_t>(value & 0xFFFF),
                                           static_cast<uint16_t>(index & 0xFFFF), static_cast<unsigned char*>(data),
                                           static_cast<uint16_t>(length & 0xFFFF), kControlTimeoutMs);
    if (rc < 0)
        return false;
    // A reply shorter than length still counts as success, so callers that need an exact size must
    // check received.
    if (received)
        *received = rc;
    return true;
}

bool LibUsbDriver::VendorRequestOut(int request, int value, int index, const void* data, int length)
{
    libusb_device_handle* handle = Handle();
    if (!handle)
        return false;
    const uint16_t count = static_cast<uint16_t>(length & 0xFFFF);
    // libusb takes a non-const buffer for both directions; it only reads it here.
    const int rc = libusb_control_transfer(handle, 0x40, static_cast<uint8_t>(request & 0xFF),
                                           static_cast<uint16_t>(value & 0xFFFF),
                                           static_cast<uint16_t>(index & 0xFFFF),
                                           static_cast<unsigned char*>(const_cast<void*>(data)), count,
                                           kControlTimeoutMs);
    // Only a complete write succeeds. An error code is negative and can never equal the unsigned
    // count.
    return rc == count;
}

bool LibUsbDriver::BulkReadRequest(int endpoint, void* data, int length, int* received)
{
    if (received)
        *received = 0;
    libusb_device_handle* handle = Handle();
    if (!handle || length < 0)
        return false;
    int transferred = 0;
    const int rc = libusb_bulk_transfer(handle, static_cast<unsigned char>(endpoint & 0xFF),
                                        static_cast<unsigned char*>(data), length, &transferred, kBulkTimeoutMs);
    // The count is passed on before the result is judged, since a transfer that times out may
    // already have moved some bytes. A false return can therefore come with data in the buffer.
    if (received)
        *received = transferred;
    return rc == LIBUSB_SUCCESS;
}

bool LibUsbDriver::BulkWriteRequest(int endpoint, const void* data, int length, int* written)
{
    if (written)
        *written = 0;
    libusb_device_handle* handle = Handle();
    if (!handle || length < 0)
        return false;
    int transferred = 0;
    const int rc = libusb_bulk_transfer(handle, static_cast<unsigned char>(endpoint & 0xFF),
                                        static_cast<unsigned char*>(const_cast<void*>(data)), length, &transferred,
                                        kBulkTimeoutMs);
    // As with reads, a failed write may report a nonzero count, which tells the caller how much
    // went out.
    if (written)
        *written = transferred;
    return rc == LIBUSB_SUCCESS;
}

bool LibUsbDriver::ClearEpStall(int endpoint)
{
    libusb_device_handle* handle = Handle();
    if (!handle)
        return false;
    // Clearing the halt also resets the endpoint's data toggle. The call blocks, and no transfer
    // should be pending on the endpoint meanwhile.
    return libusb_clear_halt(handle, static_cast<unsigned char>(endpoint & 0xFF)) >= 0;
}

// Offered with LibUsbDriver's interface; only the tests ask for these.
bool LibUsbDriver::AbortEp(int) { return false; }
bool LibUsbDriver::ReservedQuery() { return false; }
// A directly attached device carries its own bulk traffic, so the driver returns itself.
UsbDriver* LibUsbDriver::GetTransportDriver() { return this; }

#pragma once

#include "Usb/UsbDriver.h"

struct libusb_device;
struct libusb_device_handle;

// One device opened by the libusb manager, owned by the manager.
struct LibUsbDeviceRecord
{
    class LibUsbDriver* driver = nullptr;
    libusb_device* device = nullptr;
    libusb_device_handle* handle = nullptr;
    int vendorID = 0;
    int productID = 0;
    bool highSpeed = false;
    bool seen = false;
};

// The transport of a device on direct USB: each request is one synchronous
// libusb call. Without a record or an open handle every request fails.
class LibUsbDriver : public UsbDriver
{
public:
    explicit LibUsbDriver(LibUsbDeviceRecord* record);
    ~LibUsbDriver() override;

    static constexpr unsigned int kControlTimeoutMs = 5000;
    static constexpr unsigned int kBulkTimeoutMs = 15000;

    int GetVendorID() override;
    int GetProductID() override;
    bool IsHighSpeed() override;
    QString GetPortName() override;
    int GetTransportType() override;
    int GetCurrentFrame() override;
    bool VendorRequestIn(int request, int value, int index, void* data, int length, int* received) override;
    bool VendorRequestOut(int request, int value, int index, const void* data, int length) override;
    bool BulkReadRequest(int endpoint, void* data, int length, int* received) override;
    bool BulkWriteRequest(int endpoint, const void* data, int length, int* written) override;
    bool ClearEpStall(int endpoint) override;
    bool AbortEp(int endpoint) override;
    bool ReservedQuery() override;
    UsbDriver* GetTransportDriver() override;

    // The bus frame number of the handle's device: 0 when the device is gone,
    // and 0 here, where the platform offers no frame query.
    static int CurrentFrame(libusb_device_handle* handle);

private:
    libusb_device_handle* Handle() const;

    LibUsbDeviceRecord* mRecord;
};

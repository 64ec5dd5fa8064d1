#pragma once

#include <QString>

// One USB device's transport: vendor control requests, bulk transfers and
// stall clearing. The base class is the placeholder transport that drivers
// hold while no device is attached: every request on it fails.
// Requests travel as their low 8 bits, values, indices and lengths as their
// low 16 bits; IN endpoints carry the direction bit 0x80.
class UsbDriver
{
public:
    UsbDriver() = default;
    virtual ~UsbDriver();

    virtual int GetVendorID();
    virtual int GetProductID();
    virtual bool IsHighSpeed();
    virtual QString GetPortName();
    // 0 placeholder, 1 direct USB, 2 behind the Tethra adapter.
    virtual int GetTransportType();
    // The bus frame number, -1 where there is none.
    virtual int GetCurrentFrame();
    virtual bool VendorRequestIn(int request, int value, int index, void* data, int length, int* received);
    virtual bool VendorRequestOut(int request, int value, int index, const void* data, int length);
    virtual bool BulkReadRequest(int endpoint, void* data, int length, int* received);
    virtual bool BulkWriteRequest(int endpoint, const void* data, int length, int* written);
    virtual bool ClearEpStall(int endpoint);
    virtual bool AbortEp(int endpoint);
    virtual bool ReservedQuery();
    // The driver that carries this device's bulk traffic.
    virtual UsbDriver* GetTransportDriver();

    // The id a programmed link reports in place of its product id; -1 when
    // the device does not answer with exactly two bytes.
    int GetFauxUsbProductID();
    // Downloads the link firmware image into an unprogrammed EZ-USB chip.
    bool LoadCordelFirmware();

    // The process-wide placeholder installed in drivers without a device.
    static UsbDriver* GetPlaceholder();

    static constexpr int kFauxProductIDRequest = 237;
    static constexpr int kFirmwareLoadRequest = 0xA0;
    static constexpr int kCpuControlAddress = 0x7F92;
    static constexpr int kFirmwareChunkSize = 1000;

private:
    UsbDriver(const UsbDriver&) = delete;
    UsbDriver& operator=(const UsbDriver&) = delete;
};

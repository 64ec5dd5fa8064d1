/*
 * Keeps one record for each open device and matches the list against the bus on every scan.
 * CheckDevices marks the records still present, opens newcomers, downloads firmware into
 * unprogrammed links and finally releases whatever was not seen. The handler hears of a device
 * after its record is complete, and of its removal before anything is destroyed. Drivers point
 * into their records, so both are deleted together in Release.
 */
#include "Usb/LibUsbDriverMgr.h"

#include "Usb/LibUsbDriver.h"
#include "Usb/UsbVendorSettings.h"

#include <libusb.h>

#include <QtDebug>

LibUsbDriverMgr* LibUsbDriverMgr::sInstance = nullptr;

namespace {

constexpr int kCordelLoaderProductID = 1;
constexpr int kCordelLinkProductID = 2;

void CloseRecordHandle(LibUsbDeviceRecord* record)
{
    if (record->handle) {
        // The interface is released while the handle is still open; clearing the pointer
        // afterwards makes a second call harmless and makes further requests on the driver fail.
        libusb_release_interface(record->handle, 0);
        libusb_close(record->handle);
        record->handle = nullptr;
    }
}

} // namespace

LibUsbDriverMgr::LibUsbDriverMgr()
{
    sInstance = this;
    // Successful inits are counted because libusb counts them too: the destructor owes one exit
    // for each.
    if (libusb_init(nullptr) == LIBUSB_SUCCESS)
        ++mInitCount;
}

LibUsbDriverMgr::~LibUsbDriverMgr()
{
    // Handles must be closed before libusb_exit ends the context. No handler is passed, so nobody
    // is told of these removals.
    Reset(nullptr, nullptr);
    while (mInitCount > 0) {
        libusb_exit(nullptr);
        --mInitCount;
    }
    if (sInstance == this)
        sInstance = nullptr;
}

// Offered with LibUsbDriverMgr's interface; nothing here asks for it yet.
bool LibUsbDriverMgr::Init()
{
    if (libusb_init(nullptr) == LIBUSB_SUCCESS)
        ++mInitCount;
    return true;
}

bool LibUsbDriverMgr::IsServedVendor(int vendorID)
{
    return vendorID == UsbVendorSettings::kEzUsbVendorID || vendorID == UsbVendorSettings::kSpectrometerVendorID ||
           UsbVendorSettings::IsMakerVendorID(vendorID);
}

void LibUsbDriverMgr::Release(UsbDriverEventHandler* handler, LibUsbDeviceRecord* record)
{
    // The handler runs first, while the driver and its handle are still valid, so it can let go of
    // the pointer.
    if (handler && record->driver)
        handler->OnDeviceRemoved(record->driver);
    CloseRecordHandle(record);
    delete record->driver;
    delete record;
}

bool LibUsbDriverMgr::CheckDevices(UsbDriverEventHandler* handler)
{
    if (mChecksPending.load() <= 0)
        return false;
    // The pending scan is used up even if the scan then fails, so a failure does not lead to
    // endless retries.
    --mChecksPending;
    // Without a usable libusb there is no device list to scan.
    if (mInitCount == 0)
        return false;

    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &list);
    if (count < 0)
        return false;

    for (LibUsbDeviceRecord* record : mRecords)
        record->seen = false;

    for (ssize_t i = 0; i < count; ++i) {
        libusb_device* device = list[i];
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS)
            continue;
        if (!IsServedVendor(descriptor.idVendor))
            continue;

        bool known = false;
        for (LibUsbDeviceRecord* record : mRecords) {
            // Comparing pointers works because the open handle holds a reference to the device, so
            // libusb keeps the same object for it across lists.
            if (record->device == device) {
                record->seen = true;
                known = true;
                break;
            }
        }
        if (known)
            continue;

        auto* record = new LibUsbDeviceRecord;
        record->device = device;
        if (libusb_open(device, &record->handle) != LIBUSB_SUCCESS) {
            // A device that cannot be opened or claimed leaves no record, so the next pending scan
            // tries it again as new.
            delete record;
            continue;
        }
        if (libusb_claim_interface(record->handle, 0) != LIBUSB_SUCCESS) {
            libusb_close(record->handle);
            delete record;
            continue;
        }
        record->vendorID = descriptor.idVendor;
        record->productID = descriptor.idProduct;
        record->highSpeed = false;
        record->seen = true;
        record->driver = new LibUsbDriver(record);

        const bool maker = UsbVendorSettings::IsMakerVendorID(record->vendorID);
        if (maker && record->productID == kCordelLoaderProductID) {
            // The link restarts with its firmware and is found under its
            // programmed id by a later scan.
            record->driver->LoadCordelFirmware();
            // The loader never enters mRecords and the handler never hears of it. If the download
            // failed, a later scan finds the loader unknown and tries again.
            CloseRecordHandle(record);
            delete record->driver;
            delete record;
            continue;
        }

        mRecords.push_back(record);
        if (maker && record->productID == kCordelLinkProductID) {
            const int faux = record->driver->GetFauxUsbProductID();
            // This happens before OnDeviceAdded so that the handler already sees the final id. An
            // answer of 0 or -1 keeps the link's own product id.
            if (faux >= 1)
                record->productID = faux;
        }
        if (handler)
            handler->OnDeviceAdded(record->driver);
    }

    // The 1 drops the list's reference to each device; the opened ones live on through their
    // handles.
    libusb_free_device_list(list, 1);

    for (auto it = mRecords.begin(); it != mRecords.end();) {
        if (!(*it)->seen) {
            LibUsbDeviceRecord* record = *it;
            // The record leaves the list before Release deletes it, and erase supplies the next
            // valid iterator.
            it = mRecords.erase(it);
            Release(handler, record);
        } else {
            ++it;
        }
    }
    return true;
}

bool LibUsbDriverMgr::Reset(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    for (auto it = mRecords.begin(); it != mRecords.end();) {
        LibUsbDeviceRecord* record = *it;
        // A null driver matches every record. A device released here but still attached is unknown
        // to the next scan and is opened afresh.
        if (driver == nullptr || record->driver == driver) {
            it = mRecords.erase(it);
            Release(handler, record);
        } else {
            ++it;
        }
    }
    return true;
}

bool LibUsbDriverMgr::ResetAndDisconnect(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    return Reset(handler, driver);
}

bool LibUsbDriverMgr::GetAllDevices(std::vector<UsbDriver*>&, int)
{
    return true;
}

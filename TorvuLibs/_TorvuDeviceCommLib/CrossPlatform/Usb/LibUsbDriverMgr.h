#pragma once

#include "Usb/UsbDriverMgr.h"

#include <atomic>
#include <vector>

struct LibUsbDeviceRecord;

// Finds the served devices on direct USB through libusb's default context.
// A scan runs only while scans are pending: the hardware manager allows
// three after each change the hot-plug detector reports.
class LibUsbDriverMgr : public UsbDriverMgr
{
public:
    LibUsbDriverMgr();
    ~LibUsbDriverMgr() override;

    static LibUsbDriverMgr* sInstance;

    // Scans still to run.
    std::atomic<int> mChecksPending{0};

    bool Init();
    bool CheckDevices(UsbDriverEventHandler* handler) override;
    bool Reset(UsbDriverEventHandler* handler, UsbDriver* driver) override;
    bool ResetAndDisconnect(UsbDriverEventHandler* handler, UsbDriver* driver) override;
    bool GetAllDevices(std::vector<UsbDriver*>& drivers, int filter) override;

    // Vendor ids the scan opens: the EZ-USB loader, the spectrometer maker
    // and the maker's own (when configured).
    static bool IsServedVendor(int vendorID);
    // The tests read the state through it; the product keeps it to itself.
    int GetDeviceCount() const { return static_cast<int>(mRecords.size()); }

private:
    void Release(UsbDriverEventHandler* handler, LibUsbDeviceRecord* record);

    std::vector<LibUsbDeviceRecord*> mRecords;
    int mInitCount = 0;
};

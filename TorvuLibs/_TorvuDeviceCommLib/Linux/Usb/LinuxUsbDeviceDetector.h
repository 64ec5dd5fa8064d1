#pragma once

#include "Threads/ZMutex.h"
#include <QThread>

#include <atomic>

struct libusb_context;

// Process-wide thread that watches for arrival and removal of the USB
// devices the system serves and raises a "devices changed" flag; which
// device changed is left to the libusb scan. Uses libusb's hot-plug
// notifications, or a udev monitor where libusb has none.
class LinuxUsbDeviceDetector : public QThread
{
public:
    ~LinuxUsbDeviceDetector() override;

    static LinuxUsbDeviceDetector* sInstance;

    // Creates the instance (not started) unless there is one.
    static void StartUsbDeviceDetector();
    // Deletes the instance, stopping its thread.
    static void StopUsbDeviceDetector();

    // Starts the thread unless it runs; true.
    bool RegisterForDeviceNotifications();
    // Stops the notifications and waits for the thread to end.
    void StopThread();

    // Set by notifications of watched devices, by resets and by other managers.
    std::atomic<bool> mDevicesChanged{false};
    // Reads and clears the flag in one step.
    bool TakeDevicesChanged() { return mDevicesChanged.exchange(false); }
    void SetDevicesChanged() { mDevicesChanged.store(true); }

    // A notification about one device: sets the flag for a watched device.
    void DeviceAddedCallback(int vendorID, int productID);
    void DeviceRemovedCallback(int vendorID, int productID);

    // True while notifications are armed on the thread.
    // The tests read the state through it; the product keeps it to itself.
    bool IsWatching() const { return mWatching.load(); }

    // The EZ-USB loader, the maker's products and the spectrometers.
    static bool IsWatchedDevice(int vendorID, int productID);

protected:
    void run() override;

private:
    LinuxUsbDeviceDetector();

    bool RunLibUsbLoop();
    bool RunUdevLoop();

    ZMutex mMutex;  // guards mStopRequested, mContext and mWakeFd against StopThread
    bool mStopRequested = false;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mWatching{false};
    libusb_context* mContext = nullptr;
    int mWakeFd = -1;
};

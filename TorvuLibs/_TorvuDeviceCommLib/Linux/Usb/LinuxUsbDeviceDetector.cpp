/*
 * Watches USB arrivals and departures on a thread and raises mDevicesChanged when a watched device
 * comes or goes. run tries libusb's hotplug support first and falls back to a udev monitor if that
 * cannot be set up; both end in the same two callbacks. Each loop publishes its wake handle
 * (mContext or mWakeFd) under mMutex, and StopThread uses that to end the wait early.
 * StartUsbDeviceDetector creates the shared instance, but watching begins only with
 * RegisterForDeviceNotifications.
 */
#include "Usb/LinuxUsbDeviceDetector.h"

#include "Usb/UsbVendorSettings.h"

#include <libudev.h>
#include <libusb.h>

#include "Threads/ZMutex.h"
#include <QString>
#include <QStringList>
#include <QtDebug>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

LinuxUsbDeviceDetector* LinuxUsbDeviceDetector::sInstance = nullptr;

namespace {

constexpr int kMakerProductIDs[] = {1, 2, 8, 9, 15, 16, 17, 3, 6, 5, 257, 256};
constexpr int kSpectrometerProductIDs[] = {0x1002, 0x1012, 0x1014, 0x1022, 0x101E, 0x1030};
constexpr int kEzUsbProductID = 0x2131;

// Called on the detector thread from within libusb's event handling, so it only sets a flag
// through the detector.
int OnLibUsbHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void*)
{
    LinuxUsbDeviceDetector* detector = LinuxUsbDeviceDetector::sInstance;
    if (!detector)
        return 0;
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS)
        return 0;
    if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED)
        detector->DeviceAddedCallback(descriptor.idVendor, descriptor.idProduct);
    else
        detector->DeviceRemovedCallback(descriptor.idVendor, descriptor.idProduct);
    return 0;  // stay registered
}

// udev's "PRODUCT" property: vendor/product/release in hexadecimal.
bool ParseUdevProduct(const char* text, int& vendorID, int& productID)
{
    // For example "1a/1002/100" gives vendor 26 and product 4098; the release is not read.
    if (!text)
        return false;
    const QStringList parts = QString::fromLatin1(text).split(QLatin1Char('/'));
    if (parts.size() < 2)
        return false;
    bool vendorOk = false;
    bool productOk = false;
    vendorID = parts[0].toInt(&vendorOk, 16);
    productID = parts[1].toInt(&productOk, 16);
    return vendorOk && productOk;
}

} // namespace

LinuxUsbDeviceDetector::LinuxUsbDeviceDetector() = default;

LinuxUsbDeviceDetector::~LinuxUsbDeviceDetector()
{
    // A QThread must not be destroyed while it runs.
    StopThread();
}

void LinuxUsbDeviceDetector::StartUsbDeviceDetector()
{
    if (!sInstance)
        sInstance = new LinuxUsbDeviceDetector();
}

void LinuxUsbDeviceDetector::StopUsbDeviceDetector()
{
    LinuxUsbDeviceDetector* detector = sInstance;
    if (!detector)
        return;
    // The destructor joins the thread, whose hotplug callback still reads sInstance; the pointer
    // is therefore cleared only afterwards.
    delete detector;
    sInstance = nullptr;
}

bool LinuxUsbDeviceDetector::RegisterForDeviceNotifications()
{
    if (!isRunning()) {
        {
            // Left over from an earlier stop, these flags would end the new loop at once.
            ZMutexLocker lock(&mMutex);
            mStopRequested = false;
            mStop = false;
        }
        start(QThread::InheritPriority);
    }
    return true;
}

void LinuxUsbDeviceDetector::StopThread()
{
    if (!isRunning() && !isFinished())
        return;
    {
        // The loops withdraw mContext and mWakeFd under this lock before freeing them, so
        // whichever is set here is still valid.
        ZMutexLocker lock(&mMutex);
        mStopRequested = true;
        mStop = true;
        if (mContext)
            libusb_interrupt_event_handler(mContext);
        if (mWakeFd >= 0) {
            const eventfd_t one = 1;
            (void)::write(mWakeFd, &one, sizeof(one));
        }
    }
    // Outside the lock, because the thread takes mMutex once more on its way out; waiting with it
    // held would deadlock.
    wait();
}

// Each vendor is matched against its own product list, so an id from one list does not count for
// another vendor.
bool LinuxUsbDeviceDetector::IsWatchedDevice(int vendorID, int productID)
{
    if (vendorID == UsbVendorSettings::kEzUsbVendorID)
        return productID == kEzUsbProductID;
    if (vendorID == UsbVendorSettings::kSpectrometerVendorID) {
        for (int id : kSpectrometerProductIDs) {
            if (id == productID)
                return true;
        }
        return false;
    }
    if (UsbVendorSettings::IsMakerVendorID(vendorID)) {
        for (int id : kMakerProductIDs) {
            if (id == productID)
                return true;
        }
    }
    return false;
}

void LinuxUsbDeviceDetector::DeviceAddedCallback(int vendorID, int productID)
{
    // The flag does not count: several changes before it is lowered look like one.
    if (IsWatchedDevice(vendorID, productID))
        mDevicesChanged = true;
}

void LinuxUsbDeviceDetector::DeviceRemovedCallback(int vendorID, int productID)
{
    if (IsWatchedDevice(vendorID, productID))
        mDevicesChanged = true;
}

void LinuxUsbDeviceDetector::run()
{
    qDebug("LinuxUsbDeviceDetector: Enter Thread");
    // RunLibUsbLoop returns false only when its setup fails, so udev is not tried after an
    // ordinary stop.
    if (!RunLibUsbLoop() && !RunUdevLoop())
        qWarning("LinuxUsbDeviceDetector::Failed to start USB notifications");
    mWatching = false;
    qDebug("LinuxUsbDeviceDetector: Exit Thread");
}

bool LinuxUsbDeviceDetector::RunLibUsbLoop()
{
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS)
        return false;
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        libusb_exit(context);
        return false;
    }
    libusb_hotplug_callback_handle handle = 0;
    const int events = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
    // Without the enumerate flag, devices already plugged in are not reported; raising
    // mDevicesChanged below covers them.
    if (libusb_hotplug_register_callback(context, static_cast<libusb_hotplug_event>(events),
                                         static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY,
                                         LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, OnLibUsbHotplug, nullptr,
                                         &handle) != LIBUSB_SUCCESS) {
        libusb_exit(context);
        return false;
    }
    {
        ZMutexLocker lock(&mMutex);
        mContext = context;
    }
    // Armed: the first poll after start allows a scan, as devices may already be present.
    mWatching = true;
    mDevicesChanged = true;
    while (!mStop.load()) {
        // At most about one second per wait, so mStop is checked even if nothing happens.
        timeval timeout{1, 0};
        libusb_handle_events_timeout_completed(context, &timeout, nullptr);
    }
    libusb_hotplug_deregister_callback(context, handle);
    {
        ZMutexLocker lock(&mMutex);
        mContext = nullptr;
    }
    libusb_exit(context);
    return true;
}

bool LinuxUsbDeviceDetector::RunUdevLoop()
{
    udev* context = udev_new();
    if (!context)
        return false;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    // The filter lets through whole devices and not their interfaces, so one plug event is not
    // seen several times.
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (monitor)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return false;
    }
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        udev_monitor_unref(monitor);
        udev_unref(context);
        return false;
    }
    {
        // A stop requested before this point found no descriptor to write to; it is picked up
        // here, and a later one finds mWakeFd.
        ZMutexLocker lock(&mMutex);
        mWakeFd = wakeFd;
        if (mStopRequested)
            mStop = true;
    }
    mWatching = true;
    mDevicesChanged = true;
    const int monitorFd = udev_monitor_get_fd(monitor);
    while (!mStop.load()) {
        // wakeFd is not read: a write to it only ends the wait, and mStop, set beforehand, ends
        // the loop.
        pollfd fds[2] = {{monitorFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // A failed poll, such as one broken by a signal, only leads back to the mStop check.
        if (::poll(fds, 2, 1000) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            if (udev_device* device = udev_monitor_receive_device(monitor)) {
                int vendorID = 0;
                int productID = 0;
                const char* action = udev_device_get_action(device);
                if (action && ParseUdevProduct(udev_device_get_property_value(device, "PRODUCT"), vendorID, productID)) {
                    const QString what = QString::fromLatin1(action);
                    if (what == QLatin1String("add"))
                        DeviceAddedCallback(vendorID, productID);
                    else if (what == QLatin1String("remove"))
                        DeviceRemovedCallback(vendorID, productID);
                }
                udev_device_unref(device);
            }
        }
    }
    {
        // Withdrawn before the close, so StopThread cannot write to a descriptor number that has
        // been reused.
        ZMutexLocker lock(&mMutex);
        mWakeFd = -1;
    }
    ::close(wakeFd);
    udev_monitor_unref(monitor);
    udev_unref(context);
    return true;
}

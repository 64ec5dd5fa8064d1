/*
 * Keeps the adapters' drivers in two owned lists, active and stashed, and tells an event handler
 * as they come and go. CheckDevices is the periodic step: it drops drivers whose port has closed,
 * brings stashed ones back and tries the port names queued by AddDevice. Reset moves drivers from
 * active to stashed or deletes them, and ConnectDevice looks in both lists before it makes a new
 * driver. No lock guards the lists, so calls must not overlap.
 */
#include "Tethra/TethraUsbDriverMgr.h"

#include <QDebug>

#include "Tethra/TethraUsbDriver.h"
#include "Usb/LinuxUsbDeviceDetector.h"

TethraUsbDriverMgr* TethraUsbDriverMgr::sInstance = nullptr;

TethraUsbDriverMgr::TethraUsbDriverMgr()
{
    sInstance = this;
}

TethraUsbDriverMgr::~TethraUsbDriverMgr()
{
    for (TethraUsbDriver* driver : mActive)
        delete driver;
    for (TethraUsbDriver* driver : mStashed)
        delete driver;
    // A manager built later may have taken over sInstance; its pointer must stay.
    if (sInstance == this)
        sInstance = nullptr;
}

// Order matters: closed drivers go first, so those announced afterwards are not checked until the
// next call. The result is false whatever changed; changes are reported through the handler.
bool TethraUsbDriverMgr::CheckDevices(UsbDriverEventHandler* handler)
{
    // Runs backwards so that erasing an entry does not shift those still to be visited.
    for (int i = static_cast<int>(mActive.size()) - 1; i >= 0; --i) {
        TethraUsbDriver* driver = mActive[static_cast<size_t>(i)];
        if (driver->IsPortOpen())
            continue;
        mActive.erase(mActive.begin() + i);
        if (handler)
            handler->OnDeviceRemoved(driver);
        // Deleted after OnDeviceRemoved, which still gets a valid pointer.
        delete driver;
    }
    for (TethraUsbDriver* driver : mStashed) {
        if (handler)
            handler->OnDeviceAdded(driver);
        mActive.push_back(driver);
    }
    mStashed.clear();
    // Copied and cleared first, so each queued name gets one attempt and names added by the
    // handler meanwhile wait for the next call.
    const QStringList pending = mPendingPorts;
    mPendingPorts.clear();
    for (const QString& name : pending) {
        auto* driver = new TethraUsbDriver;
        if (driver->Connect(name)) {
            if (handler)
                handler->OnDeviceAdded(driver);
            mActive.push_back(driver);
        } else {
            delete driver;
        }
    }
    return false;
}

bool TethraUsbDriverMgr::Reset(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    return Reset(handler, driver, false);
}

bool TethraUsbDriverMgr::ResetAndDisconnect(UsbDriverEventHandler* handler, UsbDriver* driver)
{
    return Reset(handler, driver, true);
}

// Takes one driver, or the whole active list when driver is null, out of use. Without disconnect a
// driver goes to mStashed with its port left as it is; with disconnect it is deleted. Queued port
// names are forgotten in both cases.
bool TethraUsbDriverMgr::Reset(UsbDriverEventHandler* handler, UsbDriver* driver, bool disconnect)
{
    mPendingPorts.clear();
    for (size_t i = 0; i < mActive.size(); ++i) {
        TethraUsbDriver* active = mActive[i];
        if (driver && active != driver)
            continue;
        if (handler)
            handler->OnDeviceRemoved(active);
        if (disconnect)
            delete active;
        else
            mStashed.push_back(active);
        if (driver) {
            // The loop ends right after the erase, so the shifted indexes are not used.
            mActive.erase(mActive.begin() + static_cast<long>(i));
            break;
        }
    }
    if (!driver)
        mActive.clear();
    if (LinuxUsbDeviceDetector::sInstance)
        LinuxUsbDeviceDetector::sInstance->SetDevicesChanged();
    return true;
}

// Appends to the caller's list without clearing it. The manager keeps ownership, and stashed
// drivers are not included.
bool TethraUsbDriverMgr::GetAllDevices(std::vector<UsbDriver*>& drivers, int)
{
    for (TethraUsbDriver* driver : mActive)
        drivers.push_back(driver);
    return true;
}

UsbDriver* TethraUsbDriverMgr::ConnectDevice(UsbDriverEventHandler* handler, QString name)
{
    for (TethraUsbDriver* driver : mActive) {
        if (driver->GetPortName() != name)
            continue;
        if (driver->IsPortOpen())
            return driver;
        if (!driver->Connect(name))
            Reset(handler, driver, false);
        return nullptr;
    }
    // A stashed driver of that name is made active and announced again, without a new connection.
    for (size_t i = 0; i < mStashed.size(); ++i) {
        TethraUsbDriver* driver = mStashed[i];
        if (driver->GetPortName() != name)
            continue;
        qDebug("Found stashed driver: %s", qPrintable(name));
        mStashed.erase(mStashed.begin() + static_cast<long>(i));
        mActive.push_back(driver);
        if (handler)
            handler->OnDeviceAdded(driver);
        return driver;
    }
    auto* driver = new TethraUsbDriver;
    if (driver->Connect(name)) {
        if (handler)
            handler->OnDeviceAdded(driver);
        mActive.push_back(driver);
        return driver;
    }
    delete driver;
    return nullptr;
}

// Offered with TethraUsbDriverMgr's interface; only the tests ask for it.
void TethraUsbDriverMgr::AddDevice(const QString& name)
{
    mPendingPorts.append(name);
}

// Looks at active drivers alone: a name that is stashed or still queued gives false.
bool TethraUsbDriverMgr::IsPortAssigned(const QString& name)
{
    for (TethraUsbDriver* driver : mActive) {
        if (driver->GetPortName() == name)
            return true;
    }
    return false;
}

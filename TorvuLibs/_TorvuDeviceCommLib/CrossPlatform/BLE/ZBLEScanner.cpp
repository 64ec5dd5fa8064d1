/*
 * Owns the device objects found by a scanner and governs how long they live. Starting a scan
 * refreshes the listed devices, expiry drops those that fell silent, and claiming one by name
 * shields it from expiry. Sleep and resume stop and restart scanning around a pause. The list is
 * guarded by one mutex; the expiry pass expects its caller to hold it.
 */
#include "BLE/ZBLEScanner.h"

#include <QDebug>
#include "Threads/ZMutex.h"
#include <algorithm>

#include "BLE/IBLEDevice.h"

ZBLEScanner::ZBLEScanner() = default;

ZBLEScanner::~ZBLEScanner()
{
    ZMutexLocker lock(&mMutex);
    while (!mDevices.isEmpty())
        delete mDevices.takeLast();
}

bool ZBLEScanner::StartScan()
{
    ZMutexLocker lock(&mMutex);
    const quint64 now = IBLEDevice::Now();
    for (IBLEDevice* device : qAsConst(mDevices)) {
        // Time spent without scanning must not count as silence, or old entries could expire as
        // soon as the scan starts.
        device->mLastSeen = now;
        device->ClearRSSIBuffer();
    }
    mScanning = true;
    return true;
}

bool ZBLEScanner::StopScan()
{
    mScanning = false;
    // Lets a list pass in progress end first.
    mMutex.lock();
    mMutex.unlock();
    return true;
}

void ZBLEScanner::RemoveExpiredDevices()
{
    const quint64 now = IBLEDevice::Now();
    // Walking backwards keeps the remaining indexes valid when an entry is removed.
    for (int i = mDevices.size() - 1; i >= 0; --i) {
        IBLEDevice* device = mDevices.at(i);
        // A claimed device stays listed even when expired, because a caller may still hold its
        // pointer.
        if (device->IsExpired(now) && !device->mInUse) {
            delete device;
            mDevices.remove(i);
        } else if (device->mConnected) {
            // The stamp stays fresh during a connection, so the timeout starts only after it ends.
            device->mLastSeen = now;
        }
    }
}

IBLEDevice* ZBLEScanner::GetBLEDevice(const QString& name)
{
    ZMutexLocker lock(&mMutex);
    for (IBLEDevice* device : qAsConst(mDevices)) {
        if (device->mName == name) {
            device->mInUse = true;
            return device;
        }
    }
    return nullptr;
}

void ZBLEScanner::Reset()
{
    ZMutexLocker lock(&mMutex);
    for (IBLEDevice* device : qAsConst(mDevices)) {
        if (device->IsConnected())
            device->SetEventHandler(nullptr);
    }
}

void ZBLEScanner::Sleep()
{
    qDebug("TorvuBLE ZBLEScanner::Sleep");
    if (mScanning) {
        // Remembered only if a scan was running, so that Resume does not start one that was not
        // wanted before.
        mSleeping = true;
        StopScan();
    }
}

void ZBLEScanner::Resume()
{
    qDebug("TorvuBLE ZBLEScanner::Resume");
    if (mSleeping) {
        mSleeping = false;
        StartScan();
    }
}

void ZBLEScanner::ClearDeviceList(IBLEDevice* device)
{
    ZMutexLocker lock(&mMutex);
    if (device) {
        // The pointer is only compared, not followed, so one that is not in the list is ignored.
        const int at = mDevices.lastIndexOf(device);
        if (at >= 0) {
            delete mDevices.at(at);
            mDevices.remove(at);
        }
        return;
    }
    // A null argument empties the whole list, claimed devices included; pointers from GetBLEDevice
    // are invalid afterwards.
    while (!mDevices.isEmpty())
        delete mDevices.takeLast();
}

BLEDeviceInfo ZBLEScanner::MakeDeviceInfo(IBLEDevice* device, bool connected)
{
    BLEDeviceInfo info;
    info.mName = device->mName;
    info.mInterfaceType = device->mInterfaceType;
    info.mInterfaceSubType = device->mInterfaceSubType;
    info.mRSSI = device->GetRSSI();
    info.mDistance = device->GetDistance();
    info.mConnected = connected;
    // Only the presence of a handler is recorded; the service and characteristic lists of the
    // record stay empty here.
    info.mHasEventHandler = device->mEventHandler != nullptr;
    info.mHasLoggedData = device->mHasLoggedData;
    return info;
}

void ZBLEScanner::SortByName(QVector<BLEDeviceInfo>& out)
{
    std::sort(out.begin(), out.end(), [](const BLEDeviceInfo& a, const BLEDeviceInfo& b) {
        return QString::compare(a.mName, b.mName, Qt::CaseSensitive) < 0;
    });
}

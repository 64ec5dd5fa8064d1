/*
 * Keeps the list of BLE peripherals and drives the Bluetooth side through a LinuxBLECentral that
 * lives on mCallbackThread. Scan commands are queued to that thread, while setup, teardown and
 * advertising block until it has run them, so they must not be called from the callback thread,
 * which would wait for itself. OnAdvertisement refreshes a listed device or adds a new one, and
 * GetAvailableDevices copies the list out. mMutex guards the list between threads.
 */
#include "BLE/LinuxBLEScanner.h"
#include "Threads/ZInvoke.h"

#include <QBluetoothDeviceInfo>
#include <QDebug>
#include <QMetaObject>
#include "Threads/ZMutex.h"

#include "BLE/IBLEDevice.h"
#include "BLE/LinuxBLECentral.h"
#include "BLE/LinuxBLEDevice.h"
#include "System/ZSystemUtility.h"

namespace {
IBLEScanner* sReplacement = nullptr;
const int kAdvertSteps = 8;
const int kAdvertMs = 400;
}

IBLEScanner* IBLEScanner::GetInstance()
{
    if (sReplacement)
        return sReplacement;
    return LinuxBLEScanner::GetInstance();
}

void IBLEScanner::FreeInstance()
{
    LinuxBLEScanner::FreeInstance();
}

// Lets the tests set this up their own way; the product never changes it.
IBLEScanner* IBLEScanner::ReplaceInstance(IBLEScanner* scanner)
{
    // The caller gets the former replacement back, null at first, and can pass it in again to
    // restore it. FreeInstance does not delete a replacement, just the LinuxBLEScanner singleton.
    IBLEScanner* previous = sReplacement;
    sReplacement = scanner;
    return previous;
}

LinuxBLEScanner* LinuxBLEScanner::sInstance = nullptr;
std::atomic<bool> LinuxBLEScanner::sScanning{false};

LinuxBLEScanner* LinuxBLEScanner::GetInstance()
{
    if (!sInstance)
        sInstance = new LinuxBLEScanner;
    return sInstance;
}

void LinuxBLEScanner::FreeInstance()
{
    delete sInstance;
    sInstance = nullptr;
}

LinuxBLEScanner::LinuxBLEScanner()
{
    mCallbackThread.setObjectName(QStringLiteral("LinuxBLEScanner"));
    mCallbackThread.start();
    mCentral = new LinuxBLECentral(this);
    mCentral->moveToThread(&mCallbackThread);
    LinuxBLECentral* central = mCentral;
    // Runs on the callback thread once the central lives there; the constructor returns after
    // Setup has finished.
    ZInvokeMethod(central, [central] { central->Setup(); },
                              Qt::BlockingQueuedConnection);
}

LinuxBLEScanner::~LinuxBLEScanner()
{
    LinuxBLECentral* central = mCentral;
    // No callback reaches the scanner from here on.
    ZInvokeMethod(central, [central] { central->ClearManager(); },
                              Qt::BlockingQueuedConnection);
    {
        ZMutexLocker lock(&mMutex);
        while (!mDevices.isEmpty()) {
            IBLEDevice* device = mDevices.takeFirst();
            if (device->IsConnected())
                device->Disconnect();
            delete device;
        }
    }
    // The central is deleted on the thread it lives in, so this has to come before quit, which
    // ends the event loop that runs the call.
    ZInvokeMethod(central, [central] { delete central; },
                              Qt::BlockingQueuedConnection);
    mCentral = nullptr;
    mCallbackThread.quit();
    mCallbackThread.wait();
    // The flag is static and outlives the object; left true, it would make the next scanner's
    // StartScan return without starting anything.
    sScanning = false;
}

bool LinuxBLEScanner::StartScan()
{
    if (!mCentral)
        return false;
    // exchange sets the flag and yields its former value in one step, so of two callers at once a
    // single one posts the start. True means the request was accepted, not that the scan is
    // already running.
    if (sScanning.exchange(true))
        return true;
    LinuxBLECentral* central = mCentral;
    ZInvokeMethod(central, [central] { central->StartScan(); }, Qt::QueuedConnection);
    return true;
}

bool LinuxBLEScanner::StopScan()
{
    sScanning = false;
    if (mCentral) {
        LinuxBLECentral* central = mCentral;
        ZInvokeMethod(central, [central] { central->StopScan(); },
                                  Qt::QueuedConnection);
    }
    return true;
}

bool LinuxBLEScanner::IsBLEOnAndAuthorized() const
{
    return mCentral && mCentral->IsBLEOnAndAuthorized();
}

// Offered with LinuxBLEScanner's interface; only the tests ask for it.
bool LinuxBLEScanner::DoSyncAdvert(const QString& name)
{
    if (!IsBLEOnAndAuthorized()) {
        qDebug("No Bluetooth adapter to advertise the synchronisation names");
        return true;
    }
    LinuxBLECentral* central = mCentral;
    // For the name "Sync" this advertises Sync0 to Sync7, each for 400 ms, so the caller is
    // blocked for at least 3.2 seconds.
    for (int i = 0; i < kAdvertSteps; ++i) {
        const QString localName = name + QString::number(i);
        ZInvokeMethod(central, [central, localName] { central->Advertise(localName); },
                                  Qt::BlockingQueuedConnection);
        ZSystemUtility::SleepMilliseconds(kAdvertMs);
        ZInvokeMethod(central, [central] { central->StopAdvertising(); },
                                  Qt::BlockingQueuedConnection);
    }
    return true;
}

void LinuxBLEScanner::GetAvailableDevices(QVector<BLEDeviceInfo>& out)
{
    ZMutexLocker lock(&mMutex);
    RemoveExpiredDevices();
    for (int i = mDevices.size() - 1; i >= 0; --i) {
        auto* device = dynamic_cast<LinuxBLEDevice*>(mDevices.at(i));
        if (!device)
            continue;
        BLEDeviceInfo info = MakeDeviceInfo(device, device->mConnected);
        info.mServiceIds = device->ServiceIds();
        info.mCharacteristicIds = device->CharacteristicIds();
        out.append(info);
    }
    // The devices were appended to whatever out already held, and the sort covers the whole of it.
    SortByName(out);
}

LinuxBLEDevice* LinuxBLEScanner::FindDevice(const QBluetoothDeviceInfo& info)
{
    ZMutexLocker lock(&mMutex);
    for (IBLEDevice* d : qAsConst(mDevices)) {
        auto* device = dynamic_cast<LinuxBLEDevice*>(d);
        if (!device)
            continue;
        const QBluetoothDeviceInfo known = device->DeviceInfo();
        // The address decides when there is one; a peripheral with a null address is matched by
        // its device UUID instead.
        if (!info.address().isNull() ? known.address() == info.address()
                                     : known.deviceUuid() == info.deviceUuid())
            return device;
    }
    return nullptr;
}

void LinuxBLEScanner::AddDevice(LinuxBLEDevice* device)
{
    if (!device)
        return;
    ZMutexLocker lock(&mMutex);
    mDevices.append(device);
}

// Takes the device off the list without deleting it; an unlisted one is ignored.
void LinuxBLEScanner::RemoveDevice(LinuxBLEDevice* device)
{
    ZMutexLocker lock(&mMutex);
    const int at = mDevices.indexOf(device);
    if (at >= 0)
        mDevices.remove(at);
}

// Advertisements without a name, or with one ProcessName rejects, are dropped. A UTF-8 "é" is two
// bytes and so counts as two characters in the text ProcessName gets.
void LinuxBLEScanner::OnAdvertisement(const QBluetoothDeviceInfo& info)
{
    // Names are taken one byte per character.
    const QString advertised = QString::fromLatin1(info.name().toUtf8());
    if (advertised.isEmpty())
        return;
    QString name;
    int type = 0, subType = 0;
    bool logged = false, flagB = false;
    if (!IBLEDevice::ProcessName(advertised, name, type, subType, logged, flagB))
        return;
    const int txPower = 0; // not reported through this stack
    // For a listed device the time, signal strength and two flags are refreshed; its name and type
    // stay as first seen.
    if (LinuxBLEDevice* device = FindDevice(info)) {
        device->mLastSeen = IBLEDevice::Now();
        device->SetRSSI(info.rssi(), txPower);
        device->mStatusFlagB = flagB;
        device->mHasLoggedData = logged;
        return;
    }
    auto* device = new LinuxBLEDevice(this, &mCallbackThread, info);
    device->mName = name;
    device->mInterfaceType = type;
    device->mInterfaceSubType = subType;
    device->mHasLoggedData = logged;
    device->mStatusFlagB = flagB;
    device->mLastSeen = IBLEDevice::Now();
    device->mExpiryTimeout = 5000;
    device->SetRSSI(info.rssi(), txPower);
    // Added last, fully filled in, because GetAvailableDevices may read the list from another
    // thread at once.
    AddDevice(device);
    qDebug().noquote() << "Found peripheral: " + name;
}

void LinuxBLEScanner::OnPeripheralDisconnected(LinuxBLEDevice* device, int code)
{
    qDebug("Peripheral disconnected: err=%d", code);
    if (code == 0)
        return;
    // A code of 0 leaves the device listed. With another code it leaves the list before the
    // delete, so no dangling pointer stays there, and the caller must not use it afterwards.
    RemoveDevice(device);
    delete device;
}

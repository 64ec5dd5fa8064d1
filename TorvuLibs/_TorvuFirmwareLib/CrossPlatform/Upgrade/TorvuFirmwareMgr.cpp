/*
 * Keeps a record for each device that can be upgraded and carries it through an upgrade that spans
 * several restarts. OnDeviceAdded creates a record or rejoins a returning device with its waiting
 * one, and PollForUpgrade runs one action of one record per call. An action that expects a restart
 * leaves the record in kWaiting, the device's return makes it kGo, and the last action makes it
 * kFinished. mMutex guards the list and the states, while device traffic and status events run
 * outside it.
 */
#include "Upgrade/TorvuFirmwareMgr.h"

#include "Files/TorvuFirmwareFile.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareTypes.h"
#include "Usb/UsbDriver.h"
#include "Usb/UsbDriverMgrList.h"

#include "Threads/ZMutex.h"

#include <memory>

TorvuFirmwareMgr* TorvuFirmwareMgr::sInstance = nullptr;

namespace {

// The page's handler may ask first, on a dispatcher thread, while the engine
// starts the hardware on its own thread.
ZMutex gInstanceMutex;

} // namespace

// The lock covers both the test and the creation, so two threads asking first can't create two
// managers. It doesn't protect the returned pointer, which ExitInstance invalidates.
TorvuFirmwareMgr* TorvuFirmwareMgr::Instance()
{
    ZMutexLocker lock(&gInstanceMutex);
    if (!sInstance)
        sInstance = new TorvuFirmwareMgr;
    return sInstance;
}

// Offered with TorvuFirmwareMgr's interface; nothing here asks for it yet.
void TorvuFirmwareMgr::ExitInstance()
{
    ZMutexLocker lock(&gInstanceMutex);
    delete sInstance;
    sInstance = nullptr;
}

TorvuFirmwareMgr::TorvuFirmwareMgr()
{
    InitFirmwareFileInfo();
    Reset();
}

TorvuFirmwareMgr::~TorvuFirmwareMgr()
{
    DeleteAll();
}

// Records die under the lock, so that a walk of the page's handler never
// meets one half gone.
void TorvuFirmwareMgr::DeleteAll()
{
    ZMutexLocker lock(&mMutex);
    qDeleteAll(mDevices);
    mDevices.clear();
}

// Also drops a queued USB reset without carrying it out. DeleteAll takes mMutex itself, so the
// lock is not held here.
void TorvuFirmwareMgr::Reset()
{
    mUpdateModuleFirmware = false;
    mUpdateModuleSettings = false;
    mPolling = false;
    mPollForUpdates = true;
    mPendingUsbReset = nullptr;
    DeleteAll();
}

bool TorvuFirmwareMgr::InitFirmwareFileInfo()
{
    // The version table lives outside the manager, and a nonzero version in row 0 marks it as
    // filled. A manager created later then doesn't read the versions file again.
    if (TorvuFirmwareTypes::GetRow(0).mFileVersion != 0)
        return true;
    const QList<TorvuFirmwareFile::VersionsEntry> entries =
            TorvuFirmwareFile::ReadVersionsFile(TorvuFirmwareFile::GetFirmwareFilePath(QStringLiteral("versions.txt")));
    for (int i = 0; i < TorvuFirmwareTypes::RowCount(); ++i) {
        const TorvuFirmwareTypeRow row = TorvuFirmwareTypes::GetRow(i);
        const TorvuFirmwareFile::VersionsEntry* entry =
                TorvuFirmwareFile::FindVersionsEntry(entries, QString::fromLatin1(row.mFileName));
        // A row without an entry in the versions file keeps the versions it has.
        if (entry)
            TorvuFirmwareTypes::SetVersions(i, entry->mVersion, entry->mOptionalVersion);
    }
    return true;
}

int TorvuFirmwareMgr::GetFirmwareVersion(int type)
{
    TorvuFirmwareTypeRow row{};
    // An unknown type gives 0, the same as a known type whose file version was never filled in.
    return TorvuFirmwareTypes::FindRow(type, &row) ? row.mFileVersion : 0;
}

QString TorvuFirmwareMgr::GetDisplayName(int productID)
{
    switch (productID) {
    case 2: return QStringLiteral("Cordel");
    case 3: return QStringLiteral("Rovant");
    case 5: return QStringLiteral("Voltrin");
    case 6: return QStringLiteral("Rovant RVN");
    case 8: return QStringLiteral("Ostra KDP");
    case 9: return QStringLiteral("OstraLink");
    case 10: return QStringLiteral("Function Generator");
    case 11: return QStringLiteral("Tethra2");
    case 12: return QStringLiteral("Quenta");
    case 13: return QStringLiteral("OstraLink Air");
    case 14: return QStringLiteral("Halda");
    case 32: return QStringLiteral("Spectrometer");
    case 33: return QStringLiteral("Polarimeter");
    case 256: return QStringLiteral("USB Serial Adapter");
    case 257: return QStringLiteral("Kiral");
    case 1024: return QStringLiteral("Tethra3");
    case 1025: return QStringLiteral("Wireless Temperature Sensor");
    case 1026: return QStringLiteral("Wireless pH Sensor");
    case 1027: return QStringLiteral("Wireless Pressure Sensor");
    case 1028: return QStringLiteral("Wireless Force Sensor");
    case 1029: return QStringLiteral("Roverly");
    // Unlisted numbers are shown in hexadecimal with at least four digits: 7 becomes "Interface
    // 0x0007".
    default: return QString::asprintf("Interface 0x%04x", productID);
    }
}

// Offered with TorvuFirmwareMgr's interface; only the tests ask for it.
QList<TorvuFirmwareDevice*> TorvuFirmwareMgr::GetPendingDevices()
{
    // The list is a copy but its pointers are not: a record can be deleted once the lock is
    // released. VisitPendingDevices holds the lock for the whole walk instead.
    ZMutexLocker lock(&mMutex);
    return mDevices;
}

// The visitor runs with mMutex held, so it should be brief: adding, removing and polling devices
// all wait for it.
void TorvuFirmwareMgr::VisitPendingDevices(const std::function<void(const QList<TorvuFirmwareDevice*>&)>& visitor)
{
    ZMutexLocker lock(&mMutex);
    visitor(mDevices);
}

// The tests read the state through it; the product keeps it to itself.
int TorvuFirmwareMgr::DeviceCount()
{
    ZMutexLocker lock(&mMutex);
    return mDevices.size();
}

// True means the arrival was dealt with, even when the device turned out not to be listed. False
// means there was no driver, or only a USB driver of transport type 2.
bool TorvuFirmwareMgr::OnDeviceAdded(UsbDriver* usb, TorvuBLEDriver* ble)
{
    if (!usb && !ble)
        return false;
    if (!ble && usb->GetTransportType() == 2)
        return false;
    // Device I/O stays outside the lock, so that the page's walks never wait on a device.
    const std::uint32_t uniqueID = usb ? TorvuFirmwareDevice::ReadUniqueID(usb) : 0;

    TorvuFirmwareDevice* back = nullptr;
    {
        ZMutexLocker lock(&mMutex);
        for (TorvuFirmwareDevice* device : mDevices) {
            // A record whose first part is type 4 takes any arrival with product 0x2131, whatever
            // its state or ID. The other records need kWaiting and an equal ID, and an ID of 0
            // identifies nobody.
            const bool rawLink = usb && !device->mFirmwareInfo.isEmpty()
                    && device->mFirmwareInfo.first().mFirmwareType == 4 && usb->GetProductID() == 0x2131;
            const bool sameDevice = device->mState == TorvuFirmwareDevice::kWaiting && uniqueID != 0
                    && uniqueID == device->mUniqueID;
            if (rawLink || sameDevice) {
                back = device;
                break;
            }
        }
        if (back) {
            back->SetUsbDriver(usb);
            back->SetBleDriver(ble);
        }
    }
    if (back) {
        // Records die only on the polling thread, which is this one.
        back->LoadDeviceState();
        // The state turns kGo only after LoadDeviceState has reread the device, because the next
        // action picks its branch by flags such as mBootMode.
        ZMutexLocker lock(&mMutex);
        back->mState = TorvuFirmwareDevice::kGo;
        if (usb)
            back->mConnectionName = usb->GetPortName();
        if (ble)
            back->mConnectionName = ble->GetPortName();
        return true;
    }

    // Owned here until release() hands the record to the list, so a device that isn't listed frees
    // its record on return.
    auto device = std::make_unique<TorvuFirmwareDevice>(this);
    device->SetUsbDriver(usb);
    device->SetBleDriver(ble);
    const int namingID = usb ? usb->GetProductID() : ble->GetInterfaceID();
    if (ble)
        device->mConnectionName = ble->GetPortName();
    device->mDisplayName = GetDisplayName(namingID);
    if (!device->LoadFirmwareInfo())
        return true; // not listed; the record goes
    ZMutexLocker lock(&mMutex);
    // With a delegate on UpgradeRequest the record is put at the head of the states the poll looks
    // for; without one it keeps the state it has.
    if (UpgradeRequest.HasDelegates())
        device->mState = TorvuFirmwareDevice::kPending;
    mDevices.append(device.release());
    return true;
}

void TorvuFirmwareMgr::OnDeviceRemoved(UsbDriver* usb, TorvuBLEDriver* ble)
{
    ZMutexLocker lock(&mMutex);
    for (int i = 0; i < mDevices.size(); ++i) {
        TorvuFirmwareDevice* device = mDevices.at(i);
        if (!((usb && device->mUsbDriver == usb) || (ble && device->mBleDriver == ble)))
            continue;
        device->mUsbDriver = nullptr;
        device->mBleDriver = nullptr;
        // A restart looks just like an unplugged device, so these records stay, without drivers,
        // until OnDeviceAdded rejoins them. In other states the record is deleted.
        if (device->mState == TorvuFirmwareDevice::kWaiting || device->mState == TorvuFirmwareDevice::kGo)
            continue; // waits for its device to come back
        delete mDevices.takeAt(i);
        break;
    }
}

// The caller must hold mMutex. Records in progress go before idle ones regardless of their place:
// from an idle record followed by a waiting one, the waiting one is returned. Finished, failed and
// declined records are never chosen.
TorvuFirmwareDevice* TorvuFirmwareMgr::CurrentDeviceLocked() const
{
    for (TorvuFirmwareDevice* device : mDevices) {
        const int state = device->mState;
        if (state == TorvuFirmwareDevice::kPending || state == TorvuFirmwareDevice::kWaiting
            || state == TorvuFirmwareDevice::kGo)
            return device;
    }
    for (TorvuFirmwareDevice* device : mDevices) {
        if (device->mState == TorvuFirmwareDevice::kIdle)
            return device;
    }
    return nullptr;
}

// Offered with TorvuFirmwareMgr's interface; only the tests ask for it.
TorvuFirmwareDevice* TorvuFirmwareMgr::GetCurrentDevice()
{
    ZMutexLocker lock(&mMutex);
    return CurrentDeviceLocked();
}

// Runs at most one upgrade action per call and turns its result into the next state. A waiting
// record gets only a status event, which gives the handlers a chance to cancel while its device is
// away.
void TorvuFirmwareMgr::PollForUpgrade(UsbDriverEventHandler* handler)
{
    // A plain flag: it guards against a nested poll on this thread only.
    if (mPolling)
        return;
    mPolling = true;

    TorvuFirmwareDevice* device = nullptr;
    int state = 0;
    {
        ZMutexLocker lock(&mMutex);
        device = CurrentDeviceLocked();
        if (device)
            state = device->mState;
    }
    if (device) {
        TorvuFirmwareUpgradeStatusEventArgs status;
        status.mDeviceName = device->mPortName;
        status.mProductID = device->mProductID;
        // A percent of -1 goes out before the action, and a handler may set mCancel in the event.
        // Pending records skip this, so their first action can't be cancelled here.
        if (state != TorvuFirmwareDevice::kPending) {
            status.mPercent = -1;
            UpgradeStatus.Raise(status);
        }
        if (status.mCancel) {
            TorvuFirmwareUpgradeStatusEventArgs last;
            last.mDeviceName = device->mPortName;
            last.mProductID = device->mProductID;
            last.mDone = true;
            last.mFailed = true;
            UpgradeStatus.Raise(last);
            ZMutexLocker lock(&mMutex);
            // Handlers have run since the record was picked, so it is deleted only if it is still
            // in the list.
            if (mDevices.removeOne(device))
                delete device;
        } else if (state == TorvuFirmwareDevice::kPending || state == TorvuFirmwareDevice::kGo) {
            const bool done = device->DoNextUpgradeAction();
            ZMutexLocker lock(&mMutex);
            // An action that isn't done always leaves the record waiting. A finished one sets
            // kFinished only over kPending or kGo, so another state set during the action, such as
            // kFailed, is kept.
            if (!done)
                device->mState = TorvuFirmwareDevice::kWaiting;
            else if (device->mState == TorvuFirmwareDevice::kPending || device->mState == TorvuFirmwareDevice::kGo)
                device->mState = TorvuFirmwareDevice::kFinished;
        }
    }
    // The reset waits until the action has returned and no longer uses the driver. The pointer is
    // cleared first so one request gives one reset, and mPolling is still set, so a poll started
    // from within the reset returns at once.
    if (mPendingUsbReset) {
        UsbDriver* driver = mPendingUsbReset;
        mPendingUsbReset = nullptr;
        UsbDriverMgrList::sInstance.Reset(handler, driver);
    }
    mPolling = false;
}

TorvuFirmwareDevice* TorvuFirmwareMgr::FindDevice(UsbDriver* driver)
{
    // Waiting records have a null driver, so a null argument would otherwise find one of them. The
    // returned record is not protected once the lock is released.
    if (!driver)
        return nullptr;
    ZMutexLocker lock(&mMutex);
    for (TorvuFirmwareDevice* device : mDevices) {
        if (device->mUsbDriver == driver)
            return device;
    }
    return nullptr;
}

TorvuFirmwareDevice* TorvuFirmwareMgr::FindDevice(TorvuBLEDriver* driver)
{
    // A record reached over USB has a null BLE driver, and a null argument would match it.
    if (!driver)
        return nullptr;
    ZMutexLocker lock(&mMutex);
    for (TorvuFirmwareDevice* device : mDevices) {
        if (device->mBleDriver == driver)
            return device;
    }
    return nullptr;
}

// A device counts as upgrading when a waiting record has its ID, or else when it is found in boot
// mode. The second test uses a temporary record that has no manager and never enters the list.
bool TorvuFirmwareMgr::IsDeviceUpgrading(UsbDriver* driver)
{
    if (!driver)
        return false;
    const std::uint32_t uniqueID = TorvuFirmwareDevice::ReadUniqueID(driver);
    if (uniqueID != 0) {
        ZMutexLocker lock(&mMutex);
        for (TorvuFirmwareDevice* device : mDevices) {
            if (device->mState == TorvuFirmwareDevice::kWaiting && device->mUniqueID == uniqueID)
                return true;
        }
    }
    TorvuFirmwareDevice probe(nullptr);
    probe.SetUsbDriver(driver);
    probe.LoadDeviceState();
    return probe.mBootMode;
}

// Adds the last six characters as a number to 65536 times the sum of all character codes, dashes
// removed. "AB-123456" gives 123456 + 440 * 65536 = 28959296. A tail that isn't a number counts 0,
// and the unsigned sum simply wraps on overflow.
int TorvuFirmwareMgr::GetDeviceNameHash(const QString& name)
{
    if (name.size() < 7)
        return 0;
    QString text = name;
    text.remove(QLatin1Char('-'));
    bool ok = false;
    const int tail = text.right(6).toInt(&ok, 10);
    std::uint32_t hash = ok ? std::uint32_t(tail) : 0;
    for (const QChar c : text)
        hash += std::uint32_t(c.unicode()) * 65536u;
    return int(hash);
}

// Offered with TorvuFirmwareMgr's interface; only the tests ask for it.
void TorvuFirmwareMgr::SetDeviceReadyState(const QString& name)
{
    const int wanted = GetDeviceNameHash(name);
    ZMutexLocker lock(&mMutex);
    for (TorvuFirmwareDevice* device : mDevices) {
        // The connection name loses its last two characters before hashing while the given name is
        // hashed whole, so callers pass the name without them. Every matching record is set, not
        // just the first.
        if (GetDeviceNameHash(device->mConnectionName.left(device->mConnectionName.size() - 2)) == wanted)
            device->mState = TorvuFirmwareDevice::kPending;
    }
}

// Offered with TorvuFirmwareMgr's interface; only the tests ask for it.
bool TorvuFirmwareMgr::GetUpdateAvailableForDevice(const QString& name)
{
    const int wanted = GetDeviceNameHash(name);
    ZMutexLocker lock(&mMutex);
    for (TorvuFirmwareDevice* device : mDevices) {
        if (GetDeviceNameHash(device->mConnectionName.left(device->mConnectionName.size() - 2)) != wanted)
            continue;
        const int state = device->mState;
        // Failed and declined records still count as having an update available; idle, waiting and
        // finished ones don't, and the search goes on to the next match.
        if (state == TorvuFirmwareDevice::kPending || state == TorvuFirmwareDevice::kGo
            || state == TorvuFirmwareDevice::kFailed || state == TorvuFirmwareDevice::kDeclined)
            return true;
    }
    return false;
}

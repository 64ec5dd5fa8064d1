/*
 * Keeps the record of one attached device and decides whether and how its firmware is upgraded.
 * LoadFirmwareInfo asks the device over USB or BLE for its parts and versions, and
 * ExtractFirmwareInfoFromFirmwareType adds the file versions to compare with. DoNextUpgradeAction
 * weighs the two, asks for consent through the manager's event and hands over to the action for
 * the product's family. Progress and results go back through the manager's status event. The
 * manager's lock guards the upgrade state whenever there is a manager, and USB calls go through a
 * TrelisDriver that borrows the transport for one call.
 */
#include "Upgrade/TorvuFirmwareDevice.h"

#include "Enumerations/ZInterfaceType.h"
#include "Programmer/TrelisProgrammer.h"
#include "Resources/ZHWResourceInfo.h"
#include "System/ZSystemUtility.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "Trelis/TrelisDriver.h"
#include "Upgrade/TorvuFirmwareMgr.h"
#include "Upgrade/TorvuFirmwareTypes.h"
#include "Usb/UsbDriver.h"
#include "Usb/UsbVendorSettings.h"

#include "Threads/ZMutex.h"
#include <QtGlobal>

#include <atomic>
#include <cstring>

namespace {

// A driver on the record's USB transport for the length of one call.
struct TempTrelis
{
    explicit TempTrelis(UsbDriver* usb) : driver(false) { driver.mUsbDriver = usb; }
    // This body runs before the driver member is destroyed, so the driver's own destructor finds
    // no transport and the UsbDriver stays with the record.
    ~TempTrelis() { driver.mUsbDriver = nullptr; }
    TrelisDriver driver;
};

struct UsbVersion
{
    long major = 0;
    long minor = 0;
    // One byte more than the 64 passed to GetFirmwareVersion, and zeroed, so the text is
    // terminated even when all 64 are filled. A first character of 0 matches none of the mode
    // letters tested below.
    char text[65] = {};
};

bool ReadUsbVersion(TrelisDriver& driver, UsbVersion& version)
{
    return driver.GetFirmwareVersion(version.major, version.minor, version.text, 64);
}

std::uint32_t FourBytes(const unsigned char* bytes)
{
    std::uint32_t value = 0;
    // Copying avoids an unaligned read. The result follows the host's byte order: on a
    // little-endian machine the bytes 01 02 03 04 give 0x04030201, which matches the
    // low-byte-first order WriteUniqueID uses.
    std::memcpy(&value, bytes, 4);
    return value;
}

// A wireless device's product id is its interface type.
bool IsBleSensorID(int id)
{
    return ZData::InterfaceType::IsWirelessSensorInterface6(ZData::InterfaceType::Enum(id));
}

} // namespace

TorvuFirmwareDevice::TorvuFirmwareDevice(TorvuFirmwareMgr* manager) : mManager(manager) {}

TorvuFirmwareDevice::~TorvuFirmwareDevice() = default;

// Lets the tests set this up their own way; the product never changes it.
void TorvuFirmwareDevice::SetSleepFunction(std::function<void(unsigned int)> sleep)
{
    mSleep = std::move(sleep);
}

void TorvuFirmwareDevice::Sleep(unsigned int ms)
{
    if (mSleep)
        mSleep(ms);
    else
        ZSystemUtility::SleepMilliseconds(ms);
}

void TorvuFirmwareDevice::SetUsbDriver(UsbDriver* driver)
{
    mUsbDriver = driver;
    // Null detaches the driver but keeps the last product id, so later status events still carry
    // it.
    if (driver)
        mProductID = driver->GetProductID();
}

void TorvuFirmwareDevice::SetBleDriver(TorvuBLEDriver* driver)
{
    mBleDriver = driver;
    // With both drivers set, mProductID comes from whichever setter ran last. UpgradeID differs:
    // it prefers the USB product id.
    if (driver) {
        mPortName = driver->GetPortName();
        mProductID = driver->GetInterfaceID();
    }
}

int TorvuFirmwareDevice::GetState() const
{
    if (!mManager)
        return mState;
    // The lock covers only this read, so the state may change as soon as it is returned. Code that
    // must test and change the state in one go holds the lock itself, as OnUpdateCompleted does.
    ZMutexLocker lock(&mManager->GetLock());
    return mState;
}

void TorvuFirmwareDevice::SetState(int state)
{
    if (!mManager) {
        mState = state;
        return;
    }
    ZMutexLocker lock(&mManager->GetLock());
    mState = state;
}

bool TorvuFirmwareDevice::UpdateRequested() const
{
    if (!mManager)
        return mUpdateRequested;
    ZMutexLocker lock(&mManager->GetLock());
    return mUpdateRequested;
}

int TorvuFirmwareDevice::GetUsbDriverType() const
{
    // 0 stands for no USB driver. LoadFirmwareInfo looks for type 2 to set mViaTethra, and
    // DoNextUpgradeAction lets a USB device go on only with type 1.
    return mUsbDriver ? mUsbDriver->GetTransportType() : 0;
}

// Reads the four id bytes from the place this product keeps them. 0 means there is no id to
// report: no driver, an unlisted product, an unsuitable firmware version or a failed read.
std::uint32_t TorvuFirmwareDevice::ReadUniqueID(UsbDriver* usb)
{
    if (!usb)
        return 0;
    TempTrelis temp(usb);
    TrelisDriver& driver = temp.driver;
    unsigned char bytes[4] = {};
    int received = 0;
    bool ok = false;
    const int product = usb->GetProductID();
    switch (product) {
    case 2:
    case 256: {
        UsbVersion version;
        // The version text must start with 'B' or 'F' before the address is read; WriteUniqueID
        // applies the same test.
        if (ReadUsbVersion(driver, version) && (version.text[0] == 'B' || version.text[0] == 'F'))
            ok = driver.ReadFirmware(4, 0x40001F00, bytes);
        break;
    }
    case 3:
        // A short read counts as a failure, because the missing bytes would still hold their
        // initial zeros and give a wrong id.
        ok = driver.ReadFlash(bytes, 0xFFFC, 4, &received) && received == 4;
        break;
    case 5:
        ok = driver.ReadRam(bytes, 0x3FFF0, 4, &received) && received == 4;
        break;
    case 6:
        ok = driver.ReadFirmware(4, 0x20FF8000, bytes);
        break;
    case 9: {
        UsbVersion version;
        if (ReadUsbVersion(driver, version)) {
            // The major version selects the address. Any version other than 1 or 2 leaves ok
            // false, so the id is 0.
            if (version.major == 2)
                ok = driver.ReadFirmware(4, 0x40008010, bytes);
            else if (version.major == 1)
                ok = driver.ReadFirmware(4, 0x7FD00000, bytes);
        }
        break;
    }
    case 10:
    case 11:
        ok = driver.ReadFirmware(4, 0x7FD00000, bytes);
        break;
    case 13:
    case 15:
    case 16:
    case 32:
    case 33:
        ok = driver.ReadFirmware(4, 0x40008010, bytes);
        break;
    case 17:
        ok = driver.ReadFirmware(4, 0x20007FF0, bytes);
        break;
    default:
        // Wireless interface ids and 0xFFFF share this branch, where the firmware generation picks
        // the address.
        if (IsBleSensorID(product) || product == 0xFFFF)
            ok = driver.ReadFirmware(4, driver.GetFirmwareGeneration() == 1 ? 0x100001FC : 0x23F8, bytes);
        break;
    }
    return ok ? FourBytes(bytes) : 0;
}

std::uint32_t TorvuFirmwareDevice::MakeUniqueID()
{
    static std::atomic<std::uint8_t> counter{0};
    const std::uint8_t low = ++counter;
    // The tick count is shifted in 64 bits and cut to 32: tick 0x00012345 with counter 7 gives
    // 0x01234507. The clock part repeats after 2^24 ms, about 4.7 hours. The atomic counter gives
    // different low bytes to ids made in the same millisecond, up to 256 of them.
    const std::uint32_t clock = std::uint32_t(std::uint64_t(ZSystemUtility::GetTickCountMilliseconds()) << 8);
    return (clock & 0xFFFFFF00u) | low;
}

void TorvuFirmwareDevice::SetCurFirmware(int type)
{
    // The type is kept even when the table has no row for it; the part name is then empty.
    mCurrentFirmwareType = type;
    mCurrentPartName.clear();
    TorvuFirmwareTypeRow row{};
    if (TorvuFirmwareTypes::FindRow(type, &row))
        mCurrentPartName = ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(QString::fromLatin1(row.mPartNameKey));
}

void TorvuFirmwareDevice::BeginStep(int startPercent, int endPercent, int type)
{
    mStepStartPercent = startPercent;
    mStepEndPercent = endPercent;
    SetCurFirmware(type);
    // Raises a status event at the step's start percent straight away. It comes last because that
    // event carries the range, part name and type set above.
    OnProgrammerPercent(0);
}

bool TorvuFirmwareDevice::WriteUniqueID()
{
    if (!mUsbDriver)
        return false;
    // The new id is stored before the product is looked at, so mUniqueID changes even when this
    // returns false for a product without a place for it.
    mUniqueID = MakeUniqueID();
    // The id goes in low byte first: 0x01234507 becomes 07 45 23 01. The other 12 bytes stay zero
    // and fill up the 16 that the PSoC row write takes.
    unsigned char bytes[16] = {};
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>((mUniqueID >> (8 * i)) & 0xFF);
    TempTrelis temp(mUsbDriver);
    TrelisDriver& driver = temp.driver;
    // Used only for product 15. Without loaded firmware information it is 0, and that product is
    // then refused.
    const int generation = mFirmwareInfo.isEmpty() ? 0 : mFirmwareInfo.first().mGeneration;
    auto psocRow = [&driver, &bytes]() {
        driver.WritePSOCFlash(65, 1, bytes, 16);
        return true;
    };
    switch (mProductID) {
    case 2:
    case 256: {
        UsbVersion version;
        // The text starts out zeroed, so if the read fills in nothing, the letter test below
        // refuses the write.
        ReadUsbVersion(driver, version);
        if (version.text[0] != 'B' && version.text[0] != 'F')
            return false;
        driver.LoadFirmware(4, 0x40001F00, bytes);
        return true;
    }
    case 3: {
        unsigned char stored[4] = {};
        int received = 0;
        driver.ReadFlash(stored, 0xFFFC, 4, &received);
        const std::uint32_t value = FourBytes(stored);
        // 0 is refused, which also covers a read that left the buffer untouched. All ones is what
        // erased flash reads as, so only then is the new id written.
        if (value == 0)
            return false;
        if (value == 0xFFFFFFFFu)
            driver.WriteFlash(bytes, 0xFFFC, 4);
        else
            mUniqueID = value; // the device keeps its id
        return true;
    }
    case 5:
        driver.WriteRam(bytes, 0x3FFF0, 4);
        return true;
    case 6:
        driver.LoadFirmware(4, 0x20FF8000, bytes);
        return true;
    case 9: {
        UsbVersion version;
        ReadUsbVersion(driver, version);
        if (version.major == 2)
            return psocRow();
        if (version.major != 1)
            return false;
        driver.LoadFirmware(4, 0x7FD00000, bytes);
        return true;
    }
    case 10:
    case 11:
        driver.LoadFirmware(4, 0x7FD00000, bytes);
        return true;
    case 13:
    case 16:
    case 32:
    case 33:
        return psocRow();
    case 15:
        // This product has two layouts: generation 1 keeps the id in the PSoC row, generation 3 at
        // a plain address. Other generations are refused.
        if (generation == 1)
            return psocRow();
        if (generation != 3)
            return false;
        driver.LoadFirmware(4, 0x20007FF0, bytes);
        return true;
    case 17:
        driver.LoadFirmware(4, 0x20007FF0, bytes);
        return true;
    default:
        if (IsBleSensorID(mProductID) || mProductID == 0xFFFF) {
            // With both drivers, LoadFirmwareInfo lists the BLE part first and the USB part
            // second, so index 1 gives the USB part's generation. With fewer than two parts the
            // generation 1 address is used.
            const bool second = mFirmwareInfo.size() > 1 && mFirmwareInfo.at(1).mGeneration != 1;
            driver.LoadFirmware(4, second ? 0x23F8 : 0x100001FC, bytes);
            return true;
        }
        return false;
    }
}

// Rebuilds the part list from nothing. Each failure after the clearing below returns before a part
// is added, so the list is then empty and not half filled.
bool TorvuFirmwareDevice::LoadFirmwareInfo()
{
    if (!mUsbDriver && !mBleDriver)
        return false;
    mBootMode = false;
    mExtendedBootMode = false;
    mFirmwareInfo.clear();

    const int maker = UsbVendorSettings::GetMakerVendorID();
    const int vendor = mUsbDriver ? mUsbDriver->GetVendorID() : 0;
    const int product = mUsbDriver ? mUsbDriver->GetProductID() : 0;
    // Created only when there is a USB driver, and shared by the USB queries below. The branches
    // that use it are reached only with mUsbDriver set.
    std::unique_ptr<TempTrelis> temp;
    if (mUsbDriver)
        temp = std::make_unique<TempTrelis>(mUsbDriver);

    TorvuFirmwareInfo usbPart;
    TorvuFirmwareInfo blePart;
    char mode = 0;
    UsbVersion version;
    // Product 257 is not asked for its version, and without a BLE driver it gets no parts either.
    if (mUsbDriver && vendor == maker && product != 257) {
        if (!ReadUsbVersion(temp->driver, version))
            return false;
        usbPart.mGeneration = temp->driver.GetFirmwareGeneration();
        usbPart.mDateStamp = TorvuFirmwareInfo::FindDateStamp(QString::fromLatin1(version.text));
        usbPart.SetDeviceVersion(int(version.major), int(version.minor), 0, 0);
        // The first letter of the version text tells the running mode: 'B' stands for boot mode,
        // and product 6 also uses 'X' and 'G'.
        mode = version.text[0];
    }

    if (mBleDriver) {
        int major = 0;
        int minor = 0;
        QString text;
        bool ok = mBleDriver->GetFirmwareVersion(major, minor, &text);
        // One retry. If that fails too, a wireless-only device gives up, while one with USB goes
        // on with version 0.0 and can be identified by its chip below.
        if (!ok)
            ok = mBleDriver->GetFirmwareVersion(major, minor, &text);
        if (!ok && !mUsbDriver)
            return false;
        int generation = 0;
        // BLE version 0.0 while the USB part is out of boot mode: the generation is worked out
        // from the module's chip id, read over USB. An id of 0 or an unlisted one ends the load.
        if (major == 0 && minor == 0 && mode != 'B' && mUsbDriver) {
            TrelisProgrammer programmer;
            programmer.mTrelisDriver = &temp->driver;
            const std::uint32_t chip = programmer.GetBleModuleChipID();
            // The programmer only borrows the driver, so the pointer is cleared before the
            // programmer goes out of scope.
            programmer.mTrelisDriver = nullptr;
            if (chip == 0x80029000u || chip == 0xB0029000u) {
                generation = 1;
            } else if (chip == 0x1002F000u) {
                generation = 2;
            } else if (chip == 0) {
                qWarning("Could not get CC26XX chip ID");
                return false;
            } else {
                qWarning("Invalid Chip ID: 0x%08x", chip);
                return false;
            }
            ZSystemUtility::SleepMilliseconds(1000);
        } else {
            generation = mBleDriver->GetFirmwareGeneration();
        }
        blePart.mGeneration = generation;
        blePart.SetDeviceVersion(major, minor, 0, 0);
        blePart.mDateStamp = text;
        const int id = mBleDriver->GetInterfaceID();
        // Generation 2 firmware types lie 256 above the interface id: an id of 30 would become
        // type 286.
        blePart.mFirmwareType = generation == 2 ? id + 256 : id;
        blePart.mWirelessOnly = !mUsbDriver;
        // The BLE part goes in before the USB part, and WriteUniqueID relies on that order.
        mFirmwareInfo.append(blePart);
        if (mUsbDriver) {
            usbPart.mFirmwareType = usbPart.mGeneration == 2 ? 40 : 29;
            usbPart.mBootMode = mode == 'B';
            mBootMode = mode == 'B';
            mFirmwareInfo.append(usbPart);
        } else {
            mViaTethra = false;
            ExtractFirmwareInfoFromFirmwareType();
            return true;
        }
    } else if (vendor == 0x0547) {
        usbPart.mFirmwareType = 4;
        mFirmwareInfo.append(usbPart);
        // The list holds copies, so changing the type here does not affect the entry just added.
        // Both entries differ only in type.
        usbPart.mFirmwareType = 6;
        mFirmwareInfo.append(usbPart);
    } else if (vendor == maker && product != 257) {
        auto append = [this, &usbPart](int type) {
            usbPart.mFirmwareType = type;
            mFirmwareInfo.append(usbPart);
        };
        // Sets the flag on the record and on usbPart. It has to run before append, which copies
        // usbPart into the list.
        auto boot = [this, &usbPart](bool condition) {
            usbPart.mBootMode = condition;
            mBootMode = condition;
        };
        switch (product) {
        case 2:
            // The letter 'B' means boot mode only from major version 2 on. Older firmware is
            // listed as type 1 instead of 8.
            boot(mode == 'B' && version.major >= 2);
            append(version.major < 2 ? 1 : 8);
            // Only versions strictly between 1.9 and 2.0 get a second part, type 3, whose version
            // is 1 with the number read from the device as minor. The date stamp belongs to the
            // first part and is cleared.
            if (usbPart.CompareDeviceVersion(QStringLiteral("1.9")) > 0
                && usbPart.CompareDeviceVersion(QStringLiteral("2.0")) < 0) {
                int cpld = 0;
                temp->driver.GetCpldFpgaVersion(0, &cpld);
                usbPart.mDateStamp.clear();
                usbPart.SetDeviceVersion(1, cpld, 0, 0);
                append(3);
            }
            break;
        case 3: {
            append(4);
            // This part takes its version from firmware file 6, not from the device. The number is
            // packed with the major part in the upper 16 bits: 0x00010005 is 1.5.
            const int file6 = TorvuFirmwareMgr::GetFirmwareVersion(6);
            usbPart.mDateStamp.clear();
            usbPart.SetDeviceVersion(file6 >> 16, file6 & 0xFFFF, 0, 0);
            append(6);
            break;
        }
        case 5:
            append(7);
            break;
        case 6: {
            mBootMode = mode == 'B';
            mExtendedBootMode = mode == 'X';
            usbPart.mBootMode = mBootMode;
            unsigned v[3] = {0, 0, 0};
            // Only a device answering with 'G' is asked for the three versions. In other modes the
            // parts are still listed, with version 0.0.
            if (mode == 'G')
                temp->driver.GetAllRVNFirmwareVersions(v[0], v[1], v[2]);
            const int types[3] = {14, 15, 16};
            for (int i = 0; i < 3; ++i) {
                // The date stamp came with the main version text, so only the first of the three
                // parts keeps it.
                if (i > 0)
                    usbPart.mDateStamp.clear();
                usbPart.SetDeviceVersion(int(v[i] >> 16), int(v[i] & 0xFFFF), 0, 0);
                append(types[i]);
            }
            bool sheets = false;
            // Looks for the data sheets by opening one of their files, which is tried only outside
            // both boot modes. Part 17 then gets version 1.0 if the file opens and 0.0 if not.
            if (!mBootMode && !mExtendedBootMode) {
                const int handle = temp->driver.FSOpen(QStringLiteral("\\\\__flash\\datasheets\\datasheet.lang"), 0, 0, 0);
                if (handle > 0) {
                    sheets = true;
                    temp->driver.FSClose(handle);
                }
            }
            usbPart.SetDeviceVersion(sheets ? 1 : 0, 0, 0, 0);
            append(17);
            break;
        }
        case 9:
            boot(mode == 'B');
            append(usbPart.CompareDeviceVersion(QStringLiteral("2.0")) < 0 ? 11 : 25);
            break;
        case 10: boot(mode == 'B'); append(18); break;
        case 11: boot(mode == 'B'); append(20); break;
        // Products without a boot call, such as this one, keep the false set at the top.
        case 12: append(22); break;
        case 13: boot(mode == 'B'); append(10); break;
        case 14: append(28); break;
        case 15: boot(mode == 'B'); append(32); break;
        case 16: boot(mode == 'B'); append(35); break;
        case 17: boot(mode == 'B'); append(41); break;
        case 32: boot(mode == 'B'); append(26); break;
        case 33: boot(mode == 'B'); append(27); break;
        case 256:
            boot(mode == 'B' && version.major >= 2);
            append(version.major < 2 ? 0 : 9);
            break;
        case 0xFFFF: boot(mode == 'B'); append(29); break;
        // An unlisted product leaves the list empty and the load still succeeds;
        // DoNextUpgradeAction treats an empty list as nothing to do.
        default: break;
        }
    }
    mViaTethra = GetUsbDriverType() == 2;
    ExtractFirmwareInfoFromFirmwareType();
    return true;
}

// Refreshes only the boot mode flags and leaves the part list as it is, so it can be called
// between upgrade steps without a full load.
bool TorvuFirmwareDevice::LoadDeviceState()
{
    if (!mUsbDriver)
        return false;
    const int product = mUsbDriver->GetProductID();
    if (product == 0x0547)
        mBootMode = true;
    if (mUsbDriver->GetVendorID() != UsbVendorSettings::GetMakerVendorID() || product == 257)
        return true;
    TempTrelis temp(mUsbDriver);
    UsbVersion version;
    if (!ReadUsbVersion(temp.driver, version))
        return false;
    const char mode = version.text[0];
    switch (product) {
    case 2:
    case 256:
        // The same rule as in LoadFirmwareInfo: the letter counts only from major version 2 on.
        mBootMode = mode == 'B' && version.major > 1;
        break;
    case 3:
        mBootMode = false;
        break;
    case 6:
        mBootMode = mode == 'B';
        mExtendedBootMode = mode == 'X';
        break;
    case 9: case 10: case 11: case 13: case 15: case 16: case 17: case 32: case 33: case 0xFFFF:
        mBootMode = mode == 'B';
        break;
    default:
        // Other products that are not wireless, such as 5 or 12, keep the flags they had.
        if (IsBleSensorID(product))
            mBootMode = mode == 'B';
        break;
    }
    return true;
}

bool TorvuFirmwareDevice::ExtractFirmwareInfoFromFirmwareType()
{
    for (TorvuFirmwareInfo& part : mFirmwareInfo) {
        TorvuFirmwareTypeRow row{};
        if (!TorvuFirmwareTypes::FindRow(part.mFirmwareType, &row)) {
            qWarning("Could not find firmware info for firmware type %d", part.mFirmwareType);
            // The part stays in the list without file name and file version from the table. One
            // unknown type does not stop the others, and the result is true either way.
            continue;
        }
        part.mFileName = QString::fromLatin1(row.mFileName);
        part.mPartName = ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(QString::fromLatin1(row.mPartNameKey));
        part.SetFileVersion(row.mFileVersion);
        part.SetOptionalVersion(row.mOptionalVersion);
    }
    return true;
}

int TorvuFirmwareDevice::UpgradeID() const
{
    // USB takes precedence when both drivers are set, so a device with a BLE module is handled by
    // its USB product's family.
    if (mUsbDriver)
        return mUsbDriver->GetProductID();
    if (mBleDriver)
        return mBleDriver->GetInterfaceID();
    return 0;
}

void TorvuFirmwareDevice::RaiseStatus(int percent, bool done, bool failed, bool withPart, bool* cancel)
{
    TorvuFirmwareUpgradeStatusEventArgs status;
    status.mDeviceName = mPortName;
    status.mProductID = mProductID;
    status.mPercent = percent;
    status.mDone = done;
    status.mFailed = failed;
    if (withPart) {
        status.mPartName = mCurrentPartName;
        status.mFirmwareType = mCurrentFirmwareType;
    }
    if (mManager)
        mManager->UpgradeStatus.Raise(status);
    // The answer is read as soon as Raise returns, so a handler has to set mCancel before then.
    // Without a manager no one is asked and the default is passed on.
    if (cancel)
        *cancel = status.mCancel;
}

// Returns true when there is nothing to start or the upgrade was declined, and otherwise the
// result of the family action.
bool TorvuFirmwareDevice::DoNextUpgradeAction()
{
    if ((!mUsbDriver && !mBleDriver) || mFirmwareInfo.isEmpty())
        return true;
    const bool requested = UpdateRequested();
    const int state = GetState();
    bool needed = requested || mBootMode;
    for (const TorvuFirmwareInfo& part : mFirmwareInfo) {
        // A newer file counts only for a part that is not optional, so optional parts alone do not
        // start an upgrade.
        if (part.FileGtDeviceVersion() && !part.IsOptionalUpgrade())
            needed = true;
    }
    const int id = UpgradeID();
    // An explicit request overrides both tests, so it also restarts a device that was declined
    // earlier.
    if (!requested && (!needed || state == kDeclined))
        return true;

    // Consent is asked for only in the pending state. In later states the call goes straight on to
    // the next action and repeats the current percentage.
    bool ask = state == kPending;
    // For product 2 with major version 1 the question is left out unless its second part has a
    // newer file or an update was requested.
    if (id == 2 && mFirmwareInfo.first().mDeviceVersion[0] == 1 && !requested) {
        if (mFirmwareInfo.size() == 1 || !mFirmwareInfo.at(1).FileGtDeviceVersion())
            ask = false;
    }
    if (ask) {
        TorvuFirmwareUpgradeRequestEventArgs request;
        // The cast assigns only the list part of the request's type. Its mViaTethra is a separate
        // field and is set next.
        static_cast<QList<TorvuFirmwareInfo>&>(request.mFirmwareInfo) = mFirmwareInfo;
        request.mFirmwareInfo.mViaTethra = mViaTethra;
        request.mPortName = mBleDriver ? mBleDriver->GetPortName() : QString();
        request.mProductID = id;
        request.mRequired = requested || mBootMode;
        if (mManager)
            mManager->UpgradeRequest.Raise(request);
        // A USB device on a transport other than type 1 ends as declined even if the request was
        // accepted. A device with BLE only is not held to this.
        if (!request.mAccepted || (mUsbDriver && GetUsbDriverType() != 1)) {
            SetState(kDeclined);
            return true;
        }
        // Clears a cancel left over from an earlier run. The state is not changed here, so it
        // stays pending until the family action moves it on.
        mCancelRequested = false;
        RaiseStatus(0, false, false, false);
    } else {
        RaiseStatus(mCurrentPercent, false, false, false);
    }
    return RunFamilyAction(id);
}

bool TorvuFirmwareDevice::RunFamilyAction(int id)
{
    switch (id) {
    case 2:
        return DoCordelUpgradeAction();
    case 3:
    case 0x2131:
        return DoRovantUpgradeAction();
    case 10:
    case 11:
    case 256:
        return DoArmDeviceUpgradeAction();
    case 13:
    case 15:
    case 16:
    case 32:
    case 33:
        return DoPSoCDeviceUpgradeAction();
    case 17:
        return DoTivaDeviceUpgradeAction();
    case 6:
        return DoRvnUpgradeAction();
    case 5:
        // This action gives no result, so the device counts as done after one call.
        DoVoltrinUpgradeAction();
        return true;
    case 9:
        return DoOstraLinkUpgradeAction();
    case 12:
    case 14:
        DoQuentaUpgradeAction();
        return true;
    default:
        if (IsBleSensorID(id) && mBleDriver)
            return DoBleSensorUpgradeAction();
        return true;
    }
}

void TorvuFirmwareDevice::OnProgrammerPercent(int percent)
{
    // Maps the step's own 0 to 100 onto its share of the whole: 50 percent of a step from 20 to 60
    // gives 40. The division rounds towards zero.
    mCurrentPercent = mStepStartPercent + (mStepEndPercent - mStepStartPercent) * percent / 100;
    bool cancel = false;
    RaiseStatus(mCurrentPercent, false, false, true, &cancel);
    // The flag is only set here, so a later event without a cancel does not take the earlier one
    // back.
    if (cancel)
        mCancelRequested = true;
}

bool TorvuFirmwareDevice::EndFailed(const QString& text)
{
    qWarning("%s", qPrintable(text));
    OnUpdateCompleted(true);
    // The constant true lets a caller log, finish and leave with a single return statement.
    return true;
}

void TorvuFirmwareDevice::OnUpdateCompleted(bool failed)
{
    {
        std::unique_ptr<ZMutexLocker> lock;
        if (mManager)
            lock = std::make_unique<ZMutexLocker>(&mManager->GetLock());
        // Only a device still pending, waiting or running gets a final state; one that was
        // declined, for instance, keeps its state. The test and the change share one lock so that
        // no other thread can step in between.
        if (mState == kPending || mState == kWaiting || mState == kGo)
            mState = failed ? kFailed : kFinished;
    }
    // Raised after the block above has released the lock, because a handler may call GetState,
    // which takes the same lock. Failures are reported with 100 percent too; the failed flag tells
    // them apart.
    RaiseStatus(100, true, failed, false);
}

namespace {

// The string table's format, or a plain one when the table has none.
QString VersionFormat(ZHWResourceInfo* info, const QString& key, const QString& fallback)
{
    const QString text = info->GetLocalizedInterfaceName(key);
    return text.contains(QLatin1String("%1")) ? text : fallback;
}

} // namespace

QString TorvuFirmwareDevice::GetFirmwareVersionString() const
{
    ZHWResourceInfo* info = ZHWResourceInfo::Instance();
    const QString dated = VersionFormat(info, QStringLiteral("FWVersionFormat"), QStringLiteral("%1: %2.%3 (%4)"));
    const QString plain = VersionFormat(info, QStringLiteral("FWVersionFormatNoDate"), QStringLiteral("%1: %2.%3"));
    QStringList lines;
    for (const TorvuFirmwareInfo& part : mFirmwareInfo) {
        if (!part.mDateStamp.isEmpty())
            lines << dated.arg(part.mPartName, QString::number(part.mDeviceVersion[0]),
                               QString::number(part.mDeviceVersion[1]), part.mDateStamp);
        else
            lines << plain.arg(part.mPartName, QString::number(part.mDeviceVersion[0]),
                               QString::number(part.mDeviceVersion[1]));
    }
    QString text = lines.join(QLatin1Char('\n'));
    if (mBootMode)
        text += QLatin1Char('\n') + info->GetLocalizedInterfaceName(QStringLiteral("BootMode"));
    return text;
}

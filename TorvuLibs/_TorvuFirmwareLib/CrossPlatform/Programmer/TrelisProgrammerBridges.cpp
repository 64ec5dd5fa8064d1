// The wireless sensors' USB bridge chip and their radio module.
#include "Programmer/TrelisProgrammer.h"

#include "Programmer/CC26xxBootloader.h"
#include "Programmer/FirmwareWords.h"
#include "System/ZSystemUtility.h"
#include "TorvuBLE/TorvuBLEDriver.h"
#include "Trelis/TrelisDriver.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>

namespace {

// Padding, programming and read-back in WriteFirmwareToBridge all work in this unit, and its stack
// buffer has this size. Both erase units, 4096 and 512, are whole multiples of it, so no block
// straddles two sectors.
constexpr int kBridgeBlock = 256;
constexpr int kBridge2MinimumSize = 8192;
constexpr int kRadioSector = 4096;
constexpr std::uint32_t kRadioKindGeneration2 = 0x79A32F68u;
constexpr std::uint32_t kRadioKindOther = 0xA965E24Du;
constexpr int kRomPacket = 128;
// Pause between a reset of the module and the first attempt to find its baud rate.
constexpr unsigned int kRomSettleMs = 500;
constexpr unsigned int kInstallStepMs = 1000;

using FirmwareWords::GetLE32;
using FirmwareWords::PutLE32;
using FirmwareWords::WordSum;

} // namespace

// What differs between the two bridge generations as plain numbers. The checksum and length
// offsets count from the start of the image, while flashBase is a device address to which image
// offsets are added. The generation itself also selects the driver calls and whether the bridge
// has to be unlocked.
struct TrelisProgrammer::BridgeLayout
{
    int generation;
    int checksumOffset;
    int lengthOffset;
    long flashBase;
    int eraseUnit;
};

bool TrelisProgrammer::WriteFirmwareToUsbBridge()
{
    static const BridgeLayout kLayout{1, 0xC0, 0xC4, 0x2000, 4096};
    return WriteFirmwareToBridge(kLayout);
}

bool TrelisProgrammer::WriteFirmwareToUsbBridge2()
{
    static const BridgeLayout kLayout{2, 0x1F80, 0x1F84, 0xC000, 512};
    return WriteFirmwareToBridge(kLayout);
}

// Patches length and checksum into the image, erases the sectors it will cover, then writes and
// compares it block by block before starting the code. The padding and patching happen in
// mFirmware itself, so the stored image is changed once the size checks have passed, even if the
// device later refuses it.
bool TrelisProgrammer::WriteFirmwareToBridge(const BridgeLayout& layout)
{
    const bool second = layout.generation == 2;
    if (!mTrelisDriver) {
        qWarning("WriteFirmwareToUsbBridge: No driver specified");
        return SetLastError(NoDriver);
    }
    if (mFirmware.isEmpty()) {
        qWarning("WriteFirmwareToUsbBridge: No firmware specified");
        return SetLastError(BadImageSize);
    }
    // The padded size is worked out before anything is touched, so a rejected image stays as it
    // was loaded. With 8000 bytes the remainder is 64, 192 bytes are added and the result is 8192,
    // just enough for generation 2. Generation 1 needs 200 bytes, which one padded block already
    // gives.
    const int remainder = mFirmware.size() % kBridgeBlock;
    const qint64 extended = mFirmware.size() + (remainder ? kBridgeBlock - remainder : 0);
    if (extended < layout.lengthOffset + 4 || (second && extended < kBridge2MinimumSize)) {
        qWarning("WriteFirmwareToUsbBridge: Firmware of %d bytes is too small", int(mFirmware.size()));
        return SetLastError(BadImageSize);
    }

    ExtendFirmware(kBridgeBlock);
    const int n = mFirmware.size();
    // The order matters. The checksum field is zeroed so that whatever the file held there does
    // not count, and the length goes in before the sum because the sum covers it. The stored
    // length is the padded size, not that of the original file.
    PutLE32(mFirmware, layout.checksumOffset, 0);
    PutLE32(mFirmware, layout.lengthOffset, std::uint32_t(n));
    PutLE32(mFirmware, layout.checksumOffset, ~WordSum(mFirmware));
    Percent(0);

    if (second) {
        // Zero means that no unlock value is configured. Leaving here needs no locking, because
        // nothing has been unlocked yet.
        const int unlock = GetUsbBridge2UnlockValue();
        if (unlock == 0) {
            qWarning("WriteFirmwareToUsbBridge: No unlock value configured for generation 2 firmware");
            return SetLastError(EraseFailed);
        }
        // A refused unlock is still followed by the locking call with 0, so the bridge is not left
        // in between.
        if (!mTrelisDriver->UnlockUpgrade(unlock)) {
            mTrelisDriver->UnlockUpgrade(0);
            qWarning("WriteFirmwareToUsbBridge: Failed to unlock for generation %d firmware", unlock);
            return SetLastError(EraseFailed);
        }
    }
    // Every exit after the unlock locks the bridge again.
    const auto fail = [&](int error) {
        if (second)
            mTrelisDriver->UnlockUpgrade(0);
        return SetLastError(error);
    };

    const qint64 unit = layout.eraseUnit;
    // Rounds up to whole sectors. An image of 8448 bytes with 512-byte sectors gives 8959 / 512 =
    // 17 sectors, or 8704 bytes, so the half-filled last sector is erased too.
    const qint64 eraseSize = (n + unit - 1) / unit * unit;
    unsigned char buffer[kBridgeBlock];
    for (qint64 k = 0; k * unit < eraseSize; ++k) {
        const long address = layout.flashBase + long(k * unit);
        if (!mTrelisDriver->EraseFlashSector(address)) {
            if (second)
                mTrelisDriver->UnlockUpgrade(0);
            qWarning("WriteFirmwareToUsbBridge: Erase failed at addr=%08lx", address);
            return SetLastError(EraseFailed);
        }
        // On generation 2 a read has to succeed after each sector erase before the next one
        // starts. Only the success of the call counts here; the bytes are not compared.
        if (second) {
            int received = 0;
            if (!mTrelisDriver->ReadMemory(buffer, int(address), kBridgeBlock, &received)) {
                mTrelisDriver->UnlockUpgrade(0);
                qWarning("WriteFirmwareToUsbBridge: Read after Erase failed at addr=%08lx", address);
                return SetLastError(ReadFailed);
            }
        }
        Percent(int(25 * k * unit / eraseSize));
    }

    for (int offset = 0; offset < n; offset += kBridgeBlock) {
        const long address = layout.flashBase + offset;
        const char* block = mFirmware.constData() + offset;
        // Generation 2 is reached through the memory calls and generation 1 through the flash
        // calls. The read-back below has to make the same choice.
        const bool written = second ? mTrelisDriver->WriteMemory(block, int(address), kBridgeBlock)
                                    : mTrelisDriver->WriteFlash(block, address, kBridgeBlock);
        if (!written) {
            qWarning("WriteFirmwareToUsbBridge: Program failed at addr=%08lx", address);
            return fail(WriteFailed);
        }
        // Refilled for each block so that bytes left from the previous read cannot take part in
        // the comparison.
        std::memset(buffer, 0xFF, sizeof(buffer));
        int received = 0;
        const bool read = second ? mTrelisDriver->ReadMemory(buffer, int(address), kBridgeBlock, &received)
                                 : mTrelisDriver->ReadFirmware(kBridgeBlock, address, buffer);
        if (!read) {
            qWarning("WriteFirmwareToUsbBridge: Read failed at addr=%08lx", address);
            return fail(ReadFailed);
        }
        if (std::memcmp(buffer, block, kBridgeBlock) != 0) {
            qWarning("WriteFirmwareToUsbBridge: Verify failed at addr=%08lx", address);
            qHexDump(block, kBridgeBlock);
            qHexDump(buffer, kBridgeBlock);
            return fail(VerifyFailed);
        }
        // Erasing took the first quarter and programming fills the rest. The 64-bit product keeps
        // 75 * offset from overflowing an int on large images.
        Percent(int(25 + qint64(75) * offset / n));
    }

    if (second)
        mTrelisDriver->UnlockUpgrade(0);
    mTrelisDriver->ExecuteCode(0);
    Percent(100);
    return SetLastError(NoError);
}

// Puts a 16-byte header of four little-endian words before the image: kind, zero, image length and
// complemented word sum. The image is padded through the reference, so the caller's copy grows as
// well. Ten bytes become twelve, the length word says 12 and the result has 28 bytes.
QByteArray TrelisProgrammer::PrepareBleModuleImage(QByteArray& image, bool kind)
{
    const int remainder = image.size() % 4;
    if (remainder != 0)
        image.append(QByteArray(4 - remainder, '\xFF'));
    QByteArray data(16, '\0');
    PutLE32(data, 0, kind ? kRadioKindGeneration2 : kRadioKindOther);
    PutLE32(data, 4, 0);
    PutLE32(data, 8, std::uint32_t(image.size()));
    PutLE32(data, 12, ~WordSum(image));
    data.append(image);
    return data;
}

// Sends header and image to flash address 0 onwards in two steps per burst: first into the
// sensor's RAM, then from there to flash. A true result means that the transfers were accepted;
// the installation afterwards is only given time.
bool TrelisProgrammer::WriteFirmwareToBleModule(bool kind)
{
    Percent(0);
    if (!mBLEDriver) {
        qWarning("WriteFirmwareToBleModule: No driver specified");
        return SetLastError(NoDriver);
    }
    if (mFirmware.isEmpty()) {
        qWarning("WriteFirmwareToBleModule: No firmware specified");
        return SetLastError(BadImageSize);
    }
    const QByteArray data = PrepareBleModuleImage(mFirmware, kind);
    const int total = data.size();

    // Counts the header as well as the image, rounded up: 5000 bytes in total need two sectors.
    const int sectors = (total + kRadioSector - 1) / kRadioSector;
    for (int i = 0; i < sectors; ++i) {
        const quint32 address = quint32(kRadioSector) * quint32(i);
        if (!mBLEDriver->EraseFlash(address, kRadioSector, 0)) {
            qWarning("WriteFirmwareToBleModule: Erase failed at addr 0x%08x", address);
            mBLEDriver->SetEventHandler(nullptr);
            return SetLastError(EraseFailed);
        }
        Percent(10 * i / sectors);
    }

    // A burst size of zero or less would keep the loop below from ever advancing, hence the
    // fallback.
    int burst = mBLEDriver->GetRecommendedBurstSize(false);
    if (burst <= 0)
        burst = 256;
    for (int offset = 0; offset < total;) {
        const int count = std::min(burst, total - offset);
        if (!mBLEDriver->DoBurstWriteTransfer(data.constData() + offset, count)) {
            qWarning("Failed to send burst of %d bytes of data to RAM", count);
            mBLEDriver->SetEventHandler(nullptr);
            return false;
        }
        // The first argument gives the direction, and false means from burst RAM to flash. Each
        // burst must be copied before the next one is sent to the RAM.
        if (!mBLEDriver->XferBurstRam(false, 1, quint32(offset), count, nullptr)) {
            qWarning("Failed to copy burst of %d bytes of data to flash addr 0x%06d", count, offset);
            mBLEDriver->SetEventHandler(nullptr);
            return false;
        }
        offset += count;
        Percent(int(10 + qint64(80) * offset / total));
    }

    // The sensor installs what it received; it answers only once it has.
    mBLEDriver->InstallFirmware(0);
    // Ten steps of one second stand for the installation and carry the progress from 91 to 100.
    for (int percent = 91; percent <= 100; ++percent) {
        Sleep(kInstallStepMs);
        Percent(percent);
    }
    return true;
}

// Lends the loader the Trelis driver's own USB driver, so boot loader commands and the reset calls
// share one connection.
bool TrelisProgrammer::AttachBootloader(CC26xxBootloader& loader)
{
    if (!mTrelisDriver)
        return false;
    loader.SetDriver(mTrelisDriver->mUsbDriver);
    return true;
}

// Zero stands for any failure, including a failed reset after the ID was already read. The baud
// rate must be found before the ping, and the ping must be answered before the ID is requested.
std::uint32_t TrelisProgrammer::GetBleModuleChipID()
{
    CC26xxBootloader loader;
    if (!AttachBootloader(loader))
        return 0;
    if (!mTrelisDriver->GoBootLoader(2)) {
        qWarning("Failed to reset BLE module");
        return 0;
    }
    if (!loader.AutoBaudDetect()) {
        qWarning("Failed to auto-set baud rate");
        return 0;
    }
    if (!loader.Ping()) {
        qWarning("Warning: Failed to ping device after force boot mode");
        return 0;
    }
    const std::uint32_t id = loader.GetChipID();
    qDebug("CC26XX Chip ID: 0x%08x", id);
    if (!mTrelisDriver->ResetHardware()) {
        qWarning("Failed to reset the BLE module");
        return 0;
    }
    return id;
}

// Erases the module's whole flash bank and sends the raw image, without the header that
// PrepareBleModuleImage adds. The mode only selects the argument for entering the boot loader;
// false uses the same one as GetBleModuleChipID.
bool TrelisProgrammer::WriteFirmwareToBleModuleViaBootloader(bool mode)
{
    Percent(0);
    CC26xxBootloader loader;
    if (!AttachBootloader(loader))
        return false;
    // The bank erase below would leave the module without firmware.
    if (mFirmware.isEmpty()) {
        qWarning("WriteFirmwareToBleModuleViaBootloader: No firmware specified");
        return false;
    }
    if (!mTrelisDriver->GoBootLoader(mode ? 1 : 2)) {
        qWarning("Failed to reset BLE module");
        return false;
    }
    Sleep(kRomSettleMs);
    // The first failure is not final: the hardware is reset, given time to settle and asked once
    // more.
    if (!loader.AutoBaudDetect()) {
        qWarning("Warning: could not auto-set baud rate after blank device reset");
        if (!mTrelisDriver->ResetHardware()) {
            qWarning("Failed to reset BLE module");
            return false;
        }
        Sleep(kRomSettleMs);
        if (!loader.AutoBaudDetect()) {
            qWarning("Failed to auto-set baud rate");
            return false;
        }
    }
    if (!loader.Ping()) {
        qWarning("Warning: Failed to ping device after force boot mode");
        return false;
    }
    if (!loader.BankErase()) {
        qWarning("Failed to erase device flash");
        return false;
    }
    const int length = mFirmware.size();
    // Announces start address and length before any data. That the command was sent does not show
    // that it was accepted, so the status is fetched separately, here and after each packet.
    if (!loader.Download(0, length)) {
        qWarning("Failed to prep for download");
        return false;
    }
    // A refused download or flash write is a failed upgrade, not a success.
    int status = loader.GetStatus();
    if (status != CC26xxBootloader::kStatusSuccess) {
        qWarning("Status 0x%02x from prep for download", status & 0xFF);
        return false;
    }
    for (int offset = 0; offset < length;) {
        // The last packet may be short: 300 bytes go out as 128, 128 and 44.
        const int count = std::min(kRomPacket, length - offset);
        if (!loader.SendData(mFirmware.constData() + offset, count)) {
            qWarning("Failed to send %d bytes of data to addr 0x%08x", count, offset);
            return false;
        }
        status = loader.GetStatus();
        if (status != CC26xxBootloader::kStatusSuccess) {
            qWarning("Status 0x%02x from send data at 0x%08x", status & 0xFF, offset);
            return false;
        }
        Percent(int(qint64(100) * offset / length));
        offset += count;
    }
    if (!mTrelisDriver->ResetHardware()) {
        qWarning("Failed to reset the BLE module");
        return false;
    }
    Percent(100);
    return true;
}

// Processors, the EZ-USB chip, the powered link and the Quenta interface:
// targets the USB link reaches directly.
#include "Programmer/TrelisProgrammer.h"

#include "Programmer/FirmwareWords.h"
#include "Quenta/QuentaDriver.h"
#include "Trelis/TrelisDriver.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>

namespace {

// Sends the image held in mFirmware to a target through mTrelisDriver, or through mQuentaDriver
// for the Quenta interface, and reports progress with Percent and the outcome with SetLastError.
// The write routines are separate entry points that share mFirmware, and several of them patch or
// pad it in place, so afterwards it may differ from the file as loaded. The usual path is to check
// the driver and size, prepare the image, send it in blocks, have it compared or checked, and give
// the start command last, so that a failed step returns before the new code is started.
constexpr long kArmBase = 0x3000;
constexpr int kArmSector = 4096;
constexpr int kArmBlock = 256;
constexpr int kArmChecksumOffset = 0x40;
constexpr int kArmLengthOffset = 0x44;

constexpr int kTivaBase = 0x6000;
constexpr int kTivaBlock = 1024;
constexpr int kTivaMarkerOffset = 0x400;
constexpr std::uint32_t kTivaMarker = 0xF00DFACEu;
// The marker, length and checksum words begin at 0x400 and take 12 bytes, so a shorter image has
// no room for them.
constexpr int kTivaMinimumSize = 0x40C;

constexpr int kPsocRowSize = 288;
constexpr int kPsocFirstRow = 96;

constexpr int kAnchorRamSize = 8192;
constexpr int kAnchorChunk = 1008;
constexpr int kEepromPiece = 32;
constexpr int kEepromRecord = 512;
constexpr unsigned int kEepromSettleMs = 100;

constexpr int kQuentaBlock = 4096;
constexpr int kQuentaAttempts = 5;
constexpr int kQuentaVersionPolls = 20;

constexpr long kVoltrinRamStart = 0x18000;
constexpr int kVoltrinMaximum = 0x2FFFF;
constexpr std::uint32_t kVoltrinFlash = 0x100000;
constexpr int kVoltrinBlock = 4096;

using FirmwareWords::GetLE32;
using FirmwareWords::PutLE32;
using FirmwareWords::WordSum;

// Maps part/whole onto 0..scale, rounding down; the product is formed in long long. Scaled(25,
// 4096, 8192) gives 12, and an empty whole gives 0 instead of a division by zero.
int Scaled(int scale, long long part, long long whole)
{
    return whole > 0 ? static_cast<int>(scale * part / whole) : 0;
}

} // namespace

// Sends a vendor request with no data and ignores its result. It uses mTrelisDriver unchecked, so
// the caller must have tested the pointer first.
void TrelisProgrammer::NullRequest()
{
    mTrelisDriver->VendorRequestOut(0, 0, 0, nullptr, 0);
}

// Stamps length and checksum into the image, erases the sectors it covers, then writes and
// compares one block at a time. Erasing takes the first 25 percent of the progress and writing the
// rest.
bool TrelisProgrammer::WriteFirmwareToARMDevice()
{
    if (!mTrelisDriver)
        return SetLastError(NoDriver);
    if (mFirmware.size() <= kArmBlock)
        return SetLastError(BadImageSize);

    // The length is taken before the padding below, so the stored length and checksum describe the
    // image without its fill bytes.
    const int length = mFirmware.size();
    PutLE32(mFirmware, kArmLengthOffset, std::uint32_t(length));
    // The checksum field must be 0 while the bytes are added up, because it lies inside the summed
    // range. The length is already in place and is therefore covered by the sum.
    PutLE32(mFirmware, kArmChecksumOffset, 0);
    std::uint32_t sum = 0;
    for (char byte : mFirmware)
        sum += static_cast<unsigned char>(byte);
    PutLE32(mFirmware, kArmChecksumOffset, ~sum);
    Percent(0);

    // Rounds up to whole sectors: 5000 bytes become 8192, so 0x3000 and 0x4000 are erased. Padding
    // to 256-byte blocks cannot reach beyond this, since a sector is a multiple of a block.
    const long sectorsBytes = (long(length) + kArmSector - 1) / kArmSector * kArmSector;
    for (long k = 0; k < sectorsBytes / kArmSector; ++k) {
        if (!mTrelisDriver->EraseFlashSector(kArmBase + k * kArmSector))
            return SetLastError(EraseFailed);
        Percent(Scaled(25, k * kArmSector, sectorsBytes));
    }

    // The loop reads a full block from the image at each offset, so the size has to be a multiple
    // of 256 by now.
    ExtendFirmware(kArmBlock);
    const int total = mFirmware.size();
    QByteArray readBack(kArmBlock, '\xFF');
    for (int offset = 0; offset < total; offset += kArmBlock) {
        if (!mTrelisDriver->WriteFlash(mFirmware.constData() + offset, kArmBase + offset, kArmBlock))
            return SetLastError(WriteFailed);
        // Wipes the previous block, so that its bytes cannot be taken for data read from this one.
        readBack.fill('\xFF');
        int received = 0;
        if (!mTrelisDriver->ReadFlash(readBack.data(), kArmBase + offset, kArmBlock, &received))
            return SetLastError(ReadFailed);
        if (std::memcmp(readBack.constData(), mFirmware.constData() + offset, kArmBlock) != 0)
            return SetLastError(VerifyFailed);
        Percent(25 + Scaled(75, offset, total));
    }

    mTrelisDriver->ExecuteCode(0);
    Percent(100);
    return SetLastError(NoError);
}

// Fills in the words at 0x400, unlocks the device, and writes and compares 1024-byte blocks. Once
// UnlockUpgrade has been given the unlock value, each way out passes 0 to it again; a new early
// return must do the same.
bool TrelisProgrammer::WriteFirmwareToTivaDevice()
{
    if (!mTrelisDriver)
        return SetLastError(NoDriver);
    if (mFirmware.size() <= kArmBlock || mFirmware.size() < kTivaMinimumSize)
        return SetLastError(BadImageSize);

    // The order matters here: the image is extended to 4-byte words, the header is filled in, and
    // only then is the image extended to full blocks. The stored length and checksum therefore
    // leave out the block padding.
    ExtendFirmware(4);
    PutLE32(mFirmware, kTivaMarkerOffset, kTivaMarker);
    PutLE32(mFirmware, kTivaMarkerOffset + 4, std::uint32_t(mFirmware.size()));
    PutLE32(mFirmware, kTivaMarkerOffset + 8, 0);
    // Stores the negated WordSum, which was taken while this field was still 0.
    PutLE32(mFirmware, kTivaMarkerOffset + 8, 0u - WordSum(mFirmware));
    Percent(0);

    ExtendFirmware(kTivaBlock);
    const int total = mFirmware.size();
    mTrelisDriver->UnlockUpgrade(GetTivaUnlockValue());
    NullRequest();

    QByteArray readBack(kTivaBlock, '\xFF');
    for (int offset = 0; offset < total; offset += kTivaBlock) {
        const bool written = mTrelisDriver->WriteMemory(mFirmware.constData() + offset, kTivaBase + offset, kTivaBlock);
        // Sent before the result is examined, so it follows a failed write as well as a good one.
        NullRequest();
        if (!written) {
            mTrelisDriver->UnlockUpgrade(0);
            return SetLastError(WriteFailed);
        }
        readBack.fill('\xFF');
        int received = 0;
        if (!mTrelisDriver->ReadMemory(readBack.data(), kTivaBase + offset, kTivaBlock, &received)) {
            NullRequest();
            mTrelisDriver->UnlockUpgrade(0);
            return SetLastError(ReadFailed);
        }
        if (std::memcmp(readBack.constData(), mFirmware.constData() + offset, kTivaBlock) != 0) {
            NullRequest();
            mTrelisDriver->UnlockUpgrade(0);
            return SetLastError(VerifyFailed);
        }
        Percent(25 + Scaled(75, offset, total));
        NullRequest();
    }

    mTrelisDriver->UnlockUpgrade(0);
    mTrelisDriver->ExecuteCode(0);
    Percent(100);
    return SetLastError(NoError);
}

// Writes rows of 288 bytes from row 96 onwards. Rows are not read back here; IsFirmwareValid
// decides whether the result is accepted and the code started.
bool TrelisProgrammer::WriteFirmwareToPSoCDevice()
{
    if (!mTrelisDriver)
        return SetLastError(NoDriver);
    if (mFirmware.size() <= kArmBlock)
        return SetLastError(BadImageSize);
    Percent(0);

    const int length = mFirmware.size();
    for (int k = 0; k < length / kPsocRowSize; ++k) {
        const int row = kPsocFirstRow + k;
        // The row number is split into a high and a low part: k = 200 is row 296, passed as 1 and
        // 40.
        if (!mTrelisDriver->WritePSOCFlashFast(row / 256, row % 256, kPsocRowSize,
                                               mFirmware.constData() + kPsocRowSize * k))
            return SetLastError(WriteFailed);
        Percent(25 + Scaled(75, static_cast<long long>(kPsocRowSize) * k, length));
    }

    if (!mTrelisDriver->IsFirmwareValid())
        return SetLastError(VerifyFailed);
    mTrelisDriver->ExecuteCode(0);
    Percent(100);
    return SetLastError(NoError);
}

// Holds the chip in reset while the image is loaded from address 0, then lets it run. An image of
// 2500 bytes goes out as chunks of 1008, 1008 and 484.
bool TrelisProgrammer::WriteFirmwareToAnchorRAM()
{
    if (!CanWriteImageOfAtMost(kAnchorRamSize))
        return false;
    if (!mTrelisDriver->AnchorReset(true))
        return SetLastError(PrepareFailed);
    for (int offset = 0; offset < mFirmware.size(); offset += kAnchorChunk) {
        const int n = std::min(kAnchorChunk, mFirmware.size() - offset);
        auto* data = reinterpret_cast<unsigned char*>(mFirmware.data()) + offset;
        if (!mTrelisDriver->LoadFirmware(n, offset, data))
            return SetLastError(PrepareFailed); // the CPU stays held
    }
    mTrelisDriver->AnchorReset(false);
    return SetLastError(NoError);
}

// Wraps the image in records of up to 512 bytes, each led by its length and load address with the
// high byte first. A 1000-byte image gives 7 + (4 + 512) + (4 + 488) + 4 + 8 = 1027 bytes. Byte 0
// stays 0 here; the caller sets it once the rest has been verified.
QByteArray TrelisProgrammer::BuildAnchorEepromImage(const QByteArray& image)
{
    QByteArray eeprom(7, '\0');
    for (int offset = 0; offset < image.size(); offset += kEepromRecord) {
        const int n = std::min(kEepromRecord, image.size() - offset);
        eeprom.append(char((n >> 8) & 0xFF));
        eeprom.append(char(n & 0xFF));
        eeprom.append(char((offset >> 8) & 0xFF));
        eeprom.append(char(offset & 0xFF));
        eeprom.append(image.mid(offset, n));
    }
    static const char kEnd[] = {'\x80', '\x01', '\x7F', '\x92'};
    eeprom.append(kEnd, 4);
    eeprom.append(QByteArray(8, '\0'));
    return eeprom;
}

// Offered with TrelisProgrammer's interface; only the tests ask for it.
bool TrelisProgrammer::WriteFirmwareToAnchorEEPROM()
{
    if (!CanWriteImageOfAtMost(65535))
        return false;
    SetLastError(NoError);

    QByteArray eeprom = BuildAnchorEepromImage(mFirmware);
    const int length = eeprom.size();
    // The records add to the size, so the first limit is not enough: 65535 bytes need 128 records
    // and grow to 66066.
    if (length > 65536)
        return SetLastError(BadImageSize);

    // The first piece puts 0 into byte 0, which removes a boot marker left by an earlier image
    // before anything else changes.
    for (int address = 0; address < length; address += kEepromPiece) {
        const int n = std::min(kEepromPiece, length - address);
        if (!mTrelisDriver->WriteConvEEPROM(eeprom.data() + address, address, n))
            return SetLastError(PrepareFailed);
    }
    Sleep(kEepromSettleMs);
    QByteArray piece(kEepromPiece, '\0');
    for (int address = 0; address < length; address += kEepromPiece) {
        const int n = std::min(kEepromPiece, length - address);
        int received = 0;
        if (!mTrelisDriver->ReadConvEEPROM(piece.data(), address, n, &received) || received != n
            || std::memcmp(piece.constData(), eeprom.constData() + address, size_t(n)) != 0)
            return SetLastError(VerifyFailed);
    }
    Sleep(kEepromSettleMs);
    // The boot marker goes last, so that a broken write never boots.
    eeprom[0] = '\xB2';
    if (!mTrelisDriver->WriteConvEEPROM(eeprom.data(), 0, 1))
        return SetLastError(VerifyFailed);
    Sleep(kEepromSettleMs);
    piece.fill('\0');
    int received = 0;
    // The read asks for a full piece even if the EEPROM image is shorter, so only the bytes that
    // exist are compared. A 1-byte image makes 24 bytes.
    const int compared = std::min(kEepromPiece, length);
    if (!mTrelisDriver->ReadConvEEPROM(piece.data(), 0, kEepromPiece, &received) || received != kEepromPiece
        || std::memcmp(piece.constData(), eeprom.constData(), size_t(compared)) != 0)
        return SetLastError(VerifyFailed);
    return true;
}

// Copies the image into the interface's RAM, has the interface move it to serial flash, and then
// polls until it answers with a version again.
bool TrelisProgrammer::WriteFirmwareToQuentaConfigEeprom()
{
    if (!mQuentaDriver)
        return SetLastError(NoDriver);
    if (mFirmware.isEmpty())
        return SetLastError(BadImageSize);

    // Padding to 4 bytes comes before the length and checksum are taken, so both include the added
    // zeros.
    while (mFirmware.size() % 4 != 0)
        mFirmware.append('\0');
    const int length = mFirmware.size();
    const std::uint32_t checksum = ~WordSum(mFirmware);
    const int ram = mQuentaDriver->AllocMemory(length + 100);
    if (ram == 0)
        return SetLastError(NoQuentaRam);

    qDebug("Copying new firmware to the Quenta/Halda");
    for (int offset = 0; offset < length; offset += kQuentaBlock) {
        const int n = std::min(kQuentaBlock, length - offset);
        bool written = false;
        // A block is tried up to five times, and one success ends the attempts.
        for (int attempt = 0; attempt < kQuentaAttempts && !written; ++attempt)
            written = mQuentaDriver->WriteMemory(ram + offset, mFirmware.constData() + offset, n);
        if (!written)
            return SetLastError(PrepareFailed);
        Percent(Scaled(80, offset, length));
    }

    Sleep(1000);
    if (!mQuentaDriver->CopyRamToSerialFlash(ram, 0, length, int(checksum))) {
        // Nothing was copied: the interface would answer its old version.
        qWarning("Failed to copy Halda/Quenta firmware data to EEPROM");
        return SetLastError(WriteFailed);
    }
    // Allows up to 20 polls with a second after each failed one, about 20 seconds plus the time of
    // the calls. The FPGA is reconfigured only after a version was read.
    for (int poll = 0; poll < kQuentaVersionPolls; ++poll) {
        int major = 0;
        int minor = 0;
        int build = 0;
        if (mQuentaDriver->GetFirmwareVersion(major, minor, build)) {
            Percent(100);
            mQuentaDriver->ReconfigureFpga();
            return true;
        }
        qDebug("Waiting for Halda/Quenta to finish writing main firmware to config EEPROM");
        Sleep(1000);
    }
    qWarning("Halda/Quenta timed out while waiting for main firmware to finish writing");
    return false;
}

// Loads the part of the image from 0x18000 on into RAM, comparing each block, then asks for the
// copy to flash.
bool TrelisProgrammer::WriteVoltrinFirmwareToFlash()
{
    if (!CanWriteImageOfAtMost(kVoltrinMaximum))
        return false;
    Percent(0);

    const long length = mFirmware.size();
    if (length > kVoltrinRamStart) {
        QByteArray readBack(kVoltrinBlock, '\0');
        // p is both the offset in the image and the RAM address. An image of 0x1A800 bytes goes
        // out as blocks at 0x18000 and 0x19000 and a last one of 0x800 bytes at 0x1A000.
        for (long p = kVoltrinRamStart; p < length; p += kVoltrinBlock) {
            const int n = int(std::min<long>(kVoltrinBlock, length - p));
            if (!mTrelisDriver->WriteRam(mFirmware.constData() + p, p, n))
                return SetLastError(WriteFailed);
            readBack.fill('\0');
            int received = 0;
            if (!mTrelisDriver->ReadRam(readBack.data(), p, n, &received))
                return SetLastError(ReadFailed);
            if (std::memcmp(readBack.constData(), mFirmware.constData() + p, size_t(n)) != 0)
                return SetLastError(VerifyFailed);
            // Progress counts only the part being sent, and the last 5 percent are kept for the
            // flash copy. In the example above the second block reports 38.
            Percent(Scaled(95, p - kVoltrinRamStart, length - kVoltrinRamStart));
        }
    }
    // A refused copy leaves the old firmware in flash.
    if (!mTrelisDriver->CopyRamToFlash(kVoltrinFlash, std::uint32_t(kVoltrinRamStart), std::uint32_t(kVoltrinRamStart)))
        return SetLastError(EraseFailed);
    Percent(100);
    return SetLastError(NoError);
}

// The CO2 probe's YMODEM boot loader and the colorimeter's AS7262 flash,
// both behind a wireless sensor.
#include "Programmer/TrelisProgrammer.h"

#include "System/ZSystemUtility.h"
#include "TorvuBLE/TorvuBLEDriver.h"

#include <QtGlobal>

#include <cstring>

namespace {

constexpr unsigned char kSoh = 0x01;
constexpr unsigned char kStx = 0x02;
constexpr unsigned char kEot = 0x04;
constexpr unsigned char kAck = 0x06;
constexpr unsigned char kNak = 0x15;
constexpr unsigned char kCrcMode = 'C';
// At 50 ms each, the polls give the boot loader at least ten seconds to report.
constexpr int kReadyPolls = 200;
constexpr int kReadyCount = 3;
constexpr int kAttempts = 3;
// Replies read per attempt. With a pause of 100 ms after a silent read, an unanswered block is
// sent again after about two seconds.
constexpr int kReplyReads = 20;
constexpr int kYModemBlock = 1024;
constexpr int kYModemHeaderBlock = 128;

constexpr int kAs7262Size = 0x80000;
constexpr int kAs7262Sector = 0x1000;
constexpr int kAs7262Page = 256;
// The burst transfers and the erase call number the same flash differently: 5 for XferBurstRam and
// 1 for EraseFlash.
constexpr int kAs7262Area = 5;
constexpr int kFlashEraseArea = 1;
constexpr int kDisableParam = 10;

} // namespace

// CRC-16 as YMODEM uses it: polynomial 0x1021, start value 0, highest bit first. The single byte
// 0x01 enters as 0x0100, reaches 0x8000 after seven shifts, and the eighth pushes the bit out and
// leaves 0x1021.
std::uint16_t TrelisProgrammer::YModemCrc(const void* data, int length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint16_t crc = 0;
    for (int i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

// The receiver asks for CRC mode by sending 'C' repeatedly. Three of them are needed, but not in a
// row, as other bytes or silence do not reset the count. A read only counts if it delivers exactly
// one byte.
bool TrelisProgrammer::WaitForYModemReady()
{
    if (!mBLEDriver)
        return false;
    int counted = 0;
    for (int poll = 0; poll < kReadyPolls; ++poll) {
        unsigned char bytes[16] = {};
        int received = 0;
        if (mBLEDriver->CO2ReadData(bytes, 16, &received) && received == 1 && bytes[0] == kCrcMode) {
            if (++counted == kReadyCount)
                return true;
        }
        Sleep(50);
    }
    return false;
}

// Sends one frame of start byte, block number, its complement, data and CRC, and waits for an ACK.
// The length selects the start byte, so only 128 and 1024 are accepted. The block number wraps at
// eight bits: block 256 goes out as 0x00 with 0xFF.
bool TrelisProgrammer::WriteYModemBlock(int block, const void* data, int length)
{
    if (!mBLEDriver || !data || (length != kYModemHeaderBlock && length != kYModemBlock))
        return false;
    const unsigned char header[3] = {length == kYModemHeaderBlock ? kSoh : kStx,
                                     static_cast<unsigned char>(block & 0xFF),
                                     static_cast<unsigned char>(~block & 0xFF)};
    const std::uint16_t crc = YModemCrc(data, length);
    const unsigned char crcBytes[2] = {static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc & 0xFF)};
    qWarning("Writing ymodem block #%d, crc = 0x%04x", block, crc);
    // Only a missing ACK leads to another attempt, which repeats the whole frame. A failed write
    // ends the transfer at once.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!mBLEDriver->CO2WriteData(header, 3)) {
            qWarning("Failed to send ymodem header");
            return false;
        }
        if (!mBLEDriver->CO2WriteData(data, length)) {
            qWarning("Failed to send ymodem data");
            return false;
        }
        mBLEDriver->CO2FlushData();
        if (!mBLEDriver->CO2WriteData(crcBytes, 2)) {
            qWarning("Failed to send ymodem crc");
            return false;
        }
        for (int read = 0; read < kReplyReads; ++read) {
            unsigned char byte = 0;
            int received = 0;
            const bool ok = mBLEDriver->CO2ReadData(&byte, 1, &received);
            if (received > 0 && byte != kAck)
                qWarning("ymodem response 0x%02x (%s)", byte, byte == kNak ? "Nak" : "???");
            if (ok && received == 1 && byte == kAck)
                return true;
            // Waits only when there was nothing useful to read: silence, a failed read or a 'C'
            // still arriving from the start-up phase. After another byte, such as a NAK, the next
            // read follows immediately.
            if (received == 0 || !ok || byte == kCrcMode)
                Sleep(100);
        }
    }
    return false;
}

// Offered with TrelisProgrammer's interface; only the tests ask for it.
bool TrelisProgrammer::WriteFirmwareToWinsenProbe()
{
    if (!mBLEDriver)
        return false;
    mBLEDriver->CO2FlushData();
    // The rate is set before the power cycle so that the boot loader's first bytes are already
    // received at 115200.
    mBLEDriver->CO2ProbeSetBaudRate(115200);
    mBLEDriver->CO2ProbePowerOff();
    Sleep(1000);
    mBLEDriver->CO2ProbePowerOn();
    Sleep(1000);
    if (!WaitForYModemReady()) {
        qWarning("Failed to detect bootloader");
        return false;
    }
    // Block 0 carries the file name and the decimal size, each ended by a zero byte, filled up to
    // exactly 128 bytes. It must be built before ExtendFirmware pads the image, so that the probe
    // learns the real size. An image of 2000 bytes is announced as 2000 and sent as two blocks of
    // 1024.
    QByteArray first = QByteArray("WinsenCO2.bin", 13) + '\0' + QByteArray::number(mFirmware.size()) + '\0';
    first = first.leftJustified(kYModemHeaderBlock, '\0', true);
    if (!WriteYModemBlock(0, first.constData(), kYModemHeaderBlock)) {
        qWarning("Failed to write ymodem header packet");
        return false;
    }
    ExtendFirmware(kYModemBlock);
    // Data blocks count from 1 because the header was block 0, hence k - 1 in the offset.
    for (int k = 1; (k - 1) * kYModemBlock < mFirmware.size(); ++k) {
        if (!WriteYModemBlock(k, mFirmware.constData() + (k - 1) * kYModemBlock, kYModemBlock)) {
            qWarning("Failed to write ymodem packet #%d", k);
            return false;
        }
    }
    const unsigned char eot[2] = {kEot, kEot};
    if (!mBLEDriver->CO2WriteData(eot, 2)) {
        qWarning("Failed to write ymodem eot");
        return false;
    }
    // Returns the link to 9600 and restarts the probe, undoing the rate change made for the boot
    // loader.
    mBLEDriver->CO2ProbeSetBaudRate(9600);
    mBLEDriver->CO2ProbePowerOff();
    Sleep(1000);
    mBLEDriver->CO2ProbePowerOn();
    return true;
}

// Offered with TrelisProgrammer's interface; only the tests ask for it.
bool TrelisProgrammer::DoesAS7262HaveFirmware()
{
    if (!mBLEDriver) {
        qWarning("DoesAS7262HaveFirmware: No driver specified");
        return false;
    }
    // The sensor chip is disabled while its flash is accessed. Every exit after this point has to
    // set the parameter back to 0.
    if (!mBLEDriver->ColorimeterSetParam(kDisableParam, 1)) {
        qWarning("DoesAS7262HaveFirmware: Failed to disable the AS7262");
        return false;
    }
    Sleep(1000);
    mBLEDriver->XferBurstRam(true, kAs7262Area, 0, kAs7262Page, nullptr);
    if (!mBLEDriver->XferBurstRam(true, kAs7262Area, 0, 5, nullptr)) {
        qWarning("DoesAS7262HaveFirmware: Failed to read first few bytes of the AS7262 flash");
        mBLEDriver->ColorimeterSetParam(kDisableParam, 0);
        return false;
    }
    unsigned char bytes[5] = {' ', ' ', ' ', ' ', 0};
    // Reading takes two steps: XferBurstRam with true brings flash bytes into the burst RAM, and
    // this call fetches them from there.
    if (!mBLEDriver->DoBurstReadTransfer(bytes, 5)) {
        qWarning("DoesAS7262HaveFirmware: Failed to retrieve the block transfer RAM");
        mBLEDriver->ColorimeterSetParam(kDisableParam, 0);
        return false;
    }
    mBLEDriver->ColorimeterSetParam(kDisableParam, 0);
    // The three letters at the start of the flash decide alone; the other two bytes only appear in
    // the dump.
    if (bytes[0] == 'a' && bytes[1] == 'm' && bytes[2] == 's')
        return true;
    qWarning("DoesAS7262HaveFirmware: Firmware not detected in flash");
    qHexDump(bytes, 5);
    return false;
}

// Offered with TrelisProgrammer's interface; only the tests ask for it.
bool TrelisProgrammer::WriteFirmwareToAS7262()
{
    Percent(0);
    if (!mBLEDriver) {
        qWarning("WriteFirmwareToAS7262: No driver specified");
        return SetLastError(NoDriver);
    }
    // The size must match exactly, so the image divides into whole pages and the loops below need
    // no case for a short one.
    if (mFirmware.size() != kAs7262Size) {
        qWarning("WriteFirmwareToAS7262: Invalid firmware size: 0x%x", mFirmware.size());
        return SetLastError(BadImageSize);
    }
    if (!mBLEDriver->ColorimeterSetParam(kDisableParam, 1)) {
        qWarning("WriteFirmwareToAS7262: failed to disable the AS7262");
        return SetLastError(PrepareFailed);
    }
    // Enables the sensor chip again on each way out from here. The failure paths also detach the
    // event handler.
    const auto release = [this](bool detach) {
        mBLEDriver->ColorimeterSetParam(kDisableParam, 0);
        if (detach)
            mBLEDriver->SetEventHandler(nullptr);
    };
    Sleep(1000);
    mBLEDriver->XferBurstRam(true, kAs7262Area, 0, kAs7262Page, nullptr);
    const int sectors = kAs7262Size / kAs7262Sector;
    for (int k = 0; k < sectors; ++k) {
        const quint32 address = quint32(k * kAs7262Sector);
        if (!mBLEDriver->EraseFlash(address, kAs7262Sector, kFlashEraseArea)) {
            qWarning("WriteFirmwareToAS7262: Erase failed at addr 0x%08x", address);
            release(true);
            return SetLastError(EraseFailed);
        }
        Percent(25 * k / sectors);
    }
    // Top down: the page at 0, which holds the firmware marker, goes last.
    for (int address = kAs7262Size - kAs7262Page; address >= 0; address -= kAs7262Page) {
        const char* page = mFirmware.constData() + address;
        // A page of nothing but 0xFF already matches the erased flash, so it is skipped and
        // reports no progress of its own.
        bool blank = true;
        for (int i = 0; i < kAs7262Page && blank; ++i)
            blank = static_cast<unsigned char>(page[i]) == 0xFF;
        if (blank)
            continue;
        if (!mBLEDriver->DoBurstWriteTransfer(page, kAs7262Page)) {
            qWarning("Failed to send burst of %d bytes of data to RAM for flash addr 0x%05x", kAs7262Page, address);
            release(true);
            return false;
        }
        if (!mBLEDriver->XferBurstRam(false, kAs7262Area, quint32(address), kAs7262Page, nullptr)) {
            qWarning("Failed to copy burst of %d bytes of data to flash addr 0x%05x", kAs7262Page, address);
            release(true);
            return false;
        }
        // Writing covers 25 to 90 percent; the page at 0x40000 reports 25 + 32 = 57.
        Percent(25 + 65 * (kAs7262Size - address) / kAs7262Size);
    }
    release(false);
    return true;
}

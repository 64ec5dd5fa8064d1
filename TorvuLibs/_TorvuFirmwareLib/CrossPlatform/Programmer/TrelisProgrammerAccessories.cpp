// Accessories behind a wireless sensor: every boot-loader command travels
// through the sensor, with its own accessory detection off meanwhile.
#include "Programmer/TrelisProgrammer.h"

#include "Programmer/FirmwareSettings.h"
#include "System/ZSystemUtility.h"
#include "TorvuBLE/TorvuBLEDriver.h"

#include <QString>
#include <QtGlobal>

#include <cstring>

#ifndef OSTRANA_ACCESSORY_PROGRAM_GUARD
// ReadValue rejects 0, so a build without a default and a user without the setting get guard 0,
// and WriteFirmwareToAccessory then stops before sending the program-mode command.
#define OSTRANA_ACCESSORY_PROGRAM_GUARD 0
#endif

namespace {

// The image maps to addresses 0xF000 to 0xFFFF, but programming starts at 0xF200, so its first 512
// bytes are never sent.
constexpr int kAccessoryImageSize = 4096;
constexpr int kAccessoryBase = 0xF000;
constexpr int kProgramStart = 0xF200;
constexpr int kBlockSize = 512;
// Seven blocks of 512 bytes are 3584 bytes, the same range as the 224 lines of 16. Changing
// kProgramStart means changing this count too.
constexpr int kBlocks = 7;
constexpr int kLine = 16;
constexpr int kLines = (0x10000 - kProgramStart) / kLine;  // 224
constexpr int kPasses = 5;
constexpr int kLongFormParameter = 100;
// One command byte and a full line of 16 data bytes.
constexpr int kShortBuffer = 17;
constexpr int kAck = 0xA5;

constexpr unsigned char kProgramMode = 0xA7;
constexpr unsigned char kBootInfo = 0xC5;
constexpr unsigned char kSetAddress = 0xC0;
constexpr unsigned char kEraseBlock = 0xC1;
constexpr unsigned char kWrite = 0xC2;
constexpr unsigned char kRead = 0xC3;
constexpr unsigned char kRun = 0xC4;

constexpr int kCc2640ImageSize = 0x20000;
constexpr int kCc2640Sector = 0x1000;
constexpr unsigned char kFinish = 0xA7;

// Least significant byte first: 0x00020000 becomes 00 00 02 00.
void PutLE32(unsigned char* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

// The cast matters where char is signed, since 0xFF would then compare as -1. A length of 0 counts
// as blank.
bool AllBlank(const char* bytes, int length)
{
    for (int i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) != 0xFF)
            return false;
    }
    return true;
}

} // namespace

// One accessory update: the transport form and the texts of its routine.
struct TrelisProgrammer::AccessoryPass
{
    TorvuBLEDriver* driver = nullptr;
    bool cart = false;  // short form with acknowledge bytes
    int port = 0;
    const char* prefix = "";
    const QByteArray* image = nullptr;
    // Set by each Command call; Acknowledged tests it and Fail prints it for the cart.
    int ack = 0;

    // One command; reply receives replyLength bytes of the answer (boot info
    // 3, read 16). ack holds the acknowledge byte of the short form.
    bool Command(const unsigned char* command, int length, unsigned char* reply, int replyLength)
    {
        // The short form uses one buffer both ways: the command goes out in it, the answer comes
        // back from byte 1 and the acknowledge byte sits in byte 16. The command must fit in 17
        // bytes. A 16-byte read fills bytes 1 to 16, so its last data byte takes the acknowledge
        // position and ack means nothing after a read.
        if (cart) {
            unsigned char buffer[kShortBuffer] = {};
            std::memcpy(buffer, command, size_t(length));
            const bool ok = driver->XferAccessoryCmd(buffer, command[0] == kProgramMode ? 5 : kShortBuffer);
            ack = buffer[kShortBuffer - 1];
            if (reply)
                std::memcpy(reply, buffer + 1, size_t(replyLength));
            return ok;
        }
        // The long form has no acknowledge byte here, so success rests on the driver's return
        // value alone.
        ack = kAck;
        return driver->XferAccessoryCmd(port, kLongFormParameter, command, length, reply, reply ? replyLength : 0, 0);
    }
    bool Acknowledged(const unsigned char* command, int length)
    {
        // For commands without a reply. Reads must use Command instead, because in the short form
        // their data covers the acknowledge byte.
        return Command(command, length, nullptr, 0) && (!cart || ack == kAck);
    }
    void Fail(const char* text, int address = -1, const char* resultFormat = nullptr)
    {
        // A negative address leaves the address out. The result text is added for the cart alone,
        // where ack comes from the device; resultFormat must take exactly one int.
        QString line = QString::fromLatin1(prefix) + QString::fromLatin1(text);
        if (address >= 0)
            line += QString::asprintf(" 0x%x", address);
        if (cart && resultFormat)
            line += QString::asprintf(resultFormat, ack);
        qWarning("%s", qPrintable(line));
    }
    bool SetAddress(const char* operation)
    {
        // The address goes low byte first, so 0xF200 is sent as 00 F2. The operation name serves
        // only the failure text.
        const unsigned char command[3] = {kSetAddress, kProgramStart & 0xFF, (kProgramStart >> 8) & 0xFF};
        if (Acknowledged(command, 3))
            return true;
        Fail(QByteArray("Failed to set address for ").append(operation).append(" operation").constData(), -1,
             ", result=0x%x");
        return false;
    }
};

std::uint32_t TrelisProgrammer::GetAccessoryProgramGuard()
{
    return std::uint32_t(
            FirmwareSettings::ReadValue("Firmware/AccessoryProgramGuard", OSTRANA_ACCESSORY_PROGRAM_GUARD, 0xFFFFFFFFul));
}

// Offered with TrelisProgrammer's interface; only the tests ask for it.
bool TrelisProgrammer::WriteFirmwareToRoverlyAccessory()
{
    return WriteFirmwareToAccessory(true, 0);
}

// Offered with TrelisProgrammer's interface; only the tests ask for it.
bool TrelisProgrammer::WriteFirmwareToActunaAccessory(int port)
{
    return WriteFirmwareToAccessory(false, port);
}

// Common update for both accessory kinds: turn the sensor's polling off, enter program mode, read
// the boot info, then try up to kPasses complete passes. The cart flag picks the transport form,
// the polling switch and the log prefix.
bool TrelisProgrammer::WriteFirmwareToAccessory(bool cart, int port)
{
    const char* prefix = cart ? "WriteFirmwareToRoverlyAccessory: " : "WriteFirmwareToActunaAccessory: ";
    if (!mBLEDriver) {
        qWarning("%sNo driver specified", prefix);
        return SetLastError(NoDriver);
    }
    // Both early returns come before polling is switched off, so they have nothing to restore.
    if (mFirmware.size() != kAccessoryImageSize) {
        qWarning("%sInvalid firmware size 0x%x/0x%x", prefix, mFirmware.size(), kAccessoryImageSize);
        return SetLastError(BadImageSize);
    }
    const auto enableCheck = [this, cart](bool on) {
        return cart ? mBLEDriver->EnableRoverlyAccessoryCheck(on) : mBLEDriver->EnableActunaAccessoryCheck(on);
    };
    // A failure here is only a warning; the update goes on.
    if (!enableCheck(false))
        qWarning("%sWarning! Failed to disable accessory polling loop", prefix);

    AccessoryPass pass;
    pass.driver = mBLEDriver;
    pass.cart = cart;
    pass.port = port;
    pass.prefix = prefix;
    pass.image = &mFirmware;

    bool done = false;
    const std::uint32_t guard = GetAccessoryProgramGuard();
    unsigned char programMode[5] = {kProgramMode};
    // The guard follows the command byte, low byte first: 0x11223344 would go out as A7 44 33 22
    // 11.
    PutLE32(programMode + 1, guard);
    if (guard == 0)
        qWarning("%sNo program-mode guard value is configured", prefix);
    // A guard of 0 short-circuits the test, so the command is not sent without a configured value.
    if (guard == 0 || !pass.Command(programMode, 5, nullptr, 0)) {
        qWarning("%sFailed to tell device to go into program mode", prefix);
    } else {
        const unsigned char bootInfo[1] = {kBootInfo};
        unsigned char info[3] = {};
        // Boot info needs both a reply and an acknowledge check, so it cannot go through
        // Acknowledged. Its reply takes bytes 1 to 3 of the short buffer and leaves the
        // acknowledge byte intact.
        if (!pass.Command(bootInfo, 1, info, 3) || (cart && pass.ack != kAck)) {
            pass.Fail("Failed to get boot info", -1, ", result=0x%x");
        } else {
            qWarning("Accessory found: ID=%d, bootloader version=%d.%d", info[0], info[1], info[2]);
            // A failed pass is repeated from the erase on, not resumed at the failing line.
            for (int q = 0; q < kPasses && !done; ++q) {
                qWarning("%sUpdating firmware - Pass %d", prefix, q);
                if (!RunAccessoryPass(pass))
                    continue;
                const unsigned char run[1] = {kRun};
                // Reached only after a pass has verified; the outcome of the run command does not
                // change the result.
                pass.Command(run, 1, nullptr, 0);
                Sleep(500);
                done = true;
            }
            if (!done)
                qWarning("%sFailed to upgrade firmware", prefix);
        }
    }
    // No path returns between switching polling off and this line, so failures restore it as well.
    enableCheck(true);
    return done;
}

// Runs erase, blank check, program and verify over 0xF200 to 0xFFFF and stops at the first
// failure. Erase, read and write commands carry no address: each phase sets the start once and
// relies on the boot loader to advance. The addresses computed in the loops serve the messages and
// the image offsets, so a phase must not skip or repeat a command.
bool TrelisProgrammer::RunAccessoryPass(AccessoryPass& pass)
{
    if (!pass.SetAddress("erase"))
        return false;
    for (int block = 0; block < kBlocks; ++block) {
        const unsigned char erase[1] = {kEraseBlock};
        const bool ok = pass.Acknowledged(erase, 1);
        // The pause comes before the result is examined, so it also follows a failed erase.
        Sleep(100);
        if (!ok) {
            pass.Fail("Failed to erase block at addr", kProgramStart + block * kBlockSize, ", result=0x%d");
            return false;
        }
    }
    if (!pass.SetAddress("blank check"))
        return false;
    unsigned char data[kLine];
    for (int line = 0; line < kLines; ++line) {
        const int address = kProgramStart + line * kLine;
        const unsigned char read[1] = {kRead};
        // Uses Command because the 16 data bytes take the place of the acknowledge byte.
        if (!pass.Command(read, 1, data, kLine)) {
            pass.Fail("Failed to read firmware data for blank check at addr", address);
            return false;
        }
        if (!AllBlank(reinterpret_cast<const char*>(data), kLine)) {
            pass.Fail("Failed due to blank check failure at addr", address);
            qHexDump(data, kLine);
            return false;
        }
    }
    if (!pass.SetAddress("program"))
        return false;
    const char* image = pass.image->constData();
    for (int line = 0; line < kLines; ++line) {
        const int address = kProgramStart + line * kLine;
        unsigned char write[1 + kLine] = {kWrite};
        // Converts a device address to an image offset: 0xF200 reads from offset 0x200, and the
        // last line, 0xFFF0, from 0xFF0.
        std::memcpy(write + 1, image + (address - kAccessoryBase), kLine);
        if (!pass.Acknowledged(write, 1 + kLine)) {
            pass.Fail("Failed to write firmware data to addr", address, ", result=0x%d");
            return false;
        }
    }
    // Programming has moved the boot loader's address on, so it is set back before reading.
    if (!pass.SetAddress("verify"))
        return false;
    for (int line = 0; line < kLines; ++line) {
        const int address = kProgramStart + line * kLine;
        const unsigned char read[1] = {kRead};
        if (!pass.Command(read, 1, data, kLine)) {
            pass.Fail("Failed to read firmware data at addr", address);
            return false;
        }
        if (std::memcmp(data, image + (address - kAccessoryBase), kLine) != 0) {
            pass.Fail("Failed due to validation failure at addr", address);
            qHexDump(data, kLine);
            qHexDump(image + (address - kAccessoryBase), kLine);
            return false;
        }
    }
    return true;
}

// Offered with TrelisProgrammer's interface; only the tests ask for it.
bool TrelisProgrammer::WriteFirmwareToActunaAccessory2640(int port)
{
    if (!mBLEDriver) {
        qWarning("WriteFirmwareToActunaAccessory: No driver specified");
        return SetLastError(NoDriver);
    }
    if (mFirmware.size() != kCc2640ImageSize) {
        qWarning("WriteFirmwareToActunaAccessory: Invalid firmware size 0x%x/0x%x", mFirmware.size(),
                 kCc2640ImageSize);
        return SetLastError(BadImageSize);
    }
    if (!mBLEDriver->EnableActunaAccessoryCheck(false))
        qWarning("WriteFirmwareToActunaAccessory: Warning! Failed to disable accessory polling loop");
    // The length counts command and reply bytes, while burst separately gives the size of the bulk
    // data that goes with the command.
    const auto command = [this, port](const unsigned char* bytes, int length, void* reply, int replyLength,
                                      int burst) {
        return mBLEDriver->XferAccessoryCmd(port, kLongFormParameter, bytes, length, reply, replyLength, burst);
    };
    // Every failure after polling is switched off must pass through here to turn it on again. From
    // the erase loop on, failures also pass true, which clears the driver's event handler.
    const auto release = [this](bool detach) {
        mBLEDriver->EnableActunaAccessoryCheck(true);
        if (detach)
            mBLEDriver->SetEventHandler(nullptr);
    };

    const unsigned char bootInfo[1] = {kBootInfo};
    unsigned char info[3] = {};
    if (!command(bootInfo, 1, info, 3, 0)) {
        qWarning("WriteFirmwareToActunaAccessory: Failed to get boot info");
        release(false);
        return false;
    }
    qWarning("Accessory found: ID=%d, bootloader version=%d.%d", info[0], info[1], info[2]);

    std::uint32_t sum = 0;
    const auto* image = reinterpret_cast<const unsigned char*>(mFirmware.constData());
    for (int at = 0; at + 4 <= kCc2640ImageSize; at += 4)
        sum += std::uint32_t(image[at]) | (std::uint32_t(image[at + 1]) << 8) | (std::uint32_t(image[at + 2]) << 16)
               | (std::uint32_t(image[at + 3]) << 24);
    // The complement of the 32-bit word sum, which wraps on overflow. An image of all 0xFF has
    // 0x8000 words of 0xFFFFFFFF, summing to 0xFFFF8000, so the checksum is 0x00007FFF.
    const std::uint32_t checksum = ~sum;

    // 32 sectors, the last at 0x1F000. Unlike the smaller accessories' erase, each command carries
    // its own address.
    for (int sector = 0; sector < kCc2640ImageSize / kCc2640Sector; ++sector) {
        const std::uint32_t address = std::uint32_t(sector * kCc2640Sector);
        unsigned char erase[5] = {kEraseBlock};
        PutLE32(erase + 1, address);
        if (!command(erase, 5, nullptr, 0, 0)) {
            qWarning("WriteFirmwareToBleModule: Erase failed at addr 0x%08x", address);
            release(true);
            return SetLastError(EraseFailed);
        }
        qWarning("Erase sector @ 0x%05x", address);
        Percent(sector);
    }

    const int page = mBLEDriver->GetRecommendedBurstSize(false);
    // A page size of 0 would keep the write loop from advancing, and a negative one would give
    // invalid buffer sizes.
    if (page <= 0 || page > kCc2640ImageSize) {
        qWarning("WriteFirmwareToActunaAccessory: Invalid burst size %d", page);
        release(true);
        return false;
    }
    QByteArray buffer(9 + page, '\0');
    QByteArray readBack(page, '\0');
    for (int pos = 0; pos < kCc2640ImageSize; pos += page) {
        // The last page is shorter when the page size does not divide the image: with 240 bytes,
        // 546 pages cover 131040 and 32 bytes remain.
        const int length = qMin(page, kCc2640ImageSize - pos);
        qWarning("Write Page @ 0x%05x", pos);
        // Erased flash already reads 0xFF, so such a page needs no write.
        if (AllBlank(mFirmware.constData() + pos, length)) {
            qWarning("Skip blank page");
            continue;
        }
        auto* out = reinterpret_cast<unsigned char*>(buffer.data());
        out[0] = kWrite;
        PutLE32(out + 1, std::uint32_t(pos));
        std::memcpy(out + 5, mFirmware.constData() + pos, size_t(length));
        // The command itself is 5 bytes, the write code and the address; the page data lies right
        // behind it in the buffer and is counted by burst.
        if (!command(out, 5, nullptr, 0, length)) {
            qWarning("Failed to copy burst of %d bytes of data to flash addr 0x%06d", page, pos);
            release(true);
            return false;
        }
        // Reads back the page before the one just sent. Only the last page can be short, so the
        // previous one is full and page is the right length to request and compare. With 256-byte
        // pages, writing 0x300 checks 0x200.
        if (pos != 0) {
            const int previous = pos - page;
            unsigned char read[9] = {kRead};
            PutLE32(read + 1, std::uint32_t(previous));
            PutLE32(read + 5, std::uint32_t(page));
            // The reply length is 0 because the data arrives as the burst, into readBack.
            if (!command(read, 9, readBack.data(), 0, page)) {
                qWarning("Readback failed");
                release(true);
                return false;
            }
            if (std::memcmp(readBack.constData(), mFirmware.constData() + previous, size_t(page)) != 0) {
                qWarning("Readback verification failed");
                qHexDump(readBack.constData(), 32);
                release(true);
                return false;
            }
        }
        // Maps the write position to 10 to 90 percent: 0x10000, half of the image, gives 50.
        Percent(10 + 80 * pos / kCc2640ImageSize);
    }

    // One command byte and three little-endian words: start address 0, image size and checksum.
    unsigned char finish[13] = {kFinish};
    PutLE32(finish + 1, 0);
    PutLE32(finish + 5, std::uint32_t(kCc2640ImageSize));
    PutLE32(finish + 9, checksum);
    command(finish, 13, nullptr, 0, 0);
    Sleep(3000);
    mBLEDriver->EnableActunaAccessoryCheck(true);
    return true;
}

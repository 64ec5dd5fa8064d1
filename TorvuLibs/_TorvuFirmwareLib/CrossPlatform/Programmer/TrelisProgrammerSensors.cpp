// A wired sensor's PIC firmware through its SPI boot loader.
#include "Programmer/TrelisProgrammer.h"

#include "Quenta/QuentaDriver.h"
#include "Trelis/TrelisDriver.h"

#include <QtGlobal>

#include <vector>

namespace {

// Replaces the main firmware of a sensor by talking to its boot loader in short commands, over
// whichever driver is present. WriteFirmwareToSpiPicDevice runs the sequence: enter boot mode, ask
// where the main firmware starts, match the image to the sensor, erase, check for blank, write,
// verify and reboot. The other methods each carry one command or a loop of them, and the two SPI
// transfer methods lie beneath them. Flash addresses and counts are in 16-bit words, so byte
// offsets into mFirmware and the read buffers are twice as large.
constexpr unsigned char kVersionRequest = 0xF2;
constexpr unsigned char kBootModeRequest = 0xF3;
constexpr unsigned char kPrefix = 0xB7;
constexpr unsigned char kStartAddress = 0x6E;
constexpr unsigned char kReadFlash = 0xA1;
constexpr unsigned char kEraseFlash = 0x38;
constexpr unsigned char kWriteFlash = 0x75;
constexpr unsigned char kReboot = 0xF4;

constexpr int kEraseWords = 32;
// The count travels in one byte of the request, so this must stay below 256.
constexpr int kTransferWords = 128;
constexpr int kWriteAlignment = 8;
constexpr unsigned short kErasedWord = 0x3FFF;
constexpr unsigned short kMarker1 = 0x0123;
constexpr unsigned short kMarker2 = 0x0ABC;

// Reads the word at a word index, low byte first: bytes 23 01 give 0x0123. The casts keep bytes
// from 0x80 up from being sign-extended into the high half. The caller must make sure that byte 2
// * index + 1 exists.
unsigned short Word(const QByteArray& bytes, int index)
{
    return static_cast<unsigned short>(static_cast<unsigned char>(bytes[2 * index])
                                       | (static_cast<unsigned char>(bytes[2 * index + 1]) << 8));
}

unsigned short Word(const std::vector<unsigned char>& bytes, int index)
{
    return static_cast<unsigned short>(bytes[size_t(2 * index)] | (bytes[size_t(2 * index + 1)] << 8));
}

} // namespace

// Prefers the Trelis driver when both are set, and keeps just the low 16 bits of channel and
// length for it. With neither driver it returns false without setting an error, which is left to
// the callers.
bool TrelisProgrammer::WriteSpiSensor(int channel, const void* data, int length)
{
    if (mTrelisDriver)
        return mTrelisDriver->SendWrCommand(channel & 0xFFFF, data, length & 0xFFFF);
    if (mQuentaDriver)
        return mQuentaDriver->WriteSpiSensor(channel, data, length);
    return false;
}

bool TrelisProgrammer::ReadSpiSensor(int channel, void* buffer, int length)
{
    if (mTrelisDriver)
        return mTrelisDriver->SendRdCommand(channel & 0xFFFF, buffer, length & 0xFFFF);
    if (mQuentaDriver)
        return mQuentaDriver->ReadSpiSensor(channel, buffer, length);
    return false;
}

// Asks for three bytes: the mode, then the major and minor version. The output pointers may be
// null, and they are written only when both transfers succeeded.
bool TrelisProgrammer::ReadSpiSensorVersion(int channel, unsigned char* major, unsigned char* minor,
                                            unsigned char* mode)
{
    const unsigned char request = kVersionRequest;
    if (!WriteSpiSensor(channel, &request, 1)) {
        qWarning("Failed to request sensor version");
        return SetLastError(SpiCommandFailed);
    }
    unsigned char reply[3] = {};
    if (!ReadSpiSensor(channel, reply, 3)) {
        qWarning("Failed to read sensor version");
        return SetLastError(SpiCommandFailed);
    }
    qWarning("Sensor version %d.%d(%c)", reply[1], reply[2], reply[0]);
    if (major)
        *major = reply[1];
    if (minor)
        *minor = reply[2];
    if (mode)
        *mode = reply[0];
    return SetLastError(NoError);
}

// Returns the word address at which the main firmware begins, 0 to 0xFFFF, or -1 when a transfer
// fails. It does not set the last error itself, so the caller does.
int TrelisProgrammer::GetSpiSensorFWStartAddr(int channel)
{
    const unsigned char request[2] = {kPrefix, kStartAddress};
    if (!WriteSpiSensor(channel, request, 2)) {
        qWarning("Failed to request sensor firmware start address");
        return -1;
    }
    unsigned char reply[2] = {};
    if (!ReadSpiSensor(channel, reply, 2)) {
        qWarning("Failed to read sensor firmware start address");
        return -1;
    }
    const int address = reply[0] | (reply[1] << 8);
    qWarning("Sensor firmware start address = 0x%x", address);
    return address;
}

// Requests count words from a word address, sent low byte first, and then fetches them. The buffer
// must hold count * 2 bytes.
bool TrelisProgrammer::ReadSpiSensorFlash(int channel, int address, int count, void* buffer)
{
    const unsigned char request[5] = {kPrefix, kReadFlash, static_cast<unsigned char>(count),
                                      static_cast<unsigned char>(address & 0xFF),
                                      static_cast<unsigned char>((address >> 8) & 0xFF)};
    if (!WriteSpiSensor(channel, request, 5)) {
        qWarning("Failed to request sensor flash read");
        return SetLastError(SpiCommandFailed);
    }
    if (!ReadSpiSensor(channel, buffer, count * 2)) {
        qWarning("Failed to read sensor flash");
        return SetLastError(SpiCommandFailed);
    }
    return SetLastError(NoError);
}

// Nothing is read back after the command, so true means only that it was sent. The blank check in
// WriteFirmwareToSpiPicDevice shows whether the erase took effect.
bool TrelisProgrammer::EraseSpiSensorFlash(int channel, int address, int count)
{
    const unsigned char request[5] = {kPrefix, kEraseFlash, static_cast<unsigned char>(count),
                                      static_cast<unsigned char>(address & 0xFF),
                                      static_cast<unsigned char>((address >> 8) & 0xFF)};
    if (!WriteSpiSensor(channel, request, 5)) {
        qWarning("Failed to erase sensor flash");
        return SetLastError(SpiCommandFailed);
    }
    return SetLastError(NoError);
}

// Sends the command and the data as two transfers, in that order. True says that both were sent,
// not that the flash holds the data.
bool TrelisProgrammer::WriteSpiSensorFlash(int channel, int address, int count, const void* data)
{
    const unsigned char request[5] = {kPrefix, kWriteFlash, static_cast<unsigned char>(count),
                                      static_cast<unsigned char>(address & 0xFF),
                                      static_cast<unsigned char>((address >> 8) & 0xFF)};
    if (!WriteSpiSensor(channel, request, 5)) {
        qWarning("Failed to request sensor flash write");
        return SetLastError(SpiCommandFailed);
    }
    if (!WriteSpiSensor(channel, data, count * 2)) {
        qWarning("Failed to write sensor flash");
        return SetLastError(SpiCommandFailed);
    }
    return SetLastError(NoError);
}

bool TrelisProgrammer::RebootSpiSensor(int channel)
{
    const unsigned char request[2] = {kPrefix, kReboot};
    if (!WriteSpiSensor(channel, request, 2)) {
        qWarning("Failed to reboot the sensor");
        return SetLastError(SpiCommandFailed);
    }
    return SetLastError(NoError);
}

// Reads from flash address 0, so a word's index in the buffer equals its flash address. The buffer
// must already hold 2 * words bytes. For 300 words it reads 128, 128 and 44. The failure text is a
// format string that receives the address.
bool TrelisProgrammer::ReadSpiFlashWords(int channel, int words, std::vector<unsigned char>& buffer,
                                         const char* failure)
{
    for (int address = 0; address < words; address += kTransferWords) {
        const int count = qMin(kTransferWords, words - address);
        if (!ReadSpiSensorFlash(channel, address, count, buffer.data() + 2 * address)) {
            qWarning(failure, address);
            return SetLastError(SpiCommandFailed);
        }
    }
    return true;
}

// Offered with TrelisProgrammer's interface; only the tests ask for it.
bool TrelisProgrammer::WriteFirmwareToSpiPicDevice(int channel)
{
    unsigned char mode = 0;
    if (!ReadSpiSensorVersion(channel, nullptr, nullptr, &mode))
        return false;
    // Mode 'F' needs the request for boot mode; a sensor that already answers 'B' goes straight
    // on.
    if (mode == 'F') {
        const unsigned char request = kBootModeRequest;
        if (!WriteSpiSensor(channel, &request, 1)) {
            qWarning("Failed to request boot mode");
            return SetLastError(SpiCommandFailed);
        }
        // Gives the sensor time to change over before it is asked for its mode again.
        Sleep(500);
        mode = 0;
        if (!ReadSpiSensorVersion(channel, nullptr, nullptr, &mode))
            return false;
    }
    if (mode != 'B') {
        qWarning("Failed to go into boot mode");
        return SetLastError(SpiCommandFailed);
    }
    const int start = GetSpiSensorFWStartAddr(channel);
    if (start < 0) {
        qWarning("Failed to get main firmware start address");
        return SetLastError(SpiCommandFailed);
    }
    const int words = mFirmware.size() / 2;
    // The size test comes first because the marker and version words are read from the image
    // afterwards. With start 0x200 the image needs at least 1040 bytes, and the markers lie at
    // bytes 0x404 and 0x406.
    if (mFirmware.size() < 2 * start + 16 || Word(mFirmware, start + 2) != kMarker1
        || Word(mFirmware, start + 3) != kMarker2) {
        qWarning("Failed to validate new firmware");
        return SetLastError(VerifyFailed);
    }
    unsigned char header[16] = {};
    if (!ReadSpiSensorFlash(channel, start, 8, header)) {
        qWarning("Failed to read bootloader header");
        return SetLastError(VerifyFailed);
    }
    // Bytes 12 and 13 are word 6 of the header, the same word that is taken from the file below.
    // The comparison has to come before the erase, which wipes the sensor's copy.
    const int sensorVersion = header[12] | (header[13] << 8);
    const int fileVersion = Word(mFirmware, start + 6);
    if (sensorVersion != fileVersion) {
        qWarning("Failed because file version %d does not match sensor version %d", fileVersion, sensorVersion);
        return SetLastError(VerifyFailed);
    }

    // Whole groups of 32 words are erased, even if the image ends inside one. With start 512 and
    // 1000 words the last command is for 992 and reaches to 1023.
    for (int address = start; address < words; address += kEraseWords) {
        if (!EraseSpiSensorFlash(channel, address, kEraseWords)) {
            qWarning("Failed to erase flash @ addr 0x%x", address);
            return SetLastError(SpiCommandFailed);
        }
    }

    // Read from address 0 rather than from start, because the boot loader comparison below uses
    // the same buffer.
    std::vector<unsigned char> flash(size_t(2 * words), 0);
    if (!ReadSpiFlashWords(channel, words, flash, "Failed to read flash for blank check @ addr %x"))
        return false;
    for (int address = start; address < words; ++address) {
        if (Word(flash, address) != kErasedWord) {
            qWarning("Blank check failed at addr 0x%x", address);
            return SetLastError(BlankCheckFailed);
        }
    }

    // The boot loader is compared but not written, and a difference only produces one warning.
    // Words 2 and 3 and the last 32 words before start are left out; start 512 compares up to 479.
    // The outer test keeps the upper bound from going negative.
    if (start > 32) {
        for (int address = 0; address <= start - 33; ++address) {
            if (address == 2 || address == 3)
                continue;
            const unsigned short have = Word(flash, address);
            const unsigned short want = Word(mFirmware, address);
            if (have != want) {
                qWarning("Warning: Bootloader differs at flash addr 0x%x (%04x:%04x)", address, have, want);
                break;
            }
        }
    }

    for (int address = start; address < words; address += kTransferWords) {
        const int count = qMin(kTransferWords, words - address);
        if (!WriteSpiSensorFlash(channel, address, count, mFirmware.constData() + 2 * address)) {
            qWarning("Failed to write flash @ addr %x", address);
            return SetLastError(SpiCommandFailed);
        }
    }
    // Fills up the last group of eight words: 1003 words leave 3 over, so five blank words are
    // written at 1003. At most seven are needed, and kBlank holds eight.
    if (words % kWriteAlignment != 0) {
        static const unsigned char kBlank[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        if (!WriteSpiSensorFlash(channel, words, kWriteAlignment - words % kWriteAlignment, kBlank)) {
            qWarning("Failed to write final flash @ addr %x", words);
            return SetLastError(SpiCommandFailed);
        }
    }

    // Clears the result of the blank check, so that old contents cannot pass for the new read.
    std::fill(flash.begin(), flash.end(), 0);
    if (!ReadSpiFlashWords(channel, words, flash, "Failed to read flash for verification @ addr %x"))
        return false;
    for (int address = start; address < words; ++address) {
        if (Word(flash, address) != Word(mFirmware, address)) {
            qWarning("Verify failed at flash addr 0x%x", address);
            return SetLastError(VerifyFailed);
        }
    }
    qWarning("Successfully wrote firmware to SPI sensor");
    // The image is verified by now, so the outcome of the reboot does not change the result; the
    // next line sets NoError over an error it may have left.
    RebootSpiSensor(channel);
    return SetLastError(NoError);
}

#pragma once

#include "Events/ZEvent.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <vector>

class CC26xxBootloader;
class QuentaDriver;
class TorvuBLEDriver;
class TorvuFirmwareFile;
class TrelisDriver;

// Writes one firmware image into one device: the caller points one driver
// reference at the device, loads the image, follows ProgrammerPercent and
// calls one write routine, which runs to its end on the caller's thread.
// Routines never throw: a failure is logged, its number recorded through
// SetLastError, and the routine returns false.
class TrelisProgrammer
{
public:
    TrelisProgrammer();
    virtual ~TrelisProgrammer();
    TrelisProgrammer(const TrelisProgrammer&) = delete;
    TrelisProgrammer& operator=(const TrelisProgrammer&) = delete;

    // Progress of the running routine in percent.
    ZEvent<int> ProgrammerPercent;

    // Copies the file's image and its loaded-bank mask.
    void SetFirmware(TorvuFirmwareFile& file);
    // Records the number (logged unless 0); true exactly for 0.
    bool SetLastError(int error);
    // The tests read the state through these; the product keeps it to itself.
    int GetLastError() const { return mLastError; }
    const QByteArray& GetFirmware() const { return mFirmware; }

    // Zeroes the device RAM 0x1C000 to 0x1FFFF.
    bool ClearTrelisRAM();

    // The USB bridge chip of a wireless sensor, generation 1 and 2.
    bool WriteFirmwareToUsbBridge();
    bool WriteFirmwareToUsbBridge2();
    // The radio module over the wireless link; kind picks the image kind of
    // the header (true for generation-2 radio firmware).
    bool WriteFirmwareToBleModule(bool kind);
    // The radio chip's id through its ROM boot loader; 0 on failure.
    std::uint32_t GetBleModuleChipID();
    // The radio module through its ROM boot loader (boot mode 2 - mode).
    bool WriteFirmwareToBleModuleViaBootloader(bool mode);

    // Processors the USB link reaches directly.
    bool WriteFirmwareToARMDevice();
    bool WriteFirmwareToTivaDevice();
    bool WriteFirmwareToPSoCDevice();
    // The EZ-USB chip's RAM and its configuration EEPROM.
    bool WriteFirmwareToAnchorRAM();
    bool WriteFirmwareToAnchorEEPROM();
    // The Quenta universal interface's serial configuration flash.
    bool WriteFirmwareToQuentaConfigEeprom();
    // The powered link: image offsets are device addresses.
    bool WriteVoltrinFirmwareToFlash();

    // The Rovant logger's main flash, bank by bank of mBankMask.
    bool WriteRovantFirmwareToFlash();
    // The RVN logger: staged copies through its RAM, and boot code started
    // from RAM.
    bool WriteRovantRVNMSP430Firmware();
    bool WriteFPGAConfigDataToRVN();
    bool WriteRovantRVNFirmwareToFlash(bool verify);
    bool WriteFirmwareToRVNRAM();

    // A wired sensor's PIC firmware through its SPI boot loader, on the
    // sensor channel, over mTrelisDriver or else mQuentaDriver.
    bool WriteSpiSensor(int channel, const void* data, int length);
    bool ReadSpiSensor(int channel, void* buffer, int length);
    bool ReadSpiSensorVersion(int channel, unsigned char* major, unsigned char* minor, unsigned char* mode);
    // The word address of the main firmware; -1 on failure.
    int GetSpiSensorFWStartAddr(int channel);
    bool ReadSpiSensorFlash(int channel, int address, int count, void* buffer);
    bool EraseSpiSensorFlash(int channel, int address, int count);
    bool WriteSpiSensorFlash(int channel, int address, int count, const void* data);
    bool RebootSpiSensor(int channel);
    bool WriteFirmwareToSpiPicDevice(int channel);

    // Accessories behind a wireless sensor (mBLEDriver): the cart's, and the
    // Actuna's on an accessory port, with a CC2640 boot loader or without.
    bool WriteFirmwareToRoverlyAccessory();
    bool WriteFirmwareToActunaAccessory(int port);
    bool WriteFirmwareToActunaAccessory2640(int port);
    // The 4-byte value of the accessory boot loader's program-mode command:
    // the setting "Firmware/AccessoryProgramGuard" (decimal or 0x-prefixed
    // hexadecimal, sent least significant byte first); 0 when none.
    static std::uint32_t GetAccessoryProgramGuard();

    // The CO2 probe's YMODEM boot loader over the sensor's probe channel.
    bool WaitForYModemReady();
    bool WriteYModemBlock(int block, const void* data, int length);
    bool WriteFirmwareToWinsenProbe();
    // CRC-16/XMODEM of a YMODEM block's data.
    static std::uint16_t YModemCrc(const void* data, int length);

    // The colorimeter's AS7262 chip flash.
    bool DoesAS7262HaveFirmware();
    bool WriteFirmwareToAS7262();

    // The EEPROM load-record image of the EZ-USB boot loader for an image,
    // byte 0 left 0.
    static QByteArray BuildAnchorEepromImage(const QByteArray& image);

    // The data the radio routine sends: the image extended with 0xFF to
    // whole words, after its 16-byte header.
    static QByteArray PrepareBleModuleImage(QByteArray& image, bool kind);

    // Pauses between device requests; replaceable in tests.
    void SetSleepFunction(std::function<void(unsigned int ms)> sleep);

    // The value that unlocks a generation-2 bridge for flash writes: the
    // setting "Firmware/UsbBridge2UnlockValue" (decimal or 0x-prefixed
    // hexadecimal, 1 to 0xFFFF); 0 when none is configured.
    static int GetUsbBridge2UnlockValue();
    // The value that opens a Tiva processor for flash writes: the setting
    // "Firmware/TivaUnlockValue", same forms; 0 when none is configured.
    static int GetTivaUnlockValue();

    enum Error {
        NoError = 0,
        NoDriver = 2,
        BadImageSize = 3,
        PrepareFailed = 4,
        BlankCheckFailed = 5,
        VerifyFailed = 6,
        EraseFailed = 7,
        Timeout = 8,
        RamClearFailed = 9,
        ReadFailed = 10,
        WriteFailed = 11,
        StagedReadFailed = 13,
        StagedLoadFailed = 14,
        NoQuentaRam = 15,
        SpiCommandFailed = 16,
    };

    int mLastError = 0;
    QByteArray mFirmware;
    std::uint32_t mBankMask = 0;
    TrelisDriver* mTrelisDriver = nullptr;
    QuentaDriver* mQuentaDriver = nullptr;
    TorvuBLEDriver* mBLEDriver = nullptr;

private:
    struct BridgeLayout;
    enum class StagedTarget { Msp430, Fpga, MainFlash };
    bool WriteStagedCopy(StagedTarget target, bool verify);
    // Reads words 0 to words - 1 of an SPI sensor's flash in pieces;
    // failure is logged with the address of the piece.
    bool ReadSpiFlashWords(int channel, int words, std::vector<unsigned char>& buffer, const char* failure);
    struct AccessoryPass;
    bool WriteFirmwareToAccessory(bool cart, int port);
    bool RunAccessoryPass(AccessoryPass& pass);
    bool WriteFirmwareToBridge(const BridgeLayout& layout);
    // True with a wired driver and an image of 1 to maximum bytes; otherwise
    // the error is set.
    bool CanWriteImageOfAtMost(int maximum);
    // Extends the image with 0xFF to a multiple of n.
    void ExtendFirmware(int n);
    // The ROM boot loader on the USB driver of mTrelisDriver; false without one.
    bool AttachBootloader(CC26xxBootloader& loader);
    void Sleep(unsigned int ms);
    // Vendor request OUT 0 with value 0, index 0 and no data.
    void NullRequest();
    void Percent(int value) { ProgrammerPercent.Raise(value); }

    std::function<void(unsigned int)> mSleep;
};

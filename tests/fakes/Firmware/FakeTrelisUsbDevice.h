#pragma once

#include "Usb/FakeUsbDriver.h"

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QVector>

#include <functional>

// How a fake wired-port or bridge device is built.
struct FakeTrelisUsbDeviceConfig
{
    int mFlashSize = 0x20000;
    int mSectorSize = 4096;
    char mInitialFlash = 0;         // before any erase
    bool mMemoryMapsFlash = true;   // request 160 reaches the flash
    int mRamSize = 0x20000;
    int mMemorySize = 0x10000;      // request 160 memory when not mapped
    int mEepromSize = 0x4000;
    int mXDataSize = 0x10000;
    int mFirmwareMajor = 1;
    int mFirmwareMinor = 0;
    QByteArray mFirmwareText = "B1.0";
    int mGeneration = 1;
    bool mFirmwareValid = true;
    int mUnlockValue = 0;           // non-zero: flash erase and writes need it
};

// A wired-port or bridge device behind a FakeUsbDriver, answering the
// firmware vendor requests from a memory model: flash (erased by sector to
// 0xFF; programming only clears bits), RAM, the request-160 memory (which a
// USB bridge maps onto its flash), the configuration EEPROM and XData. It
// answers version, generation and validity requests, can require an unlock
// value before flash erases and writes, plays a scripted copy status, records
// restarts, fails its n-th request and can be unplugged.
class FakeTrelisUsbDevice
{
public:
    using Config = FakeTrelisUsbDeviceConfig;

    explicit FakeTrelisUsbDevice(const Config& config = Config(), int vendorID = 0, int productID = 0);
    ~FakeTrelisUsbDevice();
    FakeTrelisUsbDevice(const FakeTrelisUsbDevice&) = delete;
    FakeTrelisUsbDevice& operator=(const FakeTrelisUsbDevice&) = delete;

    FakeUsbDriver& Usb() { return mUsb; }

    QByteArray Flash() const;
    QByteArray Ram() const;
    QByteArray Memory() const;
    QByteArray Eeprom() const;
    QByteArray XData() const;
    void SetFlash(int address, const QByteArray& bytes);
    // Sector start addresses in erase order.
    QVector<int> ErasedSectors() const;
    int WholeFlashErases() const;
    // Values of every unlock request, in order; whether writes are open now.
    QVector<int> UnlockValues() const;
    bool IsUnlocked() const;
    // Statuses the copy-status request returns, one each; the last stays.
    void SetCopyStatus(const QVector<int>& statuses);
    // Copy requests: "flash", "fpga" or "msp430" with destination, source, length.
    QStringList Copies() const;
    // Restarts and starts: "reset", "execute 0x%x", "bootloader %d", "anchor %d".
    QStringList Restarts() const;

    // Counts the requests this device handles; the n-th from now (1-based)
    // fails. 0 turns failing off.
    void FailAtRequest(int n);
    int RequestCount() const;
    // Every request fails from now on.
    void Unplug() { mUsb.Unplug(); }

    // A gate for other responders on the same driver (the ROM boot loader):
    // counts a request and says whether it may succeed.
    bool PassRequest();

private:
    bool HandleMemory(const FakeUsbDriver::VendorCall& call, QByteArray& reply);
    bool HandleExtended(const FakeUsbDriver::VendorCall& call, QByteArray& reply);
    bool HandleIdentity(const FakeUsbDriver::VendorCall& call, QByteArray& reply);
    bool WritesAllowed() const;
    static bool Program(QByteArray& area, int address, const QByteArray& bytes, bool flash);
    static bool Read(const QByteArray& area, int address, int length, QByteArray& reply);

    mutable QMutex mMutex;
    Config mConfig;
    FakeUsbDriver mUsb;
    QByteArray mFlash;
    QByteArray mRam;
    QByteArray mMemory;
    QByteArray mEeprom;
    QByteArray mXData;
    QVector<int> mErasedSectors;
    int mWholeErases = 0;
    QVector<int> mUnlockValues;
    bool mUnlocked = false;
    QVector<int> mCopyStatus;
    QStringList mCopies;
    QStringList mRestarts;
    int mRequests = 0;
    int mFailAt = 0;
};

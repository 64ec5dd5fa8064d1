#pragma once

#include "Firmware/FakeJtagTap.h"
#include "Usb/FakeUsbDriver.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include "Threads/ZMutex.h"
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
    // Where the id written into PSoC flash row 65 of array 1 reads back
    // through request 160 (its first four bytes).
    int mPsocIdAddress = 0x40008010;
    // What the logic-version request answers; negative: it fails.
    int mCpldVersion = -1;
};

// A wired-port or bridge device behind a FakeUsbDriver, answering the
// firmware vendor requests from a memory model: flash (erased by sector to
// 0xFF; programming only clears bits), RAM, the request-160 memory (which a
// USB bridge maps onto its flash), the configuration EEPROM and XData. It
// answers version, generation and validity requests, can require an unlock
// value before flash erases and writes, plays a scripted copy status, records
// restarts, fails its n-th request and can be unplugged. Its JTAG requests
// (single clocks, and blocks of up to 128 clocks with their TDO read back)
// drive a test access port.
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
    void SetXData(int address, const QByteArray& bytes);

    // What the device is after its next restart (boot loader, reset, start,
    // power restart or release of the EZ-USB CPU): version text and product
    // id (0 keeps it). Restarts without a
    // queued identity are recorded only.
    // With replug false the device keeps its driver and only answers the new
    // version text from then on (boot code started from RAM).
    void QueueRestart(const QByteArray& versionText, int productID = 0, bool replug = true);
    // True once when a queued restart has happened; its identity is applied
    // now, so the caller re-plugs the driver (removal, then arrival).
    bool TakeRestart();
    void SetVersion(int major, int minor, const QByteArray& text);

    // PSoC flash rows written over bulk endpoint 3, by array * 256 + row.
    QMap<int, QByteArray> PsocRows() const;
    // Bytes of request-160 addresses outside the mapped memory (ids, markers).
    QByteArray Sparse(quint32 address, int length) const;

    // The logger's power manager: commands as "0x%x flag data-hex", and the
    // three bytes its version reply carries.
    QStringList Msp430Commands() const;
    void SetMsp430Reply(const QByteArray& reply);
    // Power commands, "0x%x" each, in order.
    QStringList PowerCommands() const;

    // The logger's file system (request 144): whole paths with backslashes.
    void SetFile(const QString& path, const QByteArray& contents);
    QMap<QString, QByteArray> Files() const;
    // Writes to this path fail.
    void FailFileWrites(const QString& path);

    // Counts the requests this device handles; the n-th from now (1-based)
    // fails. 0 turns failing off.
    void FailAtRequest(int n);
    int RequestCount() const;
    // The n-th request from now (1-based) and every later one fail, as
    // when the cable is pulled mid-transfer.
    void UnplugAtRequest(int n);
    // Every request fails from now on.
    void Unplug() { mUsb.Unplug(); }

    // The test access port behind the JTAG requests, and those requests in
    // order: "bit" for a single clock, "block %d" with its clock count.
    FakeJtagTap& Tap() { return mTap; }
    QStringList JtagTransfers() const;

    // A gate for other responders on the same driver (the ROM boot loader):
    // counts a request and says whether it may succeed.
    bool PassRequest();

private:
    bool HandleMemory(const FakeUsbDriver::VendorCall& call, QByteArray& reply);
    bool HandleExtended(const FakeUsbDriver::VendorCall& call, QByteArray& reply);
    bool HandleIdentity(const FakeUsbDriver::VendorCall& call, QByteArray& reply);
    bool WritesAllowed() const;
    bool ReadSparse(quint32 address, int length, QByteArray& reply) const;
    void WriteSparse(quint32 address, const QByteArray& bytes);
    void OnRestart(const QString& what);
    void OnBulkWrite(int endpoint, const QByteArray& bytes);
    bool HandleFiles(const FakeUsbDriver::VendorCall& call, QByteArray& reply);
    bool HandleJtag(const FakeUsbDriver::VendorCall& call, QByteArray& reply);
    static bool Program(QByteArray& area, int address, const QByteArray& bytes, bool flash);
    static bool Read(const QByteArray& area, int address, int length, QByteArray& reply);

    mutable ZMutex mMutex;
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
    int mUnplugAt = 0;
    struct Identity
    {
        QByteArray text;
        int productID = 0;
        bool replug = true;
    };
    struct OpenFile
    {
        QString path;
        int nextEntry = 0; // folders: entries listed so far
    };
    QMap<QString, QByteArray> mFiles;
    QMap<int, int> mOpenTokens;
    QMap<int, OpenFile> mHandles;
    int mNextHandle = 1;
    QString mFailingWrites;
    QStringList mMsp430;
    QByteArray mMsp430Reply = QByteArray("\x01\x00" "B", 3);
    QStringList mPower;
    QList<Identity> mQueuedRestarts;
    QList<Identity> mDoneRestarts;
    QMap<quint32, char> mSparse;
    QMap<int, QByteArray> mPsocRows;
    QByteArray mPsocFrame; // bulk writes of the frame in progress
    FakeJtagTap mTap;
    QStringList mJtagTransfers;
    int mLastBlockBits = 0;
    QByteArray mLastBlockTdo;
};

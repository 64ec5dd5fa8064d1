/*
 * Simulates a USB device by answering vendor requests from byte arrays that stand for its
 * memories. The constructor registers one handler per request number and direction, and the driver
 * calls it with the request. A handler first goes through PassRequest, which counts the request
 * and may fail it, then takes the mutex and works on the arrays through Read and Program. Flash
 * changes requested over USB also depend on the unlock state. Tests look at the result through
 * accessors that take the same mutex and return copies.
 */
#include "Firmware/FakeTrelisUsbDevice.h"

#include <QMutexLocker>

#include <algorithm>

namespace {

constexpr int kReqMemory = 160;
constexpr int kReqValid = 161;
constexpr int kReqGeneration = 162;
constexpr int kReqUnlock = 163;
constexpr int kReqVersion = 242;
constexpr int kReqExtended = 251;

// Assembles four bytes, lowest first, so 00 10 00 00 gives 0x1000. A buffer too short for four
// bytes at the offset gives 0 instead of reading past its end.
quint32 GetLE32(const QByteArray& bytes, int at)
{
    if (bytes.size() < at + 4)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// The inverse of GetLE32: 0x1000 becomes 00 10 00 00. The cast to unsigned keeps the shifts well
// defined for negative values.
QByteArray LE32(qint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((quint32(value) >> (8 * i)) & 0xFF);
    return bytes;
}

} // namespace

FakeTrelisUsbDevice::FakeTrelisUsbDevice(const Config& config, int vendorID, int productID)
    : mConfig(config)
    , mUsb(vendorID, productID)
    , mFlash(config.mFlashSize, config.mInitialFlash)
    , mRam(config.mRamSize, '\0')
    , mMemory(config.mMemorySize, '\0')
    , mEeprom(config.mEepromSize, '\xFF')
    , mXData(config.mXDataSize, '\0')
{
    using Call = FakeUsbDriver::VendorCall;
    // Both directions share one handler, which tells a read from a write by call.in.
    for (bool in : {true, false}) {
        mUsb.AddHandler(in, kReqMemory, FakeUsbDriver::kAny, FakeUsbDriver::kAny,
                        [this](const Call& call, QByteArray& reply) { return HandleMemory(call, reply); });
        mUsb.AddHandler(in, kReqExtended, FakeUsbDriver::kAny, FakeUsbDriver::kAny,
                        [this](const Call& call, QByteArray& reply) { return HandleExtended(call, reply); });
    }
    // These three are registered for reads only and the unlock request below for writes only, so
    // HandleIdentity needs no direction check.
    for (int request : {kReqValid, kReqGeneration, kReqVersion})
        mUsb.AddHandler(true, request, FakeUsbDriver::kAny, FakeUsbDriver::kAny,
                        [this](const Call& call, QByteArray& reply) { return HandleIdentity(call, reply); });
    mUsb.AddHandler(false, kReqUnlock, FakeUsbDriver::kAny, FakeUsbDriver::kAny,
                    [this](const Call& call, QByteArray& reply) { return HandleIdentity(call, reply); });
}

FakeTrelisUsbDevice::~FakeTrelisUsbDevice() = default;

// Locks the mutex itself, so a handler must call it before taking its own lock; a default QMutex
// is not recursive and the thread would deadlock.
bool FakeTrelisUsbDevice::PassRequest()
{
    QMutexLocker lock(&mMutex);
    ++mRequests;
    // The test is for equality, so just one request fails and later ones pass again.
    return mFailAt == 0 || mRequests != mFailAt;
}

void FakeTrelisUsbDevice::FailAtRequest(int n)
{
    QMutexLocker lock(&mMutex);
    // Turns a relative position into an absolute count: after 5 requests, n = 2 stores 7, and the
    // second request from now fails.
    mFailAt = n > 0 ? mRequests + n : 0;
}

int FakeTrelisUsbDevice::RequestCount() const
{
    QMutexLocker lock(&mMutex);
    return mRequests;
}

// Reads mUnlocked without locking, so the caller must already hold the mutex. An unlock value of 0
// in the configuration means writes are open from the start.
bool FakeTrelisUsbDevice::WritesAllowed() const
{
    return mConfig.mUnlockValue == 0 || mUnlocked;
}

// Checks the whole range before touching a byte, so a failed write leaves the area unchanged. In
// flash mode old and new bytes are ANDed: 0xF0 programmed with 0x3C becomes 0x30. Flash that
// starts out as 0 therefore stays 0 until it is erased to 0xFF.
bool FakeTrelisUsbDevice::Program(QByteArray& area, int address, const QByteArray& bytes, bool flash)
{
    if (address < 0 || address + bytes.size() > area.size())
        return false;
    for (int i = 0; i < bytes.size(); ++i)
        area[address + i] = flash ? char(area[address + i] & bytes[i]) : bytes[i];
    return true;
}

// A range that runs past the end fails as a whole and leaves the reply untouched, rather than
// returning fewer bytes.
bool FakeTrelisUsbDevice::Read(const QByteArray& area, int address, int length, QByteArray& reply)
{
    if (address < 0 || length < 0 || address + length > area.size())
        return false;
    reply = area.mid(address, length);
    return true;
}

bool FakeTrelisUsbDevice::HandleMemory(const FakeUsbDriver::VendorCall& call, QByteArray& reply)
{
    if (!PassRequest())
        return false;
    QMutexLocker lock(&mMutex);
    // The index supplies the address bits from 16 up: value 0x1234 with index 1 gives 0x11234.
    const int address = call.value | (call.index << 16);
    // This single-byte write is logged as a restart and stored nowhere. It has to be caught before
    // the flash mapping, where it would be subject to the unlock check and change a flash byte.
    if (!call.in && call.value == 0x7F92 && call.index == 0 && call.data.size() == 1) {
        mRestarts.append(QStringLiteral("anchor %1").arg(int(call.data[0])));
        return true;
    }
    if (mConfig.mMemoryMapsFlash) {
        if (call.in)
            return Read(mFlash, address, call.length, reply);
        return WritesAllowed() && Program(mFlash, address, call.data, true);
    }
    if (call.in)
        return Read(mMemory, address, call.length, reply);
    return Program(mMemory, address, call.data, false);
}

bool FakeTrelisUsbDevice::HandleIdentity(const FakeUsbDriver::VendorCall& call, QByteArray& reply)
{
    if (!PassRequest())
        return false;
    QMutexLocker lock(&mMutex);
    switch (call.request) {
    case kReqValid:
        reply = QByteArray(1, mConfig.mFirmwareValid ? '\1' : '\0');
        return true;
    case kReqGeneration:
        reply = QByteArray(1, char(mConfig.mGeneration));
        return true;
    case kReqVersion:
        reply = QByteArray(1, char(mConfig.mFirmwareMajor)) + QByteArray(1, char(mConfig.mFirmwareMinor))
              + mConfig.mFirmwareText;
        return true;
    case kReqUnlock:
        // Logged before it is checked, so rejected values and the 0 that locks again appear in the
        // list too.
        mUnlockValues.append(call.value);
        if (call.value == 0) {
            mUnlocked = false;
            return true;
        }
        // A wrong value also closes writes that an earlier request had opened. If no unlock value
        // is configured, any non-zero value is accepted.
        mUnlocked = mConfig.mUnlockValue == 0 || call.value == mConfig.mUnlockValue;
        return mUnlocked;
    default:
        return false;
    }
}

bool FakeTrelisUsbDevice::HandleExtended(const FakeUsbDriver::VendorCall& call, QByteArray& reply)
{
    if (!PassRequest())
        return false;
    QMutexLocker lock(&mMutex);
    // The high byte of the index selects the operation and the low byte holds address bits 16 to
    // 23: index 0x0601 with value 0x2000 means operation 0x06 at address 0x12000.
    const int sub = call.index >> 8;
    const int address = call.value | ((call.index & 0xFF) << 16);
    switch (sub) {
    case 0x03:
        return call.in ? Read(mRam, address, call.length, reply) : Program(mRam, address, call.data, false);
    case 0x04:
        return call.in && Read(mFlash, address, call.length, reply);
    case 0x05:
        return !call.in && WritesAllowed() && Program(mFlash, address, call.data, true);
    case 0x06: {
        if (call.in || !WritesAllowed() || address >= mFlash.size())
            return false;
        // Integer division rounds down to the sector start: with 4096-byte sectors, address 0x1234
        // erases 0x1000 up to but not including 0x2000. The end is clipped in case the flash size
        // is not a multiple of the sector size.
        const int start = address / mConfig.mSectorSize * mConfig.mSectorSize;
        const int end = std::min<int>(start + mConfig.mSectorSize, mFlash.size());
        std::fill(mFlash.begin() + start, mFlash.begin() + end, '\xFF');
        mErasedSectors.append(start);
        return true;
    }
    case 0x0B:
        // Unlike the sector erase, the whole erase arrives as a read request.
        if (!call.in || !WritesAllowed())
            return false;
        mFlash.fill('\xFF');
        ++mWholeErases;
        return true;
    case 0x0C:
        return call.in ? Read(mXData, address, call.length, reply) : Program(mXData, address, call.data, false);
    case 0x10:
        // Uses the 16-bit value alone as the address, so the low index byte has no effect here.
        return call.in ? Read(mEeprom, call.value, call.length, reply) : Program(mEeprom, call.value, call.data, false);
    case 0x11:
    case 0x17:
    case 0x1B: {
        // The payload is three little-endian 32-bit words: destination, source and length.
        if (call.in || call.data.size() != 12)
            return false;
        const quint32 destination = GetLE32(call.data, 0);
        const quint32 source = GetLE32(call.data, 4);
        const quint32 length = GetLE32(call.data, 8);
        const QString kind = sub == 0x11 ? QStringLiteral("flash") : sub == 0x17 ? QStringLiteral("fpga")
                                                                                 : QStringLiteral("msp430");
        mCopies.append(QStringLiteral("%1 0x%2 0x%3 %4").arg(kind).arg(destination, 0, 16).arg(source, 0, 16).arg(length));
        // Only the flash kind moves bytes, from RAM and under the AND rule of Program; the other
        // two are just logged. The request reports success even when nothing was copied, so a test
        // must check Flash() as well as Copies().
        if (sub == 0x11 && WritesAllowed() && source + length <= quint32(mRam.size()))
            Program(mFlash, int(destination), mRam.mid(int(source), int(length)), true);
        return true;
    }
    case 0x12:
        mRestarts.append(QStringLiteral("reset"));
        return !call.in;
    case 0x18:
        mRestarts.append(QStringLiteral("execute 0x%1").arg(GetLE32(call.data, 0), 0, 16));
        return !call.in;
    case 0x19: {
        if (!call.in)
            return false;
        int status = 0;
        // Statuses 1, 1, 0 are returned as 1, 1, 0, 0 and so on, because the last entry is never
        // removed. With no script the status is 0.
        if (!mCopyStatus.isEmpty()) {
            status = mCopyStatus.front();
            if (mCopyStatus.size() > 1)
                mCopyStatus.removeFirst();
        }
        reply = LE32(status);
        return true;
    }
    case 0x21:
        mRestarts.append(QStringLiteral("bootloader %1").arg(call.value));
        return !call.in;
    default:
        return false;
    }
}

QByteArray FakeTrelisUsbDevice::Flash() const
{
    QMutexLocker lock(&mMutex);
    return mFlash;
}

QByteArray FakeTrelisUsbDevice::Ram() const
{
    QMutexLocker lock(&mMutex);
    return mRam;
}

QByteArray FakeTrelisUsbDevice::Memory() const
{
    QMutexLocker lock(&mMutex);
    return mMemory;
}

QByteArray FakeTrelisUsbDevice::Eeprom() const
{
    QMutexLocker lock(&mMutex);
    return mEeprom;
}

QByteArray FakeTrelisUsbDevice::XData() const
{
    QMutexLocker lock(&mMutex);
    return mXData;
}

void FakeTrelisUsbDevice::SetFlash(int address, const QByteArray& bytes)
{
    QMutexLocker lock(&mMutex);
    // Replaces bytes directly, without the unlock check or the AND rule, so a test can set up any
    // content. A range that does not fit is ignored without notice.
    if (address >= 0 && address + bytes.size() <= mFlash.size())
        mFlash.replace(address, bytes.size(), bytes);
}

QVector<int> FakeTrelisUsbDevice::ErasedSectors() const
{
    QMutexLocker lock(&mMutex);
    return mErasedSectors;
}

int FakeTrelisUsbDevice::WholeFlashErases() const
{
    QMutexLocker lock(&mMutex);
    return mWholeErases;
}

QVector<int> FakeTrelisUsbDevice::UnlockValues() const
{
    QMutexLocker lock(&mMutex);
    return mUnlockValues;
}

bool FakeTrelisUsbDevice::IsUnlocked() const
{
    QMutexLocker lock(&mMutex);
    return mUnlocked;
}

void FakeTrelisUsbDevice::SetCopyStatus(const QVector<int>& statuses)
{
    QMutexLocker lock(&mMutex);
    mCopyStatus = statuses;
}

QStringList FakeTrelisUsbDevice::Copies() const
{
    QMutexLocker lock(&mMutex);
    return mCopies;
}

QStringList FakeTrelisUsbDevice::Restarts() const
{
    QMutexLocker lock(&mMutex);
    return mRestarts;
}

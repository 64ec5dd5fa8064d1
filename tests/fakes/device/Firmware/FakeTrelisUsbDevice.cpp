/*
 * Simulates a USB device in memory: vendor requests are routed to one handler per group, which
 * asks PassRequest whether the request may succeed and then reads or changes the flash, RAM, file,
 * JTAG or other state. Tests prepare and inspect that state through the public methods, with
 * mMutex guarding both sides. PassRequest takes the lock itself, so handlers call it before they
 * lock; helpers such as Program, ReadSparse and OnRestart take no lock and rely on the caller's. A
 * restart passes through OnRestart, which applies a queued identity at once or keeps it for
 * TakeRestart.
 */
#include "Firmware/FakeTrelisUsbDevice.h"

#include "Threads/ZMutex.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kReqMemory = 160;
constexpr int kReqValid = 161;
constexpr int kReqGeneration = 162;
constexpr int kReqUnlock = 163;
constexpr int kReqVersion = 242;
constexpr int kReqExtended = 251;
constexpr int kReqJtagBit = 244;
constexpr int kReqJtagBitsOut = 245;
constexpr int kReqJtagBitsIn = 246;
constexpr int kJtagBlockBits = 128;
// One bit per clock for each of two signals: 128 / 8 = 16 bytes of TMS plus 16 of TDI.
constexpr int kJtagPacketSize = 32;

// Fewer than four bytes at this offset give 0, so a caller that must tell missing data from zero
// checks the size itself. The bytes FE CA CA DE give 0xDECACAFE.
quint32 GetLE32(const QByteArray& bytes, int at)
{
    if (bytes.size() < at + 4)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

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
    // These two requests serve both directions under one number, so their handlers look at call.in
    // to tell a read from a write.
    for (bool in : {true, false}) {
        mUsb.AddHandler(in, kReqMemory, FakeUsbDriver::kAny, FakeUsbDriver::kAny,
                        [this](const Call& call, QByteArray& reply) { return HandleMemory(call, reply); });
        mUsb.AddHandler(in, kReqExtended, FakeUsbDriver::kAny, FakeUsbDriver::kAny,
                        [this](const Call& call, QByteArray& reply) { return HandleExtended(call, reply); });
    }
    for (int request : {kReqValid, kReqGeneration, kReqVersion})
        mUsb.AddHandler(true, request, FakeUsbDriver::kAny, FakeUsbDriver::kAny,
                        [this](const Call& call, QByteArray& reply) { return HandleIdentity(call, reply); });
    for (bool in : {true, false})
        mUsb.AddHandler(in, 144, FakeUsbDriver::kAny, FakeUsbDriver::kAny,
                        [this](const Call& call, QByteArray& reply) { return HandleFiles(call, reply); });
    mUsb.SetWriteHandler([this](int endpoint, const QByteArray& bytes) { OnBulkWrite(endpoint, bytes); });
    // Each JTAG request is registered for one direction, and HandleJtag relies on that: it does
    // not test call.in.
    for (const auto& [in, request] : {std::pair<bool, int>{true, kReqJtagBit}, {false, kReqJtagBitsOut},
                                      {true, kReqJtagBitsIn}})
        mUsb.AddHandler(in, request, FakeUsbDriver::kAny, FakeUsbDriver::kAny,
                        [this](const Call& call, QByteArray& reply) { return HandleJtag(call, reply); });
    mUsb.AddHandler(false, kReqUnlock, FakeUsbDriver::kAny, FakeUsbDriver::kAny,
                    [this](const Call& call, QByteArray& reply) { return HandleIdentity(call, reply); });
}

FakeTrelisUsbDevice::~FakeTrelisUsbDevice() = default;

// An unplug fails its request and each one after it, while mFailAt fails a single request. With 5
// requests seen, FailAtRequest(2) stores 7, so 6 passes, 7 fails and 8 passes; UnplugAtRequest(2)
// also stores 7, but 8 then fails too.
bool FakeTrelisUsbDevice::PassRequest()
{
    ZMutexLocker lock(&mMutex);
    ++mRequests;
    if (mUnplugAt != 0 && mRequests >= mUnplugAt)
        return false;
    return mFailAt == 0 || mRequests != mFailAt;
}

void FakeTrelisUsbDevice::UnplugAtRequest(int n)
{
    ZMutexLocker lock(&mMutex);
    // Stored as an absolute request number, so the running total that RequestCount reports is not
    // disturbed. Zero or a negative n plugs the device back in.
    mUnplugAt = n > 0 ? mRequests + n : 0;
}

void FakeTrelisUsbDevice::FailAtRequest(int n)
{
    ZMutexLocker lock(&mMutex);
    mFailAt = n > 0 ? mRequests + n : 0;
}

int FakeTrelisUsbDevice::RequestCount() const
{
    ZMutexLocker lock(&mMutex);
    return mRequests;
}

// An unlock value of 0 in the configuration means the device has no write lock. The caller holds
// mMutex.
bool FakeTrelisUsbDevice::WritesAllowed() const
{
    return mConfig.mUnlockValue == 0 || mUnlocked;
}

// The range is checked before the first byte changes, so a failed call leaves the area as it was.
// With flash set, bits can only go from 1 to 0: 0x3C programmed over 0xF0 leaves 0x30, and only an
// erase brings bits back.
bool FakeTrelisUsbDevice::Program(QByteArray& area, int address, const QByteArray& bytes, bool flash)
{
    if (address < 0 || address + bytes.size() > area.size())
        return false;
    for (int i = 0; i < bytes.size(); ++i)
        area[address + i] = flash ? char(area[address + i] & bytes[i]) : bytes[i];
    return true;
}

// A range that runs past the end fails as a whole; it is not shortened to what is there.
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
    ZMutexLocker lock(&mMutex);
    const int address = call.value | (call.index << 16);
    // Caught before the memory areas, so the byte is not stored in mMemory. A nonzero value is
    // only logged: it does not go through OnRestart and so uses up no queued identity.
    if (!call.in && call.value == 0x7F92 && call.index == 0 && call.data.size() == 1) {
        // Releasing the CPU starts the program in its RAM.
        if (call.data[0] == 0)
            OnRestart(QStringLiteral("anchor 0"));
        else
            mRestarts.append(QStringLiteral("anchor %1").arg(int(call.data[0])));
        return true;
    }
    const QByteArray& mapped = mConfig.mMemoryMapsFlash ? mFlash : mMemory;
    // Unsigned, so that an index of 0x8000 or more gives a large address and not a negative one.
    // Value 0x1234 with index 2 gives 0x21234.
    const quint32 at = quint32(call.value) | (quint32(call.index) << 16);
    // Only the start address decides: an access that begins past the mapped area uses the sparse
    // store, while one that begins inside and runs over the end fails in Read or Program.
    if (at >= quint32(mapped.size())) {
        if (call.in)
            return ReadSparse(at, call.length, reply);
        WriteSparse(at, call.data);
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
    ZMutexLocker lock(&mMutex);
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
        // Recorded before the check, so rejected values show up in UnlockValues too.
        mUnlockValues.append(call.value);
        if (call.value == 0) {
            mUnlocked = false;
            return true;
        }
        // A wrong value does more than fail: it also locks a device that was unlocked before.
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
    ZMutexLocker lock(&mMutex);
    // The high byte of the index selects the command and the low byte holds address bits 16 to 23.
    // Value 0x8000 with index 0x0401 is command 0x04 at address 0x18000.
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
        // Rounds down to the sector start: 0x1234 with sectors of 0x1000 bytes erases 0x1000 to
        // 0x1FFF. The sector size must not be zero, and the last sector is cut at the end of the
        // flash.
        const int start = address / mConfig.mSectorSize * mConfig.mSectorSize;
        const int end = std::min<int>(start + mConfig.mSectorSize, mFlash.size());
        std::fill(mFlash.begin() + start, mFlash.begin() + end, '\xFF');
        mErasedSectors.append(start);
        return true;
    }
    // The whole-flash erase arrives as an IN request although it puts nothing in reply.
    case 0x0B:
        if (!call.in || !WritesAllowed())
            return false;
        mFlash.fill('\xFF');
        ++mWholeErases;
        return true;
    case 0x0C:
        return call.in ? Read(mXData, address, call.length, reply) : Program(mXData, address, call.data, false);
    case 0x10:
        // Only the 16-bit value addresses the EEPROM; the low byte of the index is ignored here.
        return call.in ? Read(mEeprom, call.value, call.length, reply) : Program(mEeprom, call.value, call.data, false);
    case 0x11:
    case 0x17:
    case 0x1B: {
        if (call.in || call.data.size() != 12)
            return false;
        // The 12 bytes are three little-endian words: destination, source and length.
        const quint32 destination = GetLE32(call.data, 0);
        const quint32 source = GetLE32(call.data, 4);
        const quint32 length = GetLE32(call.data, 8);
        const QString kind = sub == 0x11 ? QStringLiteral("flash") : sub == 0x17 ? QStringLiteral("fpga")
                                                                                 : QStringLiteral("msp430");
        mCopies.append(QStringLiteral("%1 0x%2 0x%3 %4").arg(kind).arg(destination, 0, 16).arg(source, 0, 16).arg(length));
        // The request succeeds whether or not anything is copied. The status that command 0x19
        // reports comes from SetCopyStatus alone, not from what happens here.
        if (sub == 0x11 && WritesAllowed() && source + length <= quint32(mRam.size()))
            Program(mFlash, int(destination), mRam.mid(int(source), int(length)), true);
        // A logger copies its staging RAM on its own: between unmapped areas.
        if (sub == 0x11 && source >= quint32(mRam.size()) && destination >= quint32(mFlash.size())) {
            QByteArray bytes;
            ReadSparse(source, int(length), bytes);
            WriteSparse(destination, bytes);
        }
        return true;
    }
    case 0x12:
        OnRestart(QStringLiteral("reset"));
        return !call.in;
    case 0x18:
        OnRestart(QStringLiteral("execute 0x%1").arg(GetLE32(call.data, 0), 0, 16));
        return !call.in;
    case 0x19: {
        if (!call.in)
            return false;
        int status = 0;
        // Statuses are handed out in order and the last one stays: {1, 1, 0} answers 1, 1, 0, 0
        // and so on, which lets a test model a copy that takes several polls. An empty list
        // answers 0.
        if (!mCopyStatus.isEmpty()) {
            status = mCopyStatus.front();
            if (mCopyStatus.size() > 1)
                mCopyStatus.removeFirst();
        }
        reply = LE32(status);
        return true;
    }
    case 0x21:
        OnRestart(QStringLiteral("bootloader %1").arg(call.value));
        return !call.in;
    case 0x0A:
        if (!call.in)
            return false;
        mPower.append(QStringLiteral("0x%1").arg(call.value, 0, 16));
        // Other power values are logged but do not count as a restart, so a queued identity stays
        // in place for a later one.
        if (call.value == 0x65 || call.value == 0x54)
            OnRestart(QStringLiteral("power 0x%1").arg(call.value, 0, 16));
        return true;
    case 0x1A:
        if (call.in)
            return false;
        // An entry holds the value, the low index byte and the data in hex, such as "0x100 2 01".
        // Trimming drops the space that empty data would leave at the end.
        mMsp430.append(QStringLiteral("0x%1 %2 %3").arg(call.value, 0, 16).arg(call.index & 0xFF)
                               .arg(QString::fromLatin1(call.data.toHex())).trimmed());
        // The power-state command makes the logger restart.
        if (call.value == 0x100)
            OnRestart(QStringLiteral("power state %1").arg(QString::fromLatin1(call.data.toHex())));
        return true;
    case 0x1C:
        if (!call.in)
            return false;
        // Value 0 has a fixed answer that SetMsp430Reply does not affect; other values return the
        // prepared reply, cut to the requested length.
        if (call.value == 0)
            reply = QByteArray::fromHex("010000000000");
        else
            reply = mMsp430Reply.left(call.length);
        return true;
    case 0x22:
        if (!call.in || mConfig.mCpldVersion < 0)
            return false;
        // High byte first, unlike the little-endian fields elsewhere: 0x0102 is sent as 01 02. A
        // negative version makes the request fail, as on a device without this command.
        reply = QByteArray(1, char((mConfig.mCpldVersion >> 8) & 0xFF)) + QByteArray(1, char(mConfig.mCpldVersion & 0xFF));
        return true;
    case 0x24: {
        const int row = call.index & 0xFF;
        if (call.in) {
            // The key joins array and row, so array 1, row 65 is 1 * 256 + 65 = 321. A row that
            // was not written gives an empty reply and still succeeds.
            reply = mPsocRows.value(call.value * 256 + row).left(call.length);
            return true;
        }
        mPsocRows.insert(call.value * 256 + row, call.data);
        // Writing this row also places its first four bytes in the sparse store, where
        // HandleMemory finds them if the address lies outside the mapped area.
        if (call.value == 1 && row == 65)
            WriteSparse(quint32(mConfig.mPsocIdAddress), call.data.left(4));
        return true;
    }
    default:
        return false;
    }
}

QByteArray FakeTrelisUsbDevice::Flash() const
{
    ZMutexLocker lock(&mMutex);
    // Qt containers share their data until one side writes, so the returned copy keeps its
    // contents when later requests change mFlash.
    return mFlash;
}

QByteArray FakeTrelisUsbDevice::Ram() const
{
    ZMutexLocker lock(&mMutex);
    return mRam;
}

QByteArray FakeTrelisUsbDevice::Memory() const
{
    ZMutexLocker lock(&mMutex);
    return mMemory;
}

QByteArray FakeTrelisUsbDevice::Eeprom() const
{
    ZMutexLocker lock(&mMutex);
    return mEeprom;
}

QByteArray FakeTrelisUsbDevice::XData() const
{
    ZMutexLocker lock(&mMutex);
    return mXData;
}

void FakeTrelisUsbDevice::SetFlash(int address, const QByteArray& bytes)
{
    ZMutexLocker lock(&mMutex);
    // Test setup replaces bytes outright, without the AND that programming applies, and ignores
    // the write lock. A block that does not fit completely is dropped without a sign.
    if (address >= 0 && address + bytes.size() <= mFlash.size())
        mFlash.replace(address, bytes.size(), bytes);
}

void FakeTrelisUsbDevice::SetXData(int address, const QByteArray& bytes)
{
    ZMutexLocker lock(&mMutex);
    if (address >= 0 && address + bytes.size() <= mXData.size())
        mXData.replace(address, bytes.size(), bytes);
}

QVector<int> FakeTrelisUsbDevice::ErasedSectors() const
{
    ZMutexLocker lock(&mMutex);
    return mErasedSectors;
}

int FakeTrelisUsbDevice::WholeFlashErases() const
{
    ZMutexLocker lock(&mMutex);
    return mWholeErases;
}

QVector<int> FakeTrelisUsbDevice::UnlockValues() const
{
    ZMutexLocker lock(&mMutex);
    return mUnlockValues;
}

bool FakeTrelisUsbDevice::IsUnlocked() const
{
    ZMutexLocker lock(&mMutex);
    return mUnlocked;
}

void FakeTrelisUsbDevice::SetCopyStatus(const QVector<int>& statuses)
{
    ZMutexLocker lock(&mMutex);
    mCopyStatus = statuses;
}

QStringList FakeTrelisUsbDevice::Copies() const
{
    ZMutexLocker lock(&mMutex);
    return mCopies;
}

QStringList FakeTrelisUsbDevice::Restarts() const
{
    ZMutexLocker lock(&mMutex);
    return mRestarts;
}

// Succeeds at every address, since bytes that were not written read as zero; only a negative
// length fails. The caller holds mMutex.
bool FakeTrelisUsbDevice::ReadSparse(quint32 address, int length, QByteArray& reply) const
{
    if (length < 0)
        return false;
    reply.resize(length);
    for (int i = 0; i < length; ++i)
        reply[i] = mSparse.value(address + quint32(i), '\0');
    return true;
}

void FakeTrelisUsbDevice::WriteSparse(quint32 address, const QByteArray& bytes)
{
    for (int i = 0; i < bytes.size(); ++i)
        mSparse.insert(address + quint32(i), bytes.at(i));
}

QByteArray FakeTrelisUsbDevice::Sparse(quint32 address, int length) const
{
    ZMutexLocker lock(&mMutex);
    QByteArray bytes;
    ReadSparse(address, length, bytes);
    return bytes;
}

// The caller holds mMutex. Each restart uses up one queued identity, and with none queued the
// device keeps the one it has. Without a replug the new version text applies immediately and the
// product ID is not used; with one, both wait for TakeRestart.
void FakeTrelisUsbDevice::OnRestart(const QString& what)
{
    mRestarts.append(what);
    if (mQueuedRestarts.isEmpty())
        return;
    const Identity next = mQueuedRestarts.takeFirst();
    if (next.replug)
        mDoneRestarts.append(next);
    else
        mConfig.mFirmwareText = next.text;
}

void FakeTrelisUsbDevice::QueueRestart(const QByteArray& versionText, int productID, bool replug)
{
    ZMutexLocker lock(&mMutex);
    // Has to be queued before the request that causes the restart, because OnRestart looks at the
    // queue only at that moment.
    mQueuedRestarts.append(Identity{versionText, productID, replug});
}

// Completes one waiting replug per call and returns false when there is none. Until then version
// requests still answer with the old text.
bool FakeTrelisUsbDevice::TakeRestart()
{
    Identity next;
    {
        ZMutexLocker lock(&mMutex);
        if (mDoneRestarts.isEmpty())
            return false;
        next = mDoneRestarts.takeFirst();
        mConfig.mFirmwareText = next.text;
    }
    // Runs after the inner block has released mMutex, so the driver is not called with the mutex
    // that its handlers take. A product ID of 0 keeps the current one.
    if (next.productID != 0)
        mUsb.SetIds(mUsb.GetVendorID(), next.productID);
    return true;
}

void FakeTrelisUsbDevice::SetVersion(int major, int minor, const QByteArray& text)
{
    ZMutexLocker lock(&mMutex);
    mConfig.mFirmwareMajor = major;
    mConfig.mFirmwareMinor = minor;
    mConfig.mFirmwareText = text;
}

// A row takes three transfers: the header empties the frame, the data replaces it, and the trailer
// files it under the array and row it names. A trailer ending in 01 00 41 00 stores key 321. Bulk
// writes do not pass through PassRequest, so they are neither counted nor made to fail.
void FakeTrelisUsbDevice::OnBulkWrite(int endpoint, const QByteArray& bytes)
{
    if (endpoint != 3)
        return;
    ZMutexLocker lock(&mMutex);
    // A frame is an 8-byte header, the row data and an 8-byte trailer.
    if (bytes.size() == 8 && GetLE32(bytes, 0) == 0xDECACAFEu) {
        mPsocFrame.clear();
        return;
    }
    if (bytes.size() == 8 && GetLE32(bytes, 0) == 0x0FACE0FFu) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
        const int array = p[4] | (p[5] << 8);
        const int row = p[6] | (p[7] << 8);
        mPsocRows.insert(array * 256 + row, mPsocFrame);
        mPsocFrame.clear();
        return;
    }
    mPsocFrame = bytes;
}

QMap<int, QByteArray> FakeTrelisUsbDevice::PsocRows() const
{
    ZMutexLocker lock(&mMutex);
    return mPsocRows;
}

namespace {

// Reads little-endian UTF-16 units up to a zero unit or the end of the data: 43 00 3A 00 00 00
// gives "C:". A single byte left over at the end is ignored.
QString PathFromUnits(const QByteArray& bytes, int from)
{
    QString path;
    for (int at = from; at + 1 < bytes.size(); at += 2) {
        const ushort unit = ushort(quint8(bytes[at]) | (quint8(bytes[at + 1]) << 8));
        if (unit == 0)
            break;
        path.append(QChar(unit));
    }
    return path;
}

QByteArray LE16(int value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = char(value & 0xFF);
    bytes[1] = char((value >> 8) & 0xFF);
    return bytes;
}

} // namespace

// The value selects the operation. Opening takes two requests: 1 opens the path under a token in
// the index, and 14 trades that token for the handle that the later requests put in the index.
bool FakeTrelisUsbDevice::HandleFiles(const FakeUsbDriver::VendorCall& call, QByteArray& reply)
{
    if (!PassRequest())
        return false;
    ZMutexLocker lock(&mMutex);
    // Folders are not stored. A path counts as one while some file's path begins with it and a
    // backslash, so a folder vanishes with its last file.
    const auto isFolder = [this](const QString& path) {
        for (auto it = mFiles.cbegin(); it != mFiles.cend(); ++it)
            if (it.key().startsWith(path + QLatin1Char('\\')))
                return true;
        return false;
    };
    switch (call.value) {
    case 1: { // open: a 28-byte header, then the path
        if (call.in || call.data.size() < 30)
            return false;
        const QString path = PathFromUnits(call.data, 28);
        const quint32 mode = GetLE32(call.data, 16);
        // Mode 1 creates the file, or empties it if it exists; any other mode needs an existing
        // file or folder.
        if (mode == 1)
            mFiles.insert(path, QByteArray());
        else if (!mFiles.contains(path) && !isFolder(path))
            return true; // the handle request fails
        const int handle = mNextHandle++;
        mHandles.insert(handle, OpenFile{path, 0});
        mOpenTokens.insert(call.index, handle);
        return true;
    }
    case 14:
        if (!call.in || !mOpenTokens.contains(call.index))
            return false;
        // Taking the token out means each open hands over its handle once, and a repeated request
        // fails.
        reply = LE16(mOpenTokens.take(call.index));
        return true;
    case 2:
        return !call.in && mHandles.remove(call.index) > 0;
    case 5: {
        if (call.in || !mHandles.contains(call.index))
            return false;
        const QString path = mHandles.value(call.index).path;
        // A handle can outlast its file or belong to a folder, so the file is looked up again on
        // each write. Data is always appended; there is no write position.
        if (path == mFailingWrites || !mFiles.contains(path))
            return false;
        mFiles[path].append(call.data);
        return true;
    }
    case 10: { // next entry of a folder, as a handle of its own
        if (!call.in || !mHandles.contains(call.index))
            return false;
        // The position is kept in the folder's own handle, while the list is rebuilt on each call.
        // With files a\x and a\y, three calls on folder a return a handle for x, one for y, and
        // then fail, which marks the end. Files in deeper folders are listed as well, because only
        // the start of the path is compared.
        OpenFile& folder = mHandles[call.index];
        QStringList entries;
        for (auto it = mFiles.cbegin(); it != mFiles.cend(); ++it)
            if (it.key().startsWith(folder.path + QLatin1Char('\\')))
                entries << it.key();
        if (folder.nextEntry >= entries.size())
            return false;
        const int handle = mNextHandle++;
        mHandles.insert(handle, OpenFile{entries.at(folder.nextEntry++), 0});
        reply = LE16(handle);
        return true;
    }
    case 9: {
        if (!call.in || !mHandles.contains(call.index))
            return false;
        const QString path = mHandles.value(call.index).path;
        // 28 bytes come before the name and 2 * 256 bytes hold it, which makes 540. Stopping at
        // 255 units keeps the last one zero as a terminator. A folder has no contents of its own
        // and reports size 0.
        QByteArray record(540, '\0');
        const QByteArray size = LE32(mFiles.value(path).size());
        record.replace(12, 4, size);
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
        for (int i = 0; i < name.size() && i < 255; ++i)
            record.replace(28 + 2 * i, 2, LE16(name.at(i).unicode()));
        reply = record.left(call.length);
        return true;
    }
    case 15:
        // Deletes by path, without a handle. Handles still open on the file remain, but writes
        // through them fail.
        return !call.in && mFiles.remove(PathFromUnits(call.data, 0)) > 0;
    default:
        return false;
    }
}

QStringList FakeTrelisUsbDevice::Msp430Commands() const
{
    ZMutexLocker lock(&mMutex);
    return mMsp430;
}

void FakeTrelisUsbDevice::SetMsp430Reply(const QByteArray& reply)
{
    ZMutexLocker lock(&mMutex);
    mMsp430Reply = reply;
}

QStringList FakeTrelisUsbDevice::PowerCommands() const
{
    ZMutexLocker lock(&mMutex);
    return mPower;
}

void FakeTrelisUsbDevice::SetFile(const QString& path, const QByteArray& contents)
{
    ZMutexLocker lock(&mMutex);
    mFiles.insert(path, contents);
}

QMap<QString, QByteArray> FakeTrelisUsbDevice::Files() const
{
    ZMutexLocker lock(&mMutex);
    return mFiles;
}

void FakeTrelisUsbDevice::FailFileWrites(const QString& path)
{
    ZMutexLocker lock(&mMutex);
    // Holds one path at a time, so a new call replaces the previous one.
    mFailingWrites = path;
}

bool FakeTrelisUsbDevice::HandleJtag(const FakeUsbDriver::VendorCall& call, QByteArray& reply)
{
    if (!PassRequest())
        return false;
    ZMutexLocker lock(&mMutex);
    switch (call.request) {
    case kReqJtagBit: {
        // value: TMS in bit 0, TDI in bit 8; nothing else may be set.
        if ((call.value & ~0x0101) != 0 || call.index != 0)
            return false;
        mJtagTransfers << QStringLiteral("bit");
        // Each request is one clock of the TAP: value 0x0100 clocks TMS 0 with TDI 1, and the
        // reply is the resulting TDO as a single byte.
        reply = QByteArray(1, mTap.Clock(call.value & 1, (call.value >> 8) & 1) ? '\1' : '\0');
        return true;
    }
    case kReqJtagBitsOut: {
        // value: the clock count; data: 16 bytes of TMS, then 16 of TDI.
        const int bits = call.value;
        if (bits < 1 || bits > kJtagBlockBits || call.data.size() != kJtagPacketSize)
            return false;
        mJtagTransfers << QStringLiteral("block %1").arg(bits);
        mLastBlockBits = bits;
        // Starts at zero because the loop only sets bits. An earlier block whose TDO was not read
        // is lost here.
        mLastBlockTdo = QByteArray(16, '\0');
        for (int i = 0; i < bits; ++i) {
            // Bits go out lowest first: clock 10 takes TMS from bit 2 of byte 1 and TDI from bit 2
            // of byte 17, and its TDO lands in bit 2 of byte 1.
            const bool tms = (quint8(call.data.at(i / 8)) >> (i % 8)) & 1;
            const bool tdi = (quint8(call.data.at(16 + i / 8)) >> (i % 8)) & 1;
            if (mTap.Clock(tms, tdi))
                mLastBlockTdo[i / 8] = char(quint8(mLastBlockTdo.at(i / 8)) | (1u << (i % 8)));
        }
        return true;
    }
    case kReqJtagBitsIn:
        // The TDO of the block just clocked, once, for the same count.
        if (call.value != mLastBlockBits || mLastBlockBits == 0 || call.length != (mLastBlockBits + 7) / 8)
            return false;
        reply = mLastBlockTdo.left(call.length);
        mLastBlockBits = 0;
        return true;
    default:
        return false;
    }
}

// Lists accepted single clocks and blocks in order, such as "bit" and "block 10". Rejected
// requests and TDO reads leave no entry.
QStringList FakeTrelisUsbDevice::JtagTransfers() const
{
    ZMutexLocker lock(&mMutex);
    return mJtagTransfers;
}

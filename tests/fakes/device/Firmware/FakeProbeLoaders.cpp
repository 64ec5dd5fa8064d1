/*
 * Two fakes that each take over the command handler of a fake sensor: one receives YMODEM blocks,
 * the other keeps a flash image. Handle returns false for commands it doesn't serve; otherwise it
 * returns true and reports failure through status. The receiver adds written bytes to mInput,
 * Parse turns them into blocks and queues answers in mOutput, and reads drain that. In the flash
 * fake the data passes through the sensor's burst buffers, so a copy command carries just an
 * address and a length.
 */
#include "Firmware/FakeProbeLoaders.h"

#include "TorvuBLE/TorvuBLEProtocol.h"

#include "Threads/ZMutex.h"

namespace {

constexpr char kSoh = 0x01;
constexpr char kStx = 0x02;
constexpr char kEot = 0x04;
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;

quint32 LE32(const QByteArray& bytes, int at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

} // namespace

FakeYmodemProbe::FakeYmodemProbe(FakeBLESensor& sensor)
    : mSensor(sensor)
{
    mSensor.config().mHandler = [this](int, int code, const QByteArray& payload, QByteArray& reply, int& status) {
        return Handle(code, payload, reply, status);
    };
}

FakeYmodemProbe::~FakeYmodemProbe()
{
    // The flush runs while the handler is still in place; the handler is then removed because it
    // captures this and must not be called after destruction.
    mSensor.Flush();
    mSensor.config().mHandler = nullptr;
}

// Polynomial 0x1021, highest bit first, starting from 0: the single byte 0x01 gives 0x1021.
quint16 FakeYmodemProbe::Crc(const QByteArray& data)
{
    quint16 crc = 0;
    for (char c : data) {
        crc ^= quint16(quint8(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

bool FakeYmodemProbe::Handle(int code, const QByteArray& payload, QByteArray& reply, int& status)
{
    if (code != TorvuBLEProtocol::RW_CO2_RAW_CMD || payload.isEmpty())
        return false;
    ZMutexLocker lock(&mMutex);
    const int op = quint8(payload[0]);
    status = 0;
    // A failing operation has no other effect: its bytes aren't recorded and its reads aren't
    // counted. It goes on failing, as nothing removes it from mFailing.
    if (mFailing.contains(op)) {
        status = 5;
        return true;
    }
    switch (op) {
    case 0:
        mWrites << payload.mid(1);
        mInput += payload.mid(1);
        Parse();
        break;
    case 1: {
        ++mReads;
        const int count = payload.size() >= 2 ? quint8(payload[1]) : 0;
        if (!mStarted) {
            // A scripted reply is used up by one read, even if count cuts it short. Answers in
            // mOutput wait until the first whole block has come.
            reply = mReady.isEmpty() ? QByteArray("C") : mReady.takeFirst();
            reply = reply.left(count);
        } else {
            reply = mOutput.left(count);
            mOutput.remove(0, reply.size());
        }
        break;
    }
    case 2:
        mEvents << QStringLiteral("flush");
        mOutput.clear();
        break;
    case 3:
        mEvents << QStringLiteral("baud 9600");
        break;
    case 4:
        mEvents << QStringLiteral("baud 115200");
        break;
    case 5:
        mEvents << QStringLiteral("power off");
        break;
    case 6:
        mEvents << QStringLiteral("power on");
        break;
    default:
        break;
    }
    return true;
}

// Works through mInput until it is empty or begins with a partial block, which stays there for the
// next write. Bytes that can't start a block are dropped one at a time.
void FakeYmodemProbe::Parse()
{
    while (!mInput.isEmpty()) {
        const char first = mInput[0];
        if (first == kEot) {
            mInput.remove(0, 1);
            mEvents << QStringLiteral("eot");
            if (!mSilent)
                mOutput += kAck;
            continue;
        }
        if (first != kSoh && first != kStx) {
            mInput.remove(0, 1);
            continue;
        }
        const int length = first == kSoh ? 128 : 1024;
        // Three header bytes, the data and two CRC bytes: 133 in all for SOH, 1029 for STX.
        if (mInput.size() < 3 + length + 2)
            return;
        Block block;
        block.header = first;
        block.number = quint8(mInput[1]);
        block.data = mInput.mid(3, length);
        const quint16 crc = quint16((quint8(mInput[3 + length]) << 8) | quint8(mInput[4 + length]));
        block.valid = quint8(mInput[2]) == quint8(~mInput[1]) && crc == Crc(block.data);
        mInput.remove(0, 3 + length + 2);
        mBlocks << block;
        // Even a broken block ends the ready phase.
        mStarted = true;
        if (mSilent)
            continue;
        if (!block.valid || mNaks.value(block.number) > 0) {
            // A block that is broken anyway also uses up one of its scripted NAKs.
            if (mNaks.value(block.number) > 0)
                --mNaks[block.number];
            mOutput += kNak;
        } else {
            mOutput += kAck;
        }
    }
}

void FakeYmodemProbe::SetReadyReplies(const QList<QByteArray>& replies)
{
    ZMutexLocker lock(&mMutex);
    mReady = replies;
}

void FakeYmodemProbe::NakBlock(int number, int times)
{
    ZMutexLocker lock(&mMutex);
    mNaks[number] = times;
}

void FakeYmodemProbe::SetSilent(bool silent)
{
    ZMutexLocker lock(&mMutex);
    mSilent = silent;
}

void FakeYmodemProbe::FailOperation(int operation)
{
    ZMutexLocker lock(&mMutex);
    mFailing << operation;
}

QVector<FakeYmodemProbe::Block> FakeYmodemProbe::Blocks() const
{
    ZMutexLocker lock(&mMutex);
    return mBlocks;
}

QVector<QByteArray> FakeYmodemProbe::Writes() const
{
    ZMutexLocker lock(&mMutex);
    return mWrites;
}

QStringList FakeYmodemProbe::Events() const
{
    ZMutexLocker lock(&mMutex);
    return mEvents;
}

int FakeYmodemProbe::Reads() const
{
    ZMutexLocker lock(&mMutex);
    return mReads;
}

// The flash starts as zeros, not as erased 0xFF, so copies into it leave zeros until the area is
// erased or set.
FakeAs7262::FakeAs7262(FakeBLESensor& sensor)
    : mSensor(sensor), mFlash(0x80000, '\0')
{
    mSensor.config().mHandler = [this](int, int code, const QByteArray& payload, QByteArray& reply, int& status) {
        return Handle(code, payload, reply, status);
    };
}

FakeAs7262::~FakeAs7262()
{
    mSensor.Flush();
    mSensor.config().mHandler = nullptr;
}

bool FakeAs7262::Handle(int code, const QByteArray& payload, QByteArray& reply, int& status)
{
    using namespace TorvuBLEProtocol;
    const bool hold = code == CUSTOM_CMD && payload.size() == 2 && quint8(payload[0]) == 10;
    const bool erase = code == ERASE_FLASH && payload.size() >= 7 && quint8(payload[6]) == 1;
    const bool copy = code == XFER_BURST_RAM && payload.size() >= 7 && (quint8(payload[0]) & 0x7F) == 5;
    if (!hold && !erase && !copy)
        return false;
    ZMutexLocker lock(&mMutex);
    reply.clear();
    status = 0;
    // Counted per command code since construction, not since FailCommand, and only for the
    // commands recognised above.
    const int occurrence = ++mCounts[code];
    const auto failure = mFailures.find(code);
    if (failure != mFailures.end() && (failure.value() == 0 || failure.value() == occurrence)) {
        status = 5;
        return true;
    }
    if (hold) {
        mHolds << quint8(payload[1]);
        return true;
    }
    // The layouts differ: an erase has its address at 0, its length at 4 and the area at 6, while
    // a copy starts with area and direction, so address and length follow at 1 and 5.
    const int address = int(LE32(payload, erase ? 0 : 1));
    const int length = quint8(payload[erase ? 4 : 5]) | (quint8(payload[erase ? 5 : 6]) << 8);
    if (address < 0 || address + length > mFlash.size()) {
        status = 5;
        return true;
    }
    if (erase) {
        mErases << address;
        mFlash.replace(address, length, QByteArray(length, '\xFF'));
    } else if (quint8(payload[0]) & 0x80) {
        mRamLoads << qMakePair(address, length);
        mSensor.config().mBurstReadData = mFlash.mid(address, length);
    } else {
        const QByteArray data = mSensor.BurstWritten().left(length);
        mPageWrites << address;
        // Programming can only clear bits, hence the AND: 0x3C written over 0xF0 leaves 0x30,
        // while an erased 0xFF takes any value.
        for (int i = 0; i < data.size(); ++i)
            mFlash[address + i] = char(mFlash[address + i] & data[i]);
    }
    PutU16(reply, 0);
    return true;
}

QByteArray FakeAs7262::Flash() const
{
    ZMutexLocker lock(&mMutex);
    return mFlash;
}

// Stores the bytes as they are, without the AND and without a record.
void FakeAs7262::SetFlash(int address, const QByteArray& bytes)
{
    ZMutexLocker lock(&mMutex);
    mFlash.replace(address, bytes.size(), bytes);
}

QVector<int> FakeAs7262::Erases() const
{
    ZMutexLocker lock(&mMutex);
    return mErases;
}

QVector<int> FakeAs7262::PageWrites() const
{
    ZMutexLocker lock(&mMutex);
    return mPageWrites;
}

QVector<QPair<int, int>> FakeAs7262::RamLoads() const
{
    ZMutexLocker lock(&mMutex);
    return mRamLoads;
}

QVector<int> FakeAs7262::Holds() const
{
    ZMutexLocker lock(&mMutex);
    return mHolds;
}

// Each code has one entry, so a second call replaces the first.
void FakeAs7262::FailCommand(int code, int occurrence)
{
    ZMutexLocker lock(&mMutex);
    mFailures[code] = occurrence;
}

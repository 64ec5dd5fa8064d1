/*
 * Plays an accessory's boot loader behind the fake sensor. The handler installed in the sensor's
 * configuration passes requests to Handle, which strips the framing of the chosen kind, lets Run
 * execute the command on an in-memory flash, and wraps the answer again. Tests script failures,
 * acknowledgements and corrupted reads, then look at the recorded traffic. Handle and the public
 * accessors share state under one mutex, which Handle already holds when it calls Run.
 */
#include "Firmware/FakeAccessoryLoader.h"

#include "TorvuBLE/TorvuBLEProtocol.h"

#include "Threads/ZMutex.h"

namespace {

constexpr int kBase = 0xF000;
constexpr int kAck = 0xA5;

// Reads four bytes, lowest first: 00 F2 00 00 gives 0xF200. The caller must make sure that four
// bytes exist from the position on. Widening to quint32 before shifting keeps a top byte of 0x80
// or more out of the sign bit.
quint32 LE32(const QByteArray& bytes, int at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

} // namespace

// The flash starts as zeros, not erased. Since writes can only clear bits, a block must be erased
// before new data can appear in it.
FakeAccessoryLoader::FakeAccessoryLoader(FakeBLESensor& sensor, Kind kind)
    : mSensor(sensor), mKind(kind), mFlash(kind == Kind::Cc2640 ? 0x20000 : 0x1000, '\0')
{
    mSensor.config().mHandler = [this](int channel, int code, const QByteArray& payload, QByteArray& reply,
                                       int& status) { return Handle(channel, code, payload, reply, status); };
}

// The handler captures this object, so it is removed before the members go. The sensor is flushed
// first, while the handler can still answer, and must itself outlive the loader.
FakeAccessoryLoader::~FakeAccessoryLoader()
{
    mSensor.Flush();
    mSensor.config().mHandler = nullptr;
}

// Turns an accessory address into an index, or -1 when outside the flash. For the cart, 0xF200
// becomes 0x200, while 0x10000 becomes 0x1000, one past the end, and so -1.
int FakeAccessoryLoader::FlashOffset(int address) const
{
    const int offset = mKind == Kind::Cc2640 ? address : address - kBase;
    return offset >= 0 && offset < mFlash.size() ? offset : -1;
}

bool FakeAccessoryLoader::Handle(int channel, int code, const QByteArray& payload, QByteArray& reply, int& status)
{
    using namespace TorvuBLEProtocol;
    ZMutexLocker lock(&mMutex);
    // The switch is recorded even when it is about to fail. Normally false is returned, which
    // declines the request; only with scripted failures is it answered here, with status 5.
    if (code == CUSTOM_CMD && payload.size() == 2 && (quint8(payload[0]) == 3 || quint8(payload[0]) == 11)) {
        mChecks << (payload[1] ? QStringLiteral("on") : QStringLiteral("off"));
        if (!mFailChecks)
            return false;
        status = 5;
        return true;
    }
    if (code != XFER_ACCESSORY_CMD && code != XFER_EXT_ACCESSORY_CMD)
        return false;
    bool ok = true;
    int ack = kAck;
    if (mKind == Kind::Cart) {
        if (code != XFER_ACCESSORY_CMD || payload.isEmpty())
            return false;
        QByteArray answer = Run(payload, 0, ok, ack);
        // The reply echoes the command frame and the answer is laid over it from byte 1, cut so
        // that the frame keeps its length. A 0xC5 frame thus comes back with 07 01 02 in bytes 1
        // to 3.
        reply = payload;
        if (answer.size() > 0)
            reply.replace(1, qMin(answer.size(), reply.size() - 1), answer.left(reply.size() - 1));
        // A 0xC3 read is exempt because its 16 data bytes fill bytes 1 to 16, so an acknowledge
        // would overwrite the last one.
        if (reply.size() == 17 && !(quint8(payload[0]) == 0xC3))
            reply[16] = char(ack);
    } else {
        const int header = code == XFER_ACCESSORY_CMD ? 2 : 3;
        // At least one byte must follow the header, since Run reads the command byte without
        // checking.
        if (payload.size() <= header)
            return false;
        mPorts << channel;
        mParameters << quint8(payload[0]);
        int burst = 0;
        // The burst length has 15 bits, low byte first, with the top bit masked off: 00 90 gives
        // 0x1000, or 4096 bytes.
        if (code == XFER_EXT_ACCESSORY_CMD)
            burst = quint8(payload[1]) | ((quint8(payload[2]) & 0x7F) << 8);
        reply = Run(payload.mid(header), burst, ok, ack);
    }
    status = ok ? 0 : 5;
    return true;
}

QByteArray FakeAccessoryLoader::Run(const QByteArray& command, int burstLength, bool& ok, int& ack)
{
    const int byte = quint8(command[0]);
    mCommands << QString::fromLatin1(command.toHex(' '));
    // Counted before the failure check, so failed commands use up an occurrence too. With a
    // failure set for occurrence 2, the first and third succeed.
    const int occurrence = ++mCounts[byte];
    const auto failure = mFailures.find(byte);
    if (failure != mFailures.end() && (failure.value() == 0 || failure.value() == occurrence)) {
        // Leaves before the switch, so a failed command changes neither flash nor pointer.
        ok = false;
        return QByteArray();
    }
    // A scripted acknowledge changes only the reported byte; the command below still takes full
    // effect.
    ack = mAcks.value(qMakePair(byte, occurrence), kAck);
    QByteArray answer;
    const bool cc2640 = mKind == Kind::Cc2640;
    switch (byte) {
    case 0xA7:
        if (cc2640) {
            mFinish = command.mid(1);
        } else if (command.size() >= 5) {
            mGuard = qint64(LE32(command, 1));
        }
        break;
    case 0xC5:
        answer = QByteArray("\x07\x01\x02", 3);
        break;
    case 0xC0:
        if (command.size() >= 3)
            mPointer = quint8(command[1]) | (quint8(command[2]) << 8);
        break;
    case 0xC1: {
        const int address = cc2640 && command.size() >= 5 ? int(LE32(command, 1)) : mPointer;
        const int size = cc2640 ? 0x1000 : 512;
        mErases << address;
        mWrittenSinceErase = false;
        const int offset = FlashOffset(address);
        if (offset >= 0)
            mFlash.replace(offset, qMin(size, mFlash.size() - offset), QByteArray(size, '\xFF'));
        if (!cc2640)
            mPointer += size;
        break;
    }
    case 0xC2: {
        const int address = cc2640 && command.size() >= 5 ? int(LE32(command, 1)) : mPointer;
        QByteArray data;
        if (cc2640) {
            // The page bytes do not travel in the command: they are the burst the sensor has
            // received, cut to the announced length.
            data = mSensor.BurstWritten().left(burstLength);
        } else {
            data = command.mid(1, 16);
            mPointer += 16;
        }
        mWrites << qMakePair(address, data);
        mWrittenSinceErase = true;
        const int offset = FlashOffset(address);
        for (int i = 0; offset >= 0 && i < data.size() && offset + i < mFlash.size(); ++i)
            mFlash[offset + i] = char(mFlash[offset + i] & data[i]);
        break;
    }
    case 0xC3: {
        const int address = cc2640 && command.size() >= 9 ? int(LE32(command, 1)) : mPointer;
        const int length = cc2640 && command.size() >= 9 ? int(LE32(command, 5)) : 16;
        mReads << address;
        const int offset = FlashOffset(address);
        QByteArray data = offset >= 0 ? mFlash.mid(offset, length) : QByteArray(length, '\0');
        if (mCorrupt && mWrittenSinceErase && !data.isEmpty())
            data[0] = char(data[0] ^ 0x01);
        if (cc2640)
            mSensor.config().mBurstReadData = data;
        else
            answer = data;
        if (!cc2640)
            mPointer += 16;
        break;
    }
    // Unknown commands do nothing but still succeed and stay in the records.
    default:
        break;
    }
    return answer;
}

QByteArray FakeAccessoryLoader::Flash() const
{
    ZMutexLocker lock(&mMutex);
    return mFlash;
}

// The offset counts from the start of the flash, not in accessory addresses: for the cart, 0x200
// means 0xF200. Bits can be set here as well as cleared.
void FakeAccessoryLoader::SetFlash(int offset, const QByteArray& bytes)
{
    ZMutexLocker lock(&mMutex);
    mFlash.replace(offset, bytes.size(), bytes);
}

QStringList FakeAccessoryLoader::Commands() const
{
    ZMutexLocker lock(&mMutex);
    return mCommands;
}

int FakeAccessoryLoader::Count(int command) const
{
    ZMutexLocker lock(&mMutex);
    return mCounts.value(command);
}

QVector<QPair<int, QByteArray>> FakeAccessoryLoader::Writes() const
{
    ZMutexLocker lock(&mMutex);
    return mWrites;
}

QVector<int> FakeAccessoryLoader::Reads() const
{
    ZMutexLocker lock(&mMutex);
    return mReads;
}

QVector<int> FakeAccessoryLoader::Erases() const
{
    ZMutexLocker lock(&mMutex);
    return mErases;
}

qint64 FakeAccessoryLoader::Guard() const
{
    ZMutexLocker lock(&mMutex);
    return mGuard;
}

QStringList FakeAccessoryLoader::Checks() const
{
    ZMutexLocker lock(&mMutex);
    return mChecks;
}

QByteArray FakeAccessoryLoader::Finish() const
{
    ZMutexLocker lock(&mMutex);
    return mFinish;
}

QVector<int> FakeAccessoryLoader::Ports() const
{
    ZMutexLocker lock(&mMutex);
    return mPorts;
}

QVector<int> FakeAccessoryLoader::Parameters() const
{
    ZMutexLocker lock(&mMutex);
    return mParameters;
}

// Occurrences are counted from construction, not from this call.
void FakeAccessoryLoader::SetAck(int command, int occurrence, int ack)
{
    ZMutexLocker lock(&mMutex);
    mAcks[qMakePair(command, occurrence)] = ack;
}

// One rule is kept per command byte, so a second call replaces the first.
void FakeAccessoryLoader::FailCommand(int command, int occurrence)
{
    ZMutexLocker lock(&mMutex);
    mFailures[command] = occurrence;
}

void FakeAccessoryLoader::CorruptVerifyReads(bool on)
{
    ZMutexLocker lock(&mMutex);
    mCorrupt = on;
}

void FakeAccessoryLoader::FailChecks(bool on)
{
    ZMutexLocker lock(&mMutex);
    mFailChecks = on;
}

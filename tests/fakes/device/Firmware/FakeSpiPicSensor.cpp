/*
 * Emulates a boot loader behind vendor request 198: OUT transfers go to OnWrite, which decodes a
 * command or takes the data half of a two-part write, and IN transfers go to OnRead, which hands
 * out the bytes the last command queued. The handlers share the mode letter, flash words and
 * pending reply under mMutex. Commands that begin with 0xB7 work only in mode 'B', so 0xF3 has to
 * come first unless the configuration starts in that mode.
 */
#include "Firmware/FakeSpiPicSensor.h"

#include "Threads/ZMutex.h"

namespace {
constexpr int kRequest = 198;
}

FakeSpiPicSensor::FakeSpiPicSensor(FakeUsbDriver& usb, const Config& config)
    : mConfig(config), mFlash(config.words, 0x3FFF), mMode(config.mode)
{
    // The handlers keep a pointer to this object, so it must outlive the last request that usb
    // delivers.
    usb.AddHandler(false, kRequest, 0, config.channel,
                   [this](const FakeUsbDriver::VendorCall& call, QByteArray&) { return OnWrite(call.data); });
    usb.AddHandler(true, kRequest, 0, config.channel,
                   [this](const FakeUsbDriver::VendorCall& call, QByteArray& reply) {
                       return OnRead(call.length, reply);
                   });
}

// The caller holds mMutex. The count goes up before the comparison, so only request number mFailAt
// fails and later ones pass again.
bool FakeSpiPicSensor::Gate()
{
    ++mRequests;
    return mFailAt == 0 || mRequests != mFailAt;
}

bool FakeSpiPicSensor::OnWrite(const QByteArray& bytes)
{
    ZMutexLocker lock(&mMutex);
    if (!Gate())
        return false;
    const auto at = [&bytes](int i) { return int(quint8(bytes[i])); };
    // After 0x75 the next transfer is taken as data, even if its bytes look like a command.
    if (mWriteAddress >= 0) {
        mCommands << QStringLiteral("data %1").arg(bytes.size());
        mWriteData << bytes;
        const int address = mWriteAddress;
        const int count = mWriteCount;
        // Cleared before the size check, so data of the wrong size also ends the write and the
        // next transfer is a command again.
        mWriteAddress = -1;
        if (bytes.size() != count * 2)
            return false;
        for (int i = 0; i < count; ++i) {
            const int word = address + i;
            // Words outside the writable range are skipped without failing the transfer. The rest
            // arrive low byte first and are ANDed in: 34 12 over 0x3FFF gives 0x1234, and F0 0F
            // over that leaves 0x0230.
            if (word < mConfig.start || word >= mFlash.size())
                continue;
            // Programming clears bits only.
            mFlash[word] &= quint16(at(2 * i) | (at(2 * i + 1) << 8));
        }
        return true;
    }
    mCommands << QString::fromLatin1(bytes.toHex(' '));
    if (bytes.size() == 1 && at(0) == 0xF2) {
        mPending = QByteArray(1, mMode) + char(mConfig.major) + char(mConfig.minor);
        return true;
    }
    if (bytes.size() == 1 && at(0) == 0xF3) {
        // The request succeeds even if the mode stays as it was; only a new 0xF2 request shows the
        // result.
        if (mConfig.bootRequestWorks)
            mMode = 'B';
        return true;
    }
    if (bytes.size() < 2 || at(0) != 0xB7 || mMode != 'B')
        return false;
    const int command = at(1);
    if (command == 0x6E) {
        mPending = QByteArray(1, char(mConfig.start & 0xFF)) + char(mConfig.start >> 8);
        return true;
    }
    if (command == 0xF4) {
        ++mReboots;
        mMode = 'F';
        return true;
    }
    if (bytes.size() != 5)
        return false;
    const int count = at(2);
    // For b7 38 20 00 02 the count is 0x20 = 32 words and the address, low byte first, is 0x200.
    const int address = at(3) | (at(4) << 8);
    switch (command) {
    case 0xA1:
        mPending.clear();
        for (int i = 0; i < count; ++i) {
            // Reads are not limited by the start address, and words past the end read as erased.
            const quint16 word = address + i < mFlash.size() ? mFlash[address + i] : 0x3FFF;
            mPending += char(word & 0xFF);
            mPending += char(word >> 8);
        }
        return true;
    case 0x38:
        mErases << qMakePair(address, count);
        for (int i = 0; i < count; ++i) {
            const int word = address + i;
            if (word >= mConfig.start && word < mFlash.size())
                mFlash[word] = 0x3FFF;
        }
        // Runs after the erase loop, which would otherwise overwrite the stuck values with 0x3FFF.
        for (const auto& stuck : mStuck) {
            if (stuck.first >= address && stuck.first < address + count && stuck.first < mFlash.size())
                mFlash[stuck.first] = stuck.second;
        }
        return true;
    case 0x75:
        mWrites << qMakePair(address, count);
        mWriteAddress = address;
        mWriteCount = count;
        return true;
    default:
        return false;
    }
}

// Takes bytes from the front of mPending, so a reply can be fetched in pieces. A short reply
// fails, but its bytes are used up all the same.
bool FakeSpiPicSensor::OnRead(int length, QByteArray& reply)
{
    ZMutexLocker lock(&mMutex);
    if (!Gate())
        return false;
    reply = mPending.left(length);
    mPending.remove(0, reply.size());
    return reply.size() == length;
}

QVector<quint16> FakeSpiPicSensor::Flash() const
{
    ZMutexLocker lock(&mMutex);
    return mFlash;
}

void FakeSpiPicSensor::SetFlash(int address, const QVector<quint16>& words)
{
    ZMutexLocker lock(&mMutex);
    for (int i = 0; i < words.size() && address + i < mFlash.size(); ++i)
        mFlash[address + i] = words[i];
}

void FakeSpiPicSensor::SetStuckWord(int address, quint16 value)
{
    ZMutexLocker lock(&mMutex);
    // Flash keeps its current value until an erase covers the address. If an address is given
    // twice, the later value wins.
    mStuck << qMakePair(address, value);
}

char FakeSpiPicSensor::Mode() const
{
    ZMutexLocker lock(&mMutex);
    return mMode;
}

QStringList FakeSpiPicSensor::Commands() const
{
    ZMutexLocker lock(&mMutex);
    return mCommands;
}

QVector<QPair<int, int>> FakeSpiPicSensor::Erases() const
{
    ZMutexLocker lock(&mMutex);
    return mErases;
}

QVector<QPair<int, int>> FakeSpiPicSensor::Writes() const
{
    ZMutexLocker lock(&mMutex);
    return mWrites;
}

QVector<QByteArray> FakeSpiPicSensor::WriteData() const
{
    ZMutexLocker lock(&mMutex);
    return mWriteData;
}

int FakeSpiPicSensor::Reboots() const
{
    ZMutexLocker lock(&mMutex);
    return mReboots;
}

void FakeSpiPicSensor::FailAtRequest(int n)
{
    ZMutexLocker lock(&mMutex);
    // Restarting the count makes n relative to this call, and RequestCount starts over with it.
    mRequests = 0;
    mFailAt = n;
}

int FakeSpiPicSensor::RequestCount() const
{
    ZMutexLocker lock(&mMutex);
    return mRequests;
}

/*
 * Imitates a serial boot loader reached through two USB vendor requests. An OUT request brings a
 * packet, which HandleOut records, checks and executes; an IN request fetches the response it
 * prepared. Most commands only leave a status, which the host must ask for with command 0x23.
 * Writing follows a fixed order: bank erase, download to open a range, then send-data packets that
 * fill it. Apart from the gate, which is asked first, the state is guarded by one mutex.
 */
#include "Firmware/FakeCc26xxRom.h"

#include "Threads/ZMutex.h"

namespace {

constexpr int kRequest = 251;

quint32 GetBE32(const QByteArray& bytes, int at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// Sums the bytes modulo 256. Starting at 2 skips the size and checksum bytes themselves, so a ping
// is 03 20 20.
int Checksum(const QByteArray& bytes, int from)
{
    unsigned int sum = 0;
    for (int i = from; i < bytes.size(); ++i)
        sum += static_cast<unsigned char>(bytes[i]);
    return int(sum & 0xFF);
}

} // namespace

// Both handlers capture this object, so it must stay alive while requests can arrive. The flash
// starts as zeros and needs a bank erase before data can be programmed.
FakeCc26xxRom::FakeCc26xxRom(FakeUsbDriver& usb, std::function<bool()> gate, int flashSize)
    : mGate(std::move(gate)), mFlash(flashSize, '\0')
{
    usb.AddHandler(false, kRequest, FakeUsbDriver::kAny, kIndex,
                   [this](const FakeUsbDriver::VendorCall& call, QByteArray&) { return HandleOut(call); });
    usb.AddHandler(true, kRequest, FakeUsbDriver::kAny, kIndex,
                   [this](const FakeUsbDriver::VendorCall&, QByteArray& reply) { return HandleIn(reply); });
}

// Frames the data like a request: the size counts the two header bytes, so status 0x40 becomes 03
// 40 40. The checksum starts at byte 2, after the header.
void FakeCc26xxRom::Respond(const QByteArray& data)
{
    mResponse = QByteArray(2, '\0') + data;
    mResponse[0] = char(mResponse.size());
    mResponse[1] = char(Checksum(mResponse, 2));
    mHaveResponse = true;
}

bool FakeCc26xxRom::HandleOut(const FakeUsbDriver::VendorCall& call)
{
    // Asked before the mutex is taken, so the gate may call this object's accessors. A packet it
    // turns away is not recorded.
    if (mGate && !mGate())
        return false;
    ZMutexLocker lock(&mMutex);
    const QByteArray& p = call.data;
    mPackets.append(p);
    // A new packet discards a response that was not fetched.
    mHaveResponse = false;
    // The auto-baud bytes have no size, checksum or command, so they are handled before the
    // framing checks.
    if (p.size() == 2 && quint8(p[0]) == 0x55 && quint8(p[1]) == 0x55) {
        if (mRefused.contains(0x55))
            return false;
        ++mAutoBauds;
        return true;
    }
    if (p.size() < 3)
        return false;
    const int command = quint8(p[2]);
    if (mRefused.contains(command))
        return false;
    // A malformed packet is still accepted as a USB transfer; the host learns of it from the next
    // get status, which reports 0x42.
    if (quint8(p[0]) != p.size() || quint8(p[1]) != Checksum(p, 2)) {
        mStatus = kInvalidCommand;
        return true;
    }
    // Answered before the status is reset below, so asking repeatedly gives the same result.
    if (command == 0x23) {  // get status: the outcome of the command before
        Respond(QByteArray(1, char(mStatus)));
        return true;
    }
    mStatus = kSuccess;
    switch (command) {
    case 0x20:  // ping
        break;
    case 0x21:  // download
        // Three header bytes, four of address and four of size.
        if (p.size() != 11) {
            mStatus = kInvalidCommand;
            break;
        }
        mDownloadAddress = GetBE32(p, 3);
        mDownloadSize = GetBE32(p, 7);
        // Added in 64 bits so a large address cannot wrap past the check. With the default flash,
        // 0x1F000 plus 0x1000 just fits. A refused range also closes a download that was open.
        if (quint64(mDownloadAddress) + mDownloadSize > quint64(mFlash.size())) {
            mStatus = kInvalidAddress;
            mDownloading = false;
            break;
        }
        mDownloading = true;
        mWritePointer = mDownloadAddress;
        break;
    case 0x24: {  // send data
        const QByteArray data = p.mid(3);
        mSendSizes.append(data.size());
        // Data must fit in what remains of the range. For a download of 300 bytes, packets of 252
        // and 48 complete it, and a further one gets 0x43. A rejected packet writes nothing and
        // leaves the pointer alone.
        if (!mDownloading || mWritePointer + quint32(data.size()) > mDownloadAddress + mDownloadSize) {
            mStatus = kInvalidAddress;
            break;
        }
        for (int i = 0; i < data.size(); ++i)
            mFlash[int(mWritePointer) + i] = char(mFlash[int(mWritePointer) + i] & data[i]);
        mWritePointer += quint32(data.size());
        if (mWritePointer == mDownloadAddress + mDownloadSize)
            mDownloading = false;
        // The scripted status is applied after the data is stored and the pointer has moved, so a
        // repeated packet would go to the following address. Rejected packets count towards the
        // number but keep their own status.
        const auto scripted = mSendStatus.find(mSendSizes.size());
        if (scripted != mSendStatus.end())
            mStatus = scripted.value();
        break;
    }
    case 0x28: {  // get chip id
        QByteArray id(4, '\0');
        for (int i = 0; i < 4; ++i)
            id[i] = char((mChipId >> (24 - 8 * i)) & 0xFF);
        Respond(id);
        return true;
    }
    case 0x2A: {  // memory read
        if (p.size() != 9) {
            mStatus = kInvalidCommand;
            break;
        }
        const quint32 address = GetBE32(p, 3);
        const int count = quint8(p[8]);
        // A range reaching past the flash prepares no response; only the status tells of the
        // error.
        if (quint64(address) + quint32(count) > quint64(mFlash.size())) {
            mStatus = kInvalidAddress;
            break;
        }
        Respond(mFlash.mid(int(address), count));
        return true;
    }
    case 0x2C:  // bank erase
        mFlash.fill('\xFF');
        ++mBankErases;
        break;
    default:
        mStatus = kUnknownCommand;
        break;
    }
    return true;
}

bool FakeCc26xxRom::HandleIn(QByteArray& reply)
{
    if (mGate && !mGate())
        return false;
    ZMutexLocker lock(&mMutex);
    // A forced response is used once and goes first; a prepared one stays for the read after it.
    if (mForce) {
        reply = mForcedResponse;
        mForce = false;
        return true;
    }
    // A response can be fetched once. With none waiting, the read succeeds with no bytes.
    reply = mHaveResponse ? mResponse : QByteArray();
    mHaveResponse = false;
    return true;
}

QByteArray FakeCc26xxRom::Flash() const
{
    ZMutexLocker lock(&mMutex);
    return mFlash;
}

// Replaces bytes outright, so unlike send data it can set bits. A range that does not fit entirely
// is ignored.
void FakeCc26xxRom::SetFlash(int address, const QByteArray& bytes)
{
    ZMutexLocker lock(&mMutex);
    if (address >= 0 && address + bytes.size() <= mFlash.size())
        mFlash.replace(address, bytes.size(), bytes);
}

QVector<QByteArray> FakeCc26xxRom::Packets() const
{
    ZMutexLocker lock(&mMutex);
    return mPackets;
}

QVector<int> FakeCc26xxRom::SendDataSizes() const
{
    ZMutexLocker lock(&mMutex);
    return mSendSizes;
}

int FakeCc26xxRom::BankErases() const
{
    ZMutexLocker lock(&mMutex);
    return mBankErases;
}

int FakeCc26xxRom::AutoBauds() const
{
    ZMutexLocker lock(&mMutex);
    return mAutoBauds;
}

quint32 FakeCc26xxRom::DownloadAddress() const
{
    ZMutexLocker lock(&mMutex);
    return mDownloadAddress;
}

quint32 FakeCc26xxRom::DownloadSize() const
{
    ZMutexLocker lock(&mMutex);
    return mDownloadSize;
}

void FakeCc26xxRom::SetChipId(quint32 id)
{
    ZMutexLocker lock(&mMutex);
    mChipId = id;
}

void FakeCc26xxRom::SetSendDataStatus(int n, int status)
{
    ZMutexLocker lock(&mMutex);
    mSendStatus[n] = status;
}

void FakeCc26xxRom::RefuseCommand(int command)
{
    ZMutexLocker lock(&mMutex);
    mRefused.append(command);
}

// New packets do not discard these bytes; they wait for the next read that passes the gate.
void FakeCc26xxRom::SetNextResponse(const QByteArray& bytes)
{
    ZMutexLocker lock(&mMutex);
    mForcedResponse = bytes;
    mForce = true;
}

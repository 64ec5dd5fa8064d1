/*
 * Plays a serial device that moves from Rom to Patch to Ram as code is downloaded and started.
 * Bytes arrive either through a pseudo-terminal or, after AttachToAdapter, through a fake USB
 * serial adapter, and both paths end in Respond with the line speed in use. Respond collects the
 * bytes in mIn, handles each complete command and returns the reply to send. State, replies and
 * downloads are guarded by mMutex, so a test can change or read them while traffic runs.
 */
#include "Kessa/FakeKessaDevice.h"

#include "Usb/FakeUsbDriver.h"

namespace {

// The model fills bytes 0 to 7, the version bytes 8 to 11, and the kind starts at byte 12. Spaces
// pad the whole to 31 bytes.
QByteArray Padded(const char* model, const char* version, const char* kind)
{
    QByteArray reply = QByteArray(model).leftJustified(8, ' ') + QByteArray(version).leftJustified(4, ' ')
                       + QByteArray(kind);
    return reply.leftJustified(31, ' ');
}

} // namespace

FakeKessaDevice::FakeKessaDevice()
{
    mReply[Rom] = Padded("Kessai", "1.0", "ROM");
    mReply[Patch] = Padded("Kessai", "1.0", "PATCH");
    mReply[Ram] = Padded("Kessai", "1.1", "RAM");
    // Started after the replies are filled in, since the callback can need them as soon as bytes
    // arrive.
    mPty.Start([this](PtyDevice& device, const QByteArray& bytes) {
        const QByteArray reply = Respond(bytes, device.SlaveBaudRate());
        if (!reply.isEmpty())
            device.Write(reply);
    });
}

FakeKessaDevice::~FakeKessaDevice()
{
    // Stopped before the members that the callback uses are destroyed.
    mPty.Stop();
}

void FakeKessaDevice::SetState(State state, int speed)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mState = state;
    mSpeed = speed;
}

FakeKessaDevice::State FakeKessaDevice::GetState() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mState;
}

void FakeKessaDevice::SetReply(State state, const QByteArray& reply)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mReply[state] = reply;
}

void FakeKessaDevice::SetSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSilent = silent;
}

void FakeKessaDevice::CorruptNextEcho()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mCorrupt = true;
}

QByteArray FakeKessaDevice::Downloaded(State state) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mDownloaded[state];
}

QByteArray FakeKessaDevice::Commands() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCommands;
}

int FakeKessaDevice::GetIdentifyCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mIdentifies;
}

// Takes no lock, because Respond calls it with mMutex already held and locking again would
// deadlock. Rom ignores mSpeed and stays at 19200.
int FakeKessaDevice::CurrentSpeed() const
{
    return mState == Rom ? 19200 : mSpeed;
}

void FakeKessaDevice::AttachToAdapter(FakeUsbDriver& usb)
{
    usb.SetDefaultResults(true, true);
    usb.AddHandler(false, 17, FakeUsbDriver::kAny, FakeUsbDriver::kAny,
                   [this](const FakeUsbDriver::VendorCall& call, QByteArray&) {
                       std::lock_guard<std::mutex> lock(mMutex);
                       mAdapterSpeed = call.value;
                       return true;
                   });
    usb.AddHandler(false, 18, FakeUsbDriver::kAny, FakeUsbDriver::kAny,
                   [this](const FakeUsbDriver::VendorCall& call, QByteArray&) {
                       std::lock_guard<std::mutex> lock(mMutex);
                       // This request carries a divisor, where request 17 carries the speed
                       // itself: 6 gives 750000 / 6 = 125000. The check avoids a division by zero.
                       mAdapterSpeed = call.value > 0 ? 750000 / call.value : 0;
                       return true;
                   });
    usb.SetWriteHandler([this, &usb](int endpoint, const QByteArray& bytes) {
        if (endpoint != 2)
            return;
        int speed = 0;
        {
            // The lock ends with this block because Respond takes the same mutex.
            std::lock_guard<std::mutex> lock(mMutex);
            speed = mAdapterSpeed;
        }
        const QByteArray reply = Respond(bytes, speed);
        if (!reply.isEmpty())
            usb.QueueBulkIn(0x82, reply);
    });
}

QByteArray FakeKessaDevice::Respond(const QByteArray& bytes, int lineSpeed)
{
    std::lock_guard<std::mutex> lock(mMutex);
    QByteArray out;
    // A command may arrive in pieces, so an incomplete one stays in mIn until a later call brings
    // the rest.
    mIn.append(bytes);
    for (;;) {
        if (mIn.isEmpty())
            return out;
        const unsigned char command = static_cast<unsigned char>(mIn[0]);
        if (command == 0x01) {
            mIn.remove(0, 1);
            ++mIdentifies;
            // An identify at the wrong speed is consumed and counted but gets no answer, which
            // lets a host find the speed by trying.
            if (!mSilent && lineSpeed == CurrentSpeed())
                out.append(mReply[mState]);
        } else if (command == 0x02) {
            if (mIn.size() < 2)
                return out;
            // The length byte counts four more than the data. With two data bytes it is 6, and the
            // whole frame takes 5 + 2 + 1 = 8 bytes.
            const int n = static_cast<unsigned char>(mIn[1]) - 4;
            if (mIn.size() < 5 + n + 1)
                return out;
            const int address = (static_cast<unsigned char>(mIn[2]) << 16) | (static_cast<unsigned char>(mIn[3]) << 8)
                                | static_cast<unsigned char>(mIn[4]);
            unsigned int sum = 0;
            // The sum covers length, address and data but not the command byte. Length 5, address
            // 0x000200 and data 0x10 add up to 0x17, so the echo is 0xE8.
            for (int i = 1; i < 5 + n; ++i)
                sum += static_cast<unsigned char>(mIn[i]);
            unsigned char echo = static_cast<unsigned char>(~sum & 0xFF);
            QByteArray& memory = mDownloaded[mState];
            // Address 512 maps to offset 0. Data for lower addresses is echoed but not stored.
            const int offset = address - 512;
            if (offset >= 0) {
                if (memory.size() < offset + n)
                    memory.resize(offset + n);
                memory.replace(offset, n, mIn.mid(5, n));
            }
            if (mCorrupt) {
                echo = static_cast<unsigned char>(echo + 1);
                mCorrupt = false;
            }
            mIn.remove(0, 5 + n + 1);
            out.append(static_cast<char>(echo));
        } else if (command == 0x03) {
            mIn.remove(0, 1);
            if (mState == Rom) {
                // Downloads are kept under the state that received them, so the patch is found
                // under Rom. A 3 in its byte 35, sent to address 547, selects 125000 for the
                // states that follow.
                const QByteArray& patch = mDownloaded[Rom];
                mSpeed = patch.size() > 35 && static_cast<unsigned char>(patch[35]) == 3 ? 125000 : 19200;
                mState = Patch;
            } else if (mState == Patch) {
                mState = Ram;
            }
        } else {
            // Sizes include the command byte. Unlisted commands count as one byte, and all of them
            // are recorded without a reply.
            int size = 1;
            if (command == 0x11)
                size = 3;
            else if (command == 0x12)
                size = 12;
            else if (command == 0x13)
                size = 5;
            else if (command == 0x14)
                size = 2;
            if (mIn.size() < size)
                return out;
            mCommands.append(mIn.left(size));
            mIn.remove(0, size);
        }
    }
}

/*
 * Builds each packet in one shared buffer and passes it to DoCmd, which fills in the checksum,
 * sends it in a vendor request and, for commands that want an answer, reads the answer over the
 * same bytes. A packet starts with its size and checksum, followed by the command byte and
 * big-endian arguments. Callers must therefore take what they need from the buffer before the next
 * command. DoCmd also tracks runs of identical failures, so that a silent device does not flood
 * the log.
 */
#include "Programmer/CC26xxBootloader.h"

#include "Usb/UsbDriver.h"

#include <QString>
#include <QtGlobal>

#include <cstring>

namespace {

// Sums bytes from up to but not including to, keeping the low 8 bits: 0x21 + 0xF0 = 0x111 gives
// 0x11.
unsigned int Sum(const unsigned char* bytes, int from, int to)
{
    unsigned int sum = 0;
    for (int i = from; i < to; ++i)
        sum += bytes[i];
    return sum & 0xFF;
}

} // namespace

CC26xxBootloader::CC26xxBootloader() : mBuffer(new unsigned char[kBufferSize])
{
    std::memset(mBuffer, 0, kBufferSize);
}

CC26xxBootloader::~CC26xxBootloader()
{
    // Reports repeats still being counted, which would otherwise be lost with the object.
    EndFailureRun();
    delete[] mBuffer;
}

void CC26xxBootloader::Fail(const char* message)
{
    // Three equal failures in a row log the text once and leave mRepeats at 2; the next different
    // outcome then logs "repeated 2 times". Checksum failures with different sums have different
    // texts, so each starts a new run.
    if (!mLastFailure.isEmpty() && mLastFailure == message) {
        ++mRepeats;
        return;
    }
    EndFailureRun();
    qWarning("%s", message);
    mLastFailure = message;
}

void CC26xxBootloader::EndFailureRun()
{
    if (mRepeats > 0)
        qWarning("%s (repeated %d times)", mLastFailure.constData(), mRepeats);
    mLastFailure.clear();
    mRepeats = 0;
}

void CC26xxBootloader::Begin(int size, int command)
{
    mBuffer[0] = static_cast<unsigned char>(size);
    // The checksum stays 0 until DoCmd computes it, after the arguments are in place.
    mBuffer[1] = 0;
    mBuffer[2] = static_cast<unsigned char>(command);
}

void CC26xxBootloader::PutBE32(int at, std::uint32_t value)
{
    mBuffer[at] = static_cast<unsigned char>(value >> 24);
    mBuffer[at + 1] = static_cast<unsigned char>(value >> 16);
    mBuffer[at + 2] = static_cast<unsigned char>(value >> 8);
    mBuffer[at + 3] = static_cast<unsigned char>(value);
}

bool CC26xxBootloader::DoCmd(int size, bool expectResponse)
{
    if (!mDriver) {
        Fail("CC26xxBootloader::DoCmd: No driver specified");
        return false;
    }
    if (size < 0 || size > kBufferSize) {
        EndFailureRun();
        return false;
    }
    // The checksum covers everything after the two header bytes. Ping, for example, goes out as 03
    // 20 20. The two-byte auto-baud pattern is left as it is, because its second byte is not a
    // checksum.
    if (size > 2)
        mBuffer[1] = static_cast<unsigned char>(Sum(mBuffer, 2, size));
    // The request's value tells the bridge whether a response is expected.
    if (!mDriver->VendorRequestOut(kRequest, expectResponse ? 1 : 0, kIndex, mBuffer, size)) {
        Fail("CC26xxBootloader::DoCmd: Failed to send request");
        return false;
    }
    mResponseLength = 0;
    if (!expectResponse) {
        EndFailureRun();
        return true;
    }
    int received = 0;
    if (!mDriver->VendorRequestIn(kRequest, 0, kIndex, mBuffer, kBufferSize, &received)) {
        Fail("CC26xxBootloader::DoCmd: Failed to read response");
        return false;
    }
    // Keeps the reported count within the buffer, since the checksum loop and the callers index by
    // it.
    mResponseLength = qBound(0, received, kBufferSize);
    if (mResponseLength > 2) {
        const unsigned int sum = Sum(mBuffer, 2, mResponseLength);
        if (sum != mBuffer[1]) {
            Fail(QString::asprintf("CC26xxBootloader::DoCmd: Checksum failed: %04x/%04x", sum, unsigned(mBuffer[1]))
                         .toLatin1()
                         .constData());
            return false;
        }
    }
    EndFailureRun();
    return true;
}

bool CC26xxBootloader::AutoBaudDetect()
{
    mBuffer[0] = 0x55;
    mBuffer[1] = 0x55;
    return DoCmd(2, false);
}

bool CC26xxBootloader::Ping()
{
    Begin(3, CmdPing);
    return DoCmd(3, false);
}

bool CC26xxBootloader::Download(int address, int size)
{
    Begin(11, CmdDownload);
    PutBE32(3, static_cast<std::uint32_t>(address));
    PutBE32(7, static_cast<std::uint32_t>(size));
    return DoCmd(11, false);
}

int CC26xxBootloader::GetStatus()
{
    Begin(3, CmdGetStatus);
    // A usable answer has two header bytes and at least one data byte.
    if (!DoCmd(3, true) || mResponseLength < 3)
        return -1;
    return mBuffer[2];
}

bool CC26xxBootloader::SendData(const void* data, int n)
{
    // With 252 data bytes the packet is 255 long, the largest size the single size byte can hold;
    // 253 would wrap it to 0.
    if (n < 0 || n > kMaxSendData || (n > 0 && !data))
        return false;
    Begin(3 + n, CmdSendData);
    if (n > 0)
        std::memcpy(mBuffer + 3, data, static_cast<size_t>(n));
    return DoCmd(3 + n, false);
}

std::uint32_t CC26xxBootloader::GetChipID()
{
    Begin(3, CmdGetChipID);
    // Two header bytes plus the four bytes of the id, most significant first: 12 34 56 78 gives
    // 0x12345678.
    if (!DoCmd(3, true) || mResponseLength < 6)
        return 0;
    return (std::uint32_t(mBuffer[2]) << 24) | (std::uint32_t(mBuffer[3]) << 16) | (std::uint32_t(mBuffer[4]) << 8)
         | std::uint32_t(mBuffer[5]);
}

// Offered with CC26xxBootloader's interface; only the tests ask for it.
bool CC26xxBootloader::MemoryRead(int address, void* dst, int n)
{
    if (n < 0 || n >= 253)
        return false;
    Begin(9, CmdMemoryRead);
    PutBE32(3, static_cast<std::uint32_t>(address));
    mBuffer[7] = 0;  // 8-bit access
    mBuffer[8] = static_cast<unsigned char>(n);
    if (!DoCmd(9, true) || mResponseLength - 2 != n)
        return false;
    // A null dst still performs the read and the length check, but drops the data.
    if (dst && n > 0)
        std::memcpy(dst, mBuffer + 2, static_cast<size_t>(n));
    return true;
}

bool CC26xxBootloader::BankErase()
{
    Begin(3, CmdBankErase);
    return DoCmd(3, false);
}

// Offered with CC26xxBootloader's interface; only the tests ask for it.
bool CC26xxBootloader::SectorErase(int)
{
    return false;
}

// Offered with CC26xxBootloader's interface; only the tests ask for it.
bool CC26xxBootloader::Reset()
{
    return false;
}

// Offered with CC26xxBootloader's interface; only the tests ask for it.
bool CC26xxBootloader::SetCcfg(int, int)
{
    return false;
}

// Offered with CC26xxBootloader's interface; only the tests ask for it.
bool CC26xxBootloader::MemoryWrite(const void*, int)
{
    return false;
}

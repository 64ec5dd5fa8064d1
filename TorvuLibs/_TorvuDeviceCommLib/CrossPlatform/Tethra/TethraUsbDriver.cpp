/*
 * Sends vendor requests to the adapter over its serial port and collects what comes back on a
 * receive thread. A caller arms the reply slot, SendRequest writes one packet, and AwaitAnswer
 * sleeps until HandlePacket fills the slot or the deadline passes. The receive thread runs
 * RecvLoop, which reads bytes, assembles packets and hands them to HandlePacket; bulk data pushed
 * by the adapter goes into mRecvQueue for BulkReadRequest. mRequestLock lets one request run at a
 * time, so a single slot and a single packet buffer are enough. Failed writes, failed reads, bad
 * checksums and missed answers close the port.
 */
#include "Tethra/TethraUsbDriver.h"

#include <QDebug>
#include <QDeadlineTimer>
#include "Threads/ZMutex.h"
#include <cstring>

#include "Serial/IBTScanner.h"
#include "Serial/ISerialPort.h"
#include "System/ZSystemUtility.h"
#include "Tethra/TethraProtocol.h"
#include "Usb/UsbVendorSettings.h"

bool TethraUsbDriver::logRequests = false;
bool TethraUsbDriver::logIap = false;

namespace {

const int kQueueSize = 65536;
// Must hold the largest packet SendRequest builds: 24 header bytes plus kMaxData, 24 + 8192 =
// 8216.
const int kPacketBufferSize = 8292;
const int kReadBufferSize = 8192;
const int kCommandEndpointQuery = 240;
const int kStartSampling = 130;
// Serves both directions: the request sent to poll for bulk data, and the code on packets the
// adapter pushes unasked.
const int kBulkDataRequest = 8;
const int kFirmwareVersionRequest = 242;

// Shared by every adapter of the process.
ZMutex sCounterLock;
quint16 sTransaction = 0;
bool sToggle = false;
quint16 sBulkRequests = 0;

} // namespace

TethraUsbDriver::TethraUsbDriver()
    : mRecvThread([this] { RecvLoop(); })
    , mRecvQueue(kQueueSize)
    , mPacketBuffer(new unsigned char[kPacketBufferSize])
{
    // Started in the body, when the members are built, because RecvLoop uses the locks and the
    // queue at once.
    mRecvThread.start(QThread::HighPriority);
}

TethraUsbDriver::~TethraUsbDriver()
{
    // Set before anything else: it ends RecvLoop and the wait loop in AwaitAnswer once they are
    // woken.
    mStop = true;
    {
        // RecvLoop reads under this lock, so the port is not deleted in the middle of a read.
        ZMutexLocker locker(&mPortLock);
        if (mPort) {
            mPort->ClosePort();
            delete mPort;
            mPort = nullptr;
        }
    }
    {
        // A request still waiting gives up now.
        ZMutexLocker locker(&mReplyLock);
        mReplyCondition.wakeAll();
    }
    mRecvThread.wait(1000);
    // The thread must have ended before the members it uses are destroyed.
    mRecvThread.wait();
    delete[] mPacketBuffer;
}

int TethraUsbDriver::GetVendorID()
{
    return UsbVendorSettings::GetMakerVendorID();
}

QString TethraUsbDriver::GetPortName()
{
    ZMutexLocker locker(&mPortLock);
    return mPort ? mPort->GetPortName() : QString();
}

bool TethraUsbDriver::IsPortOpen()
{
    ZMutexLocker locker(&mPortLock);
    return mPort && mPort->IsPortOpen();
}

void TethraUsbDriver::ClosePort()
{
    ZMutexLocker locker(&mPortLock);
    if (mPort)
        mPort->ClosePort();
}

// Opens the named port, reusing the port object of an earlier call, then settles the product id.
// If GetFauxUsbProductID gives -1, the firmware version request acts as a probe: an answer of at
// least one byte makes the id 11, which switches BulkReadRequest to polling; no answer closes the
// port. The result is therefore the state of the port at the end.
bool TethraUsbDriver::Connect(const QString& name)
{
    {
        ZMutexLocker locker(&mPortLock);
        if (!mPort)
            mPort = IBTScanner::GetInstance()->CreateSerialPort();
        if (!mPort)
            return false;
        mPort->ClosePort();
        mPort->OpenPort(name);
        if (!mPort->IsPortOpen())
            return false;
    }
    mProductId = GetFauxUsbProductID();
    if (mProductId == -1) {
        unsigned char version[64];
        int received = 0;
        if (VendorRequestIn(kFirmwareVersionRequest, 0, 0, version, sizeof version, &received) && received >= 1)
            mProductId = 11;
        else
            ClosePort();
    }
    return IsPortOpen();
}

// Builds one packet and writes it without waiting for the answer. Callers hold mRequestLock, which
// keeps mPacketBuffer to one request at a time. Request 240 and lengths outside 0 to kMaxData are
// refused before a transaction number is used up.
bool TethraUsbDriver::SendRequest(bool deviceToHost, int request, int value, int index, const void* data, int length)
{
    if (request == kCommandEndpointQuery || length > TethraProtocol::kMaxData || length < 0)
        return false;
    ISerialPort* port = nullptr;
    {
        ZMutexLocker locker(&mPortLock);
        if (!mPort || !mPort->IsPortOpen())
            return false;
        port = mPort;
    }
    quint16 transaction;
    bool toggle;
    {
        // Number and toggle are taken together so that two adapters cannot get the same pair. The
        // first packet of the process gets 1 and false, the next 2 and true; the number wraps to 0
        // after 65535.
        ZMutexLocker locker(&sCounterLock);
        transaction = ++sTransaction;
        toggle = sToggle;
        sToggle = !sToggle;
    }
    const QByteArray packet = TethraProtocol::BuildRequest(deviceToHost, request, length, value, index, data,
                                                           transaction, toggle);
    std::memcpy(mPacketBuffer, packet.constData(), static_cast<size_t>(packet.size()));
    if (logRequests)
        qDebug("%s", QByteArray(85, '*').constData());
    if (logIap) {
        qDebug("Send %d bytes of iAP packet", packet.size());
        qHexDump(mPacketBuffer, packet.size());
    }
    bool written;
    {
        ZMutexLocker locker(&mWriteLock);
        written = port->WriteData(mPacketBuffer, packet.size());
    }
    // A failed write closes the port, so later requests fail at once instead of waiting for an
    // answer.
    if (!written) {
        qDebug("Serial Write failed: Closing serial port.");
        ClosePort();
        return false;
    }
    return true;
}

// Waits for HandlePacket to set mPendingRequest to 0, which is the sign that the answer is in.
// Returns false on timeout or shutdown, after closing the port.
bool TethraUsbDriver::AwaitAnswer(const char* timeoutMessage)
{
    ZMutexLocker locker(&mReplyLock);
    // One deadline covers the whole wait, so a wakeup without an answer does not start the time
    // again.
    QDeadlineTimer deadline(mReplyTimeoutMs);
    while (mPendingRequest != 0 && !mStop) {
        if (!mReplyCondition.wait(&mReplyLock, deadline))
            break;
    }
    if (mPendingRequest == 0)
        return true;
    // Forget the caller's buffer now, so a late answer cannot write into it.
    mPendingRequest = 0;
    mReplyBuffer = nullptr;
    mReplyCapacity = 0;
    // Released first, so that ClosePort does not take the port lock while the reply lock is held.
    locker.unlock();
    qDebug("%s", timeoutMessage);
    ClosePort();
    return false;
}

// Returns true once the adapter has answered, even if it sent fewer bytes than asked; *received
// tells how many were stored and is 0 on failure. The buffer must stay valid until the call
// returns, because the receive thread writes straight into it.
bool TethraUsbDriver::VendorRequestIn(int request, int value, int index, void* data, int length, int* received)
{
    ZMutexLocker requestLocker(&mRequestLock);
    {
        // The slot is armed before the packet is sent, since the answer can arrive before
        // SendRequest returns.
        ZMutexLocker locker(&mReplyLock);
        mPendingRequest = request;
        mReplyBuffer = static_cast<unsigned char*>(data);
        mReplyCapacity = data ? qMax(0, length) : 0;
        mReplyCount = 0;
    }
    bool ok = SendRequest(true, request, value, index, nullptr, length);
    if (ok)
        ok = AwaitAnswer("VendorRequestIn timed out: Closing serial port.");
    int count = 0;
    {
        ZMutexLocker locker(&mReplyLock);
        // AwaitAnswer does not run when the send fails, so the caller's buffer has to be forgotten
        // here as well.
        if (!ok) {
            mPendingRequest = 0;
            mReplyBuffer = nullptr;
            mReplyCapacity = 0;
        }
        count = ok ? mReplyCount : 0;
    }
    if (received)
        *received = count;
    if (logRequests) {
        qDebug("Vendor Request IN (0x%02x %04x %04x): %d/%d bytes, s=%d", request, value, index, count, length, ok ? 1 : 0);
        qHexDump(data, count);
    }
    return ok;
}

bool TethraUsbDriver::VendorRequestOut(int request, int value, int index, const void* data, int length)
{
    ZMutexLocker requestLocker(&mRequestLock);
    // Emptied before the start request goes out, so the first bulk reads of a new run do not
    // return bytes left from the last one.
    if (request == kStartSampling) {
        ZMutexLocker locker(&mQueueLock);
        mRecvQueue.Clear();
    }
    {
        ZMutexLocker locker(&mReplyLock);
        mPendingRequest = request;
        mReplyBuffer = nullptr;
        mReplyCapacity = 0;
        mReplyCount = 0;
    }
    bool ok = SendRequest(false, request, value, index, data, length);
    if (ok && mExpectReplies)
        ok = AwaitAnswer("VendorRequestOut timed out: Closing serial port.");
    if (!ok) {
        ZMutexLocker locker(&mReplyLock);
        mPendingRequest = 0;
    }
    if (logRequests)
        qDebug("Vendor Request OUT (%02x %04x %04x): %d bytes, s=%d", request, value, index, length, ok ? 1 : 0);
    return ok;
}

// Gets bulk data in one of two ways. With product id 11 it asks the adapter and waits for the
// answer; otherwise it takes what RecvLoop has already queued. In the second case zero bytes with
// an open port still counts as success.
bool TethraUsbDriver::BulkReadRequest(int, void* data, int length, int* received)
{
    quint16 counter;
    {
        ZMutexLocker locker(&sCounterLock);
        counter = ++sBulkRequests;
    }
    if (mProductId == 11) {
        if (logRequests)
            qDebug("Data Request %d", counter);
        int got = 0;
        const bool ok = VendorRequestIn(kBulkDataRequest, counter, 0, data, length, &got);
        if (received)
            *received = got;
        if (logRequests)
            qDebug("Data Reply %d: %d/%d bytes, s=%d", counter, got, length, ok ? 1 : 0);
        return ok;
    }
    long removed = 0;
    {
        ZMutexLocker locker(&mQueueLock);
        if (data && length > 0)
            mRecvQueue.Remove(data, length, &removed, 1);
    }
    if (received)
        *received = static_cast<int>(removed);
    // Data queued before the port closed can still be read; failure is reported once a read on a
    // closed port yields nothing.
    const bool ok = IsPortOpen() || removed > 0;
    if (logRequests) {
        qDebug("Data Request: %d/%d bytes, s=%d", static_cast<int>(removed), length, ok ? 1 : 0);
        qHexDump(data, static_cast<int>(removed));
    }
    return ok;
}

void TethraUsbDriver::RecvLoop()
{
    unsigned char* readBuffer = new unsigned char[kReadBufferSize];
    // Lives outside the loop because a packet may begin in one read and end in a later one.
    TethraProtocol::Assembler assembler;
    while (!mStop) {
        int count = 0;
        bool readFailed = false;
        {
            // Held just for the read. HandlePacket can call ClosePort, which takes this same lock.
            ZMutexLocker locker(&mPortLock);
            if (mPort && mPort->IsPortOpen()) {
                if (!mPort->ReadData(readBuffer, kReadBufferSize, &count, 0)) {
                    qDebug("Serial Read failed: Closing serial port.");
                    mPort->ClosePort();
                    readFailed = true;
                }
            }
        }
        if (readFailed) {
            mStop = true;
            break;
        }
        if (count <= 0) {
            // Reached when no bytes came or no port is open; the pause keeps the loop from
            // spinning and leaves the port lock free for others.
            ZSystemUtility::SleepMilliseconds(10);
            continue;
        }
        // One read may hold several packets or part of one, so each byte is fed singly and packets
        // are handled as they complete.
        for (int i = 0; i < count; ++i) {
            switch (assembler.Feed(readBuffer[i])) {
            case TethraProtocol::Assembler::Dropped:
                qDebug("iAP Packet count too large: %d", assembler.droppedCount());
                break;
            case TethraProtocol::Assembler::Complete:
                if (logIap) {
                    qDebug("Recvd %d bytes of iAP packet", assembler.packet().size());
                    qHexDump(assembler.packet().constData(), assembler.packet().size());
                }
                HandlePacket(assembler.packet());
                break;
            case TethraProtocol::Assembler::Pending:
                break;
            }
        }
    }
    delete[] readBuffer;
}

// Runs on the receive thread. A bad checksum closes the port, while unknown commands and bad
// headers are logged and skipped.
void TethraUsbDriver::HandlePacket(const QByteArray& packet)
{
    const TethraProtocol::Message message = TethraProtocol::Parse(packet);
    switch (message.kind) {
    case TethraProtocol::Message::ChecksumFailed:
        qDebug("Recv IAP Checksum Failed\r\n");
        ClosePort();
        return;
    case TethraProtocol::Message::Ignored:
        return;
    case TethraProtocol::Message::UnexpectedCommand:
        qDebug("Unexpected iAP packet: %02x", message.command);
        return;
    case TethraProtocol::Message::BadHeader:
        qDebug("Invalid Torvu packet header");
        return;
    case TethraProtocol::Message::Request:
        if (message.code == kBulkDataRequest) {
            ZMutexLocker locker(&mQueueLock);
            mRecvQueue.Add(const_cast<char*>(message.body.constData()), message.body.size(), nullptr);
        } else {
            qDebug("Unexpected Torvu request packet: %02x", message.code);
        }
        return;
    case TethraProtocol::Message::Answer: {
        ZMutexLocker locker(&mReplyLock);
        // The answer is compared with the low byte of the request: a pending 0x1F2 matches code
        // 0xF2. With nothing pending, as after a timeout, the answer is logged and dropped.
        if (mPendingRequest != 0 && (mPendingRequest & 0xFF) == message.code) {
            // Cut to the caller's buffer: a body of 100 bytes with a capacity of 64 stores and
            // reports 64. Without a buffer the count is 0.
            const int count = mReplyBuffer ? qMin(message.body.size(), mReplyCapacity) : 0;
            if (count > 0)
                std::memcpy(mReplyBuffer, message.body.constData(), static_cast<size_t>(count));
            mReplyCount = count;
            // Cleared last, after data and count are in place, because AwaitAnswer takes 0 as
            // done.
            mPendingRequest = 0;
            mReplyCondition.wakeAll();
        } else {
            qDebug("Invalid Torvu packet response:L %02x|%02x", mPendingRequest, message.code);
        }
        return;
    }
    }
}

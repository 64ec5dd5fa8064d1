/*
 * Drives a USB-to-serial adapter: settings travel as vendor requests, and received bytes pass
 * through a local queue. A background thread polls the bulk input endpoint and fills the queue,
 * while ReadData empties it and can sleep until enough bytes are there. Writes go straight to the
 * device and wake the thread, which slows its polling when nothing arrives. Separate locks guard
 * the queue, the reader's wait and the thread's idle wait. After an overflow the thread drops
 * input until a reader has drained the queue and been told, or the input is purged.
 */
#include "Serial/USBToSerialDriver.h"

#include <QDebug>
#include <QDeadlineTimer>
#include "Threads/ZMutex.h"

#include "Usb/UsbDriver.h"

namespace {

const int kQueueCapacity = 65536;
// A chunk that would take the queue past this mark is dropped whole: 63477 + 2048 = 65525 still
// fits, one byte more does not.
const int kQueueHighWater = 65525;
// Limits each attempt to lock the queue, so a stuck holder delays callers instead of hanging them.
const int kLockTryMs = 1000;
const int kRecvChunk = 2048;
// Endpoint 2 with the USB direction bit 0x80 set for input.
const int kBulkIn = 0x82;
const int kBulkOut = 2;
const int kAdapterClock = 750000;

// One code serves both directions: an OUT request sets the value and an IN request reads it back.
enum Request {
    kResetStream = 16,
    kBaudRate = 17,
    kBrgDivisor = 18,
    kRtsCts = 19,
    kBlockedReads = 20,
    kFlowControl = 22,
    kQueueStats = 23,
    kBits = 24,
    kFlushQueues = 25,
};

} // namespace

// Both transports start on the placeholder, so the thread and the requests have an object to call
// before SetUsbDriver runs.
USBToSerialDriver::USBToSerialDriver(bool startThread)
    : mTransport(UsbDriver::GetPlaceholder())
    , mBulkTransport(UsbDriver::GetPlaceholder())
    , mQueue(kQueueCapacity)
{
    if (startThread) {
        mRunning = true;
        start(QThread::HighPriority);
    }
}

USBToSerialDriver::~USBToSerialDriver()
{
    // KillThread gives up after five seconds, so a second, unlimited wait follows.
    KillThread();
    // The thread object must not go while its loop still runs.
    wait();
}

// There is no port to open by name here; the link is whatever SetUsbDriver attached. No event sink
// is supported either, so callers fetch their data with ReadData.
bool USBToSerialDriver::OpenPort(const QString&) { return true; }
bool USBToSerialDriver::OpenPort() { return false; }
bool USBToSerialDriver::IsPortOpen() const { return true; }
void USBToSerialDriver::ClosePort() {}
QString USBToSerialDriver::GetPortName() { return QString(); }
QString USBToSerialDriver::GetHardwareID() { return QString(); }
bool USBToSerialDriver::StartRecvThread(ISerialPortEvents*) { return false; }
bool USBToSerialDriver::StopRecvThread() { return false; }

// Integer division rounds down: 115200 gives 6. Zero means the rate cannot be set, which covers
// rates above 750000 and, through the 16-bit limit, those below 12.
int USBToSerialDriver::DivisorFor(int baud)
{
    if (baud <= 0)
        return 0;
    const int divisor = kAdapterClock / baud;
    // The divisor travels as a 16-bit request value.
    return divisor > 0xFFFF ? 0 : divisor;
}

// Stops at the first request that fails, leaving the earlier ones in force. Only the baud rate is
// taken from the arguments.
bool USBToSerialDriver::SetParams(int baud, Parity, int, int)
{
    if (!SetFlowControl(true, false) || !SetRTSState(true))
        return false;
    // These three rates are sent as they are; other rates go out as a clock divisor.
    if (baud == 9600 || baud == 19200 || baud == 38400) {
        if (!SetBaudRate(baud))
            return false;
    } else {
        const int divisor = DivisorFor(baud);
        if (divisor == 0 || !SetBrgDiv(divisor))
            return false;
    }
    // Bytes received under the old settings must not reach the next reader.
    ClearQueue();
    return ResetStream();
}

// Asks at most ten times, without a pause, whether the adapter's transmit queue is empty. It may
// therefore return with bytes still waiting, and a failed request ends it early.
void USBToSerialDriver::FlushOutput()
{
    int transmit = 0;
    for (int i = 0; i < 10; ++i) {
        if (!GetQueueStats(nullptr, &transmit) || transmit == 0)
            break;
    }
}

void USBToSerialDriver::PurgeInput()
{
    // The adapter is emptied first; in the other order its old bytes could refill the local queue.
    FlushHardwareQueue(true, false);
    ClearQueue();
    mOverflow = false;
}

void USBToSerialDriver::PurgeOutput()
{
    FlushHardwareQueue(false, true);
}

// Returns -1 when the lock is not obtained. ReadData then sees neither an empty queue nor enough
// bytes, so it goes on waiting.
long USBToSerialDriver::QueueCount()
{
    if (!mQueueLock.tryLock(kLockTryMs))
        return -1;
    const long count = mQueue.GetCount();
    mQueueLock.unlock();
    return count;
}

void USBToSerialDriver::ClearQueue()
{
    if (mQueueLock.tryLock(kLockTryMs)) {
        mQueue.Clear();
        mQueueLock.unlock();
    }
}

// Returns true with whatever is queued, even nothing, once size bytes are there or the time is up;
// callers must check bytesRead. A timeout of 0 takes what is there without waiting for more.
bool USBToSerialDriver::ReadData(void* buffer, int size, int* bytesRead, int timeoutMs)
{
    // The overflow is reported only when the queue is empty, so bytes from before the gap are
    // delivered first. Clearing the flag lets the thread store data again.
    if (mOverflow && QueueCount() == 0) {
        qDebug("ReadData failed due to overflow");
        mOverflow = false;
        return false;
    }
    if (timeoutMs != 0 && QueueCount() < size) {
        ZMutexLocker locker(&mDataLock);
        // Set under mDataLock before the count is checked again. The thread needs the same lock to
        // wake this wait, so a wake cannot slip in between the check and the wait.
        mWanted = size;
        QDeadlineTimer deadline(timeoutMs);
        // The count is tested again after each wake, because a condition can wake without cause.
        while (QueueCount() < size && !deadline.hasExpired()) {
            if (!mDataCondition.wait(&mDataLock, deadline))
                break;
        }
        mWanted = 0;
    }
    // A queue held elsewhere for a second is a failed read, not an empty one.
    if (!mQueueLock.tryLock(kLockTryMs))
        return false;
    long removed = 0;
    mQueue.Remove(buffer, size, &removed, 1);
    mQueueLock.unlock();
    if (bytesRead)
        *bytesRead = static_cast<int>(removed);
    return true;
}

bool USBToSerialDriver::WriteData(const void* data, int length)
{
    {
        // An idle thread may be sleeping for up to 100 ms; waking it now has it polling when the
        // answer comes.
        ZMutexLocker locker(&mIdleLock);
        mIdleCondition.wakeAll();
    }
    int written = 0;
    return mTransport.load()->BulkWriteRequest(kBulkOut, data, length, &written);
}

// Offered with USBToSerialDriver's interface; only the tests ask for it.
bool USBToSerialDriver::StartThread()
{
    // The flag is set before start(), so that it cannot overwrite the false that run() stores when
    // it ends.
    if (!mRunning) {
        mRunning = true;
        start(QThread::HighPriority);
    }
    return true;
}

bool USBToSerialDriver::KillThread()
{
    // Set before the wake below, so the thread finds it when it leaves its idle wait.
    mExit = true;
    {
        ZMutexLocker locker(&mIdleLock);
        mIdleCondition.wakeAll();
    }
    ResetStream();
    // A thread cannot wait for itself, so a call from run() skips this.
    if (mRunning && QThread::currentThread() != this)
        wait(5000);
    return !isRunning();
}

// Offered with USBToSerialDriver's interface; only the tests ask for it.
void USBToSerialDriver::EnableRecv()
{
    // The thread is not woken for this; it notices when its current idle wait ends.
    mRecvEnabled = true;
}

// Offered with USBToSerialDriver's interface; nothing here asks for it yet.
void USBToSerialDriver::DisableRecv()
{
    // A bulk read already under way can still add its bytes to the queue.
    mRecvEnabled = false;
    ResetStream();
}

// Offered with USBToSerialDriver's interface; nothing here asks for it yet.
bool USBToSerialDriver::ResetPort()
{
    ClearQueue();
    return ResetStream();
}

// Offered with USBToSerialDriver's interface; nothing here asks for it yet.
void USBToSerialDriver::FlushLocalReadQueue()
{
    ClearQueue();
    mOverflow = false;
}

// Offered with USBToSerialDriver's interface; nothing here asks for it yet.
bool USBToSerialDriver::ResetPipes()
{
    UsbDriver* bulk = mBulkTransport.load();
    // The two results are kept apart so that the output endpoint is cleared even when the input
    // one fails.
    const bool in = bulk->ClearEpStall(kBulkIn);
    const bool out = bulk->ClearEpStall(kBulkOut);
    return in && out;
}

// Offered with USBToSerialDriver's interface; nothing here asks for it yet.
bool USBToSerialDriver::ReadRecvEndpoint(void* data, int length, int* received)
{
    return mBulkTransport.load()->BulkReadRequest(kBulkIn, data, length, received);
}

// Callers see null rather than the placeholder, matching what SetUsbDriver accepts.
UsbDriver* USBToSerialDriver::GetUsbDriver()
{
    UsbDriver* transport = mTransport.load();
    return transport == UsbDriver::GetPlaceholder() ? nullptr : transport;
}

void USBToSerialDriver::SetUsbDriver(UsbDriver* driver)
{
    UsbDriver* transport = driver ? driver : UsbDriver::GetPlaceholder();
    mTransport = transport;
    // Bulk reads use the driver's own transport driver where it has one; vendor requests and
    // writes stay on the driver itself. The thread loads the pointer on each pass, so a change
    // takes effect at its next read.
    UsbDriver* bulk = transport->GetTransportDriver();
    mBulkTransport = bulk ? bulk : transport;
    mRecvEnabled = true;
}

bool USBToSerialDriver::ResetStream()
{
    return mTransport.load()->VendorRequestOut(kResetStream, 0, 0, nullptr, 0);
}

// A reply shorter than asked counts as a failure, so the getters never decode bytes that were not
// filled.
bool USBToSerialDriver::RequestIn(int request, unsigned char* data, int length)
{
    int received = 0;
    return mTransport.load()->VendorRequestIn(request, 0, 0, data, length, &received) && received == length;
}

bool USBToSerialDriver::SetBaudRate(int baud)
{
    qDebug("Set Baud Rate: %d", baud);
    return mTransport.load()->VendorRequestOut(kBaudRate, baud, 0, nullptr, 0);
}

// Offered with USBToSerialDriver's interface; only the tests ask for it.
bool USBToSerialDriver::GetBaudRate(int* baud)
{
    unsigned char reply[2];
    if (!RequestIn(kBaudRate, reply, 2))
        return false;
    // Low byte first: 0x80, 0x25 is 0x2580, or 9600.
    if (baud)
        *baud = reply[0] | (reply[1] << 8);
    return true;
}

bool USBToSerialDriver::SetBrgDiv(int divisor)
{
    qDebug("Set BRG Divisor: %d", divisor);
    return mTransport.load()->VendorRequestOut(kBrgDivisor, divisor, 0, nullptr, 0);
}

// Offered with USBToSerialDriver's interface; nothing here asks for it yet.
bool USBToSerialDriver::GetBrgDiv(int* divisor)
{
    unsigned char reply[2];
    if (!RequestIn(kBrgDivisor, reply, 2))
        return false;
    if (divisor)
        *divisor = reply[0] | (reply[1] << 8);
    return true;
}

bool USBToSerialDriver::SetRTSState(bool on)
{
    return mTransport.load()->VendorRequestOut(kRtsCts, on ? 1 : 0, 0, nullptr, 0);
}

// Offered with USBToSerialDriver's interface; nothing here asks for it yet.
bool USBToSerialDriver::GetRTSCTSState(bool* rts, bool* cts)
{
    unsigned char reply[1];
    if (!RequestIn(kRtsCts, reply, 1))
        return false;
    if (rts)
        *rts = (reply[0] & 1) != 0;
    if (cts)
        *cts = (reply[0] & 2) != 0;
    return true;
}

// Offered with USBToSerialDriver's interface; nothing here asks for it yet.
bool USBToSerialDriver::SetBlockedReads(bool blocked)
{
    return mTransport.load()->VendorRequestOut(kBlockedReads, blocked ? 1 : 0, 0, nullptr, 0);
}

// Offered with USBToSerialDriver's interface; nothing here asks for it yet.
bool USBToSerialDriver::GetBlockedReads(bool* blocked)
{
    unsigned char reply[1];
    if (!RequestIn(kBlockedReads, reply, 1))
        return false;
    if (blocked)
        *blocked = reply[0] != 0;
    return true;
}

bool USBToSerialDriver::SetFlowControl(bool rts, bool cts)
{
    qDebug("Set Flow Control: RTS=%d, CTS=%d", rts ? 1 : 0, cts ? 1 : 0);
    // Bit 0 is RTS and bit 1 is CTS, so SetParams, which asks for RTS alone, sends 1.
    return mTransport.load()->VendorRequestOut(kFlowControl, (rts ? 1 : 0) + (cts ? 2 : 0), 0, nullptr, 0);
}

// Offered with USBToSerialDriver's interface; nothing here asks for it yet.
bool USBToSerialDriver::GetFlowControl(bool* rts, bool* cts)
{
    unsigned char reply[1];
    if (!RequestIn(kFlowControl, reply, 1))
        return false;
    if (rts)
        *rts = (reply[0] & 1) != 0;
    if (cts)
        *cts = (reply[0] & 2) != 0;
    return true;
}

bool USBToSerialDriver::GetQueueStats(int* receive, int* transmit)
{
    unsigned char reply[4];
    if (!RequestIn(kQueueStats, reply, 4))
        return false;
    // Two 16-bit counts, low byte first: receive in bytes 0 and 1, transmit in bytes 2 and 3. A
    // null pointer skips that count.
    if (receive)
        *receive = reply[0] | (reply[1] << 8);
    if (transmit)
        *transmit = reply[2] | (reply[3] << 8);
    return true;
}

// Offered with USBToSerialDriver's interface; nothing here asks for it yet.
bool USBToSerialDriver::SetBits(int bits, bool first, bool second)
{
    // Eight bits with only the first flag set gives 1 + 4 = 5. Any count other than 8 leaves bit 2
    // clear, which GetBits reports as 7.
    const int value = (first ? 1 : 0) + (second ? 2 : 0) + (bits == 8 ? 4 : 0);
    return mTransport.load()->VendorRequestOut(kBits, value, 0, nullptr, 0);
}

// Offered with USBToSerialDriver's interface; only the tests ask for it.
bool USBToSerialDriver::GetBits(int* bits, bool* first, bool* second)
{
    unsigned char reply[1];
    if (!RequestIn(kBits, reply, 1))
        return false;
    if (bits)
        *bits = (reply[0] & 4) ? 8 : 7;
    if (first)
        *first = (reply[0] & 1) != 0;
    if (second)
        *second = (reply[0] & 2) != 0;
    return true;
}

bool USBToSerialDriver::FlushHardwareQueue(bool input, bool output)
{
    // Bit 0 selects the input queue and bit 1 the output queue, so PurgeOutput sends 2.
    return mTransport.load()->VendorRequestOut(kFlushQueues, (input ? 1 : 0) + (output ? 2 : 0), 0, nullptr, 0);
}

// Each pass does one bulk read, queues the result and wakes a reader whose request can now be met.
void USBToSerialDriver::run()
{
    unsigned char* buffer = new unsigned char[kRecvChunk];
    int idle = 0;
    while (!mExit) {
        // After eleven passes in a row without data, each further read is preceded by a wait of up
        // to 100 ms. While receiving is disabled the loop only waits.
        if (idle > 10 || !mRecvEnabled) {
            {
                ZMutexLocker locker(&mIdleLock);
                // Checked again under the lock KillThread takes to wake the thread, so its signal
                // is not missed.
                if (!mExit)
                    mIdleCondition.wait(&mIdleLock, 100);
            }
            if (!mRecvEnabled)
                continue;
        }
        int received = 0;
        UsbDriver* bulk = mBulkTransport.load();
        const bool ok = bulk->BulkReadRequest(kBulkIn, buffer, kRecvChunk, &received);
        // Reading goes on after an overflow, but the bytes are discarded; storing them would hide
        // the gap from the reader.
        if (mOverflow)
            continue;
        ++idle;
        if (ok) {
            if (received > 0) {
                idle = 0;
                if (mQueueLock.tryLock(kLockTryMs)) {
                    if (mQueue.GetCount() + received > kQueueHighWater) {
                        qDebug("UsbToSerial Data thread overflow: %d", received);
                        mOverflow = true;
                    } else {
                        mQueue.Add(buffer, received, nullptr);
                    }
                    mQueueLock.unlock();
                }
            }
        } else {
            // A stalled endpoint refuses transfers until the stall is cleared. Failed reads also
            // count as idle passes, so a dead link is polled more slowly.
            bulk->ClearEpStall(kBulkIn);
        }
        // Zero means no reader is waiting, which spares the queue count and the lock.
        const qint64 wanted = mWanted;
        if (wanted != 0 && QueueCount() >= wanted) {
            ZMutexLocker locker(&mDataLock);
            mWanted = 0;
            mDataCondition.wakeAll();
        }
    }
    delete[] buffer;
    mRunning = false;
}

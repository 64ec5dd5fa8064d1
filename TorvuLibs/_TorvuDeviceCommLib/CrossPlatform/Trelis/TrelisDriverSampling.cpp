/*
 * Moves the sample stream from a USB bulk endpoint into queues that callers empty at their own
 * pace. CreateSampleQueues sets the channel count, StartSampleThread starts the worker that runs
 * SampleLoop, and StartSampling then tells the device to send. With one queue the bytes are stored
 * as they come; otherwise QueueMultichannelData has the parser sort them by channel. mQueueMutex
 * guards the queues, while flags such as mSampling and mStopRequest steer the loop and WakeLoop
 * cuts its sleep short. A stream error ends sampling and leaves its cause in mLastSampleError.
 */
#include "Trelis/TrelisDriver.h"

#include "Trelis/TrelisProtocol.h"

#include "Containers/CQueue.h"
#include "Usb/UsbDriver.h"

#include "Threads/ZMutex.h"
#include <QtDebug>

#include <vector>

namespace {

constexpr int kReqStartSampling = 130;
constexpr int kReqStopSampling = 131;
constexpr int kReqChannelStatus = 241;
// Start word for a channel that is to stay off; if all the words are this, StartSampling sends
// nothing.
constexpr unsigned short kChannelOff = 0xFFFF;
constexpr int kImmediateReadsAfterStart = 5;
constexpr int kDrainReadSize = 1000;

} // namespace

bool TrelisDriver::CreateSampleQueues(long count)
{
    // The old queues are deleted along with any unread data, so the lock must keep the worker and
    // GetSampleData out until the new ones are in place.
    ZMutexLocker lock(&mQueueMutex);
    for (CQueue* queue : mQueues)
        delete queue;
    mQueues.clear();
    for (long i = 0; i < count; ++i)
        mQueues.push_back(new CQueue(kQueueCapacity));
    return true;
}

// The tests read the state through it; the product keeps it to itself.
long TrelisDriver::GetQueueCount() const
{
    ZMutexLocker lock(&mQueueMutex);
    return static_cast<long>(mQueues.size());
}

void TrelisDriver::StartSampleThread()
{
    if (mThread.isRunning())
        return;
    // Flags left from an earlier run are cleared before the start; a leftover mExit would end the
    // new loop at once.
    mExit = false;
    mStopRequest = false;
    mThread.start(QThread::HighPriority);
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::StopSampleThread()
{
    mExit = true;
    // An idle loop can sleep for 5 seconds, so it is woken to notice mExit. The wait is bounded,
    // and false means the thread was still running after 5 seconds.
    WakeLoop();
    return mThread.wait(5000);
}

void TrelisDriver::WakeLoop()
{
    ZMutexLocker lock(&mWakeMutex);
    // The flag remembers a wake-up that arrives while the loop is busy reading, when nobody is
    // waiting on the condition.
    mWakePending = true;
    mWakeCondition.wakeAll();
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::StartSampling(const unsigned short* words)
{
    if (!words)
        return false;
    std::vector<unsigned short> startWords;
    {
        ZMutexLocker lock(&mQueueMutex);
        mParser.Reset();
        for (CQueue* queue : mQueues) {
            if (queue)
                queue->Clear();
        }
        // One word is read per queue, so the caller's array must be at least as long as the queue
        // count. The copy lets the request go out after the lock is released.
        startWords.assign(words, words + mQueues.size());
    }
    bool anyOn = false;
    for (unsigned short word : startWords)
        anyOn = anyOn || word != kChannelOff;
    if (!anyOn)
        return true;

    mLastSampleError = NoSampleError;
    ResetSamplePipe();
    bool ok = false;
    // A single channel sends its word in the value field. Several channels send two bytes each as
    // data, so three channels make 6 bytes.
    if (startWords.size() < 2) {
        ok = VendorRequestOut(kReqStartSampling, startWords[0], 0, nullptr, 0);
    } else {
        std::vector<unsigned char> data(startWords.size() * 2);
        for (size_t i = 0; i < startWords.size(); ++i)
            TrelisProtocol::WriteLE16(data.data() + 2 * i, startWords[i]);
        ok = VendorRequestOut(kReqStartSampling, 0, 0, data.data(), static_cast<int>(data.size()));
    }
    if (!ok)
        return false;
    // A stale stop request has to go before mSampling is set, or the loop would cancel the new
    // run. The immediate reads come last so that those passes find sampling already on.
    mStopRequest = false;
    mSampling = true;
    mImmediateReads = kImmediateReadsAfterStart;
    WakeLoop();
    return true;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::StopSampling(unsigned short channel, unsigned long frame)
{
    mImmediateReads = 0;
    mStopRequest = true;
    WakeLoop();
    const unsigned char zero = 0;
    // The frame number is cut to 11 bits, so frame 2050 is sent as 2.
    const bool ok = VendorRequestOut(kReqStopSampling, static_cast<int>(frame & 0x7FF), channel,
                                     mIsKDP ? &zero : nullptr, mIsKDP ? 1 : 0);
    if (mKDPDrain && mUsbDriver) {
        std::vector<unsigned char> scratch(kDrainReadSize);
        for (int i = 0; i < 2; ++i) {
            int received = 0;
            mUsbDriver->BulkReadRequest(kSampleEndpoint, scratch.data(), kDrainReadSize, &received);
        }
    }
    return ok;
}

// Offered with TrelisDriver's interface; only the tests ask for it.
bool TrelisDriver::GetSampleData(long channel, void* buffer, long max, int blockSize, long* received)
{
    if (received)
        *received = 0;
    long removed = 0;
    {
        ZMutexLocker lock(&mQueueMutex);
        if (channel < 0 || channel >= static_cast<long>(mQueues.size()) || !mQueues[channel])
            return false;
        mQueues[channel]->Remove(buffer, max, &removed, blockSize);
    }
    if (received)
        *received = removed;
    // Queued data can still be collected after a stop: false comes only when nothing was removed
    // and sampling is over.
    return removed > 0 ? true : mSampling.load();
}

// Offered with TrelisDriver's interface; nothing here asks for it yet.
bool TrelisDriver::ReadSampleEndpoint(void* buffer, long length, int* received)
{
    if (received)
        *received = 0;
    if (!mUsbDriver)
        return false;
    return mUsbDriver->BulkReadRequest(kSampleEndpoint, buffer, static_cast<int>(length), received);
}

bool TrelisDriver::ResetSamplePipe()
{
    return mUsbDriver && mUsbDriver->ClearEpStall(kSampleEndpoint);
}

void TrelisDriver::QueueMultichannelData(const unsigned char* bytes, long count)
{
    if (!mSampling)
        return;
    ZMutexLocker lock(&mQueueMutex);
    const auto hasChannel = [this](int channel) {
        return channel < static_cast<int>(mQueues.size()) && mQueues[channel] != nullptr;
    };
    // The sink indexes mQueues without a check of its own, so a channel must pass hasChannel
    // first.
    const auto sink = [this](int channel, const unsigned char* data, long length) {
        long added = 0;
        return mQueues[channel]->Add(const_cast<unsigned char*>(data), length, &added);
    };
    const int error = mParser.Feed(bytes, count, hasChannel, sink);
    if (error != TrelisStreamParser::NoError) {
        mLastSampleError = error;
        mSampling = false;
    }
}

void TrelisDriver::SampleLoop()
{
    std::vector<unsigned char> buffer(kReadBufferSize);
    while (!mExit) {
        if (mImmediateReads.load() > 0) {
            --mImmediateReads;
        } else {
            ZMutexLocker lock(&mWakeMutex);
            // While sampling, the 10 ms limit keeps reads coming without a wake-up; idle, the loop
            // looks again every 5 seconds.
            if (!mWakePending && !mExit)
                mWakeCondition.wait(&mWakeMutex, mSampling ? 10 : 5000);
            mWakePending = false;
        }
        if (mExit)
            break;
        if (mStopRequest) {
            mSampling = false;
            mStopRequest = false;
        }
        UsbDriver* transport = mUsbDriver;
        if (!transport || !mSampling)
            continue;

        int received = 0;
        if (!transport->BulkReadRequest(kSampleEndpoint, buffer.data(), kReadBufferSize, &received)) {
            // A device told to stop may leave the pending read to time out;
            // that is the end of the stream, not an error.
            if (mStopRequest || !mSampling)
                continue;
            qWarning("Trelis stream read error");
            unsigned char status[TrelisProtocol::kChannelStatusSize] = {};
            int statusCount = 0;
            const bool statusOk = VendorRequestIn(kReqChannelStatus, 0, mParser.mStreamChannel, status,
                                                  TrelisProtocol::kChannelStatusSize, &statusCount);
            // The channel status separates an overflow in the device from other read failures.
            mLastSampleError = (statusOk && statusCount >= 1 && status[0] == TrelisProtocol::kStateFifoOverflow)
                                   ? HardwareFifoOverflow
                                   : ReadFailed;
            mSampling = false;
            ResetSamplePipe();
            continue;
        }
        if (received <= 0)
            continue;
        received = std::min(received, kReadBufferSize);

        bool singleQueue = false;
        {
            // The queue count is noted under the lock, which is released before
            // QueueMultichannelData takes it again.
            ZMutexLocker lock(&mQueueMutex);
            singleQueue = mQueues.size() == 1;
            if (singleQueue && mQueues[0]) {
                long added = 0;
                if (!mQueues[0]->Add(buffer.data(), received, &added)) {
                    qWarning("Trelis stream fifo overflow %d", received);
                    mLastSampleError = QueueFull;
                    mSampling = false;
                }
            }
        }
        if (!singleQueue)
            QueueMultichannelData(buffer.data(), received);
    }
    ZMutexLocker lock(&mExitMutex);
    mExitCondition.wakeAll();
}

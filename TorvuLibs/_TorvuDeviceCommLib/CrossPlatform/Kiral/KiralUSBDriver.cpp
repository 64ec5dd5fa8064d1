/*
 * Sends Kiral blocks as USB control requests on the caller's thread while a worker thread moves
 * samples from the bulk endpoint into a queue. Start and stop commands set atomic flags and wake
 * the worker, and GetSampleData drains the queue. mQueueMutex guards the queue; mWakeMutex belongs
 * to the wait condition. An overflow or read error ends the run from the worker's side.
 */
#include "Kiral/KiralUSBDriver.h"

#include "Usb/UsbDriver.h"

#include "Threads/ZMutex.h"

#include <vector>

using namespace KiralProtocol;

void KiralThread::run()
{
    mDriver->SampleThread();
}

KiralUSBDriver::KiralUSBDriver()
    : mSampleThread(new KiralThread(this))
    , mSampleQueue(kQueueSize)
{
    // Started in the constructor body, when the mutexes and flags the thread uses at once are
    // already built.
    StartSampleThread();
}

KiralUSBDriver::~KiralUSBDriver()
{
    KillSampleThread();
    // KillSampleThread gives up after 5 seconds. This wait has no limit, because the thread must
    // have left before it and the driver are destroyed.
    mSampleThread->wait();
    delete mSampleThread;
}

void KiralUSBDriver::WakeThread()
{
    ZMutexLocker lock(&mWakeMutex);
    mWake.wakeAll();
}

bool KiralUSBDriver::SendKiralRequest(const unsigned char* command, bool out, void* data, int length,
                                      int* transferred, int /*timeoutMs*/)
{
    // One copy of the atomic pointer serves the null check and the calls, even if SetUsbDriver
    // runs in between.
    UsbDriver* usb = mUsbDriver;
    if (!usb || !command)
        return false;
    const VendorRequest r = ToVendorRequest(command);
    if (length > 0 && !out) {
        // Answered from the queue, with no USB transfer.
        if (IsLocalSampleRead(command)) {
            long got = 0;
            const bool ok = GetSampleData(data, length, &got);
            if (transferred)
                *transferred = static_cast<int>(got);
            return ok;
        }
        return usb->VendorRequestIn(r.request, r.value, r.index, data, length, transferred);
    }
    if (command[0] == KiralProtocol::StopSampling) {
        // The worker clears mSampling itself, so this call may return before sampling has ended.
        mStopRequested = true;
        WakeThread();
        return usb->VendorRequestOut(r.request, r.value, r.index, data, length);
    }
    if (command[0] == KiralProtocol::StartSampling) {
        {
            // Samples and error flags of the last run go before the device starts, so they cannot
            // mix with the new run.
            ZMutexLocker lock(&mQueueMutex);
            mSampleQueue.Clear();
        }
        usb->ClearEpStall(kSampleEndpoint);
        mOverflow = false;
        mError = false;
        if (!usb->VendorRequestOut(r.request, r.value, r.index, data, length))
            return false;
        mSampling = true;
        mStopRequested = false;
        WakeThread();
        return true;
    }
    return usb->VendorRequestOut(r.request, r.value, r.index, data, length);
}

bool KiralUSBDriver::GetSampleData(void* buffer, long size, long* got)
{
    long removed = 0;
    {
        ZMutexLocker lock(&mQueueMutex);
        if (buffer && size > 0)
            mSampleQueue.Remove(buffer, size, &removed, 1);
    }
    if (got)
        *got = removed;
    // Stays true after a stop while queued samples are still being handed out; false means nothing
    // was removed and no run is active.
    return removed > 0 || mSampling;
}

// The tests read the state through it; the product keeps it to itself.
long KiralUSBDriver::GetQueueCount()
{
    ZMutexLocker lock(&mQueueMutex);
    return mSampleQueue.GetCount();
}

void KiralUSBDriver::StartSampleThread()
{
    if (mSampleThread->isRunning())
        return;
    mStopThread = false;
    mStopRequested = false;
    mSampleThread->start(QThread::HighPriority);
}

void KiralUSBDriver::KillSampleThread()
{
    {
        ZMutexLocker lock(&mWakeMutex);
        // Set under the mutex the worker holds from its check until it waits, so the wake cannot
        // fall between the two.
        mStopThread = true;
        mWake.wakeAll();
    }
    mSampleThread->wait(5000);
}

bool KiralUSBDriver::ResetSamplePipe()
{
    UsbDriver* usb = mUsbDriver;
    return usb ? usb->ClearEpStall(kSampleEndpoint) : false;
}

bool KiralUSBDriver::ReadSampleEndpoint(void* buffer, int length, int* got)
{
    UsbDriver* usb = mUsbDriver;
    return usb ? usb->BulkReadRequest(kSampleEndpoint, buffer, length, got) : false;
}

void KiralUSBDriver::SampleThread()
{
    std::vector<unsigned char> buffer(kReadSize);
    while (!mStopThread) {
        {
            ZMutexLocker lock(&mWakeMutex);
            if (mStopThread)
                break;
            // Polls every 10 ms during a run; when idle, a start wakes it early.
            mWake.wait(&mWakeMutex, mSampling ? 10ul : 5000ul);
        }
        if (mStopThread)
            break;
        if (mStopRequested) {
            mSampling = false;
            mStopRequested = false;
            continue;
        }
        if (!mSampling)
            continue;
        if (!mUsbDriver) {
            mSampling = false;
            mError = true;
            continue;
        }
        int got = 0;
        if (ReadSampleEndpoint(buffer.data(), kReadSize, &got)) {
            // An empty read is no error; the run goes on.
            if (got <= 0)
                continue;
            ZMutexLocker lock(&mQueueMutex);
            // The limit is 262123, which leaves room for the 15 end marks. With 262000 bytes
            // queued, a 2048-byte read is dropped whole and the marks follow the older samples.
            if (mSampleQueue.GetCount() + got > kQueueLimit) {
                mSampling = false;
                mOverflow = true;
                for (int i = 0; i < kEndMarkSize; ++i)
                    mSampleQueue.Add(kEndMarkByte);
            } else {
                mSampleQueue.Add(buffer.data(), got);
            }
        } else {
            // A failed read ends the run, then clears the endpoint's stall. Samples already queued
            // can still be fetched.
            mSampling = false;
            mError = true;
            ResetSamplePipe();
        }
    }
}

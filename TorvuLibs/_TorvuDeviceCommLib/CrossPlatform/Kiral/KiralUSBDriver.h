#pragma once

#include "Containers/CQueue.h"
#include "Kiral/KiralDriver.h"

#include "Threads/ZMutex.h"
#include <QThread>
#include "Threads/ZWaitCondition.h"

#include <atomic>

class UsbDriver;
class KiralUSBDriver;

class KiralThread : public QThread
{
public:
    explicit KiralThread(KiralUSBDriver* driver) : mDriver(driver) {}

protected:
    void run() override;

private:
    KiralUSBDriver* mDriver;
};

// The Kiral interface on USB: each block is one vendor control request;
// samples are read from the bulk endpoint on a thread into a 256 KB queue.
class KiralUSBDriver : public KiralDriver
{
public:
    KiralUSBDriver();
    ~KiralUSBDriver() override;

    KiralUSBDriver(const KiralUSBDriver&) = delete;
    KiralUSBDriver& operator=(const KiralUSBDriver&) = delete;

    // Lets the tests set this up their own way; the product never changes it.
    void SetUsbDriver(UsbDriver* driver) { mUsbDriver = driver; }

    bool SendKiralRequest(const unsigned char* command, bool out, void* data, int length, int* transferred,
                          int timeoutMs) override;
    bool GetSampleData(void* buffer, long size, long* got) override;
    bool Connect() override { return true; }

    void StartSampleThread();
    void KillSampleThread();
    bool ResetSamplePipe();
    bool ReadSampleEndpoint(void* buffer, int length, int* got);

    // The tests read the state through these; the product keeps it to itself.
    bool IsSampling() const { return mSampling; }
    bool IsOverflow() const { return mOverflow; }
    bool IsError() const { return mError; }
    long GetQueueCount();

    void SampleThread();

    static constexpr long kQueueSize = 262144;
    static constexpr long kQueueLimit = kQueueSize - 21;
    static constexpr int kReadSize = 2048;
    static constexpr int kEndMarkSize = 15;
    static constexpr unsigned char kEndMarkByte = 0x62;

private:
    void WakeThread();

    std::atomic<bool> mSampling{false};
    std::atomic<UsbDriver*> mUsbDriver{nullptr};
    KiralThread* mSampleThread;
    CQueue mSampleQueue;
    ZMutex mQueueMutex;
    ZWaitCondition mWake;
    ZMutex mWakeMutex;
    std::atomic<bool> mStopThread{false};
    std::atomic<bool> mStopRequested{false};
    std::atomic<bool> mOverflow{false};
    std::atomic<bool> mError{false};
};

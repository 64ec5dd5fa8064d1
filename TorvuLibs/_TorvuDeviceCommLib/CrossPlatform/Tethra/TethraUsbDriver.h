#pragma once

#include "Threads/ZMutex.h"
#include <QThread>
#include "Threads/ZWaitCondition.h"
#include <atomic>
#include <functional>

#include "Containers/CQueue.h"
#include "Usb/UsbDriver.h"

class ISerialPort;

// Runs the adapter's receive loop.
class TethraRecvThread : public QThread
{
public:
    explicit TethraRecvThread(std::function<void()> loop) : mLoop(std::move(loop)) {}

protected:
    void run() override { mLoop(); }

private:
    std::function<void()> mLoop;
};

// A USB device behind the Tethra adapter: vendor requests tunnelled over the
// adapter's Bluetooth serial port, each waiting for the adapter's answer;
// bulk data from the adapter queued for BulkReadRequest.
class TethraUsbDriver : public UsbDriver
{
public:
    TethraUsbDriver();
    ~TethraUsbDriver() override;

    bool Connect(const QString& name);

    int GetVendorID() override;
    int GetProductID() override { return mProductId; }
    // Offered with TethraUsbDriver's interface; only the tests ask for it.
    bool IsHighSpeed() override { return false; }
    QString GetPortName() override;
    int GetTransportType() override { return 2; }
    int GetCurrentFrame() override { return 0; }
    // Offered with TethraUsbDriver's interface; only the tests ask for it.
    bool ReservedQuery() override { return false; }
    UsbDriver* GetTransportDriver() override { return this; }
    bool VendorRequestIn(int request, int value, int index, void* data, int length, int* received) override;
    bool VendorRequestOut(int request, int value, int index, const void* data, int length) override;
    bool BulkReadRequest(int endpoint, void* data, int length, int* received) override;

    bool IsPortOpen();

    // How long a request waits for the adapter's answer.
    int mReplyTimeoutMs = 10000;

    static bool logRequests;
    static bool logIap;

private:
    bool SendRequest(bool deviceToHost, int request, int value, int index, const void* data, int length);
    bool AwaitAnswer(const char* timeoutMessage);
    void ClosePort();
    void RecvLoop();
    void HandlePacket(const QByteArray& packet);

    ISerialPort* mPort = nullptr;
    int mProductId = 0;
    std::atomic<bool> mStop{false};
    TethraRecvThread mRecvThread;
    CQueue mRecvQueue;
    unsigned char* mPacketBuffer;
    ZMutex mRequestLock;
    ZMutex mQueueLock;
    ZMutex mPortLock;
    ZMutex mWriteLock;
    ZMutex mReplyLock;
    ZWaitCondition mReplyCondition;
    int mPendingRequest = 0;
    unsigned char* mReplyBuffer = nullptr;
    int mReplyCapacity = 0;
    int mReplyCount = 0;
    bool mExpectReplies = true;
};

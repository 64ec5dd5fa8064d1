/*
 * Declares a serial port that is at the same time a QThread: callers use the ISerialPort methods,
 * while run() works on the object's own thread. The two sides meet in the private fields, so these
 * are atomics or come with a mutex. The adapter is reached through UsbDriver pointers, which can
 * be replaced during the object's life through SetUsbDriver.
 */
#pragma once

#include "Threads/ZMutex.h"
#include <QThread>
#include "Threads/ZWaitCondition.h"
#include <atomic>

#include "Containers/CQueue.h"
#include "Serial/ISerialPort.h"

class UsbDriver;

// The maker's USB-to-serial adapter as a serial port: line settings through
// the adapter's vendor requests, outgoing bytes on bulk endpoint 2 and a
// receive thread that reads bulk endpoint 0x82 into a local queue.
class USBToSerialDriver : public ISerialPort, public QThread
{
public:
    // Explicit, because otherwise a plain bool, or even a pointer, could silently convert into a
    // driver.
    explicit USBToSerialDriver(bool startThread);
    // Qt aborts the program if a QThread is destroyed while its thread runs. The fields also go
    // before the QThread base does, so run() must have returned before this destructor's body
    // ends.
    ~USBToSerialDriver() override;

    // ISerialPort
    bool OpenPort(const QString& name) override;
    bool OpenPort() override;
    bool IsPortOpen() const override;
    bool SetParams(int baud, Parity parity, int dataBits, int stopBits) override;
    void ClosePort() override;
    QString GetPortName() override;
    QString GetHardwareID() override;
    void FlushOutput() override;
    void PurgeInput() override;
    void PurgeOutput() override;
    bool ReadData(void* buffer, int size, int* bytesRead, int timeoutMs) override;
    bool WriteData(const void* data, int length) override;
    bool StartRecvThread(ISerialPortEvents* sink) override;
    bool StopRecvThread() override;

    bool StartThread();
    bool KillThread();
    void EnableRecv();
    void DisableRecv();
    bool ResetPort();
    void FlushLocalReadQueue();
    bool ResetPipes();
    bool ReadRecvEndpoint(void* data, int length, int* received);

    UsbDriver* GetUsbDriver();
    void SetUsbDriver(UsbDriver* driver);

    // The adapter's requests.
    bool SetBaudRate(int baud);
    bool GetBaudRate(int* baud);
    bool SetBrgDiv(int divisor);
    bool GetBrgDiv(int* divisor);
    bool SetRTSState(bool on);
    bool GetRTSCTSState(bool* rts, bool* cts);
    bool SetBlockedReads(bool blocked);
    bool GetBlockedReads(bool* blocked);
    bool SetFlowControl(bool rts, bool cts);
    bool GetFlowControl(bool* rts, bool* cts);
    bool GetQueueStats(int* receive, int* transmit);
    bool SetBits(int bits, bool first, bool second);
    bool GetBits(int* bits, bool* first, bool* second);
    bool FlushHardwareQueue(bool input, bool output);

    // The divisor the adapter needs for a rate; 0 when it cannot express it.
    static int DivisorFor(int baud);

protected:
    void run() override;

private:
    bool RequestIn(int request, unsigned char* data, int length);
    bool ResetStream();
    void ClearQueue();
    long QueueCount();

    // The atomic covers the pointer, not the life of the object behind it. Two loads may give
    // different drivers, so load once into a local and use that.
    std::atomic<UsbDriver*> mTransport;
    std::atomic<UsbDriver*> mBulkTransport;
    CQueue mQueue;
    ZMutex mQueueLock;
    ZWaitCondition mDataCondition;
    ZMutex mDataLock;
    ZWaitCondition mIdleCondition;
    ZMutex mIdleLock;
    // Each flag is atomic on its own, but two flags read one after the other are no consistent
    // snapshot.
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mExit{false};
    std::atomic<bool> mRecvEnabled{false};
    std::atomic<bool> mOverflow{false};
    std::atomic<qint64> mWanted{0};
};

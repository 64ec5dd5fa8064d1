#pragma once

#include <QByteArray>
#include <QList>
#include "Threads/ZMutex.h"
#include <QString>
#include <QThread>
#include "Threads/ZWaitCondition.h"
#include <atomic>
#include <functional>

#include "BLE/ZBLEScanner.h"

class BLEDDevice;
class ISerialPort;

// Runs one of the scanner's loops.
class BLEDScannerThread : public QThread
{
public:
    explicit BLEDScannerThread(std::function<void()> proc) : mProc(std::move(proc)) {}

protected:
    void run() override { mProc(); }

private:
    std::function<void()> mProc;
};

// The BLE peripherals reached through the BLED112 USB dongle, which is a
// serial port speaking BGAPI. Owns the port, a receive thread (responses are
// handled there at once), an event thread and an active-scan thread.
class BLEDScanner : public ZBLEScanner
{
public:
    static BLEDScanner* GetInstance();
    static void FreeInstance();

    ~BLEDScanner() override;

    bool StartScan() override;
    bool StopScan() override;
    bool DoSyncAdvert(const QString& name) override;
    void GetAvailableDevices(QVector<BLEDeviceInfo>& out) override;

    // Whether the dongle's serial port is open.
    bool HasDongle() const { return mSerialPort.load() != nullptr; }

    BLEDDevice* FindBLEDevice(const quint8 (&address)[6]);
    BLEDDevice* FindBLEDevice(int connection);

    // Sends one command and blocks until its response was handled (or 5 s).
    void SendCommand(quint8 messageClass, quint8 messageId, const QByteArray& payload);
    // Writes an encoded command to the dongle and waits for its response.
    void BgLibOutput(int headerLength, const unsigned char* header, int payloadLength, const unsigned char* payload);

private:
    BLEDScanner();

    void RecvThreadProc();
    void EventThreadProc();
    void ActiveScanThreadProc();
    // 1 read, 0 stopped, -1 the port failed.
    int ReadExactly(unsigned char* buffer, int count);
    void FailSerialPort();
    void DispatchResponse(quint8 messageClass, quint8 messageId, const QByteArray& payload);
    void DispatchEvent(quint8 messageClass, quint8 messageId, const QByteArray& payload);
    void OnScanResponse(const QByteArray& payload);
    void OnDisconnected(const QByteArray& payload);
    void WakeEventThread();

    ZMutex mSendMutex;
    std::atomic<ISerialPort*> mSerialPort{nullptr};
    QString mPortName;
    std::atomic<bool> mStop{false};
    bool mAwaitingResponse = false;
    BLEDScannerThread mRecvThread;
    ZWaitCondition mResponseCondition;
    ZMutex mResponseMutex;
    unsigned char* mRecvBuffer;
    BLEDScannerThread mEventThread;
    ZWaitCondition mEventCondition;
    ZMutex mEventMutex;
    QList<QByteArray> mEventQueue;
    BLEDScannerThread mActiveScanThread;
    std::atomic<int> mActiveScanCountdown{0};
    std::atomic<bool> mPolarSeen{false};
};

#pragma once

#include "Threads/ZMutex.h"
#include <QString>
#include <QThread>
#include <QVector>
#include "Threads/ZWaitCondition.h"
#include <atomic>

#include "BLE/IBLEDeviceEvents.h"
#include "Serial/ISerialPort.h"

class IBLEDevice;
class ITorvuBLEDriverEvents;

// An electronic balance on a serial line or over BLE, speaking its ASCII
// protocol: one-letter commands, one text line per reply. A worker thread
// takes a reading every period while sampling and keeps the weights in grams.
class OhausBalanceDriver : public QThread, public ISerialPortEvents, public IBLEDeviceEvents
{
public:
    enum Units { Grams = 0, Ounces = 1, TroyOunces = 2, Pennyweights = 3, Pieces = 4, Pounds = 5, Unknown = 999 };

    // The balance's data characteristic over BLE.
    static constexpr int kDataCharId = 0x6EC399CD;

    OhausBalanceDriver();
    ~OhausBalanceDriver() override;

    void SetSerialPort(ISerialPort* port);
    // The sink is called on the device's thread, and disconnecting waits for a call under way: its
    // callbacks must not wait for a lock the disconnecting thread may hold.
    // Offered with OhausBalanceDriver's interface; only the tests ask for it.
    void SetEventHandler(ITorvuBLEDriverEvents* sink) { mSink = sink; }

    bool Connect(const QString& name);
    bool Disconnect();
    bool IsConnected() const;
    // Offered with OhausBalanceDriver's interface; only the tests ask for it.
    QString GetPortName() const { return mPortName; }

    bool StartSampling(int periodSeconds);
    bool StopSampling();
    void GetSampleData(QVector<double>& samples);
    // One reading as a double in grams; false when the buffer cannot hold it.
    bool ReadOneSample(void* buffer, int size);

    bool TakeOneReading(QString& reply);
    bool Tare();
    bool GetVersion(QString& reply);
    bool ChangeUnits(Units units);
    Units DetermineUnits(const QString& unitText) const;

    bool SendCommand(QString command, QString* reply);
    // The weight of a reply line in grams; false (value untouched) when the
    // line holds no number and unit.
    static bool ParseValue(const QString& line, double& value);

    // ISerialPortEvents
    void OnRecvData(const void* data, int length) override;
    void OnRecvError(int error) override;

    // IBLEDeviceEvents
    void OnRecvData(int charId, const void* data, int length) override;
    void OnError(int charId, int code) override;
    void OnError(int code) override;
    void OnConnected() override {}
    void OnDisconnected(int reason) override;

protected:
    void run() override;

private:
    void AssembleLine(const unsigned char* data, int length);
    void ProcessRecvString(const QString& line);
    void StopTransport();

    char* mLine;
    int mLineLength = 0;
    bool mClassicProtocol = true;
    ITorvuBLEDriverEvents* mSink = nullptr;
    QString mPortName;
    bool mSampling = false;
    int mPeriod = 0;
    qint64 mNextDue = 0;
    bool mWakePending = false;
    ZWaitCondition mWake;
    ZMutex mWakeMutex;
    QVector<double> mSamples;
    ZMutex mSampleMutex;
    ZMutex mCommandMutex;
    std::atomic<bool> mStop{false};
    quint32 mLastCommandTime = 0;
    ZWaitCondition mReplyCondition;
    ZMutex mReplyMutex;
    QString* mPendingReply = nullptr;
    bool mReplyArrived = false;
    std::atomic<IBLEDevice*> mBLEDevice{nullptr};
    ISerialPort* mSerialPort = nullptr;
};

#pragma once

#include "Threads/ZMutex.h"
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>

#include "Serial/ISerialPort.h"

// A terminal device under /dev in raw mode, with an optional receive thread
// that hands incoming bytes to a sink as they arrive.
class SerialPort : public QThread, public ISerialPort
{
public:
    SerialPort();
    SerialPort(const QString& hardwareId, const QString& portName);
    ~SerialPort() override;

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

    bool ClearErrors(bool* hadError);
    bool WaitTransmitEmpty();
    bool WaitByteReceived();

    // The "cu." names of the serial nodes present, in directory order.
    static void GetAvailablePortNames(QStringList& names);
    // The node name of the first BLED112 dongle, or empty text.
    static QString GetBluegigaSerialPortName();
    // The termios control flags SetParams applies (besides the speed).
    static unsigned int ControlFlags(Parity parity, int dataBits, int stopBits);

protected:
    void run() override;

    std::atomic<ISerialPortEvents*> mSink{nullptr};
    ZMutex mLock;
    QString mHardwareId;
    QString mPortName;
    std::atomic<int> mDescriptor{-1};
    std::atomic<bool> mStop{false};
};

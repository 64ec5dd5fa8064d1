#pragma once

#include <QString>

// Receives what a serial port's receive thread reads, on that thread.
class ISerialPortEvents
{
public:
    virtual void OnRecvData(const void* data, int length) = 0;
    virtual void OnRecvError(int error) = 0;

protected:
    ~ISerialPortEvents() = default;
};

// A byte stream to a device, with an optional receive thread feeding a sink.
class ISerialPort
{
public:
    enum Parity { NoParity = 0, EvenParity = 1, OddParity = 2 };

    virtual ~ISerialPort() = default;

    virtual bool OpenPort(const QString& name) = 0;
    virtual bool OpenPort() = 0;
    virtual bool IsPortOpen() const = 0;
    virtual bool SetParams(int baud, Parity parity, int dataBits, int stopBits) = 0;
    virtual void ClosePort() = 0;
    virtual QString GetPortName() = 0;
    virtual QString GetHardwareID() = 0;
    virtual void FlushOutput() = 0;
    virtual void PurgeInput() = 0;
    virtual void PurgeOutput() = 0;
    virtual bool ReadData(void* buffer, int size, int* bytesRead, int timeoutMs) = 0;
    virtual bool WriteData(const void* data, int length) = 0;
    virtual bool StartRecvThread(ISerialPortEvents* sink) = 0;
    virtual bool StopRecvThread() = 0;
};

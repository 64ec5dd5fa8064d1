#pragma once

#include <vector>

class ISerialPort;

// Told of serial devices as the managers find and lose them.
class ISerialPortEventHandler
{
public:
    virtual ~ISerialPortEventHandler() = default;
    virtual void OnDeviceAdded(ISerialPort* port) = 0;
    // The port is deleted right after; stop using it here.
    virtual void OnDeviceRemoved(ISerialPort* port) = 0;
};

// Finds the serial devices of one kind and owns the ports it made for them.
class ISerialPortManager
{
public:
    virtual ~ISerialPortManager() = default;
    virtual bool CheckDevices(ISerialPortEventHandler* handler) = 0;
    // Hands back one port, or every port when port is null.
    virtual bool Reset(ISerialPortEventHandler* handler, ISerialPort* port) = 0;
    virtual bool ResetAndDisconnect(ISerialPortEventHandler* handler, ISerialPort* port) = 0;
    virtual bool GetAllDevices(std::vector<ISerialPort*>& ports, int kind) = 0;
};

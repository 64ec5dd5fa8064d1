#pragma once

#include <vector>

class ISerialPort;
class ISerialPortEventHandler;
class ISerialPortManager;

// The serial-port managers, polled together by the hardware manager.
class ISerialportManagerList
{
public:
    ISerialportManagerList();
    ~ISerialportManagerList();

    ISerialportManagerList(const ISerialportManagerList&) = delete;
    ISerialportManagerList& operator=(const ISerialportManagerList&) = delete;

    virtual bool CheckDevices(ISerialPortEventHandler* handler);
    virtual bool Reset(ISerialPortEventHandler* handler, ISerialPort* port);
    virtual bool ResetAndDisconnect(ISerialPortEventHandler* handler, ISerialPort* port);

    // Takes ownership; asked after the managers already listed.
    void AddManager(ISerialPortManager* manager);

private:
    std::vector<ISerialPortManager*> mManagers;
};

#include "Serial/ISerialportManagerList.h"

#include "Serial/ISerialPortManager.h"
#include "Serial/OhausBalanceManager.h"

ISerialportManagerList::ISerialportManagerList()
{
    mManagers.push_back(new OhausBalanceManager);
}

ISerialportManagerList::~ISerialportManagerList()
{
    for (ISerialPortManager* manager : mManagers)
        delete manager;
}

// Lets the tests set this up their own way; the product never changes it.
void ISerialportManagerList::AddManager(ISerialPortManager* manager)
{
    if (manager)
        mManagers.push_back(manager);
}

bool ISerialportManagerList::CheckDevices(ISerialPortEventHandler* handler)
{
    for (ISerialPortManager* manager : mManagers)
        manager->CheckDevices(handler);
    return true;
}

bool ISerialportManagerList::Reset(ISerialPortEventHandler* handler, ISerialPort* port)
{
    for (ISerialPortManager* manager : mManagers)
        manager->Reset(handler, port);
    return true;
}

// Offered with ISerialportManagerList's interface; only the tests ask for it.
bool ISerialportManagerList::ResetAndDisconnect(ISerialPortEventHandler* handler, ISerialPort* port)
{
    return Reset(handler, port);
}

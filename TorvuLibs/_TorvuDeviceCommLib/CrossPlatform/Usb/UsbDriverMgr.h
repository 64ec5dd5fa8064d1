#pragma once

#include <QString>

#include <vector>

class UsbDriver;

// Arrival and removal callbacks of the USB managers, called on the thread
// that called CheckDevices, Reset or ConnectDevice. OnDeviceRemoved comes
// before the manager deletes the driver.
class UsbDriverEventHandler
{
public:
    virtual ~UsbDriverEventHandler() = default;
    virtual void OnDeviceAdded(UsbDriver* driver) = 0;
    virtual void OnDeviceRemoved(UsbDriver* driver) = 0;
};

// One way of reaching USB devices. A manager creates each driver it reports
// and deletes it when it reports the device removed.
class UsbDriverMgr
{
public:
    virtual ~UsbDriverMgr() = default;
    virtual bool CheckDevices(UsbDriverEventHandler* handler) = 0;
    // Forgets the device (every device for null), reporting it removed.
    virtual bool Reset(UsbDriverEventHandler* handler, UsbDriver* driver) = 0;
    virtual bool ResetAndDisconnect(UsbDriverEventHandler* handler, UsbDriver* driver) = 0;
    virtual bool GetAllDevices(std::vector<UsbDriver*>& drivers, int filter) = 0;
    virtual UsbDriver* ConnectDevice(UsbDriverEventHandler* handler, QString name);
};

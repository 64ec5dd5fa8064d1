/*
 * Simulates serial ports coming and going without any hardware. Plug and Unplug only edit the port
 * list, and CheckDevices later turns those edits into handler events, using two flags per entry to
 * tell what the handler already knows. Reset reports known ports as removed and forgets that they
 * were announced, so the next check adds them again.
 */
#pragma once

#include "Serial/ISerialPort.h"
#include "Serial/ISerialPortManager.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

// A serial port that only has a name and a hardware id.
class FakeSerialPort : public ISerialPort
{
public:
    FakeSerialPort(const QString& name, const QString& hardwareID) : mName(name), mHardwareID(hardwareID) {}

    bool OpenPort(const QString&) override { return mOpen = true; }
    bool OpenPort() override { return mOpen = true; }
    bool IsPortOpen() const override { return mOpen; }
    bool SetParams(int, Parity, int, int) override { return true; }
    void ClosePort() override { mOpen = false; }
    QString GetPortName() override { return mName; }
    QString GetHardwareID() override { return mHardwareID; }
    void FlushOutput() override {}
    void PurgeInput() override {}
    void PurgeOutput() override {}
    bool ReadData(void*, int, int* bytesRead, int) override
    {
        // Callers that look at the count despite the failure find zero, not a stale value.
        if (bytesRead)
            *bytesRead = 0;
        return false;
    }
    bool WriteData(const void*, int) override { return false; }
    bool StartRecvThread(ISerialPortEvents*) override { return false; }
    bool StopRecvThread() override { return true; }

    QString mName;
    QString mHardwareID;
    bool mOpen = false;
};

// A serial-port manager whose ports the test plugs and unplugs; each change
// is reported on the next check. Owns its ports.
class FakeSerialPortManager : public ISerialPortManager
{
public:
    // The manager keeps ownership. The returned pointer stays valid while other ports are added,
    // since the vector moves only the unique_ptr, and ends with the check that follows Unplug.
    FakeSerialPort* Plug(const QString& name, const QString& hardwareID)
    {
        mPorts.push_back({std::make_unique<FakeSerialPort>(name, hardwareID), false, false});
        return mPorts.back().port.get();
    }
    void Unplug(FakeSerialPort* port)
    {
        // Only marks the entry: the port object must outlive this call so that the next check can
        // pass it to OnDeviceRemoved. An unknown pointer changes nothing.
        for (Entry& entry : mPorts) {
            if (entry.port.get() == port)
                entry.unplugged = true;
        }
    }

    bool CheckDevices(ISerialPortEventHandler* handler) override
    {
        // The handler must not call Plug or CheckDevices from its callbacks, as a change to mPorts
        // would invalidate this iterator.
        for (auto it = mPorts.begin(); it != mPorts.end();) {
            if (it->unplugged) {
                // A port plugged and unplugged between two checks was never announced, so it
                // vanishes without an event.
                if (it->reported && handler)
                    handler->OnDeviceRemoved(it->port.get());
                it = mPorts.erase(it);
                continue;
            }
            if (!it->reported) {
                // Set even with a null handler, so a handler passed to a later check does not hear
                // of this port.
                it->reported = true;
                if (handler)
                    handler->OnDeviceAdded(it->port.get());
            }
            ++it;
        }
        return true;
    }
    bool Reset(ISerialPortEventHandler* handler, ISerialPort* port) override
    {
        for (Entry& entry : mPorts) {
            // A null port selects every entry. Clearing reported also means that a port already
            // marked unplugged is erased by the next check without a second removal event.
            if ((!port || entry.port.get() == port) && entry.reported) {
                if (handler)
                    handler->OnDeviceRemoved(entry.port.get());
                entry.reported = false;
            }
        }
        return true;
    }
    bool ResetAndDisconnect(ISerialPortEventHandler* handler, ISerialPort* port) override
    {
        return Reset(handler, port);
    }
    bool GetAllDevices(std::vector<ISerialPort*>& ports, int) override
    {
        // Appends without clearing the caller's vector, and includes ports not yet announced as
        // well as unplugged ones still waiting for a check.
        for (const Entry& entry : mPorts)
            ports.push_back(entry.port.get());
        return true;
    }

private:
    struct Entry
    {
        std::unique_ptr<FakeSerialPort> port;
        bool reported = false;
        bool unplugged = false;
    };
    std::vector<Entry> mPorts;
};

/*
 * Declares the owner of the balance ports, which brings its list in line with the present nodes
 * when asked.
 */
#pragma once

#include <QString>
#include <vector>

#include "Serial/ISerialPortManager.h"

class SerialPort;

// Finds balances behind FTDI USB-serial adapters and makes one port for each.
class OhausBalanceManager : public ISerialPortManager
{
public:
    OhausBalanceManager() = default;
    ~OhausBalanceManager() override;

    bool CheckDevices(ISerialPortEventHandler* handler) override;
    bool Reset(ISerialPortEventHandler* handler, ISerialPort* port) override;
    bool ResetAndDisconnect(ISerialPortEventHandler* handler, ISerialPort* port) override;
    bool GetAllDevices(std::vector<ISerialPort*>& ports, int kind) override;

private:
    // Makes a port for each matching node not yet listed; handler may be null.
    void AddDevices(ISerialPortEventHandler* handler, int vendorId, int productId, const QString& hardwareId);
    void RemoveVanished(ISerialPortEventHandler* handler, int vendorId, int productId, const QString& hardwareId);

    // Owned here: a port is deleted on removal or with the manager.
    std::vector<SerialPort*> mPorts;
};

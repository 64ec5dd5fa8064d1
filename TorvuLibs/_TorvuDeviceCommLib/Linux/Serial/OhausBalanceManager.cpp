/*
 * Keeps one SerialPort for each FTDI serial node with a listed product id and tells the handler
 * what came and went. Nothing runs by itself: each CheckDevices call compares the present nodes
 * with mPorts, adding new ones before removing vanished ones. The manager owns the ports, so a
 * handler must drop its pointer when OnDeviceRemoved is called.
 */
#include "Serial/OhausBalanceManager.h"

#include <QStringList>

#include "Serial/SerialNodeDirectory.h"
#include "Serial/SerialPort.h"

namespace {

const int kFtdiVendorId = 0x0403;

const struct
{
    int productId;
    const char* hardwareId;
} kAdapters[] = {
    {0x6001, "FTDIBUS\\COMPORT&VID_0403&PID_6001"},
    {0x6015, "FTDIBUS\\COMPORT&VID_0403&PID_6015"},
};

QStringList NodesOf(int vendorId, int productId)
{
    QStringList names;
    const QVector<SerialNode> nodes = SerialNodeDirectory::ListNodes();
    for (const SerialNode& node : nodes) {
        // Nodes without a name are left out, so the empty name of a closed port cannot match one
        // and RemoveVanished drops that port.
        if (node.usbVendorId == vendorId && node.usbProductId == productId && !node.name.isEmpty())
            names.append(node.name);
    }
    return names;
}

} // namespace

OhausBalanceManager::~OhausBalanceManager()
{
    for (SerialPort* port : mPorts)
        delete port;
}

bool OhausBalanceManager::CheckDevices(ISerialPortEventHandler* handler)
{
    for (const auto& adapter : kAdapters) {
        const QString hardwareId = QString::fromLatin1(adapter.hardwareId);
        AddDevices(handler, kFtdiVendorId, adapter.productId, hardwareId);
        RemoveVanished(handler, kFtdiVendorId, adapter.productId, hardwareId);
    }
    return true;
}

void OhausBalanceManager::AddDevices(ISerialPortEventHandler* handler, int vendorId, int productId,
                                     const QString& hardwareId)
{
    const QStringList nodes = NodesOf(vendorId, productId);
    for (const QString& node : nodes) {
        bool listed = false;
        // A closed port has lost its name, so its node gets a new port here before RemoveVanished
        // drops the old one.
        for (SerialPort* port : mPorts) {
            if (port->GetPortName() == node)
                listed = true;
        }
        if (listed)
            continue;
        SerialPort* port = new SerialPort(hardwareId, node);
        if (handler)
            handler->OnDeviceAdded(port);
        mPorts.push_back(port);
    }
}

void OhausBalanceManager::RemoveVanished(ISerialPortEventHandler* handler, int vendorId, int productId,
                                         const QString& hardwareId)
{
    // A balance whose node went away leaves the list, so that the same
    // balance plugged in again is found and reported anew.
    const QStringList nodes = NodesOf(vendorId, productId);
    // Going backwards, an erase shifts just the entries already visited.
    for (int i = static_cast<int>(mPorts.size()) - 1; i >= 0; --i) {
        SerialPort* port = mPorts[static_cast<size_t>(i)];
        // The hardware id tells which adapter kind a port came from. Without this test the pass
        // for 0x6001 would remove the ports of 0x6015, whose nodes are not in its list.
        if (port->GetHardwareID() != hardwareId)
            continue;
        // A port closed by a failed read has lost its name: gone as well.
        if (nodes.contains(port->GetPortName()))
            continue;
        // Reported before the delete, while the pointer is still valid.
        if (handler)
            handler->OnDeviceRemoved(port);
        mPorts.erase(mPorts.begin() + i);
        delete port;
    }
}

// A null port removes all of them. Nodes still present are found again by the next CheckDevices
// and reported as new ports.
bool OhausBalanceManager::Reset(ISerialPortEventHandler* handler, ISerialPort* port)
{
    for (int i = static_cast<int>(mPorts.size()) - 1; i >= 0; --i) {
        SerialPort* listed = mPorts[static_cast<size_t>(i)];
        if (port && static_cast<ISerialPort*>(listed) != port)
            continue;
        if (handler)
            handler->OnDeviceRemoved(listed);
        mPorts.erase(mPorts.begin() + i);
        delete listed;
    }
    return true;
}

// Offered with OhausBalanceManager's interface; nothing here asks for it yet.
bool OhausBalanceManager::ResetAndDisconnect(ISerialPortEventHandler* handler, ISerialPort* port)
{
    return Reset(handler, port);
}

// Offered with OhausBalanceManager's interface; only the tests ask for it.
bool OhausBalanceManager::GetAllDevices(std::vector<ISerialPort*>& /*ports*/, int /*kind*/)
{
    return true;
}

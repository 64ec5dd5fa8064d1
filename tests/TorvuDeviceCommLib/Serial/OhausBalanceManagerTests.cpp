/*
 * Checks how USB balance adapters are found by polling and how their ports are announced to a
 * handler and taken back. The fixture feeds the directory from its own node vector, so a test
 * plugs or unplugs an adapter by changing that vector and calling CheckDevices again. The manager
 * remembers what it has announced: a poll reports only differences, and Reset forgets ports so
 * that a later poll announces them anew.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "Serial/ISerialPort.h"
#include "Serial/ISerialPortManager.h"
#include "Serial/ISerialportManagerList.h"
#include "Serial/OhausBalanceManager.h"
#include "Serial/SerialNodeDirectory.h"

namespace {

// Keeps the ports and a text log in call order, "+name hardwareId" for an arrival and "-name" for
// a removal. The name is read inside the callback, so a port must still be alive when its removal
// is reported.
class RecordingHandler : public ISerialPortEventHandler
{
public:
    void OnDeviceAdded(ISerialPort* port) override
    {
        added.push_back(port);
        log << QStringLiteral("+") + port->GetPortName() + QStringLiteral(" ") + port->GetHardwareID();
    }
    void OnDeviceRemoved(ISerialPort* port) override
    {
        removed.push_back(port);
        log << QStringLiteral("-") + port->GetPortName();
    }
    std::vector<ISerialPort*> added;
    std::vector<ISerialPort*> removed;
    QStringList log;
};

SerialNode UsbNode(const QString& name, int productId, int vendorId = 0x0403)
{
    SerialNode node;
    node.name = name;
    node.path = QStringLiteral("/dev/null");
    node.usbVendorId = vendorId;
    node.usbProductId = productId;
    return node;
}

class BalanceFinder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda reads the member at the time of the call, so changes to nodes reach the next
        // poll.
        SerialNodeDirectory::SetSource([this] { return nodes; });
    }
    // The source holds a pointer to this fixture and must be gone before the fixture is.
    void TearDown() override { SerialNodeDirectory::SetSource({}); }

    QVector<SerialNode> nodes;
    RecordingHandler handler;
};

const QString k6001 = QStringLiteral("FTDIBUS\\COMPORT&VID_0403&PID_6001");
const QString k6015 = QStringLiteral("FTDIBUS\\COMPORT&VID_0403&PID_6015");

} // namespace

TEST_F(BalanceFinder, ReportsEachAdapterOnceWithItsHardwareId)
{
    EXPECT_EQ(k6001.size(), 33);
    // Product 0x6001 is reported before 0x6015, so ttyUSB1 comes last although it is first in the
    // list; within one product the order is ttyUSB0, ttyUSB2. Product 0x6010 and the node of
    // vendor 0x2458 stay unreported.
    nodes = {UsbNode(QStringLiteral("cu.ttyUSB1"), 0x6015), UsbNode(QStringLiteral("cu.ttyUSB0"), 0x6001),
             UsbNode(QStringLiteral("cu.ttyUSB2"), 0x6001), UsbNode(QStringLiteral("cu.ttyUSB3"), 0x6010),
             UsbNode(QStringLiteral("cu.ttyACM0"), 0x0001, 0x2458)};
    OhausBalanceManager manager;
    EXPECT_TRUE(manager.CheckDevices(&handler));
    EXPECT_EQ(handler.log, QStringList({QStringLiteral("+cu.ttyUSB0 ") + k6001, QStringLiteral("+cu.ttyUSB2 ") + k6001,
                                        QStringLiteral("+cu.ttyUSB1 ") + k6015}));
    for (ISerialPort* port : handler.added)
        EXPECT_FALSE(port->IsPortOpen());
    handler.log.clear();
    EXPECT_TRUE(manager.CheckDevices(&handler));
    EXPECT_TRUE(handler.log.isEmpty());
}

TEST_F(BalanceFinder, ResetHandsBackOneOrAllPortsLastFirst)
{
    nodes = {UsbNode(QStringLiteral("cu.ttyUSB0"), 0x6001), UsbNode(QStringLiteral("cu.ttyUSB1"), 0x6001),
             UsbNode(QStringLiteral("cu.ttyUSB2"), 0x6015)};
    OhausBalanceManager manager;
    manager.CheckDevices(&handler);
    handler.log.clear();

    {
        RecordingHandler other;
        int notListed = 0;
        // The address of an int serves as an unknown port, so Reset may compare the pointer but
        // not follow it. It still answers true.
        EXPECT_TRUE(manager.Reset(&other, reinterpret_cast<ISerialPort*>(&notListed)));
        EXPECT_TRUE(other.log.isEmpty());
    }
    EXPECT_TRUE(manager.Reset(&handler, handler.added[1]));
    EXPECT_EQ(handler.log, QStringList({QStringLiteral("-cu.ttyUSB1")}));
    handler.log.clear();
    EXPECT_TRUE(manager.Reset(&handler, nullptr));
    // ttyUSB0 and ttyUSB2 were left, in that order, and are handed back in reverse.
    EXPECT_EQ(handler.log, QStringList({QStringLiteral("-cu.ttyUSB2"), QStringLiteral("-cu.ttyUSB0")}));

    // Everything handed back: the next poll finds all three again.
    handler.log.clear();
    manager.CheckDevices(&handler);
    EXPECT_EQ(handler.log.size(), 3);
}

TEST_F(BalanceFinder, UnpluggedBalanceLeavesAndIsFoundAgainWhenReplugged)
{
    nodes = {UsbNode(QStringLiteral("cu.ttyUSB0"), 0x6001)};
    OhausBalanceManager manager;
    manager.CheckDevices(&handler);
    ASSERT_EQ(handler.added.size(), 1u);
    nodes.clear();
    manager.CheckDevices(&handler);
    EXPECT_EQ(handler.log, QStringList({QStringLiteral("+cu.ttyUSB0 ") + k6001, QStringLiteral("-cu.ttyUSB0")}));
    // The removal made the manager forget the node, so the same name counts as a new arrival.
    nodes = {UsbNode(QStringLiteral("cu.ttyUSB0"), 0x6001)};
    manager.CheckDevices(&handler);
    EXPECT_EQ(handler.added.size(), 2u);
}

TEST_F(BalanceFinder, ListForwardsToItsManagerAndAskedForDevicesLeavesVectorAlone)
{
    nodes = {UsbNode(QStringLiteral("cu.ttyUSB0"), 0x6015)};
    ISerialportManagerList list;
    EXPECT_TRUE(list.CheckDevices(&handler));
    ASSERT_EQ(handler.added.size(), 1u);
    EXPECT_TRUE(list.ResetAndDisconnect(&handler, nullptr));
    EXPECT_EQ(handler.removed.size(), 1u);

    OhausBalanceManager manager;
    std::vector<ISerialPort*> ports(1, nullptr);
    EXPECT_TRUE(manager.GetAllDevices(ports, 0));
    EXPECT_EQ(ports.size(), 1u);
}

TEST_F(BalanceFinder, NoAdaptersNoReports)
{
    OhausBalanceManager manager;
    // A null handler is accepted here, where there is nothing to report.
    EXPECT_TRUE(manager.CheckDevices(nullptr));
    EXPECT_TRUE(manager.CheckDevices(&handler));
    EXPECT_TRUE(handler.log.isEmpty());
}

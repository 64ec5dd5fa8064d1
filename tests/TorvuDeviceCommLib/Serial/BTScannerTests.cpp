/*
 * Checks how Bluetooth serial nodes become a list of device names and how such a name leads back
 * to a node that can be opened. A guard object puts a made-up node list in place of the machine's,
 * so it has to live as long as the scanner or port under test needs that list. The scanner tests
 * pass a caller's vector through GetAvailableDevices and compare the names in order; the port
 * tests open by device name, in one case with pseudo terminals behind the nodes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "PtyDevice.h"
#include "Serial/LinuxBTScanner.h"
#include "Serial/LinuxBTSerialPort.h"
#include "SerialNodeFixture.h"

namespace {

QStringList Names(const QVector<BTDeviceInfo>& devices)
{
    QStringList names;
    for (const BTDeviceInfo& info : devices)
        names << info.mName;
    return names;
}

} // namespace

TEST(BTScanner, ListsPairedDevicesByTheirNames)
{
    // Seven nodes give four names: Probe42 appears with two suffixes, "-Bluetooth" and
    // "-Bluetooth2", and is listed once. The result is sorted, not in node order.
    SerialNodeSourceGuard nodes({BluetoothNode(QStringLiteral("cu.Probe42-Bluetooth")),
                                 BluetoothNode(QStringLiteral("cu.Bluetooth-Incoming-Port")),
                                 BluetoothNode(QStringLiteral("cu.Tethra2-0042")),
                                 BluetoothNode(QStringLiteral("cu.ttyUSB0")),
                                 BluetoothNode(QStringLiteral("cu.Halda-Bluetooth")),
                                 BluetoothNode(QStringLiteral("cu.Probe42-Bluetooth2")),
                                 BluetoothNode(QStringLiteral("cu.ABC-Blu"))});
    QVector<BTDeviceInfo> devices;
    IBTScanner::GetInstance()->GetAvailableDevices(devices);
    // "cu.ABC-Blu" has its suffix at position 6 > 3 and qualifies; the
    // incoming port and the USB node do not.
    EXPECT_EQ(Names(devices), QStringList({QStringLiteral("ABC"), QStringLiteral("Halda"),
                                          QStringLiteral("Probe42"), QStringLiteral("Tethra2-0042")}));
    for (const BTDeviceInfo& info : devices) {
        EXPECT_TRUE(info.mAvailable);
        EXPECT_EQ(info.mReserved, 0);
        EXPECT_FALSE(info.mReservedFlag);
    }
    IBTScanner::FreeInstance();
}

TEST(BTScanner, KeepsCallersEntriesWithoutDuplicatesAndSortsAvailableFirst)
{
    SerialNodeSourceGuard nodes({BluetoothNode(QStringLiteral("cu.Probe42-Bluetooth"))});
    // "Alpha" sorts before "Probe42" by name, so finding it last shows that availability is
    // compared first. The node also yields Probe42, which must merge with the entry already there.
    QVector<BTDeviceInfo> devices(2);
    devices[0].mName = QStringLiteral("Alpha");
    devices[0].mAvailable = false;
    devices[1].mName = QStringLiteral("Probe42");
    devices[1].mAvailable = true;
    LinuxBTScanner scanner;
    EXPECT_TRUE(scanner.StartScan());
    scanner.GetAvailableDevices(devices);
    EXPECT_EQ(Names(devices), QStringList({QStringLiteral("Probe42"), QStringLiteral("Alpha")}));
}

TEST(BTScanner, NoPairedDevicesLeavesTheListOnlySorted)
{
    SerialNodeSourceGuard nodes(QVector<SerialNode>{});
    QVector<BTDeviceInfo> devices(2);
    devices[0].mName = QStringLiteral("b");
    devices[1].mName = QStringLiteral("a");
    LinuxBTScanner scanner;
    scanner.GetAvailableDevices(devices);
    EXPECT_EQ(Names(devices), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(BTSerialPort, OpensTheNodeOfTheDeviceNameAndAnswersThatName)
{
    PtyDevice probe4;
    PtyDevice probe42;
    // Probe42 is listed first and contains "Probe4", so a search that took the first partial match
    // would open the wrong terminal.
    SerialNodeSourceGuard nodes({BluetoothNode(QStringLiteral("cu.Probe42-Bluetooth"), probe42.SlavePath()),
                                 BluetoothNode(QStringLiteral("cu.Probe4-Bluetooth"), probe4.SlavePath())});
    std::unique_ptr<ISerialPort> port(IBTScanner::GetInstance()->CreateSerialPort());
    // The port has to work on after the scanner that created it is freed.
    IBTScanner::FreeInstance();
    ASSERT_TRUE(port->OpenPort(QStringLiteral("Probe4")));
    EXPECT_EQ(port->GetPortName(), QStringLiteral("Probe4"));
    probe4.Start();
    ASSERT_TRUE(port->SetParams(115200, ISerialPort::NoParity, 8, 1));
    ASSERT_TRUE(port->WriteData("hi", 2));
    // The port name would read the same with the wrong node open; the bytes arriving at probe4
    // settle it.
    EXPECT_TRUE(probe4.WaitForReceived(2, 2000));
    port->ClosePort();

    // A name found only inside a node name still opens it.
    LinuxBTSerialPort partial;
    EXPECT_TRUE(partial.OpenPort(QStringLiteral("robe42")));
}

TEST(BTSerialPort, UnknownOrEmptyNameFails)
{
    SerialNodeSourceGuard nodes({BluetoothNode(QStringLiteral("cu.Probe42-Bluetooth"))});
    LinuxBTSerialPort port;
    EXPECT_FALSE(port.OpenPort(QStringLiteral("Other")));
    EXPECT_EQ(port.GetPortName(), QStringLiteral("Other"));
    // An empty name is contained in every node name, so partial matching alone would accept it.
    EXPECT_FALSE(port.OpenPort(QString()));
}

#include <gtest/gtest.h>

#include "Serial/LinuxBTScanner.h"
#include "Serial/SerialNodeDirectory.h"
#include "Serial/SerialPort.h"

// Whatever this machine has (usually nothing), the lists hold only named
// serial nodes and an absent adapter or dongle is simply not there.
TEST(SerialNodeDirectory, MachineNodesAreNamedSerialNodes)
{
    SerialNodeDirectory::SetSource({});
    for (const SerialNode& node : SerialNodeDirectory::ListNodes()) {
        EXPECT_TRUE(node.name.startsWith(QLatin1String("cu."))) << qPrintable(node.name);
        EXPECT_TRUE(node.path.startsWith(QLatin1String("/dev/tty")) || node.path.startsWith(QLatin1String("/dev/rfcomm")))
            << qPrintable(node.path);
        EXPECT_EQ(SerialNodeDirectory::PathForName(node.name), node.path);
    }
    EXPECT_TRUE(SerialNodeDirectory::PathForName(QStringLiteral("cu.no-such-node")).isEmpty());
    QVector<BTDeviceInfo> devices;
    LinuxBTScanner scanner;
    scanner.GetAvailableDevices(devices);
    for (const BTDeviceInfo& info : devices)
        EXPECT_FALSE(info.mName.isEmpty());
}

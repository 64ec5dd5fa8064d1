/*
 * Checks the directory of serial nodes against the real machine, and its lookup of Bluetooth names
 * against a made-up BlueZ storage folder. The first test cannot know which nodes exist, so it
 * checks rules that hold for whatever is listed; the second builds its own files and expects exact
 * names.
 */
#include <gtest/gtest.h>

#include "Serial/LinuxBTScanner.h"
#include "Serial/SerialNodeDirectory.h"
#include "Serial/SerialPort.h"

// Whatever this machine has (usually nothing), the lists hold only named
// serial nodes and an absent adapter or dongle is simply not there.
TEST(SerialNodeDirectory, MachineNodesAreNamedSerialNodes)
{
    // An empty source makes the directory look at the machine itself.
    SerialNodeDirectory::SetSource({});
    for (const SerialNode& node : SerialNodeDirectory::ListNodes()) {
        EXPECT_TRUE(node.name.startsWith(QLatin1String("cu."))) << qPrintable(node.name);
        EXPECT_TRUE(node.path.startsWith(QLatin1String("/dev/tty")) || node.path.startsWith(QLatin1String("/dev/rfcomm")))
            << qPrintable(node.path);
        // Looking up a listed name must lead back to the path it was listed with.
        EXPECT_EQ(SerialNodeDirectory::PathForName(node.name), node.path);
    }
    EXPECT_TRUE(SerialNodeDirectory::PathForName(QStringLiteral("cu.no-such-node")).isEmpty());
    QVector<BTDeviceInfo> devices;
    LinuxBTScanner scanner;
    scanner.GetAvailableDevices(devices);
    for (const BTDeviceInfo& info : devices)
        EXPECT_FALSE(info.mName.isEmpty());
}

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

TEST(SerialNodeDirectory, BlueZStorageNamesTheRemoteDevice)
{
    QTemporaryDir storage;
    ASSERT_TRUE(storage.isValid());
    auto write = [&](const QString& device, const QByteArray& info) {
        // The lookup below is given no adapter address, so it has to find the device under the
        // adapter folder by itself.
        const QString folder = storage.path() + QStringLiteral("/AA:BB:CC:DD:EE:FF/") + device;
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/info"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed when the lambda returns, which flushes the text before the lookup
        // reads it.
        file.write(info);
    };
    write(QStringLiteral("00:11:22:33:44:55"), "[General]\nName=Tethra2-0042\nClass=0x001f00\n\n[LinkKey]\nKey=00\n");
    // Alias wins over Name when both are present, and its bytes are read as UTF-8.
    write(QStringLiteral("00:11:22:33:44:66"), "[General]\nName=Probe\nAlias=Probe \xc3\xa9t\xc3\xa9\n");
    EXPECT_EQ(SerialNodeDirectory::BlueZDeviceName(storage.path(), QStringLiteral("00:11:22:33:44:55")),
              QStringLiteral("Tethra2-0042"));
    EXPECT_EQ(SerialNodeDirectory::BlueZDeviceName(storage.path(), QStringLiteral("00:11:22:33:44:66")),
              QString::fromUtf8("Probe \xc3\xa9t\xc3\xa9"));
    // A device without a folder and an empty address both give an empty name.
    EXPECT_TRUE(SerialNodeDirectory::BlueZDeviceName(storage.path(), QStringLiteral("00:11:22:33:44:77")).isEmpty());
    EXPECT_TRUE(SerialNodeDirectory::BlueZDeviceName(storage.path(), QString()).isEmpty());
}

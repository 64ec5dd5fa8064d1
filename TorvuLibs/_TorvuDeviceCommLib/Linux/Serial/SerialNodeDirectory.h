#pragma once

#include <QString>
#include <QVector>
#include <functional>

// One serial device node as the rest of the system names it. Serial ports
// are known by "cu." names: "cu.ttyUSB0" for a USB adapter, and for a paired
// Bluetooth device bound to an rfcomm node its device name followed by
// "-Bluetooth", as other systems publish them.
struct SerialNode
{
    QString name;          // the "cu." name
    QString path;          // the device node it stands for
    int usbVendorId = -1;  // -1 when the node is not below a USB device
    int usbProductId = -1;
    QString usbSerial;
};

// Lists the serial device nodes of the machine: /dev/ttyUSB*, /dev/ttyACM*
// through udev (with the USB ids of the device above them) and /dev/rfcomm*
// with the device names BlueZ keeps for their remote addresses.
class SerialNodeDirectory
{
public:
    static QVector<SerialNode> ListNodes();

    // The device node of a "cu." name; empty when no node has that name.
    static QString PathForName(const QString& name);

    // The name BlueZ keeps for a remote address ("00:11:22:33:44:55") in its
    // storage folder (one folder per adapter, one per device with an "info"
    // file); the alias when one is set. Empty when unknown.
    static QString BlueZDeviceName(const QString& storageRoot, const QString& address);

    // Replaces the machine's node list (tests); an empty function restores it.
    static void SetSource(std::function<QVector<SerialNode>()> source);
};

/*
 * Builds the list of serial nodes from two places, udev for USB adapters and /dev with BlueZ's
 * storage for rfcomm devices, and turns "cu." names back into device paths. ListNodes scans anew
 * on each call and caches nothing, so two calls in a row can differ. A function set through
 * SetSource stands in for the whole scan, and PathForName then searches its result as well.
 */
#include "Serial/SerialNodeDirectory.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <libudev.h>

namespace {

// The static sits inside the function so that it is constructed at first use, whatever the order
// of static initialisation elsewhere. While it is empty, ListNodes scans the machine.
std::function<QVector<SerialNode>()>& Source()
{
    static std::function<QVector<SerialNode>()> source;
    return source;
}

QString ReadLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readLine()).trimmed();
}

// The text "0403" gives 0x0403, which is 1027. A missing attribute, or one that is no hex number,
// gives -1, the value SerialNode starts with.
int HexAttribute(udev_device* device, const char* name)
{
    const char* text = udev_device_get_sysattr_value(device, name);
    if (!text)
        return -1;
    bool ok = false;
    const int value = QString::fromLatin1(text).toInt(&ok, 16);
    return ok ? value : -1;
}

QVector<SerialNode> UsbNodes()
{
    QVector<SerialNode> nodes;
    udev* context = udev_new();
    if (!context)
        return nodes;
    udev_enumerate* enumerate = udev_enumerate_new(context);
    if (enumerate) {
        udev_enumerate_add_match_subsystem(enumerate, "tty");
        udev_enumerate_scan_devices(enumerate);
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
            udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (!device)
                continue;
            const QString sysName = QString::fromLatin1(udev_device_get_sysname(device));
            const char* devNode = udev_device_get_devnode(device);
            if (devNode && (sysName.startsWith(QLatin1String("ttyUSB")) || sysName.startsWith(QLatin1String("ttyACM")))) {
                SerialNode node;
                node.name = QStringLiteral("cu.") + sysName;
                node.path = QString::fromLatin1(devNode);
                // The ids sit on the USB device, not on the interface between it and the tty. The
                // parent belongs to device and gets no unref of its own.
                udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
                if (usb) {
                    node.usbVendorId = HexAttribute(usb, "idVendor");
                    node.usbProductId = HexAttribute(usb, "idProduct");
                    const char* serial = udev_device_get_sysattr_value(usb, "serial");
                    if (serial)
                        node.usbSerial = QString::fromLatin1(serial);
                }
                nodes.append(node);
            }
            // Released last, since the strings read above belong to the udev objects; the node
            // holds copies by now.
            udev_device_unref(device);
        }
        udev_enumerate_unref(enumerate);
    }
    udev_unref(context);
    return nodes;
}

QVector<SerialNode> RfcommNodes()
{
    QVector<SerialNode> nodes;
    const QDir dev(QStringLiteral("/dev"));
    // QDir::System is needed because rfcomm nodes are character devices, which QDir::Files alone
    // does not list.
    const QStringList entries = dev.entryList(QStringList() << QStringLiteral("rfcomm*"), QDir::System | QDir::Files, QDir::Name);
    for (const QString& entry : entries) {
        const QString address = ReadLine(QStringLiteral("/sys/class/tty/") + entry + QStringLiteral("/address"));
        QString deviceName = SerialNodeDirectory::BlueZDeviceName(QStringLiteral("/var/lib/bluetooth"), address);
        // Without a stored name, rfcomm0 is listed as "cu.rfcomm0-Bluetooth".
        if (deviceName.isEmpty())
            deviceName = entry;
        SerialNode node;
        node.name = QStringLiteral("cu.") + deviceName + QStringLiteral("-Bluetooth");
        node.path = dev.filePath(entry);
        nodes.append(node);
    }
    return nodes;
}

} // namespace

QString SerialNodeDirectory::BlueZDeviceName(const QString& storageRoot, const QString& address)
{
    if (address.isEmpty())
        return QString();
    const QDir storage(storageRoot);
    const QStringList adapters = storage.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& adapter : adapters) {
        // BlueZ names its device folders in upper case, and the file system tells case apart.
        const QString info = storage.filePath(adapter + QLatin1Char('/') + address.toUpper() + QStringLiteral("/info"));
        if (!QFile::exists(info))
            continue;
        QSettings settings(info, QSettings::IniFormat);
        // Set before the first value is read, so that UTF-8 names are decoded as such.
        settings.setIniCodec("UTF-8");
        // Keys of the file's [General] section are the top-level keys here.
        const QString alias = settings.value(QStringLiteral("Alias")).toString();
        if (!alias.isEmpty())
            return alias;
        const QString name = settings.value(QStringLiteral("Name")).toString();
        if (!name.isEmpty())
            return name;
    }
    return QString();
}

QVector<SerialNode> SerialNodeDirectory::ListNodes()
{
    if (Source())
        return Source()();
    return UsbNodes() + RfcommNodes();
}

QString SerialNodeDirectory::PathForName(const QString& name)
{
    const QVector<SerialNode> nodes = ListNodes();
    // If two nodes share a name, the first one wins.
    for (const SerialNode& node : nodes) {
        if (node.name == name)
            return node.path;
    }
    return QString();
}

// Lets the tests set this up their own way; the product never changes it.
void SerialNodeDirectory::SetSource(std::function<QVector<SerialNode>()> source)
{
    Source() = std::move(source);
}

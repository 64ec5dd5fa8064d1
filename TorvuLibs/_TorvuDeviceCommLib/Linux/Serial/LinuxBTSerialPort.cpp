/*
 * Finds the node that belongs to a device name and has SerialPort open it, while GetPortName goes
 * on reporting the name asked for.
 */
#include "Serial/LinuxBTSerialPort.h"

#include <QDebug>

QString LinuxBTSerialPort::DeviceNameOfNode(const QString& nodeName)
{
    const int suffix = nodeName.indexOf(QLatin1String("-Blu"));
    if (suffix < 0)
        return nodeName.mid(3);
    // For "cu.Probe4-Bluetooth" the suffix is at 9, so six characters from index 3 give "Probe4".
    return nodeName.mid(3, suffix - 3);
}

bool LinuxBTSerialPort::OpenPort(const QString& deviceName)
{
    QStringList nodes;
    GetAvailablePortNames(nodes);
    mDeviceName = deviceName;
    qDebug("Opening Bluetooth Com Port '%s'", qPrintable(deviceName));
    QString chosen;
    if (!deviceName.isEmpty()) {
        // An exact device name wins over a node that merely contains it, so
        // "Probe4" never opens "Probe42".
        for (const QString& node : nodes) {
            if (DeviceNameOfNode(node) == deviceName) {
                chosen = node;
                break;
            }
        }
        for (int i = 0; chosen.isEmpty() && i < nodes.size(); ++i) {
            if (nodes.at(i).contains(deviceName))
                chosen = nodes.at(i);
        }
    }
    // Without a match chosen is empty and the path is the folder /dev/ itself, which cannot be
    // opened for writing, so the result is false.
    return SerialPort::OpenPort(chosen);
}

QString LinuxBTSerialPort::GetPortName()
{
    return mDeviceName;
}

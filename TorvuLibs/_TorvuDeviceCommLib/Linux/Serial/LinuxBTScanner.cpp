/*
 * Lists paired Bluetooth devices by filtering the serial node names anew on each
 * GetAvailableDevices call; starting or stopping a scan changes nothing. The name reported is the
 * one LinuxBTSerialPort::OpenPort takes to find the node again.
 */
#include "Serial/LinuxBTScanner.h"

#include <QStringList>
#include <algorithm>

#include "Serial/LinuxBTSerialPort.h"

namespace {

LinuxBTScanner* sInstance = nullptr;

// The maker's devices whose nodes lack the usual Bluetooth suffix.
const char* const kDeviceFragments[] = {"Halda", "OstraLinkAir", "Tethra2", "Polarimeter", "Spectrometer"};

} // namespace

IBTScanner* IBTScanner::GetInstance()
{
    return LinuxBTScanner::GetInstance();
}

void IBTScanner::FreeInstance()
{
    LinuxBTScanner::FreeInstance();
}

LinuxBTScanner* LinuxBTScanner::GetInstance()
{
    if (!sInstance)
        sInstance = new LinuxBTScanner;
    return sInstance;
}

void LinuxBTScanner::FreeInstance()
{
    delete sInstance;
    sInstance = nullptr;
}

// Offered with LinuxBTScanner's interface; only the tests ask for it.
bool LinuxBTScanner::StartScan()
{
    return true;
}

// Answers the scanner interface; a scan here ends by itself, nothing stops it.
bool LinuxBTScanner::StopScan()
{
    return true;
}

void LinuxBTScanner::GetAvailableDevices(QVector<BTDeviceInfo>& devices)
{
    QStringList nodes;
    SerialPort::GetAvailablePortNames(nodes);
    for (const QString& node : nodes) {
        if (!node.startsWith(QLatin1String("cu.")))
            continue;
        // The suffix must start past index 3, so that a name remains after "cu.":
        // "cu.Probe4-Bluetooth" has it at 9 and passes, "cu.-Bluetooth" has it at 3 and does not.
        bool qualifies = node.indexOf(QLatin1String("-Blu")) > 3;
        for (const char* fragment : kDeviceFragments) {
            if (!qualifies && node.contains(QLatin1String(fragment)))
                qualifies = true;
        }
        if (!qualifies)
            continue;
        const QString name = LinuxBTSerialPort::DeviceNameOfNode(node);
        // Entries the caller passes in count too, so a repeated call on the same vector adds no
        // duplicates, and two nodes with one device name give one entry.
        const bool known = std::any_of(devices.cbegin(), devices.cend(),
                                       [&](const BTDeviceInfo& info) { return info.mName == name; });
        if (!known) {
            BTDeviceInfo info;
            info.mName = name;
            info.mReserved = 0;
            info.mAvailable = true;
            info.mReservedFlag = false;
            devices.append(info);
        }
    }
    // Available devices come first, and names decide within each group.
    std::sort(devices.begin(), devices.end(), [](const BTDeviceInfo& a, const BTDeviceInfo& b) {
        if (a.mAvailable != b.mAvailable)
            return a.mAvailable;
        return a.mName < b.mName;
    });
}

// The new port is unopened and not kept here, so the caller owns it.
ISerialPort* LinuxBTScanner::CreateSerialPort()
{
    return new LinuxBTSerialPort;
}

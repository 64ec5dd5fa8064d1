#pragma once

#include "Serial/SerialPort.h"

// The serial port of a paired classic-Bluetooth device, opened by the
// device's name rather than its node.
class LinuxBTSerialPort : public SerialPort
{
public:
    LinuxBTSerialPort() = default;

    bool OpenPort(const QString& deviceName) override;
    using SerialPort::OpenPort;
    QString GetPortName() override;

    // The device name a "cu." node stands for: between "cu." and "-Blu", or
    // everything after "cu." without that suffix.
    static QString DeviceNameOfNode(const QString& nodeName);

private:
    QString mDeviceName;
};

#pragma once

namespace Zelka {

class IInterface;
class ISensor;

// The custom-timer interface, which gathers the digital probes of every interface.
class IDigitalInterface
{
public:
    virtual ~IDigitalInterface() = default;

    // Whether every probe the sensor uses sits on the given device.
    virtual bool AllProbesBelongToDevice(IInterface* hardwareInterface, ISensor* sensor) = 0;
};

} // namespace Zelka

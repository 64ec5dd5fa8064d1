#pragma once

#include "Zelka/ChannelType.h"

#include <QString>

namespace Zelka {

class IInterface;
class IOutput;
class ISensor;

// One port of an interface.
class IInterfaceChannel
{
public:
    virtual ~IInterfaceChannel() = default;

    virtual IInterface* GetInterface() const = 0;
    // The sensor plugged into it; null when none.
    virtual ISensor* GetSensor() const = 0;
    // The number by which its interface addresses it.
    virtual int GetChannelID() const = 0;

    // The text that identifies it to the user.
    virtual QString GetUniqueIDString() const = 0;
    virtual ChannelType::Enum GetChannelType() const = 0;
    // A probe or sensor was detected on it.
    virtual bool IsChannelConnected() const = 0;
    virtual bool IsVisibleAnalogChannel() const = 0;
    // The digital adapter that owns this wired digital input, and the input's position; null when none.
    virtual ISensor* GetDigitalAdapter(int& position) = 0;
    // Has its interface create the sensor of that datasheet id on it; false when refused.
    virtual bool AddSensor(int sensorId) = 0;
    // The output on it; null when it has none.
    virtual IOutput* GetOutput() const = 0;
};

} // namespace Zelka

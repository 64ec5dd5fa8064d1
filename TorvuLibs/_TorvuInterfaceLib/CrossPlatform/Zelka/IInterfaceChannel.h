#pragma once

namespace Zelka {

class IInterface;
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
};

} // namespace Zelka

#pragma once

#include "Zelka/ICustomTimer.h"
#include "Zelka/ZelkaCollections.h"

#include <QString>

namespace Zelka {

class IInterface;
class ISensor;

// The custom-timer interface, which gathers the digital probes of every interface.
class IDigitalInterface
{
public:
    // The sensors that time digital events by their datasheet.
    virtual SensorCollection GetUserTimers() = 0;
    virtual CustomTimerCollection GetCustomTimers() = 0;
    // A new, empty custom timer; null when none could be made.
    virtual ICustomTimer* CreateCustomTimer(const QString& name) = 0;
    // Hides the timer (keep) or deletes it.
    virtual bool RemoveCustomTimer(ICustomTimer* timer, bool keep) = 0;
    virtual bool RestoreCustomTimer(ICustomTimer* timer) = 0;
    virtual bool DeleteRemovedCustomTimer(ICustomTimer* timer) = 0;
    // The older-catalogue digital channels of every interface.
    virtual InterfaceChannelCollection GetAllDigitalChannels() = 0;
    // Whether every probe the sensor uses sits on the given device.
    virtual bool AllProbesBelongToDevice(IInterface* hardwareInterface, ISensor* sensor) = 0;
    virtual bool HasPhotogates() = 0;
    virtual int NumPhotogates() = 0;
    virtual int NumInterfacePhotogates(IInterface* hardwareInterface, bool includeAdapters) = 0;

    virtual ~IDigitalInterface() = default;
};

} // namespace Zelka

#pragma once

#include "Zelka/AccessoryDeviceType.h"

#include <QMap>

class TorvuOutput;

namespace Zelka {
class IHardwareAccessory;
class IInterface;
class IOutput;
} // namespace Zelka

// The accessories of one wireless interface by kind, in key order. Fan and
// motor entries are the accessory face of their output; launcher and vector
// display entries are BLEAccessory objects, which the map owns. An output that
// also sits on one of the interface's channels belongs to the interface, which
// takes it out of the map before the map goes; outputs held by the map alone
// are deleted with it.
class HWAccessoryMap : public QMap<Zelka::AccessoryDeviceType::Enum, Zelka::IHardwareAccessory*>
{
public:
    HWAccessoryMap() = default;
    ~HWAccessoryMap();
    HWAccessoryMap(const HWAccessoryMap&) = delete;
    HWAccessoryMap& operator=(const HWAccessoryMap&) = delete;

    // Asks for every entry but the excluded output whether it may go; false at the first referenced
    // entry or refusal (nothing is asked about a referenced one).
    bool AccessoriesMayBeRemoved(Zelka::IInterface* hardwareInterface, Zelka::IOutput* excluded) const;
    // Something holds the entry of that kind; false without one.
    bool AccessoryHasReferences(Zelka::AccessoryDeviceType::Enum type) const;
    // Takes out the fan or motor entry that the output's device type selects; null when there is none.
    Zelka::IHardwareAccessory* RemoveOutputFromMap(Zelka::IOutput* output);
    // The fan or motor output kept under that kind; null for other kinds or without an entry.
    TorvuOutput* GetOutputFromMap(Zelka::AccessoryDeviceType::Enum type) const;
};

#pragma once

#include <QtGlobal>

namespace Zelka {

// The kind of an accessory attached to a wireless interface.
struct AccessoryDeviceType
{
    enum Enum : qint32 {
        NoAccessory = 0,
        BreezelFan = 1,
        LobrexLauncher = 2,
        VectrolDisplay = 3,
        RotavoMotor = 4,
    };
};

} // namespace Zelka

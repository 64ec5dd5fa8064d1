#pragma once

#include "Colors/ZColor.h"

#include <QString>

namespace ZData {

struct InterfaceType
{
    enum Enum : qint32 {
        NoInterface = 0,
        WirelessHeartRate = 24,
        WirelessSensorAdapter3 = 1024,
        // The motion cart; red or blue by its subtype.
        WirelessRoverly = 1029,
        WirelessActuna = 1057,
        WirelessGeigerCounter = 1064,
        WirelessSensorLast = 1279,
    };

    static bool IsWirelessSensorInterface6(Enum type) { return type >= 1024 && type <= 1279; }
    static bool IsWirelessSensorInterface(Enum type)
    {
        return type == WirelessHeartRate || IsWirelessSensorInterface6(type);
    }
    static bool IsConfigurableWirelessSensorInterface(Enum type)
    {
        return type == WirelessSensorAdapter3 || type == WirelessActuna;
    }
    static bool IsNonConfigurableWirelessSensorInterface(Enum type)
    {
        return IsWirelessSensorInterface(type) && !IsConfigurableWirelessSensorInterface(type);
    }
    static bool InterfaceDisdainsCommonSamplingRate(Enum type) { return type == WirelessGeigerCounter; }
    // Takes a sensor id, not an interface type.
    static bool InterfaceSensorPrefersNotToLogRemoteData(int sensorId) { return sensorId == 2086; }
};

struct InterfaceSubType
{
    enum Enum : qint32 { None = 0, RedRoverly = 1, BlueRoverly = 2 };
    static const QString names[3];
};

// The interface family a user worked with last.
struct HardwareType
{
    enum Enum : qint32 { None = 0, Trelis = 1, Kessa = 2, Kiral = 3 };
};

// The preferred measurement colours of the red and the blue motion cart.
constexpr ZColor RoverlyColorRed(0xFFFF0000u);
constexpr ZColor RoverlyColorBlue(0xFF0000FFu);

} // namespace ZData

#pragma once

#include "Colors/ZColor.h"
#include "Enumerations/ZSensorID.h"

#include <QString>

namespace ZData {

struct InterfaceType
{
    // The numbers are written into experiment files and come from the devices: never renumber.
    enum Enum : qint32 {
        NoInterface = 0,
        // The wired digital adapters, gathered in one pseudo-interface.
        DigitalAdapters = 1,
        AnalogAdapter = 2,
        CordelLink = 3,
        VoltrinLink = 4,
        RovantLogger = 5,
        RVNLogger = 6,
        OstraLink = 7,
        OstraKDP = 8,
        Kiral = 9,
        Kessa = 10,
        QZFGenerator = 11,
        OOSpectrometer = 12,
        QuentaUniversal = 13,
        Computer = 14,
        // The custom timers built from digital inputs.
        DigitalInterface = 15,
        OstraLinkAir = 16,
        Tethra2 = 17,
        OhausBalance = 18,
        ForceAcceleration = 19,
        Spectrometer = 20,
        Polarimeter = 21,
        HaldaUniversal = 22,
        OnBoardSensors = 23,
        // A standard Bluetooth heart-rate belt, not one of the maker's devices.
        WirelessHeartRate = 24,
        // One tablet under two product ids.
        OstraQri = 25,
        OstraQriSecond = 26,
        OstraQri2 = 28,
        // The maker's wireless sensors and devices: 1024 to 1279.
        WirelessSensorFirst = 1024,
        // The wireless sensor-port adapter, whose channels take wired sensors.
        WirelessSensorAdapter3 = 1024,
        WirelessTemperature = 1025,
        WirelessPH = 1026,
        // The motion cart; red or blue by its subtype.
        WirelessRoverly = 1029,
        WirelessVoltage = 1031,
        WirelessCurrent = 1032,
        WirelessCurrentModule = 1035,
        WirelessWeather = 1036,
        WirelessLightSource = 1037,
        WirelessRotaryMotion = 1041,
        WirelessAccelerationAltitude = 1047,
        WirelessPholex = 1048,
        WirelessDiffraction = 1050,
        WirelessACDCModule = 1051,
        WirelessSound = 1052,
        WirelessMotorController = 1054,
        WirelessProgna = 1056,
        WirelessActuna = 1057,
        WirelessForcePlatform = 1059,
        WirelessForcePlatform2Axis = 1060,
        WirelessEKG = 1063,
        WirelessGeigerCounter = 1064,
        WirelessMeltTemperature = 1065,
        WirelessCharge = 1068,
        WirelessSensorLast = 1279,
    };

    static bool IsWirelessSensorInterface6(Enum type)
    {
        return type >= WirelessSensorFirst && type <= WirelessSensorLast;
    }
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
    static bool InterfaceSensorPrefersNotToLogRemoteData(int sensorId)
    {
        return sensorId == SensorID::NoRemoteLogSensor;
    }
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

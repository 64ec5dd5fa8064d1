#pragma once

#include "Colors/ZColor.h"
#include "Enumerations/ZSensorID.h"

#include <QString>

#include <cstddef>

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
        WirelessPressure = 1027,
        WirelessForceAcceleration = 1028,
        // The motion cart; red or blue by its subtype.
        WirelessRoverly = 1029,
        WirelessLight = 1030,
        WirelessVoltage = 1031,
        WirelessCurrent = 1032,
        WirelessConductivity = 1033,
        WirelessCO2 = 1034,
        WirelessCurrentModule = 1035,
        WirelessWeather = 1036,
        WirelessLightSource = 1037,
        WirelessColorimeter = 1038,
        WirelessLoadCell = 1039,
        WirelessBloodPressure = 1040,
        WirelessRotaryMotion = 1041,
        WirelessMotion = 1042,
        WirelessDropCounter = 1043,
        WirelessMagneticField = 1044,
        WirelessOpticalDissolvedOxygen = 1045,
        WirelessFastTemperature = 1046,
        WirelessAccelerationAltitude = 1047,
        WirelessPholex = 1048,
        WirelessOxygenGas = 1049,
        WirelessDiffraction = 1050,
        WirelessACDCModule = 1051,
        WirelessSound = 1052,
        WirelessMotorController = 1054,
        WirelessSoilMoisture = 1055,
        WirelessProgna = 1056,
        WirelessActuna = 1057,
        WirelessSpirometer = 1058,
        WirelessForcePlatform = 1059,
        WirelessForcePlatform2Axis = 1060,
        WirelessPolarimeter = 1062,
        WirelessEKG = 1063,
        WirelessGeigerCounter = 1064,
        WirelessMeltTemperature = 1065,
        WirelessCarbonMonoxide = 1066,
        WirelessAirQuality = 1067,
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

// The interface family a user worked with last, as the setting keeps it: its own
// numbers, not the interface types' (Kessa is 2 here and type 10).
struct HardwareType
{
    enum Enum : qint32 { None = 0, Trelis = 1, Kessa = 2, Kiral = 3 };
};

// The family an interface belongs to when the manager refuses one that does not go
// with the current one; the numbers are those its log line gives.
struct InterfaceFamily
{
    enum Enum : qint32 { Other = 0, Kessa = 1, Kiral = 2, Quenta = 3 };
};

// The channel layout an imported older file is mapped onto: the channel count and
// the first channel of each kind (-1: none).
struct InterfaceImportLayout
{
    int channels;
    int firstTrelis;
    int firstAnalog;
    int firstDigital;
    int firstOutputVoltage;
};

// What the program knows of one interface type: one row per type, found by
// DescribeInterfaceType. The decisions that differ by type read these facts; the
// classes, the drivers and the detection probes are the interface library's
// (TorvuInterfaceFactory). Block coding keeps its own ordered list of the types it
// does not take (SenseAndControlViewModel::kUnsupportedInterfaceTypes).
struct InterfaceTypeInfo
{
    enum Flag : quint32 {
        // The maker's USB product id gives the type (TorvuInterface::ProductIDToIfaceID).
        FoundByProductID = 1u << 0,
        // An interface of the type waiting for its device is offered an unused USB
        // device of the product id (RedetectUnusedTorvuUsbDevice).
        RedetectedByProductID = 1u << 1,
        // TorvuInterface::IsTrelisInterfaceType: the wired-port and wireless interfaces.
        Trelis = 1u << 2,
        // TorvuHardware::IsTrelisType, the family of the refusal rule: the above, the
        // balance and the polarimeter.
        TrelisFamily = 1u << 3,
        // Does not count as found hardware at auto-detection.
        Auxiliary = 1u << 4,
        // Never becomes the current type (SetCurrentInterface).
        NeverCurrent = 1u << 5,
        // Takes no qualifier in the interface names (GenerateUniqueInterfaceIDStrings).
        NoQualifier = 1u << 6,
        // Alone in a start, it starts at once, without the frame sync.
        StartsWithoutSync = 1u << 7,
        // When it was the current type, a reset puts one back to wait for its device.
        WaitsAfterReset = 1u << 8,
        // Has a display-name tag in the hardware strings.
        Named = 1u << 9,
        // The application refuses the type (the shim's support query).
        NotInApplication = 1u << 10,
    };

    InterfaceType::Enum type;
    quint32 flags;
    // The maker's USB product id of the device, 0 for none.
    int productId;
    InterfaceFamily::Enum family;
    // The display-name tag when it is not "Interface" and the number.
    const char* tag;
    // channels -1: an imported file is not mapped onto this type.
    InterfaceImportLayout importLayout;

    constexpr bool Has(Flag flag) const { return (flags & flag) != 0; }
    // Kiral and Kessa, the older interfaces on serial lines.
    constexpr bool IsJX() const { return family == InterfaceFamily::Kessa || family == InterfaceFamily::Kiral; }
};

namespace InterfaceTypeRows {

using T = InterfaceType;
using I = InterfaceTypeInfo;
using F = InterfaceFamily;
constexpr InterfaceImportLayout kNoLayout{-1, -1, -1, -1, -1};
constexpr quint32 kUsb = I::FoundByProductID | I::RedetectedByProductID;
constexpr quint32 kTrelis = I::Trelis | I::TrelisFamily;
constexpr quint32 kWireless = kTrelis | I::Named;

// Sorted by type; a wireless number without a row is described by kWirelessRow.
inline constexpr InterfaceTypeInfo kRows[] = {
    {T::NoInterface, I::NoQualifier | I::Named, 0, F::Other, "NoInterface", kNoLayout},
    {T::DigitalAdapters,
     I::Auxiliary | I::NeverCurrent | I::NoQualifier | I::Named,
     0,
     F::Other,
     "DigitalAdapter",
     {0, -1, -1, -1, -1}},
    {T::AnalogAdapter, I::NeverCurrent | I::NoQualifier | I::Named, 0, F::Other, "AnalogAdapter", kNoLayout},
    {T::CordelLink, kUsb | kTrelis | I::StartsWithoutSync | I::Named, 2, F::Other, nullptr, {1, -1, -1, -1, -1}},
    {T::VoltrinLink, kUsb | kTrelis | I::Named, 5, F::Other, nullptr, kNoLayout},
    {T::RovantLogger, kUsb | kTrelis | I::StartsWithoutSync | I::Named, 3, F::Other, nullptr, kNoLayout},
    {T::RVNLogger, kUsb | kTrelis | I::Named, 6, F::Other, nullptr, {8, -1, -1, -1, -1}},
    {T::OstraLink, kUsb | kTrelis | I::Named, 9, F::Other, nullptr, kNoLayout},
    {T::OstraKDP, kUsb | kTrelis | I::Named, 8, F::Other, nullptr, kNoLayout},
    {T::Kiral, kUsb | I::WaitsAfterReset | I::Named | I::NotInApplication, 257, F::Kiral, nullptr, {10, -1, 0, 5, 3}},
    {T::Kessa, I::WaitsAfterReset | I::Named | I::NotInApplication, 0, F::Kessa, nullptr, {5, -1, 0, 3, -1}},
    {T::QZFGenerator, kUsb | I::NeverCurrent | I::NoQualifier | I::Named, 10, F::Other, nullptr, kNoLayout},
    {T::OOSpectrometer, I::NoQualifier | I::Named, 0, F::Other, "Spectrometer", kNoLayout},
    {T::QuentaUniversal,
     kUsb | kTrelis | I::StartsWithoutSync | I::Named | I::NotInApplication,
     12,
     F::Quenta,
     nullptr,
     {52, 0, 4, 23, 11}},
    {T::Computer, I::Auxiliary | I::NeverCurrent | I::NoQualifier, 0, F::Other, nullptr, kNoLayout},
    {T::DigitalInterface, I::NoQualifier, 0, F::Other, nullptr, {0, -1, -1, -1, -1}},
    {T::OstraLinkAir, kUsb | kTrelis | I::Named, 13, F::Other, nullptr, kNoLayout},
    {T::Tethra2, kUsb | kTrelis | I::StartsWithoutSync | I::Named, 11, F::Other, nullptr, kNoLayout},
    {T::OhausBalance, I::TrelisFamily | I::Named, 0, F::Other, "Balance", kNoLayout},
    {T::ForceAcceleration, I::FoundByProductID | I::Named, 128, F::Other, nullptr, kNoLayout},
    {T::Spectrometer, I::FoundByProductID | I::Named | I::NotInApplication, 32, F::Other, nullptr, kNoLayout},
    {T::Polarimeter, I::FoundByProductID | I::TrelisFamily | I::Named, 33, F::Other, nullptr, kNoLayout},
    {T::HaldaUniversal, I::FoundByProductID | kTrelis | I::Named, 14, F::Quenta, nullptr, {14, 0, 2, 6, 8}},
    {T::OnBoardSensors, I::Auxiliary, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessHeartRate, I::Named, 0, F::Other, nullptr, kNoLayout},
    {T::OstraQri, kUsb | kTrelis | I::Named, 15, F::Other, nullptr, kNoLayout},
    // Shares the name of the tablet's first product id.
    {T::OstraQriSecond, kUsb | kTrelis | I::Named, 16, F::Other, "Interface25", kNoLayout},
    {T::OstraQri2, kUsb | kTrelis | I::Named, 17, F::Other, nullptr, kNoLayout},
    // A wireless device's product id is its type, found by the range; only the
    // adapter is offered again by it.
    {T::WirelessSensorAdapter3, kWireless | I::RedetectedByProductID, 1024, F::Other, nullptr, kNoLayout},
    {T::WirelessTemperature, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessPH, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessPressure, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessForceAcceleration, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessRoverly, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessLight, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessVoltage, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessCurrent, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessConductivity, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessCO2, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessCurrentModule, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessWeather, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessLightSource, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessColorimeter, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessLoadCell, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessBloodPressure, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessRotaryMotion, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessMotion, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessDropCounter, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessMagneticField, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessOpticalDissolvedOxygen, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessFastTemperature, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessAccelerationAltitude, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessPholex, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessOxygenGas, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessDiffraction, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessACDCModule, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessSound, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessMotorController, kTrelis, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessSoilMoisture, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessProgna, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessActuna, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessSpirometer, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessForcePlatform, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessForcePlatform2Axis, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessPolarimeter, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessEKG, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessGeigerCounter, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessMeltTemperature, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessCarbonMonoxide, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessAirQuality, kWireless, 0, F::Other, nullptr, kNoLayout},
    {T::WirelessCharge, kWireless, 0, F::Other, nullptr, kNoLayout},
};

// Any other number of the wireless range: one of the maker's devices the hardware
// strings do not name.
inline constexpr InterfaceTypeInfo kWirelessRow{T::WirelessSensorLast, kTrelis, 0, F::Other, nullptr, kNoLayout};
// A number no device has.
inline constexpr InterfaceTypeInfo kUnknownRow{T::NoInterface, 0, 0, F::Other, nullptr, kNoLayout};

constexpr bool Sorted()
{
    for (std::size_t i = 1; i < sizeof(kRows) / sizeof(kRows[0]); ++i)
        if (kRows[i - 1].type >= kRows[i].type)
            return false;
    return true;
}
static_assert(Sorted(), "one row per interface type, in the order of the numbers");

} // namespace InterfaceTypeRows

// The row of a type; null for a number no device has.
constexpr const InterfaceTypeInfo* FindInterfaceTypeInfo(int type)
{
    for (const InterfaceTypeInfo& row : InterfaceTypeRows::kRows)
        if (row.type == type)
            return &row;
    if (type >= InterfaceType::WirelessSensorFirst && type <= InterfaceType::WirelessSensorLast)
        return &InterfaceTypeRows::kWirelessRow;
    return nullptr;
}

// The row of a type; a row of no facts for a number no device has.
constexpr const InterfaceTypeInfo& DescribeInterfaceType(int type)
{
    const InterfaceTypeInfo* row = FindInterfaceTypeInfo(type);
    return row ? *row : InterfaceTypeRows::kUnknownRow;
}

// The preferred measurement colours of the red and the blue motion cart.
constexpr ZColor RoverlyColorRed(0xFFFF0000u);
constexpr ZColor RoverlyColorBlue(0xFF0000FFu);

} // namespace ZData

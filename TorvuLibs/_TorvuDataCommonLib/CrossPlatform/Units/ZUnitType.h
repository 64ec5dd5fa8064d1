/*
 * Defines the integer unit codes, the choice of unit system, and the pair of code and display name
 * used to present a unit.
 */
#pragma once

#include <QList>
#include <QString>

namespace ZData {

// A unit code: group << 8 | index; -1 is no unit, group 0x80 a custom unit.
struct UnitType
{
    enum Enum : qint32 {
        None = -1,
        Unitless = 0,
        Seconds = 0x0100,
        Milliseconds = 0x0101,
        Microseconds = 0x0102,
        Minutes = 0x0103,
        Hours = 0x0104,
        Days = 0x0105,
        Hertz = 0x1F00,
        KiloHertz = 0x1F01,
        MegaHertz = 0x1F02,
        GigaHertz = 0x1F03,
        Custom = 0x8000,
    };

    // Compares the group byte alone, so 0x8005 is custom as well as 0x8000; None masks to 0xFF00
    // and is not.
    static bool IsCustomUnitType(Enum unit) { return (static_cast<qint32>(unit) & 0xFF00) == 0x8000; }
};

struct UnitFormat
{
    enum Enum : qint32 { Metric = 0, USCustomary = 1 };
};

struct UnitInfo
{
    UnitInfo() = default;
    UnitInfo(UnitType::Enum unit, const QString& unitName) : id(unit), name(unitName) {}

    UnitType::Enum id = UnitType::None;
    QString name;
};

} // namespace ZData

#pragma once

#include <QString>

namespace ZData {

// How a trigger fires; the names are the texts experiment documents use.
struct TriggerMode
{
    enum Enum : qint32 {
        None = 0,
        Immediate = 1,
        PositiveEdge = 2,
        NegativeEdge = 3,
        IsAbove = 4,
        IsBelow = 5,
        Equals = 6,
    };
    static const QString names[7];
};

} // namespace ZData

// The mode's name, "***Bad value***" for a number that is no mode.
QString TriggerModeToString(ZData::TriggerMode::Enum mode);

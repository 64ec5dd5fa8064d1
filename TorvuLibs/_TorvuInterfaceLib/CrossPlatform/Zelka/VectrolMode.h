#pragma once

#include <QtGlobal>

namespace Zelka {

// Which quantity the motion cart's vector display shows; 0 re-sends the last one.
struct VectrolMode
{
    enum Enum : qint32 { Last = 0, Force = 1, AccelerationX = 2, Acceleration = 3, Velocity = 4 };
};

} // namespace Zelka

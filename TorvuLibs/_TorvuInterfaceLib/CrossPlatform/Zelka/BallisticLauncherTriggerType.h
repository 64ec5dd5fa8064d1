#pragma once

#include <QtGlobal>

namespace Zelka {

// When the cart's launcher fires: after a distance or after a time.
struct BallisticLauncherTriggerType
{
    enum Enum : qint32 { None = 0, Distance = 1, Time = 2 };
};

} // namespace Zelka

#pragma once

#include <QtGlobal>

namespace Zelka {

// The id of an output datasheet in the catalogue. 7 is the fan accessory's
// output, 12 the cart motor accessory's output.
struct OutputDeviceType
{
    enum Enum : qint32 {};
};

} // namespace Zelka

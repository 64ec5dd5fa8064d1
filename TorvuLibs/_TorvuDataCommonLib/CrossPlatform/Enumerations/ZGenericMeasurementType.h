#pragma once

#include <QtGlobal>

namespace ZData {

// A generic kind of measurement; the numbers are the "ID"s the datasheet
// catalogue gives its generic measurements. 0 is none.
struct GenericMeasurementType
{
    enum Enum : qint32 { None = 0 };
};

} // namespace ZData

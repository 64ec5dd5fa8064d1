#pragma once

#include "Sources/IDataMeasurement.h"

namespace ZData {

// A code output of a block program, as the block-coding code holds it.
class ISenseAndControlMeasurement : public IDataMeasurement
{
};

} // namespace ZData

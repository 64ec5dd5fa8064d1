#pragma once

#include "Bundles/IDataBundle.h"

namespace ZData {

// The bundle of an x input and a y input.
class IDataBundle2D : public IDataBundle
{
public:
    ~IDataBundle2D() override = default;

    // The points of count rows from start; a count reaching past the shorter
    // input is lowered, and both vectors end with that many values.
    virtual DataError::Enum GetDataPointRangeAtIndex(unsigned int start, unsigned int& count,
                                                     QVector<ZDataValue>& xs, QVector<ZDataValue>& ys) const = 0;
};

} // namespace ZData

#pragma once

#include "Identifiers/ExperimentUID.h"

#include <QVariant>

namespace ZData {

// Read access to one run or trial row. Not deleted through this interface: its
// creator destroys it as the concrete type.
class IDataParameterRowAccessor
{
public:
    // 0, or 5 without a row, 6 when the row has no cell for the parameter.
    virtual int GetDataParameterRowValue(ExperimentUID parameter, QVariant& out) const = 0;

protected:
    ~IDataParameterRowAccessor() = default;
};

} // namespace ZData

#pragma once

namespace ZData {

// The data-set control of a data measurement.
class IDataControl
{
public:
    virtual ~IDataControl() = default;
    // Removes every data set of the measurement; 0 on success.
    virtual int RemoveAllDataSets() = 0;
};

} // namespace ZData

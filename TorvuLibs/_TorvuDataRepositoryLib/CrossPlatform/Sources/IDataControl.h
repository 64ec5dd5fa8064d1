#pragma once

#include "Enumerations/ZDataParameter.h"
#include "Identifiers/ExperimentUID.h"

namespace ZData {

// The data-set control of a data measurement.
class IDataControl
{
public:
    virtual ~IDataControl() = default;
    // Creates the measurement's data set of that id; 0 on success. The last two arguments have no effect.
    virtual int CreateDataSet(const ExperimentUID& id, unsigned int groupNumber, DataParameter::DataGroup::Enum group,
                              unsigned int storageHint, double, bool) = 0;
    // Removes one data set; 0 on success.
    virtual int RemoveDataSet(const ExperimentUID& id) = 0;
    // Removes every data set of the measurement; 0 on success.
    virtual int RemoveAllDataSets() = 0;
};

} // namespace ZData

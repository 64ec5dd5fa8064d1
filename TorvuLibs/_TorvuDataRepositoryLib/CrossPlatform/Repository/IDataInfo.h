#pragma once

#include "Enumerations/ZDataParameter.h"

#include <QString>

namespace ZData {

// A data set as its readers see it.
class IDataInfo
{
public:
    virtual ~IDataInfo() = default;
    virtual QString GetName() const = 0;
    virtual DataParameter::DataGroup::Enum GetDataGroup() const = 0;
    virtual unsigned int GetDataGroupNumber() const = 0;
};

} // namespace ZData

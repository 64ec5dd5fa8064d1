#pragma once

#include "Units/ZUnitType.h"

#include <QList>

namespace ZData {

// A data source of the repository, as far as the calculator reads it.
class IDataSource
{
public:
    virtual ~IDataSource() = default;
    virtual UnitType::Enum GetDefaultUnit() const = 0;
    virtual void GetListOfValidUnits(QList<UnitInfo>& units) const = 0;
};

} // namespace ZData

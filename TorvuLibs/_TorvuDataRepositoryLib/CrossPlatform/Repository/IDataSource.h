#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Units/ZUnitType.h"

#include <QList>

namespace ZData {

// A data source of the repository, as far as the calculator reads it.
class IDataSource
{
public:
    virtual ~IDataSource() = default;
    virtual DataSourceType::Enum GetDataSourceType() const = 0;
    // Whether the source keeps one data set per run.
    virtual bool DataSetsTrackRuns() const = 0;
    virtual UnitType::Enum GetDefaultUnit() const = 0;
    virtual void GetListOfValidUnits(QList<UnitInfo>& units) const = 0;
};

} // namespace ZData

#pragma once

#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZDataKinds.h"
#include "Identifiers/ExperimentUID.h"
#include "Units/ZUnitType.h"

#include <QList>
#include <QString>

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

    virtual ExperimentUID GetDataSourceID() const { return NullDataSourceID; }
    virtual QString GetLongName() const { return QString(); }
    virtual void SetLongName(const QString&) {}
    virtual void SetVisible(bool) {}
    // An internal source is never offered to the user.
    virtual void SetInternal(bool) {}
};

} // namespace ZData

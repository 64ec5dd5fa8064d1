#pragma once

#include "Identifiers/ExperimentUID.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Sources/IDataSource.h"

#include <QList>

namespace ZData {

// A bit mask choosing data sets.
struct DataSetFilter
{
    enum Enum : qint32 {
        // Every set whose own identifier is not the automatic set's.
        NormalSets = 1,
        // The set kept under the automatic set's key.
        AutomaticSet = 8,
        // With NormalSets in the ordered views of a group: leaves out the monitoring run.
        ExcludeMonitorRun = 4096,
        AllSets = 13,
    };
};

// A data source that owns data sets.
class IDataMeasurement : public IDataSource
{
public:
    // The values of a data set; null when the measurement has no set of that id.
    virtual IDataRead* GetData(const ExperimentUID& id) const = 0;
    virtual IDataInfo* GetDataInfo(const ExperimentUID& id) const = 0;
    virtual void GetDataSetIDList(QList<ExperimentUID>& ids, DataSetFilter::Enum filter) const = 0;

    // A data set came back, or was renamed, so that lists of the measurement's sets refresh.
    ZEvent<IDataMeasurement&, ZDataSetUndeletedEventArgs&> DataSetRecoveredEvent;
};

} // namespace ZData

#pragma once

#include "Identifiers/ExperimentUID.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Sources/IDataSource.h"

#include <QList>

namespace ZData {

// A bit mask choosing data sets: 1 the normal sets, 13 all of them.
struct DataSetFilter
{
    enum Enum : qint32 {};
};

// A data source that owns data sets.
class IDataMeasurement : public IDataSource
{
public:
    // The values of a data set; null when the measurement has no set of that id.
    virtual IDataRead* GetData(const ExperimentUID& id) const = 0;
    virtual IDataInfo* GetDataInfo(const ExperimentUID& id) const = 0;
    virtual void GetDataSetIDList(QList<ExperimentUID>& ids, DataSetFilter::Enum filter) const = 0;
};

} // namespace ZData

#pragma once

#include "Sources/IDataMeasurement.h"

namespace ZData {

// Histogram or FFT snapshots computed from another source, one data set each.
class ISnapshotMeasurement : public IDataMeasurement
{
public:
    // A null id becomes a new one, written back, so that a pair of measurements can share it.
    virtual void CreateDataSet(const QString& name, ExperimentUID& id, unsigned int number) = 0;
    virtual void DeleteDataSet(const ExperimentUID& id, bool keepForRecovery) = 0;
    virtual void RecoverDataSet(const ExperimentUID& id) = 0;
    virtual MeasurementSnapshotType::Enum GetMeasurementSnapshotType() const = 0;
};

} // namespace ZData

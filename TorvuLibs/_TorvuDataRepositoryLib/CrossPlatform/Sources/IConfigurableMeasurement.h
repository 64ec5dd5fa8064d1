#pragma once

#include "Sources/IDataMeasurement.h"

namespace ZData {

// A user-defined measurement whose character is given when it is made; its
// data sets are made by the caller and filled through their edit interface.
class IConfigurableMeasurement : public IDataMeasurement
{
public:
    // A null id becomes a new one, written back.
    virtual void CreateDataSet(ExperimentUID& id) = 0;
    // The run's set; id stays null when the measurement does not hold sets by run number or the run is unknown.
    virtual void CreateDataSet(ExperimentUID& id, unsigned int runNumber) = 0;
    // "%1" in the name stands for the number.
    virtual void CreateDataSet(ExperimentUID& id, const QString& name, unsigned int number) = 0;
    virtual void DeleteDataSet(const ExperimentUID& id, bool keepForRecovery) = 0;
    virtual void RecoverDataSet(const ExperimentUID& id) = 0;
};

} // namespace ZData

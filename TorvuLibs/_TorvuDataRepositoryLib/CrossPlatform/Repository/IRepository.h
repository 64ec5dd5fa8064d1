#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZDataParameter.h"
#include "Identifiers/ExperimentUID.h"

#include <QString>

class ZDataSet;

namespace ZCalculationSupport {
class ICalculationServices;
}

namespace ZData {

class IDataMeasurement;
class IDataSource;

// The data repository as its clients reach it.
class IRepository
{
public:
    virtual ~IRepository() = default;
    virtual IDataSource* GetDataSource(const ExperimentUID& id) = 0;
    virtual IDataMeasurement* GetDataMeasurement(const ExperimentUID& id) const = 0;
    // The calculator's services while it runs (not owned); dropped again when it stops.
    virtual void RegisterCalculationServices(ZCalculationSupport::ICalculationServices*) {}
    virtual void UnregisterCalculationServices() {}

    // Calculation data sources: created here, owned by the repository once added.
    virtual IDataSource* CreateCalculationMeasurement(const QString&) { return nullptr; }
    virtual IDataSource* CreateCalculationMeasurement(const QString&, DataSourceType::Enum, const ExperimentUID&)
    {
        return nullptr;
    }
    virtual IDataSource* CreateModelRange(const QString&, double, double, int) { return nullptr; }
    virtual IDataSource* CreateImmediateCalculation(const QString&) { return nullptr; }
    virtual void AddDataSource(IDataSource*) {}
    virtual bool RemoveDataSource(const ExperimentUID&, bool) { return false; }
    virtual bool RecoverDataSource(const ExperimentUID&) { return false; }

    // The data source whose name under the naming convention equals the text; the calculator passes 2.
    virtual IDataSource* FindDataSource(const QString&, int) { return nullptr; }
    // The data set of a data measurement in a data group (a run, say); the null set id when there is none.
    virtual ExperimentUID GetDataSetIDFromDataGroupID(const ExperimentUID& sourceID,
                                                      DataParameter::DataGroup::Enum group, unsigned int number);
    // A data set of a data measurement (the kinds that hold recorded sets); null when either is gone.
    virtual ZDataSet* GetActualDataSet(const ExperimentUID& measurementID, const ExperimentUID& setID) const
    {
        return nullptr;
    }
};

// The running repository; null before it starts.
IRepository* Repository();
// The repository registers itself here while it runs (and null when it stops).
void RegisterRepository(IRepository* repository);

} // namespace ZData

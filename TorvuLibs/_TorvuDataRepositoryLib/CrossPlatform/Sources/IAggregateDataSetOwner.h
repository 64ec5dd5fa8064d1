#pragma once

#include "Enumerations/ZDataParameter.h"
#include "Identifiers/ExperimentUID.h"
#include "Tokens/ZDataToken.h"

#include <QList>

namespace ZData {

class IDataMeasurement;

// A measurement that collects chosen runs or trials into aggregate data sets.
// id names the aggregate, set a data set to aggregate. Results are 0 on
// success, 16 for an unknown aggregate, 15 for a data group without sets, 17
// for an empty removal list, or the aggregate's own code.
class IAggregateDataSetOwner
{
public:
    virtual IDataMeasurement* GetAggregateDataSetMeasurement() const = 0;
    // The null token when nothing was made.
    virtual ZDataToken CreateAggregateDataSet(const ExperimentUID& id, bool hidden) = 0;
    virtual int DeleteAggregateDataSet(const ExperimentUID& id) = 0;
    virtual int SetAggregateDataSetUsesRunMappingForTrialData(const ExperimentUID& id, bool uses) = 0;
    virtual int AddDataSetToAggregateDataSet(const ExperimentUID& id, const ExperimentUID& set) = 0;
    virtual int AddDataSetsToAggregateDataSet(const ExperimentUID& id, const QList<ExperimentUID>& sets) = 0;
    virtual int AddGroupDataSetsToAggregateDataSet(const ExperimentUID& id,
                                                   DataParameter::DataGroup::Enum group) = 0;
    virtual int RemoveDataSetFromAggregateDataSet(const ExperimentUID& id, const ExperimentUID& set, bool keep) = 0;
    virtual int RemoveDataSetsFromAggregateDataSet(const ExperimentUID& id, const QList<ExperimentUID>& sets,
                                                   bool keep) = 0;
    virtual int RemoveAllDataSetsFromAggregateDataSet(const ExperimentUID& id) = 0;
    virtual int RecoverDataSetFromAggregateDataSet(const ExperimentUID& id, const ExperimentUID& set) = 0;
    virtual int UpdateDataSetOfAggregateDataSet(const ExperimentUID& id, const ExperimentUID& set) = 0;
    virtual int SetAggregateDataSetRemoved(const ExperimentUID& id, bool removed) = 0;
    // 0 when the set is aggregated, 16 otherwise.
    virtual int AggregateDataSetContainsDataSet(const ExperimentUID& id, const ExperimentUID& set) const = 0;
    virtual int GetAggregateDataSetList(const ExperimentUID& id, QList<ExperimentUID>& sets) const = 0;

protected:
    // Never deleted through this interface.
    ~IAggregateDataSetOwner() = default;
};

} // namespace ZData

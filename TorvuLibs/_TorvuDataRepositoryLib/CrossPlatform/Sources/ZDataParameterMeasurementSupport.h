#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZDataParameter.h"
#include "Identifiers/ExperimentUID.h"
#include "Values/ZDataValue.h"

#include <QList>
#include <QVariant>
#include <QVector>

class QDomElement;
class ZAggregateDataSet;
class ZDataMeasurement;
class ZDataSet;

namespace ZData {
class ZDataParameterRowChangedEventArgs;
}

// Builds the data sets in which a measurement's values per run or per trial
// appear as a series of references into the parameter tables; every set made
// here is the caller's until it adds it to the measurement.
class ZDataParameterMeasurementSupport
{
public:
    ZDataParameterMeasurementSupport() = delete;

    // The reference data set of a measurement that is no data parameter.
    static ZDataSet* CreateReferenceDataSet(ZDataMeasurement* measurement, ZData::DataParameter::DataGroup::Enum group,
                                            quint32 number, const ExperimentUID& id);
    // runs: over the runs, else over the trials.
    static ZDataSet* CreateDataParameterReferenceDataSet(ZDataMeasurement* measurement, const ExperimentUID& id,
                                                         bool runs, ZData::DataParameterCacheType::Enum cacheType);

    // The fixed identifier of the runs' or the trials' reference set.
    static ZDataSet* CreateDataParameterReferenceDataSet(ZDataMeasurement* measurement, bool runs,
                                                         ZData::DataParameterCacheType::Enum cacheType);
    // The runs of one trial; null for a measurement that is no run parameter.
    static ZDataSet* CreateRunParameterTrialDataSet(ZDataMeasurement* measurement, ExperimentUID trialID,
                                                    quint32 trial, ZData::DataParameterCacheType::Enum cacheType);
    // A null id draws a new one; the set starts without aggregated sets.
    static ZAggregateDataSet* CreateAggregateDataSet(ZDataMeasurement* measurement, const ExperimentUID& id,
                                                     quint32 number, bool hidden);

    // Rebuild the points of a set the measurement holds.
    static void RefreshDataParameterReferenceDataSet(ZDataMeasurement* measurement, ZDataSet* set);
    // Both reference sets; a null set is skipped.
    static void RefreshDataParameterReferenceDataSets(ZDataMeasurement* measurement, ZDataSet* runSet,
                                                      ZDataSet* trialSet);
    static void RefreshRunReferenceDataSet(ZDataMeasurement* measurement, ZDataSet* set);
    static void RefreshRunParameterTrialDataSet(ZDataMeasurement* measurement, ZDataSet* set, quint32 trial);

    // The aggregate operations of ZData::IAggregateDataSetOwner: 16 for an unknown aggregate, 15 for a
    // group without sets, 17 for an empty removal list, else the aggregate's own code.
    static int SetAggregateDataSetUsesRunMappingForTrialData(ZDataMeasurement* measurement, const ExperimentUID& id,
                                                             bool uses);
    static int AddDataSetToAggregateDataSet(ZDataMeasurement* measurement, const ExperimentUID& id,
                                            const ExperimentUID& set);
    static int AddDataSetsToAggregateDataSet(ZDataMeasurement* measurement, const ExperimentUID& id,
                                             const QList<ExperimentUID>& sets);
    static int AddGroupDataSetsToAggregateDataSet(ZDataMeasurement* measurement, const ExperimentUID& id,
                                                  ZData::DataParameter::DataGroup::Enum group);
    static int RemoveDataSetFromAggregateDataSet(ZDataMeasurement* measurement, const ExperimentUID& id,
                                                 const ExperimentUID& set, bool keep);
    // 0 when every removal succeeded.
    static int RemoveDataSetsFromAggregateDataSet(ZDataMeasurement* measurement, const ExperimentUID& id,
                                                  const QList<ExperimentUID>& sets, bool keep);
    static int RemoveAllDataSetsFromAggregateDataSet(ZDataMeasurement* measurement, const ExperimentUID& id);
    static int RecoverDataSetFromAggregateDataSet(ZDataMeasurement* measurement, const ExperimentUID& id,
                                                  const ExperimentUID& set);
    static int UpdateDataSetOfAggregateDataSet(ZDataMeasurement* measurement, const ExperimentUID& id,
                                               const ExperimentUID& set);
    static int SetAggregateDataSetRemoved(ZDataMeasurement* measurement, const ExperimentUID& id, bool removed);
    // 0 (yes) when the set is aggregated, 16 otherwise.
    static int AggregateDataSetContainsDataSet(const ZDataMeasurement* measurement, const ExperimentUID& id,
                                               const ExperimentUID& set);
    static int GetAggregateDataSetList(const ZDataMeasurement* measurement, const ExperimentUID& id,
                                       QList<ExperimentUID>& sets);

    // The trial of a deleted or restored run row, read through the row; the null id and 0 when unknown.
    static void TrialOfRow(ZData::ZDataParameterRowChangedEventArgs& args, ExperimentUID& trialID, quint32& trial);

    // Each saved aggregate as a "DataSet" child, in ascending group number.
    static void SaveAggregateDataSets(ZDataMeasurement* measurement, QDomElement& element);

    // Whether a read of a parameter value gave one: the manager answers an empty
    // cell with success, and an empty or invalid value counts as no value.
    static bool HasParameterValue(int result, const QVariant& value);

private:
    static ZAggregateDataSet* FindAggregate(const ZDataMeasurement* measurement, const ExperimentUID& id);
    // The trials the set's active read filter holds, else every trial.
    static QVector<unsigned int> ReferenceTrialNumbers(ZDataSet* set);
    static void FillDataSet(ZDataSet* set, QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent);
};

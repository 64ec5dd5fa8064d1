#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZDataParameter.h"
#include "Identifiers/ExperimentUID.h"
#include "Values/ZDataValue.h"

#include <QVector>

class ZDataMeasurement;
class ZDataSet;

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

    // Rebuild the points of a set the measurement holds.
    static void RefreshDataParameterReferenceDataSet(ZDataMeasurement* measurement, ZDataSet* set);
    static void RefreshRunReferenceDataSet(ZDataMeasurement* measurement, ZDataSet* set);

private:
    // The trials the set's active read filter holds, else every trial.
    static QVector<unsigned int> ReferenceTrialNumbers(ZDataSet* set);
    static void FillDataSet(ZDataSet* set, QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent);
};

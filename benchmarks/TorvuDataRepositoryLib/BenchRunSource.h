// A sensor measurement of numbers over time for the benchmarks: each fills its
// run sets itself and adds the source to the repository.
#pragma once

#include "DataSets/ZDataSet.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"

#include <QUuid>
#include <QVector>

#include <cstddef>

// Builds run data sets in memory for a measurement source. AddRunSet gets one numeric buffer
// storage for the times and one for the values from Numbers, gives both to a new ZDataSet, writes
// the pairs from index 0 and then puts the set on the source's list. The overrides return
// constants, so the source describes itself the same way whatever sets it holds. The derived class
// changes only the answer about the natural independent variable.
class BenchRunSource : public ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::IDataMeasurement>
{
public:
    // A fresh UUID for each object keeps several sources in one repository apart.
    BenchRunSource() : ZDataMeasurementInterfaceOf(ExperimentUID(QUuid::createUuid()))
    {
        mDataGroup = ZData::DataParameter::DataGroup::Run;
    }

    // The count may be 0: CalculatedMeasurementBench.cpp starts a run with empty vectors and
    // appends its points later.
    static IDataStorage* Numbers(size_t count)
    {
        return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, unsigned(count), 1e-9,
                                                        false, true);
    }

    // A run set of this source holding those pairs.
    ZDataSet* AddRunSet(const ExperimentUID& run, unsigned runNumber, QVector<ZDataValue>& x, QVector<ZDataValue>& y)
    {
        // Both storages take their size from x, and the vectors pair up by index, so y must hold
        // as many values as x.
        auto* set = new ZDataSet(run, runNumber, ZData::DataParameter::DataGroup::Run, true,
                                 ZData::IndependentVariableType::Time, Numbers(size_t(x.size())),
                                 Numbers(size_t(x.size())), this);
        set->_ModifyDataRangeAtIndex(0, x, y, true, true);
        AddDataSetToList(set);
        return set;
    }

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::SensorMeasurement; }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool DataSetsTrackRuns() const override { return true; }
    bool IsComputedSource() const override { return false; }
    bool IsAuxiliaryMeasurement() const override { return false; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override
    {
        return ZData::IndependentVariableType::Time;
    }
};

// The same source that also names time as its natural independent variable.
class BenchTimeRunSource : public BenchRunSource
{
public:
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType() const override
    {
        return ZData::IndependentVariableType::Time;
    }
    // The answer is the same for every run, and the second argument is left unwritten.
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID&,
                                                                           ExperimentUID&) const override
    {
        return ZData::IndependentVariableType::Time;
    }
};

#pragma once

#include "BenchStaging.h"

#include "DataSets/ZDataSet.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"

#include <QUuid>

#include <vector>

// A measurement over time whose one run set (of that run number) holds the given
// times and values (value = 2 t without values).
class BenchTimedSource : public ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::IDataMeasurement>
{
public:
    BenchTimedSource(const std::vector<double>& times, unsigned run, const std::vector<double>& values = {})
        : ZDataMeasurementInterfaceOf(ExperimentUID(QUuid::createUuid()))
    {
        mDataGroup = ZData::DataParameter::DataGroup::Run;
        // A run of its own, apart from the other benchmarks' runs on the shared time axis.
        auto* set = new ZDataSet(QUuid::createUuid(), run, ZData::DataParameter::DataGroup::Run, true,
                                 ZData::IndependentVariableType::Time, Numbers(times.size()), Numbers(times.size()),
                                 this);
        QVector<ZDataValue> x(int(times.size()));
        QVector<ZDataValue> y(int(times.size()));
        for (size_t i = 0; i < times.size(); ++i) {
            x[int(i)] = ZDataValue(times[i]);
            y[int(i)] = ZDataValue(values.empty() ? 2.0 * times[i] : values[i]);
        }
        set->_ModifyDataRangeAtIndex(0, x, y, true, true);
        AddDataSetToList(set);
    }
    static IDataStorage* Numbers(size_t count)
    {
        return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, unsigned(count), 1e-9,
                                                        false, true);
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
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType() const override
    {
        return ZData::IndependentVariableType::Time;
    }
    ZData::IndependentVariableType::Enum GetNaturalIndependentVariableType(const ExperimentUID&,
                                                                           ExperimentUID&) const override
    {
        return ZData::IndependentVariableType::Time;
    }
};

// The benchmark program's one repository, started on first use.
inline ZDataRepository& Repository()
{
    if (!ZDataRepository::Instance()) {
        UseStagingFolder();
        ZDataRepository::Initialize();
    }
    return *ZDataRepository::Instance();
}

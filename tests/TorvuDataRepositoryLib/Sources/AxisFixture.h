#pragma once

#include "Repository/RepositoryFixture.h"
#include "Storage/StagingFolder.h"

#include "DataSets/ZDataSet.h"
#include "Enumerations/ZDataNotifications.h"
#include "Parameters/ZDataParameterManager.h"
#include "Sources/ZDataAssociation.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"
#include "Sources/ZIndependentMeasurement.h"
#include "Sources/ZTimeMeasurement.h"

#include <QSet>
#include <QUuid>

#include <vector>

// A data measurement whose data sets a test makes and fills by hand.
class SourceMeasurement : public ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::IDataMeasurement>
{
public:
    explicit SourceMeasurement(ZData::DataSourceType::Enum kind = ZData::DataSourceType::SensorMeasurement,
                               const QString& name = QStringLiteral("source"))
        : ZDataMeasurementInterfaceOf(ExperimentUID(QUuid::createUuid())), mKind(kind)
    {
        mDataGroup = ZData::DataParameter::DataGroup::Run;
        mLongName = name;
    }

    ZData::DataSourceType::Enum GetDataSourceType() const override { return mKind; }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool DataSetsTrackRuns() const override { return true; }
    bool IsComputedSource() const override { return false; }
    bool IsAuxiliaryMeasurement() const override { return false; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override { return mIndependentType; }
    bool IsStartValueOnInterval(const ExperimentUID& id) const override { return !mOffGrid.contains(id); }
    double GetSampleRate(const ExperimentUID& id) const override { return mSampleRates.value(id, 0.0); }
    double GetIndependentVariableDefaultAccuracy() const override { return mAccuracy; }

    // A writable set of that run; interval 0 gives stored independent values.
    ZDataSet* AddRun(unsigned int number, double interval = 0.0, const ExperimentUID& id = QUuid::createUuid(),
                     ZData::DataParameter::DataGroup::Enum group = ZData::DataParameter::DataGroup::Run)
    {
        IDataStorage* independent = interval > 0.0 ? ZDataRepository::CreateIntervalDataStorage(interval)
                                                   : Numbers();
        IDataStorage* dependent = interval > 0.0 ? ZDataRepository::CreateIntervalDataStorage(interval) : Numbers();
        auto* set = new ZDataSet(id, number, group, false, mIndependentType, independent, dependent, this);
        AddDataSetToList(set);
        return set;
    }
    // Takes a set made by the test as one of its own.
    ZDataSet* Adopt(ZDataSet* set)
    {
        AddDataSetToList(set);
        return set;
    }
    static IDataStorage* Numbers()
    {
        return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 16, 1e-9, false, true);
    }

    ZData::DataSourceType::Enum mKind;
    ZData::IndependentVariableType::Enum mIndependentType = ZData::IndependentVariableType::Time;
    QSet<ExperimentUID> mOffGrid;
    QMap<ExperimentUID, double> mSampleRates;
    double mAccuracy = 0.0;
};

// Appends the times as the independent values of a source set.
inline void AppendTimes(ZDataSet& set, const std::vector<double>& times)
{
    for (double t : times)
        ASSERT_EQ(set.AppendDataValue(ZDataValue(t), ZDataValue(t * 2.0)), ZData::DataError::NoError);
}

// Gives a regular set the values start, start + interval, ... up to end.
inline void FillRegular(ZDataSet& set, double start, double end)
{
    ASSERT_EQ(set._SetReceiverIntervalStorageEndValue(ZDataValue(start), ZDataValue(end), false, true),
              ZData::DataError::NoError);
}

// All values of one column, read as one range with read.
inline std::vector<double> ColumnValues(ZDataSet& set,
                                        ZData::DataError::Enum (ZDataSet::*read)(unsigned int, unsigned int&,
                                                                                 QVector<ZDataValue>&, bool))
{
    std::vector<double> out;
    const unsigned int n = set.GetDataSizeFullAccess();
    QVector<ZDataValue> values;
    unsigned int count = n;
    if (n > 0 && (set.*read)(0, count, values, true) == ZData::DataError::NoError)
        for (unsigned int i = 0; i < count; ++i)
            out.push_back(values[int(i)].GetValue());
    return out;
}

inline std::vector<double> IndependentValues(ZDataSet& set)
{
    return ColumnValues(set, &ZDataSet::_GetIndependentDataRangeAtIndex);
}

// The independent values of the last complete frame.
inline std::vector<double> CompletedIndependentValues(ZDataSet& set)
{
    std::vector<double> out;
    ZDataValue value;
    for (unsigned int i = 0; i < set.GetDataSizeCompletedBuffer(); ++i)
        if (set.GetIndependentValueAtIndexCompletedBuffer(i, value) == ZData::DataError::NoError)
            out.push_back(value.GetValue());
    return out;
}

inline std::vector<double> DependentValues(ZDataSet& set) { return ColumnValues(set, &ZDataSet::_GetDataRangeAtIndex); }

// Makes the run row of a set with the recording mode.
inline void SetRunMode(const ExperimentUID& setID, unsigned int number, ZData::RecordingMode::Enum mode)
{
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    ASSERT_NE(parameters, nullptr);
    parameters->CreateRunParameterSet(setID);
    QVariant run{number};
    parameters->_SetRunParameterValue(setID, ZData::DataParameter::RunNumber, run, true, false);
    QVariant value{unsigned(mode)};
    parameters->_SetRunParameterValue(setID, ZData::DataParameter::RecordingMode, value, true, false);
}

// A started repository on a fresh staging folder; the sources a test registers
// are owned by the repository.
class AxisTest : public RepositoryTest
{
protected:
    SourceMeasurement* AddSource(ZData::DataSourceType::Enum kind = ZData::DataSourceType::SensorMeasurement,
                                 const QString& name = QStringLiteral("source"))
    {
        auto* source = new SourceMeasurement(kind, name);
        mRepository->AddDataSource(source);
        return source;
    }
    // The master time measurement's own set of that source set.
    ZDataSet* MasterSet(const ZDataSet* source) const
    {
        return mRepository->GetMasterTimeMeasurement()->GetDataSet(source->GetSetID());
    }

    StagingFolder mStaging;
};

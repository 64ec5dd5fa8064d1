#pragma once

#include "Calculations/ZCalculationMeasurement.h"

#include "../Repository/RepositoryFixture.h"
#include "../Storage/StagingFolder.h"
#include "Bundles/IDataBundlenD.h"
#include "DataSets/ZDataSet.h"
#include "Evaluation/ZCalcEvaluationData.h"
#include "FakeCalculationExpression.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A dependency measurement with the answers a test chooses and real data sets.
class DependencySource : public ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::IDataMeasurement>
{
public:
    DependencySource(ZData::DataSourceType::Enum type, const QString& name)
        : ZDataMeasurementInterfaceOf(ExperimentUID(QUuid::createUuid())), mType(type)
    {
        mLongName = name;
        if (type == ZData::DataSourceType::UserEnteredDataMeasurement)
            mDataGroup = ZData::DataParameter::DataGroup::UserEnteredData;
    }
    ZData::DataSourceType::Enum GetDataSourceType() const override { return mType; }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool DataSetsTrackRuns() const override { return mTracksRuns; }
    bool IsComputedSource() const override { return false; }
    bool IsAuxiliaryMeasurement() const override { return false; }
    bool ExpectsOneValuePerDataSet() const override { return mOneValue; }
    IndependentType GetIndependentVariableType() const override { return mIndependent; }
    IndependentType GetNaturalIndependentVariableType() const override { return mIndependent; }

    // A set of that group and number; runs share the run's id across measurements.
    ExperimentUID AddSet(ZData::DataParameter::DataGroup::Enum group, unsigned int number,
                         const ExperimentUID& id = ExperimentUID(QUuid::createUuid()), const QString& name = QString())
    {
        auto storage = [] {
            return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 16, 1e-9, false, true);
        };
        auto* set = new ZDataSet(id, number, group, false, mIndependent, storage(), storage(), this);
        if (!name.isEmpty())
            set->SetName(name);
        AddDataSetToList(set);
        return set->GetSetID();
    }
    void Fill(const ExperimentUID& id, const QVector<double>& values)
    {
        ZDataSet* set = GetDataSet(id);
        for (int i = 0; i < values.size(); ++i)
            set->AppendDataValue(ZDataValue(double(i)), ZDataValue(values.at(i)));
    }

    ZData::DataSourceType::Enum mType;
    bool mTracksRuns = false;
    bool mOneValue = false;
    IndependentType mIndependent = ZData::IndependentVariableType::Index;
};

// An expression reading the dependencies a test lists; it records what the analysis tells it and computes
// 2 * input 0 + 1 at each aligned index.
class ListedExpression : public OstranaTest::FakeCalculationExpression
{
public:
    ListedExpression() : FakeCalculationExpression(true) {}
    void GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo>& list) override { list = dependencies; }
    bool HasSensorMeasurementDependencies() override { return sensors; }
    bool GetExpressionTimerMode() override { return timerMode; }
    bool SomeDependenciesHaveSpecifiedRuns() override { return someSpecified; }
    bool AllDependenciesHaveSpecifiedRuns() override { return allSpecified; }
    void IndependentDataDependencyIdentified(int index, const ExperimentUID& source, unsigned input) override
    {
        identified.push_back({index, source, input});
    }
    void DataDependencyInputIndicesReady(QList<ZExpressionDataDependencyInfo>& list) override { ready = list; }
    int OnEvaluate(const ExperimentUID&, unsigned index, ZData::IDataBundlenD* bundle, QVector<ZDataValue>*, bool,
                   ZDataPoint2D& point) override
    {
        if (!bundle || index >= bundle->GetAlignedDataSize())
            return 5;
        ZDataValue x;
        if (bundle->GetDataFromInput(0, index, x) != ZData::DataError::NoError)
            return 1;
        point.x = ZDataValue(double(index));
        point.y = ZDataValue(2.0 * x.GetValue() + 1.0);
        return 0;
    }

    struct Identified
    {
        int index;
        ExperimentUID source;
        unsigned int input;
    };
    QList<ZExpressionDataDependencyInfo> dependencies;
    QList<ZExpressionDataDependencyInfo> ready;
    std::vector<Identified> identified;
    bool sensors = false;
    bool timerMode = false;
    bool someSpecified = false;
    bool allSpecified = false;
};

// The calculated measurement with its own data-set handling; the dependencies' notifications are not
// followed here, the tests call the operations they would reach.
class ComputedCalculation : public ZCalculationMeasurement
{
public:
    ComputedCalculation() : ZCalculationMeasurement(ExperimentUID(QUuid::createUuid())) {}
    void Bind(ZCalculationSupport::ICalculationExpression* expression) { mCalculationExpression = expression; }
    void SetGroup(DataGroup group) { mDataGroup = group; }
    QList<ZDataSet*> Sets() const { return mDataSets.values(); }
    QList<ExperimentUID> Ids() const { return mDataSets.keys(); }
    int DeletedCount() const { return mDeletedDataSets.size(); }
    bool HasBundle(const ExperimentUID& id) const { return mProcessingInfo.contains(id); }
    void Want(const QList<DataSetInfo>& infos) { mDataSetInfoList = infos; }
    void MarkStored(const ExperimentUID& id) { mCalcDataTypes[id] = Stored; }
    ZDataSet* AddEvaluated(const ExperimentUID& id, DataGroup group, unsigned int number)
    {
        _CreateDataSet(id, number, group, 0, 0.0, false, false);
        return GetDataSet(id);
    }

    void SetCalculationExpression(ZCalculationSupport::ICalculationExpression* expression, bool, bool) override
    {
        Bind(expression);
    }
    void ReevaluateExpression(bool) override {}
    void NotifyDataSetAdded(ZDataAssociation&, ZData::ZDataSetAddedEventArgs&) override {}
    void NotifyDataSetDeleted(ZDataAssociation&, ZData::ZDataSetDeletedEventArgs&) override {}
    void NotifyDataSetUndeleted(ZDataAssociation&, ZData::ZDataSetUndeletedEventArgs&) override {}
    void NotifyDataSetReplaced(ZDataAssociation&, ZData::ZDataSetAddedEventArgs&) override {}
    void NotifyDataSetsTrackRunsChanged(ZDataAssociation&, ZData::ZDataSetsTrackRunsChangedEventArgs&) override {}
    void NotifyDataSetSingletonValueChanged(ZDataAssociation&, ZData::ZDataSetSingletonValueChangedEventArgs&) override
    {
    }
    void NotifyTrialAdded(ZDataAssociation&, ZData::TrialEventArgs&) override {}
    void NotifyTrialDeleted(ZDataAssociation&, ZData::TrialEventArgs&) override {}
    void NotifyTrialUndeleted(ZDataAssociation&, ZData::TrialEventArgs&) override {}
    void NotifyDataSourceDeleted(ZDataAssociation&, ZData::ZDataSourceDeletedEventArgs&) override {}
    void NotifyDataSourceUndeleted(ZDataAssociation&, ZData::ZDataSourceUndeletedEventArgs&) override {}
    void NotifyDataChanged(ZDataAssociation&, ZDataSet&, ZData::ZDataChangedEventArgs&) override {}
    void NotifyDataSetCleared(ZDataAssociation&, ZDataSet&, ZData::ZDataChangedEventArgs&) override {}
    void NotifyFrameStarted(ZDataAssociation&, ZDataSet&) override {}
    void NotifyFrameEnded(ZDataAssociation&, ZDataSet&) override {}
};

// The repository with dependency sources and one calculation over them.
class CalculatedDataSetsTest : public RepositoryTest
{
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        calculation = new ComputedCalculation;
        calculation->SetLongName("Calc");
        mRepository->AddDataSource(calculation);
        calculation->Bind(&expression);
    }
    // The calculation lets go of its bundles and associations while the sources still exist.
    void TearDown() override
    {
        calculation->Bind(nullptr);
        calculation->ReleaseAllCalculationProcessingInfoAndDependencies(true, false);
        RepositoryTest::TearDown();
    }
    DependencySource* Source(ZData::DataSourceType::Enum type, const QString& name)
    {
        auto* source = new DependencySource(type, name);
        mRepository->AddDataSource(source);
        return source;
    }
    DependencySource* Sensor(const QString& name)
    {
        DependencySource* sensor = Source(ZData::DataSourceType::SensorMeasurement, name);
        sensor->mTracksRuns = true;
        return sensor;
    }
    void Reads(ZData::IDataSource* source, const ExperimentUID& set = ZData::NullSetID)
    {
        ZExpressionDataDependencyInfo info;
        info.mDataSourceID = source->GetID();
        info.mDataSetID = set;
        expression.dependencies.append(info);
    }
    // The choice of data sets as recomputation makes it.
    void Recompute(bool checkEvaluated = false)
    {
        calculation->ReleaseAllCalculationProcessingInfoAndDependencies(true, false);
        calculation->AnalyzeExpressionDependencies();
        calculation->IdentifyOldDataSetsToCompute(false);
        calculation->PrepareDataSetsForComputation(true, checkEvaluated);
    }
    static ExperimentUID NewID() { return ExperimentUID(QUuid::createUuid()); }
    static unsigned int NumberOf(ZDataSet* set) { return set ? set->GetDataGroupNumber() : 0u; }

    StagingFolder staging;
    ListedExpression expression;
    ComputedCalculation* calculation = nullptr;
};

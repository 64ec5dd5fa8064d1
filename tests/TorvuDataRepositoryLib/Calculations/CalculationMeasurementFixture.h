/*
 * Exercises how a calculation chooses and creates its data sets, one operation at a time and
 * without reacting to its sources. ComputedCalculation empties the notification handlers and opens
 * inherited state to the tests. A test adds sources, lists them with Reads, calls Recompute and
 * then inspects the resulting sets, ids and bundles. The expression belongs to the fixture while
 * the calculation is listed in the repository, so TearDown separates them first.
 */
#pragma once

#include "CalculatedMeasurementFixture.h"

using OstranaTest::DependencySource;
using OstranaTest::LinearExpression;

// The calculated measurement with its own data-set handling; the dependencies' notifications are not
// followed here, the tests call the operations they would reach.
class ComputedCalculation : public ZCalculationMeasurement
{
public:
    ComputedCalculation() : ZCalculationMeasurement(ExperimentUID(QUuid::createUuid())) {}
    // Stores the pointer and does nothing else; null detaches the expression.
    void Bind(ZCalculationSupport::ICalculationExpression* expression) { mCalculationExpression = expression; }
    void SetGroup(DataGroup group) { mDataGroup = group; }
    QList<ZDataSet*> Sets() const { return mDataSets.values(); }
    QList<ExperimentUID> Ids() const { return mDataSets.keys(); }
    int DeletedCount() const { return mDeletedDataSets.size(); }
    bool HasBundle(const ExperimentUID& id) const { return mProcessingInfo.contains(id); }
    void Want(const QList<DataSetInfo>& infos) { mDataSetInfoList = infos; }
    // Sets the type entry alone, without creating a data set for the id.
    void MarkStored(const ExperimentUID& id) { mCalcDataTypes[id] = Stored; }
    ZDataSet* AddEvaluated(const ExperimentUID& id, DataGroup group, unsigned int number)
    {
        // The number comes before the group here, the reverse of this method's own parameters.
        _CreateDataSet(id, number, group, 0, 0.0, false, false);
        return GetDataSet(id);
    }

    // Both flags are ignored, so setting an expression starts no analysis or evaluation.
    void SetCalculationExpression(ZCalculationSupport::ICalculationExpression* expression, bool, bool) override
    {
        Bind(expression);
    }
    void ReevaluateExpression(bool) override {}
    // With these handlers empty, adding or deleting a source's set leaves the calculation as it
    // was until the test calls Recompute.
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
        // Reached through a plain pointer and handed to the repository below, so the fixture does
        // not delete it.
        calculation = new ComputedCalculation;
        calculation->SetLongName("Calc");
        mRepository->AddDataSource(calculation);
        calculation->Bind(&expression);
    }
    // The calculation lets go of its bundles and associations while the sources still exist.
    void TearDown() override
    {
        // The expression is detached first, then the bundles and associations are released, and
        // the repository goes last.
        calculation->Bind(nullptr);
        calculation->ReleaseAllCalculationProcessingInfoAndDependencies(true, false);
        RepositoryTest::TearDown();
    }
    DependencySource* Source(ZData::DataSourceType::Enum type, const QString& name)
    {
        return OstranaTest::AddDependencySource(mRepository, type, name);
    }
    // Starts without runs, unlike AddRunSource. For a run to match across two sensors, the test
    // passes the same id to AddSet on both.
    DependencySource* Sensor(const QString& name)
    {
        DependencySource* sensor = Source(ZData::DataSourceType::SensorMeasurement, name);
        sensor->mTracksRuns = true;
        return sensor;
    }
    void Reads(ZData::IDataSource* source, const ExperimentUID& set = ZData::NullSetID)
    {
        expression.Reads(source, set);
    }
    // The choice of data sets as recomputation makes it.
    void Recompute(bool checkEvaluated = false)
    {
        // The order matters: old bundles and associations are dropped so that the choice starts
        // afresh, then the dependencies are analysed before the sets are identified and prepared
        // from them. checkEvaluated affects just the last step.
        calculation->ReleaseAllCalculationProcessingInfoAndDependencies(true, false);
        calculation->AnalyzeExpressionDependencies();
        calculation->IdentifyOldDataSetsToCompute(false);
        calculation->PrepareDataSetsForComputation(true, checkEvaluated);
    }
    static ExperimentUID NewID() { return ExperimentUID(QUuid::createUuid()); }
    // A missing set reads as 0, so a comparison with a run number fails cleanly instead of
    // dereferencing null.
    static unsigned int NumberOf(ZDataSet* set) { return set ? set->GetDataGroupNumber() : 0u; }

    StagingFolder staging;
    // 2 * [input 0] + 1.
    LinearExpression expression;
    // Valid from SetUp until the repository is torn down.
    ComputedCalculation* calculation = nullptr;
};

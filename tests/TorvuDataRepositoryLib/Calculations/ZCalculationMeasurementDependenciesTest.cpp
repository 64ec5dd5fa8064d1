/*
 * Checks what a calculated measurement derives from the sources its expression reads: inputs,
 * master dependency, alignment and independent variable. Sources go into the repository first,
 * Reads lists them in the expression, and Analyse then binds that expression to a fresh
 * calculation and runs the analysis, so changes made to a source or the expression afterwards are
 * not part of the result. The tests query the calculation without evaluating values. The remaining
 * ones cover reference counting, comparison of pending actions and the replay of restored edits
 * when work orders complete.
 */
#include "CalculatedMeasurementFixture.h"

#include "../Repository/RepositoryFixture.h"
#include "../Storage/StagingFolder.h"
#include "DataSets/ZDataSet.h"
#include "FakeCalculationExpression.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using SourceType = ZData::DataSourceType;
using Group = ZData::DataParameter::DataGroup;
using OstranaTest::DependencySource;
using OstranaTest::ListedExpression;

// The calculated measurement with its expression bound without recomputing, so that
// the analysis alone is looked at.
class AnalysedCalculation : public ZCalculationMeasurement
{
public:
    // The random id keeps two calculations apart when one of them reads the other through the
    // repository.
    AnalysedCalculation() : ZCalculationMeasurement(ExperimentUID(QUuid::createUuid())) {}
    // The expression is handed over as a plain pointer to an object living in the test, so it has
    // to outlive the calculation it is bound to.
    void Bind(ZCalculationSupport::ICalculationExpression* expression) { mCalculationExpression = expression; }
    // Edits of earlier data sets waiting to be replayed.
    void Restore(NonEvaluatedDataSetsRecord* record) { mRestoredTransactionRecords = record; }
    // Becomes false once the replay has let go of the record, which is how the replay test sees
    // that the edits are not pending any longer.
    bool HasRestoredRecords() const { return mRestoredTransactionRecords != nullptr; }
};

// Holds one expression and one calculation per test. The order of the Reads calls fixes the
// dependency indices that the tests compare, so swapping two calls changes the expected master
// index.
class DependencyAnalysisTest : public RepositoryTest
{
protected:
    // The associations let go of the dependencies before the repository destroys them.
    void TearDown() override
    {
        calculation.reset();
        RepositoryTest::TearDown();
    }
    DependencySource* Source(SourceType::Enum type, const QString& name)
    {
        return OstranaTest::AddDependencySource(mRepository, type, name);
    }
    // The default NullSetID leaves the dependency open to whichever data sets the source has; a
    // real set id ties it to that one set.
    void Reads(ZData::IDataSource* source, const ExperimentUID& set = ZData::NullSetID)
    {
        expression.Reads(source, set);
    }
    void Analyse()
    {
        // A second call replaces the calculation, but the expression keeps the dependencies
        // already listed.
        calculation = std::make_unique<AnalysedCalculation>();
        calculation->Bind(&expression);
        calculation->AnalyzeExpressionDependencies();
    }
    ExperimentUID TimeID() const { return mRepository->GetTimeDataToken().GetDataSourceID(); }

    StagingFolder staging;
    // Declared before the calculation, so that it is destroyed after the object that points to it.
    ListedExpression expression;
    std::unique_ptr<AnalysedCalculation> calculation;
};

TEST_F(DependencyAnalysisTest, ARunTrackedSensorOnTimeGetsATimeInput)
{
    DependencySource* sensor = Source(SourceType::SensorMeasurement, "Force");
    sensor->mTracksRuns = true;
    sensor->mIndependent = ZData::IndependentVariableType::Time;
    sensor->AddSet(Group::Run, 1);
    expression.sensors = true;
    Reads(sensor);
    Analyse();

    // The sensor is dependency 0 and feeds input 0. Time is appended behind it as dependency 1 and
    // input 1, which gives two inputs but still one association, since time was added by the
    // analysis and not listed by the expression.
    EXPECT_EQ(calculation->GetMasterDependencyIndex(), 0);
    EXPECT_TRUE(calculation->DataSetsTrackRuns());
    EXPECT_EQ(calculation->GetDataAssociationCount(), 1);
    EXPECT_EQ(calculation->GetDataDependencies().at(0).mInputIndex, 0);
    EXPECT_EQ(calculation->GetInputCount(), 2);
    EXPECT_EQ(calculation->GetIndependentInputIndex(), 1);
    EXPECT_EQ(calculation->GetIndependentDataDependencyIndex(), 1);
    EXPECT_EQ(calculation->GetAlignmentMode(), 3);
    EXPECT_EQ(calculation->GetIndependentVariableType(), ZData::IndependentVariableType::Time);
    EXPECT_TRUE(calculation->IsSensorBased());
    // The expression is told about the added time input exactly once, with the dependency index,
    // the source id and the input position it was given.
    ASSERT_EQ(expression.identified.size(), 1u);
    EXPECT_EQ(expression.identified[0].index, 1);
    EXPECT_EQ(expression.identified[0].source, TimeID());
    EXPECT_EQ(expression.identified[0].input, 1u);
    // The list of data set ids has a slot for time as well, so it is longer than the list of
    // associations.
    EXPECT_EQ(calculation->GetDependencyDataSetIDs().size(), 2);
    EXPECT_EQ(expression.ready.at(0).mInputIndex, 0);
    // The sensor is referenced while analysed and given back on destruction.
    EXPECT_EQ(sensor->GetMeasurementReferenceCount(), 1);
    calculation.reset();
    EXPECT_EQ(sensor->GetMeasurementReferenceCount(), 0);
}

TEST_F(DependencyAnalysisTest, ASensorOnAnIndexAxisHasNoTimeInput)
{
    // The same kind of sensor as above, but with mIndependent left alone: without a time axis no
    // second input is appended and the expression is not told of one.
    DependencySource* sensor = Source(SourceType::SensorMeasurement, "Counts");
    sensor->mTracksRuns = true;
    Reads(sensor);
    Analyse();
    EXPECT_EQ(calculation->GetInputCount(), 1);
    EXPECT_EQ(calculation->GetAlignmentMode(), 1);
    EXPECT_EQ(calculation->GetIndependentVariableType(), ZData::IndependentVariableType::Index);
    EXPECT_TRUE(expression.identified.empty());
}

TEST_F(DependencyAnalysisTest, UserEnteredSetsWithoutRunsAlignTheCalculation)
{
    for (const char* name : {"A", "B"}) {
        DependencySource* table = Source(SourceType::UserEnteredDataMeasurement, name);
        // Three sets per table matter here: a table with exactly one set would be pinned to it and
        // could not become the master by default.
        for (unsigned int n = 1; n <= 3; ++n)
            table->AddSet(Group::UserEnteredData, n);
        Reads(table);
    }
    Analyse();
    EXPECT_TRUE(calculation->IsUEDAligned());
    EXPECT_FALSE(calculation->DataSetsTrackRuns());
    EXPECT_FALSE(calculation->IsRunAlignedNonRunTrackedUED());
    EXPECT_EQ(calculation->GetMasterDependencyIndex(), 0);
    EXPECT_EQ(calculation->GetDataAssociationCount(), 2);
}

TEST_F(DependencyAnalysisTest, ARunTrackedSensorBesideUserEnteredSetsDrivesTheRuns)
{
    for (const char* name : {"A", "B"}) {
        DependencySource* table = Source(SourceType::UserEnteredDataMeasurement, name);
        for (unsigned int n = 1; n <= 3; ++n)
            table->AddSet(Group::UserEnteredData, n);
        Reads(table);
    }
    // The sensor is read last on purpose. Master index 2 shows that tracking runs outweighs the
    // order of the dependencies, as the first table would be master at index 0 without it.
    DependencySource* sensor = Source(SourceType::SensorMeasurement, "Force");
    sensor->mTracksRuns = true;
    Reads(sensor);
    Analyse();
    EXPECT_TRUE(calculation->IsRunAlignedNonRunTrackedUED());
    EXPECT_TRUE(calculation->DataSetsTrackRuns());
    EXPECT_FALSE(calculation->IsUEDAligned());
    EXPECT_EQ(calculation->GetMasterDependencyIndex(), 2);
}

TEST_F(DependencyAnalysisTest, OnlyTrialParametersAddARunNumberDependencyAsMaster)
{
    DependencySource* trial = Source(SourceType::TrialParameterMeasurement, "Mass");
    trial->mOneValue = true;
    Reads(trial);
    Analyse();
    EXPECT_TRUE(calculation->DataSetsTrackRuns());
    // One Reads call ends in two dependencies. The run number is appended at index 1 and becomes
    // the master, because the single-valued trial parameter at index 0 cannot supply a list of
    // runs.
    ASSERT_EQ(calculation->GetDataDependencies().size(), 2);
    EXPECT_EQ(calculation->GetDataDependencies().at(0).mInputIndex, -2);
    EXPECT_EQ(calculation->GetDataDependencies().at(1).mDataSourceID, ZData::DataParameter::RunNumber);
    EXPECT_EQ(calculation->GetMasterDependencyIndex(), 1);
    EXPECT_EQ(calculation->GetDependencyDataSetIDs().size(), 2);
    ASSERT_EQ(expression.identified.size(), 1u);
    EXPECT_EQ(expression.identified[0].source, ZData::DataParameter::RunNumber);
}

TEST_F(DependencyAnalysisTest, AMeasurementWithOneDataSetIsPinnedAndNeverMasterByDefault)
{
    DependencySource* single = Source(SourceType::UserEnteredDataMeasurement, "Once");
    const ExperimentUID only = single->AddSet(Group::UserEnteredData, 1);
    DependencySource* empty = Source(SourceType::UserEnteredDataMeasurement, "Empty");
    Reads(single);
    Reads(empty);
    Analyse();
    // The first slot already holds the id of the table's single set, while the table without sets
    // leaves NullSetID in its slot. As dependency 0 is pinned, the master moves on to index 1.
    ASSERT_EQ(calculation->GetDependencyDataSetIDs().size(), 2);
    EXPECT_EQ(calculation->GetDependencyDataSetIDs().at(0), only);
    EXPECT_EQ(calculation->GetDependencyDataSetIDs().at(1), ZData::NullSetID);
    EXPECT_EQ(calculation->GetMasterDependencyIndex(), 1);
}

TEST_F(DependencyAnalysisTest, TimerModeAnswersIndexWhateverTheAnalysisFound)
{
    // Set up like the time sensor of the first test, so that Index can come from nothing but the
    // timer mode.
    DependencySource* sensor = Source(SourceType::SensorMeasurement, "Force");
    sensor->mTracksRuns = true;
    sensor->mIndependent = ZData::IndependentVariableType::Time;
    expression.timerMode = true;
    Reads(sensor);
    Analyse();
    EXPECT_EQ(calculation->GetIndependentVariableType(), ZData::IndependentVariableType::Index);
    // Starts as a real id, so that the null id afterwards proves the call has written to it.
    ExperimentUID source = QUuid::createUuid();
    EXPECT_EQ(calculation->GetNaturalIndependentVariableType(source), ZData::IndependentVariableType::Index);
    EXPECT_EQ(source, ZData::NullDataSourceID);
}

TEST_F(DependencyAnalysisTest, WithoutDependenciesNothingTracksRuns)
{
    // With an empty dependency list the master index is -1, so callers have to check it before
    // they use it as an index.
    Analyse();
    EXPECT_FALSE(calculation->DataSetsTrackRuns());
    EXPECT_EQ(calculation->GetMasterDependencyIndex(), -1);
    EXPECT_EQ(calculation->GetInputCount(), 0);
}

TEST_F(DependencyAnalysisTest, DependencyTokensOfDependentCalculationsAreListedOnce)
{
    DependencySource* sensor = Source(SourceType::SensorMeasurement, "Force");
    sensor->mTracksRuns = true;
    DependencySource* table = Source(SourceType::UserEnteredDataMeasurement, "A");
    // Has to stay alive as long as the dependent calculation bound to it, which is removed from
    // the repository at the end of the test before this local goes away.
    ListedExpression inner;
    for (DependencySource* s : {sensor, table}) {
        ZExpressionDataDependencyInfo info;
        info.mDataSourceID = s->GetID();
        inner.dependencies.append(info);
    }
    auto* dependent = new AnalysedCalculation;
    dependent->Bind(&inner);
    // The inner calculation is analysed before the outer one, whose token list is gathered through
    // the dependencies found here.
    dependent->AnalyzeExpressionDependencies();
    mRepository->AddDataSource(dependent);

    // The sensor is now reached twice, directly and through the dependent calculation. The list
    // names the sensor and the table and not the calculation between them, so two tokens are
    // expected and not three.
    Reads(dependent);
    Reads(sensor);
    Analyse();
    QList<ZDataToken> tokens;
    calculation->GetCalculationDependecyTokens(true, false, tokens);
    ASSERT_EQ(tokens.size(), 2);
    EXPECT_EQ(tokens.at(0).GetDataSourceID(), sensor->GetID());
    EXPECT_EQ(tokens.at(1).GetDataSourceID(), table->GetID());
    tokens.clear();
    calculation->GetCalculationDependecyTokens(true, true, tokens);
    ASSERT_EQ(tokens.size(), 1);

    // The chain of single dependencies stops at a calculation with two.
    EXPECT_EQ(calculation->FindModelRangeDependency(dependent->GetID()), dependent->GetID());
    EXPECT_EQ(calculation->FindModelRangeDependency(sensor->GetID()), sensor->GetID());
    // The outer calculation goes first, because its associations still refer to the dependent
    // calculation that is removed next.
    calculation.reset();
    mRepository->RemoveDataSource(dependent->GetID(), false);
}

TEST(ZCalculationMeasurementTest, ReferenceCountingAndPendingActionEquality)
{
    AnalysedCalculation calculation;
    calculation.AddCalculationReference();
    EXPECT_TRUE(calculation.IsReferenced());
    // The returned number is the count before the decrement: one reference gives 1 and leaves 0,
    // the next call gives 0 and leaves -1. The count is not held at zero, and IsReferenced answers
    // false for both 0 and -1.
    EXPECT_EQ(calculation.RemoveCalculationReference(), 1);
    EXPECT_FALSE(calculation.IsReferenced());
    EXPECT_EQ(calculation.RemoveCalculationReference(), 0);
    EXPECT_EQ(calculation.GetCalculationReferenceCount(), -1);
    EXPECT_FALSE(calculation.IsReferenced());

    const ExperimentUID id = QUuid::createUuid();
    // All items share one data set id, so two of them differ in nothing but the kind and the
    // recover flag.
    auto item = [&](int kind, bool recover) {
        auto* args = new ZPendingCreateAndComputeDataSetAction;
        args->mDataSetID = id;
        args->mRecover = recover;
        return std::make_unique<ZPendingActionItem>(kind, args);
    };
    auto recover = item(3, true);
    auto start = item(4, true);
    auto otherFlag = item(3, false);
    auto same = item(3, true);
    EXPECT_FALSE(calculation.PendingActionItemsAreEqual(recover.get(), start.get()));
    EXPECT_FALSE(calculation.PendingActionItemsAreEqual(recover.get(), otherFlag.get()));
    EXPECT_TRUE(calculation.PendingActionItemsAreEqual(recover.get(), same.get()));
    EXPECT_FALSE(calculation.PendingActionItemsAreEqual(recover.get(), nullptr));
    EXPECT_EQ(calculation.GetBundleOwnerDescription(), "ZCalculationMeasurement ");
    EXPECT_EQ(ZCalculationMeasurement::GetPreviewWindowSize(), 25u);
}

} // namespace

namespace {

TEST_F(DependencyAnalysisTest, APlainCalculationWantsOnlyTheFirstCompletedWorkOrder)
{
    Analyse();
    DependencySource* holder = Source(SourceType::UserEnteredDataMeasurement, "Holder");
    // The set belongs to another source. The calculation has no restored records here, so a
    // non-null set is enough for the answer true.
    ZDataSet* set = holder->GetDataSet(holder->AddSet(Group::Run, 1));
    ASSERT_NE(set, nullptr);
    EXPECT_FALSE(calculation->OnWorkOrderCompleted(nullptr, nullptr, 0, 0));
    EXPECT_TRUE(calculation->OnWorkOrderCompleted(nullptr, set, 0, 0));
}

} // namespace

namespace {

TEST_F(DependencyAnalysisTest, RestoredEditsAreReplayedOnceTheDataReachTheirSize)
{
    Analyse();
    DependencySource* holder = Source(SourceType::UserEnteredDataMeasurement, "Holder");
    ZDataSet* edited = holder->GetDataSet(holder->AddSet(Group::Run, 1));
    ZDataSet* recomputed = holder->GetDataSet(holder->AddSet(Group::Run, 2));
    // Six values, so that the excluded range 3 to 4 lies inside the data and the two values
    // appended later fall short of what the record needs.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(edited->AppendDataValue(ZDataValue(double(i)), ZDataValue(double(i))), ZData::DataError::NoError);
    ExperimentUID transaction;
    ASSERT_EQ(edited->ExcludeDataRange(transaction, 3, 4), ZData::DataError::NoError);
    auto* record = new ZDataSetTransactionRecord;
    ASSERT_TRUE(edited->AcquireDataSetTransactionRecord(*record));
    const unsigned int needed = record->GetRequiredDataSizeToProcess();
    ASSERT_GT(needed, 2u);
    auto* holderRecord = new NonEvaluatedDataSetsRecord;
    // The record is taken from one set but stored under the id of the other, as the replay looks
    // for edits by the id of the set whose work order completed.
    holderRecord->mTransactionRecords[recomputed->GetSetID()] = record;
    calculation->Restore(holderRecord);

    // Another data set, and too few values yet: nothing is replayed.
    EXPECT_FALSE(calculation->OnWorkOrderCompleted(nullptr, edited, 0, 5));
    for (int i = 0; i < 2; ++i)
        recomputed->AppendDataValue(ZDataValue(double(i)), ZDataValue(double(i)));
    EXPECT_FALSE(calculation->OnWorkOrderCompleted(nullptr, recomputed, 0, 1));
    EXPECT_FALSE(recomputed->HasExcludedData());
    // Brings the set to six values, the size of the edited one, so the required size is reached
    // and the exclusion can be applied.
    for (int i = 2; i < 6; ++i)
        recomputed->AppendDataValue(ZDataValue(double(i)), ZDataValue(double(i)));
    EXPECT_TRUE(calculation->OnWorkOrderCompleted(nullptr, recomputed, 2, 5));
    EXPECT_TRUE(recomputed->HasExcludedData());
    EXPECT_FALSE(calculation->HasRestoredRecords());
}

} // namespace

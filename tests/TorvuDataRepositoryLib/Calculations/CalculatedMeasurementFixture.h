/*
 * Builds calculated measurements over real data sets whose sources and expression answer as a test
 * dictates. A test adds sources to the repository, names them to the expression through Reads,
 * calls Bind to make a calculation over that expression, then appends values and polls the
 * calculated set with Wait. LinearExpression computes the points and records the indices it was
 * asked for under a mutex, so a test can read them while evaluation goes on. Run ids come from one
 * list, so run 2 of two sources carries the same id.
 */
#pragma once

#include "../Repository/RepositoryFixture.h"
#include "../Storage/StagingFolder.h"
#include "Bundles/IDataBundlenD.h"
#include "Calculations/ZCalculationMeasurement.h"
#include "DataSets/ZDataSet.h"
#include "Evaluation/ZCalcEvaluationData.h"
#include "FakeCalculationExpression.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"
#include "TestEnvironment.h"
#include "ThreadQueue.h"
#include "Threads/ZThreadMessengerManager.h"

#include "Threads/ZMutex.h"
#include <QThread>
#include <QUuid>

#include <memory>
#include <vector>

namespace OstranaTest {

using SourceType = ZData::DataSourceType;
using Group = ZData::DataParameter::DataGroup;

// A dependency measurement with the answers a test chooses and real data sets.
class DependencySource : public ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::IDataMeasurement>
{
public:
    DependencySource(SourceType::Enum type, const QString& name)
        : ZDataMeasurementInterfaceOf(ExperimentUID(QUuid::createUuid())), mType(type)
    {
        mLongName = name;
        // Other types keep the data group the base constructor gave them.
        if (type == SourceType::UserEnteredDataMeasurement)
            mDataGroup = Group::UserEnteredData;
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
    // A live source shows preview data while a manual recording runs.
    bool IsReplayingInRecordingMode() const override { return mLive || ZDataMeasurement::IsReplayingInRecordingMode(); }

    ExperimentUID AddSet(Group::Enum group, unsigned int number)
    {
        return AddSet(group, number, QUuid::createUuid());
    }
    // Runs share their id across measurements.
    ExperimentUID AddSet(Group::Enum group, unsigned int number, const ExperimentUID& id,
                         const QString& name = QString())
    {
        // Called twice below, so the x and y columns each get a buffer of their own.
        auto storage = [] {
            return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 16, 1e-9, false, true);
        };
        // The set receives mIndependent as it stands now, so a test wanting another type changes
        // it before adding sets.
        auto* set = new ZDataSet(id, number, group, false, mIndependent, storage(), storage(), this);
        if (!name.isEmpty())
            set->SetName(name);
        AddDataSetToList(set);
        return set->GetSetID();
    }
    // Values at the indices 0, 1, ...
    void Fill(const ExperimentUID& id, const QVector<double>& values)
    {
        // The id must belong to a set of this source, as the result is used unchecked.
        ZDataSet* set = GetDataSet(id);
        // Indices restart at 0 on each call, so this suits a fresh set: {4, 9} is stored as (0, 4)
        // and (1, 9). RunData::Append continues an existing one.
        for (int i = 0; i < values.size(); ++i)
            set->AppendDataValue(ZDataValue(double(i)), ZDataValue(values.at(i)));
    }

    SourceType::Enum mType;
    // The getters read these at each call, so a test may change an answer after construction.
    bool mTracksRuns = false;
    bool mOneValue = false;
    // True forces the replaying answer, while false leaves it to the base class.
    bool mLive = false;
    IndependentType mIndependent = ZData::IndependentVariableType::Index;
};

// An expression reading the dependencies a test lists; it records what the analysis tells it.
class ListedExpression : public OstranaTest::FakeCalculationExpression
{
public:
    ListedExpression() : FakeCalculationExpression(true) {}
    // Assignment discards whatever the caller's list held before.
    void GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo>& list) override { list = dependencies; }
    bool HasSensorMeasurementDependencies() override { return sensors; }
    bool GetExpressionTimerMode() override { return timerMode; }
    bool SomeDependenciesHaveSpecifiedRuns() override { return someSpecified; }
    bool AllDependenciesHaveSpecifiedRuns() override { return allSpecified; }
    // Calls accumulate in the order they arrive, whereas the ready list below keeps just the
    // latest one.
    void IndependentDataDependencyIdentified(int index, const ExperimentUID& source, unsigned input) override
    {
        identified.push_back({index, source, input});
    }
    void DataDependencyInputIndicesReady(QList<ZExpressionDataDependencyInfo>& list) override { ready = list; }

    // Lists a dependency on the source, or on one of its data sets.
    void Reads(ZData::IDataSource* source, const ExperimentUID& set = ZData::NullSetID)
    {
        // Only ids are kept, not the source pointer. Reading the same source twice lists two
        // entries, in call order.
        ZExpressionDataDependencyInfo info;
        info.mDataSourceID = source->GetID();
        info.mDataSetID = set;
        dependencies.append(info);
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
    // These flags are not derived from the dependencies: Reads with a set id leaves someSpecified
    // false, so the test sets the flags to match its list.
    bool sensors = false;
    bool timerMode = false;
    bool someSpecified = false;
    bool allSpecified = false;
};

// y = factor * [input 0] + offset at the input's index; every evaluated index is recorded.
class LinearExpression : public ListedExpression
{
public:
    // Returns 0 with the point filled, or 5 with the point untouched when there is no bundle or no
    // such row. With factor 2 and offset 1, an input of 3 at index 4 gives the point (4, 7).
    int OnEvaluate(const ExperimentUID&, unsigned index, ZData::IDataBundlenD* bundle, QVector<ZDataValue>*, bool,
                   ZDataPoint2D& point) override
    {
        {
            // The inner scope frees the lock before the bundle is read, so parallel evaluations do
            // not hold each other up. Recording comes before the range check, so refused indices
            // are listed too.
            ZMutexLocker lock(&mutex);
            evaluated.push_back(index);
        }
        // Valid rows are 0 to size - 1; an index equal to the aligned size is already past the
        // end.
        if (!bundle || index >= bundle->GetAlignedDataSize())
            return 5;
        ZDataValue v;
        bundle->GetDataFromInput(0, index, v);
        point.x = ZDataValue(double(index));
        point.y = ZDataValue(factor * v.GetNumber() + offset);
        return 0;
    }
    // A span of 0 means the expression uses none: value is still written, but the answer is false.
    bool UsesSpanOfData(unsigned long& value) override
    {
        value = span;
        return span > 0;
    }
    bool IsModel(bool& first, bool& second) override
    {
        first = modelFirst;
        second = false;
        return model;
    }
    bool IsExpressionValid(bool) override { return valid; }
    // Returns a copy made under the lock, so the caller can walk it while evaluations keep adding.
    std::vector<unsigned int> Evaluated()
    {
        ZMutexLocker lock(&mutex);
        return evaluated;
    }
    // Lets a test see just the indices evaluated after this point; an evaluation still under way
    // can add its index afterwards.
    void ClearEvaluated()
    {
        ZMutexLocker lock(&mutex);
        evaluated.clear();
    }

    // The mutex does not cover these settings, so change them only while no evaluation is running.
    double factor = 2.0;
    double offset = 1.0;
    unsigned long span = 0;
    bool model = false;
    bool modelFirst = false;
    bool valid = true;

private:
    ZMutex mutex;
    std::vector<unsigned int> evaluated;
};

// A new dependency measurement listed in the repository, which owns it.
inline DependencySource* AddDependencySource(ZDataRepository* repository, SourceType::Enum type, const QString& name)
{
    auto* source = new DependencySource(type, name);
    repository->AddDataSource(source);
    return source;
}

// Overrides nothing, so the production handling of notifications stays in force.
class Calculation : public ZCalculationMeasurement
{
public:
    Calculation() : ZCalculationMeasurement(ExperimentUID(QUuid::createUuid())) { mLongName = "y"; }
};

// A calculated measurement over real dependency measurements, its workers answering on this thread.
// Runs with fixed ids, run-tracking sources over them, and the values of a data set.
class RunData
{
protected:
    // Runs count from 1, and run 0 would index outside the list. Missing ids are made up to the
    // one asked for: a first RunID(3) creates three and returns the last, and a later RunID(1)
    // returns the first of them.
    ExperimentUID RunID(int run)
    {
        while (int(mRunIDs.size()) < run)
            mRunIDs.push_back(QUuid::createUuid());
        return mRunIDs[size_t(run - 1)];
    }
    // A run-tracking measurement with the runs 1 .. runs, listed in the repository.
    DependencySource* AddRunSource(ZDataRepository* repository, const QString& name, int runs)
    {
        DependencySource* source = AddDependencySource(repository, SourceType::SensorMeasurement, name);
        source->mTracksRuns = true;
        // Using RunID here is what lines the runs up across sources. A count of 0 gives a source
        // without sets.
        for (int run = 1; run <= runs; ++run)
            source->AddSet(Group::Run, unsigned(run), RunID(run));
        return source;
    }
    // Appends the values at the indices that follow the set's last one.
    static void Append(DependencySource* source, const ExperimentUID& set, const std::vector<double>& values)
    {
        ZDataSet* data = source->GetDataSet(set);
        // Taken once before the loop, because the size grows with each append. A set holding three
        // values gets the next two at 3 and 4.
        const unsigned int first = data->GetDataSize();
        for (size_t i = 0; i < values.size(); ++i)
            data->AppendDataValue(ZDataValue(double(first + i)), ZDataValue(values[i]));
    }
    // A null set gives an empty vector, so callers can pass a lookup result straight in.
    static std::vector<double> Values(ZDataSet* set)
    {
        std::vector<double> out;
        // The size is read again on each pass, so values that arrive during the loop are picked up
        // as well.
        for (unsigned int i = 0; set && i < set->GetDataSize(); ++i) {
            ZDataValue v;
            set->GetDataAtIndex(i, v);
            out.push_back(v.GetNumber());
        }
        return out;
    }

    // Run n sits at position n - 1; entries are added but not replaced, which keeps an id stable
    // for the whole test.
    std::vector<ExperimentUID> mRunIDs;
};

// Runs a calculation against live notifications and workers, with the message queue set up on the
// test's own thread.
class CalculatedMeasurementTest : public RepositoryTest, protected RunData
{
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        ZThreadMessengerManager::GetInstance();
        mQueue = OstranaTest::QueueOnThisThread();
    }
    // The calculation's threads and associations go before the repository and the queue.
    void TearDown() override
    {
        calculation.reset();
        RepositoryTest::TearDown();
        mQueue.reset();
    }
    DependencySource* RunSource(const QString& name, int runs) { return AddRunSource(mRepository, name, runs); }
    void Reads(ZData::IDataSource* source) { expression.Reads(source); }
    // A second call replaces the earlier calculation and destroys it, while the expression and its
    // dependencies carry over.
    void Bind()
    {
        // Not listed in the repository: the test owns it.
        calculation = std::make_unique<Calculation>();
        // The calculation is given the address of a fixture member, which is why TearDown resets
        // it before the members go.
        calculation->SetCalculationExpression(&expression, true, false);
    }
    // The values of the calculated data set once they have the wanted count.
    std::vector<double> Wait(const ExperimentUID& id, size_t count)
    {
        // The set is looked up on each poll because it may not exist yet. The wait's outcome is
        // not passed on, so a test checks the size of the returned vector, which can be short or
        // empty.
        OstranaTest::WaitUntil([&] {
            ZDataSet* set = calculation->GetDataSet(id);
            return set && Values(set).size() >= count;
        });
        return Values(calculation->GetDataSet(id));
    }
    // The condition is never met, so this waits out its full limit of 100. It gives unwanted work
    // time to show up before a test asserts that nothing changed.
    void Settle() { OstranaTest::WaitUntil([] { return false; }, 100); }

    StagingFolder staging;
    // Outlives the sources the repository destroys.
    OstranaTest::FakeCalculationExpression rangeExpression{true};
    // Declared before the calculation, so it is destroyed after it.
    LinearExpression expression;
    std::unique_ptr<Calculation> calculation;

private:
    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
};

} // namespace OstranaTest

#pragma once

#include "CalculatedMeasurementFixture.h"
#include "CalculationsFixture.h"
#include "Calculations/ZCalculationThread.h"

#include "Threads/ZThreadMessengerManager.h"
#include "Threads/_ThreadWithMessageQueueQT.h"

#include <memory>
#include <vector>

namespace OstranaTest {

// The running calculator over the started repository, its calculations computed by real workers
// whose results come back to this thread.
class CalculatorMeasurementTest : public CalculationsTest
{
protected:
    void SetUp() override
    {
        CalculationsTest::SetUp();
        ZThreadMessengerManager::GetInstance();
        mQueue = std::make_unique<_ThreadWithMessageQueueQT>();
        mQueue->AdoptThread(QThread::currentThread());
    }
    void TearDown() override
    {
        CalculationsTest::TearDown();
        mQueue.reset();
    }
    // A run-tracking measurement with the runs 1 .. runs, listed in the repository.
    DependencySource* RunSource(const QString& name, int runs)
    {
        DependencySource* source = AddDependencySource(mRepository, ZData::DataSourceType::SensorMeasurement, name);
        source->mTracksRuns = true;
        for (int run = 1; run <= runs; ++run)
            source->AddSet(ZData::DataParameter::DataGroup::Run, unsigned(run), RunID(run));
        return source;
    }
    ExperimentUID RunID(int run)
    {
        while (int(mRunIDs.size()) < run)
            mRunIDs.push_back(QUuid::createUuid());
        return mRunIDs[size_t(run - 1)];
    }
    static void Append(DependencySource* source, const ExperimentUID& set, const std::vector<double>& values)
    {
        ZDataSet* data = source->GetDataSet(set);
        const unsigned int first = data->GetDataSize();
        for (size_t i = 0; i < values.size(); ++i)
            data->AppendDataValue(ZDataValue(double(first + i)), ZDataValue(values[i]));
    }
    static std::vector<double> Values(ZDataSet* set)
    {
        std::vector<double> out;
        for (unsigned int i = 0; set && i < set->GetDataSize(); ++i) {
            ZDataValue v;
            set->GetDataAtIndex(i, v);
            out.push_back(v.GetNumber());
        }
        return out;
    }
    // The calculated measurement of a slot, null when the slot has none.
    ZCalculationMeasurement* Measurement(int index) const
    {
        ZData::IDataSource* source = mRepository->GetDataSource(Slot(index)->GetDataSourceID());
        return dynamic_cast<ZCalculationMeasurement*>(source);
    }
    // Whether no worker of the measurement computes any more.
    static bool Idle(ZCalculationMeasurement* m)
    {
        QList<ExperimentUID> ids;
        m->GetDataSetIDList(ids, ZData::DataSetFilter::Enum(13));
        for (const ExperimentUID& id : ids) {
            ZCalculationThread* thread = m->GetCalculationThread(id);
            if (thread && thread->GetCalcInProgress())
                return false;
        }
        return true;
    }
    // The values of the set once it holds count of them and its worker rests.
    std::vector<double> Wait(ZCalculationMeasurement* m, const ExperimentUID& id, size_t count, int ms = 20000)
    {
        WaitUntil(
            [&] {
                ZDataSet* set = m->GetDataSet(id);
                return set && set->GetDataSize() >= count && Idle(m);
            },
            ms);
        return Values(m->GetDataSet(id));
    }

    StagingFolder staging;
    std::vector<ExperimentUID> mRunIDs;

private:
    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
};

} // namespace OstranaTest

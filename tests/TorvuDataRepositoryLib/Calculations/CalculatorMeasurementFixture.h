#pragma once

#include "CalculatedMeasurementFixture.h"
#include "CalculationsFixture.h"
#include "Calculations/ZCalculationThread.h"

#include "ThreadQueue.h"
#include "Threads/ZThreadMessengerManager.h"

#include <memory>
#include <vector>

namespace OstranaTest {

// The running calculator over the started repository, its calculations computed by real workers
// whose results come back to this thread.
class CalculatorMeasurementTest : public CalculationsTest, protected RunData
{
protected:
    void SetUp() override
    {
        CalculationsTest::SetUp();
        ZThreadMessengerManager::GetInstance();
        mQueue = OstranaTest::QueueOnThisThread();
    }
    void TearDown() override
    {
        CalculationsTest::TearDown();
        mQueue.reset();
    }
    DependencySource* RunSource(const QString& name, int runs) { return AddRunSource(mRepository, name, runs); }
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

private:
    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
};

} // namespace OstranaTest

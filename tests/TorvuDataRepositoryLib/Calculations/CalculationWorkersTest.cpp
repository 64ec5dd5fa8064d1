// Calculated measurements of the running calculator, computed by real workers over runs of a sensor source.
#include "CalculatedMeasurementFixture.h"
#include "CalculationsFixture.h"

namespace {

using OstranaTest::DependencySource;
using Group = ZData::DataParameter::DataGroup;

class CalculationWorkersTest : public CalculationsTest
{
protected:
    void SetUp() override
    {
        CalculationsTest::SetUp();
        ZThreadMessengerManager::GetInstance();
        mQueue = std::make_unique<_ThreadWithMessageQueueQT>();
        mQueue->AdoptThread(QThread::currentThread());
        source = OstranaTest::AddDependencySource(mRepository, ZData::DataSourceType::SensorMeasurement, "A");
        source->mTracksRuns = true;
    }
    void TearDown() override
    {
        CalculationsTest::TearDown();
        mQueue.reset();
    }
    // The calculated measurement the calculator made for the text.
    ZCalculationMeasurement* Calculate(const char* text)
    {
        const int slot = Save(text);
        if (slot < 0)
            return nullptr;
        return dynamic_cast<ZCalculationMeasurement*>(mRepository->FindDataSource(Slot(slot)->GetDataSourceID()));
    }
    ExperimentUID AddRun(unsigned int number)
    {
        return source->AddSet(Group::Run, number);
    }
    void Append(const ExperimentUID& run, unsigned int count)
    {
        ZDataSet* set = source->GetDataSet(run);
        const unsigned int first = set->GetDataSize();
        QVector<ZDataValue> xs, ys;
        for (unsigned int i = first; i < first + count; ++i) {
            xs.append(ZDataValue(double(i)));
            ys.append(ZDataValue(A(i)));
        }
        set->_AppendDataRange(xs, ys, true);
    }
    static double A(unsigned int i) { return 0.25 * double(i % 977) - 3.0; }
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
    std::vector<double> Wait(ZCalculationMeasurement* y, const ExperimentUID& run, size_t count)
    {
        OstranaTest::WaitUntil([&] {
            ZDataSet* set = y->GetDataSet(run);
            return set && set->GetDataSize() >= count;
        });
        return Values(y->GetDataSet(run));
    }

    StagingFolder staging;
    DependencySource* source = nullptr;

private:
    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
};

// Runs just under, on and over the points read in one block, over two, and appends that start inside a block.
TEST_F(CalculationWorkersTest, EveryPointOfARunIsComputedAcrossBlockEdges)
{
    ZCalculationMeasurement* y = Calculate("y = 2*[A] + 3*4");
    ASSERT_NE(y, nullptr);
    struct Case
    {
        unsigned int first;
        unsigned int appended;
    };
    const Case cases[] = {{255, 0}, {256, 0}, {257, 0}, {513, 0}, {100, 300}, {257, 4000}};
    unsigned int number = 0;
    for (const Case& c : cases) {
        const ExperimentUID run = AddRun(++number);
        y->RecomputeCalculations(false);
        Append(run, c.first);
        if (c.appended)
            Append(run, c.appended);
        const unsigned int total = c.first + c.appended;
        const std::vector<double> values = Wait(y, run, total);
        ASSERT_EQ(values.size(), size_t(total)) << c.first << "+" << c.appended;
        for (unsigned int i = 0; i < total; ++i)
            ASSERT_EQ(values[i], 2.0 * A(i) + 12.0) << c.first << "+" << c.appended << " at " << i;
    }
}

} // namespace

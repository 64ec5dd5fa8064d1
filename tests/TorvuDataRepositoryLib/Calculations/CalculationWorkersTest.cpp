// Calculated measurements of the running calculator, computed by real workers over runs of a sensor source.
#include "CalculatedMeasurementFixture.h"
#include "CalculationsFixture.h"

#include <ctime>

namespace {

using OstranaTest::DependencySource;
using Group = ZData::DataParameter::DataGroup;

class CalculationWorkersTest : public CalculationsTest, protected OstranaTest::RunData
{
protected:
    void SetUp() override
    {
        CalculationsTest::SetUp();
        ZThreadMessengerManager::GetInstance();
        mQueue = OstranaTest::QueueOnThisThread();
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

// Workers of several runs evaluate one expression at once: its constant part is the same for all, and each
// worker draws its own random sequence, so runs computed in the same second equal each other.
TEST_F(CalculationWorkersTest, ParallelWorkersOnOneExpressionEqualEachOther)
{
    ZCalculationMeasurement* y = Calculate("y = [A]*(3+4) + random()");
    ASSERT_NE(y, nullptr);
    const unsigned int points = 6000;
    const int runs = 4;
    bool sameSecond = false;
    std::vector<std::vector<double>> columns;
    // A busy machine can let one attempt straddle a second; try until one does not.
    for (int attempt = 0; attempt < 10 && !sameSecond; ++attempt) {
        std::vector<ExperimentUID> ids;
        for (int r = 0; r < runs; ++r)
            ids.push_back(AddRun(unsigned(attempt * runs + r + 1)));
        y->RecomputeCalculations(false);
        const time_t began = time(nullptr);
        for (const ExperimentUID& id : ids)
            Append(id, points);
        columns.clear();
        for (const ExperimentUID& id : ids) {
            const std::vector<double> values = Wait(y, id, points);
            ASSERT_EQ(values.size(), size_t(points));
            std::vector<double> drawn;
            for (unsigned int i = 0; i < points; ++i) {
                const double r = values[i] - 7.0 * A(i);
                ASSERT_GE(r, -1e-9) << i;
                ASSERT_LE(r, 1.0 + 1e-9) << i;
                drawn.push_back(r);
            }
            columns.push_back(drawn);
        }
        sameSecond = time(nullptr) == began;
    }
    ASSERT_TRUE(sameSecond);
    // The last point of a run may be computed a second time, drawing the next value; the points before it
    // are drawn once.
    for (int r = 1; r < runs; ++r) {
        size_t same = 0;
        while (same < points && columns[size_t(r)][same] == columns[0][same])
            ++same;
        EXPECT_GE(same, size_t(points - 1)) << "run " << r + 1;
    }
}

} // namespace

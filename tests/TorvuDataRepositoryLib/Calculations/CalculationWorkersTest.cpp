// Calculated measurements of the running calculator, computed by real workers over runs of a sensor source.
#include "CalculatedMeasurementFixture.h"
#include "CalculationsFixture.h"
#include "FakeBundle.h"

#include "Bundles/IDataBundlenD.h"
#include "Evaluation/ZCalcEvaluationData.h"

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <ctime>

namespace {

// Reads count rows from first into the block and holds each against what reading the row on its own gives: the
// same status, and where there is a value the same state word and number bits.
void ReadAndCompareEachRow(const ZData::IDataBundlenD& bundle, ZCalcInputBlock& block, unsigned int first,
                           unsigned int count)
{
    block.Read(bundle, first, count);
    ASSERT_EQ(block.mCount, count);
    for (size_t k = 0; k < block.mInputs.size(); ++k) {
        ASSERT_EQ(block.mValues[k].size(), int(count)) << first << "+" << count;
        for (unsigned int i = 0; i < count; ++i) {
            ZDataValue expected;
            const int status = bundle.GetDataFromInput(block.mInputs[k], first + i, expected);
            ZDataValue held;
            int heldStatus = -1;
            ASSERT_TRUE(block.Find(block.mInputs[k], first + i, held, heldStatus));
            ASSERT_EQ(heldStatus, status) << "input " << k << " row " << first + i;
            if (status != 0)
                continue;
            ASSERT_EQ(held.GetState(), expected.GetState()) << "input " << k << " row " << first + i;
            const double a = held.GetNumber();
            const double b = expected.GetNumber();
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "input " << k << " row " << first + i;
        }
    }
}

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

// A worker's block of a run's inputs holds what reading each row on its own gives: the same value bits and
// state words, and the row's status where the run has no such row, over spans across the storages' file
// reads, at the end of the run, beyond it and empty.
TEST_F(CalculationWorkersTest, ABlockOfInputsHoldsWhatEachRowReadsOnItsOwn)
{
    ZCalculationMeasurement* y = Calculate("y = 2*[A] + 3*4");
    ASSERT_NE(y, nullptr);
    const ExperimentUID run = AddRun(1);
    y->RecomputeCalculations(false);
    const unsigned int points = 9000;
    Append(run, points);
    ASSERT_EQ(Wait(y, run, points).size(), size_t(points));
    ZData::IDataBundlenD* bundle = y->GetDataBundle(run);
    ASSERT_NE(bundle, nullptr);
    ASSERT_GT(bundle->GetNumberOfInputs(), 0u);
    struct Span
    {
        unsigned int first;
        unsigned int count;
    };
    const Span spans[] = {{0, 1},    {0, 1024}, {1, 4096},       {3000, 5000}, {points - 1, 1},
                          {points - 700, 1024}, {points, 16}, {points + 5, 3}, {17, 0}};
    ZCalcInputBlock block;
    for (unsigned int input = 0; input < bundle->GetNumberOfInputs(); ++input)
        block.mInputs.push_back(input);
    // Read twice: the second read lands in the vectors the first one left.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Span& span : spans) {
            ReadAndCompareEachRow(*bundle, block, span.first, span.count);
            if (HasFatalFailure())
                return;
        }
    }
}

// A bundle that only has the range read of values: the block read hands over what that read gives, and rows
// beyond the column's end keep the status a single read gives them.
TEST(CalculationInputBlockTest, ABundleWithARangeReadOnlyFillsTheBlockThroughIt)
{
    struct RangeBundle : FakeBundle
    {
        ZData::DataError::Enum GetDataRangeAtIndexFromInput(ZData::ZInputIndex input, unsigned int first,
                                                            unsigned int count,
                                                            QVector<ZDataValue>& values) const override
        {
            if (input >= columns.size() || first >= columns[input].size())
                return ZData::DataError::InvalidIndex;
            const std::vector<ZDataValue>& column = columns[input];
            for (unsigned int i = first; i < column.size() && i - first < count; ++i)
                values.append(column[i]);
            return ZData::DataError::NoError;
        }
    } bundle;
    bundle.columns.resize(2);
    for (unsigned int i = 0; i < 300; ++i) {
        bundle.columns[0].emplace_back(0.5 * i);
        ZDataValue marked(1.0 / (i + 1));
        marked.SetState(marked.GetState() | 0x400u);
        bundle.columns[1].push_back(i % 7 == 0 ? ZDataValue() : marked);
    }
    ZCalcInputBlock block;
    block.mInputs = {0, 1};
    const unsigned int spans[][2] = {{0, 256}, {100, 200}, {250, 100}, {300, 4}, {299, 1}, {5, 0}};
    for (const auto& span : spans) {
        ReadAndCompareEachRow(bundle, block, span[0], span[1]);
        if (HasFatalFailure())
            return;
    }
}

// Workers of several runs evaluate one expression at once: its constant part is the same for all, and each
// worker draws its own random sequence, seeded from the clock when it starts a run. So every run's draws are
// the sequence of one second between the start and the end, whatever the load, and runs seeded in the same
// second equal each other.
TEST_F(CalculationWorkersTest, ParallelWorkersOnOneExpressionEqualEachOther)
{
    ZCalculationMeasurement* y = Calculate("y = [A]*(3+4) + random()");
    ASSERT_NE(y, nullptr);
    const unsigned int points = 6000;
    const int runs = 4;
    std::vector<ExperimentUID> ids;
    for (int r = 0; r < runs; ++r)
        ids.push_back(AddRun(unsigned(r + 1)));
    y->RecomputeCalculations(false);
    const time_t began = time(nullptr);
    for (const ExperimentUID& id : ids)
        Append(id, points);
    std::vector<std::vector<double>> columns;
    for (const ExperimentUID& id : ids) {
        const std::vector<double> values = Wait(y, id, points);
        ASSERT_EQ(values.size(), size_t(points));
        std::vector<double> drawn;
        for (unsigned int i = 0; i < points; ++i)
            drawn.push_back(values[i] - 7.0 * A(i));
        columns.push_back(drawn);
    }
    const time_t ended = time(nullptr);
    // The last point of a run may be computed a second time, drawing the next value; the points before it
    // are drawn once, in order.
    auto drawnFrom = [&](const std::vector<double>& column, unsigned int seed) {
        for (unsigned int i = 0; i + 1 < points; ++i) {
            const double expected = double(rand_r(&seed)) / 2147483647.0;
            if (std::abs(column[i] - expected) > 1e-9)
                return false;
        }
        return true;
    };
    std::vector<time_t> seeds;
    for (int r = 0; r < runs; ++r) {
        time_t seed = began;
        while (seed <= ended && !drawnFrom(columns[size_t(r)], unsigned(seed)))
            ++seed;
        ASSERT_LE(seed, ended) << "run " << r + 1 << " draws no sequence seeded between start and end";
        seeds.push_back(seed);
    }
    for (int r = 1; r < runs; ++r) {
        if (seeds[size_t(r)] != seeds[0])
            continue;
        for (unsigned int i = 0; i + 1 < points; ++i)
            ASSERT_EQ(columns[size_t(r)][i], columns[0][i]) << "run " << r + 1 << " at " << i;
    }
}

} // namespace

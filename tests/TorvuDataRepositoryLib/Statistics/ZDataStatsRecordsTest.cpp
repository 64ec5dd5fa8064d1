// The worker over a stored set, whose values it scans where the storage keeps
// them, four at a time where the processor can: against the statistics of
// the counted values taken one at a time (count, smallest and largest bit for
// bit, mean and deviation to the last bits the lanes' sums change: 15 and 13
// digits), with a value left out at every place of a step, signed zeros as
// the smallest and the largest, and runs of every length about a step.
#include "Sources/AxisFixture.h"
#include "Statistics/StatsFixture.h"

#include "Selections/ZSelection.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

class ZDataStatsRecordsTest : public AxisTest
{
protected:
    void SetUp() override
    {
        AxisTest::SetUp();
        ZThreadMessengerManager::GetInstance();
        mQueue = OstranaTest::QueueOnThisThread();
    }
    void TearDown() override
    {
        mQueue.reset();
        AxisTest::TearDown();
    }

    // A set of its own holding the values.
    ZDataSet& Stored(const std::vector<ZDataValue>& values)
    {
        SourceMeasurement* source = AddSource();
        ZDataSet* set = source->AddRun(1);
        for (const ZDataValue& v : values)
            EXPECT_EQ(set->AppendDataValue(ZDataValue(double(set->GetDataSize())), v), ZData::DataError::NoError);
        return *set;
    }

    // The statistics of one full pass over the set.
    QList<ZPhysicalQuantity> Pass(ZDataSet& set)
    {
        ResultLog log;
        ZDataStatsCalculation worker(QStringLiteral("records"));
        worker.SetCompletionCallback(log.Callback());
        worker.BuildStats(ZStatisticsInfo().mStatistics);
        worker.SetInputs(&set, 0, nullptr);
        worker.StatsThreadAction(1);
        EXPECT_TRUE(OstranaTest::WaitUntil([&] { return log.Completions() >= 1; }));
        worker.StopThread();
        return log.Completions() ? log.LastComplete().mStatistics : QList<ZPhysicalQuantity>();
    }

    std::unique_ptr<_ThreadWithMessageQueueQT> mQueue;
};

// The statistics of the counted numbers one at a time, in order, as the
// storage reads them back (its offset, 0, added: a -0 reads as 0): the
// smallest and largest as v < m and m < v keep them, the sums of the numbers
// less the first one.
struct Plain
{
    explicit Plain(const std::vector<double>& stored)
    {
        std::vector<double> numbers;
        for (double v : stored)
            numbers.push_back(v + 0.0);
        double shift = numbers.empty() ? 0.0 : numbers.front();
        double sum = 0.0;
        double sumSq = 0.0;
        for (double v : numbers) {
            minimum = v < minimum ? v : minimum;
            maximum = maximum < v ? v : maximum;
            sum += v - shift;
            sumSq += (v - shift) * (v - shift);
        }
        const double n = double(numbers.size());
        mean = shift + sum / n;
        deviation = std::sqrt((sumSq - sum * sum / n) / (n - 1.0));
    }
    double minimum = std::numeric_limits<double>::max();
    double maximum = -std::numeric_limits<double>::max();
    double mean = 0.0;
    double deviation = 0.0;
};

void ExpectAsOneAtATime(const QList<ZPhysicalQuantity>& stats, const std::vector<double>& counted)
{
    ASSERT_GT(stats.size(), int(Stat::StdDev));
    const Plain plain(counted);
    EXPECT_EQ(stats[Stat::Count].GetNumber(), double(counted.size()));
    EXPECT_EQ(stats[Stat::Min].GetNumber(), plain.minimum);
    EXPECT_EQ(std::signbit(stats[Stat::Min].GetNumber()), std::signbit(plain.minimum));
    EXPECT_EQ(stats[Stat::Max].GetNumber(), plain.maximum);
    EXPECT_EQ(std::signbit(stats[Stat::Max].GetNumber()), std::signbit(plain.maximum));
    EXPECT_NEAR(stats[Stat::Mean].GetNumber(), plain.mean, std::fabs(plain.mean) * 1e-15);
    EXPECT_NEAR(stats[Stat::StdDev].GetNumber(), plain.deviation, plain.deviation * 1e-13);
}

TEST_F(ZDataStatsRecordsTest, AValueLeftOutAnywhereInAStepTakesPartInNothing)
{
    ZDataValue excluded(ZSelection::kExcludedBit, 5.0);
    ZDataValue empty(5.0);
    empty.SetState(ZDataValue::KindEmpty);
    ZDataValue imaginary(5.0);
    imaginary.SetState(ZDataValue::KindImaginary);
    ZDataValue unusable(5.0);
    unusable.SetState(ZDataValue::kInvalidLimit | ZDataValue::KindReal);
    const ZDataValue leftOut[] = {excluded, empty, imaginary, unusable, ZDataValue(std::nan(""))};
    for (unsigned int n : {2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 33u}) {
        for (unsigned int at = 0; at <= n; ++at) {
            for (const ZDataValue& odd : leftOut) {
                SCOPED_TRACE(::testing::Message() << n << " values, left out at " << at << ", state "
                                                  << odd.GetState());
                std::vector<double> counted;
                for (unsigned int i = 0; i < n; ++i)
                    counted.push_back(1000.0 + 0.1 * double((i * 7) % 11) - 0.3 * double(i % 3));
                std::vector<ZDataValue> values(counted.begin(), counted.end());
                values.insert(values.begin() + at, odd);
                ExpectAsOneAtATime(Pass(Stored(values)), counted);
            }
        }
    }
}

// Zeros of both signs compare equal: the first one met stays, however the
// lanes met them.
TEST_F(ZDataStatsRecordsTest, TheFirstOfEqualZerosStaysTheSmallestAndTheLargest)
{
    const double z = 0.0;
    const std::vector<std::vector<double>> cases = {
        {z, -z, z, -z, z, -z, z, -z},
        {-z, z, -z, z, -z, z, -z, z, -z},
        {1.0, 2.0, 3.0, -z, 4.0, z, 5.0, 6.0},
        {-1.0, -2.0, -3.0, z, -4.0, -z, -5.0, -6.0},
        {-1.0, -2.0, -3.0, -z, -4.0, z, -5.0, -6.0},
        {1.0, 2.0, 3.0, z, 4.0, -z, 5.0, 6.0, 7.0, 8.0},
    };
    for (const std::vector<double>& numbers : cases) {
        SCOPED_TRACE(::testing::Message() << numbers.size() << " values from " << numbers.front());
        std::vector<ZDataValue> values(numbers.begin(), numbers.end());
        ExpectAsOneAtATime(Pass(Stored(values)), numbers);
    }
}

// Long runs cross the storage's blocks and the worker's: the sums stay those
// of one value after another to their last bits.
TEST_F(ZDataStatsRecordsTest, LongRunsSumOneValueAfterAnother)
{
    for (unsigned int n : {10001u, 25003u}) {
        SCOPED_TRACE(n);
        std::vector<double> counted;
        for (unsigned int i = 0; i < n; ++i)
            counted.push_back(21.0 + 4.0 * std::sin(i * 1e-3) + 1e-7 * double(i % 13));
        std::vector<ZDataValue> values(counted.begin(), counted.end());
        ExpectAsOneAtATime(Pass(Stored(values)), counted);
    }
}

// The certified summary-statistics sets NumAcc1, NumAcc3 and NumAcc4 stored,
// so that the lanes sum them: the mean to 15 digits, the spread of the
// doubles (their differences from the first value are exact, within a
// factor 2 of it) to 13, the certified spread to the 1e-11 and 6e-10 that
// reading the decimals as doubles carries into it.
TEST_F(ZDataStatsRecordsTest, TheCertifiedSetsKeepThirteenDigitsInLanes)
{
    struct Certified
    {
        const char* name;
        double first, low, high;
        int pairs;
        double mean, sd, tolerance;
    };
    const Certified sets[] = {
        {"NumAcc1", 10000001, 10000003, 10000002, 1, 10000002, 1.0, 0.0},
        {"NumAcc3", 1000000.2, 1000000.1, 1000000.3, 500, 1000000.2, 0.1, 1e-9},
        {"NumAcc4", 10000000.2, 10000000.1, 10000000.3, 500, 10000000.2, 0.1, 1e-8},
    };
    for (const Certified& c : sets) {
        SCOPED_TRACE(c.name);
        std::vector<ZDataValue> values{ZDataValue(c.first)};
        for (int i = 0; i < c.pairs; ++i) {
            values.emplace_back(c.low);
            values.emplace_back(c.high);
        }
        const double a = c.low - c.first;
        const double b = c.high - c.first;
        const double n = 2.0 * c.pairs + 1.0;
        const double ofDoubles = std::sqrt(
            (c.pairs * (a * a + b * b) - c.pairs * double(c.pairs) * (a + b) * (a + b) / n) / (n - 1.0));
        const QList<ZPhysicalQuantity> stats = Pass(Stored(values));
        ASSERT_GT(stats.size(), int(Stat::StdDev));
        EXPECT_EQ(stats[Stat::Count].GetNumber(), n);
        EXPECT_NEAR(stats[Stat::Mean].GetNumber(), c.mean, c.mean * 1e-15);
        EXPECT_NEAR(stats[Stat::StdDev].GetNumber(), ofDoubles, ofDoubles * 1e-13);
        EXPECT_NEAR(stats[Stat::StdDev].GetNumber(), c.sd, c.sd * (c.tolerance + 1e-13));
    }
}

} // namespace

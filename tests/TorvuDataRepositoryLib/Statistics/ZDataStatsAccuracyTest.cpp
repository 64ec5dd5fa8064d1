// The worker's mean and standard deviation on data far from 0: the summary
// statistics reference sets NumAcc1, NumAcc3 and NumAcc4 with their certified
// values, and constructions of binary fractions whose spread is known exactly,
// through a full pass, over a paired input, and appended in several blocks.
#include "StatsFixture.h"

#include <cmath>
#include <string>

namespace {

class ZDataStatsAccuracyTest : public StatsWorkerTest
{
};

// first, then low and high taking turns, pairs of them.
QVector<ZDataValue> Alternating(double first, double low, double high, int pairs)
{
    QVector<ZDataValue> v{ZDataValue(first)};
    for (int i = 0; i < pairs; ++i) {
        v.append(ZDataValue(low));
        v.append(ZDataValue(high));
    }
    return v;
}

// The sample standard deviation of first, then pairs of low and high, as the
// doubles hold them: low and high lie within a factor 2 of first, so their
// differences from it are exact, and the spread follows from those alone.
double SpreadOfTheDoubles(double first, double low, double high, int pairs)
{
    const double a = low - first;
    const double b = high - first;
    const double n = 2.0 * pairs + 1.0;
    const double q = pairs * (a * a + b * b) - pairs * double(pairs) * (a + b) * (a + b) / n;
    return std::sqrt(q / (n - 1.0));
}

struct Reference
{
    std::string name;
    QVector<ZDataValue> values;
    double mean;
    double sd;          // certified, or exact by construction
    double sdOfDoubles; // the same set as the doubles hold it
    double certifiedTolerance;
};

// NumAcc1, NumAcc3 and NumAcc4 with their certified mean and standard
// deviation. The decimal values 1000000.1 and so on are not binary fractions:
// read as doubles they carry 1e-11 (NumAcc3) and 6e-10 (NumAcc4) of
// representation error into the spread, so the certificate holds to that, and
// the spread of the doubles themselves holds to 13 digits. The binary
// constructions are exact: K + 0.25, then K + 0.125 and K + 0.375 taking turns,
// have mean K + 0.25 and standard deviation 0.125 whatever K.
std::vector<Reference> References()
{
    std::vector<Reference> references;
    references.push_back({"NumAcc1", Values({10000001, 10000003, 10000002}), 10000002, 1.0, 1.0, 0.0});
    references.push_back({"NumAcc3", Alternating(1000000.2, 1000000.1, 1000000.3, 500), 1000000.2, 0.1,
                          SpreadOfTheDoubles(1000000.2, 1000000.1, 1000000.3, 500), 1e-9});
    references.push_back({"NumAcc4", Alternating(10000000.2, 10000000.1, 10000000.3, 500), 10000000.2, 0.1,
                          SpreadOfTheDoubles(10000000.2, 10000000.1, 10000000.3, 500), 1e-8});
    for (double k : {0.0, 1e6, 1e9, 1.7e9, 1e12}) {
        references.push_back({"binary fractions over " + std::to_string(k),
                              Alternating(k + 0.25, k + 0.125, k + 0.375, 12500), k + 0.25, 0.125, 0.125, 0.0});
    }
    return references;
}

void ExpectAccurate(const QList<ZPhysicalQuantity>& stats, const Reference& r)
{
    ASSERT_EQ(stats.size(), 9);
    EXPECT_EQ(stats[Stat::Count].GetNumber(), double(r.values.size()));
    EXPECT_TRUE(stats[Stat::Mean].IsValid());
    EXPECT_NEAR(stats[Stat::Mean].GetNumber(), r.mean, std::fabs(r.mean) * 1e-15);
    ASSERT_TRUE(stats[Stat::StdDev].IsValid());
    const double sd = stats[Stat::StdDev].GetNumber();
    EXPECT_NEAR(sd, r.sdOfDoubles, r.sdOfDoubles * 1e-13);
    EXPECT_NEAR(sd, r.sd, r.sd * (r.certifiedTolerance + 1e-13));
}

TEST_F(ZDataStatsAccuracyTest, OneFullPassKeepsTheDigitsOfDataFarFromZero)
{
    for (const Reference& r : References()) {
        SCOPED_TRACE(r.name);
        mLog.results.clear();
        FakeCollectingDataRead reader(r.values);
        auto worker = Worker(&reader);
        worker->StatsThreadAction(1);
        ASSERT_TRUE(WaitForCompletions(1));
        ExpectAccurate(mLog.LastComplete().mStatistics, r);
    }
}

// A paired input takes the value-by-value road of the scan.
TEST_F(ZDataStatsAccuracyTest, APairedPassKeepsTheDigitsOfDataFarFromZero)
{
    for (const Reference& r : References()) {
        SCOPED_TRACE(r.name);
        mLog.results.clear();
        FakeCollectingDataRead reader(r.values);
        FakeCollectingDataRead paired(FakeDataRead::Ramp(unsigned(r.values.size())));
        auto worker = Worker(&reader, &paired);
        worker->StatsThreadAction(1);
        ASSERT_TRUE(WaitForCompletions(1));
        ExpectAccurate(mLog.LastComplete().mStatistics, r);
    }
}

// Appended values extend the running totals, shift and all, block by block.
TEST_F(ZDataStatsAccuracyTest, AppendingInSeveralBlocksKeepsTheDigits)
{
    for (const Reference& r : References()) {
        SCOPED_TRACE(r.name);
        mLog.results.clear();
        const int total = r.values.size();
        FakeCollectingDataRead reader(r.values.mid(0, 1));
        auto worker = Worker(&reader);
        worker->StatsThreadAction(1);
        ASSERT_TRUE(WaitForCompletions(1));
        int completions = 1;
        // Uneven pieces, the later ones crossing the 10000-value blocks of a pass.
        int at = 1;
        for (int piece : {1, 2, 333, 10007, 20000}) {
            if (at >= total)
                break;
            const int n = std::min(piece, total - at);
            reader.Append(r.values.mid(at, n));
            at += n;
            worker->StatsThreadAction(3);
            ASSERT_TRUE(WaitForCompletions(++completions));
            EXPECT_EQ(mLog.LastComplete().mStatistics[Stat::Count].GetNumber(), double(at));
        }
        ASSERT_EQ(at, total);
        ExpectAccurate(mLog.LastComplete().mStatistics, r);
        EXPECT_EQ(worker->GetScanPosition(), unsigned(total));
    }
}

// A restart forgets the running totals, shift included: the same worker then
// gives the spread of the new data, however far from the old it lies.
TEST_F(ZDataStatsAccuracyTest, ARestartForgetsTheShiftWithTheTotals)
{
    const QVector<ZDataValue> first = Alternating(1e12 + 0.25, 1e12 + 0.125, 1e12 + 0.375, 10);
    const QVector<ZDataValue> second = Values({1, 2, 3, 4});
    FakeCollectingDataRead reader(first);
    // Both readers outlive the worker, which may still look at the second while it winds down.
    FakeCollectingDataRead other(second);
    auto worker = Worker(&reader);
    worker->StatsThreadAction(1);
    ASSERT_TRUE(WaitForCompletions(1));
    EXPECT_NEAR(mLog.LastComplete().mStatistics[Stat::StdDev].GetNumber(), 0.125, 1e-13);
    worker->SetInputs(&other, 0, nullptr);
    worker->StatsThreadAction(1);
    ASSERT_TRUE(WaitForCompletions(2));
    const auto& stats = mLog.LastComplete().mStatistics;
    EXPECT_EQ(stats[Stat::Count].GetNumber(), 4);
    EXPECT_DOUBLE_EQ(stats[Stat::Mean].GetNumber(), 2.5);
    EXPECT_NEAR(stats[Stat::StdDev].GetNumber(), std::sqrt(5.0 / 3.0), 1e-15);
}

} // namespace

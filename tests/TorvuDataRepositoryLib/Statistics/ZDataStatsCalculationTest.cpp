/*
 * Drives the statistics worker through its whole life: full passes, passes over a collecting set,
 * appended values, a failed read, a stop and destruction during a read. Each test puts known
 * values in a fake reader, requests a pass and waits for the completion before it looks at the
 * log. Request 1 scans from the start, while request 3 carries on from the running totals after an
 * append. Expected numbers are small enough to work out by hand, so a value wrongly counted or
 * counted twice shows up at once.
 */
#include "StatsFixture.h"

#include <QElapsedTimer>

#include <atomic>
#include <limits>
#include <thread>

namespace {

class ZDataStatsCalculationTest : public StatsWorkerTest
{
};

// One input with its expected results. sdValid is separate from sd because a single value has no
// sample deviation: the divisor n - 1 is 0, so the worker reports 0 and marks it invalid.
struct Expected
{
    const char* name;
    std::vector<double> values;
    double min, max, mean, count;
    double sd;
    bool sdValid;
};

// The deviations are sample deviations, divided by n - 1. For 1 to 4 the mean is 2.5 and the
// squared differences 2.25, 0.25, 0.25 and 2.25 add up to 5, giving sqrt(5/3); for -2 and 2 they
// add up to 8 over 1.
TEST_F(ZDataStatsCalculationTest, FullPassGivesTheDescriptiveStatistics)
{
    const Expected cases[] = {
        {"one to four", {1, 2, 3, 4}, 1, 4, 2.5, 4, std::sqrt(5.0 / 3.0), true},
        {"single value", {7.5}, 7.5, 7.5, 7.5, 1, 0, false},
        {"negative and positive", {-2, 2}, -2, 2, 0, 2, std::sqrt(8.0), true},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is shared by all cases. With the previous completion still in it, the wait below
        // would return at once and the old statistics would be checked.
        mLog.results.clear();
        QVector<ZDataValue> v;
        for (double n : c.values)
            v.append(ZDataValue(n));
        FakeCollectingDataRead reader(v);
        auto worker = Worker(&reader);
        worker->StatsThreadAction(1);
        ASSERT_TRUE(WaitForCompletions(1));
        const auto& r = mLog.LastComplete();
        EXPECT_TRUE(r.mComplete);
        EXPECT_EQ(r.mPercent, 100);
        ASSERT_EQ(r.mStatistics.size(), 9);
        EXPECT_DOUBLE_EQ(r.mStatistics[Stat::Min].GetNumber(), c.min);
        EXPECT_DOUBLE_EQ(r.mStatistics[Stat::Max].GetNumber(), c.max);
        EXPECT_DOUBLE_EQ(r.mStatistics[Stat::Mean].GetNumber(), c.mean);
        EXPECT_DOUBLE_EQ(r.mStatistics[Stat::Count].GetNumber(), c.count);
        for (int i : {Stat::Min, Stat::Max, Stat::Mean, Stat::Count})
            EXPECT_TRUE(r.mStatistics[i].IsValid()) << i;
        EXPECT_NEAR(r.mStatistics[Stat::StdDev].GetNumber(), c.sd, 1e-12);
        EXPECT_EQ(r.mStatistics[Stat::StdDev].IsValid(), c.sdValid);
        EXPECT_FALSE(r.mStatistics[Stat::Mode].IsValid());
        // The area needs a paired reader for its x values, and none is given here.
        EXPECT_FALSE(r.mStatistics[Stat::Area].IsValid());
        EXPECT_TRUE(r.mStatistics[Stat::ScannedCount].IsValid());
        EXPECT_EQ(r.mStatistics[Stat::ScannedCount].GetNumber(), double(c.values.size()));
        // Computed off this thread, delivered on it.
        EXPECT_FALSE(reader.Readers().contains(QThread::currentThread()));
        for (QThread* t : mLog.threads)
            EXPECT_EQ(t, QThread::currentThread());
    }
}

TEST_F(ZDataStatsCalculationTest, ExcludedPreviewUnusableAndEmptyValuesNeverCount)
{
    QVector<ZDataValue> v = Values({1, 100, 200, 300, 3});
    v[1] = ZDataValue(0x20000u, 100);                       // excluded
    v[2] = ZDataValue(0x400u, 200);                         // preview
    v[3].SetState(0x10000000u | ZDataValue::KindReal);      // unusable
    v.append(ZDataValue());                                 // empty
    v.append(ZDataValue(std::numeric_limits<double>::quiet_NaN()));
    FakeCollectingDataRead reader(v);
    auto worker = Worker(&reader);
    worker->StatsThreadAction(1);
    ASSERT_TRUE(WaitForCompletions(1));
    auto stats = mLog.LastComplete().mStatistics;
    // Only 1 and 3 count. The left-out numbers are larger than both, so one that slipped in would
    // also raise the maximum, while the scanned count still covers all seven.
    EXPECT_EQ(stats[Stat::Count].GetNumber(), 2);
    EXPECT_EQ(stats[Stat::Max].GetNumber(), 3);
    EXPECT_EQ(stats[Stat::ScannedCount].GetNumber(), 7);

    // Preview values count once they are switched on.
    worker->SetUsePreviewData(true);
    worker->StatsThreadAction(1);
    ASSERT_TRUE(WaitForCompletions(2));
    stats = mLog.LastComplete().mStatistics;
    // The second pass starts from fresh totals: 1, 200 and 3 make 3 values, where adding them to
    // the earlier 2 would give 5.
    EXPECT_EQ(stats[Stat::Count].GetNumber(), 3);
    EXPECT_EQ(stats[Stat::Max].GetNumber(), 200);
}

// Parts below zero are subtracted. In the last case the line from 1 to -3 over x from 0 to 4
// crosses zero at x = 1, so the area is 0.5 - 4.5 = -4; adding both parts as positive would give
// 5.
TEST_F(ZDataStatsCalculationTest, AreaIsTheSignedIntegralOverThePairedValues)
{
    struct AreaCase
    {
        const char* name;
        QVector<ZDataValue> y, x;
        double area;
    } cases[] = {
        {"each segment crosses zero at its middle", Values({1, -1, 1}), Values({0, 1, 2}), 0.0},
        {"a rectangle", Values({2, 2}), Values({0, 3}), 6.0},
        {"below zero counts negative", Values({-2, -2}), Values({0, 3}), -6.0},
        {"one crossing", Values({1, -3}), Values({0, 4}), 0.5 * 1 * 1 - 0.5 * 3 * 3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        mLog.results.clear();
        FakeCollectingDataRead y(c.y);
        FakeCollectingDataRead x(c.x);
        // The first reader supplies the y values and the second the x values.
        auto worker = Worker(&y, &x);
        worker->StatsThreadAction(1);
        ASSERT_TRUE(WaitForCompletions(1));
        const auto& stats = mLog.LastComplete().mStatistics;
        EXPECT_TRUE(stats[Stat::Area].IsValid());
        EXPECT_NEAR(stats[Stat::Area].GetNumber(), c.area, 1e-12);
    }
}

TEST_F(ZDataStatsCalculationTest, CollectingPassPostsProgressPerBlockThenTheCompletion)
{
    FakeCollectingDataRead reader(FakeDataRead::Ramp(25000));
    reader.mCollecting = true;
    auto worker = Worker(&reader);
    worker->StatsThreadAction(1);
    ASSERT_TRUE(WaitForCompletions(1));
    std::vector<std::pair<bool, int>> seen;
    for (const auto& r : mLog.results)
        seen.emplace_back(r.mComplete, r.mPercent);
    // A block holds 10000 values, so 25000 take three: 10000 is 40 percent, 20000 is 80, and the
    // last 5000 reach 100. The completion is a post of its own, which is why 100 appears twice.
    const std::vector<std::pair<bool, int>> expected{{false, 40}, {false, 80}, {false, 100}, {true, 100}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(mLog.results[0].mStatistics[Stat::ScannedCount].IsValid());
    EXPECT_EQ(mLog.results[0].mStatistics[Stat::Count].GetNumber(), 10000);
    EXPECT_EQ(mLog.results.back().mStatistics[Stat::Count].GetNumber(), 25000);

    // Values arriving while the set collects are picked up by the 200 ms poll alone.
    reader.Append(Values({1e6}));
    // No request is made between the append and this wait, so a second completion can only come
    // from the worker itself.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mLog.Completions() >= 2; }));
    const auto& last = mLog.LastComplete().mStatistics;
    EXPECT_EQ(last[Stat::Count].GetNumber(), 25001);
    EXPECT_EQ(last[Stat::Max].GetNumber(), 1e6);
    EXPECT_EQ(worker->GetScanPosition(), 25001u);
}

TEST_F(ZDataStatsCalculationTest, AppendExtendsTheRunningTotalsWithoutARescan)
{
    FakeCollectingDataRead reader(Values({1, 2, 3}));
    auto worker = Worker(&reader);
    worker->StatsThreadAction(1);
    ASSERT_TRUE(WaitForCompletions(1));
    const int readsBefore = reader.ReadsStarted();
    reader.Append(Values({4}));
    worker->StatsThreadAction(3);
    ASSERT_TRUE(WaitForCompletions(2));
    const auto& stats = mLog.LastComplete().mStatistics;
    EXPECT_EQ(stats[Stat::Count].GetNumber(), 4);
    // The same deviation as a single pass over 1 to 4, so the totals kept from the first three
    // values were extended correctly.
    EXPECT_NEAR(stats[Stat::StdDev].GetNumber(), std::sqrt(5.0 / 3.0), 1e-12);
    // Only the new value was read.
    EXPECT_EQ(reader.mRangeReads.back(), (std::pair<unsigned, unsigned>(3, 1)));
    EXPECT_GE(reader.ReadsStarted(), readsBefore + 1);
}

TEST_F(ZDataStatsCalculationTest, FailedDependentReadStartsAgainFromFreshTotals)
{
    FakeCollectingDataRead reader(Values({1, 2, 3}));
    auto worker = Worker(&reader);
    worker->StatsThreadAction(1);
    ASSERT_TRUE(WaitForCompletions(1));
    reader.Append(Values({4, 5}));
    // The failure is armed after the first pass has completed, so it strikes the pass over the
    // appended values. That single request must still end in a completion.
    reader.FailNextRead();
    worker->StatsThreadAction(3);
    ASSERT_TRUE(WaitForCompletions(2));
    const auto& stats = mLog.LastComplete().mStatistics;
    // Counting on from 0 with the old totals would give 8 values and a wrong mean.
    EXPECT_EQ(stats[Stat::Count].GetNumber(), 5);
    // Counting 1, 2 and 3 twice would give 21 / 8 = 2.625 here.
    EXPECT_DOUBLE_EQ(stats[Stat::Mean].GetNumber(), 3.0);
    EXPECT_NEAR(stats[Stat::StdDev].GetNumber(), std::sqrt(2.5), 1e-12);
    EXPECT_EQ(stats[Stat::Min].GetNumber(), 1);
    EXPECT_EQ(stats[Stat::Max].GetNumber(), 5);
}

TEST_F(ZDataStatsCalculationTest, EmptyReaderCompletesWithNothingValidButTheScannedCount)
{
    FakeCollectingDataRead reader;
    auto worker = Worker(&reader);
    worker->StatsThreadAction(1);
    ASSERT_TRUE(WaitForCompletions(1));
    const auto& stats = mLog.LastComplete().mStatistics;
    // The loop covers the indexes below ScannedCount; a statistic numbered after it would not be
    // checked.
    for (int i = 0; i < Stat::ScannedCount; ++i)
        EXPECT_FALSE(stats[i].IsValid()) << i;
    EXPECT_TRUE(stats[Stat::ScannedCount].IsValid());
    EXPECT_EQ(stats[Stat::ScannedCount].GetNumber(), 0);
}

TEST_F(ZDataStatsCalculationTest, StopRecordingEndsPassesUntilTheNextRequest)
{
    FakeCollectingDataRead reader(Values({1, 2}));
    auto worker = Worker(&reader);
    worker->SetStopRecordingStats(true);
    // The request is dropped, not kept for later: lifting the stop is followed by a new request.
    worker->StatsThreadAction(1); // refused while stopped
    EXPECT_FALSE(worker->isRunning());
    worker->SetStopRecordingStats(false);
    worker->StatsThreadAction(1);
    ASSERT_TRUE(WaitForCompletions(1));
    EXPECT_EQ(mLog.LastComplete().mStatistics[Stat::Count].GetNumber(), 2);
}

TEST_F(ZDataStatsCalculationTest, DestroyingWaitsForAThreadStuckInARead)
{
    // The limit is static and so shared by every worker; it is put back at the end to keep the
    // short wait out of other tests.
    const unsigned long saved = ZDataStatsCalculation::sDestroyWaitMilliseconds;
    ZDataStatsCalculation::sDestroyWaitMilliseconds = 20;
    FakeCollectingDataRead reader(Values({1, 2, 3}));
    // The gate is closed before the worker starts, so that its first read blocks.
    reader.CloseGate();
    auto worker = Worker(&reader);
    worker->StatsThreadAction(1);
    // Deleting before the read has begun could find a thread that is not yet stuck, and the test
    // would prove nothing.
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return reader.ReadsStarted() > 0; }));
    std::atomic<bool> destroyed{false};
    ZDataStatsCalculation* raw = worker.release();
    // The delete blocks until the read returns, and this thread has to open the gate, so another
    // thread does the deleting. The pointer was released first so that the unique_ptr does not
    // delete it again.
    std::thread deleter([&] {
        delete raw;
        destroyed = true;
    });
    // Well past the bounded wait, the thread still reads: the object must still be there.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 150)
        QThread::msleep(10);
    // The flag is set after delete returns, so false means the destructor is still waiting,
    // although 150 ms is over seven times the 20 ms limit.
    EXPECT_FALSE(destroyed);
    reader.OpenGate();
    // Joining first makes sure that the delete has finished before the flag is read and before the
    // reader goes out of scope.
    deleter.join();
    EXPECT_TRUE(destroyed);
    ZDataStatsCalculation::sDestroyWaitMilliseconds = saved;
}

} // namespace
